// The panel test bench's engine: loads the gauges of a panel description the way
// the simulator does, drives them frame by frame from a scenario, draws the panel,
// plays what the gauges play into one audio track, and keeps a log of the run.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mixer.h"
#include "panel_config.h"
#include "raster.h"
#include "scenario.h"
#include "testhost/fake_dsound.h"
#include "testhost/module.h"
#include "testhost/panel.h"

namespace bench {

// Mouse event bits the bench delivers: a left press and its release.
inline constexpr uint32_t MousePress = 0x20000000;
inline constexpr uint32_t MouseRelease = 0x00020000;

// Autopilot vertical-speed events and the step the bench's simulated setting takes.
inline constexpr uint32_t KeyVsIncrement = 65894;
inline constexpr uint32_t KeyVsDecrement = 65895;
inline constexpr int VsStep = 100;

// imageFlags bit under which pure black pixels of an element are transparent.
inline constexpr uint32_t BlackTransparent = 0x2;
// What lies behind the gauges.
inline constexpr uint32_t PanelColour = 0x26282C;

struct Event {
  int frame;
  std::string kind;  // "clip start", "clip stop", "light on", "light off", "mouse", "key", "sound"
  std::string detail;  // what and where
};

struct GaugeOnPanel {
  GaugePlacement placement;
  testhost::Module* module;
  gauge::GaugeHeader* header;
  int backgroundWidth = 0, backgroundHeight = 0;  // the root bitmap
  std::string moduleName;
};

class Engine {
 public:
  Engine();
  ~Engine();

  // Loads every module the panel names from `gaugesDir` and checks it. False with
  // *error naming the file and what is wrong.
  bool loadPanel(const PanelConfig& panel, const std::string& gaugesDir, std::string* error);

  // Connects and installs the gauges as the simulator does when a panel opens.
  void open();
  // One frame of the scenario: variables, gate, mouse, routines, callbacks, audio.
  void runFrame(const Scenario& scenario, int frame);
  // Disconnects and kills the gauges.
  void close();

  Image render();  // the panel as it would be drawn now
  int panelWidth() const { return panelWidth_; }
  int panelHeight() const { return panelHeight_; }

  const std::vector<Event>& events() const { return events_; }
  const std::vector<GaugeOnPanel>& gauges() const { return gauges_; }
  // Writes what the gauges play into a WAV file from now on; false when it cannot.
  bool recordAudio(const std::string& path) { return audio_.open(path, mixer_.rate()); }
  bool finishAudio() { return audio_.close(); }
  int vsSetting() const { return vsSetting_; }
  testhost::Panel& panel() { return panel_; }
  // The child area and gauge a panel pixel falls on, or null.
  const gauge::MouseRect* hitTest(int x, int y, const GaugeOnPanel** on = nullptr);
  // Sets the simulator's sound gate through the stand-in GLOBAL.DLL.
  void setSoundAllowed(bool allowed);

 private:
  const Image& bitmap(testhost::Module* module, unsigned id);
  void drawGauge(const GaugeOnPanel& g, Image& canvas);
  void noteLights(int frame);
  void noteClips(int frame);
  void noteKeys(int frame);
  gauge::MouseRect* mouseListOf(const GaugeOnPanel& g);

  testhost::Panel panel_;
  std::map<std::string, std::unique_ptr<testhost::Module>> modules_;
  std::vector<GaugeOnPanel> gauges_;
  std::map<std::pair<testhost::Module*, unsigned>, Image> bitmaps_;
  testhost::FakeDirectSound device_;
  std::unique_ptr<testhost::DirectSoundHook> hook_;
  HMODULE global_ = nullptr;
  uint32_t* globalWords_ = nullptr;
  Mixer mixer_;
  WaveWriter audio_;
  int rate_ = 18;
  int vsSetting_ = 0;
  std::vector<bool> started_;
  std::vector<Voice> voices_;
  struct Light {
    const GaugeOnPanel* gauge;
    gauge::ElementHeader* element;
    bool shown;
  };
  std::vector<Light> lights_;
  std::map<const gauge::ElementHeader*, double> needleValues_;
  std::vector<bool> clipWasPlaying_;
  std::vector<Event> events_;
  int panelWidth_ = 0, panelHeight_ = 0;
};

}  // namespace bench
