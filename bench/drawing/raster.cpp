#include "drawing/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bench {

void blit(Image& dst, const Image& src, int x, int y, bool blackTransparent) {
  // The rectangle the two share, found once; in 64 bits, so that no far position
  // overflows.
  const int64_t left = std::max<int64_t>(0, x), top = std::max<int64_t>(0, y);
  const int64_t right = std::min<int64_t>(dst.width, int64_t(x) + src.width);
  const int64_t bottom = std::min<int64_t>(dst.height, int64_t(y) + src.height);
  if (left >= right || top >= bottom) return;
  const size_t n = size_t(right - left);
  for (int64_t row = top; row < bottom; ++row) {
    const uint32_t* from = src.row(int(row - y)) + (left - x);
    uint32_t* to = dst.row(int(row)) + left;
    if (!blackTransparent) {
      std::memcpy(to, from, n * sizeof *to);
      continue;
    }
    for (size_t i = 0; i < n; ++i) to[i] = from[i] ? from[i] : to[i];
  }
}

namespace {

// Narrows [kFrom, kTo] to the steps k at which v0 + k * step can lie in [lo, hi],
// give or take a step.
void narrow(double v0, double step, double lo, double hi, double& kFrom, double& kTo) {
  if (step == 0) {
    if (!(v0 >= lo && v0 <= hi)) kFrom = kTo + 1;
    return;
  }
  double a = (lo - v0) / step, b = (hi - v0) / step;
  if (a > b) std::swap(a, b);
  kFrom = std::max(kFrom, std::floor(a) - 1);
  kTo = std::min(kTo, std::ceil(b) + 1);
}

}  // namespace

void blitRotated(Image& dst, const Image& src, double pivotX, double pivotY, double atX, double atY,
                 double degrees, bool blackTransparent) {
  if (!std::isfinite(degrees) || !std::isfinite(atX) || !std::isfinite(atY)) return;
  const double r = degrees * Pi / 180.0;
  const double c = std::cos(r), s = std::sin(r);
  // Any of these not a number or infinite makes every source coordinate one that
  // lies in no image: nothing would be drawn.
  if (!std::isfinite(c) || !std::isfinite(s) || !std::isfinite(pivotX) || !std::isfinite(pivotY) ||
      src.width <= 0 || src.height <= 0)
    return;
  // The turned image's extent around its pivot bounds the destination pixels, and
  // each row steps its source coordinates from the left of that square: a pixel's
  // coordinates are the ones stepped to it, rounding and all.
  const double reach =
      std::hypot(std::max(pivotX, src.width - pivotX), std::max(pivotY, src.height - pivotY)) + 1;
  const double left = std::max(0.0, std::floor(atX - reach));
  const double right = std::min(dst.width - 1.0, std::ceil(atX + reach));
  const double top = std::max(0.0, std::floor(atY - reach));
  const double bottom = std::min(dst.height - 1.0, std::ceil(atY + reach));
  if (!(left <= right && top <= bottom)) return;
  const int x0 = int(left), x1 = int(right);
  // Source coordinates within this of the image are in range for int.
  const double limit = 1 << 20;
  // How far stepped coordinates can stray from exact ones: half a unit in the last
  // place of the largest value a row holds, at each step of the longest row. As a
  // margin, in source pixels, around the image; where it would be that wide, every
  // pixel of the square is looked at.
  const double steps = x1 - x0 + 1;
  const double largest = std::fabs(pivotX) + std::fabs(pivotY) + 2 * reach + steps + 4;
  const double margin = 1 + (steps + 3) * largest * 0x1p-52;
  const bool bounded = margin < limit;
  // The rows the image can reach: its corners turned about the pivot.
  double rowFrom = top, rowTo = bottom;
  if (bounded) {
    double turnedTop = HUGE_VAL, turnedBottom = -HUGE_VAL;
    for (const double cx : {-margin, src.width + margin})
      for (const double cy : {-margin, src.height + margin}) {
        const double ty = s * (cx - pivotX) + c * (cy - pivotY);
        turnedTop = std::min(turnedTop, ty);
        turnedBottom = std::max(turnedBottom, ty);
      }
    rowFrom = std::max(top, std::floor(atY + turnedTop) - 1);
    rowTo = std::min(bottom, std::ceil(atY + turnedBottom) + 1);
    if (!(rowFrom <= rowTo)) return;
  }
  for (int y = int(rowFrom); y <= rowTo; ++y) {
    // Inverse mapping from the centre of each destination pixel, stepped along the row.
    const double dy = y + 0.5 - atY, dx0 = x0 + 0.5 - atX;
    double sx = c * dx0 + s * dy + pivotX;
    double sy = -s * dx0 + c * dy + pivotY;
    // Only where both coordinates can fall in the image is a pixel looked at; up to
    // there the coordinates are only stepped.
    double kFrom = 0, kTo = x1 - x0;
    if (bounded) {
      narrow(sx, c, -margin, src.width + margin, kFrom, kTo);
      narrow(sy, -s, -margin, src.height + margin, kFrom, kTo);
      if (!(kFrom <= kTo)) continue;
    }
    const int first = int(kFrom), last = int(kTo);
    for (int k = 0; k < first; ++k) sx += c, sy -= s;
    uint32_t* out = dst.row(y);
    for (int x = x0 + first; x <= x0 + last; ++x, sx += c, sy -= s) {
      if (!(sx >= 0 && sy >= 0 && sx < limit && sy < limit)) continue;
      const int ix = int(sx), iy = int(sy);  // not negative: truncation is floor
      if (ix >= src.width || iy >= src.height) continue;
      const uint32_t p = src.at(ix, iy);
      if (blackTransparent && p == 0) continue;
      out[x] = p;
    }
  }
}

namespace {

constexpr uint32_t One = 1u << 16;

}  // namespace

Scaler::Axis Scaler::axisOf(int in, int out) {
  Scaler::Axis axis;
  axis.in = in, axis.out = out;
  const double step = double(in) / out;
  for (int i = 0; i < out; ++i) {
    const double a = i * step, b = (i + 1) * step;
    const int from = std::min(int(a), in - 1);
    const size_t first = axis.weights.size();
    uint32_t sum = 0;
    for (int s = from; s < in && s < b; ++s) {
      const double part = (std::min(b, s + 1.0) - std::max(a, double(s))) / step;
      axis.weights.push_back(uint32_t(std::lround(part * One)));
      sum += axis.weights.back();
    }
    if (axis.weights.size() == first) axis.weights.push_back(0);
    // Rounding must not brighten or darken: the last weight takes up the difference.
    axis.weights.back() += One - sum;
    axis.from.push_back(from);
    axis.first.push_back(int(first));
    axis.count.push_back(int(axis.weights.size() - first));
  }
  // A weight of one takes the source channel through both passes unchanged: 256 times
  // it after the first, exactly it after the second.
  for (int i = 0; i < out; ++i) {
    int whole = -1;
    for (int k = 0; k < axis.count[size_t(i)]; ++k) {
      const uint32_t w = axis.weights[size_t(axis.first[size_t(i)] + k)];
      if (w == One && whole < 0)
        whole = axis.from[size_t(i)] + k;
      else if (w != 0)
        whole = -2;
    }
    if (whole < 0) {
      axis.picks.clear();
      break;
    }
    axis.picks.push_back(whole);
  }
  axis.halves = out > 0;
  for (int i = 0; i < out && axis.halves; ++i)
    axis.halves = axis.from[size_t(i)] == 2 * i && axis.count[size_t(i)] == 2 &&
                  axis.weights[size_t(axis.first[size_t(i)])] == One / 2 &&
                  axis.weights[size_t(axis.first[size_t(i)]) + 1] == One / 2;
  return axis;
}

void Scaler::scale(const Image& src, int w, int h, Image& out) {
  if (w == src.width && h == src.height) {
    out = src;
    return;
  }
  if (src.width <= 0 || src.height <= 0 || w <= 0 || h <= 0) {
    out = Image(w, h);
    return;
  }
  if (across_.in != src.width || across_.out != w) across_ = axisOf(src.width, w);
  if (down_.in != src.height || down_.out != h) down_ = axisOf(src.height, h);
  out.resize(w, h);
  if (!across_.picks.empty() && !down_.picks.empty()) {
    // Every result pixel is one source pixel: picked, and a row repeated as it is.
    for (int y = 0; y < h; ++y) {
      uint32_t* o = out.row(y);
      if (y > 0 && down_.picks[size_t(y)] == down_.picks[size_t(y) - 1]) {
        std::memcpy(o, out.row(y - 1), size_t(w) * sizeof *o);
        continue;
      }
      const uint32_t* line = src.row(down_.picks[size_t(y)]);
      for (int x = 0; x < w; ++x) o[x] = line[across_.picks[size_t(x)]] & 0xFFFFFF;
    }
    return;
  }
  if (across_.halves && down_.halves) {
    // Half of each: a channel c of two pixels is 128 (c1 + c2) after the pass across,
    // and four of them (2^23 + 2^22 (c1 + c2 + c3 + c4)) >> 24 after the pass down:
    // their rounded mean. Red and blue are added in one word, far enough apart.
    for (int y = 0; y < h; ++y) {
      const uint32_t *a = src.row(2 * y), *b = src.row(2 * y + 1);
      uint32_t* o = out.row(y);
      for (int x = 0; x < w; ++x, a += 2, b += 2) {
        const uint32_t redBlue = (a[0] & 0xFF00FF) + (a[1] & 0xFF00FF) + (b[0] & 0xFF00FF) +
                                 (b[1] & 0xFF00FF) + 0x020002;
        const uint32_t green =
            (a[0] & 0xFF00) + (a[1] & 0xFF00) + (b[0] & 0xFF00) + (b[1] & 0xFF00) + 0x200;
        o[x] = (redBlue >> 2 & 0xFF00FF) | (green >> 2 & 0xFF00);
      }
    }
    return;
  }
  // Across each row first, then down each column, channel by channel, in integers:
  // a row's channel is kept with 8 bits of fraction, so that the column's sum of
  // 16.16 weights times it stays within 32 bits (255 * 256 * 65536 < 2^32).
  const size_t across = size_t(w) * 3;
  rows_.resize(across * size_t(src.height));
  for (int y = 0; y < src.height; ++y) {
    const uint32_t* line = src.row(y);
    uint32_t* o = &rows_[size_t(y) * across];
    for (int x = 0; x < w; ++x, o += 3) {
      uint32_t r = 0, g = 0, b = 0;
      const uint32_t* weights = &across_.weights[size_t(across_.first[size_t(x)])];
      const uint32_t* p = line + across_.from[size_t(x)];
      for (int k = 0; k < across_.count[size_t(x)]; ++k) {
        const uint32_t wk = weights[k];
        r += wk * (p[k] >> 16 & 0xFF);
        g += wk * (p[k] >> 8 & 0xFF);
        b += wk * (p[k] & 0xFF);
      }
      o[0] = (r + 128) >> 8, o[1] = (g + 128) >> 8, o[2] = (b + 128) >> 8;
    }
  }
  constexpr uint32_t Half = 1u << 23;
  sums_.resize(across);
  for (int y = 0; y < h; ++y) {
    // The rows a result row covers, each added in whole with its weight.
    std::fill(sums_.begin(), sums_.end(), Half);
    const uint32_t* weights = &down_.weights[size_t(down_.first[size_t(y)])];
    for (int k = 0; k < down_.count[size_t(y)]; ++k) {
      const uint32_t wk = weights[k];
      const uint32_t* p = &rows_[size_t(down_.from[size_t(y)] + k) * across];
      for (size_t i = 0; i < across; ++i) sums_[i] += wk * p[i];
    }
    uint32_t* o = out.row(y);
    for (int x = 0; x < w; ++x) {
      const uint32_t* sum = &sums_[size_t(x) * 3];
      o[x] = (sum[0] >> 24) << 16 | (sum[1] >> 24) << 8 | sum[2] >> 24;
    }
  }
}

Image scaled(const Image& src, int w, int h) {
  Image out;
  Scaler().scale(src, w, h, out);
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
