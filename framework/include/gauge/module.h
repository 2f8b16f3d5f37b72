// What every gauge module is made of: the two exported records, the seven standard
// gauge routines built around the host's element list services, and the mouse list
// steps of the version-610 gauges. Each module supplies only its records and the
// steps its gauge adds.
#pragma once

#include "gauge/panel_services.h"

// Exported by these exact names. ImportTable is the same in every module and is
// defined once by the framework; Linkage is each module's own.
extern "C" {
extern gauge::ImportTable ImportTable;
extern gauge::ModuleLinkage Linkage;
}

namespace gauge {

// The host stores its table in ImportTable before it calls any routine; it is read
// afresh on every service call.
inline PanelServices& panel() {
  return *::ImportTable.rows[0].entryPointer;
}

void GAUGE_STDCALL moduleInit();
void GAUGE_STDCALL moduleDeinit();

constexpr ModuleLinkage moduleLinkage(GaugeHeader* gauge, uint32_t linkVersion) {
  return ModuleLinkage{
      .moduleId = GaugeModuleId,
      .moduleInit = &moduleInit,
      .moduleDeinit = &moduleDeinit,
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
  static void GAUGE_STDCALL query() { panel().elementListQuery(Gauge::queryRoot()); }
  static void GAUGE_STDCALL install(uint32_t resourceHandle) {
    panel().elementListInstall(Gauge::root(), resourceHandle);
    Gauge::afterInstall();
  }
  static void GAUGE_STDCALL initialize() {
    panel().elementListInitialize(Gauge::root());
    Gauge::afterInitialize();
  }
  static void GAUGE_STDCALL update() {
    panel().elementListUpdate(Gauge::root());
    Gauge::afterUpdate();
  }
  static void GAUGE_STDCALL generate(uint32_t phase) {
    panel().elementListGenerate(Gauge::root(), phase);
  }
  static void GAUGE_STDCALL draw() { panel().elementListPlot(Gauge::root()); }
  static void GAUGE_STDCALL kill() {
    Gauge::beforeKill();
    panel().elementListKill(Gauge::root());
  }

  static constexpr GaugeRoutineTable table = {
      .queryRoutine = &query,
      .installRoutine = &install,
      .initializeRoutine = &initialize,
      .updateRoutine = &update,
      .generateRoutine = &generate,
      .drawRoutine = &draw,
      .killRoutine = &kill,
  };
};

// Version-610 gauges hand their mouse list to the host after the element list is
// installed: the reference size lies 4 bytes into the host's bitmap record that
// elementListInstall has just stored in the root image.
void installMouseList(MouseRect* rects, GaugeHeader* gauge, const StaticImageElement610& rootImage);
void removeMouseList(MouseRect* rects, GaugeHeader* gauge);

}  // namespace gauge
