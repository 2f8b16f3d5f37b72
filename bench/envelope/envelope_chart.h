// The envelope's charts: a grid of cells coloured by what the gauge did there, one
// or more panels side by side on the same axes, or points in series; drawn as SVG
// and as a picture, with the boundaries found along each row as CSV. Free of Windows.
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
  std::string simUnit;    // "m/s x 256"
  double simPerUnit = 1;  // simulator's value of one pilot's unit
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
  std::vector<ChartSeries> series;  // a chart of points instead of cells

  double columnValue(int column) const {
    return x.from + (column + 0.5) * (x.to - x.from) / columns;
  }
  double rowValue(int row) const { return y.from + (row + 0.5) * (y.to - y.from) / rows; }
  // The regions that some cell shows, in legend order.
  std::vector<size_t> shownRegions() const;
};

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

// Where along a row the region changes, between two cells, and where exactly when
// the row was flown again between them.
struct RowBoundary {
  std::string panel;
  double y;                // pilot's units
  double xBefore, xAfter;  // the cells' centres on either side
  double x;                // bisected, pilot's units
  std::string from, to;
};
std::string boundariesCsv(const Chart& chart, const std::vector<RowBoundary>& boundaries);

// The point where `inA` turns from true at `a` to false at `b` (or the other way),
// halved `steps` times, or until a and b are neighbouring doubles: returns the last
// point found on a's side; *other gets the first on b's side.
double bisect(double a, double b, const std::function<bool(double)>& inA, int steps,
              double* other = nullptr);

}  // namespace bench
