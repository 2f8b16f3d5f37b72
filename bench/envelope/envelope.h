// The envelope: the GPWS module flown as a black box through its callback over a
// grid of steady conditions, each point from a fresh state, and what it plays and
// lights read at the end. What sounds where is the module's; the bench only asks.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/audio.h"
#include "engine/gauge_calls.h"
#include "engine/loading.h"
#include "envelope/envelope_chart.h"
#include "testhost/imports.h"
#include "testhost/panel.h"

namespace bench {

// One frame's simulator values, in the simulator's units.
struct GpwsInputs {
  double radioHeight = 1000;  // m
  double verticalSpeed = 0;   // m/s x 256
  double altitude = 1000;     // m
  double speed = 8000;        // knots x 128
  double gear = 0, flaps = 0;
  double glideslope = 0;
  double disarm = 1;  // too-low alerts disarmed
};

// The warnings by their clips' words; the index is the region's less one.
inline const char* const WarningWords[] = {"pull up",      "sink rate",       "terrain",
                                           "don't sink",   "too low terrain", "too low gear",
                                           "too low flaps"};
inline constexpr int WarningCount = 7;

// What one frame played and lit.
struct FrameSeen {
  int warning = -1;  // index in WarningWords of the warning clip started, or -1
  bool glideslopeVoice = false;
  bool gpwsLit = false, glideslopeLit = false;
  std::vector<int> callouts;  // feet of each callout started
};

class GpwsProbe {
 public:
  GpwsProbe();
  ~GpwsProbe();
  GpwsProbe(const GpwsProbe&) = delete;
  GpwsProbe& operator=(const GpwsProbe&) = delete;

  // Loads the module and connects its gauge "gpws"; false with *error.
  bool load(const std::string& path, std::string* error);
  // Puts the module in the same state before every point: a frame high above the
  // ground with `arming`'s configuration (it arms or disarms the too-low alerts, ends
  // the after-take-off latch and re-arms the callouts), a frame below -900 m so that
  // the next frame writes no closure slot, then a fresh connection (which clears the
  // closure history) and one more such frame for the closure sum; the tick counts
  // from 0 again.
  void fresh(const GpwsInputs& arming);
  FrameSeen frame(const GpwsInputs& in);
  int framesFlown() const { return frames_; }

 private:
  void call(uint32_t code, uint32_t extra, const char* routine);
  void connect();
  void disconnect();

  // The simulator's GLOBAL.DLL, sound allowed: without one loaded the gauge's look
  // for it each frame searches the disk.
  SimulatorGate gate_;
  testhost::Panel panel_;
  GaugeCalls calls_{panel_};
  LoadedModule module_;
  gauge::GaugeHeader* header_ = nullptr;
  gauge::ElementHeader* gpwsLight_ = nullptr;
  gauge::ElementHeader* glideslopeLight_ = nullptr;
  StandInSound sound_;
  testhost::FakeDirectSound& device_ = sound_.device();
  std::unique_ptr<testhost::ImportPatch> activeWindow_;
  std::string name_;            // the module file's name without its extension
  std::vector<int> clipCodes_;  // for each buffer: warning index, glideslope, or callout
  double tick_ = 0;
  int frames_ = 0;
};

// Regions of every envelope chart, in legend order.
enum Region : uint8_t {
  RegionNone,
  // 1 to 7: the warnings, in WarningWords order.
  RegionBelowGlideslope = 8,
  RegionLitSilent,
  RegionSoundsUnlit,
  RegionCount
};
const std::vector<ChartRegion>& envelopeRegions();

// One alert mode's chart: its axes and panels, and how one point is flown, in the
// simulator's units, from a fresh state; the region read from what the gauge did.
struct EnvelopeMode {
  std::string name, title, note;
  ChartAxis x, y;
  std::vector<std::string> panels;
  int (*fly)(GpwsProbe& probe, int panel, double xSim, double ySim) = nullptr;
  // A chart of points instead: the callouts.
  bool series = false;
};
const std::vector<EnvelopeMode>& envelopeModes();
const EnvelopeMode* envelopeMode(const std::string& name);

// The callouts heard while descending at `rate` (m/s x 256, negative) from 800 m:
// the radio height (m) of the frame that started each, by its feet.
std::vector<std::pair<int, double>> calloutHeights(GpwsProbe& probe, double rate);

// Flies rows [rowFrom, rowTo) of every panel of `mode` on a grid of columns x rows
// cells, and bisects each change `steps` times: along a row between two columns, and
// along a column between a row and the next (flown for that, the slice's last row
// too). Written as text, for the process that puts the chart together (readPart).
std::string flyPart(GpwsProbe& probe, const EnvelopeMode& mode, int columns, int rows, int rowFrom,
                    int rowTo, int steps);
// Adds a part's cells, boundaries and series to `chart`; false if it is not one.
// A part may end with the frames its process flew, added to *frames.
bool readPart(const std::string& text, Chart& chart, double* frames = nullptr);
// Puts the series of a chart of points in order, the highest callout first, and
// colours them.
void finishSeries(Chart& chart);
// The chart of `mode`, without its cells.
Chart emptyChart(const EnvelopeMode& mode, int columns, int rows);

}  // namespace bench
