#include "envelope/envelope_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/text.h"
#include "drawing/lettering.h"

namespace bench {
namespace {

constexpr int PlotPixels = 400;
constexpr int Left = 96, Top = 56, Bottom = 78, PanelGap = 36, LegendWidth = 200;

std::string number(double v) {
  char text[32];
  if (std::fabs(v) < 5e-4) return "0";
  if (v != 0 && (std::fabs(v) >= 1e6 || std::fabs(v) < 1e-3))
    std::snprintf(text, sizeof text, "%.3g", v);
  else
    std::snprintf(text, sizeof text, "%.6g", std::round(v * 1000) / 1000);
  return text;
}

std::string colourText(uint32_t c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", c & 0xFFFFFF);
  return text;
}

// About five ticks at 1, 2 or 5 times a power of ten.
std::vector<double> ticksOf(double from, double to) {
  const double span = std::fabs(to - from);
  if (!(span > 0)) return {from};
  const double rough = span / 5;
  const double power = std::pow(10, std::floor(std::log10(rough)));
  double step = power;
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= rough) {
      step = m * power;
      break;
    }
  std::vector<double> ticks;
  const double lo = std::min(from, to), hi = std::max(from, to);
  for (double t = std::ceil(lo / step - 1e-9) * step; t <= hi + 1e-9 * step; t += step)
    ticks.push_back(std::fabs(t) < 1e-9 * step ? 0 : t);
  return ticks;
}

// Pixel of a value along an axis of `pixels` from `origin` (y grows downwards).
double along(const ChartAxis& a, double v, double origin, double pixels, bool down) {
  const double f = (v - a.from) / (a.to - a.from);
  return down ? origin + pixels - f * pixels : origin + f * pixels;
}

void fill(Image& img, int x0, int y0, int w, int h, uint32_t colour) {
  for (int y = std::max(0, y0); y < std::min(img.height, y0 + h); ++y)
    for (int x = std::max(0, x0); x < std::min(img.width, x0 + w); ++x) img.at(x, y) = colour;
}

std::string axisTitle(const ChartAxis& a) {
  return a.label + ", " + a.unit;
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
  l.plotTop = Top;
  l.legendLeft = l.plotLeft.back() + l.plotWidth + 28;
  l.legendTop = Top + 8;
  l.width = l.legendLeft + LegendWidth;
  l.height = Top + l.plotHeight + Bottom;
  return l;
}

std::string chartSvg(const Chart& chart) {
  const ChartLayout l = layoutOf(chart);
  std::string s;
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(l.width) +
       "\" height=\"" + std::to_string(l.height) + "\" viewBox=\"0 0 " + std::to_string(l.width) +
       " " + std::to_string(l.height) +
       "\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"11\">\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"#FFFFFF\"/>\n";
  s += "<text x=\"" + std::to_string(Left) + "\" y=\"20\" font-size=\"15\" font-weight=\"bold\">" +
       escapeHtml(chart.title) + "</text>\n";
  if (!chart.note.empty())
    s += "<text x=\"" + std::to_string(Left) + "\" y=\"36\" fill=\"#555555\">" +
         escapeHtml(chart.note) + "</text>\n";
  const double cw = double(l.plotWidth) / std::max(1, chart.columns);
  const double rh = double(l.plotHeight) / std::max(1, chart.rows);
  const size_t panels = l.plotLeft.size();
  for (size_t p = 0; p < panels; ++p) {
    const int px = l.plotLeft[p], py = l.plotTop;
    if (p < chart.panels.size()) {
      const ChartPanel& panel = chart.panels[p];
      s += "<text x=\"" + std::to_string(px) + "\" y=\"" + std::to_string(py - 6) +
           "\" font-weight=\"bold\">" + escapeHtml(panel.title) + "</text>\n";
      s += "<g shape-rendering=\"crispEdges\" class=\"cells\">\n";
      // One rectangle for each run of equal cells along a row.
      for (int r = 0; r < chart.rows; ++r)
        for (int c = 0; c < chart.columns;) {
          const uint8_t v = panel.at(c, r, chart.columns);
          int e = c + 1;
          while (e < chart.columns && panel.at(e, r, chart.columns) == v) ++e;
          const uint32_t colour = v < chart.regions.size() ? chart.regions[v].colour : 0x000000;
          char rect[160];
          std::snprintf(
              rect, sizeof rect,
              "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\"/>\n",
              px + c * cw, py + (chart.rows - 1 - r) * rh, (e - c) * cw, rh,
              colourText(colour).c_str());
          s += rect;
          c = e;
        }
      s += "</g>\n";
    }
    // Series: a dot at each point; a line through them would zigzag with the phase of
    // the frames against each height.
    for (const ChartSeries& series : chart.series) {
      s += "<g fill=\"" + colourText(series.colour) + "\">";
      for (const auto& [vx, vy] : series.points) {
        char dot[96];
        std::snprintf(dot, sizeof dot, "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"1.6\"/>",
                      along(chart.x, vx, px, l.plotWidth, false),
                      along(chart.y, vy, py, l.plotHeight, true));
        s += dot;
      }
      s += "</g>\n";
    }
    s += "<rect x=\"" + std::to_string(px) + "\" y=\"" + std::to_string(py) + "\" width=\"" +
         std::to_string(l.plotWidth) + "\" height=\"" + std::to_string(l.plotHeight) +
         "\" fill=\"none\" stroke=\"#000000\"/>\n";
    // x ticks: the pilot's value, the simulator's beneath it in grey.
    for (double t : ticksOf(chart.x.from, chart.x.to)) {
      const double x = along(chart.x, t, px, l.plotWidth, false);
      const int yb = py + l.plotHeight;
      char tick[360];
      std::snprintf(tick, sizeof tick,
                    "<line x1=\"%.2f\" y1=\"%d\" x2=\"%.2f\" y2=\"%d\" stroke=\"#000000\"/>"
                    "<text x=\"%.2f\" y=\"%d\" text-anchor=\"middle\">%s</text>"
                    "<text x=\"%.2f\" y=\"%d\" text-anchor=\"middle\" fill=\"#777777\" "
                    "font-size=\"9\">%s</text>\n",
                    x, yb, x, yb + 5, x, yb + 17, number(t).c_str(), x, yb + 28,
                    number(chart.x.toSim(t)).c_str());
      s += tick;
    }
    s += "<text x=\"" + std::to_string(px + l.plotWidth / 2) + "\" y=\"" +
         std::to_string(py + l.plotHeight + 46) + "\" text-anchor=\"middle\">" +
         escapeHtml(axisTitle(chart.x)) + "</text>\n";
    s += "<text x=\"" + std::to_string(px + l.plotWidth / 2) + "\" y=\"" +
         std::to_string(py + l.plotHeight + 60) +
         "\" text-anchor=\"middle\" fill=\"#777777\" font-size=\"9\">grey: the simulator's " +
         escapeHtml(chart.x.simUnit) + "</text>\n";
    for (double t : ticksOf(chart.y.from, chart.y.to)) {
      const double y = along(chart.y, t, py, l.plotHeight, true);
      // Panels side by side share the first one's labels.
      if (p > 0) {
        char tick[120];
        std::snprintf(tick, sizeof tick,
                      "<line x1=\"%d\" y1=\"%.2f\" x2=\"%d\" y2=\"%.2f\" stroke=\"#000000\"/>\n",
                      px - 5, y, px, y);
        s += tick;
        continue;
      }
      char tick[360];
      std::snprintf(tick, sizeof tick,
                    "<line x1=\"%d\" y1=\"%.2f\" x2=\"%d\" y2=\"%.2f\" stroke=\"#000000\"/>"
                    "<text x=\"%d\" y=\"%.2f\" text-anchor=\"end\">%s</text>"
                    "<text x=\"%d\" y=\"%.2f\" text-anchor=\"end\" fill=\"#777777\" "
                    "font-size=\"9\">%s</text>\n",
                    px - 5, y, px, y, px - 7, y + 1, number(t).c_str(), px - 7, y + 11,
                    number(chart.y.toSim(t)).c_str());
      s += tick;
    }
  }
  char yTitle[64];
  std::snprintf(yTitle, sizeof yTitle, "translate(%d,%d) rotate(-90)", 22,
                l.plotTop + l.plotHeight / 2);
  s += std::string("<text transform=\"") + yTitle + "\" text-anchor=\"middle\">" +
       escapeHtml(axisTitle(chart.y)) +
       " <tspan fill=\"#777777\" font-size=\"9\">(grey: " + escapeHtml(chart.y.simUnit) +
       ")</tspan></text>\n";
  // The legend: the regions some cell shows, or the series.
  s += "<g class=\"legend\">\n";
  int row = 0;
  auto entry = [&](const std::string& name, uint32_t colour) {
    const int y = l.legendTop + row++ * l.legendRow;
    s += "<rect x=\"" + std::to_string(l.legendLeft) + "\" y=\"" + std::to_string(y) +
         "\" width=\"" + std::to_string(l.swatch) + "\" height=\"" + std::to_string(l.swatch) +
         "\" fill=\"" + colourText(colour) + "\" stroke=\"#000000\"/><text x=\"" +
         std::to_string(l.legendLeft + l.swatch + 6) + "\" y=\"" + std::to_string(y + 10) + "\">" +
         escapeHtml(name) + "</text>\n";
  };
  for (size_t i : chart.shownRegions()) entry(chart.regions[i].name, chart.regions[i].colour);
  for (const ChartSeries& series : chart.series) entry(series.name, series.colour);
  s += "</g>\n</svg>\n";
  return s;
}

Image chartPicture(const Chart& chart) {
  const ChartLayout l = layoutOf(chart);
  Image img(l.width, l.height, 0xFFFFFF);
  letter(img, Left, 6, chart.title, 0x000000);
  letter(img, Left, 22, chart.note, 0x555555);
  letter(img, 8, l.plotTop + l.plotHeight / 2 + textWidth(axisTitle(chart.y)) / 2,
         axisTitle(chart.y) + " (grey: " + chart.y.simUnit + ")", 0x000000, 0, true);
  const int perColumn = chart.columns > 0 ? l.plotWidth / chart.columns : 0;
  const int perRow = chart.rows > 0 ? l.plotHeight / chart.rows : 0;
  for (size_t p = 0; p < l.plotLeft.size(); ++p) {
    const int px = l.plotLeft[p], py = l.plotTop;
    if (p < chart.panels.size())
      for (int r = 0; r < chart.rows; ++r)
        for (int c = 0; c < chart.columns; ++c) {
          const uint8_t v = chart.panels[p].at(c, r, chart.columns);
          fill(img, px + c * perColumn, py + (chart.rows - 1 - r) * perRow, perColumn, perRow,
               v < chart.regions.size() ? chart.regions[v].colour : 0x000000);
        }
    for (const ChartSeries& series : chart.series)
      for (const auto& [vx, vy] : series.points)
        fill(img, int(along(chart.x, vx, px, l.plotWidth, false)) - 1,
             int(along(chart.y, vy, py, l.plotHeight, true)) - 1, 3, 3, series.colour);
    // The frame one pixel outside the plot, and the ticks.
    fill(img, px - 1, py - 1, l.plotWidth + 2, 1, 0x000000);
    fill(img, px - 1, py + l.plotHeight, l.plotWidth + 2, 1, 0x000000);
    fill(img, px - 1, py - 1, 1, l.plotHeight + 2, 0x000000);
    fill(img, px + l.plotWidth, py - 1, 1, l.plotHeight + 2, 0x000000);
    const int yb = py + l.plotHeight;
    for (double t : ticksOf(chart.x.from, chart.x.to)) {
      const int x = int(along(chart.x, t, px, l.plotWidth, false));
      fill(img, x, yb, 1, 6, 0x000000);
      letter(img, x, yb + 7, number(t), 0x000000, 1);
      letter(img, x, yb + 19, number(chart.x.toSim(t)), 0x777777, 1);
    }
    letter(img, px + l.plotWidth / 2, yb + 35, axisTitle(chart.x), 0x000000, 1);
    letter(img, px + l.plotWidth / 2, yb + 49, "grey: the simulator's " + chart.x.simUnit, 0x777777,
           1);
    for (double t : ticksOf(chart.y.from, chart.y.to)) {
      const int y = int(along(chart.y, t, py, l.plotHeight, true));
      fill(img, px - 6, y, 6, 1, 0x000000);
      if (p > 0) continue;
      letter(img, px - 8, y - 9, number(t), 0x000000, 2);
      letter(img, px - 8, y + 2, number(chart.y.toSim(t)), 0x777777, 2);
    }
    if (p < chart.panels.size()) letter(img, px, py - 16, chart.panels[p].title, 0x000000);
  }
  int row = 0;
  auto swatch = [&](const std::string& name, uint32_t colour) {
    const int y = l.legendTop + row++ * l.legendRow;
    fill(img, l.legendLeft, y, l.swatch, l.swatch, 0x000000);
    fill(img, l.legendLeft + 1, y + 1, l.swatch - 2, l.swatch - 2, colour);
    letter(img, l.legendLeft + l.swatch + 6, y - 1, name, 0x000000);
  };
  for (size_t i : chart.shownRegions()) swatch(chart.regions[i].name, chart.regions[i].colour);
  for (const ChartSeries& series : chart.series) swatch(series.name, series.colour);
  return img;
}

std::string boundariesCsv(const Chart& chart, const std::vector<RowBoundary>& boundaries) {
  std::string s = "panel," + csvField(chart.y.label + " (" + chart.y.unit + ")") + "," +
                  csvField(chart.y.label + " (" + chart.y.simUnit + ")") + "," +
                  csvField(chart.x.label + " (" + chart.x.unit + ")") + "," +
                  csvField(chart.x.label + " (" + chart.x.simUnit + ")") + ",cell before (" +
                  chart.x.unit + "),cell after (" + chart.x.unit + "),from,to\n";
  for (const RowBoundary& b : boundaries) {
    char line[256];
    std::snprintf(line, sizeof line, ",%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,", b.y,
                  chart.y.toSim(b.y), b.x, chart.x.toSim(b.x), b.xBefore, b.xAfter);
    s += csvField(b.panel) + line + csvField(b.from) + "," + csvField(b.to) + "\n";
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
