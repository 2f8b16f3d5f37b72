// The bench's envelope and the GPWS module together: along rows of each mode's
// chart, the region the envelope reads from the built module changes where the
// alert rules' formulas say, within one grid step and then at the same neighbouring
// doubles by bisection; and the charts show the regions and legend they should.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include "envelope/envelope.h"
#include "envelope/envelope_chart.h"
#include "report/viewer_page.h"
#include "testhost/module.h"

namespace {

using namespace bench;

constexpr int Grid = 200;

GpwsProbe& probe() {
  static GpwsProbe* probe = [] {
    auto* p = new GpwsProbe;
    std::string error;
    EXPECT_TRUE(p->load(testhost::besideExecutable("KX_915_GPWS.gau"), &error)) << error;
    return p;
  }();
  return *probe;
}

// The region of a warning by its words.
int warning(const char* words) {
  for (int i = 0; i < WarningCount; ++i)
    if (std::string(words) == WarningWords[i]) return 1 + i;
  ADD_FAILURE() << words;
  return -1;
}

// A row of a mode's chart at `y` (the simulator's units) and where along it the
// alert rules put a change of region: `after` holds where `ruleHolds(x)` is true.
struct RowCase {
  const char* what;
  const char* mode;
  int panel;
  double y;
  int before, after;
  std::function<bool(double)> ruleHolds;  // x in the simulator's units
  double tolerance = 0;                   // 0: the same neighbouring doubles
};

// The alert rules' terrain boundary: the least of its three terms, with the
// closure sum S equal to the closure rate in m/s x 256 once its 108 slots are full.
double terrainBoundary(double speed, double sum) {
  const double t = std::clamp(4.5 - speed / 2048, 0.0, 1.0);
  return std::min({768 - 243.8 * t, 768 - (0.024 * t) * (sum + 18337), -435.4 - 0.167 * sum});
}

std::vector<RowCase> rowCases() {
  const int none = RegionNone;
  return {
      {"sink rate starts below -1300 - 7 h", "sink_rate", 0, 100, none, warning("sink rate"),
       [](double vs) { return vs < -1300 - 7 * 100.0; }},
      {"pull up below -1600 - 10.67 h", "sink_rate", 0, 100, warning("sink rate"),
       warning("pull up"), [](double vs) { return vs < -1950 && vs < -1600 - 10.67 * 100.0; }},
      {"pull up held at -1950 near the ground", "sink_rate", 0, 10, warning("sink rate"),
       warning("pull up"), [](double vs) { return vs < -1950 && vs < -1600 - 10.67 * 10.0; }},
      {"nothing above 762 m", "sink_rate", 0, 763, none, none, nullptr},
      {"terrain on the steep closure line", "terrain", 0, 100, none, warning("terrain"),
       [](double s) { return 100 < terrainBoundary(5120, s); }, 1e-9},
      {"pull up 60.96 m below it", "terrain", 0, 100, warning("terrain"), warning("pull up"),
       [](double s) { return 100 < terrainBoundary(5120, s) - 60.96; }, 1e-9},
      {"fast, the boundary reaches 600 m", "terrain", 2, 600, none, warning("terrain"),
       [](double s) { return 600 < terrainBoundary(10240, s); }, 1e-9},
      {"slow, capped at 524.2 m", "terrain", 0, 600, none, none, nullptr},
      {"the speed cap 768 - 243.8 t", "terrain_speed", 0, 600, none, warning("terrain"),
       [](double speed) { return 600 < terrainBoundary(speed, -8000 * 256 * 0.3048 / 60); }},
      {"don't sink when h < 10 x the height lost", "dont_sink", 0, 50, none, warning("don't sink"),
       [](double lost) { return 50 < (1000 - (1000 - lost)) * 10; }},
      {"too low gear below 7168, then terrain", "too_low", 0, 100, warning("too low gear"),
       warning("too low terrain"), [](double speed) { return !(speed < 7168); }},
      {"too low terrain above (spd - 5120) / 13.44", "too_low", 0, 200, none,
       warning("too low terrain"), [](double speed) { return 200 < (speed - 5120) / 13.44; }},
      {"too low flaps below 5735, gear down", "too_low", 1, 30, warning("too low flaps"),
       warning("too low terrain"), [](double speed) { return !(speed < 5735); }},
      {"below glideslope under -55", "glideslope", 0, 100, none, RegionBelowGlideslope,
       [](double gs) { return gs < -55; }},
      {"no glideslope alert at 20 m or less", "glideslope", 0, 19, none, none, nullptr},
  };
}

class EnvelopeRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(EnvelopeRows, ChangeWhereTheDocumentsSay) {
  const RowCase& c = GetParam();
  const EnvelopeMode* mode = envelopeMode(c.mode);
  ASSERT_NE(mode, nullptr);
  const Chart chart = emptyChart(*mode, Grid, Grid);
  auto regionAt = [&](double x) { return mode->fly(probe(), c.panel, x, c.y); };
  std::vector<int> row;
  for (int col = 0; col < Grid; ++col)
    row.push_back(regionAt(chart.x.toSim(chart.columnValue(col))));
  if (c.before == c.after) {
    for (int col = 0; col < Grid; ++col)
      ASSERT_EQ(row[size_t(col)], c.before)
          << "at " << chart.columnValue(col) << " " << chart.x.unit;
    return;
  }
  int at = 1;
  while (at < Grid && !(row[size_t(at) - 1] == c.before && row[size_t(at)] == c.after)) ++at;
  ASSERT_LT(at, Grid) << "no change from region " << c.before << " to " << c.after;
  // Within one grid step: the rules' boundary lies between the two cells.
  const double a = chart.x.toSim(chart.columnValue(at - 1));
  const double b = chart.x.toSim(chart.columnValue(at));
  EXPECT_FALSE(c.ruleHolds(a)) << "the rules put " << a << " past the boundary";
  EXPECT_TRUE(c.ruleHolds(b)) << "the rules put " << b << " before the boundary";
  // Then by bisection to neighbouring doubles.
  double beyond = b;
  const double last = bisect(a, b, [&](double x) { return regionAt(x) == c.before; }, 200, &beyond);
  EXPECT_EQ(regionAt(beyond), c.after);
  if (c.tolerance == 0) {
    EXPECT_EQ(std::nextafter(last, beyond), beyond);
    EXPECT_FALSE(c.ruleHolds(last)) << std::hexfloat << last;
    EXPECT_TRUE(c.ruleHolds(beyond)) << std::hexfloat << beyond;
  } else {
    // The module's closure sum adds 108 rounded changes: the same boundary, but not
    // to the last bit.
    const double byRule = bisect(a, b, [&](double x) { return !c.ruleHolds(x); }, 200);
    EXPECT_NEAR(last, byRule, c.tolerance * std::fabs(byRule));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, EnvelopeRows, ::testing::ValuesIn(rowCases()),
                         [](const ::testing::TestParamInfo<RowCase>& info) {
                           std::string name = std::to_string(info.index) + "_" + info.param.mode;
                           return name;
                         });

TEST(EnvelopeCallouts, EachSpokenInTheFirstFrameBelowItsThreshold) {
  // The thresholds (m) of the callouts by the feet they name.
  const std::map<int, double> thresholds = {{2500, 764}, {1000, 307}, {500, 155},  {400, 124.4},
                                            {300, 93.8}, {200, 63.1}, {100, 32.5}, {50, 17.25},
                                            {40, 13.2},  {30, 11.15}, {20, 8.1},   {10, 5.05}};
  for (double rate : {-650.0, -2600.0, -9000.0}) {
    const double perFrame = -rate / 256 / 18;
    const auto heard = calloutHeights(probe(), rate);
    // The fresh state armed every callout; the descent starts at 800 m, above them all.
    ASSERT_EQ(heard.size(), thresholds.size()) << "at " << rate;
    for (const auto& [feet, h] : heard) {
      ASSERT_TRUE(thresholds.count(feet)) << feet;
      const double t = thresholds.at(feet);
      EXPECT_LT(h, t) << feet << " ft at " << rate;
      EXPECT_GE(h, t - perFrame - 1e-9) << feet << " ft at " << rate;
    }
  }
}

// A chart of two panels of 4 x 2 cells in three regions, one of them shown nowhere.
Chart smallChart() {
  Chart chart;
  chart.name = "small";
  chart.title = "small";
  chart.x = {"descent rate", "ft/min", 0, 4, "m/s x 256", 2};
  chart.y = {"radio height", "ft", 0, 2, "m", 0.5};
  chart.columns = 4, chart.rows = 2;
  chart.regions = {{"no alert", 0xEEEEEE}, {"sink rate", 0xFF9F1C}, {"pull up", 0xD62728}};
  chart.panels = {{"left", {0, 0, 1, 1, 0, 1, 1, 1}}, {"right", {0, 0, 0, 0, 0, 0, 0, 0}}};
  return chart;
}

TEST(EnvelopeChart, CellsAndLegendInThePicture) {
  const Chart chart = smallChart();
  const ChartLayout l = layoutOf(chart);
  const Image img = chartPicture(chart);
  ASSERT_EQ(img.width, l.width);
  const int cw = l.plotWidth / 4, rh = l.plotHeight / 2;
  // Row 0 is the bottom one; a little off each cell's centre, where a gridline runs.
  auto cell = [&](int panel, int c, int r) {
    return img.at(l.plotLeft[size_t(panel)] + c * cw + cw / 2 + 12,
                  l.plotTop + (1 - r) * rh + rh / 2 + 12);
  };
  EXPECT_EQ(cell(0, 0, 0), 0xEEEEEEu);
  EXPECT_EQ(cell(0, 2, 0), 0xFF9F1Cu);
  EXPECT_EQ(cell(0, 0, 1), 0xEEEEEEu);
  EXPECT_EQ(cell(0, 1, 1), 0xFF9F1Cu);
  EXPECT_EQ(cell(1, 3, 1), 0xEEEEEEu);
  // The legend lists the regions shown, in order: pull up is shown nowhere.
  auto swatch = [&](int row) {
    return img.at(l.legendLeft + l.swatch / 2, l.legendTop + row * l.legendRow + l.swatch / 2);
  };
  EXPECT_EQ(swatch(0), 0xEEEEEEu);
  EXPECT_EQ(swatch(1), 0xFF9F1Cu);
  EXPECT_EQ(swatch(2), 0xFFFFFFu);
  const std::string svg = chartSvg(chart);
  EXPECT_NE(svg.find(">sink rate</text>"), std::string::npos);
  EXPECT_EQ(svg.find(">pull up</text>"), std::string::npos);
  EXPECT_NE(svg.find("ft/min"), std::string::npos);
}

TEST(EnvelopeChart, TheSinkRateChartShowsItsThreeRegions) {
  const EnvelopeMode* mode = envelopeMode("sink_rate");
  ASSERT_NE(mode, nullptr);
  const int n = 20;
  Chart chart = emptyChart(*mode, n, n);
  ASSERT_TRUE(readPart(flyPart(probe(), *mode, n, n, 0, n, 1), chart));
  const Image img = chartPicture(chart);
  const ChartLayout l = layoutOf(chart);
  // The pixel of a point in the pilot's units, each off the gridlines, the boundary
  // lines and the values named on them.
  auto at = [&](double fpm, double feet) {
    return img.at(l.plotLeft[0] + int(fpm / 8000 * l.plotWidth),
                  l.plotTop + l.plotHeight - 1 - int(feet / 2600 * l.plotHeight));
  };
  const auto& regions = envelopeRegions();
  EXPECT_EQ(at(700, 2100), regions[RegionNone].colour);
  EXPECT_EQ(at(5200, 1800), regions[size_t(warning("sink rate"))].colour);
  EXPECT_EQ(at(7200, 150), regions[size_t(warning("pull up"))].colour);
  // Above 762 m (2500 ft) nothing sounds at any rate.
  EXPECT_EQ(at(5600, 2580), regions[RegionNone].colour);
  auto swatch = [&](int row) {
    return img.at(l.legendLeft + l.swatch / 2, l.legendTop + row * l.legendRow + l.swatch / 2);
  };
  EXPECT_EQ(swatch(0), regions[RegionNone].colour);
  EXPECT_EQ(swatch(1), regions[size_t(warning("pull up"))].colour);
  EXPECT_EQ(swatch(2), regions[size_t(warning("sink rate"))].colour);
  // Then the boundary line's entry, a dark line across its swatch's place, and no more.
  EXPECT_LT(swatch(3) & 0xFF, 0x40u);
  EXPECT_EQ(swatch(4), 0xFFFFFFu);
}

// The grey values of every chart say whose they are: a unit the variable table only
// assumes says so on the chart, and the closure rate is the gauge's, not a variable.
TEST(EnvelopeChart, EveryChartSaysWhoseItsGreyValuesAre) {
  const struct {
    const char* mode;
    const char* says;
  } cases[] = {
      {"terrain_speed", "speed, knots x 128, assumed</text>"},
      {"too_low", "speed, knots x 128, assumed</text>"},
      {"glideslope", "needle, 127 = 2 dots, assumed</text>"},
      {"terrain",
       ">grey: the gauge&#39;s closure rate, from the radio height&#39;s fall, m/s x "
       "256</text>"},
      {"sink_rate", ">grey: the simulator&#39;s vertical speed, m/s x 256</text>"},
  };
  for (const auto& c : cases) {
    const EnvelopeMode* mode = envelopeMode(c.mode);
    ASSERT_NE(mode, nullptr) << c.mode;
    EXPECT_NE(chartSvg(emptyChart(*mode, 4, 4)).find(c.says), std::string::npos) << c.mode;
  }
}

// A corner of the glideslope region, where its ceiling meets its deviation edge:
// the rows bisect the edge, the columns the ceiling, and the corner they put together
// is the gauge's, within the bisection's tolerance on both axes.
TEST(EnvelopeChart, RowsAndColumnsBisectACornerToTheSamePoint) {
  EnvelopeMode mode = *envelopeMode("glideslope");
  // A window of 6 x 6 cells about the corner, near 0.87 dots and 1000 ft.
  mode.x.from = 0.5, mode.x.to = 1.4;
  mode.y.from = 800, mode.y.to = 1200;
  const int n = 6, steps = 10;
  Chart chart = emptyChart(mode, n, n);
  ASSERT_TRUE(readPart(flyPart(probe(), mode, n, n, 0, n, steps), chart));
  const double xTolerance = (mode.x.to - mode.x.from) / n / (1 << steps);
  const double yTolerance = (mode.y.to - mode.y.from) / n / (1 << steps);
  // The edge from the highest row that changes along it, the ceiling from the
  // leftmost column that changes up it.
  const ChartBoundary* edge = nullptr;
  const ChartBoundary* ceiling = nullptr;
  for (const ChartBoundary& b : chart.boundaries) {
    if (!b.alongColumn && b.from == RegionNone && b.to == RegionBelowGlideslope &&
        (!edge || b.row > edge->row))
      edge = &b;
    if (b.alongColumn && b.from == RegionBelowGlideslope && b.to == RegionNone &&
        (!ceiling || b.column < ceiling->column))
      ceiling = &b;
  }
  ASSERT_NE(edge, nullptr);
  ASSERT_NE(ceiling, nullptr);
  // The two meet in the cells next to each other: the edge's row is the last below
  // the ceiling, the ceiling's column the first past the edge.
  EXPECT_LT(chart.rowValue(edge->row), ceiling->at);
  EXPECT_GT(chart.rowValue(edge->row + 1), ceiling->at);
  EXPECT_LT(chart.columnValue(ceiling->column - 1), edge->at);
  EXPECT_GT(chart.columnValue(ceiling->column), edge->at);
  // About the corner they give, only the quadrant below and past it alerts.
  const double x = edge->at, y = ceiling->at;
  auto region = [&](double dx, double dy) {
    return mode.fly(probe(), 0, mode.x.toSim(x + dx), mode.y.toSim(y + dy));
  };
  EXPECT_EQ(region(xTolerance, -yTolerance), RegionBelowGlideslope);
  EXPECT_EQ(region(-xTolerance, -yTolerance), RegionNone);
  EXPECT_EQ(region(xTolerance, yTolerance), RegionNone);
  EXPECT_EQ(region(-xTolerance, yTolerance), RegionNone);
}

TEST(EnvelopeChart, BisectionStopsAtNeighbouringDoubles) {
  double after = 0;
  const double last = bisect(0, 10, [](double x) { return x <= 3.0; }, 200, &after);
  EXPECT_EQ(last, 3.0);
  EXPECT_EQ(after, std::nextafter(3.0, 10.0));
  EXPECT_EQ(bisect(0, 8, [](double x) { return x < 5; }, 2, &after), 4.0);
  EXPECT_EQ(after, 6.0);
}

TEST(EnvelopeParts, CellsAndBoundariesComeBackAsFlown) {
  const EnvelopeMode* mode = envelopeMode("too_low");
  ASSERT_NE(mode, nullptr);
  const int n = 12;
  Chart chart = emptyChart(*mode, n, n);
  // Flown in two slices, as the command does: the horizontal edges between the first
  // slice's last row and the second's first are the first slice's.
  ASSERT_TRUE(readPart(
      flyPart(probe(), *mode, n, n, 0, n / 2, 4) + flyPart(probe(), *mode, n, n, n / 2, n, 4),
      chart));
  size_t changes = 0;
  for (size_t p = 0; p < mode->panels.size(); ++p)
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) {
        const int flown = mode->fly(probe(), int(p), chart.x.toSim(chart.columnValue(c)),
                                    chart.y.toSim(chart.rowValue(r)));
        ASSERT_EQ(chart.panels[p].at(c, r, n), flown) << p << " " << c << " " << r;
        changes += c > 0 && chart.panels[p].at(c - 1, r, n) != flown;
        changes += r > 0 && chart.panels[p].at(c, r - 1, n) != flown;
      }
  ASSERT_EQ(chart.boundaries.size(), changes);
  size_t alongColumns = 0;
  for (const ChartBoundary& b : chart.boundaries) {
    const ChartPanel& panel = chart.panels[b.panel];
    const int c2 = b.column + !b.alongColumn, r2 = b.row + b.alongColumn;
    EXPECT_EQ(b.from, panel.at(b.column, b.row, n));
    EXPECT_EQ(b.to, panel.at(c2, r2, n));
    EXPECT_NE(b.from, b.to);
    const double before = b.alongColumn ? chart.rowValue(b.row) : chart.columnValue(b.column);
    const double after = b.alongColumn ? chart.rowValue(r2) : chart.columnValue(c2);
    EXPECT_LE(before, b.at);
    EXPECT_LE(b.at, after);
    alongColumns += b.alongColumn;
  }
  EXPECT_GT(alongColumns, 0u);
  EXPECT_LT(alongColumns, changes);
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(EnvelopeCommand, WritesEveryChartAndThePageOfThemAll) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::filesystem::path out =
      std::filesystem::path(temp) / ("envelope-test-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::remove_all(out);
  std::string command = "\"" + testhost::besideExecutable("bench.exe") + "\" envelope \"" +
                        testhost::besideExecutable("KX_915_GPWS.gau") + "\" \"" + out.string() +
                        "\" --size 16 --processes 2";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  ASSERT_EQ(code, 0u);
  const std::string index = fileText(out / "index.html");
  for (const EnvelopeMode& mode : envelopeModes()) {
    for (const char* ext : {".svg", ".png", ".csv"}) {
      EXPECT_TRUE(std::filesystem::exists(out / (mode.name + ext))) << mode.name << ext;
      EXPECT_NE(index.find("\"" + mode.name + ext + "\""), std::string::npos) << mode.name << ext;
    }
  }
  // The sink-rate rows change from no alert to sink rate and on to pull up.
  const std::string csv = fileText(out / "sink_rate.csv");
  EXPECT_EQ(csv.rfind("panel,", 0), 0u);
  EXPECT_NE(csv.find(",no alert,\"\u201Csink rate\u201D, PULL UP lit\""), std::string::npos);
  EXPECT_NE(csv.find("\"\u201Csink rate\u201D, PULL UP lit\",\"\u201Cpull up\u201D, PULL UP lit\""),
            std::string::npos);
  // The ceiling at 762 m, bisected up the columns past the sink-rate boundary.
  EXPECT_NE(csv.find(",column,"), std::string::npos);
  EXPECT_NE(csv.find("\"\u201Csink rate\u201D, PULL UP lit\",no alert\n"), std::string::npos);
  // The page in the run report's own style.
  EXPECT_NE(index.find(ViewerStyle), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(out / "parts"));
  std::filesystem::remove_all(out);
}

}  // namespace
