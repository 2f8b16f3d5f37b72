// The bench's drawn frame timed against its floor (drawing_floor.h) under Wine, in
// the bench's own x87 arithmetic: over every frame of the built-in scenarios on the
// GPWS gauge alone and on the built-in panel, each drawing timed alone from the same
// element draws, the floor's pixels checked against the bench's every frame. A
// benchmark, not a test:
//   build/wine-run build/bin/bench_drawing_cost.exe
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "drawing_floor.h"
#include "engine/containment.h"
#include "engine/engine.h"
#include "front/inputs.h"
#include "testhost/module.h"

namespace {

using namespace bench;
using testhost::hostPath;

struct Options {
  std::string gaugesDir;
};

// The drawn frame alone, over every frame of the scenarios on one panel: the bench's
// drawing (Engine::render) and its floor (drawing_floor.h) each timed, the floor drawing
// from the same element draws; the floor's pixels must be the bench's every frame.
struct DrawingCost {
  int frames = 0;
  double drawn = 0, floor = 0;  // seconds over all frames
  double clock = 0;             // of reading the clock, in an empty interval each frame
  std::string differs;          // where the floor's picture is not the bench's
};

bool measureDrawing(const std::string& panelText, const std::vector<std::string>& scenarios,
                    const Options& options, DrawingCost* cost, std::string* error) {
  using clock = std::chrono::steady_clock;
  const std::string dir = testhost::besideExecutable("scenarios");
  PanelConfig config;
  if (!parsePanelConfig(panelText, "benchmark", &config, error)) return false;
  for (const std::string& file : scenarios) {
    std::string text;
    Scenario scenario;
    if (!readFile(dir + "\\" + file, &text, error) || !parseScenario(text, file, &scenario, error))
      return false;
    Engine engine;
    if (!engine.loadPanel(config, options.gaugesDir, error)) return false;
    floor::Panel least(engine.panelWidth(), engine.panelHeight(), PanelColour,
                       engine.facePlacements());
    engine.open();
    for (int f = 0; f < scenario.frames; ++f) {
      engine.runFrame(scenario, f);
      const auto start = clock::now();
      const Image& drawn = engine.render();
      const auto between = clock::now();
      const Image& floorDrawn = least.draw(engine.drawn());
      const auto end = clock::now();
      const auto nothing = clock::now();
      cost->drawn += std::chrono::duration<double>(between - start).count();
      cost->floor += std::chrono::duration<double>(end - between).count();
      cost->clock += std::chrono::duration<double>(nothing - end).count();
      if (cost->differs.empty() && floorDrawn.pixels != drawn.pixels)
        cost->differs = file + ", frame " + std::to_string(f);
    }
    cost->frames += scenario.frames;
    engine.close();
  }
  return true;
}

// The drawing alone against its floor, on the GPWS gauge alone and the built-in panel.
int drawingCosts(const Options& options) {
  const std::string dir = testhost::besideExecutable("scenarios");
  std::string error, panelText;
  if (!readFile(dir + "\\panel.cfg", &panelText, &error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return ExitBadInput;
  }
  const struct {
    const char* title;
    std::string panel;
    std::vector<std::string> scenarios;
  } panels[] = {
      {"the GPWS gauge alone, through the approach three times",
       "[Window00]\ngauge00=KX_915_GPWS!gpws, 0, 0\n",
       {"1_approach.scn", "1_approach.scn", "1_approach.scn"}},
      {"the built-in panel, through every built-in scenario", panelText, builtInScenarios(dir)},
  };
  bool agree = true;
  for (const auto& p : panels) {
    DrawingCost cost;
    if (!measureDrawing(p.panel, p.scenarios, options, &cost, &error)) {
      std::fprintf(stderr, "bench: %s\n", error.c_str());
      return ExitBadInput;
    }
    if (cost.frames == 0) {
      std::fprintf(stderr, "bench: no built-in scenarios in %s\n", hostPath(dir).c_str());
      return ExitBadInput;
    }
    // Each figure less what reading the clock costs, once per interval.
    const double drawn = (cost.drawn - cost.clock) / cost.frames;
    const double floor = (cost.floor - cost.clock) / cost.frames;
    std::printf(
        "the drawing alone, %s, %d frames: %.2f us a frame, its floor %.2f us, ratio %.2f "
        "(reading the clock: %.2f us)\n",
        p.title, cost.frames, 1e6 * drawn, 1e6 * floor, drawn / floor,
        1e6 * cost.clock / cost.frames);
    if (!cost.differs.empty()) {
      std::printf("  the floor's picture differs from the bench's at %s\n", cost.differs.c_str());
      agree = false;
    }
  }
  return agree ? ExitOk : ExitBenchFault;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  options.gaugesDir = argc > 1 ? argv[1] : testhost::besideExecutable(".");
  // The gauges find their clips relative to the folder that holds Gauges and Sound.
  SetCurrentDirectoryA((options.gaugesDir + "\\..").c_str());
  return runContained([&] { return drawingCosts(options); }, 10);
}
