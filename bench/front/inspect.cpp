// `bench inspect MODULE.gau`: what a module offers, as the host sees it: its
// gauges, their elements and bitmaps, the variables they read and their mouse areas
// (learned by running the routines once).
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "core/variables.h"
#include "engine/gauge_calls.h"
#include "engine/loading.h"
#include "front/front.h"
#include "testhost/host_call.h"
#include "testhost/image.h"
#include "testhost/records_check.h"

namespace bench {
namespace {

using testhost::hostCall;
using testhost::hostPath;

const char* kindName(uint32_t kind) {
  switch (kind) {
    case gauge::ElementKindStaticImage: return "static image";
    case gauge::ElementKindNeedle: return "needle";
    case gauge::ElementKindIcon: return "icon";
  }
  return "unknown kind";
}

}  // namespace

// Prints what the headers say first, then runs each gauge's routines to learn the rest. A module
// that cannot be loaded or listed ends with ExitBadInput; a gauge with an unknown header version
// or an unreadable element chain is only skipped, and the result is still ExitOk.
int inspect(const std::string& path) {
  // Declared before calls and loaded, which are both given it, so that it is destroyed after them.
  testhost::Panel panel;
  GaugeCalls calls(panel);
  std::string error;
  std::string name = path.substr(path.find_last_of("\\/") + 1);
  name = name.substr(0, name.rfind('.'));
  LoadedModule loaded = loadGaugeModule(path, name, panel, &error);
  // Borrowed: loaded must stay in scope for as long as module is used.
  testhost::Module* module = loaded.module.get();
  if (!module) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return ExitBadInput;
  }
  const auto gauges = offeredGauges(*module, &error);
  if (!gauges) {
    std::fprintf(stderr, "bench: %s: %s\n", hostPath(path).c_str(), error.c_str());
    return ExitBadInput;
  }
  const auto& linkage = module->linkage();
  std::printf("%s\n  module id 0x%x, link version 0x%x\n", hostPath(path).c_str(), linkage.moduleId,
              linkage.linkVersion);
  if (auto desc = testhost::versionString(path, "FileDescription"))
    std::printf("  description \"%s\"\n", desc->c_str());
  for (const OfferedGauge& offered : *gauges) {
    gauge::GaugeHeader* h = offered.header;
    std::printf(
        "\ngauge \"%s\": header version %u, nominal width %u%s\n", offered.name.c_str(),
        h->headerVersion, h->nominalWidth,
        h->headerVersion == gauge::HeaderVersion800 && h->gaugeCallback ? ", gauge callback" : "");
    // Checked before the element list is touched, since elementChain walks it according to the
    // version.
    if (h->headerVersion != gauge::HeaderVersion610 &&
        h->headerVersion != gauge::HeaderVersion800) {
      std::printf("  the simulator knows header versions 610 and 800 only\n");
      continue;
    }
    // elementList points to a pointer, so the memory holding that pointer is tested before it is
    // dereferenced.
    const auto chain = testhost::readableMemory(h->elementList, sizeof(gauge::ElementHeader*))
                           ? testhost::elementChain(*h->elementList, h->headerVersion, &error)
                           : std::nullopt;
    if (!chain) {
      // Tells the two causes of a missing chain apart: error holds elementChain's reason only if
      // the pointer could be read and the walk was tried.
      std::printf("  elements: %s\n", testhost::readableMemory(h->elementList, 4)
                                          ? error.c_str()
                                          : "its element list pointer cannot be read");
      continue;
    }
    std::printf("  elements:\n");
    for (size_t depth = 0; depth < chain->size(); ++depth) {
      const gauge::ElementHeader* e = (*chain)[depth];
      std::string error2;
      // A bitmap that fails to load does not stop the listing; its reason is printed where the
      // size would be.
      auto b = testhost::loadBitmap(module->handle(), e->resourceId, 1033, &error2);
      // The width given to %*s indents by place in the chain: 2 spaces for the first element, 6
      // for the third.
      std::printf("  %*s%s, bitmap %u (%s), at (%d, %d), flags 0x%x%s\n", int(2 * depth + 2), "",
                  kindName(e->elementKind), e->resourceId,
                  b ? (std::to_string(b->width) + " x " + std::to_string(b->height)).c_str()
                    : error2.c_str(),
                  e->positionX, e->positionY, e->imageFlags, e->failures ? ", failure list" : "");
      if (e->elementKind == gauge::ElementKindNeedle) {
        auto* n = reinterpret_cast<const gauge::NeedleElement*>(e);
        std::printf("  %*s  pivot in bitmap (%d, %d), variable token %u, %u dial points\n",
                    int(2 * depth + 2), "", e->offsetX, e->offsetY, n->sourceVar.tokenId,
                    n->scalePointCount);
      }
    }
    // The host learns the variables and mouse areas by running the routines.
    panel.clearCalls();
    // No path leaves the loop body between here and the kill routine, so a gauge that was started
    // is also asked to stop. The call log was cleared just before, which keeps an earlier gauge's
    // variables out of this one's list.
    calls.start(name, h, module->handle());
    calls.call(name, h, "update routine", -1, [&] { hostCall(h->routines.updateRoutine); });
    // The version is tested first, so that gaugeCallback is read from 800 headers only.
    if (h->headerVersion == gauge::HeaderVersion800 && h->gaugeCallback)
      calls.call(name, h, "gauge callback (pre-draw)", -1,
                 [&] { hostCall(h->gaugeCallback, h, gauge::ServicePreDraw, 0); });
    std::printf("  variables:");
    std::vector<uint32_t> tokens;
    // The first argument of these two services is taken as the address of a ModuleVar and tested
    // before it is read. Tokens keep the order of first use without repeats: calls for 5, 9, 5
    // list 5 and 9.
    for (const auto& c : panel.calls())
      if ((c.service == testhost::Service::InitializeVar ||
           c.service == testhost::Service::LookupVar) &&
          testhost::readableMemory(reinterpret_cast<void*>(c.args[0]), sizeof(gauge::ModuleVar))) {
        const uint32_t t = reinterpret_cast<gauge::ModuleVar*>(c.args[0])->tokenId;
        if (std::find(tokens.begin(), tokens.end(), t) == tokens.end()) tokens.push_back(t);
      }
    if (tokens.empty()) std::printf(" none");
    for (uint32_t t : tokens) std::printf(" %u (%s)", t, nameOfToken(t).c_str());
    std::printf("\n  mouse areas:");
    // An 800 header brings its own list, but one registered for this gauge while its routines ran
    // replaces it; with several, the last wins.
    gauge::MouseRect* rows = h->headerVersion == gauge::HeaderVersion800 ? h->mouseRects : nullptr;
    for (const auto& r : panel.registeredMouseLists())
      if (r.gauge == h) rows = r.rects;
    if (rows && !testhost::mouseListReadable(rows, &error)) {
      std::printf(" %s\n", error.c_str());
      // Null makes the loop below print nothing.
      rows = nullptr;
    } else {
      std::printf(rows ? "\n" : " none\n");
    }
    // Nesting depth of the rows. A parent is printed before it raises the depth, so an outer area
    // is indented by 4, its clicks and tooltips by 6, and a row after its end by 4 again.
    int depthM = 0;
    // The list has no count and ends at a MouseRowEnd row, which is why mouseListReadable must
    // accept it first.
    for (int i = 0; rows && rows[i].rowKind != gauge::MouseRowEnd; ++i) {
      const gauge::MouseRect& r = rows[i];
      if (r.rowKind == gauge::MouseRowParentEnd) {
        --depthM;
        continue;
      }
      // Surplus end rows can take the depth below zero; the indent then stays at 4.
      const int indent = 2 * std::max(0, depthM) + 4;
      if (r.rowKind == gauge::MouseRowParent)
        std::printf("%*sarea (%d, %d, %d x %d)%s\n", indent, "", r.boxX, r.boxY, r.boxWidth,
                    r.boxHeight, r.helpId ? (", help " + std::to_string(r.helpId)).c_str() : "");
      else if (r.rowKind == gauge::MouseRowTooltip)
        std::printf("%*stooltip \"%s\"\n", indent, "",
                    testhost::readText(r.tooltipText).value_or("(unreadable)").c_str());
      else if (r.rowKind == gauge::MouseRowChild)
        std::printf("%*sclick (%d, %d, %d x %d), cursor %d, events 0x%08x, function %p\n", indent,
                    "", r.boxX, r.boxY, r.boxWidth, r.boxHeight, r.cursor, r.mouseFlags,
                    reinterpret_cast<void*>(r.mouseFunction));
      if (r.rowKind == gauge::MouseRowParent) ++depthM;
    }
    // Comes last, so that the variables, mouse rows and tooltip texts are read while the gauge is
    // still up.
    calls.call(name, h, "kill routine", -1, [&] { hostCall(h->routines.killRoutine); });
  }
  return ExitOk;
}

}  // namespace bench
