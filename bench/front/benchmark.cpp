// `bench benchmark`: frames a second of the GPWS gauge through the bench, headless
// and drawn, and the gauge's own frame alone, for the bench's share.
#include <chrono>
#include <cstdio>

#include "engine/containment.h"
#include "engine/engine.h"
#include "front/front.h"
#include "front/inputs.h"
#include "testhost/host_call.h"
#include "testhost/module.h"

namespace bench {

using testhost::hostCall;

// What a headless frame through the bench may cost, in frames of the gauge alone:
// setting the variables, the chain's walk, the clips advanced and the events noted.
constexpr double HeadlessBudget = 2.5;

int frameRates(const Options& options) {
  const std::string dir = testhost::besideExecutable("scenarios");
  std::string text, error;
  PanelConfig config;
  parsePanelConfig("[Window00]\ngauge00=KX_915_GPWS!gpws, 0, 0\n", "benchmark", &config, &error);
  Scenario scenario;
  if (!readFile(dir + "\\1_approach.scn", &text, &error) ||
      !parseScenario(text, "1_approach.scn", &scenario, &error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return 2;
  }
  Engine engine;
  if (!engine.loadPanel(config, options.gaugesDir, &error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return 2;
  }
  engine.open();
  using clock = std::chrono::steady_clock;
  const int frames = 20000;
  auto start = clock::now();
  for (int f = 0; f < frames; ++f) engine.runFrame(scenario, f % scenario.frames);
  const double headless = std::chrono::duration<double>(clock::now() - start).count();
  // The gauge's own frame alone, as the host calls it, for the bench's share.
  gauge::GaugeHeader* gpws = engine.gauges().front().header;
  start = clock::now();
  for (int f = 0; f < frames; ++f) {
    engine.panel().setVariable(RadioHeightToken, 800.0 - f % 1600 * 0.5);
    hostCall(gpws->gaugeCallback, gpws, gauge::ServicePreDraw, 0);
  }
  const double gaugeAlone = std::chrono::duration<double>(clock::now() - start).count();
  start = clock::now();
  const int drawn = 2000;
  size_t checksum = 0;
  for (int f = 0; f < drawn; ++f) {
    engine.runFrame(scenario, f % scenario.frames);
    checksum += engine.render().pixels[0];
  }
  const double rendered = std::chrono::duration<double>(clock::now() - start).count();
  engine.close();
  const double ratio = headless / gaugeAlone;
  std::printf(
      "GPWS gauge with its sounds, %d frames: %.0f frames/s headless through the bench "
      "(%.2f us a frame); the gauge's own frame alone %.2f us, the bench's share %.2f us; "
      "through the bench %.2f times the gauge alone (at most %.1f)\n"
      "drawn as well, %d frames: %.0f frames/s (%.2f us a frame)%s\n",
      frames, frames / headless, 1e6 * headless / frames, 1e6 * gaugeAlone / frames,
      1e6 * (headless - gaugeAlone) / frames, ratio, HeadlessBudget, drawn, drawn / rendered,
      1e6 * rendered / drawn, checksum ? "" : " ");
  // A headless frame is the gauge's and little more: nothing is mixed or drawn.
  if (ratio > HeadlessBudget) {
    std::fprintf(stderr, "bench: a headless frame costs %.2f times the gauge's own, past %.1f\n",
                 ratio, HeadlessBudget);
    return 1;
  }
  return ExitOk;
}

}  // namespace bench
