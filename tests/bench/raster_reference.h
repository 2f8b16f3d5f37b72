// The naive forms of the bench's drawing, the oracle that its own is held to pixel for
// pixel: a blit that checks every pixel against both images' bounds, a needle that
// looks at every pixel of the square it could reach, a scaling that works its weights
// out on every call and takes every pixel through both passes, and a panel drawn
// afresh every frame. The same functions on the same Image, in a namespace of their
// own.
#pragma once

#include <vector>

#include "drawing/drawing.h"
#include "drawing/raster.h"

namespace bench::reference {

void blit(Image& dst, const Image& src, int x, int y, bool blackTransparent);
void blitRotated(Image& dst, const Image& src, double pivotX, double pivotY, double atX, double atY,
                 double degrees, bool blackTransparent);
Image scaled(const Image& src, int w, int h);

// The panel from its element records, every frame: each face drawn whole onto a new
// picture of the background, scaled again whenever its pixels differ from the last
// frame's, and put onto a new canvas.
class Panel {
 public:
  Panel(int width, int height, uint32_t background, std::vector<FacePlacement> gauges);
  Image draw(const std::vector<std::vector<ElementDraw>>& draws);
  const Image& face(size_t gauge) const { return last_[gauge].face; }

 private:
  struct Drawn {
    Image face, placed;
  };
  int width_, height_;
  uint32_t background_;
  std::vector<FacePlacement> gauges_;
  std::vector<Drawn> last_;
};

}  // namespace bench::reference
