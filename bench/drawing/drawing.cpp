/*
 * Builds the panel picture from lists of draws, redoing only the gauges whose list changed.
 * PanelDrawing::draw() compares each list with the one kept from the last redraw, calls drawFace()
 * and the gauge's own scaler if they differ, then copies the cached result onto a canvas that
 * persists between frames.
 */
#include "drawing/drawing.h"

#include <algorithm>
#include <cstring>

namespace bench {

namespace {

bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

// Bitmaps are compared by address, so pixels changed in place would go unnoticed.
bool sameDraw(const ElementDraw& a, const ElementDraw& b) {
  return a.bitmap == b.bitmap && a.turned == b.turned && a.blackTransparent == b.blackTransparent &&
         a.x == b.x && a.y == b.y && sameBits(a.pivotX, b.pivotX) && sameBits(a.pivotY, b.pivotY) &&
         sameBits(a.atX, b.atX) && sameBits(a.atY, b.atY) && sameBits(a.degrees, b.degrees);
}

bool sameDraws(const std::vector<ElementDraw>& a, const std::vector<ElementDraw>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameDraw);
}

void drawFace(Image& face, int width, int height, uint32_t background,
              const std::vector<ElementDraw>& draws) {
  // resize() leaves old pixels behind, so the fill may be skipped only when the first bitmap
  // overwrites the whole face.
  face.resize(width, height);
  // A first bitmap that covers the whole face with no transparency hides the
  // background entirely.
  const ElementDraw* first = draws.empty() ? nullptr : &draws.front();
  const bool covered = first && first->bitmap && !first->turned && !first->blackTransparent &&
                       first->x <= 0 && first->y <= 0 &&
                       int64_t(first->x) + first->bitmap->width >= width &&
                       int64_t(first->y) + first->bitmap->height >= height;
  if (!covered) std::fill(face.pixels.begin(), face.pixels.end(), background);
  for (const ElementDraw& d : draws) {
    if (d.turned)
      blitRotated(face, *d.bitmap, d.pivotX, d.pivotY, d.atX, d.atY, d.degrees, d.blackTransparent);
    else
      blit(face, *d.bitmap, d.x, d.y, d.blackTransparent);
  }
}

PanelDrawing::PanelDrawing(int width, int height, uint32_t background,
                           std::vector<FacePlacement> gauges)
    : background_(background), canvas_(width, height, background) {
  for (const FacePlacement& place : gauges) {
    Gauge& g = gauges_.emplace_back();
    g.place = place;
  }
}

// `draws` needs an entry for each gauge. The returned reference is to the canvas itself, which the
// next call paints over.
const Image& PanelDrawing::draw(const std::vector<std::vector<ElementDraw>>& draws) {
  // Each face is put on the panel every frame, in panel order, so later gauges lie on
  // top; what no gauge covers keeps the background it was made with.
  for (size_t i = 0; i < gauges_.size(); ++i) {
    Gauge& g = gauges_[i];
    const FacePlacement& p = g.place;
    const bool resized = p.width != p.faceWidth || p.height != p.faceHeight;
    // The drawn flag matters for an empty list: it equals the initial empty g.draws, yet the face
    // still has to be made once.
    if (!g.drawn || !sameDraws(draws[i], g.draws)) {
      drawFace(g.face, p.faceWidth, p.faceHeight, background_, draws[i]);
      if (resized) g.scaler.scale(g.face, p.width, p.height, g.placed);
      g.draws = draws[i];
      g.drawn = true;
    }
    blit(canvas_, resized ? g.placed : g.face, p.x, p.y, false);
  }
  return canvas_;
}

}  // namespace bench
