// The envelope's charts without Windows: cells as runs of rectangles, lettering where
// the legend names its regions, boundaries as CSV that quotes what needs quoting, and
// the bisection.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "envelope/envelope_chart.h"

namespace {

using namespace bench;

// One panel of 4 x 2 cells: the bottom row two runs, the top row three.
Chart twoRows() {
  Chart chart;
  chart.title = "two rows";
  chart.x = {"descent rate", "ft/min", 0, 4, "m/s x 256", -2};
  chart.y = {"radio height", "ft", 0, 2, "m", 0.5};
  chart.columns = 4, chart.rows = 2;
  chart.regions = {{"no alert", 0xEEEEEE}, {"\u201Csink rate\u201D, PULL UP lit", 0xFF9F1C}};
  chart.panels = {{"", {0, 0, 1, 1, 1, 0, 0, 1}}};
  return chart;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(BenchChart, CellsAreOneRectangleForEachRun) {
  const std::string svg = chartSvg(twoRows());
  const size_t from = svg.find("<g shape-rendering=\"crispEdges\" class=\"cells\">");
  ASSERT_NE(from, std::string::npos);
  const std::string cells = svg.substr(from, svg.find("</g>", from) - from);
  EXPECT_EQ(count(cells, "<rect "), 5u);
  EXPECT_EQ(count(cells, "#FF9F1C"), 3u);
  // The simulator's value beside each pilot's tick, and no "-0".
  EXPECT_NE(svg.find(">-4</text>"), std::string::npos);
  EXPECT_EQ(svg.find(">-0<"), std::string::npos);
  EXPECT_NE(svg.find(">\u201Csink rate\u201D, PULL UP lit</text>"), std::string::npos);
}

TEST(BenchChart, TheLegendIsLetteredBesideItsSwatches) {
  const Chart chart = twoRows();
  const ChartLayout l = layoutOf(chart);
  const Image img = chartPicture(chart);
  auto inked = [&](int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) n += img.at(x, y) != 0xFFFFFF;
    return n;
  };
  const int text = l.legendLeft + l.swatch + 6;
  EXPECT_GT(inked(text, l.legendTop - 1, 120, 14), 20) << "no alert";
  EXPECT_GT(inked(text, l.legendTop + l.legendRow - 1, 120, 14), 20) << "sink rate";
  // Two regions, two lines: nothing below them.
  EXPECT_EQ(inked(l.legendLeft, l.legendTop + 2 * l.legendRow, 180, 40), 0);
  // The title is lettered above the plot.
  EXPECT_GT(inked(l.plotLeft[0], 6, 60, 14), 20);
}

TEST(BenchChart, BoundariesAsCsvQuoteTheirNames) {
  const Chart chart = twoRows();
  const std::string csv =
      boundariesCsv(chart, {{"", 0.5, 1.5, 2.5, 2.0, "no alert", chart.regions[1].name}});
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "panel,radio height (ft),radio height (m),descent rate (ft/min),descent rate (m/s x "
            "256),cell before (ft/min),cell after (ft/min),from,to");
  EXPECT_NE(csv.find("\n,0.5,0.25,2,-4,1.5,2.5,no alert,\"\u201Csink rate\u201D, PULL UP lit\"\n"),
            std::string::npos)
      << csv;
}

TEST(BenchChart, BisectionHalvesTowardsTheChange) {
  // From either side, and with the change at a value that is not a power of two.
  for (const auto& ends : {std::pair{0.0, 1.0}, std::pair{1.0, 0.0}}) {
    const double a = ends.first, b = ends.second;
    double other = 0;
    const double last = bisect(a, b, [&](double x) { return (x < 0.3) == (a < b); }, 200, &other);
    EXPECT_EQ(std::nextafter(last, other), other);
    EXPECT_EQ(std::fmin(last, other) < 0.3, std::fmax(last, other) >= 0.3);
  }
}

}  // namespace
