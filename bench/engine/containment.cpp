/*
 * Runs the bench's work on a thread of its own while the calling thread watches it, so that a
 * gauge that crashes, hangs or tries to end the process still leaves a message, a report and a
 * distinct exit code. A Calling object publishes in `where` which routine is running. A crash or a
 * caught exit call fills `fault`, sets `faultEvent` and puts its thread to sleep for good. The
 * loop in runContained wakes on that event, on the end of the run's thread, or every 50 ms to time
 * the current call. Faults and hangs end the whole process; a normal end returns the work's own
 * code.
 */
#include "engine/containment.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "testhost/host_call.h"
#include "testhost/imports.h"

namespace bench {
namespace {

// Where the bench is: read by the watching thread while the run's thread writes it.
// Each call is numbered rather than timed, as a gauge's routines are called many
// thousand times a second: the watching thread times a number it keeps seeing.
struct Where {
  // Points at the caller's string, which must outlive the call: messages read it while the run's
  // thread is held.
  std::atomic<const std::string*> module{nullptr};
  std::atomic<const char*> routine{nullptr};
  // Negative until the first frame, which callOf words as "before the first frame".
  std::atomic<int> frame{-1};
  // Goes up by one with each Calling. The first call is 1, so the watcher's initial 0 matches no
  // call.
  std::atomic<uint32_t> call{0};
};
Where where;

// What stopped the run's thread, filled in on that thread, read by the watching one
// once the fault event is set.
struct Fault {
  enum class Kind { None, Exception, ProcessEnd } kind = Kind::None;
  EXCEPTION_RECORD record{};
  std::string ending;  // what the gauge called to end the process
  const std::string* module = nullptr;
  // Null when no gauge routine was running; reportFault chooses its wording and exit code by this.
  const char* routine = nullptr;
  int frame = -1;
};
Fault fault;

HANDLE faultEvent = nullptr;
HANDLE runThread = nullptr;
DWORD runThreadId = 0;
std::function<void(const std::string&)> finisher;
// Set by whoever reports first, so the finisher runs at most once until setFinisher clears it.
std::atomic<bool> finished{false};
std::atomic<bool> stopAsked{false};
std::atomic<DWORD> stopAskedAt{0};

// Messages of the watching thread go straight to the handle: the C runtime's stream
// lock may be held by the thread it holds.
void say(const std::string& text) {
  const std::string line = text + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), DWORD(line.size()), &written, nullptr);
}

// Pads to eight digits and keeps the low 32 bits: an offset of 0x1234 reads "0x00001234".
std::string hex(uintptr_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
  return text;
}

// Without a separator find_last_of gives npos, and npos + 1 is 0, so the whole name is kept. A
// failed lookup has length 0 and gives an empty name.
std::string moduleName(HMODULE module) {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  std::string name(path, n);
  return name.substr(name.find_last_of("\\/") + 1);
}

// "KX_915_GPWS.gau+0x1234", or the address alone when it lies in no module.
std::string placeOf(const void* address, HMODULE* module) {
  *module = nullptr;
  // The lookup takes no reference on the module, so there is nothing to free afterwards.
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(address), module))
    return hex(reinterpret_cast<uintptr_t>(address)) + ", in no module";
  // An HMODULE is the module's load address, so the difference is an offset that stays the same
  // wherever the module is loaded.
  return moduleName(*module) + "+" +
         hex(reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(*module));
}

std::string exceptionName(const EXCEPTION_RECORD& r) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", r.ExceptionCode);
  switch (r.ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
      // The first parameter tells the kind of access and the second the address: {1, 0x10} reads
      // "access violation (0xC0000005), writing 0x00000010".
      if (r.NumberParameters >= 2)
        return std::string("access violation (") + code + "), " +
               (r.ExceptionInformation[0] == 1   ? "writing "
                : r.ExceptionInformation[0] == 8 ? "executing "
                                                 : "reading ") +
               hex(r.ExceptionInformation[1]);
      return std::string("access violation (") + code + ")";
    case EXCEPTION_STACK_OVERFLOW: return std::string("stack overflow (") + code + ")";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return std::string("illegal instruction (") + code + ")";
    case EXCEPTION_PRIV_INSTRUCTION: return std::string("privileged instruction (") + code + ")";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return std::string("integer division by zero (") + code + ")";
    case EXCEPTION_INT_OVERFLOW: return std::string("integer overflow (") + code + ")";
    case EXCEPTION_FLT_INVALID_OPERATION:
      return std::string("floating-point invalid operation (") + code + ")";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
      return std::string("floating-point division by zero (") + code + ")";
    case EXCEPTION_FLT_OVERFLOW: return std::string("floating-point overflow (") + code + ")";
    case EXCEPTION_FLT_UNDERFLOW: return std::string("floating-point underflow (") + code + ")";
    case EXCEPTION_FLT_INEXACT_RESULT:
      return std::string("floating-point inexact result (") + code + ")";
    case EXCEPTION_FLT_DENORMAL_OPERAND:
      return std::string("floating-point denormal operand (") + code + ")";
    case EXCEPTION_FLT_STACK_CHECK: return std::string("floating-point stack fault (") + code + ")";
    case EXCEPTION_BREAKPOINT: return std::string("breakpoint (") + code + ")";
    case EXCEPTION_IN_PAGE_ERROR: return std::string("page that cannot be read in (") + code + ")";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return std::string("misaligned data (") + code + ")";
  }
  return std::string("exception ") + code + " that nothing handled";
}

// `module` must not be null; callers check first that a routine is running.
std::string callOf(const std::string* module, const char* routine, int frame) {
  std::string at = frame >= 0 ? " at frame " + std::to_string(frame) : " before the first frame";
  return *module + "'s " + routine + at;
}

// Writes what ran so far, on a thread of its own so that a heap or stream the held
// thread left locked cannot stop the bench from exiting.
void finish(const std::string& why) {
  if (finished.exchange(true) || !finisher) return;
  // Holds copies and is owned by the new thread, so it stays valid even if the wait below gives up
  // first.
  struct Job {
    std::function<void(const std::string&)> f;
    std::string why;
  };
  struct Thread {
    static DWORD WINAPI main(void* p) {
      std::unique_ptr<Job> j(static_cast<Job*>(p));
      j->f(j->why);
      std::fflush(stdout);
      return 0;
    }
  };
  HANDLE t = CreateThread(nullptr, 0, &Thread::main, new Job{finisher, why}, 0, nullptr);
  // After ten seconds the caller goes on to end the process with the report incomplete.
  if (t && WaitForSingleObject(t, 10000) != WAIT_OBJECT_0)
    say("bench: the report of what ran could not be finished (the gauge left the process "
        "locked)");
}

// TerminateProcess runs no exit handlers and no DLL detach code, which might wait for a lock the
// held thread has. Output still in stdout's buffer is lost, so it has to be flushed before.
[[noreturn]] void end(int code) {
  TerminateProcess(GetCurrentProcess(), UINT(code));
  std::abort();
}

// Whatever no handler took on the run's thread lands here; on any other thread it is
// the bench's own fault.
LONG WINAPI unhandled(EXCEPTION_POINTERS* info) {
  if (GetCurrentThreadId() != runThreadId) {
    // A thread of the bench's own, or one that a gauge started: told apart by where
    // the fault lies.
    HMODULE m = nullptr;
    const std::string place = placeOf(info->ExceptionRecord->ExceptionAddress, &m);
    // A null name gives the bench's own executable. An address in no module leaves `m` null and so
    // counts as not the bench's.
    const bool ours = m == GetModuleHandleA(nullptr);
    say(std::string("bench: ") + (ours ? "the bench itself" : "a thread that is not the bench's") +
        " crashed (" + exceptionName(*info->ExceptionRecord) + " at " + place + ")");
    end(ours ? ExitBenchFault : ExitGaugeFault);
  }
  // Everything is copied before the event is set, as the watching thread reads `fault` as soon as
  // it wakes.
  fault.record = *info->ExceptionRecord;
  fault.module = where.module;
  fault.routine = where.routine;
  fault.frame = where.frame;
  fault.kind = Fault::Kind::Exception;
  SetEvent(faultEvent);
  // The thread must not unwind: its stack may hold the module name that `fault` points to. The
  // watching thread ends the process meanwhile.
  Sleep(INFINITE);
  return EXCEPTION_CONTINUE_SEARCH;
}

// Never returns, because the gauge's code after an exit call does not expect to run.
[[noreturn]] void endedByGauge(const std::string& what) {
  fault.ending = what;
  fault.module = where.module;
  fault.routine = where.routine;
  fault.frame = where.frame;
  fault.kind = Fault::Kind::ProcessEnd;
  SetEvent(faultEvent);
  for (;;) Sleep(INFINITE);
}

void WINAPI hookedExitProcess(UINT code) {
  endedByGauge("ExitProcess(" + std::to_string(code) + ")");
}
BOOL WINAPI hookedTerminateProcess(HANDLE process, UINT code) {
  // Comparing process ids catches a real handle to the bench as well as the pudo-handle of
  // GetCurrentProcess. Other processes are ended as asked.
  if (GetProcessId(process) == GetCurrentProcessId())
    endedByGauge("TerminateProcess(" + std::to_string(code) + ")");
  return TerminateProcess(process, code);
}
void __cdecl hookedExit(int code) {
  endedByGauge("exit(" + std::to_string(code) + ")");
}
void __cdecl hookedQuickExit(int code) {
  endedByGauge("_exit(" + std::to_string(code) + ")");
}
void __cdecl hookedAbort() {
  endedByGauge("abort()");
}

// Returning TRUE keeps the default handler from ending the process on Ctrl-C, so the run can stop
// by itself through stopRequested. Repeated presses keep the time of the first.
BOOL WINAPI onControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  if (!stopAsked.exchange(true)) stopAskedAt = GetTickCount();
  return TRUE;
}

// The message for what the fault event reports, and the exit code that goes with it.
int reportFault() {
  const bool inCall = fault.routine != nullptr;
  if (fault.kind == Fault::Kind::ProcessEnd) {
    say("bench: " + (inCall ? callOf(fault.module, fault.routine, fault.frame) : "a gauge") +
        " called " + fault.ending + ": a gauge must not end the simulator's process");
    finish("a gauge called " + fault.ending);
    return ExitGaugeFault;
  }
  HMODULE m = nullptr;
  const std::string place = placeOf(fault.record.ExceptionAddress, &m);
  const std::string what = exceptionName(fault.record);
  // No report is finished on this path, as no gauge call can be named.
  if (!inCall) {
    say("bench: the bench itself crashed (" + what + " at " + place +
        ") while no gauge routine was running");
    return ExitBenchFault;
  }
  const std::string call = callOf(fault.module, fault.routine, fault.frame);
  // The fault lies in the bench's executable although a gauge routine was running, so the gauge is
  // named but the exit code is the bench's.
  if (m == GetModuleHandleA(nullptr)) {
    say("bench: the bench's own code crashed (" + what + " at " + place + ") while " + call +
        " was running; if the gauge passed the bench a bad argument, this is where it showed");
    finish("the bench crashed while " + call + " was running");
    return ExitBenchFault;
  }
  say("bench: " + *fault.module + " crashed in its " + fault.routine +
      (fault.frame >= 0 ? " at frame " + std::to_string(fault.frame) : " before the first frame") +
      ": " + what + " at " + place);
  finish(*fault.module + " crashed in its " + fault.routine + ": " + what);
  return ExitGaugeFault;
}

}  // namespace

// Keeps pointers to `module` and `routine`, not copies. The plain load and add suffices because
// one thread does the writing. Calls are not to be nested: the destructor clears the routine and
// restores no earlier one.
Calling::Calling(const std::string& module, const char* routine, int frame) {
  where.module.store(&module, std::memory_order_relaxed);
  where.frame.store(frame, std::memory_order_relaxed);
  where.call.store(where.call.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  // Published last: whoever sees the routine sees its module and frame.
  where.routine.store(routine, std::memory_order_release);
}

// Clearing the routine alone marks that nothing runs; the number stays, so the next call gets a
// new one.
Calling::~Calling() {
  where.routine.store(nullptr, std::memory_order_release);
}

void setFinisher(std::function<void(const std::string& why)> f) {
  finisher = std::move(f);
  finished = false;
}

// Nothing clears the request: once true, it stays true for the process.
bool stopRequested() {
  return stopAsked;
}

void watchForStop() {
  // The static makes the registration happen once, however often this is called.
  static const bool watching = SetConsoleCtrlHandler(&onControl, TRUE);
  (void)watching;
}

std::string currentCall() {
  const char* routine = where.routine;
  return routine ? callOf(where.module, routine, where.frame) : std::string();
}

void stopRun(const std::string& message, int exitCode) {
  std::fflush(stdout);
  say("bench: " + message);
  // Runs the finisher directly on the calling thread, which is not held here. Setting the flag
  // first keeps the watching thread from starting a second report.
  if (!finished.exchange(true) && finisher) finisher(message);
  std::fflush(stdout);
  end(exitCode);
}

std::vector<std::unique_ptr<testhost::ImportPatch>> watchProcessExit(HMODULE module) {
  std::vector<std::unique_ptr<testhost::ImportPatch>> exitPatches;
  const struct {
    const char* dll;
    const char* function;
    void* hook;
  } hooks[] = {
      {"kernel32.dll", "ExitProcess", reinterpret_cast<void*>(&hookedExitProcess)},
      {"kernel32.dll", "TerminateProcess", reinterpret_cast<void*>(&hookedTerminateProcess)},
      {"msvcrt.dll", "exit", reinterpret_cast<void*>(&hookedExit)},
      {"msvcrt.dll", "_exit", reinterpret_cast<void*>(&hookedQuickExit)},
      {"msvcrt.dll", "abort", reinterpret_cast<void*>(&hookedAbort)},
  };
  for (const auto& h : hooks) {
    // Patches that did not install, as when the module lacks that import, are dropped. The caller
    // owns the rest and keeps them as long as the calls are to be caught.
    auto patch = std::make_unique<testhost::ImportPatch>(module, h.dll, h.function, 0, h.hook);
    if (patch->installed()) exitPatches.push_back(std::move(patch));
  }
  return exitPatches;
}

int runContained(const std::function<int()>& work, double watchdogSeconds) {
  // Manual-reset and initially unset. The event and the filter must exist before the thread
  // starts, as the work may fault at once.
  faultEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetUnhandledExceptionFilter(&unhandled);
  watchForStop();
  struct Run {
    static DWORD WINAPI main(void* p) {
      // Room for the report of a stack overflow on the thread that overflowed.
      using Guarantee = BOOL(WINAPI*)(PULONG);
      // The guarantee applies to the thread that asks for it, so it is requested here. Where
      // kernel32 lacks the function, the run goes on without it.
      if (auto guarantee = reinterpret_cast<Guarantee>(reinterpret_cast<void*>(
              GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetThreadStackGuarantee")))) {
        ULONG size = 64 * 1024;
        guarantee(&size);
      }
      try {
        return DWORD((*static_cast<const std::function<int()>*>(p))());
      } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "bench: internal error: %s\n", e.what());
        return DWORD(ExitBenchFault);
      }
    }
  };
  // Passing a pointer to `work` is enough: this function does not return while the thread runs.
  runThread = CreateThread(nullptr, 0, &Run::main, const_cast<std::function<int()>*>(&work), 0,
                           &runThreadId);
  if (!runThread) {
    say("bench: cannot start the run's thread");
    return ExitBenchFault;
  }
  const DWORD limit = DWORD(watchdogSeconds * 1000);
  uint32_t watchedCall = 0;
  DWORD watchedSince = 0;
  for (;;) {
    HANDLE handles[] = {runThread, faultEvent};
    // If both handles are set, the lower index wins, so a finished run counts as finished. The 50
    // ms timeout is how often a running call is looked at.
    const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, 50);
    if (woke == WAIT_OBJECT_0) {
      DWORD code = ExitBenchFault;
      GetExitCodeThread(runThread, &code);
      return int(code);
    }
    if (woke == WAIT_OBJECT_0 + 1) {
      SuspendThread(runThread);
      std::fflush(stdout);
      end(reportFault());
    }
    const char* routine = where.routine.load(std::memory_order_acquire);
    // Time between calls is not limited, and a stop request is not forced there either.
    if (!routine) continue;
    const std::string* module = where.module;
    const int frame = where.frame;
    // A call is timed from the first look that finds it running (calls are numbered
    // from 1).
    const uint32_t number = where.call;
    if (number != watchedCall) {
      watchedCall = number;
      watchedSince = GetTickCount();
    }
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    // With a limit of 5000, a call first seen at tick 10000 is overdue from 15001.
    const DWORD running = GetTickCount() - watchedSince;
    // The two seconds run from the stop request, not from the start of the call.
    const bool stuckAfterStop = stopAsked && GetTickCount() - stopAskedAt > 2000;
    if (running <= limit && !stuckAfterStop) continue;
    // Held before the second look, so that the call cannot return between the check and the
    // report.
    SuspendThread(runThread);
    // It returned just now, or returned and the same routine was called again.
    if (where.routine != routine || where.call != number) {
      ResumeThread(runThread);
      continue;
    }
    const std::string call = callOf(module, routine, frame);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f s", running / 1000.0);
    // When the call is both overdue and stopped by the user, the stop decides the message and the
    // exit code.
    const std::string why = stuckAfterStop ? "stopped by Ctrl-C while " + call + " had not returned"
                                           : call + " has not returned after " + seconds;
    say("bench: " + why);
    finish(why);
    end(stuckAfterStop ? ExitInterrupted : ExitGaugeHang);
  }
}

}  // namespace bench
