// Hit-testing of a gauge's mouse area list as the host does it: rows in order, child
// boxes relative to the innermost open parent, the first child that holds the point
// wins.
#pragma once

#include <string>

#include "gauge/records.h"

namespace testhost {

struct MouseHit {
  const gauge::MouseRect* child = nullptr;  // null: no area holds the point
  std::string tooltip;                      // of the innermost parent with one
};

// (x, y) in pixels of the gauge's background bitmap.
MouseHit hitTest(const gauge::MouseRect* list, int x, int y);

}  // namespace testhost
