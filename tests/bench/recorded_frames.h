// The bench's drawing as recorded from its built-in scenarios (drawing/frames.txt and
// the bitmaps beside it, written by tests/fixtures/record_drawing.cpp under Wine):
// for each panel, where its gauges' faces go, every set of element draws a gauge
// showed, and the frames as runs of the same draws with a checksum of the panel the
// bench drew for them. Read back for the native drawing benchmark and tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "drawing/drawing.h"
#include "drawing/raster.h"

namespace bench {

struct RecordedPanel {
  std::string title;
  int width = 0, height = 0;
  uint32_t background = 0;
  std::vector<FacePlacement> gauges;
  // Every frame's draws as they came: states[g][s] is state s of gauge g.
  std::vector<std::vector<std::vector<ElementDraw>>> states;
  // Consecutive frames with the same draws, and the panel's checksum for them.
  struct Run {
    int frames = 0;
    uint64_t checksum = 0;
    std::vector<std::vector<ElementDraw>> draws;  // gauge by gauge
  };
  std::vector<Run> runs;
  int frames() const;
};

struct RecordedFrames {
  std::map<std::string, Image> bitmaps;  // the draws point into these
  std::vector<RecordedPanel> panels;
};

// Reads DIR/frames.txt and its bitmaps; false with *error saying what is wrong.
bool readRecordedFrames(const std::string& dir, RecordedFrames* out, std::string* error);

// FNV-1a over a picture's size and pixels: what the recording keeps of each frame.
inline uint64_t pictureChecksum(const Image& image) {
  uint64_t h = 0xCBF29CE484222325u;
  auto add = [&h](uint32_t word) {
    for (int i = 0; i < 4; ++i) h = (h ^ ((word >> (8 * i)) & 0xFF)) * 0x100000001B3u;
  };
  add(uint32_t(image.width));
  add(uint32_t(image.height));
  for (uint32_t p : image.pixels) add(p);
  return h;
}

}  // namespace bench
