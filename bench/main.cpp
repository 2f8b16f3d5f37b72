// The panel test bench: flies gauge modules without the simulator.
//
//   bench run PANEL.cfg SCENARIO OUTDIR    one scenario, its report in OUTDIR
//   bench scenarios OUTDIR                 every built-in scenario, an index in OUTDIR
//   bench inspect MODULE.gau               what a module offers, as the host sees it
//   bench benchmark                        frames per second, headless and rendered
//
// Options: --gauges DIR (where the modules are; default: beside the bench),
// --every N (write every Nth frame as a PNG; default: a third of a second),
// --fpu WORD (the x87 control word the gauges are called with; default 0x027F, a
// Windows thread's; a Direct3D thread has 0x007F).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine.h"
#include "report.h"
#include "testhost/host_call.h"
#include "testhost/image.h"
#include "testhost/mouse.h"

namespace {

using testhost::hostCall;

using namespace bench;

struct Options {
  std::string gaugesDir;
  int every = 0;
};

bool readFile(const std::string& path, std::string* text, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool makeFolder(const std::string& path) {
  if (CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
    return true;
  const std::string parent = folderOf(path);
  return parent != path && parent != "." && makeFolder(parent) &&
         CreateDirectoryA(path.c_str(), nullptr);
}

// Runs one scenario on one panel and writes its report; returns a process exit code.
int runScenario(const std::string& panelPath, const std::string& scenarioPath,
                const std::string& outDir, const Options& options) {
  std::string text, error;
  PanelConfig config;
  Scenario scenario;
  if (!readFile(panelPath, &text, &error) || !parsePanelConfig(text, panelPath, &config, &error) ||
      !readFile(scenarioPath, &text, &error) ||
      !parseScenario(text, scenarioPath, &scenario, &error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return 2;
  }
  if (scenario.name.empty()) scenario.name = scenarioPath;
  Engine engine;
  if (!engine.loadPanel(config, options.gaugesDir, &error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return 2;
  }
  if (!makeFolder(outDir + "\\frames")) {
    std::fprintf(stderr, "bench: %s: cannot make the folder\n", outDir.c_str());
    return 2;
  }

  RunRecord run;
  run.title = scenario.name;
  run.rate = scenario.rate;
  run.frames = scenario.frames;
  run.panelWidth = engine.panelWidth();
  for (const auto& [token, track] : scenario.tracks) run.series.push_back({nameOfToken(token), {}});
  run.series.push_back({"VS setting (fpm)", {}});
  const int every = options.every > 0 ? options.every : std::max(1, scenario.rate / 3);

  if (!engine.recordAudio(outDir + "\\audio.wav")) {
    std::fprintf(stderr, "bench: %s\\audio.wav: cannot be written\n", outDir.c_str());
    return 2;
  }
  engine.open();
  std::printf("%s: %d frames\n", scenario.name.c_str(), scenario.frames);
  for (int f = 0; f < scenario.frames; ++f) {
    engine.runFrame(scenario, f);
    size_t s = 0;
    for (const auto& entry : scenario.tracks) run.series[s++].values.push_back(entry.second.at(f));
    run.series[s].values.push_back(engine.vsSetting());
    if (f % every == 0 || f == scenario.frames - 1) {
      char name[32];
      std::snprintf(name, sizeof name, "frames/%06d.png", f);
      if (!writePng(outDir + "\\" + name, engine.render())) {
        std::fprintf(stderr, "bench: %s\\%s: cannot be written\n", outDir.c_str(), name);
        return 2;
      }
      run.snapshots.push_back({f, name});
    }
    if (scenario.frames >= 200 && (f + 1) % (scenario.frames / 10) == 0)
      std::printf("  %3d%%  frame %d of %d\n", (f + 1) * 100 / scenario.frames, f + 1,
                  scenario.frames);
  }
  engine.close();

  for (const Event& e : engine.events()) run.events.push_back({e.frame, e.kind, e.detail});
  if (!engine.finishAudio()) {
    std::fprintf(stderr, "bench: %s\\audio.wav: cannot be written\n", outDir.c_str());
    return 2;
  }
  run.audioFile = "audio.wav";
  if (!writeReport(outDir, run, &error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return 2;
  }
  std::printf("  report: %s\\index.html (%zu events, %zu frames drawn)\n", outDir.c_str(),
              run.events.size(), run.snapshots.size());
  return 0;
}

int runBuiltIns(const std::string& outDir, const Options& options) {
  const std::string dir = testhost::besideExecutable("scenarios");
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((dir + "\\*.scn").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "bench: no built-in scenarios in %s\n", dir.c_str());
    return 2;
  }
  std::vector<std::string> names;
  do names.push_back(entry.cFileName);
  while (FindNextFileA(find, &entry));
  FindClose(find);
  std::sort(names.begin(), names.end());
  std::vector<std::pair<std::string, std::string>> index;
  for (const std::string& file : names) {
    const std::string stem = file.substr(0, file.rfind('.'));
    const int code =
        runScenario(dir + "\\panel.cfg", dir + "\\" + file, outDir + "\\" + stem, options);
    if (code != 0) return code;
    index.push_back({stem, stem + "/index.html"});
  }
  std::string error;
  if (!writeIndex(outDir + "\\index.html", index, &error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return 2;
  }
  std::printf("report: %s\\index.html\n", outDir.c_str());
  return 0;
}

const char* kindName(uint32_t kind) {
  switch (kind) {
    case gauge::ElementKindStaticImage: return "static image";
    case gauge::ElementKindNeedle: return "needle";
    case gauge::ElementKindIcon: return "icon";
  }
  return "unknown kind";
}

int inspect(const std::string& path) {
  testhost::Panel panel;
  std::string error;
  auto module = testhost::Module::load(path, panel, &error);
  if (!module) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return 2;
  }
  const auto& linkage = module->linkage();
  std::printf("%s\n  module id 0x%x, link version 0x%x\n", path.c_str(), linkage.moduleId,
              linkage.linkVersion);
  if (auto desc = testhost::versionString(path, "FileDescription"))
    std::printf("  description \"%s\"\n", desc->c_str());
  for (int i = 0; i < 64 && linkage.gaugeHeaders[i]; ++i) {
    gauge::GaugeHeader* h = linkage.gaugeHeaders[i];
    std::printf(
        "\ngauge \"%s\": header version %u, nominal width %u%s\n", h->gaugeName, h->headerVersion,
        h->nominalWidth,
        h->headerVersion == gauge::HeaderVersion800 && h->gaugeCallback ? ", gauge callback" : "");
    std::printf("  elements:\n");
    int depth = 0;
    for (gauge::ElementHeader* e = *h->elementList; e && depth < 32;
         e = e->nextElements ? e->nextElements[0] : nullptr, ++depth) {
      std::string error2;
      auto b = testhost::loadBitmap(module->handle(), e->resourceId, 1033, &error2);
      std::printf(
          "  %*s%s, bitmap %u (%s), at (%d, %d), flags 0x%x%s\n", 2 * depth + 2, "",
          kindName(e->elementKind), e->resourceId,
          b ? (std::to_string(b->width) + " x " + std::to_string(b->height)).c_str() : "missing",
          e->positionX, e->positionY, e->imageFlags, e->failures ? ", failure list" : "");
      if (e->elementKind == gauge::ElementKindNeedle) {
        auto* n = reinterpret_cast<gauge::NeedleElement*>(e);
        std::printf("  %*s  pivot in bitmap (%d, %d), variable token %u, %u dial points\n",
                    2 * depth + 2, "", e->offsetX, e->offsetY, n->sourceVar.tokenId,
                    n->scalePointCount);
      }
    }
    // The host learns the variables and mouse areas by running the routines.
    panel.clearCalls();
    const auto handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module->handle()));
    hostCall(h->routines.queryRoutine);
    hostCall(h->routines.installRoutine, handle);
    hostCall(h->routines.initializeRoutine);
    hostCall(h->routines.updateRoutine);
    if (h->headerVersion == gauge::HeaderVersion800 && h->gaugeCallback)
      hostCall(h->gaugeCallback, h, gauge::ServicePreDraw, 0);
    std::printf("  variables:");
    std::vector<uint32_t> tokens;
    for (const auto& c : panel.calls())
      if (c.service == testhost::Service::InitializeVar ||
          c.service == testhost::Service::LookupVar) {
        const uint32_t t = reinterpret_cast<gauge::ModuleVar*>(c.args[0])->tokenId;
        if (std::find(tokens.begin(), tokens.end(), t) == tokens.end()) tokens.push_back(t);
      }
    if (tokens.empty()) std::printf(" none");
    for (uint32_t t : tokens) std::printf(" %u (%s)", t, nameOfToken(t).c_str());
    std::printf("\n  mouse areas:");
    gauge::MouseRect* rows = h->mouseRects;
    for (const auto& r : panel.registeredMouseLists())
      if (r.gauge == h) rows = r.rects;
    if (!rows)
      std::printf(" none\n");
    else
      std::printf("\n");
    int depthM = 0;
    for (int i = 0; rows && i < 4096 && rows[i].rowKind != gauge::MouseRowEnd; ++i) {
      const gauge::MouseRect& r = rows[i];
      if (r.rowKind == gauge::MouseRowParentEnd) {
        --depthM;
        continue;
      }
      const int indent = 2 * std::max(0, depthM) + 4;
      if (r.rowKind == gauge::MouseRowParent)
        std::printf("%*sarea (%d, %d, %d x %d)%s\n", indent, "", r.boxX, r.boxY, r.boxWidth,
                    r.boxHeight, r.helpId ? (", help " + std::to_string(r.helpId)).c_str() : "");
      else if (r.rowKind == gauge::MouseRowTooltip)
        std::printf("%*stooltip \"%s\"\n", indent, "", r.tooltipText ? r.tooltipText : "");
      else if (r.rowKind == gauge::MouseRowChild)
        std::printf("%*sclick (%d, %d, %d x %d), cursor %d, events 0x%08x, function %p\n", indent,
                    "", r.boxX, r.boxY, r.boxWidth, r.boxHeight, r.cursor, r.mouseFlags,
                    reinterpret_cast<void*>(r.mouseFunction));
      if (r.rowKind == gauge::MouseRowParent) ++depthM;
    }
    hostCall(h->routines.killRoutine);
  }
  return 0;
}

int benchmark(const Options& options) {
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
    engine.panel().setVariable(614, 800.0 - f % 1600 * 0.5);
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
  std::printf(
      "GPWS gauge with its sounds, %d frames: %.0f frames/s headless through the bench "
      "(%.2f us a frame); the gauge's own frame alone %.2f us, the bench's share %.2f us\n"
      "drawn as well, %d frames: %.0f frames/s (%.2f us a frame)%s\n",
      frames, frames / headless, 1e6 * headless / frames, 1e6 * gaugeAlone / frames,
      1e6 * (headless - gaugeAlone) / frames, drawn, drawn / rendered, 1e6 * rendered / drawn,
      checksum ? "" : " ");
  return 0;
}

std::string absolute(const std::string& path) {
  char full[MAX_PATH];
  const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  return n > 0 && n < MAX_PATH ? std::string(full, n) : path;
}

int usage() {
  std::fprintf(
      stderr,
      "usage: bench run PANEL.cfg SCENARIO OUTDIR [--gauges DIR] [--every N] [--fpu WORD]\n"
      "       bench scenarios OUTDIR [--gauges DIR] [--every N] [--fpu WORD]\n"
      "       bench inspect MODULE.gau [--fpu WORD]\n"
      "       bench benchmark [--gauges DIR] [--fpu WORD]\n"
      "  --fpu WORD: the x87 control word the gauges are called with, as a host\n"
      "              thread would have it (default 0x027F; Direct3D leaves 0x007F)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  Options options;
  options.gaugesDir = testhost::besideExecutable(".");
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--gauges" || a == "--every") && i + 1 < argc) {
      if (a == "--gauges")
        options.gaugesDir = argv[++i];
      else
        options.every = std::atoi(argv[++i]);
    } else if (a == "--fpu" && i + 1 < argc) {
      uint16_t word = 0;
      if (!testhost::parseControlWord(argv[++i], &word)) {
        std::fprintf(stderr, "bench: --fpu wants an x87 control word such as 0x027F, not \"%s\"\n",
                     argv[i]);
        return 2;
      }
      testhost::setCallerControlWord(word);
    } else {
      args.push_back(a);
    }
  }
  if (args.empty()) return usage();
  // The gauges find their clips relative to the simulator's folder, the one that
  // holds Gauges and Sound: make every path absolute, then work from there.
  for (size_t i = 1; i < args.size(); ++i) args[i] = absolute(args[i]);
  options.gaugesDir = absolute(options.gaugesDir);
  SetCurrentDirectoryA((options.gaugesDir + "\\..").c_str());
  if (args[0] == "run" && args.size() == 4) return runScenario(args[1], args[2], args[3], options);
  if (args[0] == "scenarios" && args.size() == 2) return runBuiltIns(args[1], options);
  if (args[0] == "inspect" && args.size() == 2) return inspect(args[1]);
  if (args[0] == "benchmark" && args.size() == 1) return benchmark(options);
  return usage();
}
