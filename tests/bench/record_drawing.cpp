// Records what the bench draws, element by element, for the native drawing benchmark
// and tests, which cannot run the modules:
//   build/wine-run build/bin/record_drawing.exe tests/fixtures/drawing
// Flies the GPWS gauge alone through the approach, and the built-in panel through
// every built-in scenario, as `bench benchmark` does, and writes frames.txt (format:
// tests/bench/recorded_frames.cpp) with every bitmap the draws use as a PNG.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "gauge/fpu.h"
#include "recorded_frames.h"
#include "report/report.h"
#include "testhost/module.h"

namespace {

using namespace bench;

// A file that cannot be opened reads as an empty string, with no error of its own, so it is for
// the parser given the text to accept or refuse it. Binary mode keeps line endings as they are on
// disk.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// GetFullPathNameA returns the length without the terminator when the path fits and the size it
// needs when it does not, so only a count from 1 to MAX_PATH - 1 means the buffer holds a result.
// Otherwise the path comes back as given.
std::string absolute(const std::string& path) {
  char full[MAX_PATH];
  const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  return n > 0 && n < MAX_PATH ? std::string(full, n) : path;
}

// Hexadecimal floating point writes the exact bits of a double, so reading it back restores the
// same value and two states compare equal as text only if their numbers do.
std::string hex(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", v);
  return text;
}

// The panel member holds the text of a panel configuration, not its path; the scenarios are file
// names within scenarioDir(), flown in this order.
struct Recording {
  std::string title, panel;
  std::vector<std::string> scenarios;
};

class Recorder {
 public:
  explicit Recorder(std::string dir) : dir_(std::move(dir)) {}

  // Flies one recording and keeps its lines; false with a message when it cannot.
  bool record(const Recording& r) {
    std::string error;
    PanelConfig config;
    if (!parsePanelConfig(r.panel, r.title, &config, &error)) return fail(error);
    // State numbers and the run being counted live outside the scenario loop: a state seen again
    // in a later scenario keeps its number, and a run can go on from one scenario into the next.
    std::vector<std::map<std::string, int>> states;  // each gauge's, by their lines
    std::vector<std::string> stateLines;
    std::string previousKey;
    int runFrames = 0;
    std::vector<std::string> runs;
    bool first = true;
    for (const std::string& file : r.scenarios) {
      Scenario scenario;
      if (!parseScenario(readText(scenarioDir() + "\\" + file), file, &scenario, &error))
        return fail(error);
      Engine engine;
      if (!engine.loadPanel(config, testhost::besideExecutable("."), &error)) return fail(error);
      if (first) {
        lines_.push_back("panel " + std::to_string(engine.panelWidth()) + " " +
                         std::to_string(engine.panelHeight()) + " " + hexColour(PanelColour) + " " +
                         r.title);
        for (const GaugeOnPanel& g : engine.gauges()) {
          const GaugePlacement& p = g.placement;
          lines_.push_back("gauge " + std::to_string(g.backgroundWidth) + " " +
                           std::to_string(g.backgroundHeight) + " " + std::to_string(p.x) + " " +
                           std::to_string(p.y) + " " + std::to_string(p.width) + " " +
                           std::to_string(p.height));
        }
        states.resize(engine.gauges().size());
        first = false;
      }
      // Each scenario has a new engine with bitmaps at new addresses, so they must be named again
      // before stateOf looks any of them up.
      if (!nameBitmaps(engine)) return false;
      engine.open();
      for (int f = 0; f < scenario.frames; ++f) {
        engine.runFrame(scenario, f);
        const Image& panel = engine.render();
        std::string key;
        for (size_t g = 0; g < engine.drawn().size(); ++g) {
          const std::string state = stateOf(engine.drawn()[g]);
          // The size is taken before the insertion, so a gauge's states are numbered 0, 1, 2 in
          // order of first appearance, and a known state keeps its old number.
          const auto [it, added] = states[g].try_emplace(state, int(states[g].size()));
          if (added)
            stateLines.push_back("state " + std::to_string(g) + " " +
                                 std::to_string(engine.drawn()[g].size()) + "\n" + state);
          key += " " + std::to_string(it->second);
        }
        char checksum[24];
        std::snprintf(checksum, sizeof checksum, "%016llx",
                      static_cast<unsigned long long>(pictureChecksum(panel)));
        // The key is the checksum followed by one state number per gauge, such as "<checksum> 0 2"
        // for two gauges. With the checksum in it, frames with equal draws but different pictures
        // fall into separate runs.
        key = checksum + key;
        // A run is written only once a different key ends it: keys A A B give "run 2 A" here, and
        // "run 1 B" after the last scenario. The count is 0 only at the very first frame, which
        // has no run before it to write.
        if (key != previousKey && runFrames > 0) {
          runs.push_back("run " + std::to_string(runFrames) + " " + previousKey);
          runFrames = 0;
        }
        previousKey = key;
        ++runFrames;
      }
      engine.close();
    }
    if (runFrames > 0) runs.push_back("run " + std::to_string(runFrames) + " " + previousKey);
    for (std::string& s : stateLines) {
      // stateOf ends each draw with a newline and write() adds one per entry, so the last is
      // dropped to avoid a blank line. A state without draws loses the newline after its header
      // instead.
      if (s.back() == '\n') s.pop_back();
      lines_.push_back(s);
    }
    lines_.insert(lines_.end(), runs.begin(), runs.end());
    return true;
  }

  bool write() {
    std::ofstream out(dir_ + "\\frames.txt", std::ios::binary);
    out << "# What the bench drew, element by element, recorded by record_drawing.exe\n"
           "# (tests/bench/record_drawing.cpp); read by tests/bench/recorded_frames.cpp.\n";
    for (const std::string& l : images_) out << l << "\n";
    for (const std::string& l : lines_) out << l << "\n";
    return out.good() || fail(dir_ + "\\frames.txt: cannot be written");
  }

 private:
  static std::string scenarioDir() { return testhost::besideExecutable("scenarios"); }

  static std::string hexColour(uint32_t c) {
    char text[12];
    std::snprintf(text, sizeof text, "%06X", unsigned(c));
    return text;
  }

  bool fail(const std::string& why) {
    std::fprintf(stderr, "record_drawing: %s\n", why.c_str());
    return false;
  }

  // The engine's bitmaps by module and resource, each written once as a PNG.
  bool nameBitmaps(Engine& engine) {
    // The keys are addresses inside the previous engine, which is gone by now, and a new bitmap
    // could reuse one.
    names_.clear();
    for (const GaugeOnPanel& g : engine.gauges())
      for (const gauge::ElementHeader* e : g.elements) {
        const Image& image = engine.bitmap(g.module, e->resourceId, nullptr);
        const std::string name = g.moduleName + "_" + std::to_string(e->resourceId);
        names_[&image] = name;
        // The name is entered above even when the PNG exists already, since the address is new
        // with each engine.
        if (written_.count(name)) continue;
        // A PNG keeps the three channels; the pixels must have nothing else.
        if (std::any_of(image.pixels.begin(), image.pixels.end(),
                        [](uint32_t p) { return p >> 24 != 0; }))
          return fail(name + ": pixels with more than 24 bits");
        if (!writePng(dir_ + "\\" + name + ".png", image))
          return fail(dir_ + "\\" + name + ".png: cannot be written");
        written_.insert(name);
        images_.push_back("image " + name + " " + std::to_string(image.width) + " " +
                          std::to_string(image.height));
      }
    return true;
  }

  std::string stateOf(const std::vector<ElementDraw>& draws) {
    std::string text;
    for (const ElementDraw& d : draws) {
      // Throws std::out_of_range for a bitmap that nameBitmaps did not meet among the gauges'
      // elements.
      const std::string& name = names_.at(d.bitmap);
      if (d.turned)
        text += "turned " + name + " " + hex(d.pivotX) + " " + hex(d.pivotY) + " " + hex(d.atX) +
                " " + hex(d.atY) + " " + hex(d.degrees);
      else
        text += "at " + name + " " + std::to_string(d.x) + " " + std::to_string(d.y);
      text += d.blackTransparent ? " 1\n" : " 0\n";
    }
    return text;
  }

  std::string dir_;
  std::map<const Image*, std::string> names_;
  std::set<std::string> written_;
  // Kept apart so that every image line precedes the first panel in the file, even for bitmaps
  // first met in the second recording.
  std::vector<std::string> images_, lines_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: record_drawing DIR\n");
    return 2;
  }
  // The bench draws on a thread of its own, which starts with this word: its doubles
  // round as doubles, and so the angles recorded are the ones it draws.
  gauge::loadX87ControlWord(gauge::ModuleControlWord);
  // Resolved before the current directory changes below, or a relative DIR would point somewhere
  // else.
  const std::string dir = absolute(argv[1]);
  // The gauges find their clips from the simulator's folder, as in the bench.
  SetCurrentDirectoryA(testhost::besideExecutable("..").c_str());
  std::vector<std::string> scenarios;
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(testhost::besideExecutable("scenarios\\*.scn").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do scenarios.push_back(entry.cFileName);
    while (FindNextFileA(find, &entry));
    FindClose(find);
  }
  // FindFirstFile promises no order, and the order decides state numbers and runs. The sort is by
  // character, so "10_" comes before "2_".
  std::sort(scenarios.begin(), scenarios.end());
  const Recording recordings[] = {
      {"the GPWS gauge alone, through the approach",
       "[Window00]\ngauge00=KX_915_GPWS!gpws, 0, 0\n",
       {"1_approach.scn"}},
      {"the built-in panel, through every built-in scenario",
       readText(testhost::besideExecutable("scenarios\\panel.cfg")), scenarios},
  };
  Recorder recorder(dir);
  for (const Recording& r : recordings)
    if (!recorder.record(r)) return 1;
  if (!recorder.write()) return 1;
  std::printf("recorded into %s\n", dir.c_str());
  return 0;
}
