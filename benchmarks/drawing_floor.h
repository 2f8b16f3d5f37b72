// The least work the bench's drawn frame can be, for comparison with its drawing: the
// same panel, pixel for pixel, from the same element draws. Like the bench, it puts
// the panel together every frame from each gauge's face at its place, and draws and
// scales a face again only when its draws changed; beyond that nothing is spent. A
// bitmap's pixels that are not pure black are found once, as runs along each row, and
// copied run by run where black is transparent; an opaque bitmap is copied a row at a
// time; a face placed at a whole multiple of its size, or at exactly half, is scaled
// by the integer steps that give what the area filter gives there. Needles are turned,
// and other sizes scaled, by the bench's own routines (raster.h), which look only at
// the pixels a needle can cover. Not the bench's drawing: its measure.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "drawing/drawing.h"
#include "drawing/raster.h"

namespace bench::floor {

class Panel {
 public:
  Panel(int width, int height, uint32_t background, const std::vector<FacePlacement>& places)
      : background_(background), canvas_(width, height, background) {
    for (const FacePlacement& p : places) {
      Gauge& g = gauges_.emplace_back();
      g.place = p;
    }
  }

  const Image& draw(const std::vector<std::vector<ElementDraw>>& draws) {
    for (size_t i = 0; i < gauges_.size(); ++i) {
      Gauge& g = gauges_[i];
      const FacePlacement& p = g.place;
      const bool same = p.width == p.faceWidth && p.height == p.faceHeight;
      if (!g.drawn || !sameDraws(draws[i], g.draws)) {
        drawFace(g, draws[i]);
        if (!same) place(g);
        g.draws = draws[i];
        g.drawn = true;
      }
      const Image& shown = same ? g.face : g.placed;
      copy(shown, p.x, p.y);
    }
    return canvas_;
  }

 private:
  struct Gauge {
    FacePlacement place;
    bool drawn = false;
    std::vector<ElementDraw> draws;
    Image face, placed;
    Scaler scaler;
  };
  // A bitmap's pixels that are not pure black: for row y, the [begin, end) pairs from
  // spans[first[y]] up to spans[first[y + 1]].
  struct Runs {
    std::vector<int> first, spans;
  };

  const Runs& runsOf(const Image& bitmap) {
    auto [it, added] = runs_.try_emplace(&bitmap);
    Runs& r = it->second;
    if (!added) return r;
    for (int y = 0; y < bitmap.height; ++y) {
      r.first.push_back(int(r.spans.size()));
      const uint32_t* line = bitmap.row(y);
      for (int x = 0; x < bitmap.width;) {
        while (x < bitmap.width && line[x] == 0) ++x;
        const int begin = x;
        while (x < bitmap.width && line[x] != 0) ++x;
        if (x > begin) r.spans.insert(r.spans.end(), {begin, x});
      }
    }
    r.first.push_back(int(r.spans.size()));
    return r;
  }

  // An unturned bitmap onto the face, clipped once.
  void put(Image& face, const ElementDraw& d) {
    const Image& b = *d.bitmap;
    const int64_t left = std::max<int64_t>(0, d.x), top = std::max<int64_t>(0, d.y);
    const int64_t right = std::min<int64_t>(face.width, int64_t(d.x) + b.width);
    const int64_t bottom = std::min<int64_t>(face.height, int64_t(d.y) + b.height);
    if (left >= right || top >= bottom) return;
    if (!d.blackTransparent) {
      for (int64_t y = top; y < bottom; ++y)
        std::memcpy(face.row(int(y)) + left, b.row(int(y - d.y)) + (left - d.x),
                    size_t(right - left) * 4);
      return;
    }
    const Runs& r = runsOf(b);
    const int from = int(left - d.x), to = int(right - d.x);  // in the bitmap
    for (int64_t y = top; y < bottom; ++y) {
      const int by = int(y - d.y);
      uint32_t* out = face.row(int(y));
      const uint32_t* in = b.row(by);
      for (int k = r.first[size_t(by)]; k < r.first[size_t(by) + 1]; k += 2) {
        const int begin = std::max(from, r.spans[size_t(k)]);
        const int end = std::min(to, r.spans[size_t(k) + 1]);
        if (begin < end) std::memcpy(out + (d.x + begin), in + begin, size_t(end - begin) * 4);
      }
    }
  }

  void drawFace(Gauge& g, const std::vector<ElementDraw>& draws) {
    Image& face = g.face;
    face.resize(g.place.faceWidth, g.place.faceHeight);
    const ElementDraw* first = draws.empty() ? nullptr : &draws.front();
    if (!(first && !first->turned && !first->blackTransparent && first->x <= 0 && first->y <= 0 &&
          int64_t(first->x) + first->bitmap->width >= face.width &&
          int64_t(first->y) + first->bitmap->height >= face.height))
      std::fill(face.pixels.begin(), face.pixels.end(), background_);
    for (const ElementDraw& d : draws)
      if (d.turned)
        blitRotated(face, *d.bitmap, d.pivotX, d.pivotY, d.atX, d.atY, d.degrees,
                    d.blackTransparent);
      else
        put(face, d);
  }

  void place(Gauge& g) {
    const Image& face = g.face;
    Image& out = g.placed;
    const int w = g.place.width, h = g.place.height;
    if (face.width > 0 && face.height > 0 && w % face.width == 0 && h % face.height == 0) {
      // Each pixel repeated: a row built once, then copied.
      const int kx = w / face.width, ky = h / face.height;
      out.resize(w, h);
      for (int y = 0; y < face.height; ++y) {
        const uint32_t* in = face.row(y);
        uint32_t* o = out.row(y * ky);
        for (int x = 0; x < w; ++x) o[x] = in[x / kx] & 0xFFFFFF;
        for (int k = 1; k < ky; ++k) std::memcpy(out.row(y * ky + k), o, size_t(w) * 4);
      }
      return;
    }
    if (w > 0 && h > 0 && face.width == 2 * w && face.height == 2 * h) {
      // Each pixel the rounded mean of the four it covers, red with blue in one word.
      out.resize(w, h);
      for (int y = 0; y < h; ++y) {
        const uint32_t *a = face.row(2 * y), *b = face.row(2 * y + 1);
        uint32_t* o = out.row(y);
        for (int x = 0; x < w; ++x, a += 2, b += 2) {
          const uint32_t rb = (a[0] & 0xFF00FF) + (a[1] & 0xFF00FF) + (b[0] & 0xFF00FF) +
                              (b[1] & 0xFF00FF) + 0x020002;
          const uint32_t gg =
              (a[0] & 0xFF00) + (a[1] & 0xFF00) + (b[0] & 0xFF00) + (b[1] & 0xFF00) + 0x200;
          o[x] = (rb >> 2 & 0xFF00FF) | (gg >> 2 & 0xFF00);
        }
      }
      return;
    }
    g.scaler.scale(face, w, h, out);
  }

  // A placed face onto the panel, row by row.
  void copy(const Image& shown, int x, int y) {
    const int left = std::max(0, x), top = std::max(0, y);
    const int right = std::min(canvas_.width, x + shown.width);
    const int bottom = std::min(canvas_.height, y + shown.height);
    for (int row = top; row < bottom; ++row)
      std::memcpy(canvas_.row(row) + left, shown.row(row - y) + (left - x),
                  size_t(std::max(0, right - left)) * 4);
  }

  uint32_t background_;
  std::vector<Gauge> gauges_;
  std::map<const Image*, Runs> runs_;
  Image canvas_;
};

}  // namespace bench::floor
