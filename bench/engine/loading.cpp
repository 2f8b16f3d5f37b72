/*
 * Turns a panel configuration into loaded modules, checked gauge records and pixel placements, and
 * stops at the first error with a message. loadPanel takes the placements in order: a module is
 * loaded through loadGaugeModule at its first mention, its list is read by offeredGauges, and a
 * header's memory is tested before its pointers are followed. Each gauge keeps its element chain
 * with a snapshot from presentedBy, which recheckChain later compares with the live records. The
 * gauges hold raw pointers into the modules, so LoadedPanel's module map must outlive any use of
 * them.
 */
#include "engine/loading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/text.h"
#include "drawing/lettering.h"
#include "engine/containment.h"
#include "testhost/image.h"
#include "testhost/records_check.h"

namespace bench {

namespace {

// What a module that cannot be loaded is, in words.
std::string whyNotLoaded(DWORD code) {
  switch (code) {
    case ERROR_BAD_EXE_FORMAT: return "not a 32-bit Windows DLL";
    case ERROR_DLL_INIT_FAILED:
      return "its DLL entry point failed (DllMain returned FALSE when it was loaded)";
    case ERROR_MOD_NOT_FOUND: return "it needs a DLL that cannot be found";
    case ERROR_PROC_NOT_FOUND: return "it imports a function its DLLs do not have";
    case ERROR_ACCESS_DENIED: return "it cannot be read";
    case ERROR_NOACCESS: return "its DLL entry point crashed when it was loaded";
  }
  return "it cannot be loaded (error " + std::to_string(code) + ")";
}

}  // namespace

LoadedModule loadGaugeModule(const std::string& path, const std::string& name,
                             testhost::Panel& panel, std::string* error, bool* absent) {
  // With no flag from the caller, a local one takes the writes, so the code below can set it
  // unconditionally.
  bool notOurs = false;
  if (!absent) absent = &notOurs;
  *absent = false;
  const std::string shown = testhost::hostPath(path);
  // Windows gives ERROR_MOD_NOT_FOUND both for a missing file and for a missing dependency.
  // Testing for the file first leaves that code with the second meaning in whyNotLoaded.
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    *error = shown + ": no such gauge module";
    *absent = true;
    return {};
  }
  std::string loadError;
  std::unique_ptr<testhost::Module> module;
  {
    Calling calling(name, "DLL entry", -1);
    module = testhost::Module::load(path, panel, &loadError);
  }
  if (!module) {
    const DWORD code = GetLastError();
    // The wording of the load error separates the cases: "cannot be loaded" brings in the Windows
    // code, and " export" marks a DLL that lacks a gauge module's exports. Rewording those
    // messages in Module::load would change what counts as absent.
    const bool loadFailed = loadError.find("cannot be loaded") != std::string::npos;
    *error = loadFailed ? shown + ": " + whyNotLoaded(code) : loadError;
    // Not a DLL for this processor, or one without the exports of a gauge module; a
    // module whose entry failed is one, and its failure is said.
    *absent =
        loadFailed ? code == ERROR_BAD_EXE_FORMAT : loadError.find(" export") != std::string::npos;
    return {};
  }
  // A DLL can load and have the exports and still be of another kind. Returning here drops the
  // unique_ptr, so such a module is not kept.
  if (module->linkage().moduleId != gauge::GaugeModuleId) {
    *absent = true;
    char text[160];
    std::snprintf(text, sizeof text, ": module id is 0x%x; a gauge module has 0x%x",
                  module->linkage().moduleId, gauge::GaugeModuleId);
    *error = shown + text;
    return {};
  }
  auto hooks = watchProcessExit(module->handle());
  // Members are destroyed in reverse order of declaration, so the hooks, declared second in
  // LoadedModule, are gone before the module they patch.
  return {std::move(module), std::move(hooks)};
}

std::optional<std::vector<OfferedGauge>> offeredGauges(testhost::Module& module,
                                                       std::string* error) {
  std::vector<OfferedGauge> offered;
  auto& linkage = module.linkage();
  for (size_t i = 0;; ++i) {
    // A null entry ends the list. The limit stops a list without one from being walked through
    // whatever readable memory follows it, and each slot is tested before it is read.
    if (i == MaxGaugesPerModule ||
        !testhost::readableMemory(&linkage.gaugeHeaders[i], sizeof(gauge::GaugeHeader*))) {
      *error = "its gauge list has no end";
      return std::nullopt;
    }
    gauge::GaugeHeader* h = linkage.gaugeHeaders[i];
    if (!h) return offered;
    // The whole header must be readable before its name pointer is taken from it; the text behind
    // that pointer is then checked on its own. One bad header refuses the module's whole list.
    const auto name = testhost::readableMemory(h, sizeof(gauge::GaugeHeader))
                          ? testhost::readText(h->gaugeName)
                          : std::nullopt;
    if (!name) {
      char where[96];
      std::snprintf(where, sizeof where, "gauge header %zu (at 0x%08X) has no readable name", i,
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(h)));
      *error = where;
      return std::nullopt;
    }
    offered.push_back({h, *name});
  }
}

namespace {

// A missing gauge where the panel puts it: an outlined box, crossed, with its module
// and gauge names; its own size where the panel gives none (a width alone, square).
Placeholder placeholderOf(GaugePlacement p) {
  // The placement is a copy, and the sizes filled in here go back with the placeholder. Width
  // comes first because the height falls back on it: neither given makes 64 by 64, a width of 100
  // alone makes 100 by 100.
  if (p.width == 0) p.width = PlaceholderSide;
  if (p.height == 0) p.height = p.width;
  // A box that would pass the panel's limit is cut down to it, where loadPanel refuses a real
  // gauge that does.
  p.width = std::min(p.width, MaxPanelPixels - p.x);
  p.height = std::min(p.height, MaxPanelPixels - p.y);
  Image picture(p.width, p.height, 0x3A3C40);
  constexpr uint32_t Line = 0x9A9CA0;
  for (int x = 0; x < p.width; ++x) picture.at(x, 0) = picture.at(x, p.height - 1) = Line;
  for (int y = 0; y < p.height; ++y) picture.at(0, y) = picture.at(p.width - 1, y) = Line;
  // Stepping along the longer side leaves no gaps in the cross. For a box of 64 by 32, step 32
  // lands on x 32, y 15 and step 63 on the corner 63, 31. The max keeps a box of one pixel from
  // dividing by zero.
  const int diagonal = std::max(p.width, p.height);
  for (int i = 0; i < diagonal; ++i) {
    const int x = i * (p.width - 1) / std::max(1, diagonal - 1);
    const int y = i * (p.height - 1) / std::max(1, diagonal - 1);
    picture.at(x, y) = picture.at(p.width - 1 - x, y) = 0x5A5C60;
  }
  letter(picture, p.width / 2, 3, p.module, 0xE0E0E0, 1);
  letter(picture, p.width / 2, 17, p.gauge, 0xE0E0E0, 1);
  return {p, std::move(picture)};
}

}  // namespace

bool loadPanel(const PanelConfig& config, const std::string& gaugesDir, testhost::Panel& panel,
               LoadedPanel* loaded, std::string* error, bool placeholders) {
  auto& modules = loaded->modules;
  auto& placed = loaded->gauges;
  std::map<std::string, bool> absentModules;  // by lower-cased name, each said once
  // Gauges placed more than once: the warning that says so, how often, its second line.
  struct Repeated {
    size_t warning;
    int times;
    int secondLine;
  };
  std::map<const gauge::GaugeHeader*, Repeated> repeated;
  for (const GaugePlacement& p : config.gauges) {
    const std::string file = gaugesDir + "\\" + p.module + ".gau";
    const std::string path = testhost::hostPath(file);
    // Every message names the panel line the gauge comes from.
    const std::string at = config.source + ":" + std::to_string(p.line) + ": ";
    // Windows file names ignore case, so "GPWS" and "gpws" on two panel lines must share one
    // module and its state.
    const std::string key = lowerCase(p.module);
    if (absentModules.count(key)) {
      loaded->placeholders.push_back(placeholderOf(p));
      continue;
    }
    auto found = modules.find(key);
    if (found == modules.end()) {
      std::string why;
      bool absent = false;
      LoadedModule module = loadGaugeModule(file, p.module, panel, &why, &absent);
      // Only an absent module may become a placeholder. One that is a gauge module but failed, for
      // instance in its DLL entry, stops the panel even when placeholders are allowed.
      if (!module.module && absent && placeholders) {
        absentModules[key] = true;
        loaded->warnings.push_back(at + why +
                                   ": its gauges are shown as placeholders (--strict refuses "
                                   "a panel without all its modules)");
        loaded->placeholders.push_back(placeholderOf(p));
        continue;
      }
      if (!module.module) {
        *error = at + why;
        return false;
      }
      // The Module sits behind a unique_ptr in the map, so the raw pointer taken next stays valid
      // while more modules are added.
      found = modules.emplace(key, std::move(module)).first;
    }
    testhost::Module* module = found->second.module.get();
    std::string why;
    const auto offeredList = offeredGauges(*module, &why);
    if (!offeredList) {
      *error = at + path + ": " + why;
      return false;
    }
    gauge::GaugeHeader* header = nullptr;
    std::string offered;
    // The loop does not stop at a match, because the error below lists every name offered. Gauge
    // names are compared with case, unlike module names, and of two equal names the last is taken.
    for (const OfferedGauge& o : *offeredList) {
      offered += std::string(offered.empty() ? "" : ", ") + "\"" + o.name + "\"";
      if (p.gauge == o.name) header = o.header;
    }
    if (!header) {
      *error = at + path + ": offers no gauge named \"" + p.gauge + "\" (it offers " +
               (offered.empty() ? "none" : offered) + ")";
      return false;
    }
    if (header->headerVersion != gauge::HeaderVersion610 &&
        header->headerVersion != gauge::HeaderVersion800) {
      *error = at + path + ": gauge \"" + p.gauge + "\" has header version " +
               std::to_string(header->headerVersion) + "; the simulator knows 610 and 800";
      return false;
    }
    const std::string ofGauge = at + path + ": gauge \"" + p.gauge + "\": ";
    // offeredGauges proved only the size of a plain GaugeHeader readable, so the full version-800
    // size is tested here.
    if (header->headerVersion == gauge::HeaderVersion800 &&
        !testhost::readableMemory(header, sizeof(gauge::GaugeHeader800))) {
      *error = ofGauge + "its version-800 header is cut short";
      return false;
    }
    // elementList points to the pointer to the root, so that slot must be readable before the next
    // step dereferences it.
    if (!testhost::readableMemory(header->elementList, sizeof(gauge::ElementHeader*))) {
      *error = ofGauge + "its element list pointer cannot be read";
      return false;
    }
    auto chain = testhost::elementChain(*header->elementList, header->headerVersion, &why);
    if (!chain) {
      *error = ofGauge + why;
      return false;
    }
    // The background is taken from the chain's first element, so an empty chain must stop here.
    if (chain->empty()) {
      *error = ofGauge + "it has no root element";
      return false;
    }
    if (header->headerVersion == gauge::HeaderVersion800 && header->mouseRects &&
        !testhost::mouseListReadable(header->mouseRects, &why)) {
      *error = ofGauge + why;
      return false;
    }
    const auto background =
        testhost::loadBitmap(module->handle(), chain->front()->resourceId, 1033, &why);
    // A bitmap of zero width is refused because the height worked out below divides by the width.
    if (!background || background->width == 0) {
      *error = ofGauge + "its background: " + why;
      return false;
    }
    // Said once a gauge, at its second placement, with how often it is placed in all.
    if (auto first = std::find_if(placed.begin(), placed.end(),
                                  [&](const GaugeOnPanel& o) { return o.header == header; });
        first != placed.end()) {
      auto [r, isNew] = repeated.try_emplace(header, Repeated{loaded->warnings.size(), 1, p.line});
      const int times = ++r->second.times;
      std::string warning =
          config.source + ":" + std::to_string(r->second.secondLine) + ": " + p.module + "!" +
          p.gauge +
          (times == 2 ? " is placed again" : " is placed " + std::to_string(times) + " times") +
          " (first on line " + std::to_string(first->placement.line) +
          "): its records and state are the module's, one for all its placements, so each "
          "runs its routines on the same state (a GPWS gauge then counts its frames twice)";
      if (isNew)
        loaded->warnings.push_back(std::move(warning));
      else
        loaded->warnings[r->second.warning] = std::move(warning);
    }
    GaugeOnPanel g{p, module, header};
    g.moduleName = p.module;
    g.elements = std::move(*chain);
    for (const gauge::ElementHeader* e : g.elements) g.presented.push_back(presentedBy(e));
    g.listAtLoad = header->elementList;
    g.backgroundWidth = background->width;
    g.backgroundHeight = background->height;
    // A bitmap of 200 by 100 placed with width 300 gets height 150; with neither size given it
    // keeps 200 by 100. A height alone does not scale the width, which stays the bitmap's.
    if (g.placement.width == 0) g.placement.width = background->width;
    // A width alone: the height keeps the gauge's proportions.
    if (g.placement.height == 0)
      g.placement.height = std::max(
          1, int(std::lround(double(g.placement.width) * background->height / background->width)));
    if (g.placement.x + g.placement.width > MaxPanelPixels ||
        g.placement.y + g.placement.height > MaxPanelPixels) {
      *error = at + "the gauge reaches past " + std::to_string(MaxPanelPixels) +
               " pixels, the largest panel the bench draws";
      return false;
    }
    loaded->width = std::max(loaded->width, g.placement.x + g.placement.width);
    loaded->height = std::max(loaded->height, g.placement.y + g.placement.height);
    placed.push_back(std::move(g));
  }
  // Windows are one picture here: where one window's gauge lies over another's, say so.
  std::vector<const GaugePlacement*> all;
  // The pointers are taken only now that both vectors have stopped growing, since push_back may
  // move their elements.
  for (const GaugeOnPanel& g : placed) all.push_back(&g.placement);
  for (const Placeholder& h : loaded->placeholders) all.push_back(&h.placement);
  std::map<std::pair<std::string, std::string>, bool> told;
  for (size_t i = 0; i < all.size(); ++i)
    for (size_t j = 0; j < i; ++j) {
      const GaugePlacement &a = *all[i], &b = *all[j];
      if (lowerCase(a.window) == lowerCase(b.window) || told[{a.window, b.window}]) continue;
      // Faces that only touch do not overlap: one at x 0 with width 100 and another at x 100 give
      // no warning.
      if (a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
          b.y < a.y + a.height) {
        told[{a.window, b.window}] = true;
        loaded->warnings.push_back(
            config.source + ":" + std::to_string(a.line) + ": " + a.window + "'s " + a.module +
            "!" + a.gauge + " lies over " + b.window + "'s " + b.module + "!" + b.gauge +
            " (line " + std::to_string(b.line) +
            "): the bench draws every window on one picture at its own coordinates, where the "
            "simulator shows each window on its own");
      }
    }
  // The loop above widened the panel for real gauges only, so the placeholders' right and bottom
  // edges are added here.
  for (const Placeholder& h : loaded->placeholders) {
    loaded->width = std::max(loaded->width, h.placement.x + h.placement.width);
    loaded->height = std::max(loaded->height, h.placement.y + h.placement.height);
  }
  // The margin the gauges leave at the top and left, left at the right and bottom too.
  int left = MaxPanelPixels, top = MaxPanelPixels;
  for (const GaugeOnPanel& g : placed) {
    left = std::min(left, g.placement.x);
    top = std::min(top, g.placement.y);
  }
  for (const Placeholder& h : loaded->placeholders) {
    left = std::min(left, h.placement.x);
    top = std::min(top, h.placement.y);
  }
  // With the leftmost face at 20 and the rightmost edge at 620, the panel is 640 wide, unless the
  // limit cuts it.
  loaded->width = std::min(MaxPanelPixels, loaded->width + left);
  loaded->height = std::min(MaxPanelPixels, loaded->height + top);
  return true;
}

PresentedElement presentedBy(const gauge::ElementHeader* e) {
  PresentedElement p{e->nextElements};
  // Other kinds keep a null table and a count of 0, so they compare by child list alone. The table
  // is compared by address, so points rewritten in place count as unchanged.
  if (e->elementKind == gauge::ElementKindNeedle) {
    const auto* needle = reinterpret_cast<const gauge::NeedleElement*>(e);
    p.points = needle->scalePoints;
    p.pointCount = needle->scalePointCount;
  }
  return p;
}

bool recheckChain(GaugeOnPanel& g, std::string* why, bool* changed) {
  *changed = false;
  // The header is the module's own static record, readable as long as the module is
  // loaded; what it points to may have moved.
  gauge::ElementHeader* const* list = g.header->elementList;
  // The order of these tests matters: the list pointer is dereferenced only once it equals the one
  // already checked. In the loop likewise, next[0] is read only when the child list is the known
  // one, and the last element must still lead to null.
  bool same = !g.elements.empty() && list == g.listAtLoad && *list == g.elements.front();
  for (size_t i = 0; same && i < g.elements.size(); ++i) {
    const PresentedElement now = presentedBy(g.elements[i]);
    same = now == g.presented[i] && (now.next ? now.next[0] : nullptr) ==
                                        (i + 1 < g.elements.size() ? g.elements[i + 1] : nullptr);
  }
  if (same) return true;
  if (!testhost::readableMemory(list, sizeof *list)) {
    *why = "its element list pointer cannot be read";
    return false;
  }
  // A failed walk returns before anything in g is replaced, so the gauge keeps its former chain.
  auto chain = testhost::elementChain(*list, g.header->headerVersion, why);
  if (!chain) return false;
  if (chain->empty()) {
    *why = "it has no root element";
    return false;
  }
  *changed = *chain != g.elements;
  g.elements = std::move(*chain);
  // The snapshots match the elements by index, so they are rebuilt even when the elements are the
  // same and only a child list or dial table moved.
  g.presented.clear();
  for (const gauge::ElementHeader* e : g.elements) g.presented.push_back(presentedBy(e));
  g.listAtLoad = list;
  return true;
}

}  // namespace bench
