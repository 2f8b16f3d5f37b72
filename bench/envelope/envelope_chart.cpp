#include "envelope/envelope_chart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <tuple>

#include "core/text.h"
#include "drawing/lettering.h"

namespace bench {
namespace {

constexpr int PlotPixels = 400;
constexpr int Left = 96, Top = 56, NoteLine = 14, Bottom = 78, PanelGap = 36, LegendWidth = 200;
// Labelled ticks at least this far apart; gridlines half a step apart where that is
// still this far.
constexpr double XTickGap = 45, YTickGap = 34, GridGap = 14;
constexpr uint32_t Ink = 0x000000, Grey = 0x777777, LineInk = 0x111111;

std::string colourText(uint32_t c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", c & 0xFFFFFF);
  return text;
}

std::string fixed(double v, int decimals) {
  char text[48];
  if (!(std::fabs(v) < 1e12)) {
    std::snprintf(text, sizeof text, "%.3g", v);
    return text;
  }
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  std::string s = text;
  // "762" for 762.0, "0" for 0.000; no minus for a value that rounds to nothing.
  if (s.find('.') != std::string::npos) {
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
  }
  if (s[0] == '-' && s.find_first_not_of("-0") == std::string::npos) s.erase(0, 1);
  return s;
}

// Three significant digits and no more, never in exponent form: what a reader needs
// of a value found by bisection ("1500" for 1499.43, "44.8", "0.866").
std::string roundedValue(double v) {
  if (v == 0 || !std::isfinite(v)) return fixed(v, 0);
  const int magnitude = int(std::floor(std::log10(std::fabs(v))));
  const double unit = std::pow(10, magnitude - 2);
  return fixed(std::round(v / unit) * unit, std::max(0, 2 - magnitude));
}

// Ticks at 1, 2, 2.5 or 5 times a power of ten, the finest at least `gap` pixels
// apart over `pixels`; *step is their spacing.
std::vector<double> ticksOf(double from, double to, double pixels, double gap, double* step) {
  const double span = std::fabs(to - from);
  *step = 1;
  if (!(span > 0) || !(pixels > 0)) return {from};
  const double least = span * gap / pixels;
  const double power = std::pow(10, std::floor(std::log10(least)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (m * power >= least * (1 - 1e-9)) {
      *step = m * power;
      break;
    }
  std::vector<double> ticks;
  const double lo = std::min(from, to), hi = std::max(from, to);
  for (double k = std::ceil(lo / *step - 1e-9); k * *step <= hi + 1e-9 * *step; k += 1)
    ticks.push_back(std::fabs(k) < 0.5 ? 0 : k * *step);
  return ticks;
}

// Decimals enough for every multiple of `step`: 0 for 500, 1 for 2.5, 2 for 0.25.
int decimalsOf(double step) {
  for (int d = 0; d < 6; ++d) {
    const double scaled = step * std::pow(10, d);
    if (std::fabs(scaled - std::round(scaled)) < 1e-6 * scaled) return d;
  }
  return 6;
}

// The simulator's value of a tick to a hundredth of a tick's step in its unit: the
// whole m/s x 256 of 500 ft/min ("-650"), a tenth of a metre of 250 ft ("76.2").
int simDecimals(const ChartAxis& a, double step) {
  const double simStep = std::fabs(a.toSim(step));
  if (!(simStep > 0)) return 0;
  return std::clamp(int(std::ceil(std::log10(100 / simStep) - 1e-9)), 0, 6);
}

std::string axisTitle(const ChartAxis& a) {
  return a.label + ", " + a.unit;
}

std::string greyCaption(const ChartAxis& a) {
  const std::string whose = a.simOf.empty() ? std::string("the simulator's") : a.simOf;
  // "the simulator's needle, ...", "the simulator's speed, knots x 128, assumed"
  const bool possessive = whose.size() > 2 && whose.compare(whose.size() - 2, 2, "'s") == 0;
  return "grey: " + whose + (possessive ? " " : ", ") + a.simUnit;
}

std::vector<std::string> noteLines(const std::string& note) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= note.size() && !note.empty()) {
    const size_t end = note.find('\n', at);
    lines.push_back(note.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// What a chart is drawn of, the same for the SVG and the picture: positions in the
// chart's pixels, y downwards.
struct Shape {
  enum Kind { Box, Stroke, Words, Area, Dot } kind = Box;
  // Box: the rectangle; Stroke: from (x, y) to (w, h); Dot: at (x, y), w its radius
  double x = 0, y = 0, w = 0, h = 0;
  uint32_t colour = 0;
  double opacity = 1;
  double width = 1;  // Stroke: pixels
  bool outline = false;
  uint32_t outlineColour = 0;
  std::string text;  // Words: top left (anchor 0), top centre (1) or top right (2) at (x, y)
  int anchor = 0;
  bool up = false, small = false, bold = false, backed = false;
  std::vector<std::pair<double, double>> points;  // Area
  std::string group;                              // the SVG group it goes in, if any
};

struct Scene {
  std::vector<Shape> shapes;
  void box(double x, double y, double w, double h, uint32_t colour, const std::string& group = {}) {
    Shape s;
    s.kind = Shape::Box;
    s.x = x, s.y = y, s.w = w, s.h = h, s.colour = colour, s.group = group;
    shapes.push_back(s);
  }
  void swatch(double x, double y, double size, uint32_t colour) {
    Shape s;
    s.kind = Shape::Box;
    s.x = x, s.y = y, s.w = size, s.h = size, s.colour = colour;
    s.outline = true, s.outlineColour = Ink;
    shapes.push_back(s);
  }
  void frame(double x, double y, double w, double h) {
    stroke(x - 0.5, y - 0.5, x + w + 0.5, y - 0.5, Ink);
    stroke(x - 0.5, y + h + 0.5, x + w + 0.5, y + h + 0.5, Ink);
    stroke(x - 0.5, y - 0.5, x - 0.5, y + h + 0.5, Ink);
    stroke(x + w + 0.5, y - 0.5, x + w + 0.5, y + h + 0.5, Ink);
  }
  void stroke(double x1, double y1, double x2, double y2, uint32_t colour, double opacity = 1,
              double width = 1, const std::string& group = {}) {
    Shape s;
    s.kind = Shape::Stroke;
    s.x = x1, s.y = y1, s.w = x2, s.h = y2, s.colour = colour, s.opacity = opacity;
    s.width = width, s.group = group;
    shapes.push_back(s);
  }
  void words(double x, double y, const std::string& text, uint32_t colour, int anchor = 0,
             bool small = false) {
    Shape s;
    s.kind = Shape::Words;
    s.x = x, s.y = y, s.text = text, s.colour = colour, s.anchor = anchor, s.small = small;
    shapes.push_back(s);
  }
  void area(std::vector<std::pair<double, double>> points, uint32_t colour, double opacity) {
    Shape s;
    s.kind = Shape::Area;
    s.points = std::move(points), s.colour = colour, s.opacity = opacity;
    shapes.push_back(s);
  }
  void dot(double x, double y, double r, uint32_t colour, const std::string& group = {}) {
    Shape s;
    s.kind = Shape::Dot;
    s.x = x, s.y = y, s.w = r, s.colour = colour, s.group = group;
    shapes.push_back(s);
  }
};

// Pixel of a value along an axis of `pixels` from `origin` (y grows downwards).
double along(const ChartAxis& a, double v, double origin, double pixels, bool down) {
  const double f = (v - a.from) / (a.to - a.from);
  return down ? origin + pixels - f * pixels : origin + f * pixels;
}

// The boundary lines of a panel: through the bisected point of each change between
// neighbouring cells, joined across each square of four cell centres (two changes:
// a segment; three or four, where regions meet: each to their middle), and carried
// on straight to the plot's edge from the outermost cells.
std::vector<std::array<double, 4>> boundaryLines(const Chart& chart, size_t panel) {
  const int cols = chart.columns, rows = chart.rows;
  const ChartPanel& p = chart.panels[panel];
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> alongRow(size_t(cols) * rows, nan), alongColumn(size_t(cols) * rows, nan);
  for (const ChartBoundary& b : chart.boundaries) {
    if (b.panel != panel || b.column < 0 || b.row < 0 || b.column >= cols || b.row >= rows)
      continue;
    (b.alongColumn ? alongColumn : alongRow)[size_t(b.row) * cols + b.column] = b.at;
  }
  // The change between cell (c, r) and its right neighbour, or its upper one; false if none.
  auto rowChange = [&](int c, int r, std::pair<double, double>* at) {
    if (p.at(c, r, cols) == p.at(c + 1, r, cols)) return false;
    const double x = alongRow[size_t(r) * cols + c];
    *at = {std::isnan(x) ? (chart.columnValue(c) + chart.columnValue(c + 1)) / 2 : x,
           chart.rowValue(r)};
    return true;
  };
  auto columnChange = [&](int c, int r, std::pair<double, double>* at) {
    if (p.at(c, r, cols) == p.at(c, r + 1, cols)) return false;
    const double y = alongColumn[size_t(r) * cols + c];
    *at = {chart.columnValue(c),
           std::isnan(y) ? (chart.rowValue(r) + chart.rowValue(r + 1)) / 2 : y};
    return true;
  };
  std::vector<std::array<double, 4>> lines;
  for (int r = 0; r + 1 < rows; ++r)
    for (int c = 0; c + 1 < cols; ++c) {
      std::pair<double, double> at[4];
      int n = 0;
      n += rowChange(c, r, &at[n]);
      n += rowChange(c, r + 1, &at[n]);
      n += columnChange(c, r, &at[n]);
      n += columnChange(c + 1, r, &at[n]);
      if (n == 2) lines.push_back({at[0].first, at[0].second, at[1].first, at[1].second});
      if (n < 3) continue;
      double mx = 0, my = 0;
      for (int i = 0; i < n; ++i) mx += at[i].first / n, my += at[i].second / n;
      for (int i = 0; i < n; ++i) lines.push_back({at[i].first, at[i].second, mx, my});
    }
  std::pair<double, double> at;
  for (int c = 0; c + 1 < cols; ++c) {
    if (rowChange(c, 0, &at)) lines.push_back({at.first, at.second, at.first, chart.y.from});
    if (rowChange(c, rows - 1, &at)) lines.push_back({at.first, at.second, at.first, chart.y.to});
  }
  for (int r = 0; r + 1 < rows; ++r) {
    if (columnChange(0, r, &at)) lines.push_back({at.first, at.second, chart.x.from, at.second});
    if (columnChange(cols - 1, r, &at))
      lines.push_back({at.first, at.second, chart.x.to, at.second});
  }
  return lines;
}

// The legend's entry for the boundary lines, drawn as a stretch of one.
constexpr const char* BoundaryLegend = "boundary, bisected";

void cellsScene(const Chart& chart, const ChartLayout& l, Scene& scene) {
  const double cw = double(l.plotWidth) / std::max(1, chart.columns);
  const double rh = double(l.plotHeight) / std::max(1, chart.rows);
  const std::vector<ChartMark> marks = marksOf(chart);
  double xStep = 1, yStep = 1;
  const std::vector<double> xTicks =
      ticksOf(chart.x.from, chart.x.to, l.plotWidth, XTickGap, &xStep);
  const std::vector<double> yTicks =
      ticksOf(chart.y.from, chart.y.to, l.plotHeight, YTickGap, &yStep);
  for (size_t p = 0; p < l.plotLeft.size(); ++p) {
    const int px = l.plotLeft[p], py = l.plotTop;
    const double right = px + l.plotWidth, bottom = py + l.plotHeight;
    if (p < chart.panels.size()) {
      const ChartPanel& panel = chart.panels[p];
      Shape title;
      title.kind = Shape::Words;
      title.x = px, title.y = py - 16, title.text = panel.title, title.bold = true;
      scene.shapes.push_back(title);
      // One rectangle for each run of equal cells along a row.
      for (int r = 0; r < chart.rows; ++r)
        for (int c = 0; c < chart.columns;) {
          const uint8_t v = panel.at(c, r, chart.columns);
          int e = c + 1;
          while (e < chart.columns && panel.at(e, r, chart.columns) == v) ++e;
          scene.box(px + c * cw, py + (chart.rows - 1 - r) * rh, (e - c) * cw, rh,
                    v < chart.regions.size() ? chart.regions[v].colour : 0x000000, "cells");
          c = e;
        }
    }
    // Gridlines over the cells, at the ticks and half-way between where there is room.
    auto grid = [&](const ChartAxis& a, const std::vector<double>& ticks, double step,
                    bool vertical) {
      const double pixels = vertical ? l.plotWidth : l.plotHeight;
      const bool halves = step / 2 * pixels / std::fabs(a.to - a.from) >= GridGap;
      std::vector<std::pair<double, double>> at;  // value, opacity
      for (double t : ticks) {
        at.push_back({t, 0.22});
        if (halves) at.push_back({t + step / 2, 0.1});
      }
      if (halves && !ticks.empty()) at.push_back({ticks.front() - step / 2, 0.1});
      for (const auto& [v, opacity] : at) {
        if (v <= std::min(a.from, a.to) || v >= std::max(a.from, a.to)) continue;
        if (vertical) {
          const double x = std::round(along(a, v, px, l.plotWidth, false)) + 0.5;
          scene.stroke(x, py, x, bottom, Ink, opacity, 1, "grid");
        } else {
          const double y = std::round(along(a, v, py, l.plotHeight, true)) + 0.5;
          scene.stroke(px, y, right, y, Ink, opacity, 1, "grid");
        }
      }
    };
    grid(chart.x, xTicks, xStep, true);
    grid(chart.y, yTicks, yStep, false);
    if (p < chart.panels.size()) {
      for (const auto& line : boundaryLines(chart, p))
        scene.stroke(along(chart.x, line[0], px, l.plotWidth, false),
                     along(chart.y, line[1], py, l.plotHeight, true),
                     along(chart.x, line[2], px, l.plotWidth, false),
                     along(chart.y, line[3], py, l.plotHeight, true), LineInk, 1, 1.4, "boundary");
      // The marks: each straight stretch's value beside it, each bend's at it, each
      // at the first of a few places that keeps inside the plot and off the others.
      // The longest stretches first, then the bends; a value named once a panel.
      std::vector<const ChartMark*> order;
      for (const ChartMark& m : marks)
        if (m.panel == p) order.push_back(&m);
      std::stable_sort(order.begin(), order.end(), [](const ChartMark* a, const ChartMark* b) {
        const double la = a->bend ? -1 : std::fabs(a->to - a->from);
        const double lb = b->bend ? -1 : std::fabs(b->to - b->from);
        return la > lb;
      });
      std::vector<std::array<double, 4>> taken;  // left, top, right, bottom
      std::vector<std::string> named;
      for (const ChartMark* mark : order) {
        const ChartMark& m = *mark;
        Shape s;
        s.kind = Shape::Words;
        s.colour = Ink, s.backed = true, s.group = "marks";
        std::vector<std::pair<double, double>> places;  // top left of the words
        double x = 0, y = 0;
        if (m.bend) {
          x = along(chart.x, m.x, px, l.plotWidth, false);
          y = along(chart.y, m.y, py, l.plotHeight, true);
          scene.dot(x, y, 2.5, LineInk, "marks");
          s.text = roundedValue(m.value) + " " + (m.vertical ? chart.x.unit : chart.y.unit);
          const double w = textWidth(s.text);
          places = {{x + 5, y + 3}, {x + 5, y - 17}, {x - 5 - w, y + 3}, {x - 5 - w, y - 17}};
        } else {
          s.text = roundedValue(m.value) + " " + (m.vertical ? chart.x.unit : chart.y.unit);
          const double w = textWidth(s.text);
          for (double f : {0.5, 0.25, 0.75, 0.1, 0.9}) {
            const double along_ = m.from + (m.to - m.from) * f;
            if (m.vertical) {
              x = along(chart.x, m.value, px, l.plotWidth, false);
              y = along(chart.y, along_, py, l.plotHeight, true);
              places.push_back({x + 5, y - 7});
              places.push_back({x - 5 - w, y - 7});
            } else {
              x = along(chart.x, along_, px, l.plotWidth, false);
              y = along(chart.y, m.value, py, l.plotHeight, true);
              places.push_back({x - w / 2, y - 16});
              places.push_back({x - w / 2, y + 3});
            }
          }
        }
        const double w = textWidth(s.text), h = 14;
        auto fits = [&](double left, double top) {
          if (left < px + 2 || top < py + 2 || left + w > right - 2 || top + h > bottom - 2)
            return false;
          for (const auto& t : taken)
            if (left < t[2] && t[0] < left + w && top < t[3] && t[1] < top + h) return false;
          return true;
        };
        auto place = std::find_if(places.begin(), places.end(),
                                  [&](const auto& at) { return fits(at.first, at.second); });
        if (!m.bend && std::find(named.begin(), named.end(), s.text) != named.end()) continue;
        if (place == places.end()) continue;  // no room: the CSV still has it
        named.push_back(s.text);
        s.x = place->first, s.y = place->second;
        taken.push_back({s.x - 2, s.y, s.x + w + 2, s.y + h});
        scene.shapes.push_back(s);
      }
    }
    scene.frame(px, py, l.plotWidth, l.plotHeight);
    // x ticks: the pilot's value, the simulator's beneath it in grey.
    const int xDecimals = decimalsOf(xStep), xSim = simDecimals(chart.x, xStep);
    for (double t : xTicks) {
      const double x = std::round(along(chart.x, t, px, l.plotWidth, false)) + 0.5;
      scene.stroke(x, bottom + 1, x, bottom + 6, Ink);
      scene.words(x, bottom + 7, fixed(t, xDecimals), Ink, 1);
      scene.words(x, bottom + 19, fixed(chart.x.toSim(t), xSim), Grey, 1, true);
    }
    scene.words(px + l.plotWidth / 2.0, bottom + 35, axisTitle(chart.x), Ink, 1);
    scene.words(px + l.plotWidth / 2.0, bottom + 49, greyCaption(chart.x), Grey, 1, true);
    const int yDecimals = decimalsOf(yStep), ySim = simDecimals(chart.y, yStep);
    for (double t : yTicks) {
      const double y = std::round(along(chart.y, t, py, l.plotHeight, true)) + 0.5;
      scene.stroke(px - 6, y, px - 1, y, Ink);
      // Panels side by side share the first one's labels.
      if (p > 0) continue;
      scene.words(px - 8, y - 9, fixed(t, yDecimals), Ink, 2);
      scene.words(px - 8, y + 2, fixed(chart.y.toSim(t), ySim), Grey, 2, true);
    }
  }
  Shape yTitle;
  yTitle.kind = Shape::Words;
  yTitle.x = 8, yTitle.up = true, yTitle.anchor = 1;
  yTitle.y = l.plotTop + l.plotHeight / 2.0;
  yTitle.text = axisTitle(chart.y) + " (" + greyCaption(chart.y) + ")";
  scene.shapes.push_back(yTitle);
  // The legend: the regions some cell shows, then the boundary line.
  int row = 0;
  for (size_t i : chart.shownRegions()) {
    const double y = l.legendTop + row++ * l.legendRow;
    scene.swatch(l.legendLeft, y, l.swatch, chart.regions[i].colour);
    scene.words(l.legendLeft + l.swatch + 6, y - 1, chart.regions[i].name, Ink);
  }
  if (!chart.boundaries.empty()) {
    const double y = l.legendTop + row++ * l.legendRow;
    scene.stroke(l.legendLeft, y + l.swatch / 2.0, l.legendLeft + l.swatch, y + l.swatch / 2.0,
                 LineInk, 1, 1.4);
    scene.words(l.legendLeft + l.swatch + 6, y - 1, BoundaryLegend, Ink);
  }
}

// A chart of series: a band for each, one above the other, across the y axis's
// values (where the call came, above the height it names); inside a band, x's value
// (the descent rate) from its top down. Each band's area covers its points, bin by
// bin of x; beside it the most and least it came above.
void bandsScene(const Chart& chart, const ChartLayout& l, Scene& scene) {
  const int px = l.plotLeft[0], py = l.plotTop;
  const double right = px + l.plotWidth, bottom = py + l.plotHeight;
  const size_t n = std::max<size_t>(1, chart.series.size());
  const double bandPitch = double(l.plotHeight) / n, bandHeight = bandPitch - 6;
  double step = 1;
  const std::vector<double> ticks = ticksOf(chart.y.from, chart.y.to, l.plotWidth, XTickGap, &step);
  auto xOf = [&](double v) { return along(chart.y, v, px, l.plotWidth, false); };
  for (size_t i = 0; i < chart.series.size(); ++i) {
    const ChartSeries& s = chart.series[i];
    const double top = py + i * bandPitch + 3;
    auto yOf = [&](double rate) {
      return top + (rate - chart.x.from) / (chart.x.to - chart.x.from) * bandHeight;
    };
    scene.box(px, top - 3, l.plotWidth, bandPitch, i % 2 ? 0xFFFFFF : 0xF4F4F0);
    constexpr int Bins = 10;
    double lo[Bins], hi[Bins];
    bool any[Bins] = {};
    double least = std::numeric_limits<double>::infinity(), most = -least;
    for (const auto& [rate, above] : s.points) {
      const int b =
          std::clamp(int((rate - chart.x.from) / (chart.x.to - chart.x.from) * Bins), 0, Bins - 1);
      lo[b] = any[b] ? std::min(lo[b], above) : above;
      hi[b] = any[b] ? std::max(hi[b], above) : above;
      any[b] = true;
      least = std::min(least, above), most = std::max(most, above);
    }
    std::vector<std::pair<double, double>> outline, back;
    for (int b = 0; b < Bins; ++b) {
      if (!any[b]) continue;
      const double y0 = top + double(b) / Bins * bandHeight,
                   y1 = top + double(b + 1) / Bins * bandHeight;
      outline.push_back({xOf(hi[b]), y0}), outline.push_back({xOf(hi[b]), y1});
      back.push_back({xOf(lo[b]), y0}), back.push_back({xOf(lo[b]), y1});
    }
    outline.insert(outline.end(), back.rbegin(), back.rend());
    if (!outline.empty()) scene.area(outline, s.colour, 0.3);
    for (const auto& [rate, above] : s.points)
      scene.dot(xOf(above), yOf(rate), 1.2, s.colour, "points");
    scene.words(px - 8, top + bandHeight / 2 - 7, s.name, Ink, 2);
    if (s.points.empty()) continue;
    // Its own height, where it comes at the slowest descent: the band's right edge.
    scene.stroke(std::round(xOf(most)) + 0.5, top, std::round(xOf(most)) + 0.5, top + bandHeight,
                 s.colour, 1, 1.4);
    char range[64];
    std::snprintf(range, sizeof range, "%.1f to %.1f", most, least);
    scene.words(right + 8, top + bandHeight / 2 - 7, range, Ink);
  }
  for (double t : ticks) {
    const double x = std::round(xOf(t)) + 0.5;
    scene.stroke(x, py, x, bottom, Ink, t == 0 ? 0.5 : 0.15, 1, "grid");
    scene.stroke(x, bottom + 1, x, bottom + 6, Ink);
    scene.words(x, bottom + 7, fixed(t, decimalsOf(step)), Ink, 1);
    scene.words(x, bottom + 19, fixed(chart.y.toSim(t), simDecimals(chart.y, step)), Grey, 1, true);
  }
  scene.frame(px, py, l.plotWidth, l.plotHeight);
  scene.words(px + l.plotWidth / 2.0, bottom + 35, axisTitle(chart.y), Ink, 1);
  scene.words(px + l.plotWidth / 2.0, bottom + 49, greyCaption(chart.y), Grey, 1, true);
  Shape yTitle;
  yTitle.kind = Shape::Words;
  yTitle.x = 8, yTitle.up = true, yTitle.anchor = 1;
  yTitle.y = l.plotTop + l.plotHeight / 2.0;
  yTitle.text = "each band: " + chart.x.label + " " + fixed(chart.x.from, 0) + " (top) to " +
                fixed(chart.x.to, 0) + " " + chart.x.unit + " (bottom)";
  scene.shapes.push_back(yTitle);
  scene.words(right + 8, py - 16, "ft above it: highest to lowest", Ink);
}

Scene sceneOf(const Chart& chart) {
  const ChartLayout l = layoutOf(chart);
  Scene scene;
  Shape title;
  title.kind = Shape::Words;
  title.x = Left, title.y = 6, title.text = chart.title, title.bold = true;
  scene.shapes.push_back(title);
  const std::vector<std::string> notes = noteLines(chart.note);
  for (size_t i = 0; i < notes.size(); ++i)
    scene.words(Left, 22 + double(i) * NoteLine, notes[i], 0x555555);
  if (chart.panels.empty() && !chart.series.empty())
    bandsScene(chart, l, scene);
  else
    cellsScene(chart, l, scene);
  return scene;
}

std::string svgOf(const Scene& scene, const ChartLayout& l) {
  std::string s;
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(l.width) +
       "\" height=\"" + std::to_string(l.height) + "\" viewBox=\"0 0 " + std::to_string(l.width) +
       " " + std::to_string(l.height) +
       "\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"11\">\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"#FFFFFF\"/>\n";
  std::string open;
  char text[400];
  for (const Shape& sh : scene.shapes) {
    if (sh.group != open) {
      if (!open.empty()) s += "</g>\n";
      open = sh.group;
      if (open == "cells")
        s += "<g shape-rendering=\"crispEdges\" class=\"cells\">\n";
      else if (!open.empty())
        s += "<g class=\"" + open + "\">\n";
    }
    switch (sh.kind) {
      case Shape::Box:
        std::snprintf(
            text, sizeof text,
            "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\"%s/>\n", sh.x,
            sh.y, sh.w, sh.h, colourText(sh.colour).c_str(),
            sh.outline ? (" stroke=\"" + colourText(sh.outlineColour) + "\"").c_str() : "");
        s += text;
        break;
      case Shape::Stroke:
        std::snprintf(
            text, sizeof text,
            "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\"%s%s/>\n", sh.x,
            sh.y, sh.w, sh.h, colourText(sh.colour).c_str(),
            sh.opacity < 1 ? (" stroke-opacity=\"" + fixed(sh.opacity, 2) + "\"").c_str() : "",
            sh.width != 1 ? (" stroke-width=\"" + fixed(sh.width, 1) + "\"").c_str() : "");
        s += text;
        break;
      case Shape::Dot:
        std::snprintf(text, sizeof text, "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"%.1f\" fill=\"%s\"/>",
                      sh.x, sh.y, sh.w, colourText(sh.colour).c_str());
        s += text;
        if (sh.group.empty()) s += "\n";
        break;
      case Shape::Area: {
        s += "<polygon fill=\"" + colourText(sh.colour) + "\" fill-opacity=\"" +
             fixed(sh.opacity, 2) + "\" points=\"";
        for (const auto& [x, y] : sh.points) s += fixed(x, 2) + "," + fixed(y, 2) + " ";
        s += "\"/>\n";
        break;
      }
      case Shape::Words: {
        // The picture letters from the top; SVG from the baseline, 10 pixels lower.
        const char* anchor = sh.anchor == 1 ? "middle" : sh.anchor == 2 ? "end" : "start";
        std::string attributes = " text-anchor=\"" + std::string(anchor) + "\"";
        if (sh.colour != Ink) attributes += " fill=\"" + colourText(sh.colour) + "\"";
        if (sh.small) attributes += " font-size=\"9\"";
        if (sh.bold) attributes += " font-weight=\"bold\"";
        if (sh.backed)
          attributes +=
              " paint-order=\"stroke\" stroke=\"#FFFFFF\" stroke-width=\"3\" "
              "stroke-opacity=\"0.85\"";
        if (sh.up)
          std::snprintf(text, sizeof text, " transform=\"translate(%.2f,%.2f) rotate(-90)\"",
                        sh.x + 10, sh.y);
        else
          std::snprintf(text, sizeof text, " x=\"%.2f\" y=\"%.2f\"", sh.x,
                        sh.y + (sh.small ? 9 : 10));
        s += "<text" + std::string(text) + attributes + ">" + escapeHtml(sh.text) + "</text>\n";
        break;
      }
    }
  }
  if (!open.empty()) s += "</g>\n";
  s += "</svg>\n";
  return s;
}

void fill(Image& img, int x0, int y0, int w, int h, uint32_t colour) {
  for (int y = std::max(0, y0); y < std::min(img.height, y0 + h); ++y)
    for (int x = std::max(0, x0); x < std::min(img.width, x0 + w); ++x) img.at(x, y) = colour;
}

uint32_t mix(uint32_t under, uint32_t over, double a) {
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const double u = (under >> shift) & 255, o = (over >> shift) & 255;
    out |= uint32_t(std::lround(u + (o - u) * a)) << shift;
  }
  return out;
}

void blend(Image& img, int x, int y, uint32_t colour, double a) {
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return;
  img.at(x, y) = mix(img.at(x, y), colour, a);
}

// A line a pixel or two wide: each pixel it passes through once.
void strokeLine(Image& img, const Shape& sh) {
  const double dx = sh.w - sh.x, dy = sh.h - sh.y;
  const int n = std::max(1, int(std::ceil(std::max(std::fabs(dx), std::fabs(dy)) * 2)));
  const bool steep = std::fabs(dy) > std::fabs(dx);
  int lastX = std::numeric_limits<int>::min(), lastY = lastX;
  for (int i = 0; i <= n; ++i) {
    const int x = int(std::floor(sh.x + dx * i / n)), y = int(std::floor(sh.y + dy * i / n));
    if (x == lastX && y == lastY) continue;
    lastX = x, lastY = y;
    blend(img, x, y, sh.colour, sh.opacity);
    // Wider lines a second pixel across their run.
    if (sh.width > 1.2)
      blend(img, steep ? x + 1 : x, steep ? y : y + 1, sh.colour, sh.opacity * 0.5);
  }
}

void fillArea(Image& img, const Shape& sh) {
  if (sh.points.size() < 3) return;
  double top = 1e9, low = -1e9;
  for (const auto& pt : sh.points) top = std::min(top, pt.second), low = std::max(low, pt.second);
  for (int y = std::max(0, int(top)); y <= std::min(img.height - 1, int(low)); ++y) {
    const double cy = y + 0.5;
    std::vector<double> crossings;
    for (size_t i = 0; i < sh.points.size(); ++i) {
      const auto& a = sh.points[i];
      const auto& b = sh.points[(i + 1) % sh.points.size()];
      if ((a.second <= cy) != (b.second <= cy))
        crossings.push_back(a.first +
                            (cy - a.second) * (b.first - a.first) / (b.second - a.second));
    }
    std::sort(crossings.begin(), crossings.end());
    for (size_t i = 0; i + 1 < crossings.size(); i += 2)
      for (int x = std::max(0, int(std::lround(crossings[i])));
           x < std::min(img.width, int(std::lround(crossings[i + 1]))); ++x)
        blend(img, x, y, sh.colour, sh.opacity);
  }
}

Image pictureOf(const Scene& scene, const ChartLayout& l) {
  Image img(l.width, l.height, 0xFFFFFF);
  for (const Shape& sh : scene.shapes) switch (sh.kind) {
      case Shape::Box: {
        const int x0 = int(std::lround(sh.x)), y0 = int(std::lround(sh.y));
        const int x1 = int(std::lround(sh.x + sh.w)), y1 = int(std::lround(sh.y + sh.h));
        if (sh.outline) {
          fill(img, x0, y0, x1 - x0, y1 - y0, sh.outlineColour);
          fill(img, x0 + 1, y0 + 1, x1 - x0 - 2, y1 - y0 - 2, sh.colour);
        } else {
          fill(img, x0, y0, x1 - x0, y1 - y0, sh.colour);
        }
        break;
      }
      case Shape::Stroke: strokeLine(img, sh); break;
      case Shape::Dot: {
        const int r = std::max(1, int(std::lround(sh.w)));
        fill(img, int(sh.x) - r / 2, int(sh.y) - r / 2, r + 1, r + 1, sh.colour);
        break;
      }
      case Shape::Area: fillArea(img, sh); break;
      case Shape::Words: {
        if (sh.up) {
          letter(img, int(sh.x), int(sh.y) + textWidth(sh.text) / 2, sh.text, sh.colour, 0, true);
          break;
        }
        const int x = int(std::lround(sh.x)), y = int(std::lround(sh.y));
        if (sh.backed) {
          const int w = textWidth(sh.text);
          const int x0 = sh.anchor == 1 ? x - w / 2 : sh.anchor == 2 ? x - w : x;
          for (int yy = y; yy < y + 14; ++yy)
            for (int xx = x0 - 2; xx < x0 + w + 2; ++xx) blend(img, xx, yy, 0xFFFFFF, 0.75);
        }
        letter(img, x, y, sh.text, sh.colour, sh.anchor);
        // Bold: lettered again a pixel to the right.
        if (sh.bold) letter(img, x + 1, y, sh.text, sh.colour, sh.anchor);
        break;
      }
    }
  return img;
}

}  // namespace

std::vector<size_t> Chart::shownRegions() const {
  std::vector<bool> seen(regions.size(), false);
  for (const ChartPanel& p : panels)
    for (uint8_t c : p.cells)
      if (c < seen.size()) seen[c] = true;
  std::vector<size_t> shown;
  for (size_t i = 0; i < seen.size(); ++i)
    if (seen[i]) shown.push_back(i);
  return shown;
}

std::vector<ChartMark> marksOf(const Chart& chart) {
  std::vector<ChartMark> marks;
  if (chart.columns < 2 || chart.rows < 2) return marks;
  const double dx = (chart.x.to - chart.x.from) / chart.columns;
  const double dy = (chart.y.to - chart.y.from) / chart.rows;
  // A stretch is straight when its bisected points agree to a few times the
  // bisection's tolerance, over enough cells not to be a chance.
  const int least = std::max(3, std::max(chart.columns, chart.rows) / 25);
  for (bool alongColumn : {false, true}) {
    const double step = alongColumn ? dy : dx;
    const double tolerance = std::fabs(step) / 256;
    // The boundaries of each panel and pair of regions, by the cell they run along.
    std::map<std::tuple<size_t, int, int>, std::map<int, std::vector<const ChartBoundary*>>> lines;
    for (const ChartBoundary& b : chart.boundaries)
      if (b.alongColumn == alongColumn)
        lines[{b.panel, b.from, b.to}][alongColumn ? b.column : b.row].push_back(&b);
    for (const auto& [key, byCell] : lines) {
      // Follow each point to the next cell's nearest point while it stays put.
      std::map<const ChartBoundary*, bool> used;
      for (const auto& [cell, points] : byCell)
        for (const ChartBoundary* first : points) {
          if (used[first]) continue;
          std::vector<const ChartBoundary*> run = {first};
          used[first] = true;
          for (int next = cell + 1;; ++next) {
            auto it = byCell.find(next);
            if (it == byCell.end()) break;
            const ChartBoundary* near = nullptr;
            for (const ChartBoundary* b : it->second)
              if (!used[b] && std::fabs(b->at - first->at) <= tolerance) near = b;
            if (!near) break;
            used[near] = true;
            run.push_back(near);
          }
          if (int(run.size()) < least) continue;
          ChartMark m;
          m.panel = std::get<0>(key);
          m.vertical = !alongColumn;
          double sum = 0;
          for (const ChartBoundary* b : run) sum += b->at;
          m.value = sum / double(run.size());
          auto cellValue = [&](const ChartBoundary* b) {
            return alongColumn ? chart.columnValue(b->column) : chart.rowValue(b->row);
          };
          m.from = cellValue(run.front()), m.to = cellValue(run.back());
          marks.push_back(m);
          // Where the stretch ends inside the plot and the same boundary goes on
          // slanting: the bend, where the slanting line's next two points reach its value.
          for (int way : {1, -1}) {
            const int endCell = alongColumn ? (way > 0 ? run.back() : run.front())->column
                                            : (way > 0 ? run.back() : run.front())->row;
            auto next = byCell.find(endCell + way), further = byCell.find(endCell + 2 * way);
            if (next == byCell.end() || further == byCell.end() || next->second.size() != 1 ||
                further->second.size() != 1)
              continue;
            const ChartBoundary *a = next->second[0], *b = further->second[0];
            const double slope = b->at - a->at;  // of the bisected value, a cell further on
            if (!(std::fabs(slope) > tolerance)) continue;
            const double cells = (m.value - a->at) / slope;  // from a's cell onwards
            if (!(cells <= 0 && cells >= -1)) continue;
            ChartMark bend;
            bend.panel = m.panel;
            bend.bend = true;
            bend.vertical = alongColumn;  // named by its value along the stretch
            bend.value = cellValue(a) + cells * way * (alongColumn ? dx : dy);
            bend.x = alongColumn ? bend.value : m.value;
            bend.y = alongColumn ? m.value : bend.value;
            marks.push_back(bend);
          }
        }
    }
  }
  return marks;
}

ChartLayout layoutOf(const Chart& chart) {
  ChartLayout l;
  const bool cells = !chart.panels.empty() && chart.columns > 0 && chart.rows > 0;
  const int perColumn = cells ? std::max(1, PlotPixels / chart.columns) : 1;
  const int perRow = cells ? std::max(1, PlotPixels / chart.rows) : 1;
  l.plotWidth = cells ? perColumn * chart.columns : PlotPixels;
  l.plotHeight = cells ? perRow * chart.rows : PlotPixels;
  const size_t panels = std::max<size_t>(1, chart.panels.size());
  for (size_t i = 0; i < panels; ++i)
    l.plotLeft.push_back(Left + int(i) * (l.plotWidth + PanelGap));
  const int notes = std::max<int>(1, int(noteLines(chart.note).size()));
  l.plotTop = Top + (notes - 1) * NoteLine;
  l.legendLeft = l.plotLeft.back() + l.plotWidth + 28;
  l.legendTop = l.plotTop + 8;
  l.width = l.legendLeft + LegendWidth;
  l.height = l.plotTop + l.plotHeight + Bottom;
  return l;
}

std::string chartSvg(const Chart& chart) {
  return svgOf(sceneOf(chart), layoutOf(chart));
}

Image chartPicture(const Chart& chart) {
  return pictureOf(sceneOf(chart), layoutOf(chart));
}

std::string boundariesCsv(const Chart& chart) {
  const std::string xs = chart.x.label + " (" + chart.x.unit + ")";
  const std::string ys = chart.y.label + " (" + chart.y.unit + ")";
  std::string s = "panel,along," + csvField(ys) + "," +
                  csvField(chart.y.label + " (" + chart.y.simUnit + ")") + "," + csvField(xs) +
                  "," + csvField(chart.x.label + " (" + chart.x.simUnit + ")") + "," +
                  csvField("cell before (" + chart.x.unit + " along a row, " + chart.y.unit +
                           " along a column)") +
                  ",cell after,from,to\n";
  for (const ChartBoundary& b : chart.boundaries) {
    if (b.panel >= chart.panels.size() || b.from >= chart.regions.size() ||
        b.to >= chart.regions.size())
      continue;
    const double x = b.alongColumn ? chart.columnValue(b.column) : b.at;
    const double y = b.alongColumn ? b.at : chart.rowValue(b.row);
    const double before = b.alongColumn ? chart.rowValue(b.row) : chart.columnValue(b.column);
    const double after =
        b.alongColumn ? chart.rowValue(b.row + 1) : chart.columnValue(b.column + 1);
    char line[256];
    std::snprintf(line, sizeof line, ",%s,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,",
                  b.alongColumn ? "column" : "row", y, chart.y.toSim(y), x, chart.x.toSim(x),
                  before, after);
    s += csvField(chart.panels[b.panel].title) + line + csvField(chart.regions[b.from].name) + "," +
         csvField(chart.regions[b.to].name) + "\n";
  }
  return s;
}

double bisect(double a, double b, const std::function<bool(double)>& inA, int steps,
              double* other) {
  for (int i = 0; i < steps; ++i) {
    const double m = a + (b - a) / 2;
    if (m == a || m == b) break;  // neighbours: nothing lies between
    (inA(m) ? a : b) = m;
  }
  if (other) *other = b;
  return a;
}

}  // namespace bench
