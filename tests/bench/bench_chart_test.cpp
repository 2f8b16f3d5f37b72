// The envelope's charts without Windows: cells as runs of rectangles, lettering where
// the legend names its regions, the bisected boundaries drawn as lines with their
// straight stretches named, round ticks with the simulator's units as the variable
// table has them, boundaries as CSV that quotes what needs quoting, and the bisection.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/variables.h"
#include "envelope/envelope_chart.h"

namespace {

using namespace bench;

// One panel of 4 x 2 cells: the bottom row two runs, the top row three.
Chart twoRows() {
  Chart chart;
  chart.title = "two rows";
  chart.x = {"descent rate", "ft/min", 0, 4, "m/s x 256", -2, ""};
  chart.y = {"radio height", "ft", 0, 2, "m", 0.5, ""};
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
  Chart chart = twoRows();
  // Along the bottom row between columns 1 and 2, and up column 1 from row 0.
  chart.boundaries = {{0, false, 1, 0, 2.0, 0, 1}, {0, true, 1, 0, 1.25, 0, 1}};
  const std::string csv = boundariesCsv(chart);
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "panel,along,radio height (ft),radio height (m),descent rate (ft/min),descent rate "
            "(m/s x 256),\"cell before (ft/min along a row, ft along a column)\",cell after,from,"
            "to");
  // Along a row the x is bisected, between the cells' x; along a column the y.
  EXPECT_NE(csv.find("\n,row,0.5,0.25,2,-4,1.5,2.5,no alert,\"\u201Csink rate\u201D, PULL UP "
                     "lit\"\n"),
            std::string::npos)
      << csv;
  EXPECT_NE(csv.find("\n,column,1.25,0.625,1.5,-3,0.5,1.5,no alert,\"\u201Csink rate\u201D, PULL "
                     "UP lit\"\n"),
            std::string::npos)
      << csv;
}

// An 8 x 8 panel of speed against radio height whose region 1 is a corner, x above
// 2.6 kt and y below 5.3 ft, with its boundaries where a bisection would put them.
Chart corner() {
  const Variable speed = variableOf(SpeedToken), height = variableOf(RadioHeightToken);
  Chart chart;
  chart.title = "corner";
  chart.x = {"speed", speed.unit, 0, 8, speed.simUnit, speed.perUnit, "the simulator's speed"};
  chart.y = {"radio height",
             height.unit,
             0,
             8,
             height.simUnit,
             height.perUnit,
             "the simulator's radio height"};
  chart.columns = 8, chart.rows = 8;
  chart.regions = {{"no alert", 0xF2F2EE}, {"too low", 0x2CA02C}};
  chart.panels = {{"", std::vector<uint8_t>(64, 0)}};
  for (int r = 0; r < 5; ++r)
    for (int c = 3; c < 8; ++c) chart.panels[0].cells[size_t(r) * 8 + c] = 1;
  for (int r = 0; r < 5; ++r) chart.boundaries.push_back({0, false, 2, r, 2.6, 0, 1});
  for (int c = 3; c < 8; ++c) chart.boundaries.push_back({0, true, c, 4, 5.3, 1, 0});
  return chart;
}

// The text of the SVG group of `cls`.
std::string group(const std::string& svg, const std::string& cls) {
  const size_t from = svg.find("<g class=\"" + cls + "\">");
  return from == std::string::npos ? "" : svg.substr(from, svg.find("</g>", from) - from);
}

TEST(BenchChart, TheBoundaryIsALineThroughTheBisectedPointsAndItsStretchesAreNamed) {
  const Chart chart = corner();
  const ChartLayout l = layoutOf(chart);
  const std::string svg = chartSvg(chart);
  // Pixels of 2.6 kt and 5.3 ft: 50 a unit.
  const double x = l.plotLeft[0] + 2.6 * 50, y = l.plotTop + l.plotHeight - 5.3 * 50;
  char vertical[64], horizontal[64];
  std::snprintf(vertical, sizeof vertical, "<line x1=\"%.2f\"", x);
  std::snprintf(horizontal, sizeof horizontal, "y2=\"%.2f\"", y);
  const std::string lines = group(svg, "boundary");
  EXPECT_NE(lines.find(vertical), std::string::npos) << lines;
  EXPECT_NE(lines.find(horizontal), std::string::npos) << lines;
  EXPECT_NE(svg.find(">boundary, bisected</text>"), std::string::npos);
  // The two straight stretches, found in the boundaries, and named where they run.
  const std::vector<ChartMark> marks = marksOf(chart);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_TRUE(marks[0].vertical);
  EXPECT_DOUBLE_EQ(marks[0].value, 2.6);
  EXPECT_FALSE(marks[1].vertical);
  EXPECT_DOUBLE_EQ(marks[1].value, 5.3);
  const std::string named = group(svg, "marks");
  EXPECT_NE(named.find(">2.6 kt</text>"), std::string::npos) << named;
  EXPECT_NE(named.find(">5.3 ft</text>"), std::string::npos) << named;
  // In the picture: the line's ink at 2.6 kt half-way up the stretch, the cells'
  // colours either side of it.
  const Image img = chartPicture(chart);
  const int at = int(l.plotTop + l.plotHeight - 1.3 * 50);
  EXPECT_LT(img.at(int(x), at) & 0xFF, 0x40u);
  EXPECT_EQ(img.at(int(x) - 10, at), 0xF2F2EEu);
  EXPECT_EQ(img.at(int(x) + 30, at), 0x2CA02Cu);
  // A chart without boundaries has no line to tell of.
  EXPECT_EQ(chartSvg(twoRows()).find("boundary, bisected"), std::string::npos);
}

TEST(BenchChart, TicksAreRoundAndTheGreyUnitsAreTheVariableTables) {
  Chart chart = corner();
  chart.x = {
      "descent rate", "ft/min", 0, 8000, "m/s x 256", -FootPerMinute, "the gauge's closure rate"};
  chart.y.to = 2600;
  chart.boundaries.clear();
  std::string svg = chartSvg(chart);
  // Every 1000 ft/min and 250 ft, the simulator's values beneath to what a reader needs.
  for (const char* label : {">1000</text>", ">-1300</text>", ">-10404</text>", ">250</text>",
                            ">76.2</text>", ">2500</text>", ">762</text>"})
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  for (const char* label : {">-1300.48</text>", ">243.84</text>", ">762.0</text>"})
    EXPECT_EQ(svg.find(label), std::string::npos) << label;
  EXPECT_NE(group(svg, "grid").find("stroke-opacity"), std::string::npos);
  // Whose the grey values are (the SVG escapes the apostrophe): the gauge's own along
  // x; the simulator's radio height, and a unit the bench only assumes said so, as the
  // variable table has it.
  EXPECT_NE(svg.find(">grey: the gauge&#39;s closure rate, m/s x 256</text>"), std::string::npos);
  EXPECT_NE(svg.find("(grey: the simulator&#39;s radio height, m)"), std::string::npos);
  svg = chartSvg(corner());
  EXPECT_NE(svg.find(">grey: the simulator&#39;s speed, knots x 128, assumed</text>"),
            std::string::npos);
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
