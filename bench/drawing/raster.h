// What the bench draws with: RGB images, blits with pure black as transparency,
// rotation about a pivot, scaling, and the needle's angle from its dial table.
// Free of Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

inline constexpr double Pi = 3.14159265358979323846;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, rows top-down

  Image() = default;
  Image(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * h, fill) {}
  uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
  uint32_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
  uint32_t* row(int y) { return pixels.data() + size_t(y) * width; }
  const uint32_t* row(int y) const { return pixels.data() + size_t(y) * width; }
  // Made w x h, its storage kept where it can be; the pixels are whatever was there,
  // for a caller that writes every one.
  void resize(int w, int h) {
    width = w, height = h;
    pixels.resize(size_t(w) * h);
  }
};

// Copies `src` with its top-left at (x, y); with `blackTransparent` pure black
// pixels are left out.
void blit(Image& dst, const Image& src, int x, int y, bool blackTransparent);

// Draws `src` turned clockwise (screen coordinates, y down) by `degrees` about its
// pixel (pivotX, pivotY), which lands on (atX, atY) of `dst`.
void blitRotated(Image& dst, const Image& src, double pivotX, double pivotY, double atX, double atY,
                 double degrees, bool blackTransparent);

// Scaled to w x h by area: each pixel of the result is the mean of the source area
// it covers, weighted by how much of each source pixel it covers. A reduction
// averages (a fine rim or small text stays whole instead of dotted); an enlargement
// by a whole factor repeats pixels exactly, by another factor blends only where a
// result pixel straddles two source pixels.
Image scaled(const Image& src, int w, int h);

// The same filter for pictures scaled again and again: its weights are worked out
// again only when a size changes, and its buffers are kept.
class Scaler {
 public:
  // What scaled(src, w, h) returns, into `out`.
  void scale(const Image& src, int w, int h, Image& out);

  // Along one axis, for each result pixel: the first source pixel it covers and how
  // much of it and of each next one, in 16.16 fixed point, the weights adding up to
  // exactly 1.
  struct Axis {
    int in = -1, out = -1;
    std::vector<int> from, count, first;  // first: where its weights start
    std::vector<uint32_t> weights;
    // Where every result pixel is all of one source pixel (a whole-factor enlargement),
    // which one; empty otherwise.
    std::vector<int> picks;
    // Whether every result pixel is half of each of two source pixels (exactly half
    // the size).
    bool halves = false;
  };
  // The weights for `out` pixels along an axis of `in` pixels.
  static Axis axisOf(int in, int out);

 private:
  Axis across_, down_;
  std::vector<uint32_t> rows_, sums_;  // the pass across, and one row of the pass down
};

// One row of a needle's dial table, as read from the module.
struct DialPoint {
  double x, y, value;
};

// The needle's direction for `value`, in degrees clockwise from +x (screen
// coordinates), interpolated by angle between the table's points around the pivot.
// Below the first value it points at the first point, above the last at the last.
double dialAngle(const std::vector<DialPoint>& table, double pivotX, double pivotY, double value);

}  // namespace bench
