/*
 * Finds the mouse area under a point by walking the rows once with a stack of open parents, each
 * entry holding its summed origin and the tooltip in force there.
 */
#include "testhost/mouse.h"

#include <vector>

namespace testhost {

MouseHit hitTest(const gauge::MouseRect* list, int x, int y) {
  struct Open {
    int originX, originY;
    std::string tooltip;
  };
  std::vector<Open> open{{0, 0, {}}};
  // A list without its end row is the module's fault; stop at a generous bound
  // rather than run through memory.
  for (int i = 0; i < 4096 && list[i].rowKind != gauge::MouseRowEnd; ++i) {
    const gauge::MouseRect& row = list[i];
    const Open& inner = open.back();
    switch (row.rowKind) {
      case gauge::MouseRowParent:
        // The new entry is complete before push_back can move the vector, which would leave inner
        // dangling.
        open.push_back({inner.originX + row.boxX, inner.originY + row.boxY, inner.tooltip});
        break;
      case gauge::MouseRowParentEnd:
        // The base entry is never popped, so open.back() stays valid after a surplus end row.
        if (open.size() > 1) open.pop_back();
        break;
      case gauge::MouseRowTooltip:
        if (row.tooltipText) open.back().tooltip = row.tooltipText;
        break;
      case gauge::MouseRowChild: {
        const int left = inner.originX + row.boxX;
        const int top = inner.originY + row.boxY;
        // Right and bottom edges are exclusive: left 15 and width 8 take x from 15 to 22.
        if (x >= left && x < left + row.boxWidth && y >= top && y < top + row.boxHeight)
          return {&row, inner.tooltip};
        break;
      }
      default: break;
    }
  }
  return {};
}

}  // namespace testhost
