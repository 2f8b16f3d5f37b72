// Lettering for pictures the bench draws itself (the envelope's charts, a missing
// gauge's placeholder): DejaVu Sans at 11 pixels (chart_font.h), printable ASCII and
// typographic double quotes. Free of Windows.
#pragma once

#include <cstdint>
#include <string>

#include "drawing/raster.h"

namespace bench {

// How many pixels `text` takes along its line.
int textWidth(const std::string& text);

// `text` lettered by coverage over what is there, in `colour`, from (x, y) as its top
// left (anchor 0), top centre (1) or top right (2); `up` turns it to read upwards,
// from (x, y) as its bottom left. What falls outside the image is left out.
void letter(Image& img, int x, int y, const std::string& text, uint32_t colour, int anchor = 0,
            bool up = false);

}  // namespace bench
