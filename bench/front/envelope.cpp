#include "front/envelope.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/text.h"
#include "core/variables.h"
#include "engine/containment.h"
#include "envelope/envelope.h"
#include "report/report.h"
#include "testhost/module.h"

namespace bench {
namespace {

using testhost::hostPath;

int processorsToUse() {
  DWORD_PTR process = 0, system = 0;
  int n = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
    for (; process; process &= process - 1) ++n;
  return std::max(1, n);
}

// How many slices a mode's rows are flown in: about the same work in each.
int slicesOf(const EnvelopeMode& mode) {
  if (mode.name == "terrain") return 6;
  if (mode.name == "terrain_speed") return 2;
  return 1;
}

struct Job {
  const EnvelopeMode* mode;
  int from, to;
  std::string file;
  PROCESS_INFORMATION process{};
};

std::string quoted(const std::string& s) {
  return "\"" + s + "\"";
}

}  // namespace

int flyEnvelopePart(const std::string& module, const std::string& modeName, int from, int to,
                    const std::string& file, const EnvelopeOptions& options) {
  const EnvelopeMode* mode = envelopeMode(modeName);
  if (!mode) {
    std::fprintf(stderr, "bench: no alert mode \"%s\"\n", modeName.c_str());
    return ExitBadInput;
  }
  GpwsProbe probe;
  std::string error;
  if (!probe.load(module, &error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return ExitBadInput;
  }
  const std::string part =
      flyPart(probe, *mode, options.size, options.size, from, to, options.steps);
  const std::string flown = "f " + std::to_string(probe.framesFlown()) + "\n";
  if (!writeWholeFile(file, part + flown)) {
    std::fprintf(stderr, "bench: %s: cannot be written\n", hostPath(file).c_str());
    return ExitBadInput;
  }
  return ExitOk;
}

int writeEnvelope(const std::string& module, const std::string& out,
                  const EnvelopeOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  {
    // Checked here once, so that a module the bench cannot fly is said once.
    GpwsProbe probe;
    std::string error;
    if (!probe.load(module, &error)) {
      std::fprintf(stderr, "bench: %s\n", error.c_str());
      return ExitBadInput;
    }
  }
  const std::string parts = out + "\\parts";
  if (!makeFolders(parts)) {
    std::fprintf(stderr, "bench: %s: cannot make the folder\n", hostPath(out).c_str());
    return ExitBadInput;
  }
  std::vector<Job> jobs;
  for (const EnvelopeMode& mode : envelopeModes()) {
    // A coarse grid is done before more processes would have started.
    const int slices = std::max(1, slicesOf(mode) * options.size / 200);
    for (int s = 0; s < slices; ++s) {
      const int from = options.size * s / slices, to = options.size * (s + 1) / slices;
      jobs.push_back(
          {&mode, from, to, parts + "\\" + mode.name + "-" + std::to_string(from) + ".txt", {}});
    }
  }
  // The longest first, so that the last to end are short ones.
  std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) {
    return (a.mode->name.rfind("terrain", 0) == 0) > (b.mode->name.rfind("terrain", 0) == 0);
  });
  // The bench flies each slice in a process of its own, so many at once.
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  const size_t atOnce = size_t(options.processes > 0 ? options.processes : processorsToUse());
  size_t next = 0;
  std::vector<HANDLE> handles;
  int failed = 0;
  auto startJob = [&](Job& job) {
    std::string line = quoted(self) + " envelope " + quoted(module) + " " + quoted(out) +
                       " --part " + job.mode->name + " " + std::to_string(job.from) + " " +
                       std::to_string(job.to) + " --size " + std::to_string(options.size) +
                       " --steps " + std::to_string(options.steps);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::vector<char> command(line.begin(), line.end());
    command.push_back(0);
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &job.process)) {
      std::fprintf(stderr, "bench: cannot start a process of the bench\n");
      return false;
    }
    CloseHandle(job.process.hThread);
    return true;
  };
  std::vector<Job*> live;
  while ((next < jobs.size() && !stopRequested()) || !live.empty()) {
    // After Ctrl-C (which the slices get too) no more are started.
    while (next < jobs.size() && live.size() < atOnce && !stopRequested()) {
      if (!startJob(jobs[next])) return ExitBenchFault;
      live.push_back(&jobs[next++]);
    }
    handles.clear();
    for (Job* j : live) handles.push_back(j->process.hProcess);
    const DWORD done =
        WaitForMultipleObjects(DWORD(handles.size()), handles.data(), FALSE, INFINITE);
    const size_t i = done - WAIT_OBJECT_0;
    if (i >= live.size()) return ExitBenchFault;
    DWORD code = 0;
    GetExitCodeProcess(live[i]->process.hProcess, &code);
    CloseHandle(live[i]->process.hProcess);
    if (code != 0) {
      std::fprintf(stderr, "bench: the slice of %s from row %d ended with %lu\n",
                   live[i]->mode->name.c_str(), live[i]->from, static_cast<unsigned long>(code));
      ++failed;
    }
    live.erase(live.begin() + std::ptrdiff_t(i));
  }
  if (stopRequested()) {
    std::fprintf(stderr, "bench: stopped by Ctrl-C\n");
    return ExitInterrupted;
  }
  if (failed) return ExitBenchFault;

  std::string index =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>GPWS alert envelopes</title>"
      "<style>body{font-family:DejaVu Sans,Arial,sans-serif;margin:24px;color:#222}"
      "section{margin-bottom:32px}img{max-width:100%;border:1px solid #ccc}"
      "</style></head><body>\n" +
      (options.backLink.empty()
           ? std::string()
           : "<p><a href=\"" + escapeHtml(options.backLink) + "\">All runs</a></p>\n") +
      "<h1>GPWS alert envelopes</h1>\n<p>Module " + escapeHtml(hostPath(module)) +
      ", flown through its callback at " + std::to_string(options.size) + " &times; " +
      std::to_string(options.size) +
      " points a chart, each from a fresh state; the region is what the gauge played and lit "
      "there.</p>\n<p>Before each point the gauge flies a frame high above the ground and "
      "one below -900 m, is connected afresh (which clears its closure history) and flies one "
      "more; then the point's inputs are held long enough for the mode to settle. The region "
      "is the warning whose clip the gauge started in the last frame, checked against the PULL "
      "UP light over the last 14 frames (the flash cycle is never dark longer than 13); below "
      "the glideslope, the BELOW G/S light and the glideslope voice over a whole 41-frame "
      "cycle. \u201CA light lit, no voice\u201D and \u201Ca voice, its light dark\u201D would "
      "show where the two disagree. Each tick is labelled in the pilot's unit, with the "
      "simulator's value beneath it in grey; speed is taken as knots &times; 128 and the "
      "glideslope needle's 127 as two dots.</p>\n";
  double frames = 0;
  for (const EnvelopeMode& mode : envelopeModes()) {
    Chart chart = emptyChart(mode, options.size, options.size);
    std::vector<RowBoundary> boundaries;
    for (const Job& job : jobs) {
      if (job.mode != &mode) continue;
      std::string text;
      if (!readWholeFile(job.file, &text) || !readPart(text, chart, boundaries, &frames)) {
        std::fprintf(stderr, "bench: %s: not a slice of the envelope\n",
                     hostPath(job.file).c_str());
        return ExitBenchFault;
      }
      DeleteFileA(job.file.c_str());
    }
    finishSeries(chart);
    std::string csv;
    if (mode.series) {
      csv = "callout (ft)," + chart.x.label + " (" + chart.x.unit + ")," + chart.x.label + " (" +
            chart.x.simUnit + "),spoken at (ft),spoken at (m)\n";
      for (const ChartSeries& s : chart.series)
        for (const auto& [rate, above] : s.points) {
          char line[200];
          const double feet = std::atoi(s.name.c_str()) + above;
          std::snprintf(line, sizeof line, "%d,%.17g,%.17g,%.17g,%.17g\n",
                        std::atoi(s.name.c_str()), rate, chart.x.toSim(rate), feet, feet * Foot);
          csv += line;
        }
    } else {
      csv = boundariesCsv(chart, boundaries);
    }
    const std::string base = out + "\\" + mode.name;
    if (!writeWholeFile(base + ".svg", chartSvg(chart)) ||
        !writePng(base + ".png", chartPicture(chart)) || !writeWholeFile(base + ".csv", csv)) {
      std::fprintf(stderr, "bench: %s: cannot be written\n", hostPath(base).c_str());
      return ExitBadInput;
    }
    index += "<section><h2>" + escapeHtml(chart.title) + "</h2><p>" + escapeHtml(chart.note) +
             ". <a href=\"" + mode.name + ".svg\">SVG</a>, <a href=\"" + mode.name +
             ".png\">PNG</a>, <a href=\"" + mode.name + ".csv\">" +
             (mode.series ? "heights" : "boundaries by row") + " (CSV)</a></p><img src=\"" +
             mode.name + ".svg\" alt=\"" + escapeHtml(chart.title) + "\"></section>\n";
    if (!options.quiet) std::printf("  %s: %s.svg\n", mode.name.c_str(), hostPath(base).c_str());
  }
  RemoveDirectoryA(parts.c_str());
  index += "</body></html>\n";
  if (!writeWholeFile(out + "\\" + options.page, index)) {
    std::fprintf(stderr, "bench: %s: cannot be written\n",
                 hostPath(out + "\\" + options.page).c_str());
    return ExitBadInput;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "envelope of %s: %zu slices in %zu processes at a time, %.1f million frames of the gauge, "
      "%.1f s: %s\n",
      hostPath(module).c_str(), jobs.size(), atOnce, frames / 1e6, seconds,
      hostPath(out + "\\" + options.page).c_str());
  return ExitOk;
}

}  // namespace bench
