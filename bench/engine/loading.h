// Loading a panel as the simulator does: each module its panel.cfg names loaded
// (its DLL entry contained) and checked, the gauges it offers read, each placement's
// gauge found and its records checked before anything reads them, and the panel's
// size. Used by every front end that flies modules.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/panel_config.h"
#include "drawing/raster.h"
#include "gauge/records.h"
#include "testhost/imports.h"
#include "testhost/module.h"
#include "testhost/panel.h"

namespace bench {

// Gauges a module may list, at most.
inline constexpr size_t MaxGaugesPerModule = 64;

// A gauge module as the bench holds it; its exit hooks go before the module does.
struct LoadedModule {
  std::unique_ptr<testhost::Module> module;
  std::vector<std::unique_ptr<testhost::ImportPatch>> exitHooks;
};

// Loads a gauge module as the simulator does (its DLL entry contained) and checks
// its module id; no module, with *error saying in words what is wrong, when it fails,
// and *absent true when the file is missing or is not a gauge module of this
// generation (not a DLL, no Linkage, another module id), not a module that failed.
LoadedModule loadGaugeModule(const std::string& path, const std::string& name,
                             testhost::Panel& panel, std::string* error, bool* absent = nullptr);

// The gauges a module's Linkage lists, each header readable and named; nullopt with
// *error when the list or a header cannot be read.
struct OfferedGauge {
  gauge::GaugeHeader* header;
  std::string name;
};
std::optional<std::vector<OfferedGauge>> offeredGauges(testhost::Module& module,
                                                       std::string* error);

// What an element of a gauge's chain presented when it was last checked: its child
// list, and a needle's dial table. The same again, the chain is the same.
struct PresentedElement {
  gauge::ElementHeader** next = nullptr;
  const gauge::ScalePoint* points = nullptr;
  uint32_t pointCount = 0;
  bool operator==(const PresentedElement&) const = default;
};
PresentedElement presentedBy(const gauge::ElementHeader* e);

struct GaugeOnPanel {
  GaugePlacement placement;
  testhost::Module* module;
  gauge::GaugeHeader* header;
  std::vector<gauge::ElementHeader*> elements;        // the chain from the root, as last checked
  std::vector<PresentedElement> presented;            // what each of those presented then
  gauge::ElementHeader* const* listAtLoad = nullptr;  // the header's element list then
  int backgroundWidth = 0, backgroundHeight = 0;      // the root bitmap
  std::string moduleName;
};

// A gauge whose module is missing or is not a gauge module of this generation, shown
// where the panel puts it: an outlined box with its name, flown by nothing.
struct Placeholder {
  GaugePlacement placement;
  Image picture;
};

// A placeholder's size where the panel gives none.
inline constexpr int PlaceholderSide = 64;

struct LoadedPanel {
  std::map<std::string, LoadedModule> modules;  // by lower-cased name
  std::vector<GaugeOnPanel> gauges;             // in panel order
  std::vector<Placeholder> placeholders;        // in panel order, after the gauges
  int width = 0, height = 0;
  // What the panel does that works but may not be meant (a gauge placed twice).
  std::vector<std::string> warnings;
};

// Loads every module the panel names from `gaugesDir` and checks it, its records read
// only where they can be. False with *error naming the panel line, the file and what
// is wrong. With `placeholders`, a module that is missing or is not a gauge module of
// this generation (an aircraft's panel names many the bench does not have) is no
// error: each of its gauges is a placeholder, and one warning a module says so.
bool loadPanel(const PanelConfig& config, const std::string& gaugesDir, testhost::Panel& panel,
               LoadedPanel* loaded, std::string* error, bool placeholders = false);

// The chain the gauge presents now, checked as at load wherever it is not what it was
// (so a gauge that changes nothing costs a walk of its pointers); `g.elements` then is
// the new chain, and *changed says whether it is another. False with *why when it can
// no longer be walked.
bool recheckChain(GaugeOnPanel& g, std::string* why, bool* changed);

}  // namespace bench
