#include "front/envelope.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/text.h"
#include "core/variables.h"
#include "engine/containment.h"
#include "envelope/envelope.h"
#include "report/report.h"
#include "report/viewer_page.h"
#include "testhost/host_call.h"
#include "testhost/module.h"

namespace bench {
namespace {

using testhost::hostPath;

// A whole number as it is written, however large: the halvings' 2^steps.
std::string fixedCount(double n) {
  char text[48];
  std::snprintf(text, sizeof text, "%.0f", n);
  return text;
}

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

// Where a slice's messages go.
std::string logOf(const Job& job) {
  return job.file.substr(0, job.file.rfind('.')) + ".log";
}

// The processes of the slices that are flying, in a job of their own.
class Slices {
 public:
  Slices() : job_(CreateJobObjectA(nullptr, nullptr)) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job_)
      SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  ~Slices() {
    endAll();
    if (job_) CloseHandle(job_);
  }
  Slices(const Slices&) = delete;
  Slices& operator=(const Slices&) = delete;

  // Starts `command` for `job`, its output to the job's log; false if it cannot.
  bool start(Job& job, const std::string& command) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE log = CreateFileA(logOf(job).c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return false;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = log;
    startup.hStdError = log;
    std::vector<char> line(command.begin(), command.end());
    line.push_back(0);
    // Suspended until it is in the job, so that nothing it starts escapes it.
    const bool started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED, nullptr, nullptr, &startup, &job.process);
    CloseHandle(log);
    if (!started) return false;
    if (job_) AssignProcessToJobObject(job_, job.process.hProcess);
    ResumeThread(job.process.hThread);
    CloseHandle(job.process.hThread);
    live_.push_back(&job);
    return true;
  }
  size_t running() const { return live_.size(); }
  // Waits up to `ms` for a slice to end: *ended is it (and *code its exit code), or
  // null when none ended in that time. False if the wait itself fails.
  bool waitForOne(DWORD ms, Job** ended, DWORD* code) {
    *ended = nullptr;
    if (live_.empty()) return true;
    std::vector<HANDLE> handles;
    for (Job* j : live_) handles.push_back(j->process.hProcess);
    const DWORD woke = WaitForMultipleObjects(DWORD(handles.size()), handles.data(), FALSE, ms);
    if (woke == WAIT_TIMEOUT) return true;
    const size_t i = woke - WAIT_OBJECT_0;
    if (i >= live_.size()) return false;
    *ended = live_[i];
    GetExitCodeProcess(live_[i]->process.hProcess, code);
    CloseHandle(live_[i]->process.hProcess);
    live_.erase(live_.begin() + std::ptrdiff_t(i));
    return true;
  }
  // Ends every slice still flying and waits, a bounded time, for them to be gone.
  void endAll() {
    if (live_.empty()) return;
    if (job_) TerminateJobObject(job_, UINT(ExitInterrupted));
    std::vector<HANDLE> handles;
    for (Job* j : live_) {
      TerminateProcess(j->process.hProcess, UINT(ExitInterrupted));
      handles.push_back(j->process.hProcess);
    }
    WaitForMultipleObjects(DWORD(handles.size()), handles.data(), TRUE, 5000);
    for (HANDLE h : handles) CloseHandle(h);
    live_.clear();
  }

 private:
  HANDLE job_;
  std::vector<Job*> live_;
};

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
  // The bench flies each slice in a process of its own, so many at once, in a job
  // that ends them all if this process ends first. Each slice's messages go to a file
  // of its own: when one fails, its words are said once, the others' not at all.
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  const size_t atOnce = std::min<size_t>(
      size_t(options.processes > 0 ? options.processes : processorsToUse()), MAXIMUM_WAIT_OBJECTS);
  char fpu[16];
  std::snprintf(fpu, sizeof fpu, "0x%04X", unsigned(testhost::callerControlWord()));
  char watchdog[32];
  std::snprintf(watchdog, sizeof watchdog, "%g", options.watchdogSeconds);
  Slices slices;
  auto startJob = [&](Job& job) {
    std::string line = quoted(self) + " envelope " + quoted(module) + " " + quoted(out) +
                       " --part " + job.mode->name + " " + std::to_string(job.from) + " " +
                       std::to_string(job.to) + " --size " + std::to_string(options.size) +
                       " --steps " + std::to_string(options.steps) + " --watchdog " + watchdog +
                       " --fpu " + fpu;
    return slices.start(job, line);
  };
  // The slices' files go with them, whatever the end.
  auto tidy = [&] {
    for (const Job& job : jobs) {
      DeleteFileA(job.file.c_str());
      DeleteFileA(logOf(job).c_str());
    }
    RemoveDirectoryA(parts.c_str());
  };
  auto stopped = [&] {
    slices.endAll();
    tidy();
    std::fprintf(stderr, "bench: stopped by Ctrl-C\n");
    return ExitInterrupted;
  };
  size_t next = 0;
  while (next < jobs.size() || slices.running()) {
    if (stopRequested()) return stopped();
    while (next < jobs.size() && slices.running() < atOnce) {
      if (!startJob(jobs[next])) {
        slices.endAll();
        tidy();
        std::fprintf(stderr, "bench: cannot start a process of the bench\n");
        return ExitBenchFault;
      }
      ++next;
    }
    // A Ctrl-C that Wine hands this process alone reaches no slice: it is looked for
    // between the waits, and the slices are ended from here.
    Job* ended = nullptr;
    DWORD code = 0;
    if (!slices.waitForOne(100, &ended, &code)) {
      slices.endAll();
      tidy();
      std::fprintf(stderr, "bench: cannot wait for the processes of the bench\n");
      return ExitBenchFault;
    }
    if (!ended || code == 0) continue;
    // One slice failed: the rest would only fail the same way or fly for nothing.
    slices.endAll();
    if (code == DWORD(ExitInterrupted) || stopRequested()) return stopped();
    std::string said;
    readWholeFile(logOf(*ended), &said);
    std::fflush(stdout);
    std::fputs(said.c_str(), stderr);
    const bool known = code == DWORD(ExitBadInput) || code == DWORD(ExitGaugeFault) ||
                       code == DWORD(ExitGaugeHang);
    if (!known)
      std::fprintf(stderr, "bench: the slice of %s from row %d ended with %lu\n",
                   ended->mode->name.c_str(), ended->from, static_cast<unsigned long>(code));
    tidy();
    return known ? int(code) : ExitBenchFault;
  }
  for (const Job& job : jobs) DeleteFileA(logOf(job).c_str());

  std::string index =
      "<!doctype html><html lang='en'><meta charset='utf-8'><title>GPWS alert envelopes</title>\n"
      "<style>" +
      std::string(ViewerStyle) + "</style>\n<body>\n" +
      (options.backLink.empty() ? std::string()
                                : "<p class='back'><a href='" + escapeHtml(options.backLink) +
                                      "'>\u2190 all scenarios</a></p>\n") +
      "<h1>GPWS alert envelopes</h1>\n<p class='intent'>Module " + escapeHtml(hostPath(module)) +
      ", flown through its callback at " + std::to_string(options.size) + " &times; " +
      std::to_string(options.size) +
      " points a chart, each from a fresh state; the region is what the gauge played and lit "
      "there.</p>\n<p class='intent'>Before each point the gauge flies a frame high above the "
      "ground and one below -900 m, is connected afresh (which clears its closure history) and "
      "flies one more; then the point's inputs are held long enough for the mode to settle. The "
      "region is the warning whose clip the gauge started in the last frame, checked against the "
      "PULL UP light over the last 14 frames (the flash cycle is never dark longer than 13); "
      "below the glideslope, the BELOW G/S light and the glideslope voice over a whole 41-frame "
      "cycle. \u201CA light lit, no voice\u201D and \u201Ca voice, its light dark\u201D would "
      "show where the two disagree.</p>\n<p class='intent'>Each change of region is bisected "
      "along its row and along its column to 1/" +
      fixedCount(std::ldexp(1.0, options.steps)) +
      " of a grid step and drawn as a line over the cells; its straight stretches and bends are "
      "named with the values found there. Each tick is labelled in the pilot's unit, with the "
      "simulator's value beneath it in grey; speed is taken as knots &times; 128 and the "
      "glideslope needle's 127 as two dots, both assumed.</p>\n";
  double frames = 0;
  for (const EnvelopeMode& mode : envelopeModes()) {
    Chart chart = emptyChart(mode, options.size, options.size);
    for (const Job& job : jobs) {
      if (job.mode != &mode) continue;
      std::string text;
      if (!readWholeFile(job.file, &text) || !readPart(text, chart, &frames)) {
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
      csv = boundariesCsv(chart);
    }
    const std::string base = out + "\\" + mode.name;
    if (!writeWholeFile(base + ".svg", chartSvg(chart)) ||
        !writePng(base + ".png", chartPicture(chart)) || !writeWholeFile(base + ".csv", csv)) {
      std::fprintf(stderr, "bench: %s: cannot be written\n", hostPath(base).c_str());
      return ExitBadInput;
    }
    // The note's lines, as the chart has them, run on as one paragraph here.
    std::string note = chart.note;
    std::replace(note.begin(), note.end(), '\n', ' ');
    index += "<section><h2>" + escapeHtml(chart.title) + "</h2><p class='meta'>" +
             escapeHtml(note) + " \u00B7 <a href=\"" + mode.name +
             ".svg\">SVG</a> \u00B7 <a href=\"" + mode.name + ".png\">PNG</a> \u00B7 <a href=\"" +
             mode.name + ".csv\">" +
             (mode.series ? "heights" : "boundaries along rows and columns") +
             " (CSV)</a></p><figure><img src=\"" + mode.name + ".svg\" alt=\"" +
             escapeHtml(chart.title) + "\"></figure></section>\n";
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
      "envelope of %s: %zu slices, up to %zu at a time, %.1f million frames of the gauge, "
      "%.1f s: %s\n",
      hostPath(module).c_str(), jobs.size(), std::min(atOnce, jobs.size()), frames / 1e6, seconds,
      hostPath(out + "\\" + options.page).c_str());
  return ExitOk;
}

}  // namespace bench
