/*
 * Turns the gauges' element records into lists of draws and has a PanelDrawing compose them.
 * render fills draws_ with the gauges first and the placeholders after them, the order
 * facePlacements uses, so that each list meets its own place. The draws point into the bitmap
 * cache and the panel's placeholder pictures, which must therefore outlive them.
 */
#include "engine/painter.h"

#include <algorithm>
#include <cmath>

#include "testhost/image.h"
#include "testhost/records_check.h"

namespace bench {
namespace {

Image toImage(const testhost::Bitmap& b) {
  Image img(b.width, b.height);
  img.pixels = b.pixels;
  return img;
}

}  // namespace

const Image& Painter::bitmap(testhost::Module* module, unsigned id, std::string* error) {
  auto key = std::make_pair(module, id);
  auto it = bitmaps_.find(key);
  if (it != bitmaps_.end()) return it->second;
  std::string why;
  auto b = testhost::loadBitmap(module->handle(), id, 1033, &why);
  if (!b && error) *error = why;
  // A failed load is kept as an empty image too, so it is not tried again every frame. Map entries
  // do not move, so references handed out earlier survive this insertion.
  return bitmaps_[key] = b ? toImage(*b) : Image();
}

void Painter::elementDraws(const GaugeOnPanel& g,
                           const std::map<const gauge::ElementHeader*, double>& needleValues,
                           std::vector<ElementDraw>& draws) {
  draws.clear();
  for (gauge::ElementHeader* e : g.elements) {
    // Skipping comes before the bitmap lookup, so a hidden element is not decoded until it is
    // first shown.
    if (e->imageFlags & gauge::ImageHidden) continue;
    ElementDraw d;
    // An element whose bitmap is missing or unreadable draws an empty one: nothing.
    d.bitmap = &bitmap(g.module, e->resourceId, nullptr);
    d.blackTransparent = e->imageFlags & gauge::ImageBlackTransparent;
    if (e->elementKind == gauge::ElementKindNeedle) {
      auto* needle = reinterpret_cast<gauge::NeedleElement*>(e);
      dialTable_.clear();
      // The count comes from the module's record, so it is capped before the points are read.
      for (uint32_t i = 0; i < std::min(needle->scalePointCount, testhost::MaxScalePoints); ++i)
        dialTable_.push_back({double(needle->scalePoints[i].x), double(needle->scalePoints[i].y),
                              needle->scalePoints[i].value});
      const auto value = needleValues.find(e);
      const double pointAt = dialAngle(dialTable_, e->positionX, e->positionY,
                                       value != needleValues.end() ? value->second : 0.0);
      // The needle bitmap points where the reference point lies when unturned.
      const double unturned = std::atan2(needle->referencePoint.y - double(e->positionY),
                                         needle->referencePoint.x - double(e->positionX)) *
                              180.0 / Pi;
      d.turned = true;
      // The offset is the pivot in the needle's bitmap and the position is where it lands on the
      // gauge; the half moves both to the pixel's centre.
      d.pivotX = e->offsetX + 0.5, d.pivotY = e->offsetY + 0.5;
      d.atX = e->positionX + 0.5, d.atY = e->positionY + 0.5;
      // With the reference point straight above the position, unturned is -90, so a dial angle of
      // 0 turns the needle by 90 degrees.
      d.degrees = pointAt - unturned;
    } else {
      d.x = e->positionX, d.y = e->positionY;
    }
    draws.push_back(d);
  }
}

const Image& Painter::render(const LoadedPanel& panel,
                             const std::map<const gauge::ElementHeader*, double>& needleValues) {
  const size_t faces = panel.gauges.size() + panel.placeholders.size();
  // The number of faces alone decides on a rebuild; while it stays the same, the placements
  // already taken are reused.
  if (drawing_.gaugeCount() != faces)
    drawing_ = PanelDrawing(panel.width, panel.height, PanelColour, facePlacements(panel));
  draws_.resize(faces);
  for (size_t i = 0; i < panel.gauges.size(); ++i)
    elementDraws(panel.gauges[i], needleValues, draws_[i]);
  // A placeholder is its picture, the same every frame.
  for (size_t i = 0; i < panel.placeholders.size(); ++i)
    draws_[panel.gauges.size() + i] = {ElementDraw{&panel.placeholders[i].picture}};
  return drawing_.draw(draws_);
}

// Index i here must be the face that render puts at draws_[i]. A placeholder's picture is made at
// its placed size, so it needs no scaling.
std::vector<FacePlacement> facePlacements(const LoadedPanel& panel) {
  std::vector<FacePlacement> places;
  for (const GaugeOnPanel& g : panel.gauges)
    places.push_back({g.backgroundWidth, g.backgroundHeight, g.placement.x, g.placement.y,
                      g.placement.width, g.placement.height});
  for (const Placeholder& h : panel.placeholders)
    places.push_back({h.picture.width, h.picture.height, h.placement.x, h.placement.y,
                      h.placement.width, h.placement.height});
  return places;
}

}  // namespace bench
