// The naive drawing: each pixel on its own, the oracle for the bench's clipped row
// copies, needles turned only where they can land, and scaling's whole-factor and
// half-size steps and the weights it keeps between calls.
#include "raster_reference.h"

#include <algorithm>
#include <cmath>

namespace bench::reference {

void blit(Image& dst, const Image& src, int x, int y, bool blackTransparent) {
  for (int sy = 0; sy < src.height; ++sy) {
    const int dy = y + sy;
    if (dy < 0 || dy >= dst.height) continue;
    for (int sx = 0; sx < src.width; ++sx) {
      const int dx = x + sx;
      if (dx < 0 || dx >= dst.width) continue;
      const uint32_t c = src.at(sx, sy);
      if (blackTransparent && c == 0) continue;
      dst.at(dx, dy) = c;
    }
  }
}

void blitRotated(Image& dst, const Image& src, double pivotX, double pivotY, double atX, double atY,
                 double degrees, bool blackTransparent) {
  if (!std::isfinite(degrees) || !std::isfinite(atX) || !std::isfinite(atY)) return;
  const double r = degrees * Pi / 180.0;
  const double c = std::cos(r), s = std::sin(r);
  // The turned image's extent around its pivot bounds the destination pixels.
  const double reach =
      std::hypot(std::max(pivotX, src.width - pivotX), std::max(pivotY, src.height - pivotY)) + 1;
  const int x0 = int(std::max(0.0, std::floor(atX - reach)));
  const int x1 = int(std::min(dst.width - 1.0, std::ceil(atX + reach)));
  const int y0 = int(std::max(0.0, std::floor(atY - reach)));
  const int y1 = int(std::min(dst.height - 1.0, std::ceil(atY + reach)));
  // Source coordinates within this of the image are in range for int.
  const double limit = 1 << 20;
  for (int y = y0; y <= y1; ++y) {
    // Inverse mapping from the centre of each destination pixel, stepped along the row.
    const double dy = y + 0.5 - atY, dx0 = x0 + 0.5 - atX;
    double sx = c * dx0 + s * dy + pivotX;
    double sy = -s * dx0 + c * dy + pivotY;
    for (int x = x0; x <= x1; ++x, sx += c, sy -= s) {
      if (!(sx >= 0 && sy >= 0 && sx < limit && sy < limit)) continue;
      const int ix = int(sx), iy = int(sy);  // not negative: truncation is floor
      if (ix >= src.width || iy >= src.height) continue;
      const uint32_t p = src.at(ix, iy);
      if (blackTransparent && p == 0) continue;
      dst.at(x, y) = p;
    }
  }
}

namespace {

// For each of `out` pixels along an axis of `in` pixels: the source pixels it covers
// and how much of each, in 16.16 fixed point, the weights adding up to exactly 1.
struct Cover {
  int from;
  std::vector<uint32_t> weights;
};

constexpr uint32_t One = 1u << 16;

std::vector<Cover> covers(int in, int out) {
  std::vector<Cover> result(size_t(std::max(out, 0)));
  const double step = double(in) / out;
  for (int i = 0; i < out; ++i) {
    const double a = i * step, b = (i + 1) * step;
    Cover& c = result[size_t(i)];
    c.from = std::min(int(a), in - 1);
    uint32_t sum = 0;
    for (int s = c.from; s < in && s < b; ++s) {
      const double part = (std::min(b, s + 1.0) - std::max(a, double(s))) / step;
      c.weights.push_back(uint32_t(std::lround(part * One)));
      sum += c.weights.back();
    }
    if (c.weights.empty()) c.weights.push_back(0);
    // Rounding must not brighten or darken: the last weight takes up the difference.
    c.weights.back() += One - sum;
  }
  return result;
}

}  // namespace

Image scaled(const Image& src, int w, int h) {
  if (w == src.width && h == src.height) return src;
  Image out(w, h);
  if (src.width <= 0 || src.height <= 0 || w <= 0 || h <= 0) return out;
  const auto across = covers(src.width, w), down = covers(src.height, h);
  // Across each row first, then down each column, channel by channel, in integers:
  // a row's channel is kept with 8 bits of fraction, so that the column's sum of
  // 16.16 weights times it stays within 32 bits (255 * 256 * 65536 < 2^32).
  std::vector<uint32_t> rows(size_t(w) * src.height * 3);
  for (int y = 0; y < src.height; ++y) {
    const uint32_t* line = &src.pixels[size_t(y) * src.width];
    uint32_t* o = &rows[size_t(y) * w * 3];
    for (int x = 0; x < w; ++x, o += 3) {
      uint32_t r = 0, g = 0, b = 0;
      const Cover& c = across[size_t(x)];
      for (size_t k = 0; k < c.weights.size(); ++k) {
        const uint32_t p = line[c.from + int(k)], wk = c.weights[k];
        r += wk * (p >> 16 & 0xFF);
        g += wk * (p >> 8 & 0xFF);
        b += wk * (p & 0xFF);
      }
      o[0] = (r + 128) >> 8, o[1] = (g + 128) >> 8, o[2] = (b + 128) >> 8;
    }
  }
  constexpr uint32_t Half = 1u << 23;
  for (int y = 0; y < h; ++y) {
    const Cover& c = down[size_t(y)];
    for (int x = 0; x < w; ++x) {
      uint32_t r = Half, g = Half, b = Half;
      for (size_t k = 0; k < c.weights.size(); ++k) {
        const uint32_t* p = &rows[(size_t(c.from + int(k)) * w + x) * 3];
        const uint32_t wk = c.weights[k];
        r += wk * p[0];
        g += wk * p[1];
        b += wk * p[2];
      }
      out.at(x, y) = (r >> 24) << 16 | (g >> 24) << 8 | b >> 24;
    }
  }
  return out;
}

Panel::Panel(int width, int height, uint32_t background, std::vector<FacePlacement> gauges)
    : width_(width),
      height_(height),
      background_(background),
      gauges_(std::move(gauges)),
      last_(gauges_.size()) {}

Image Panel::draw(const std::vector<std::vector<ElementDraw>>& draws) {
  Image canvas(width_, height_, background_);
  for (size_t i = 0; i < gauges_.size(); ++i) {
    const FacePlacement& g = gauges_[i];
    Image picture(g.faceWidth, g.faceHeight, background_);
    for (const ElementDraw& d : draws[i]) {
      if (d.turned)
        reference::blitRotated(picture, *d.bitmap, d.pivotX, d.pivotY, d.atX, d.atY, d.degrees,
                               d.blackTransparent);
      else
        reference::blit(picture, *d.bitmap, d.x, d.y, d.blackTransparent);
    }
    Drawn& last = last_[i];
    if (picture.pixels != last.face.pixels || last.placed.width != g.width ||
        last.placed.height != g.height) {
      last.placed = reference::scaled(picture, g.width, g.height);
      last.face = picture;
    }
    reference::blit(canvas, last.placed, g.x, g.y, false);
  }
  return canvas;
}

}  // namespace bench::reference
