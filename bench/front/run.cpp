// `bench run PANEL.cfg SCENARIO OUTDIR` and `bench scenarios OUTDIR`: a flight
// through the engine frame by frame, everything that grows with its length written
// to the report's files as it comes.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/text.h"
#include "engine/containment.h"
#include "engine/engine.h"
#include "front/front.h"
#include "front/inputs.h"
#include "testhost/module.h"
#include "testhost/process.h"

namespace bench {

using testhost::hostPath;

int runScenario(const std::string& panelPath, const std::string& scenarioPath,
                const std::string& outDir, const Options& options, const std::string& indexLink,
                RunRecord* summary) {
  std::string error;
  PanelConfig config;
  Scenario scenario;
  const std::string shownOut = hostPath(outDir);
  if (!readPanel(panelPath, &config, &error) || !readScenario(scenarioPath, &scenario, &error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return ExitBadInput;
  }
  // A WAV file's sizes are 32-bit: a longer track cannot be written as one.
  const double audioBytes = 44 + std::ceil(double(scenario.frames) / scenario.rate * 22050) * 2;
  if (options.audio && audioBytes > 4294967295.0) {
    std::fprintf(stderr,
                 "bench: %s: %d frames at %d a second make %.1f GiB of audio, past what a WAV "
                 "file holds (4 GiB); run it with --no-audio, or shorter\n",
                 hostPath(scenarioPath).c_str(), scenario.frames, scenario.rate,
                 audioBytes / 1073741824.0);
    return ExitBadInput;
  }
  Engine engine;
  if (!engine.loadPanel(config, options.gaugesDir, &error, !options.strict)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return ExitBadInput;
  }
  for (const std::string& w : engine.warnings())
    std::fprintf(stderr, "bench: warning: %s\n", w.c_str());
  clearReport(outDir);
  if (!makeFolders(outDir + (options.frames ? "\\frames" : ""))) {
    std::fprintf(stderr, "bench: %s: cannot make the folder\n", shownOut.c_str());
    return ExitBadInput;
  }

  RunRecord record;
  record.title = scenario.name;
  record.intent = scenario.intent;
  record.indexLink = indexLink;
  record.rate = scenario.rate;
  record.panelWidth = engine.panelWidth();
  record.panelHeight = engine.panelHeight();
  for (const auto& [token, track] : scenario.tracks)
    record.series.push_back({variableOf(token), {}});
  record.series.push_back({gaugeReading("VS setting", "ft/min"), {}});
  // Each needle's value as it was drawn: what the gauge showed.
  const std::vector<PanelNeedle> needles = panelNeedles(engine);
  for (const PanelNeedle& n : needles)
    record.series.push_back({gaugeReading(n.names.label, n.names.unit), {}});
  ExpectationCheck check(scenario.expectations, scenario.rate);
  if (!check.findNeedles(namesOf(needles), &error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return ExitBadInput;
  }
  if (options.frames)
    for (const GaugeOnPanel& g : engine.gauges())
      record.faces.push_back({g.placement.gauge, g.backgroundWidth, g.backgroundHeight, {}});
  if (options.audio) record.audioFile = "audio.wav";
  RunLog log;
  if (!log.open(outDir, record, scenario.frames, &error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return ExitBadInput;
  }
  if (options.audio && !engine.recordAudio(outDir + "\\audio.wav")) {
    std::fprintf(stderr, "bench: %s: cannot be written\n",
                 hostPath(outDir + "\\audio.wav").c_str());
    return ExitBadInput;
  }
  // Each frame's events into the report and the check; the check's outcomes, as far
  // as the run went, into the report at its end.
  auto takeEvents = [&](int frame) {
    const std::vector<Event> events = engine.takeEvents();
    check.frame(frame, wantedNeedles(engine, needles, check), events);
    for (const Event& e : events) log.addEvent(e);
  };
  std::vector<std::string> failures;
  auto noteOutcomes = [&] {
    const int framesRun = log.record().frames;
    const std::vector<Outcome> outcomes = check.outcomes(framesRun);
    std::vector<CheckedLine> lines;
    for (size_t i = 0; i < outcomes.size(); ++i) {
      const Expectation& e = check.expectations()[i];
      lines.push_back({e.line, e.from, e.to, outcomes[i].frame, outcomes[i].holds, e.written,
                       expectedWords(e), outcomes[i].happened});
    }
    log.setExpectations(std::move(lines));
    failures = failureLines(check, outcomes);
  };
  auto tellOutcomes = [&] {
    const size_t n = scenario.expectations.size();
    if (n == 0) return;
    if (failures.empty())
      std::printf("  %s\n", n == 1 ? "its expectation held"
                                   : ("all " + std::to_string(n) + " expectations held").c_str());
    else
      std::printf("  %zu of %zu expectations failed:\n", failures.size(), n);
    for (const std::string& line : failures) std::printf("    %s\n", line.c_str());
  };
  // What ran so far, when the run is stopped: by a gauge's fault, a hang or Ctrl-C.
  auto finishReport = [&](const std::string& why) {
    takeEvents(std::max(0, log.record().frames - 1));
    noteOutcomes();
    engine.finishAudio();
    std::string ignored;
    log.close(why, &ignored);
    tellOutcomes();
    std::printf("  report of the %d frames that ran: %s\n", log.record().frames,
                hostPath(outDir + "\\index.html").c_str());
  };
  setFinisher(finishReport);

  engine.open();
  for (const std::string& w : check.unknownLights(panelLights(engine)))
    std::fprintf(stderr, "bench: warning: %s\n", w.c_str());
  std::printf("%s: %d frames\n", scenario.name.c_str(), scenario.frames);
  std::vector<double> inputs(record.series.size());
  for (int f = 0; f < scenario.frames; ++f) {
    if (stopRequested()) {
      std::fprintf(stderr, "bench: stopped by Ctrl-C at frame %d\n", f);
      finishReport("stopped by Ctrl-C");
      setFinisher(nullptr);
      return ExitInterrupted;
    }
    engine.runFrame(scenario, f);
    size_t s = 0;
    for (const auto& [token, track] : scenario.tracks) inputs[s++] = track.valueOf(token, f);
    inputs[s++] = engine.vsSetting();
    for (const PanelNeedle& n : needles) inputs[s++] = engine.needleValue(n.element);
    log.frame(f, inputs);
    takeEvents(f);
    // Every frame is drawn; only a picture not seen before is written.
    if (options.frames) {
      bool drawn = log.draw(-1, f, engine.render(), &error);
      for (size_t i = 0; drawn && i < engine.gauges().size(); ++i)
        drawn = log.draw(int(i), f, engine.face(i), &error);
      if (!drawn) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        finishReport("a picture could not be written");
        setFinisher(nullptr);
        return ExitBadInput;
      }
    }
    // Progress for long runs only: a built-in scenario takes a second.
    if (scenario.frames >= 20000 && (f + 1) % (scenario.frames / 10) == 0)
      std::printf("  %3d%%  frame %d of %d, %.1f MiB\n", (f + 1) * 100 / scenario.frames, f + 1,
                  scenario.frames, testhost::privateBytes() / 1048576.0);
  }
  engine.close();
  takeEvents(scenario.frames - 1);
  setFinisher(nullptr);
  if (options.audio && !engine.finishAudio()) {
    std::fprintf(stderr, "bench: %s: cannot be written\n",
                 hostPath(outDir + "\\audio.wav").c_str());
    return ExitBadInput;
  }
  noteOutcomes();
  if (!log.close("", &error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return ExitBadInput;
  }
  size_t pictures = log.record().pictures.size();
  for (const FacePictures& face : log.record().faces) pictures += face.pictures.size();
  tellOutcomes();
  std::printf("  %zu events, %zu changes of picture; report: %s\n", log.record().eventCount,
              pictures, hostPath(outDir + "\\index.html").c_str());
  if (summary) *summary = log.record();
  return ExitOk;
}

int runBuiltIns(const std::string& outDir, const Options& options) {
  const std::string dir = testhost::besideExecutable("scenarios");
  const std::vector<std::string> names = builtInScenarios(dir);
  if (names.empty()) {
    std::fprintf(stderr, "bench: no built-in scenarios in %s\n", hostPath(dir).c_str());
    return ExitBadInput;
  }
  std::vector<RunSummary> index;
  for (const std::string& file : names) {
    const std::string stem = file.substr(0, file.rfind('.'));
    RunRecord run;
    const int code = runScenario(dir + "\\panel.cfg", dir + "\\" + file, outDir + "\\" + stem,
                                 options, "../index.html", &run);
    if (code != 0) return code;
    index.push_back(summaryOf(run, stem + "/index.html", stem));
  }
  // The GPWS module's alert envelopes beside the runs, on a coarser grid than `bench
  // envelope` flies: a few seconds, the longest part of the report (its own line says
  // how long), which --no-envelope leaves out.
  std::vector<IndexPage> pages;
  const std::string gpws = options.gaugesDir + "\\KX_915_GPWS.gau";
  if (options.envelopes && GetFileAttributesA(gpws.c_str()) != INVALID_FILE_ATTRIBUTES) {
    EnvelopeOptions envelope = options.envelope;
    envelope.size = std::min(envelope.size, 48);
    envelope.page = "envelope.html";
    envelope.backLink = "../index.html";
    envelope.quiet = true;
    const int code = writeEnvelope(gpws, outDir + "\\envelope", envelope);
    if (code != ExitOk) return code;
    pages.push_back({"GPWS alert envelopes",
                     "Where each alert mode sounds and lights, flown over a grid of steady "
                     "conditions (" +
                         std::to_string(envelope.size) + " x " + std::to_string(envelope.size) +
                         " points; bench envelope flies 200 x 200).",
                     "envelope/envelope.html", "envelope/sink_rate.png"});
  }
  std::string error;
  if (!writeIndex(outDir + "\\index.html", index, &error, pages)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return ExitBadInput;
  }
  std::printf("\nreport of the %zu scenarios: %s\n", index.size(),
              hostPath(outDir + "\\index.html").c_str());
  return ExitOk;
}

}  // namespace bench
