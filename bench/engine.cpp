#include "engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "testhost/host_call.h"
#include "testhost/image.h"
#include "testhost/imports.h"
#include "testhost/mouse.h"

namespace bench {

using testhost::hostCall;
namespace {

// What the bench is calling into a gauge right now, for the crash report.
struct CurrentCall {
  const std::string* module = nullptr;
  const char* routine = nullptr;
  int frame = -1;
} current;

// Marks what is being called for as long as it lives; `module` must outlive it.
class Calling {
 public:
  Calling(const std::string& module, const char* routine, int frame) {
    current = {&module, routine, frame};
  }
  ~Calling() { current.routine = nullptr; }
};

LONG CALLBACK crashHandler(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  // Floating-point traps too: with --fpu a gauge may be called with exceptions unmasked.
  const bool fatal = code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_ILLEGAL_INSTRUCTION ||
                     code == EXCEPTION_INT_DIVIDE_BY_ZERO || code == EXCEPTION_STACK_OVERFLOW ||
                     code == EXCEPTION_PRIV_INSTRUCTION || code == EXCEPTION_IN_PAGE_ERROR ||
                     code == EXCEPTION_FLT_INVALID_OPERATION ||
                     code == EXCEPTION_FLT_DIVIDE_BY_ZERO || code == EXCEPTION_FLT_OVERFLOW ||
                     code == EXCEPTION_FLT_UNDERFLOW || code == EXCEPTION_FLT_INEXACT_RESULT ||
                     code == EXCEPTION_FLT_DENORMAL_OPERAND || code == EXCEPTION_FLT_STACK_CHECK;
  if (!fatal || !current.routine) return EXCEPTION_CONTINUE_SEARCH;
  std::fprintf(stderr, "bench: %s crashed in its %s at frame %d (exception 0x%08lx at %p)\n",
               current.module->c_str(), current.routine, current.frame, code,
               info->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  std::fflush(stdout);
  ExitProcess(3);
}

// A gauge that hands the simulator's processor state back changed (its control word,
// a pending exception flag, values left on the x87 stack) breaks the simulator's own
// arithmetic or traps at its next floating-point instruction: stopped like a crash.
void stateFault(const testhost::FpuFault& fault) {
  if (current.routine)
    std::fprintf(stderr, "bench: %s, in its %s at frame %d: %s\n", current.module->c_str(),
                 current.routine, current.frame, fault.what.c_str());
  else
    std::fprintf(stderr, "bench: %s\n", fault.describe().c_str());
  std::fflush(stderr);
  std::fflush(stdout);
  ExitProcess(3);
}

// The last file a gauge opened names the clip it loads next.
testhost::FakeDirectSound* namingDevice = nullptr;
decltype(&CreateFileA) realCreateFile = nullptr;

HANDLE WINAPI watchedCreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                DWORD disposition, DWORD flags, HANDLE temp) {
  if (namingDevice && name) {
    std::string clip = name;
    clip = clip.substr(clip.find_last_of("\\/") + 1);
    namingDevice->nextName = clip.substr(0, clip.rfind('.'));
  }
  return realCreateFile(name, access, share, sa, disposition, flags, temp);
}

std::unique_ptr<testhost::ImportPatch> createFilePatch;

Image toImage(const testhost::Bitmap& b) {
  Image img(b.width, b.height);
  img.pixels = b.pixels;
  return img;
}

// Orders actions, and frame numbers among them, by frame.
struct FrameOrder {
  template <class A>
  bool operator()(const A& a, int frame) const {
    return a.frame < frame;
  }
  template <class A>
  bool operator()(int frame, const A& a) const {
    return frame < a.frame;
  }
};

bool hidden(const gauge::ElementHeader* e) {
  return e->imageFlags & gauge::ImageHidden;
}

std::string lowered(std::string s) {
  for (char& c : s) c = char(tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

Engine::Engine() {
  static bool handlerInstalled = false;
  if (!handlerInstalled) AddVectoredExceptionHandler(1, crashHandler);
  handlerInstalled = true;
  testhost::setFpuFaultHandler(stateFault);
  // The bench's own GLOBAL.DLL, so that a scenario can stop sound as the simulator
  // does while paused. Without it sound is always allowed.
  global_ =
      LoadLibraryA(testhost::besideExecutable("global_stub_with_linkage\\GLOBAL.DLL").c_str());
  if (global_) globalWords_ = reinterpret_cast<uint32_t*>(GetProcAddress(global_, "Linkage"));
  setSoundAllowed(true);
}

Engine::~Engine() {
  createFilePatch.reset();
  namingDevice = nullptr;
  hook_.reset();
  gauges_.clear();
  modules_.clear();
  if (global_) FreeLibrary(global_);
}

void Engine::setSoundAllowed(bool allowed) {
  if (!globalWords_) return;
  globalWords_[0xB20 / 4] = 1;
  globalWords_[0x268 / 4] = 0;
  globalWords_[0x5D4 / 4] = 0;
  globalWords_[0xD48 / 4] = allowed ? 0 : 2;
}

const Image& Engine::bitmap(testhost::Module* module, unsigned id) {
  auto key = std::make_pair(module, id);
  auto it = bitmaps_.find(key);
  if (it != bitmaps_.end()) return it->second;
  std::string error;
  auto b = testhost::loadBitmap(module->handle(), id, 1033, &error);
  return bitmaps_[key] = b ? toImage(*b) : Image();
}

bool Engine::loadPanel(const PanelConfig& config, const std::string& gaugesDir,
                       std::string* error) {
  for (const GaugePlacement& p : config.gauges) {
    const std::string path = gaugesDir + "\\" + p.module + ".gau";
    const std::string key = lowered(p.module);
    auto found = modules_.find(key);
    if (found == modules_.end()) {
      if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        *error = path + ": no such gauge module (panel line " + std::to_string(p.line) + ")";
        return false;
      }
      std::string loadError;
      Calling calling(p.module, "DLL entry", -1);
      auto module = testhost::Module::load(path, panel_, &loadError);
      if (!module) {
        const DWORD code = GetLastError();
        *error = code == ERROR_BAD_EXE_FORMAT ? path + ": not a 32-bit Windows DLL" : loadError;
        return false;
      }
      if (module->linkage().moduleId != gauge::GaugeModuleId) {
        char text[160];
        std::snprintf(text, sizeof text, ": module id is 0x%x; a gauge module has 0x%x",
                      module->linkage().moduleId, gauge::GaugeModuleId);
        *error = path + text;
        return false;
      }
      if (!hook_ && testhost::importSlot(module->handle(), "dsound.dll", "DirectSoundCreate", 1)) {
        hook_ = std::make_unique<testhost::DirectSoundHook>(module->handle(), &device_);
        namingDevice = &device_;
        realCreateFile = &CreateFileA;
        createFilePatch =
            std::make_unique<testhost::ImportPatch>(module->handle(), "kernel32.dll", "CreateFileA",
                                                    0, reinterpret_cast<void*>(&watchedCreateFile));
      }
      found = modules_.emplace(key, std::move(module)).first;
    }
    testhost::Module* module = found->second.get();
    gauge::GaugeHeader* header = nullptr;
    std::string offered;
    for (int i = 0; i < 64 && module->linkage().gaugeHeaders[i]; ++i) {
      gauge::GaugeHeader* h = module->linkage().gaugeHeaders[i];
      offered += std::string(offered.empty() ? "" : ", ") + "\"" + h->gaugeName + "\"";
      if (p.gauge == h->gaugeName) header = h;
    }
    if (!header) {
      *error = path + ": offers no gauge named \"" + p.gauge + "\" (it offers " +
               (offered.empty() ? "none" : offered) + "; panel line " + std::to_string(p.line) +
               ")";
      return false;
    }
    if (header->headerVersion != gauge::HeaderVersion610 &&
        header->headerVersion != gauge::HeaderVersion800) {
      *error = path + ": gauge \"" + p.gauge + "\" has header version " +
               std::to_string(header->headerVersion) + "; the simulator knows 610 and 800";
      return false;
    }
    GaugeOnPanel g{p, module, header};
    g.moduleName = p.module;
    const gauge::ElementHeader* root = *header->elementList;
    const Image& background = bitmap(module, root ? root->resourceId : 0);
    g.backgroundWidth = background.width;
    g.backgroundHeight = background.height;
    if (g.placement.width == 0) g.placement.width = background.width;
    if (g.placement.height == 0) g.placement.height = background.height;
    panelWidth_ = std::max(panelWidth_, g.placement.x + g.placement.width);
    panelHeight_ = std::max(panelHeight_, g.placement.y + g.placement.height);
    gauges_.push_back(g);
  }
  return true;
}

void Engine::open() {
  // The bench keeps no log of every service call: a run may last for hours.
  panel_.setRecording(false);
  for (GaugeOnPanel& g : gauges_) {
    auto& r = g.header->routines;
    const auto handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g.module->handle()));
    {
      Calling c(g.moduleName, "query routine", -1);
      hostCall(r.queryRoutine);
    }
    {
      Calling c(g.moduleName, "install routine", -1);
      hostCall(r.installRoutine, handle);
    }
    {
      Calling c(g.moduleName, "initialize routine", -1);
      hostCall(r.initializeRoutine);
    }
    if (g.header->headerVersion == gauge::HeaderVersion800 && g.header->gaugeCallback) {
      Calling c(g.moduleName, "gauge callback (connect)", -1);
      hostCall(g.header->gaugeCallback, g.header, gauge::ServiceConnectToWindow, handle);
    }
  }
  noteLights(0);
}

void Engine::close() {
  for (GaugeOnPanel& g : gauges_) {
    if (g.header->headerVersion == gauge::HeaderVersion800 && g.header->gaugeCallback) {
      Calling c(g.moduleName, "gauge callback (disconnect)", -1);
      hostCall(g.header->gaugeCallback, g.header, gauge::ServiceDisconnect, 0);
    }
    Calling c(g.moduleName, "kill routine", -1);
    hostCall(g.header->routines.killRoutine);
  }
}

gauge::MouseRect* Engine::mouseListOf(const GaugeOnPanel& g) {
  if (g.header->headerVersion == gauge::HeaderVersion800) return g.header->mouseRects;
  for (const auto& r : panel_.registeredMouseLists())
    if (r.gauge == g.header) return r.rects;
  return nullptr;
}

const gauge::MouseRect* Engine::hitTest(int x, int y, const GaugeOnPanel** on) {
  // Later gauges lie on top.
  for (auto it = gauges_.rbegin(); it != gauges_.rend(); ++it) {
    const GaugePlacement& p = it->placement;
    if (x < p.x || y < p.y || x >= p.x + p.width || y >= p.y + p.height) continue;
    gauge::MouseRect* list = mouseListOf(*it);
    if (!list) continue;
    // Panel pixels to pixels of the gauge's background bitmap.
    const int gx = (x - p.x) * it->backgroundWidth / p.width;
    const int gy = (y - p.y) * it->backgroundHeight / p.height;
    if (const gauge::MouseRect* child = testhost::hitTest(list, gx, gy).child) {
      if (on) *on = &*it;
      return child;
    }
  }
  return nullptr;
}

void Engine::runFrame(const Scenario& scenario, int frame) {
  rate_ = scenario.rate;
  for (const auto& [token, track] : scenario.tracks) panel_.setVariable(token, track.at(frame));
  if (!scenario.tracks.count(1)) panel_.setVariable(1, frame);
  // The actions of this frame, found by frame in their ordered lists: a run takes time
  // in proportion to its frames and actions, not to their product.
  auto ofFrame = [frame](const auto& actions) {
    return std::equal_range(actions.begin(), actions.end(), frame, FrameOrder{});
  };
  const auto [gateFrom, gateTo] = ofFrame(scenario.gate);
  for (auto it = gateFrom; it != gateTo; ++it) {
    const GateChange& g = *it;
    setSoundAllowed(g.soundAllowed);
    events_.push_back({frame, "sound", g.soundAllowed ? "allowed" : "withheld"});
  }
  const auto [mouseFrom, mouseTo] = ofFrame(scenario.mouse);
  for (auto it = mouseFrom; it != mouseTo; ++it) {
    const MouseAction& m = *it;
    const GaugeOnPanel* on = nullptr;
    const gauge::MouseRect* child = hitTest(m.x, m.y, &on);
    const uint32_t flags = m.press ? MousePress : MouseRelease;
    std::string where = "(" + std::to_string(m.x) + ", " + std::to_string(m.y) + ")";
    if (!child) {
      events_.push_back(
          {frame, "mouse",
           std::string(m.press ? "press" : "release") + " at " + where + " on no area"});
      continue;
    }
    events_.push_back({frame, "mouse",
                       std::string(m.press ? "press" : "release") + " at " + where + " on " +
                           on->placement.gauge});
    if ((child->mouseFlags & flags) && child->mouseFunction) {
      Calling c(on->moduleName, "mouse function", frame);
      hostCall(child->mouseFunction, nullptr, flags);
    }
  }
  for (GaugeOnPanel& g : gauges_) {
    {
      Calling c(g.moduleName, "update routine", frame);
      hostCall(g.header->routines.updateRoutine);
    }
    if (g.header->headerVersion == gauge::HeaderVersion800 && g.header->gaugeCallback) {
      Calling c(g.moduleName, "gauge callback (pre-draw)", frame);
      hostCall(g.header->gaugeCallback, g.header, gauge::ServicePreDraw, 0);
    }
    // The host asks every needle for its value each time it draws the gauge.
    for (gauge::ElementHeader* e = *g.header->elementList; e;
         e = e->nextElements ? e->nextElements[0] : nullptr) {
      if (e->elementKind != gauge::ElementKindNeedle) continue;
      auto* needle = reinterpret_cast<gauge::NeedleElement*>(e);
      if (!needle->valueCallback) continue;
      Calling c(g.moduleName, "needle value callback", frame);
      needleValues_[e] = hostCall(needle->valueCallback, nullptr);
    }
    {
      Calling c(g.moduleName, "draw routine", frame);
      hostCall(g.header->routines.drawRoutine);
    }
  }
  noteKeys(frame);
  noteLights(frame);
  noteClips(frame);
}

void Engine::noteKeys(int frame) {
  for (const auto& [id, value] : panel_.takeKeyEvents()) {
    if (id == KeyVsIncrement) vsSetting_ += VsStep;
    if (id == KeyVsDecrement) vsSetting_ -= VsStep;
    const std::string what = id == KeyVsIncrement   ? "VS increment"
                             : id == KeyVsDecrement ? "VS decrement"
                                                    : "event " + std::to_string(id);
    events_.push_back({frame, "key", what + ", setting " + std::to_string(vsSetting_) + " fpm"});
  }
}

void Engine::noteLights(int frame) {
  if (lights_.empty()) {
    // Every image below a gauge's background, with the state last seen.
    for (const GaugeOnPanel& g : gauges_) {
      gauge::ElementHeader* root = *g.header->elementList;
      for (gauge::ElementHeader* e = root ? (root->nextElements ? root->nextElements[0] : nullptr)
                                          : nullptr;
           e && lights_.size() < 1024; e = e->nextElements ? e->nextElements[0] : nullptr)
        lights_.push_back({&g, e, !hidden(e)});
    }
    return;
  }
  for (Light& light : lights_) {
    const bool shown = !hidden(light.element);
    if (shown == light.shown) continue;
    light.shown = shown;
    events_.push_back(
        {frame, shown ? "light on" : "light off",
         light.gauge->placement.gauge + " image " + std::to_string(light.element->resourceId)});
  }
}

void Engine::noteClips(int frame) {
  const size_t clips = device_.buffers.size();
  // Which clips the gauges started in this frame. The device's log is only needed
  // for this frame.
  started_.assign(clips, false);
  for (size_t i = 0; i < device_.events.size(); ++i)
    if (device_.events[i].kind == testhost::SoundEvent::Kind::Play)
      started_[size_t(device_.events[i].clip)] = true;
  device_.events.clear();
  // Advance every playing clip by one frame of sound.
  voices_.clear();
  for (const auto& b : device_.buffers) {
    const WAVEFORMATEX& f = b->format;
    voices_.push_back({&b->memory,
                       {f.wFormatTag, f.nChannels, static_cast<uint32_t>(f.nSamplesPerSec),
                        f.wBitsPerSample, f.nBlockAlign},
                       static_cast<uint32_t>(b->position),
                       b->playing,
                       b->looping});
  }
  mixer_.advance(voices_, 1.0 / rate_);
  audio_.write(mixer_.block());
  clipWasPlaying_.resize(clips, false);
  for (size_t i = 0; i < clips; ++i) {
    auto& b = device_.buffers[i];
    b->position = voices_[i].position;
    b->playing = voices_[i].playing;
    if (started_[i] == clipWasPlaying_[i] && b->playing == clipWasPlaying_[i]) {
      clipWasPlaying_[i] = b->playing;
      continue;
    }
    const std::string name = b->name.empty() ? "clip " + std::to_string(i) : b->name;
    if (started_[i] && !clipWasPlaying_[i]) events_.push_back({frame, "clip start", name});
    if ((clipWasPlaying_[i] || started_[i]) && !b->playing)
      events_.push_back({frame, "clip stop", name});
    clipWasPlaying_[i] = b->playing;
  }
}

void Engine::drawGauge(const GaugeOnPanel& g, Image& canvas) {
  Image face(g.backgroundWidth, g.backgroundHeight, PanelColour);
  for (gauge::ElementHeader* e = *g.header->elementList; e;
       e = e->nextElements ? e->nextElements[0] : nullptr) {
    if (hidden(e)) continue;
    const Image& picture = bitmap(g.module, e->resourceId);
    const bool transparent = e->imageFlags & BlackTransparent;
    if (e->elementKind == gauge::ElementKindNeedle) {
      auto* needle = reinterpret_cast<gauge::NeedleElement*>(e);
      std::vector<DialPoint> table;
      for (uint32_t i = 0; i < std::min<uint32_t>(needle->scalePointCount, 256); ++i)
        table.push_back({double(needle->scalePoints[i].x), double(needle->scalePoints[i].y),
                         needle->scalePoints[i].value});
      const double value = needleValues_.count(e) ? needleValues_[e] : 0.0;
      const double pointAt = dialAngle(table, e->positionX, e->positionY, value);
      // The needle bitmap points where the reference point lies when unturned.
      const double unturned = std::atan2(needle->referencePoint.y - double(e->positionY),
                                         needle->referencePoint.x - double(e->positionX)) *
                              180.0 / Pi;
      blitRotated(face, picture, e->offsetX + 0.5, e->offsetY + 0.5, e->positionX + 0.5,
                  e->positionY + 0.5, pointAt - unturned, transparent);
    } else {
      blit(face, picture, e->positionX, e->positionY, transparent);
    }
  }
  blit(canvas, scaled(face, g.placement.width, g.placement.height), g.placement.x, g.placement.y,
       false);
}

Image Engine::render() {
  Image canvas(panelWidth_, panelHeight_, PanelColour);
  for (const GaugeOnPanel& g : gauges_) drawGauge(g, canvas);
  return canvas;
}

}  // namespace bench
