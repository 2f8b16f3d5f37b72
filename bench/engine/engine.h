// The panel test bench's engine, the host's side of a flight: the panel loaded
// (loading.h), each frame the scenario's variables and the simulator's sound gate
// delivered, its mouse actions hit-tested and delivered, the gauges' routines and
// callbacks called as the host calls them (gauge_calls.h), the key events they send
// kept, what they play heard (audio.h), what they show drawn (painter.h), and what
// changed told as events (events.h).
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/scenario.h"
#include "engine/audio.h"
#include "engine/gauge_calls.h"
#include "engine/loading.h"
#include "engine/painter.h"
#include "testhost/panel.h"

namespace bench {

// The step the bench's simulated autopilot vertical-speed setting takes, in ft/min.
inline constexpr int VsStep = 100;

class Engine {
 public:
  // With `realSound` the gauges play through the machine's own DirectSound device,
  // watched (WatchedSound): nothing is mixed or recorded, and the voices that start
  // and stop are told as the stand-in tells them.
  explicit Engine(bool realSound = false);
  ~Engine();

  // Loads every module the panel names from `gaugesDir` and checks it (loadPanel).
  // With `placeholders`, a missing module's gauges are placeholders (loading.h).
  bool loadPanel(const PanelConfig& panel, const std::string& gaugesDir, std::string* error,
                 bool placeholders = false);
  const std::vector<Placeholder>& placeholders() const { return loaded_.placeholders; }
  const std::vector<std::string>& warnings() const { return loaded_.warnings; }

  // Connects and installs the gauges as the simulator does when a panel opens.
  void open();
  // One frame of the scenario: variables, gate, mouse, routines, callbacks, audio.
  void runFrame(const Scenario& scenario, int frame);
  // Disconnects and kills the gauges.
  void close();

  // The panel as it would be drawn now (Painter::render).
  const Image& render() { return painter_.render(loaded_, needleValues_); }
  const Image& face(size_t gauge) const { return painter_.face(gauge); }
  // The value a needle was drawn at last: what its callback returned, 0 before.
  double needleValue(const gauge::ElementHeader* needle) const {
    auto it = needleValues_.find(needle);
    return it == needleValues_.end() ? 0.0 : it->second;
  }
  const std::vector<std::vector<ElementDraw>>& drawn() const { return painter_.drawn(); }
  std::vector<FacePlacement> facePlacements() const { return bench::facePlacements(loaded_); }
  int panelWidth() const { return loaded_.width; }
  int panelHeight() const { return loaded_.height; }
  const Image& bitmap(testhost::Module* module, unsigned id, std::string* error) {
    return painter_.bitmap(module, id, error);
  }

  // The events since the last take; at most MaxEventsPerKindAndFrame of each kind in
  // a frame, and one more saying how many were left out.
  std::vector<Event> takeEvents() { return events_.take(); }
  const std::vector<GaugeOnPanel>& gauges() const { return loaded_.gauges; }
  // Writes what the gauges play into a WAV file from now on; false when it cannot.
  bool recordAudio(const std::string& path) { return sound_.record(path); }
  bool finishAudio() { return sound_.finish(); }
  // What became of the sound device a module asked for when it connected (after
  // open): with `realSound` the machine's own; the stand-in opens whenever asked.
  SoundDevice soundDevice() const;
  int vsSetting() const { return vsSetting_; }
  testhost::Panel& panel() { return panel_; }
  // The child area and gauge a panel pixel falls on, or null; *tooltip the text of
  // its innermost parent that has one.
  const gauge::MouseRect* hitTest(int x, int y, const GaugeOnPanel** on = nullptr,
                                  std::string* tooltip = nullptr);
  // Sets the simulator's sound gate through the stand-in GLOBAL.DLL.
  void setSoundAllowed(bool allowed) { gate_.setSoundAllowed(allowed); }

 private:
  template <class F>
  void inGauge(const GaugeOnPanel& g, const char* routine, int frame, F&& body) {
    calls_.call(g.moduleName, g.header, routine, frame, std::forward<F>(body));
  }
  gauge::MouseRect* mouseListOf(const GaugeOnPanel& g);
  void deliverMouse(int frame, const MouseAction& m);
  // The known light of `g` that panel pixel (x, y) lies on; "" for none.
  std::string lightAt(const GaugeOnPanel& g, int x, int y);
  void noteLights(int frame);
  void noteKeys(int frame);

  bool realSound_ = false;
  SimulatorGate gate_;
  testhost::Panel panel_;
  GaugeCalls calls_{panel_};
  LoadedPanel loaded_;
  StandInSound sound_;
  WatchedSound watched_;
  Painter painter_;
  EventLog events_;
  std::set<const gauge::MouseRect*> checkedMouseLists_;
  std::map<const gauge::ElementHeader*, double> needleValues_;
  int rate_ = 18;
  int vsSetting_ = 0;
  struct Light {
    const GaugeOnPanel* gauge;
    gauge::ElementHeader* element;
    bool shown;
  };
  std::vector<Light> lights_;
  bool lightsKnown_ = false;
  bool chainsChanged_ = false;  // a gauge presented another chain since the lights were found
};

}  // namespace bench
