// The envelope's charts: a grid of cells coloured by what the gauge did there, one
// or more panels side by side on the same axes, with the boundaries bisected along
// rows and columns drawn over them as lines and their straight stretches named; or
// points in series, one band of them a series. Drawn as SVG and as a picture, the
// boundaries as CSV. Free of Windows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "drawing/raster.h"

namespace bench {

// An axis in the pilot's unit, with the simulator's value of each tick beside it.
struct ChartAxis {
  std::string label;  // "descent rate"
  std::string unit;   // "ft/min"
  double from = 0, to = 1;
  std::string simUnit;    // "m/s x 256"; "knots x 128, assumed" where the bench is not sure
  double simPerUnit = 1;  // simulator's value of one pilot's unit
  // Whose values the grey ones are: "the simulator's vertical speed", "the gauge's
  // closure rate (from the radio height's fall)".
  std::string simOf;
  double toSim(double v) const { return v * simPerUnit; }
};

// What a cell shows, as the legend names it.
struct ChartRegion {
  std::string name;
  uint32_t colour;  // 0xRRGGBB
};

// One panel of cells: rows from the bottom of the y axis up, columns left to right,
// each cell the index of its region; a cell's value is taken at its centre.
struct ChartPanel {
  std::string title;
  std::vector<uint8_t> cells;
  uint8_t at(int column, int row, int columns) const {
    return cells[size_t(row) * columns + column];
  }
};

// A change of region between two neighbouring cells of a panel, bisected: along a
// row (between columns `column` and `column` + 1 of `row`, at x) or along a column
// (between rows `row` and `row` + 1 of `column`, at y).
struct ChartBoundary {
  size_t panel = 0;
  bool alongColumn = false;
  int column = 0, row = 0;   // the cell before: left of the change, or below it
  double at = 0;             // where, bisected, in the pilot's units of the axis bisected
  uint8_t from = 0, to = 0;  // regions: the cell before's, the cell after's
};

struct ChartSeries {
  std::string name;
  uint32_t colour;
  std::vector<std::pair<double, double>> points;  // pilot's units
};

struct Chart {
  std::string name;  // file stem
  std::string title;
  std::string note;  // what was held while flying it
  ChartAxis x, y;
  int columns = 0, rows = 0;
  std::vector<ChartRegion> regions;
  std::vector<ChartPanel> panels;
  std::vector<ChartBoundary> boundaries;
  std::vector<ChartSeries> series;  // a chart of points instead of cells: a band each

  double columnValue(int column) const {
    return x.from + (column + 0.5) * (x.to - x.from) / columns;
  }
  double rowValue(int row) const { return y.from + (row + 0.5) * (y.to - y.from) / rows; }
  // The regions that some cell shows, in legend order.
  std::vector<size_t> shownRegions() const;
};

// A straight stretch of the boundaries, named on the chart: a value of x along which
// rows change at the same place (a vertical edge), or of y along which columns do
// (a horizontal one), from `from` to `to` along the other axis; or a bend, where a
// straight stretch meets a slanting one (`bend`, at x, y).
struct ChartMark {
  size_t panel = 0;
  bool vertical = false;  // an x value; else a y value
  double value = 0;       // pilot's units
  double from = 0, to = 0;
  bool bend = false;
  double x = 0, y = 0;
};
// The marks of a chart, found in its boundaries: every straight stretch and bend. The
// drawn chart names each where there is room, the longest stretches first, a value
// once a panel.
std::vector<ChartMark> marksOf(const Chart& chart);

// Pixels of the drawn chart: where the plot of each panel lies, and the legend.
struct ChartLayout {
  int width = 0, height = 0;
  int plotWidth = 0, plotHeight = 0;
  std::vector<int> plotLeft;  // one for each panel (one for a chart of series)
  int plotTop = 0;
  int legendLeft = 0, legendTop = 0, legendRow = 18, swatch = 12;
};
ChartLayout layoutOf(const Chart& chart);

std::string chartSvg(const Chart& chart);
// The same chart as a picture, lettered in one size of DejaVu Sans (chart_font.h).
Image chartPicture(const Chart& chart);

// Every boundary of the chart, along rows and along columns, one a line.
std::string boundariesCsv(const Chart& chart);

// The point where `inA` turns from true at `a` to false at `b` (or the other way),
// halved `steps` times, or until a and b are neighbouring doubles: returns the last
// point found on a's side; *other gets the first on b's side.
double bisect(double a, double b, const std::function<bool(double)>& inA, int steps,
              double* other = nullptr);

}  // namespace bench
