// Any text through the bench's readers, as a panel description and as a scenario: no
// read outside the text (the sanitizers watch), and whatever they accept is finite
// and within the bench's limits, so that nothing a file says can make the bench
// allocate, loop or draw beyond them.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/expectations.h"
#include "core/panel_config.h"
#include "core/scenario.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;

  bench::PanelConfig config;
  if (bench::parsePanelConfig(text, "p.cfg", &config, &error)) {
    require(!config.gauges.empty() && config.gauges.size() <= bench::MaxGaugesOnPanel);
    for (const auto& g : config.gauges) {
      require(!g.module.empty() && !g.gauge.empty() && g.line >= 1);
      require(g.x >= 0 && g.x < bench::MaxPanelPixels && g.y >= 0 && g.y < bench::MaxPanelPixels);
      // No size, a width alone (the height from the gauge's proportions), or both.
      require((g.width == 0 && g.height == 0) ||
              (g.width >= 1 && g.width <= bench::MaxPanelPixels && g.height >= 0 &&
               g.height <= bench::MaxPanelPixels));
    }
    for (const auto& w : config.warnings) require(!w.empty() && w.find('\0') == std::string::npos);
  } else {
    require(!error.empty() && error.find('\0') == std::string::npos);
  }

  bench::Scenario s;
  error.clear();
  if (bench::parseScenario(text, "s.scn", &s, &error)) {
    require(s.frames >= 1 && s.frames <= 1000000 && s.rate >= 1 && s.rate <= 1000);
    for (const auto& [token, track] : s.tracks) {
      for (size_t i = 0; i < track.points.size(); ++i) {
        require(track.points[i].frame >= 0 && track.points[i].frame <= 1000000);
        require(std::isfinite(track.points[i].value));
        require(i == 0 || track.points[i - 1].frame < track.points[i].frame);
      }
      for (int f : {0, 1, s.frames / 2, s.frames - 1, s.frames})
        require(std::isfinite(track.at(f)));
    }
    for (size_t i = 0; i < s.mouse.size(); ++i) {
      const auto& m = s.mouse[i];
      require(m.x >= 0 && m.x < bench::MaxPanelPixels && m.y >= 0 && m.y < bench::MaxPanelPixels);
      require(m.frame >= 0 && m.frame <= 1000000 && (i == 0 || s.mouse[i - 1].frame <= m.frame));
    }
    for (const auto& w : s.warnings)
      require(w.rfind("s.scn:", 0) == 0 && w.find('\0') == std::string::npos);
    for (size_t i = 0; i < s.gate.size(); ++i)
      require(s.gate[i].frame >= 0 && (i == 0 || s.gate[i - 1].frame <= s.gate[i].frame));
    // Every expectation looks within the run, and the check of them on a few frames of
    // what they name turning on and off gives an outcome for each.
    for (const auto& e : s.expectations)
      require(e.from >= 0 && e.from <= e.to && e.to < s.frames && e.line >= 1);
    bench::ExpectationCheck check(s.expectations, s.rate);
    if (check.findNeedles({{"Brake pressure", "psi", "brakes", "brakegauge"}}, &error)) {
      const int frames = std::min(s.frames, 40);
      for (int f = 0; f < frames; ++f) {
        std::vector<bench::Event> events;
        for (const auto& e : s.expectations) {
          bench::Event ev;
          ev.frame = f;
          ev.subject = e.subject;
          ev.on = (f + e.line) % 3 != 0;
          ev.amount = int(e.keyId);
          ev.kind = e.what == bench::Expected::Keys ? bench::EventKind::Key
                    : e.what == bench::Expected::SoundWithheld
                        ? bench::EventKind::Sound
                        : (f & 1 ? bench::EventKind::Light : bench::EventKind::Voice);
          events.push_back(ev);
        }
        check.frame(f, std::vector<double>(check.needlesWanted().size(), f * 10.0), events);
      }
      const auto outcomes = check.outcomes(frames);
      require(outcomes.size() == s.expectations.size());
      for (const auto& o : outcomes) require(o.holds || !o.happened.empty());
    }
  } else {
    require(!error.empty() && error.find('\0') == std::string::npos);
  }
  return 0;
}
