// The bench's front ends, each a short loop over the rooms (loading, gauge calls,
// sound, painter, events, report): run and scenarios (a flight into a report),
// inspect, benchmark, envelope and live, and the options they share. main.cpp
// dispatches a command line to them through its table of commands.
#pragma once

#include <string>
#include <vector>

#include "core/expectations.h"
#include "engine/engine.h"
#include "front/envelope.h"
#include "report/report.h"

namespace bench {

struct Options {
  std::string gaugesDir;
  EnvelopeOptions envelope;
  std::string partMode;  // --part MODE FROM TO: one slice of an envelope
  int partFrom = 0, partTo = 0;
  bool frames = true;     // --no-frames: no PNG frames
  bool audio = true;      // --no-audio: no audio.wav
  bool envelopes = true;  // --no-envelope: scenarios writes the runs alone, quickly
  bool paused = false;    // --paused: a live panel waits after frame 0
  std::string record;     // --record FILE: a live session written as a scenario
  bool strict = false;    // --strict: a panel naming a module the bench cannot fly is refused
  double watchdogSeconds = 10;
  std::string junit;  // --junit FILE: check's results for a CI system
};

// One scenario on one panel, its report in `outDir`; a process exit code. On a
// scenario of the built-ins, `summary` receives what the index shows of it.
int runScenario(const std::string& panelPath, const std::string& scenarioPath,
                const std::string& outDir, const Options& options,
                const std::string& indexLink = "", RunRecord* summary = nullptr);
// Every built-in scenario and the envelopes, with an index, in `outDir`.
int runBuiltIns(const std::string& outDir, const Options& options);
// Each scenario flown and its expectations checked: ExitOk when every one held,
// ExitExpectationFailed when one did not.
int checkScenarios(const std::string& panelPath, const std::vector<std::string>& scenarios,
                   const Options& options);
// The panel's needles by the names an expectation may give them, and its lights.
struct PanelNeedle {
  const gauge::ElementHeader* element;
  NeedleNames names;
};
std::vector<PanelNeedle> panelNeedles(const Engine& engine);
std::vector<NeedleNames> namesOf(const std::vector<PanelNeedle>& needles);
std::vector<std::string> panelLights(const Engine& engine);
// A failed expectation's line: "FILE:LINE: frame F: expected ...; what happened".
std::vector<std::string> failureLines(const ExpectationCheck& check,
                                      const std::vector<Outcome>& outcomes);
// The values of the needles `check` wants this frame.
std::vector<double> wantedNeedles(const Engine& engine, const std::vector<PanelNeedle>& needles,
                                  const ExpectationCheck& check);

// What a module offers, as the host sees it.
int inspect(const std::string& path);
// Frames a second of the GPWS gauge through the bench, headless and drawn.
int frameRates(const Options& options);

}  // namespace bench
