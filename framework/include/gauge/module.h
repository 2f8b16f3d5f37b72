// What every gauge module is made of: the two exported records, the seven standard
// gauge routines built around the host's element list services, and the mouse list
// steps of the version-610 gauges. Each module supplies only its records and the
// steps its gauge adds.
#pragma once

#include "gauge/fpu.h"
#include "gauge/panel_services.h"

// Exported by these exact names. ImportTable is the same in every module and is
// defined once by the framework; Linkage is each module's own.
extern "C" {
extern gauge::ImportTable ImportTable;
extern gauge::ModuleLinkage Linkage;
}

namespace gauge {

// ---------------------------------------------------------------------------
// The processor state across the host boundary. Module code always computes in
// ModuleControlWord; host code, the caller's and the services the module calls, in
// the word the host called with.

// The caller's control word while module code runs.
extern uint16_t hostControlWord;

// From the module's word to the host's: the module's exception flags cleared where the
// host's word unmasks one (it would trap at the host's next floating-point
// instruction), and the host's word loaded where it is not the module's. Most hosts
// call in the word a Windows thread starts with, the module's own, and a gauge crosses
// to the host a dozen times a frame: what needs no change is not made.
inline void enterHostWord() {
  if ((hostControlWord & X87Exceptions) != X87Exceptions) clearX87Exceptions();
  if (hostControlWord != ModuleControlWord) loadX87ControlWord(hostControlWord);
}
inline void leaveHostWord() {
  if (hostControlWord != ModuleControlWord) loadX87ControlWord(ModuleControlWord);
}

// Held by every entry from the host: computes in the module's word and, on the way
// out, hands the caller back its word with none of the module's flags pending that
// it unmasks (enterHostWord). Entries nest: the host may call in again from a
// service.
class ModuleFpuScope {
 public:
  ModuleFpuScope() : outer_(hostControlWord) {
    hostControlWord = x87ControlWord();
    leaveHostWord();
  }
  ~ModuleFpuScope() {
    enterHostWord();
    hostControlWord = outer_;
  }
  ModuleFpuScope(const ModuleFpuScope&) = delete;
  ModuleFpuScope& operator=(const ModuleFpuScope&) = delete;

 private:
  uint16_t outer_;
};

// What the host calls: the module's steps, a plain function, inside the scope.
// Gauges write their routines, callbacks and mouse functions as plain functions and
// give the host hostEntry<&steps>, so that no entry can go without it.
template <auto Steps>
struct HostEntry;
template <class R, class... A, R (*Steps)(A...)>
struct HostEntry<Steps> {
  static R GAUGE_STDCALL call(A... args) {
    ModuleFpuScope scope;
    return run(args...);
  }
  // Out of line, so that none of the steps' arithmetic can be moved outside the scope.
  __attribute__((noipa)) static R run(A... args) { return Steps(args...); }
};
template <auto Steps>
inline constexpr auto hostEntry = &HostEntry<Steps>::call;

// The host's services as module code calls them, by the names of their slots. The
// host stores its table in ImportTable before it calls any routine; it is read
// afresh on every call.
class HostServices {
 public:
  void elementListQuery(ElementHeader* root) const { call(&PanelServices::elementListQuery, root); }
  void elementListInstall(ElementHeader* root, uint32_t resourceHandle) const {
    call(&PanelServices::elementListInstall, root, resourceHandle);
  }
  void elementListInitialize(ElementHeader* root) const {
    call(&PanelServices::elementListInitialize, root);
  }
  void elementListUpdate(ElementHeader* root) const {
    call(&PanelServices::elementListUpdate, root);
  }
  void elementListGenerate(ElementHeader* root, uint32_t phase) const {
    call(&PanelServices::elementListGenerate, root, phase);
  }
  void elementListPlot(ElementHeader* root) const { call(&PanelServices::elementListPlot, root); }
  void elementListKill(ElementHeader* root) const { call(&PanelServices::elementListKill, root); }
  void mouseListInstall(MouseRect* rects, GaugeHeader* gauge, void* referenceSize) const {
    call(&PanelServices::mouseListInstall, rects, gauge, referenceSize);
  }
  void mouseListRegister(MouseRect* rects, GaugeHeader* gauge) const {
    call(&PanelServices::mouseListRegister, rects, gauge);
  }
  void mouseListUnregister(MouseRect* rects, GaugeHeader* gauge) const {
    call(&PanelServices::mouseListUnregister, rects, gauge);
  }
  void triggerKeyEvent(uint32_t keyEvent, uint32_t value) const {
    call(&PanelServices::triggerKeyEvent, keyEvent, value);
  }
  void initializeVar(ModuleVar* var) const { call(&PanelServices::initializeVar, var); }
  void lookupVar(ModuleVar* var) const { call(&PanelServices::lookupVar, var); }

 private:
  // Host code runs in the caller's word with none of the module's flags pending.
  // Out of line, so that no module arithmetic is moved in between.
  template <class Slot, class... A>
  __attribute__((noipa)) static void call(Slot PanelServices::* slot, A... args) {
    PanelServices& table = *::ImportTable.rows[0].entryPointer;
    enterHostWord();
    (table.*slot)(args...);
    leaveHostWord();
  }
};

inline HostServices panel() {
  return {};
}

// ---------------------------------------------------------------------------

void moduleInit();
void moduleDeinit();

constexpr ModuleLinkage moduleLinkage(GaugeHeader* gauge, uint32_t linkVersion) {
  return ModuleLinkage{
      .moduleId = GaugeModuleId,
      .moduleInit = hostEntry<&moduleInit>,
      .moduleDeinit = hostEntry<&moduleDeinit>,
      .linkVersion = linkVersion,
      .gaugeHeaders = {gauge, nullptr},
  };
}

// A gauge's root element is the one pointer held in the variable its header's
// elementList points at.
inline ElementHeader* rootThroughHeader(const GaugeHeader& gauge) {
  return *gauge.elementList;
}
inline ElementHeader* rootThroughLinkage() {
  return rootThroughHeader(*::Linkage.gaugeHeaders[0]);
}

// Steps a gauge adds around its element list calls; a gauge hides only those it has.
struct NoExtraSteps {
  static void afterInstall() {}
  static void afterInitialize() {}
  static void afterUpdate() {}
  static void beforeKill() {}
};

// Version-610 gauges: the query routine goes through the gauge's own header, the
// others read the root variable directly.
template <GaugeHeader& Header, ElementHeader*& RootVariable>
struct Root610 : NoExtraSteps {
  static ElementHeader* queryRoot() { return rootThroughHeader(Header); }
  static ElementHeader* root() { return RootVariable; }
};

// Version-800 gauges: every routine goes through the first header of Linkage.
struct Root800 : NoExtraSteps {
  static ElementHeader* queryRoot() { return rootThroughLinkage(); }
  static ElementHeader* root() { return rootThroughLinkage(); }
};

// The seven routines: each makes one element list call on the root, passing the
// host's argument on unchanged, with the gauge's own steps before kill's call and
// after the others'.
template <class Gauge>
struct StandardRoutines {
  static void query() { panel().elementListQuery(Gauge::queryRoot()); }
  static void install(uint32_t resourceHandle) {
    panel().elementListInstall(Gauge::root(), resourceHandle);
    Gauge::afterInstall();
  }
  static void initialize() {
    panel().elementListInitialize(Gauge::root());
    Gauge::afterInitialize();
  }
  static void update() {
    panel().elementListUpdate(Gauge::root());
    Gauge::afterUpdate();
  }
  static void generate(uint32_t phase) { panel().elementListGenerate(Gauge::root(), phase); }
  static void draw() { panel().elementListPlot(Gauge::root()); }
  static void kill() {
    Gauge::beforeKill();
    panel().elementListKill(Gauge::root());
  }

  static constexpr GaugeRoutineTable table = {
      .queryRoutine = hostEntry<&query>,
      .installRoutine = hostEntry<&install>,
      .initializeRoutine = hostEntry<&initialize>,
      .updateRoutine = hostEntry<&update>,
      .generateRoutine = hostEntry<&generate>,
      .drawRoutine = hostEntry<&draw>,
      .killRoutine = hostEntry<&kill>,
  };
};

// Version-610 gauges hand their mouse list to the host after the element list is
// installed: the reference size lies 4 bytes into the host's bitmap record that
// elementListInstall has just stored in the root image.
void installMouseList(MouseRect* rects, GaugeHeader* gauge, const StaticImageElement610& rootImage);
void removeMouseList(MouseRect* rects, GaugeHeader* gauge);

}  // namespace gauge
