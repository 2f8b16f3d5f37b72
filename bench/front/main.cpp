// The panel test bench: flies gauge modules without the simulator. Each command is a
// front end of its own (front.h); this file reads the options and dispatches by the
// table of commands below. Every command runs contained (containment.h): a gauge that
// crashes, hangs or ends the process is reported with its module, routine and frame,
// and what ran so far is written.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/containment.h"
#include "front/envelope.h"
#include "front/front.h"
#include "live/live.h"
#include "testhost/host_call.h"
#include "testhost/module.h"

namespace {

using namespace bench;
using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;           // its line of the usage text
  size_t leastArgs, mostArgs;  // words after the command's name
  std::function<int(const Args&, const Options&)> run;
};

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"run", "run PANEL.cfg SCENARIO OUTDIR [options]", 3, 3,
       [](const Args& a, const Options& o) { return runScenario(a[1], a[2], a[3], o); }},
      // Scenarios as files, or folders of them.
      {"check", "check PANEL.cfg SCENARIO... [--junit FILE] [options]", 2, 100000,
       [](const Args& a, const Options& o) {
         return checkScenarios(a[1], Args(a.begin() + 2, a.end()), o);
       }},
      {"scenarios", "scenarios OUTDIR [--no-envelope] [options]", 1, 1,
       [](const Args& a, const Options& o) { return runBuiltIns(a[1], o); }},
      // Without a panel, the built-in one by hand.
      {"live", "live [PANEL.cfg [SCENARIO]] [--paused] [--record FILE] [options]", 0, 2,
       [](const Args& a, const Options& o) {
         const std::string panel =
             a.size() > 1 ? a[1] : testhost::besideExecutable("scenarios\\panel.cfg");
         return runLive(panel, a.size() == 3 ? a[2] : "",
                        {o.gaugesDir, o.paused, o.record, o.strict});
       }},
      {"inspect", "inspect MODULE.gau [--fpu WORD]", 1, 1,
       [](const Args& a, const Options&) { return inspect(a[1]); }},
      {"benchmark", "benchmark [--gauges DIR] [--fpu WORD]", 0, 0,
       [](const Args&, const Options& o) { return frameRates(o); }},
      // Without OUTDIR the envelope is written where the bench is started; with
      // --part, one slice of it, for the process that puts the charts together.
      {"envelope", "envelope MODULE.gau [OUTDIR] [--size N] [--processes N]", 2, 2,
       [](const Args& a, const Options& o) {
         if (o.partMode.empty()) return writeEnvelope(a[1], a[2], o.envelope);
         return flyEnvelopePart(
             a[1], o.partMode, o.partFrom, o.partTo,
             a[2] + "\\parts\\" + o.partMode + "-" + std::to_string(o.partFrom) + ".txt",
             o.envelope);
       }},
  };
  return table;
}

int usage() {
  std::string text;
  for (const Command& c : commands())
    text += std::string(text.empty() ? "usage: bench " : "       bench ") + c.usage + "\n";
  std::fprintf(stderr,
               "%soptions:\n"
               "  --gauges DIR    where the modules are (default: beside the bench)\n"
               "  --no-frames     write no pictures\n"
               "  --no-audio      write no audio.wav\n"
               "  --no-envelope   scenarios: leave out the alert envelopes (a quicker report)\n"
               "  --strict        refuse a panel naming a module that is missing or not a gauge\n"
               "                  module (without it each such gauge is an outlined placeholder)\n"
               "  --paused        live: show frame 0 and wait (Space plays, . or -> steps a\n"
               "                  frame, R restarts, P pauses the simulator's sound; Up/Down\n"
               "                  climb/descend, G gear, F6/F7 flaps, T takes a scenario over)\n"
               "  --record FILE   live: on closing, write the flight since the last start, clicks\n"
               "                  and controls, as a scenario that run replays\n"
               "  --junit FILE    check: write what held and what failed as JUnit XML\n"
               "  --watchdog S    how many seconds one gauge routine may run (default 10)\n"
               "  --fpu WORD      the x87 control word the gauges are called with, as a host\n"
               "                  thread would have it (default 0x027F; Direct3D leaves 0x007F)\n"
               "  --size N        columns and rows of each envelope chart (default 200)\n"
               "  --processes N   envelope slices flown at once (default: one a processor)\n"
               "built in: scenarios\\panel.cfg beside the bench (all four gauges) and the\n"
               "  scenarios beside it, 1_approach.scn to 8_sound_withheld.scn: bench scenarios\n"
               "  OUTDIR flies them all; bench live flies the panel by hand; bench live\n"
               "  scenarios\\panel.cfg scenarios\\3_terrain.scn flies one of them live; bench\n"
               "  check scenarios\\panel.cfg scenarios checks what each must raise (its\n"
               "  expect lines)\n"
               "exit codes: 0 done (check: every expectation held), 1 check: an expectation\n"
               "  failed, 2 bad input, 3 a gauge crashed or broke the host's rules,\n"
               "  4 a gauge routine did not return, 70 the bench itself failed, 130 Ctrl-C\n",
               text.c_str());
  return ExitBadInput;
}

std::string absolute(const std::string& path) {
  char full[MAX_PATH];
  const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  return n > 0 && n < MAX_PATH ? std::string(full, n) : path;
}

// An argument the C runtime could not hand over whole: characters outside the
// system's code page (a CJK folder name, say) come as '?' in argv, and a path made of
// them names nothing. The command line's own (wide) words tell.
std::string argumentLost() {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!words) return "";
  std::string lost;
  for (int i = 1; i < count && lost.empty(); ++i) {
    BOOL usedDefault = FALSE;
    WideCharToMultiByte(CP_ACP, 0, words[i], -1, nullptr, 0, nullptr, &usedDefault);
    if (usedDefault) {
      char utf8[1024] = {};
      WideCharToMultiByte(CP_UTF8, 0, words[i], -1, utf8, sizeof utf8 - 1, nullptr, nullptr);
      lost = utf8;
    }
  }
  LocalFree(words);
  return lost;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: a Ctrl-C that came before the handler would end the bench
  // with 0, as if it had finished (Wine's default handling).
  watchForStop();
  // bench.sh passes a stop on only once this file is there (BENCH_READY_FILE names it).
  if (const char* ready = std::getenv("BENCH_READY_FILE"))
    if (const HANDLE h = CreateFileA(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        h != INVALID_HANDLE_VALUE)
      CloseHandle(h);
  // Plain line ends, as a terminal and a log file on the build machine want them: the C
  // runtime's text mode would end every line in CR+LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (const std::string lost = argumentLost(); !lost.empty()) {
    std::fprintf(stderr,
                 "bench: \"%s\" has characters outside the system's code page (%u), which "
                 "the bench cannot open files by: move or rename it to plain letters\n",
                 lost.c_str(), GetACP());
    return ExitBadInput;
  }
  Args args;
  Options options;
  options.gaugesDir = testhost::besideExecutable(".");
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--gauges" && hasValue) {
      options.gaugesDir = argv[++i];
    } else if (a == "--watchdog" && hasValue) {
      char* end = nullptr;
      options.watchdogSeconds = std::strtod(argv[++i], &end);
      if (*end || !(options.watchdogSeconds >= 0.1 && options.watchdogSeconds <= 86400)) {
        std::fprintf(stderr, "bench: --watchdog wants seconds from 0.1 to 86400, not \"%s\"\n",
                     argv[i]);
        return ExitBadInput;
      }
    } else if ((a == "--size" || a == "--processes" || a == "--steps") && hasValue) {
      char* end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      if (*end || n < 1 || n > (a == "--steps" ? 60 : 2000)) {
        std::fprintf(stderr, "bench: %s wants a whole number from 1 to %d, not \"%s\"\n", a.c_str(),
                     a == "--steps" ? 60 : 2000, argv[i]);
        return ExitBadInput;
      }
      (a == "--size"    ? options.envelope.size
       : a == "--steps" ? options.envelope.steps
                        : options.envelope.processes) = int(n);
    } else if (a == "--part" && i + 3 < argc) {
      options.partMode = argv[++i];
      options.partFrom = std::atoi(argv[++i]);
      options.partTo = std::atoi(argv[++i]);
    } else if (a == "--no-frames") {
      options.frames = false;
    } else if (a == "--no-audio") {
      options.audio = false;
    } else if (a == "--no-envelope") {
      options.envelopes = false;
    } else if (a == "--strict") {
      options.strict = true;
    } else if (a == "--paused") {
      options.paused = true;
    } else if (a == "--record" && hasValue) {
      options.record = argv[++i];
    } else if (a == "--junit" && hasValue) {
      options.junit = argv[++i];
    } else if (a == "--fpu" && hasValue) {
      uint16_t word = 0;
      if (!testhost::parseControlWord(argv[++i], &word)) {
        std::fprintf(stderr, "bench: --fpu wants an x87 control word such as 0x027F, not \"%s\"\n",
                     argv[i]);
        return ExitBadInput;
      }
      testhost::setCallerControlWord(word);
    } else {
      args.push_back(a);
    }
  }
  options.envelope.watchdogSeconds = options.watchdogSeconds;
  if (args.empty()) return usage();
  if (args[0] == "envelope" && args.size() == 2) args.push_back("envelope");
  const Command* command = nullptr;
  for (const Command& c : commands())
    if (args[0] == c.name && args.size() - 1 >= c.leastArgs && args.size() - 1 <= c.mostArgs)
      command = &c;
  if (!command) return usage();
  // The gauges find their clips relative to the simulator's folder, the one that
  // holds Gauges and Sound: make every path absolute, then work from there.
  for (size_t i = 1; i < args.size(); ++i) args[i] = absolute(args[i]);
  options.gaugesDir = absolute(options.gaugesDir);
  if (!options.record.empty()) options.record = absolute(options.record);
  if (!options.junit.empty()) options.junit = absolute(options.junit);
  SetCurrentDirectoryA((options.gaugesDir + "\\..").c_str());
  const int code =
      runContained([&] { return command->run(args, options); }, options.watchdogSeconds);
  std::fflush(stdout);
  return code;
}
