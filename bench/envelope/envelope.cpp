#include "envelope/envelope.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "core/events.h"
#include "core/text.h"
#include "core/variables.h"
#include "engine/containment.h"
#include "testhost/host_call.h"
#include "testhost/module.h"
#include "testhost/records_check.h"

namespace bench {

using testhost::hostCall;

namespace {

// The clips a fresh connection loads come from the bench's own resources, a few
// samples each, under the names the gauge asks for: a load then costs a resource
// lookup instead of a file, and a clip played once has ended by the next frame.

// The envelope has no window, and says so itself: Wine asks its server, 25 us for
// every fresh connection.
HWND WINAPI noActiveWindow() {
  return nullptr;
}

constexpr int GlideslopeClip = 100;
constexpr int CalloutClip = 1000;  // plus its feet

int clipCode(const std::string& name) {
  const std::string words = lowerCase(spokenWords(name));
  for (int i = 0; i < WarningCount; ++i)
    if (words == WarningWords[i]) return i;
  if (words == "glideslope") return GlideslopeClip;
  if (words.size() > 3 && words.compare(words.size() - 3, 3, " ft") == 0)
    return CalloutClip + std::atoi(words.c_str());
  return -1;
}

}  // namespace

GpwsProbe::GpwsProbe() {
  panel_.setRecording(false);
}

GpwsProbe::~GpwsProbe() {
  if (header_) {
    disconnect();
    call(0, 0, "kill routine");
  }
  activeWindow_.reset();
  // The stand-in's hooks and the exit hooks are patches of the module's imports: they
  // go before it does.
  sound_.detach();
  module_.exitHooks.clear();
  module_.module.reset();
}

void GpwsProbe::call(uint32_t code, uint32_t extra, const char* routine) {
  calls_.call(name_, header_, routine, frames_, [&] {
    if (code == 0)
      hostCall(header_->routines.killRoutine);
    else
      hostCall(header_->gaugeCallback, header_, code, extra);
  });
}

bool GpwsProbe::load(const std::string& path, std::string* error) {
  // Its faults are told by the module file's name, as a panel's are.
  const std::string file = path.substr(path.find_last_of("\\/") + 1);
  name_ = file.substr(0, file.rfind('.'));
  module_ = loadGaugeModule(path, name_, panel_, error);
  if (!module_.module) return false;
  const HMODULE handle = module_.module->handle();
  const auto gauges = offeredGauges(*module_.module, error);
  if (!gauges) return false;
  for (const OfferedGauge& g : *gauges)
    if (g.name == "gpws" && g.header->headerVersion == gauge::HeaderVersion800 &&
        g.header->gaugeCallback)
      header_ = g.header;
  if (!header_) {
    *error = testhost::hostPath(path) + ": offers no version-800 gauge \"gpws\" with a callback";
    return false;
  }
  auto chain = testhost::elementChain(*header_->elementList, header_->headerVersion, error);
  if (!chain) return false;
  for (gauge::ElementHeader* e : *chain) {
    const std::string subject = imageWords("gpws", e->resourceId).subject;
    if (subject == "PULL UP") gpwsLight_ = e;
    if (subject == "BELOW G/S") glideslopeLight_ = e;
  }
  if (!gpwsLight_ || !glideslopeLight_) {
    *error = testhost::hostPath(path) + ": its gauge has no PULL UP and BELOW G/S lights";
    header_ = nullptr;
    return false;
  }
  sound_.attach(handle);
  activeWindow_ = std::make_unique<testhost::ImportPatch>(
      handle, "user32.dll", "GetActiveWindow", 0, reinterpret_cast<void*>(&noActiveWindow));
  calls_.start(name_, header_, handle);
  connect();
  if (std::count(clipCodes_.begin(), clipCodes_.end(), -1) == int(clipCodes_.size())) {
    *error = testhost::hostPath(path) + ": its gauge loaded none of the clips the bench offers";
    return false;
  }
  return true;
}

void GpwsProbe::connect() {
  const HMODULE clips = GetModuleHandleA(nullptr);
  call(gauge::ServiceConnectToWindow, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(clips)),
       "gauge callback (connect)");
  clipCodes_.clear();
  for (const auto& b : device_.buffers) clipCodes_.push_back(clipCode(b->name));
  device_.events.clear();
}

void GpwsProbe::disconnect() {
  call(gauge::ServiceDisconnect, 0, "gauge callback (disconnect)");
  // Every buffer has been released: the next connection's are numbered from 0.
  device_.buffers.clear();
  device_.events.clear();
}

void GpwsProbe::fresh(const GpwsInputs& arming) {
  // The tick starts again too: the closure sum adds its slots in slot order, so the
  // same flight from another tick could differ in its last bit.
  tick_ = 0;
  GpwsInputs in = arming;
  in.radioHeight = 1000;
  in.verticalSpeed = 0;
  frame(in);
  in.radioHeight = -1000;
  frame(in);
  disconnect();
  connect();
  frame(in);
}

FrameSeen GpwsProbe::frame(const GpwsInputs& in) {
  panel_.setVariable(GlideslopeToken, in.glideslope);
  panel_.setVariable(RadioHeightToken, in.radioHeight);
  panel_.setVariable(AltitudeToken, in.altitude);
  panel_.setVariable(VerticalSpeedToken, in.verticalSpeed);
  panel_.setVariable(GearToken, in.gear);
  panel_.setVariable(FlapsToken, in.flaps);
  panel_.setVariable(TooLowDisarmToken, in.disarm);
  panel_.setVariable(TickToken, tick_);
  panel_.setVariable(SpeedToken, in.speed);
  tick_ += 1;
  call(gauge::ServicePreDraw, 0, "gauge callback (pre-draw)");
  ++frames_;
  FrameSeen seen;
  for (const testhost::SoundEvent& e : device_.events) {
    if (e.kind != testhost::SoundEvent::Kind::Play || size_t(e.clip) >= clipCodes_.size()) continue;
    const int code = clipCodes_[size_t(e.clip)];
    if (code >= 0 && code < WarningCount) seen.warning = code;
    if (code == GlideslopeClip) seen.glideslopeVoice = true;
    if (code >= CalloutClip) seen.callouts.push_back(code - CalloutClip);
  }
  device_.events.clear();
  // The bench's clips last a fraction of a frame: one played once has ended.
  for (const auto& b : device_.buffers)
    if (!b->looping) b->playing = false;
  seen.gpwsLit = !(gpwsLight_->imageFlags & gauge::ImageHidden);
  seen.glideslopeLit = !(glideslopeLight_->imageFlags & gauge::ImageHidden);
  return seen;
}

const std::vector<ChartRegion>& envelopeRegions() {
  static const std::vector<ChartRegion> regions = {
      {"no alert", 0xF2F2EE},
      {"\u201Cpull up\u201D, PULL UP lit", 0xD62728},
      {"\u201Csink rate\u201D, PULL UP lit", 0xFF9F1C},
      {"\u201Cterrain\u201D, PULL UP lit", 0x8C564B},
      {"\u201Cdon't sink\u201D, PULL UP lit", 0x9467BD},
      {"\u201Ctoo low terrain\u201D, PULL UP lit", 0x2CA02C},
      {"\u201Ctoo low gear\u201D, PULL UP lit", 0x1F77B4},
      {"\u201Ctoo low flaps\u201D, PULL UP lit", 0x17BECF},
      {"\u201Cglideslope\u201D, BELOW G/S lit", 0xE6C200},
      {"a light lit, no voice", 0x444444},
      {"a voice, its light dark", 0xFF00FF},
  };
  return regions;
}

namespace {

// The flash cycle's longest dark stretch is 13 frames: a warning heard this long
// has lit its light at least once.
constexpr int LightWindow = 14;

// The region of the last frames of a point: the warning of its last frame, checked
// against the light over the window.
int regionOf(const std::vector<FrameSeen>& window) {
  const FrameSeen& last = window.back();
  int heard = 0;
  bool lit = false;
  for (const FrameSeen& f : window) {
    if (f.gpwsLit && f.warning < 0) return RegionLitSilent;
    if (f.warning >= 0) ++heard, lit = lit || f.gpwsLit;
  }
  if (last.warning < 0) return RegionNone;
  if (heard >= LightWindow && !lit) return RegionSoundsUnlit;
  return 1 + last.warning;
}

// Flies `frames` frames, the inputs of each from `at(k)`, and keeps the last `window`.
template <class At>
std::vector<FrameSeen> settle(GpwsProbe& probe, int frames, int window, At at) {
  std::vector<FrameSeen> kept;
  kept.reserve(size_t(window));
  for (int k = 0; k < frames; ++k) {
    FrameSeen seen = probe.frame(at(k));
    if (k >= frames - window) kept.push_back(std::move(seen));
  }
  return kept;
}

int flySinkRate(GpwsProbe& probe, int, double vs, double h) {
  GpwsInputs in;
  probe.fresh(in);
  in.radioHeight = h;
  in.verticalSpeed = vs;
  return regionOf(settle(probe, LightWindow + 2, LightWindow, [&](int) { return in; }));
}

// Terrain: speeds of the three panels, below, inside and above the speed band.
constexpr double TerrainSpeeds[] = {5120, 8192, 10240};
// The closure history has 108 slots, and the escalation counts 32 sounded frames.
constexpr int TerrainFrames = 1 + 108 + 32 + 1;

int flyClosure(GpwsProbe& probe, double speed, double closure, double h) {
  GpwsInputs in;
  in.speed = speed;
  probe.fresh(in);
  // The closure in the simulator's height-rate unit (m/s x 256), at 18 frames a second;
  // the radio height reaches h in the last frame.
  const double perFrame = -closure / 256 / 18;
  return regionOf(settle(probe, TerrainFrames, LightWindow, [&](int k) {
    GpwsInputs at = in;
    at.radioHeight = h + (TerrainFrames - 1 - k) * perFrame;
    return at;
  }));
}

int flyDontSink(GpwsProbe& probe, int, double lost, double h) {
  GpwsInputs in;
  probe.fresh(in);
  // A take-off: climbing at 10 m from 1000 m of altitude.
  in.radioHeight = 10;
  in.verticalSpeed = 256;
  probe.frame(in);
  in.radioHeight = h;
  in.verticalSpeed = 0;
  in.altitude = 1000 - lost;
  return regionOf(settle(probe, LightWindow + 1, LightWindow, [&](int) { return in; }));
}

int flyTooLow(GpwsProbe& probe, int panel, double speed, double h) {
  GpwsInputs in;
  in.disarm = 0;
  in.speed = speed;
  in.gear = panel == 0 ? 0 : 16383;
  probe.fresh(in);
  in.radioHeight = h;
  return regionOf(settle(probe, LightWindow + 2, LightWindow, [&](int) { return in; }));
}

int flyGlideslope(GpwsProbe& probe, int, double deviation, double h) {
  GpwsInputs in;
  in.gear = 16383, in.flaps = 16383;
  probe.fresh(in);
  in.radioHeight = h;
  in.glideslope = deviation;
  in.verticalSpeed = -650;
  // The glideslope voice comes once in the 41-frame flash cycle.
  const auto window = settle(probe, 45, 42, [&](int) { return in; });
  const bool lit = window.back().glideslopeLit;
  const bool heard = std::any_of(window.begin(), window.end(),
                                 [](const FrameSeen& f) { return f.glideslopeVoice; });
  if (lit && heard) return RegionBelowGlideslope;
  if (lit || heard) return lit ? RegionLitSilent : RegionSoundsUnlit;
  return regionOf(window);
}

int flyTerrain(GpwsProbe& probe, int panel, double closure, double h) {
  return flyClosure(probe, TerrainSpeeds[panel], closure, h);
}

// The speed boundary: at a closure fast enough that the speed cap is the boundary.
constexpr double CapClosure = -8000 * FootPerMinute;

int flyTerrainSpeed(GpwsProbe& probe, int, double speed, double h) {
  return flyClosure(probe, speed, CapClosure, h);
}

// An axis of a simulator variable, in the table's units and words.
ChartAxis variableAxis(uint32_t token, const std::string& label, double from, double to) {
  const Variable v = variableOf(token);
  return {label, v.unit, from, to, v.simUnit, v.perUnit, "the simulator's " + lowerCase(v.label)};
}

ChartAxis heightAxis(double topFeet) {
  return variableAxis(RadioHeightToken, "radio height", 0, topFeet);
}

ChartAxis descentAxis() {
  ChartAxis a = variableAxis(VerticalSpeedToken, "descent rate", 0, 8000);
  a.simPerUnit = -a.simPerUnit;
  return a;
}

// No simulator variable: the rate at which the gauge's own closure sum sees the radio
// height fall, in the vertical speed's unit.
ChartAxis closureAxis() {
  ChartAxis a = descentAxis();
  a.label = "closure rate";
  a.to = 10000;
  a.simOf = "the gauge's closure rate, from the radio height's fall";
  return a;
}

}  // namespace

const std::vector<EnvelopeMode>& envelopeModes() {
  static const std::vector<EnvelopeMode> modes = {
      {"sink_rate",
       "Sink rate and pull up: descent rate against radio height",
       "steady descent; gear and flaps up, too-low alerts disarmed",
       descentAxis(),
       heightAxis(2600),
       {""},
       flySinkRate},
      {"terrain",
       "Terrain closure: closure rate against radio height, at three speeds",
       "level flight over rising ground for 142 frames (18 a second); gear and flaps up, "
       "too-low alerts disarmed;\n\u201Cpull up\u201D comes only after 32 frames of "
       "\u201Cterrain\u201D, while the radio height keeps falling: the faster the closure, the "
       "lower below terrain's top it begins, so its top droops at high closure rates",
       closureAxis(),
       heightAxis(2600),
       {"speed 40 kt (5120)", "speed 64 kt (8192)", "speed 80 kt (10240)"},
       flyTerrain},
      {"terrain_speed",
       "Terrain closure: the speed boundary, speed against radio height",
       "closing at 8000 ft/min in level flight for 142 frames; gear and flaps up, too-low "
       "alerts disarmed",
       variableAxis(SpeedToken, "speed", 0, 100),
       heightAxis(2600),
       {""},
       flyTerrainSpeed},
      {"dont_sink",
       "Don't sink: height lost after take-off against radio height",
       "take-off at 10 m climbing, then level at the height with the altitude lost",
       variableAxis(AltitudeToken, "height lost since take-off", 0, 120),
       heightAxis(800),
       {""},
       flyDontSink},
      {"too_low",
       "Too low: speed against radio height, gear up and gear down with flaps up",
       "level flight after the too-low alerts armed above 213 m",
       variableAxis(SpeedToken, "speed", 0, 100),
       heightAxis(1200),
       {"gear up, flaps up", "gear down, flaps up"},
       flyTooLow},
      {"glideslope",
       "Below glideslope: deviation against radio height",
       "descending at 500 ft/min, gear and flaps down",
       [] {
         ChartAxis a = variableAxis(GlideslopeToken, "deviation below the glideslope", -1, 2.5);
         a.simOf = "the simulator's";  // its unit says what it is: the needle
         return a;
       }(),
       heightAxis(1200),
       {""},
       flyGlideslope},
      {"callouts",
       "Callouts: where each is spoken, descending at each rate",
       "descending from 800 m at a steady rate, 18 frames a second: each call comes in the\n"
       "first frame below its own height, a few feet above the height it names, and up to\n"
       "a frame's descent lower than that: the faster the descent, the wider its band",
       descentAxis(),
       variableAxis(RadioHeightToken, "spoken at, above the height it names", -4, 10),
       {},
       nullptr,
       true},
  };
  return modes;
}

const EnvelopeMode* envelopeMode(const std::string& name) {
  for (const EnvelopeMode& m : envelopeModes())
    if (m.name == name) return &m;
  return nullptr;
}

std::vector<std::pair<int, double>> calloutHeights(GpwsProbe& probe, double rate) {
  GpwsInputs in;
  in.gear = 16383, in.flaps = 16383;
  probe.fresh(in);
  in.verticalSpeed = rate;
  std::vector<std::pair<int, double>> heard;
  const double perFrame = rate / 256 / 18;
  for (int k = 0;; ++k) {
    in.radioHeight = 800 + k * perFrame;
    if (in.radioHeight < 0 || perFrame >= 0) break;
    for (int feet : probe.frame(in).callouts) heard.push_back({feet, in.radioHeight});
  }
  return heard;
}

Chart emptyChart(const EnvelopeMode& mode, int columns, int rows) {
  Chart chart;
  chart.name = mode.name;
  chart.title = mode.title;
  chart.note = mode.note;
  chart.x = mode.x;
  chart.y = mode.y;
  chart.columns = columns;
  chart.rows = mode.series ? 0 : rows;
  if (!mode.series) {
    chart.regions = envelopeRegions();
    for (const std::string& title : mode.panels)
      chart.panels.push_back({title, std::vector<uint8_t>(size_t(columns) * rows, RegionNone)});
  }
  return chart;
}

std::string flyPart(GpwsProbe& probe, const EnvelopeMode& mode, int columns, int rows, int rowFrom,
                    int rowTo, int steps) {
  const Chart chart = emptyChart(mode, columns, rows);
  std::string out;
  char line[160];
  if (mode.series) {
    // The rates of columns [rowFrom, rowTo).
    for (int c = rowFrom; c < rowTo && c < columns; ++c) {
      const double rate = chart.columnValue(c);
      for (const auto& [feet, h] : calloutHeights(probe, chart.x.toSim(rate))) {
        std::snprintf(line, sizeof line, "s %d %.17g %.17g\n", feet, rate, h);
        out += line;
      }
    }
    return out;
  }
  for (size_t p = 0; p < mode.panels.size(); ++p) {
    auto regionAt = [&](double x, double y) {
      return mode.fly(probe, int(p), chart.x.toSim(x), chart.y.toSim(y));
    };
    auto flyRow = [&](int r) {
      std::vector<int> cells(static_cast<size_t>(columns));
      for (int c = 0; c < columns; ++c)
        cells[size_t(c)] = regionAt(chart.columnValue(c), chart.rowValue(r));
      return cells;
    };
    auto boundary = [&](char along, int c, int r, double at, int before, int after) {
      std::snprintf(line, sizeof line, "b %zu %c %d %d %.17g %d %d\n", p, along, c, r, at, before,
                    after);
      out += line;
    };
    // The horizontal edges of a slice's last row are found against the next row, which
    // the next slice flies again for its own cells.
    std::vector<int> cells = rowFrom < rows ? flyRow(rowFrom) : std::vector<int>();
    for (int r = rowFrom; r < rowTo && r < rows; ++r) {
      const double y = chart.rowValue(r);
      std::snprintf(line, sizeof line, "c %zu %d ", p, r);
      out += line;
      for (int c = 0; c < columns; ++c) out += "0123456789abcdef"[cells[size_t(c)] & 15];
      out += '\n';
      // Along the row: the vertical edges.
      for (int c = 1; c < columns; ++c) {
        if (cells[size_t(c)] == cells[size_t(c) - 1]) continue;
        const int before = cells[size_t(c) - 1];
        const double a = chart.columnValue(c - 1), b = chart.columnValue(c);
        double after = b;
        const double x =
            bisect(a, b, [&](double v) { return regionAt(v, y) == before; }, steps, &after);
        boundary('r', c - 1, r, (x + after) / 2, before, cells[size_t(c)]);
      }
      if (r + 1 >= rows) break;
      // Along each column, up to the next row: the horizontal edges.
      std::vector<int> above = flyRow(r + 1);
      for (int c = 0; c < columns; ++c) {
        if (cells[size_t(c)] == above[size_t(c)]) continue;
        const int before = cells[size_t(c)];
        const double x = chart.columnValue(c);
        double after = chart.rowValue(r + 1);
        const double at =
            bisect(y, after, [&](double v) { return regionAt(x, v) == before; }, steps, &after);
        boundary('c', c, r, (at + after) / 2, before, above[size_t(c)]);
      }
      cells = std::move(above);
    }
  }
  return out;
}

bool readPart(const std::string& text, Chart& chart, double* frames) {
  std::istringstream in(text);
  std::string kind;
  while (in >> kind) {
    if (kind == "c") {
      size_t p = 0;
      int r = 0;
      std::string cells;
      if (!(in >> p >> r >> cells) || p >= chart.panels.size() || r < 0 || r >= chart.rows ||
          cells.size() != size_t(chart.columns))
        return false;
      for (int c = 0; c < chart.columns; ++c)
        chart.panels[p].cells[size_t(r) * chart.columns + c] =
            uint8_t(std::strtol(std::string(1, cells[size_t(c)]).c_str(), nullptr, 16));
    } else if (kind == "b") {
      ChartBoundary b;
      char along = 0;
      int from = 0, to = 0;
      if (!(in >> b.panel >> along >> b.column >> b.row >> b.at >> from >> to) ||
          b.panel >= chart.panels.size() || (along != 'r' && along != 'c') || b.column < 0 ||
          b.row < 0 || b.column + (along == 'r') >= chart.columns ||
          b.row + (along == 'c') >= chart.rows || from < 0 || to < 0 ||
          size_t(from) >= chart.regions.size() || size_t(to) >= chart.regions.size())
        return false;
      b.alongColumn = along == 'c';
      b.from = uint8_t(from), b.to = uint8_t(to);
      chart.boundaries.push_back(b);
    } else if (kind == "f") {
      double flown = 0;
      if (!(in >> flown)) return false;
      if (frames) *frames += flown;
    } else if (kind == "s") {
      int feet = 0;
      double rate = 0, h = 0;
      if (!(in >> feet >> rate >> h)) return false;
      const std::string name = std::to_string(feet) + " ft";
      auto it = std::find_if(chart.series.begin(), chart.series.end(),
                             [&](const ChartSeries& s) { return s.name == name; });
      if (it == chart.series.end()) it = chart.series.insert(chart.series.end(), {name, 0, {}});
      // How far above the height it names the call came.
      it->points.push_back({rate, h / Foot - feet});
    } else {
      return false;
    }
  }
  return true;
}

void finishSeries(Chart& chart) {
  static const uint32_t palette[] = {0xD62728, 0xFF7F0E, 0x2CA02C, 0x1F77B4, 0x9467BD, 0x8C564B,
                                     0xE377C2, 0x7F7F7F, 0xBCBD22, 0x17BECF, 0x393B79, 0x637939};
  std::sort(chart.series.begin(), chart.series.end(),
            [](const ChartSeries& a, const ChartSeries& b) {
              return std::atoi(a.name.c_str()) > std::atoi(b.name.c_str());
            });
  for (size_t i = 0; i < chart.series.size(); ++i) {
    chart.series[i].colour = palette[i % std::size(palette)];
    std::sort(chart.series[i].points.begin(), chart.series[i].points.end());
  }
}

}  // namespace bench
