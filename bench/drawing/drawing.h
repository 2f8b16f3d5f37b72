// The bench's drawing: each gauge's elements drawn onto its face, the face scaled to
// its place, and the panel put together from the faces. Free of Windows: the engine
// turns the modules' element records into draws, and the native benchmarks and tests
// replay recorded ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "drawing/raster.h"

namespace bench {

// One element as the host draws it onto its gauge's face: a bitmap at a position, or
// a needle turned about its pivot.
struct ElementDraw {
  const Image* bitmap = nullptr;
  bool turned = false;
  bool blackTransparent = false;
  int x = 0, y = 0;               // where the bitmap's top-left lands
  double pivotX = 0, pivotY = 0;  // a needle: the bitmap's point it turns about,
  double atX = 0, atY = 0;        // the face's point that lands on,
  double degrees = 0;             // and how far it is turned clockwise
};

// The same draw, bit for bit: an angle that is no number is the same as itself.
bool sameDraw(const ElementDraw& a, const ElementDraw& b);
bool sameDraws(const std::vector<ElementDraw>& a, const std::vector<ElementDraw>& b);

// `face` made `width` x `height` of `background`, then each draw onto it in order.
void drawFace(Image& face, int width, int height, uint32_t background,
              const std::vector<ElementDraw>& draws);

// Where a gauge's face goes on the panel.
struct FacePlacement {
  int faceWidth = 0, faceHeight = 0;        // the face: its background bitmap's size
  int x = 0, y = 0, width = 0, height = 0;  // its place on the panel
};

// The panel's picture, put together every frame from each gauge's face scaled to its
// place. A face is drawn and scaled again only when its draws differ from the ones it
// was drawn from: bitmaps never change, so the same draws give the same picture.
class PanelDrawing {
 public:
  PanelDrawing() = default;
  PanelDrawing(int width, int height, uint32_t background, std::vector<FacePlacement> gauges);

  // The panel with gauge i drawn from draws[i].
  const Image& draw(const std::vector<std::vector<ElementDraw>>& draws);
  // Gauge i's face as the last draw left it.
  const Image& face(size_t gauge) const { return gauges_[gauge].face; }
  size_t gaugeCount() const { return gauges_.size(); }

 private:
  struct Gauge {
    FacePlacement place;
    bool drawn = false;
    std::vector<ElementDraw> draws;  // what the face was drawn from
    Image face, placed;              // placed: the face at its place's size, if another
    Scaler scaler;
  };
  uint32_t background_ = 0;
  std::vector<Gauge> gauges_;
  Image canvas_;
};

}  // namespace bench
