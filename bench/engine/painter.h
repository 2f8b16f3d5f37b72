// The panel as the simulator would draw it now, from the gauges' element records:
// each element's bitmap from its module's resources (decoded once and kept for the
// run), the hidden ones left out, black transparent where the element says so, a
// needle turned to its value through its dial table; then each face scaled to its
// place (drawing.h).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "drawing/drawing.h"
#include "drawing/raster.h"
#include "engine/loading.h"

namespace bench {

// What lies behind the gauges.
inline constexpr uint32_t PanelColour = 0x26282C;

class Painter {
 public:
  // A module's bitmap as the bench decoded it, kept for the run; an empty one, with
  // *error saying why, when it cannot be read.
  const Image& bitmap(testhost::Module* module, unsigned id, std::string* error);
  // The panel now, each needle at its value (0 for one not asked yet). Afterwards
  // face(i) is gauge i's own picture at its bitmap's size, and drawn() what each
  // gauge's elements drew, in panel order.
  const Image& render(const LoadedPanel& panel,
                      const std::map<const gauge::ElementHeader*, double>& needleValues);
  const Image& face(size_t gauge) const { return drawing_.face(gauge); }
  const std::vector<std::vector<ElementDraw>>& drawn() const { return draws_; }

 private:
  void elementDraws(const GaugeOnPanel& g,
                    const std::map<const gauge::ElementHeader*, double>& needleValues,
                    std::vector<ElementDraw>& draws);
  std::map<std::pair<testhost::Module*, unsigned>, Image> bitmaps_;
  PanelDrawing drawing_;
  std::vector<std::vector<ElementDraw>> draws_;
  std::vector<DialPoint> dialTable_;
};

// Where each gauge's face goes on the panel, in panel order.
std::vector<FacePlacement> facePlacements(const LoadedPanel& panel);

}  // namespace bench
