#include "raster.h"

#include <cmath>

namespace bench {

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
  const double r = degrees * Pi / 180.0;
  const double c = std::cos(r), s = std::sin(r);
  // The turned image's extent around its pivot bounds the destination pixels.
  const double reach =
      std::hypot(std::max(pivotX, src.width - pivotX), std::max(pivotY, src.height - pivotY)) + 1;
  const int x0 = std::max(0, int(std::floor(atX - reach)));
  const int x1 = std::min(dst.width - 1, int(std::ceil(atX + reach)));
  const int y0 = std::max(0, int(std::floor(atY - reach)));
  const int y1 = std::min(dst.height - 1, int(std::ceil(atY + reach)));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      // Inverse mapping from the centre of the destination pixel.
      const double dx = x + 0.5 - atX, dy = y + 0.5 - atY;
      const double sx = c * dx + s * dy + pivotX;
      const double sy = -s * dx + c * dy + pivotY;
      const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
      if (ix < 0 || iy < 0 || ix >= src.width || iy >= src.height) continue;
      const uint32_t p = src.at(ix, iy);
      if (blackTransparent && p == 0) continue;
      dst.at(x, y) = p;
    }
  }
}

Image scaled(const Image& src, int w, int h) {
  if (w == src.width && h == src.height) return src;
  Image out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out.at(x, y) = src.at(int(int64_t(x) * src.width / w), int(int64_t(y) * src.height / h));
  return out;
}

double dialAngle(const std::vector<DialPoint>& table, double pivotX, double pivotY, double value) {
  if (table.empty()) return 0;
  std::vector<double> angles;
  for (const DialPoint& p : table) {
    double a = std::atan2(p.y - pivotY, p.x - pivotX) * 180.0 / Pi;
    // Clockwise order: unwrap so that the angles never fall.
    while (!angles.empty() && a < angles.back()) a += 360;
    angles.push_back(a);
  }
  if (!(value > table.front().value)) return angles.front();  // NaN too
  for (size_t i = 1; i < table.size(); ++i) {
    if (value <= table[i].value) {
      const double span = table[i].value - table[i - 1].value;
      const double f = span > 0 ? (value - table[i - 1].value) / span : 1;
      return angles[i - 1] + (angles[i] - angles[i - 1]) * f;
    }
  }
  return angles.back();
}

}  // namespace bench
