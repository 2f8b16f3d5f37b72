#include "engine/engine.h"

#include <algorithm>
#include <cstdio>

#include "testhost/host_call.h"
#include "testhost/mouse.h"
#include "testhost/records_check.h"

namespace bench {

using testhost::hostCall;
namespace {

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

// A panel pixel as a pixel of the gauge's background bitmap.
std::pair<int, int> inGaugePixels(const GaugeOnPanel& g, int x, int y) {
  const GaugePlacement& p = g.placement;
  return {(x - p.x) * g.backgroundWidth / p.width, (y - p.y) * g.backgroundHeight / p.height};
}

}  // namespace

Engine::Engine(bool realSound) : realSound_(realSound) {}

Engine::~Engine() = default;

bool Engine::loadPanel(const PanelConfig& config, const std::string& gaugesDir, std::string* error,
                       bool placeholders) {
  if (!bench::loadPanel(config, gaugesDir, panel_, &loaded_, error, placeholders)) return false;
  // The stand-in DirectSound, or the watch on the real one, goes to the first module
  // that imports DirectSound.
  for (const GaugeOnPanel& g : loaded_.gauges) {
    const HMODULE handle = g.module->handle();
    if (sound_.attached() || watched_.attached() ||
        !testhost::importSlot(handle, "dsound.dll", "DirectSoundCreate", 1))
      continue;
    if (realSound_)
      watched_.attach(handle);
    else
      sound_.attach(handle);
  }
  return true;
}

SoundDevice Engine::soundDevice() const {
  if (realSound_) return watched_.device();
  return sound_.asked() ? SoundDevice::Opened : SoundDevice::NotAsked;
}

void Engine::open() {
  // The bench keeps no log of every service call: a run may last for hours.
  panel_.setRecording(false);
  for (GaugeOnPanel& g : loaded_.gauges) {
    calls_.start(g.moduleName, g.header, g.module->handle());
    const auto handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g.module->handle()));
    if (g.header->headerVersion == gauge::HeaderVersion800 && g.header->gaugeCallback)
      inGauge(g, "gauge callback (connect)", -1, [&] {
        hostCall(g.header->gaugeCallback, g.header, gauge::ServiceConnectToWindow, handle);
      });
  }
}

void Engine::close() {
  for (GaugeOnPanel& g : loaded_.gauges) {
    if (g.header->headerVersion == gauge::HeaderVersion800 && g.header->gaugeCallback)
      inGauge(g, "gauge callback (disconnect)", -1,
              [&] { hostCall(g.header->gaugeCallback, g.header, gauge::ServiceDisconnect, 0); });
    inGauge(g, "kill routine", -1, [&] { hostCall(g.header->routines.killRoutine); });
  }
}

gauge::MouseRect* Engine::mouseListOf(const GaugeOnPanel& g) {
  if (g.header->headerVersion == gauge::HeaderVersion800) return g.header->mouseRects;
  for (const auto& r : panel_.registeredMouseLists()) {
    if (r.gauge != g.header) continue;
    // A list the gauge handed the host is read only once it is known to be whole.
    if (!checkedMouseLists_.count(r.rects)) {
      std::string why;
      if (!testhost::mouseListReadable(r.rects, &why))
        stopRun(g.moduleName + " registered a mouse list the host cannot read: " + why,
                ExitGaugeFault);
      checkedMouseLists_.insert(r.rects);
    }
    return r.rects;
  }
  return nullptr;
}

const gauge::MouseRect* Engine::hitTest(int x, int y, const GaugeOnPanel** on,
                                        std::string* tooltip) {
  // Later gauges lie on top.
  for (auto it = loaded_.gauges.rbegin(); it != loaded_.gauges.rend(); ++it) {
    const GaugePlacement& p = it->placement;
    if (x < p.x || y < p.y || x >= p.x + p.width || y >= p.y + p.height) continue;
    gauge::MouseRect* list = mouseListOf(*it);
    if (!list) continue;
    const auto [gx, gy] = inGaugePixels(*it, x, y);
    const testhost::MouseHit hit = testhost::hitTest(list, gx, gy);
    if (hit.child) {
      if (on) *on = &*it;
      if (tooltip) *tooltip = hit.tooltip;
      return hit.child;
    }
  }
  return nullptr;
}

std::string Engine::lightAt(const GaugeOnPanel& g, int x, int y) {
  const GaugePlacement& p = g.placement;
  const auto [gx, gy] = inGaugePixels(g, x, y);
  for (size_t level = 1; level < g.elements.size(); ++level) {
    const gauge::ElementHeader* e = g.elements[level];
    if (e->elementKind == gauge::ElementKindNeedle) continue;
    const ImageWords words = imageWords(p.gauge, e->resourceId);
    // A light's pressed face is the light pressed, not another light.
    if (!words.known || words.subject.find(" pressed") != std::string::npos) continue;
    const Image& bitmap = painter_.bitmap(g.module, e->resourceId, nullptr);
    if (gx >= e->positionX && gy >= e->positionY && gx < e->positionX + bitmap.width &&
        gy < e->positionY + bitmap.height)
      return words.subject;
  }
  return "";
}

void Engine::deliverMouse(int frame, const MouseAction& m) {
  const GaugeOnPanel* on = nullptr;
  std::string tip;
  const gauge::MouseRect* child = hitTest(m.x, m.y, &on, &tip);
  const uint32_t flags = m.press ? gauge::MouseLeftPress : gauge::MouseLeftRelease;
  const std::string at = " at (" + std::to_string(m.x) + ", " + std::to_string(m.y) + ")";
  if (!child) {
    events_.note(frame, EventKind::Mouse, "press on no area", m.press,
                 std::string(m.press ? "press" : "release") + at + " on no area");
    return;
  }
  // The area by the light it lies on, as the pilot knows it, else by its gauge; its
  // tooltip beside.
  const std::string light = lightAt(*on, m.x, m.y);
  const std::string area = (light.empty() ? on->placement.gauge : light) +
                           (tip.empty() ? "" : " (tooltip \u201C" + tip + "\u201D)");
  events_.note(frame, EventKind::Mouse, "press on " + area, m.press,
               std::string(m.press ? "press" : "release") + " on " + area + at);
  if ((child->mouseFlags & flags) && child->mouseFunction)
    inGauge(*on, "mouse function", frame, [&] { hostCall(child->mouseFunction, nullptr, flags); });
}

void Engine::runFrame(const Scenario& scenario, int frame) {
  rate_ = scenario.rate;
  for (const auto& [token, track] : scenario.tracks)
    panel_.setVariable(token, track.valueOf(token, frame));
  if (!scenario.tracks.count(TickToken))
    panel_.setVariable(TickToken, defaultValue(TickToken, frame));
  // The actions of this frame, found by frame in their ordered lists: a run takes time
  // in proportion to its frames and actions, not to their product.
  auto ofFrame = [frame](const auto& actions) {
    return std::equal_range(actions.begin(), actions.end(), frame, FrameOrder{});
  };
  const auto [gateFrom, gateTo] = ofFrame(scenario.gate);
  for (auto it = gateFrom; it != gateTo; ++it) {
    setSoundAllowed(it->soundAllowed);
    events_.note(frame, EventKind::Sound, "sound withheld", !it->soundAllowed,
                 it->soundAllowed ? "sound allowed again" : "simulator paused: sound withheld");
  }
  const auto [mouseFrom, mouseTo] = ofFrame(scenario.mouse);
  for (auto it = mouseFrom; it != mouseTo; ++it) deliverMouse(frame, *it);
  for (GaugeOnPanel& g : loaded_.gauges) {
    inGauge(g, "update routine", frame, [&] { hostCall(g.header->routines.updateRoutine); });
    if (g.header->headerVersion == gauge::HeaderVersion800 && g.header->gaugeCallback)
      inGauge(g, "gauge callback (pre-draw)", frame,
              [&] { hostCall(g.header->gaugeCallback, g.header, gauge::ServicePreDraw, 0); });
    // What the gauge presents is read again each frame, checked as at load where it
    // changed: a chain turned into a loop, or pointed where nothing can be read, stops
    // the run naming the gauge, where reading it would hang or crash the bench.
    std::string why;
    bool changed = false;
    if (!recheckChain(g, &why, &changed))
      stopRun(g.moduleName + "'s gauge \"" + g.placement.gauge + "\" at frame " +
                  std::to_string(frame) + ": " + why,
              ExitGaugeFault);
    chainsChanged_ = chainsChanged_ || changed;
    // The host asks every needle for its value each time it draws the gauge.
    for (gauge::ElementHeader* e : g.elements) {
      if (e->elementKind != gauge::ElementKindNeedle) continue;
      auto* needle = reinterpret_cast<gauge::NeedleElement*>(e);
      if (!needle->valueCallback) continue;
      inGauge(g, "needle value callback", frame,
              [&] { needleValues_[e] = hostCall(needle->valueCallback, nullptr); });
    }
    inGauge(g, "draw routine", frame, [&] { hostCall(g.header->routines.drawRoutine); });
  }
  noteKeys(frame);
  noteLights(frame);
  if (realSound_)
    watched_.frame(frame, rate_, events_);
  else
    sound_.frame(frame, rate_, events_);
  events_.closeFrame(frame);
}

void Engine::noteKeys(int frame) {
  for (const auto& [id, value] : panel_.takeKeyEvents()) {
    if (id == gauge::KeyEventApVsIncrement) vsSetting_ += VsStep;
    if (id == gauge::KeyEventApVsDecrement) vsSetting_ -= VsStep;
    const std::string what = id == gauge::KeyEventApVsIncrement   ? "VS increment"
                             : id == gauge::KeyEventApVsDecrement ? "VS decrement"
                                                                  : "event " + std::to_string(id);
    // By its name, the number beside: what an expectation counts it by.
    events_.note(frame, EventKind::Key, what, true,
                 what + ", setting " + std::to_string(vsSetting_) + " ft/min", int(id));
  }
  if (const size_t dropped = panel_.takeDroppedKeyEvents())
    events_.tell({frame, EventKind::Key, "", true,
                  "and " + std::to_string(dropped) +
                      " more that the host did not keep (a gauge sent more than " +
                      std::to_string(testhost::Panel::MaxKeptKeyEvents) + " in one frame)"});
}

void Engine::noteLights(int frame) {
  // The first look, after the first frame has run, says which lights that frame shows;
  // later looks say what changed.
  const bool first = !lightsKnown_;
  lightsKnown_ = true;
  // A light is an element above the root that the gauge shows or hides; a needle
  // turns, and is not one. A chain the gauge changed gives the lights it has now, each
  // still there as it was.
  if (first || chainsChanged_) {
    std::vector<Light> was = std::move(lights_);
    lights_.clear();
    for (const GaugeOnPanel& g : loaded_.gauges)
      for (size_t level = 1; level < g.elements.size(); ++level)
        if (g.elements[level]->elementKind != gauge::ElementKindNeedle) {
          Light light{&g, g.elements[level], false};
          for (const Light& old : was)
            if (old.element == light.element) light.shown = old.shown;
          lights_.push_back(light);
        }
    chainsChanged_ = false;
  }
  for (Light& light : lights_) {
    const bool shown = !(light.element->imageFlags & gauge::ImageHidden);
    if (shown == light.shown && !(first && shown)) continue;
    light.shown = shown;
    const ImageWords words = imageWords(light.gauge->placement.gauge, light.element->resourceId);
    events_.note(frame, EventKind::Light, words.subject, shown, shown ? words.shown : words.hidden);
  }
}

}  // namespace bench
