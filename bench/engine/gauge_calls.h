// The host's side of a call into a gauge, one of each for every driver the bench has
// (the engine, the envelope's probe, inspect): every call contained and marked with
// its module, routine and frame (containment.h), the host's service table checked
// after it, the gauge's start in the host's order; the simulator's GLOBAL.DLL, whose
// words say whether sound may start; and the naming of the clips a module loads.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include "engine/containment.h"
#include "gauge/records.h"
#include "testhost/imports.h"
#include "testhost/panel.h"

namespace bench {

// Calls into the gauges that `panel` serves. A gauge that hands the simulator's
// processor state back changed, writes into the service table every module calls the
// host through, or hands a service a record the host cannot use (a root element
// whose chain is unreadable or loops, a variable that cannot be written) is stopped
// as a crash is.
class GaugeCalls {
 public:
  explicit GaugeCalls(testhost::Panel& panel);
  ~GaugeCalls();
  GaugeCalls(const GaugeCalls&) = delete;
  GaugeCalls& operator=(const GaugeCalls&) = delete;
  // Runs `body`, a call into the routine `routine` of `gauge` in `module` at `frame`
  // (-1 before the first).
  template <class F>
  void call(const std::string& module, const gauge::GaugeHeader* gauge, const char* routine,
            int frame, F&& body) {
    {
      Calling c(module, routine, frame);
      const gauge::GaugeHeader* outer = std::exchange(calling_, gauge);
      body();
      calling_ = outer;
    }
    checkServices(module, routine, frame);
  }
  // A gauge's query, install and initialize routines, in the host's order.
  void start(const std::string& module, gauge::GaugeHeader* header, HMODULE handle);

 private:
  void checkServices(const std::string& module, const char* routine, int frame);
  void checkRecord(testhost::Service service, void* record);
  // The first time a record is handed over (or again once the recent table forgot it).
  void checkNewRecord(testhost::Service service, void* record, uint64_t key, uint64_t& recent);
  testhost::Panel& panel_;
  gauge::PanelServices pristine_{};
  const gauge::GaugeHeader* calling_ = nullptr;
  // Records already found sound, with the gauge that handed them over: a gauge hands
  // the same few every frame, and each is checked the first time.
  std::unordered_set<uint64_t> checked_;
  uint64_t recent_[64] = {};                              // some of them, by a hash of the key
  std::unordered_set<const gauge::GaugeHeader*> warned_;  // said to hand another root
};

// The simulator's GLOBAL.DLL while this lives: the bench's stand-in, beside it, with
// its sound words as the simulator has them while sound may start. Without it a
// gauge's look for GLOBAL.DLL finds none (and searches the disk every frame).
class SimulatorGate {
 public:
  SimulatorGate();
  ~SimulatorGate();
  SimulatorGate(const SimulatorGate&) = delete;
  SimulatorGate& operator=(const SimulatorGate&) = delete;
  // Sound allowed, or withheld as the simulator withholds it while paused.
  void setSoundAllowed(bool allowed);

 private:
  HMODULE global_ = nullptr;
  uint32_t* words_ = nullptr;
};

// While this lives, each clip `module` looks up, by resource name or file name
// ("KX_915_pull_up" for .\Sound\KX_915_pull_up.wav), is written into `nextName`:
// the name the device the module was handed gives the next sound buffer it creates,
// so that each buffer is named after the clip the module looked up last. One at a
// time.
class ClipNaming {
 public:
  ClipNaming(HMODULE module, std::string* nextName);
  ~ClipNaming();
  ClipNaming(const ClipNaming&) = delete;
  ClipNaming& operator=(const ClipNaming&) = delete;

 private:
  std::unique_ptr<testhost::ImportPatch> findResource_, createFile_;
};

}  // namespace bench
