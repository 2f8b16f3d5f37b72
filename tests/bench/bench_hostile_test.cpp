// The built bench on gauges, panels and scenarios that are wrong the ways a gauge
// under development is: each case a run of bench.exe of its own, bounded in time,
// with the message and exit code its developer must get, and the report of what
// ran where there is one.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testhost/module.h"

namespace {

namespace fs = std::filesystem;

struct BenchRun {
  DWORD exitCode = 0;
  std::string output;  // stdout and stderr together
  bool timedOut = false;
};

// Runs bench.exe with `arguments`, its output gathered through a pipe; killed when it
// takes longer than `limitMs`.
BenchRun runBench(const std::string& arguments, DWORD limitMs = 60000) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  CreatePipe(&readEnd, &writeEnd, &inherit, 0);
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  std::string command = "\"" + testhost::besideExecutable("bench.exe") + "\" " + arguments;
  BenchRun run;
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    run.output = "bench.exe did not start";
    run.exitCode = 999;
    return run;
  }
  CloseHandle(writeEnd);
  const DWORD start = GetTickCount();
  for (;;) {
    DWORD available = 0;
    while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available) {
      char buffer[4096];
      DWORD got = 0;
      if (!ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) || !got) break;
      run.output.append(buffer, got);
    }
    if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) break;
    if (GetTickCount() - start > limitMs) {
      TerminateProcess(process.hProcess, 998);
      run.timedOut = true;
      break;
    }
  }
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got)
    run.output.append(buffer, got);
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(readEnd);
  return run;
}

struct Case {
  const char* name;
  std::string panel;     // panel.cfg; "MODULE" stands for the case's folder of gauges
  std::string scenario;  // the scenario's text
  std::string options;   // more of the command line
  DWORD exitCode;
  std::string message;  // what the output must say
  bool report = false;  // the run must have left its report
  // The module `bench envelope` flies instead of the run, from the case's folder of
  // gauges: its fault must be said once, as the run says it, naming the module.
  const char* envelope = nullptr;
};

const char* const fiveFrames = "name five frames\nframes 5\n";

std::string onePanel(const std::string& gauge) {
  return "[Window00]\ngauge00=" + gauge + ", 0, 0, 10, 10\n";
}

const Case cases[] = {
    // Gauges that misbehave while they run.
    {"Crash", onePanel("oddcrash!odd"), fiveFrames, "", 3,
     "bench: oddcrash crashed in its update routine at frame 0: access violation (0xC0000005), "
     "writing 0x00000010 at oddcrash.gau+",
     true},
    {"EndlessLoop", onePanel("oddloop!odd"), fiveFrames, "--watchdog 1", 4,
     "bench: oddloop's update routine at frame 0 has not returned after", true},
    {"OwnException", onePanel("oddraise!odd"), fiveFrames, "", 3,
     "bench: oddraise crashed in its update routine at frame 0: exception 0xE0000001 that "
     "nothing handled",
     true},
    {"StackOverflow", onePanel("oddrecurse!odd"), fiveFrames, "", 3,
     "bench: oddrecurse crashed in its update routine at frame 0: stack overflow", true},
    {"ExitProcess", onePanel("oddexit!odd"), fiveFrames, "", 3,
     "bench: oddexit's update routine at frame 0 called ExitProcess(0)", true},
    {"FaultItHandlesItself", onePanel("oddhandled!odd"), fiveFrames, "", 0, "report: "},
    {"ScribblesOnTheServices",
     "[Window00]\ngauge00=oddscribble!odd, 0, 0, 10, 10\n"
     "gauge01=brakegauge!DC-9 hyd brake gauge by Quillet(c), 20, 0, 30, 30\n",
     fiveFrames, "", 3,
     "bench: oddscribble wrote into the host's service table (the slot at 0xA0) in its update "
     "routine at frame 0",
     true},
    {"BadArgumentToTheHost", onePanel("oddstandin!odd"), fiveFrames, "", 3,
     "bench: oddstandin's update routine at frame 0: gauge \"odd\" handed lookupVar a variable "
     "record at 0x00000010 that cannot be written",
     true},
    {"ChangedControlWord", onePanel("oddfpu!odd"), fiveFrames, "--fpu 0x007F", 3,
     "bench: oddfpu's update routine at frame 0: returned with control word 0x037F, called with "
     "0x007F",
     true},
    {"FloatingPointTrap", onePanel("oddnan!odd"), fiveFrames, "--fpu 0x1332", 3,
     "bench: oddnan crashed in its update routine at frame 0: floating-point invalid operation",
     true},
    {"KeyEventFlood", onePanel("oddflood!odd"), fiveFrames, "", 0, "report: "},
    // Gauges whose records the host cannot use.
    {"ElementChainLoops", onePanel("oddcycle!odd"), fiveFrames, "", 2,
     "gauge \"odd\": its element chain loops: level 1 is level 0 again"},
    {"ElementChainTurnsIntoALoop", onePanel("oddturn!odd"), fiveFrames, "", 3,
     "bench: oddturn's gauge \"odd\" at frame 2: its element chain loops: level 1 is level 0 "
     "again",
     true},
    {"StrayRootDrawn", onePanel("oddstray!odd"), fiveFrames, "", 3,
     "bench: oddstray's draw routine at frame 2: gauge \"odd\" handed elementListPlot a root "
     "element the host cannot use: the element at level 0 (0x00000010) cannot be read",
     true},
    {"AnotherRootDrawn", onePanel("oddother!odd"), fiveFrames, "", 0,
     "bench: warning: oddother's draw routine at frame 2: gauge \"odd\" handed elementListPlot "
     "the root element at 0x"},
    {"NoGaugeName", onePanel("oddnoname!odd"), fiveFrames, "", 2, "has no readable name"},
    {"RootAt0x10", onePanel("oddroot!odd"), fiveFrames, "", 2,
     "gauge \"odd\": the element at level 0 (0x00000010) cannot be read"},
    {"NeedleWithoutDial", onePanel("oddneedle!odd"), fiveFrames, "", 2,
     "the needle at level 1 has its dial table at 0x00000000, which cannot be read"},
    {"Bitmap65536Square", onePanel("oddhugebitmap!odd"), fiveFrames, "", 2,
     "bitmap 1 says it is 65536 x 65536 pixels"},
    {"BitmapHeaderSize", onePanel("oddbisize!odd"), fiveFrames, "", 2,
     "bitmap 1 has a header size of 4294967040 bytes"},
    {"EntryPointFails", onePanel("oddentry!odd"), fiveFrames, "", 2,
     "oddentry.gau: its DLL entry point failed (DllMain returned FALSE"},
    // Panels.
    {"ByteOrderMark", "\xEF\xBB\xBF" + onePanel("oddplain!odd"), fiveFrames, "", 0, "report: "},
    {"PositionFarOut", "[Window00]\ngauge00=oddplain!odd, 100000, 0\n", fiveFrames, "", 2,
     "panel.cfg:2: the gauge position must be two numbers from 0 to 4095"},
    {"NegativePosition", "[Window00]\ngauge00=oddplain!odd, -500, -500\n", fiveFrames, "", 2,
     "panel.cfg:2: the gauge position must be"},
    {"Size65536By65537", "[Window00]\ngauge00=oddplain!odd, 0, 0, 65536, 65537\n", fiveFrames, "",
     2, "panel.cfg:2: the gauge size must be numbers from 1 to 4096"},
    {"PanelPastItsEdge", "[Window00]\ngauge00=oddplain!odd, 4095, 4095, 4096, 4096\n", fiveFrames,
     "", 2, "panel.cfg:2: the gauge reaches past 4096 pixels"},
    {"NulInALine", std::string("[Window00]\ngauge00=oddplain!o\0dd, 0, 0\n", 38), fiveFrames, "", 2,
     "panel.cfg:2: a NUL character"},
    {"ModuleMissing", onePanel("nosuch!odd"), fiveFrames, "", 0,
     "nosuch.gau: no such gauge module: its gauges are shown as placeholders"},
    {"ModuleMissingStrict", onePanel("nosuch!odd"), fiveFrames, "--strict", 2,
     "nosuch.gau: no such gauge module"},
    {"GaugePlacedTwice",
     "[Window00]\ngauge00=oddplain!odd, 0, 0\n[Window01]\ngauge00=oddplain!odd, 20, 0\n",
     fiveFrames, "", 0, "panel.cfg:4: oddplain!odd is placed again (first on line 2)"},
    {"GaugePlacedThreeTimes",
     "[Window00]\ngauge00=oddplain!odd, 0, 0\n[Window01]\ngauge00=oddplain!odd, 20, 0\n"
     "gauge01=oddplain!odd, 40, 0\n",
     fiveFrames, "", 0, "panel.cfg:4: oddplain!odd is placed 3 times (first on line 2)"},
    // Scenarios.
    {"RampBetweenExtremes", onePanel("oddplain!odd"),
     "frames 5\nramp RADIO_HEIGHT 0 4 -1e308 1e308\n", "", 0, "report: "},
    {"AudioPast4GiB", onePanel("oddplain!odd"), "frames 1000000\nrate 1\n", "", 2,
     "past what a WAV file holds (4 GiB); run it with --no-audio"},
    // A jump of the altitude reads and runs, warned about by the file's host path.
    {"HeightsTheVerticalSpeedDoesNotExplain", onePanel("oddplain!odd"),
     "frames 100\nset ALTITUDE 500\nat 50 set ALTITUDE 450\n", "", 0,
     "flight.scn:2,3: from frame 32 to 67 (1.8 s to 3.7 s) ALTITUDE falls 9843 ft/min"},
    // The envelope's slices, each a process of its own, on GPWS-like gauges.
    {"EnvelopeCrash", "", "", "", 3,
     "bench: oddgpwscrash crashed in its gauge callback (pre-draw) at frame 0: access violation "
     "(0xC0000005), writing 0x00000010 at oddgpwscrash.gau+",
     false, "oddgpwscrash"},
    {"EnvelopeEndlessLoop", "", "", "--watchdog 1", 4,
     "bench: oddgpwsloop's gauge callback (pre-draw) at frame 0 has not returned after", false,
     "oddgpwsloop"},
    {"EnvelopeExitProcess", "", "", "", 3,
     "bench: oddgpwsexit's gauge callback (pre-draw) at frame 0 called ExitProcess(0)", false,
     "oddgpwsexit"},
    {"EnvelopeNotGpws", "", "", "", 2,
     "oddcrash.gau: offers no version-800 gauge \"gpws\" with a callback", false, "oddcrash"},
};

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class BenchHostileTest : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    dir = fs::path(temp) /
          ("bench-hostile-" + std::to_string(GetCurrentProcessId()) + "-" + GetParam().name);
    fs::create_directories(dir / "Gauges");
    // The fixture modules, with a real one beside them for the panels that need it.
    for (const auto& entry : fs::directory_iterator(testhost::besideExecutable("fixtures")))
      fs::copy_file(entry.path(), dir / "Gauges" / entry.path().filename());
    fs::copy_file(testhost::besideExecutable("brakegauge.gau"), dir / "Gauges" / "brakegauge.gau");
    std::ofstream(dir / "panel.cfg", std::ios::binary) << GetParam().panel;
    std::ofstream(dir / "flight.scn", std::ios::binary) << GetParam().scenario;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  fs::path dir;
};

TEST_P(BenchHostileTest, SaysWhatWentWrongAndStops) {
  const Case& c = GetParam();
  const std::string out = "\"" + (dir / "out").string() + "\" ";
  const BenchRun run = c.envelope
                           ? runBench("envelope \"" + (dir / "Gauges" / c.envelope).string() +
                                      ".gau\" " + out + "--size 8 --processes 4 " + c.options)
                           : runBench("run \"" + (dir / "panel.cfg").string() + "\" \"" +
                                      (dir / "flight.scn").string() + "\" " + out + "--gauges \"" +
                                      (dir / "Gauges").string() + "\" " + c.options);
  ASSERT_FALSE(run.timedOut) << "the bench hung:\n" << run.output;
  if (c.envelope) {
    // Said once, by the slice that met it; the other slices stopped without a word.
    EXPECT_EQ(occurrences(run.output, c.message), 1u) << run.output;
    EXPECT_EQ(occurrences(run.output, "bench: "), 1u) << run.output;
  }
  EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
  EXPECT_NE(run.output.find(c.message), std::string::npos)
      << "expected \"" << c.message << "\" in:\n"
      << run.output;
  // Paths are printed as the host names them, never as Wine's drive letters.
  EXPECT_FALSE(std::regex_search(run.output, std::regex(R"([A-Za-z]:\\)"))) << run.output;
  if (c.report) {
    std::ifstream page(dir / "out" / "index.html");
    std::stringstream text;
    text << page.rdbuf();
    EXPECT_NE(text.str().find("The run stopped at frame"), std::string::npos)
        << "no report of what ran";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BenchHostileTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// `inspect` on what is not a gauge module says so in words, naming the file.
TEST(BenchInspect, SaysWhatTheFileIs) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const fs::path dir = fs::path(temp) / ("bench-inspect-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(dir);
  std::ofstream(dir / "clip.wav", std::ios::binary) << std::string("RIFF\x24\0\0\0WAVEfmt ", 16);
  const struct {
    const char* file;
    std::string message;
  } files[] = {
      {"nosuch.gau", "nosuch.gau: no such gauge module"},
      {"clip.wav", "clip.wav: not a 32-bit Windows DLL"},
  };
  for (const auto& f : files) {
    const BenchRun run = runBench("inspect \"" + (dir / f.file).string() + "\"");
    EXPECT_EQ(run.exitCode, 2u) << f.file << ":\n" << run.output;
    EXPECT_NE(run.output.find(f.message), std::string::npos) << run.output;
    EXPECT_FALSE(std::regex_search(run.output, std::regex(R"([A-Za-z]:\\)"))) << run.output;
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

// A folder of the test's own in the temporary folder, made afresh.
fs::path freshFolder(const std::string& name) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const fs::path dir = fs::path(temp) / (name + "-" + std::to_string(GetCurrentProcessId()));
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::create_directories(dir);
  return dir;
}

// `live --record` into a place it cannot write refuses before flying, so that no
// session is flown to be lost; no window is made for it.
TEST(BenchLive, RefusesARecordingItCannotWriteBeforeFlying) {
  const fs::path dir = freshFolder("bench-record");
  std::ofstream(dir / "panel.cfg", std::ios::binary)
      << "[Window00]\ngauge00=brakegauge!DC-9 hyd brake gauge by Quillet(c), 0, 0\n";
  const BenchRun run = runBench("live \"" + (dir / "panel.cfg").string() + "\" --record \"" +
                                (dir / "no such folder" / "flight.scn").string() + "\"");
  ASSERT_FALSE(run.timedOut) << run.output;
  EXPECT_EQ(run.exitCode, 2u) << run.output;
  EXPECT_NE(run.output.find("no such folder/flight.scn: cannot be written"), std::string::npos)
      << run.output;
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

// A report written over an older one holds only its own run's files under the report's
// names: the older audio and pictures go; what else the folder holds stays.
TEST(BenchOutput, AReportOverAnOlderOneHoldsOnlyItsOwnFiles) {
  const fs::path dir = freshFolder("bench-over");
  const fs::path out = dir / "out";
  fs::create_directories(out / "frames");
  std::ofstream(dir / "panel.cfg") << onePanel("oddplain!odd");
  std::ofstream(dir / "flight.scn") << "frames 3\n";
  for (const char* stale : {"audio.wav", "frames/000999.png", "frames/g0_000999.png"})
    std::ofstream(out / stale) << "an older run's";
  std::ofstream(out / "notes.txt") << "the designer's own";
  const std::string run = "run \"" + (dir / "panel.cfg").string() + "\" \"" +
                          (dir / "flight.scn").string() + "\" \"" + out.string() +
                          "\" --gauges \"" + testhost::besideExecutable("fixtures") + "\"";
  const BenchRun once = runBench(run + " --no-audio");
  ASSERT_EQ(once.exitCode, 0u) << once.output;
  EXPECT_FALSE(fs::exists(out / "audio.wav")) << "an older run's audio beside a --no-audio report";
  EXPECT_FALSE(fs::exists(out / "frames" / "000999.png"));
  EXPECT_FALSE(fs::exists(out / "frames" / "g0_000999.png"));
  EXPECT_TRUE(fs::exists(out / "frames" / "000000.png"));
  EXPECT_TRUE(fs::exists(out / "notes.txt")) << "a file the report does not name was removed";
  // And with neither pictures nor audio, no pictures folder is left.
  const BenchRun bare = runBench(run + " --no-audio --no-frames");
  ASSERT_EQ(bare.exitCode, 0u) << bare.output;
  EXPECT_FALSE(fs::exists(out / "frames"));
  EXPECT_TRUE(fs::exists(out / "index.html"));
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

// A gauge that floods the host with events leaves files of a bounded size, its flood
// counted rather than listed.
TEST(BenchOutput, FloodOfEventsIsCounted) {
  const Case& c = cases[10];
  ASSERT_STREQ(c.name, "KeyEventFlood");
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const fs::path dir = fs::path(temp) / ("bench-flood-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(dir);
  std::ofstream(dir / "panel.cfg") << c.panel;
  std::ofstream(dir / "flight.scn") << c.scenario;
  const BenchRun run =
      runBench("run \"" + (dir / "panel.cfg").string() + "\" \"" + (dir / "flight.scn").string() +
               "\" \"" + (dir / "out").string() + "\" --no-frames --gauges \"" +
               testhost::besideExecutable("fixtures") + "\"");
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  std::ifstream events(dir / "out" / "events.csv");
  std::stringstream text;
  text << events.rdbuf();
  EXPECT_LT(fs::file_size(dir / "out" / "events.csv"), 64u * 1024);
  EXPECT_LT(fs::file_size(dir / "out" / "index.html"), 256u * 1024);
  EXPECT_NE(text.str().find("more that the host did not keep"), std::string::npos);
  EXPECT_NE(text.str().find("more in this frame, not listed"), std::string::npos);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
