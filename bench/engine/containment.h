// The bench's containment of the gauges it runs: the module under development is the
// one that will hang, crash, scribble and exit, and the bench is where its developer
// must learn what happened. The bench's work runs on a thread of its own while the
// first thread watches it:
// - an exception that no handler of the gauge handles is reported with the module
//   the faulting address lies in (a gauge, a system DLL, or the bench itself), the
//   routine that was running and the frame;
// - a routine that has not returned after the watchdog's time is reported the same
//   way; so is a gauge that calls ExitProcess, TerminateProcess, exit or abort;
// - the bench then finishes the report of what ran so far and exits with its code.
// Ctrl-C asks the run to stop at the end of its frame with the same report.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gauge/records.h"
#include "testhost/imports.h"

namespace bench {

// Exit codes of the bench.
inline constexpr int ExitOk = 0;
inline constexpr int ExitExpectationFailed = 1;  // check: an expectation did not hold
inline constexpr int ExitBadInput = 2;           // a panel, scenario or module the bench cannot use
inline constexpr int ExitGaugeFault = 3;         // a gauge crashed or broke the host's rules
inline constexpr int ExitGaugeHang = 4;          // a gauge routine did not return
inline constexpr int ExitInterrupted = 130;      // Ctrl-C, or SIGTERM through bench.sh
inline constexpr int ExitBenchFault = 70;        // the bench's own code crashed

// Runs `work` contained and returns the process's exit code. `watchdogSeconds` is
// how long one gauge routine may run.
int runContained(const std::function<int()>& work, double watchdogSeconds);

// Marks, for as long as it lives, which routine of which module the bench is in.
// `module` must outlive it.
class Calling {
 public:
  Calling(const std::string& module, const char* routine, int frame);
  ~Calling();
  Calling(const Calling&) = delete;
  Calling& operator=(const Calling&) = delete;
};

// What the run has written when it is stopped from outside: called once, on the
// watching thread while the run's thread is held, with what stopped it. Set by a run
// before its first frame and cleared after its last.
void setFinisher(std::function<void(const std::string& why)> finisher);

// A fault the bench found in a gauge itself (a record it cannot read, a service
// table written over): reported as a crash is, with the report of what ran so far.
[[noreturn]] void stopRun(const std::string& message, int exitCode);

// "KX_915_GPWS's update routine at frame 12" while a routine runs, else "".
std::string currentCall();

// True once Ctrl-C (or SIGTERM through bench.sh) asked the run to stop.
bool stopRequested();

// Takes Ctrl-C from now on as the request to stop (runContained does it too).
// Called first thing: until then, Wine's default handling of Ctrl-C ends the
// process with exit code 0, which would pass for a finished run.
void watchForStop();

// Hooks a gauge module's imports of ExitProcess, TerminateProcess, exit, _exit and
// abort, so that a gauge ending the process is reported, not taken for the end of
// the run. The hooks must go before the module is unloaded.
std::vector<std::unique_ptr<testhost::ImportPatch>> watchProcessExit(HMODULE module);

}  // namespace bench
