// `bench check PANEL.cfg SCENARIO...`: each scenario flown headless, its expectations
// checked as it goes; one line for each that failed, JUnit XML for a CI system, and
// an exit code that says whether all held.
#include <windows.h>

#include <chrono>
#include <cstdio>

#include "core/text.h"
#include "engine/containment.h"
#include "engine/engine.h"
#include "front/front.h"
#include "front/inputs.h"
#include "report/junit.h"
#include "testhost/module.h"

namespace bench {

using testhost::hostPath;

std::vector<PanelNeedle> panelNeedles(const Engine& engine) {
  std::vector<PanelNeedle> needles;
  for (const GaugeOnPanel& g : engine.gauges())
    for (const gauge::ElementHeader* e : g.elements)
      if (e->elementKind == gauge::ElementKindNeedle) {
        const NeedleWords words = needleWords(g.placement.gauge, e->resourceId);
        needles.push_back({e, {words.label, words.unit, g.placement.gauge, g.moduleName}});
      }
  return needles;
}

std::vector<NeedleNames> namesOf(const std::vector<PanelNeedle>& needles) {
  std::vector<NeedleNames> names;
  for (const PanelNeedle& n : needles) names.push_back(n.names);
  return names;
}

std::vector<std::string> panelLights(const Engine& engine) {
  std::vector<std::string> lights;
  for (const GaugeOnPanel& g : engine.gauges())
    for (size_t level = 1; level < g.elements.size(); ++level)
      if (g.elements[level]->elementKind != gauge::ElementKindNeedle)
        lights.push_back(imageWords(g.placement.gauge, g.elements[level]->resourceId).subject);
  return lights;
}

std::vector<double> wantedNeedles(const Engine& engine, const std::vector<PanelNeedle>& needles,
                                  const ExpectationCheck& check) {
  std::vector<double> values;
  for (size_t n : check.needlesWanted()) values.push_back(engine.needleValue(needles[n].element));
  return values;
}

std::vector<std::string> failureLines(const ExpectationCheck& check,
                                      const std::vector<Outcome>& outcomes) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    if (outcomes[i].holds) continue;
    const Expectation& e = check.expectations()[i];
    lines.push_back(e.source + ":" + std::to_string(e.line) + ": frame " +
                    std::to_string(outcomes[i].frame) + ": expected " + expectedWords(e) + "; " +
                    outcomes[i].happened);
  }
  return lines;
}

namespace {

bool writeJunit(const std::string& path, const std::vector<CheckedScenario>& checked) {
  if (path.empty()) return true;
  if (writeWholeFile(path, junitXml(checked))) return true;
  std::fprintf(stderr, "bench: %s: cannot be written\n", hostPath(path).c_str());
  return false;
}

}  // namespace

int checkScenarios(const std::string& panelPath, const std::vector<std::string>& paths,
                   const Options& options) {
  std::string error;
  PanelConfig config;
  if (!readPanel(panelPath, &config, &error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return ExitBadInput;
  }
  // A folder stands for its scenarios; every file is read before any is flown, so that
  // a mistake in the last is found at once.
  std::vector<std::string> files;
  for (const std::string& p : paths) {
    const DWORD attributes = GetFileAttributesA(p.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      const std::vector<std::string> names = builtInScenarios(p);
      if (names.empty()) {
        std::fprintf(stderr, "bench: %s: a folder without scenarios (*.scn)\n",
                     hostPath(p).c_str());
        return ExitBadInput;
      }
      for (const std::string& n : names) files.push_back(p + "\\" + n);
    } else {
      files.push_back(p);
    }
  }
  std::vector<Scenario> scenarios(files.size());
  std::vector<CheckedScenario> checked(files.size());
  bool unreadable = false;
  for (size_t i = 0; i < files.size(); ++i) {
    checked[i].file = hostPath(files[i]);
    checked[i].name = checked[i].file;
    if (!readScenario(files[i], &scenarios[i], &error)) {
      std::fprintf(stderr, "bench: %s\n", error.c_str());
      checked[i].error = error;
      unreadable = true;
      continue;
    }
    checked[i].name = scenarios[i].name;
    checked[i].expectations = scenarios[i].expectations;
  }
  if (unreadable) {
    writeJunit(options.junit, checked);
    return ExitBadInput;
  }

  int expected = 0, failed = 0, withNone = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const Scenario& scenario = scenarios[i];
    CheckedScenario& result = checked[i];
    Engine engine;
    if (!engine.loadPanel(config, options.gaugesDir, &error, !options.strict)) {
      std::fprintf(stderr, "bench: %s\n", error.c_str());
      result.error = error;
      writeJunit(options.junit, checked);
      return ExitBadInput;
    }
    if (i == 0)
      for (const std::string& w : engine.warnings())
        std::fprintf(stderr, "bench: warning: %s\n", w.c_str());
    ExpectationCheck check(scenario.expectations, scenario.rate);
    const std::vector<PanelNeedle> needles = panelNeedles(engine);
    if (!check.findNeedles(namesOf(needles), &error)) {
      std::fprintf(stderr, "bench: %s\n", error.c_str());
      result.error = error;
      writeJunit(options.junit, checked);
      return ExitBadInput;
    }
    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [&] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    int framesRun = 0;
    // A gauge that crashes or hangs ends the check here: what held so far, and the
    // fault as this scenario's error, go into the JUnit file.
    result.flown = true;
    setFinisher([&](const std::string& why) {
      result.seconds = elapsed();
      result.error = "frame " + std::to_string(framesRun) + ": " + why;
      result.outcomes = check.outcomes(framesRun);
      for (const std::string& line : failureLines(check, result.outcomes))
        std::printf("%s\n", line.c_str());
      writeJunit(options.junit, checked);
    });
    engine.open();
    for (const std::string& w : check.unknownLights(panelLights(engine)))
      std::fprintf(stderr, "bench: warning: %s\n", w.c_str());
    for (int f = 0; f < scenario.frames; ++f) {
      if (stopRequested()) {
        std::fprintf(stderr, "bench: stopped by Ctrl-C at frame %d\n", f);
        setFinisher(nullptr);
        result.error = "stopped by Ctrl-C at frame " + std::to_string(f);
        result.outcomes = check.outcomes(framesRun);
        writeJunit(options.junit, checked);
        return ExitInterrupted;
      }
      engine.runFrame(scenario, f);
      check.frame(f, wantedNeedles(engine, needles, check), engine.takeEvents());
      framesRun = f + 1;
    }
    engine.close();
    setFinisher(nullptr);
    result.seconds = elapsed();
    result.outcomes = check.outcomes(framesRun);
    const std::vector<std::string> lines = failureLines(check, result.outcomes);
    const size_t n = scenario.expectations.size();
    expected += int(n);
    failed += int(lines.size());
    withNone += n == 0;
    if (n == 0)
      std::printf("%s: flown, no expectations\n", result.file.c_str());
    else if (lines.empty())
      std::printf("%s: %zu expectation%s held\n", result.file.c_str(), n, n == 1 ? "" : "s");
    else
      std::printf("%s: %zu of %zu expectations failed\n", result.file.c_str(), lines.size(), n);
    for (const std::string& line : lines) std::printf("  %s\n", line.c_str());
    std::fflush(stdout);
  }
  if (!writeJunit(options.junit, checked)) return ExitBadInput;
  std::printf("\n%zu scenario%s, %d expectation%s: %s\n", files.size(),
              files.size() == 1 ? "" : "s", expected, expected == 1 ? "" : "s",
              failed == 0 ? "all held" : (std::to_string(failed) + " failed").c_str());
  if (withNone > 0)
    std::printf("(%d scenario%s without expectations: flown to the end only)\n", withNone,
                withNone == 1 ? "" : "s");
  return failed == 0 ? ExitOk : ExitExpectationFailed;
}

}  // namespace bench
