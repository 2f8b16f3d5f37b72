#include "flight.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace bench {
namespace {

constexpr double Foot = 0.3048;
// The simulator's vertical speed is in m/s x 256.
constexpr double FootPerMinute = 256 * Foot / 60;

FlightControl slider(uint32_t token, const char* label, const char* unit, const char* simUnit,
                     double perUnit, double low, double high, double step) {
  FlightControl c;
  c.token = token, c.label = label, c.unit = unit, c.simUnit = simUnit, c.perUnit = perUnit;
  c.low = low, c.high = high, c.step = step;
  return c;
}

FlightControl toggle(uint32_t token, const char* label, const char* simUnit,
                     std::vector<SwitchPosition> positions) {
  FlightControl c;
  c.token = token, c.label = label, c.simUnit = simUnit, c.positions = std::move(positions);
  return c;
}

// The order of the controls a pilot looks for; other tokens follow as read.
constexpr uint32_t PilotOrder[] = {
    RadioHeightToken,  AltitudeToken,     VerticalSpeedToken, SpeedToken,
    GlideslopeToken,   GearToken,         FlapsToken,         TooLowDisarmToken,
    BrakeSource1Token, BrakeSource2Token, ElevatorTrimToken,  TickToken,
};

// The shortest text that reads back as the same double.
std::string exact(double v) {
  char text[40];
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    if (std::strtod(text, nullptr) == v) break;
  }
  return text;
}

}  // namespace

size_t FlightControl::positionOf(double sim) const {
  size_t best = 0;
  for (size_t i = 1; i < positions.size(); ++i)
    if (std::fabs(sim - positions[i].value) < std::fabs(sim - positions[best].value)) best = i;
  return best;
}

std::string FlightControl::shown(double sim) const {
  if (!positions.empty()) return positions[positionOf(sim)].name;
  char text[64];
  const int decimals = step >= 1 ? 0 : step >= 0.1 ? 1 : 2;
  std::snprintf(text, sizeof text, "%.*f", decimals, toPilot(sim));
  // No minus for a value that rounds to nothing.
  std::string number = text;
  if (number[0] == '-' && number.find_first_not_of("-0.") == std::string::npos) number.erase(0, 1);
  return number;
}

std::string FlightControl::reading(double sim) const {
  return positions.empty() && !unit.empty() ? shown(sim) + " " + unit : shown(sim);
}

FlightControl flightControl(uint32_t token) {
  switch (token) {
    case RadioHeightToken: return slider(token, "Radio height", "ft", "m", Foot, 0, 3000, 10);
    case AltitudeToken: return slider(token, "Altitude", "ft", "m", Foot, 0, 20000, 50);
    case VerticalSpeedToken:
      return slider(token, "Vertical speed", "ft/min", "m/s x 256", FootPerMinute, -8000, 6000,
                    100);
    case SpeedToken: return slider(token, "Speed", "kt", "knots x 128, assumed", 128, 0, 250, 1);
    case GlideslopeToken:
      // The needle's 127 taken as two dots; the simulator's negative is below.
      return slider(token, "Below glideslope", "dots", "needle, 127 = 2 dots, assumed", -63.5, -2,
                    2.5, 0.1);
    case GearToken: return toggle(token, "Gear", "0 up, 16383 down", {{"UP", 0}, {"DOWN", 16383}});
    case FlapsToken:
      return toggle(token, "Flaps", "0 up, 16383 full",
                    {{"UP", 0}, {"HALF", 8192}, {"FULL", 16383}});
    case TooLowDisarmToken:
      return toggle(token, "Too-low alerts", "0 armed", {{"ARMED", 0}, {"DISARMED", 1}});
    case BrakeSource1Token:
      return toggle(token, "Brakes, source 1", "0 released", {{"RELEASED", 0}, {"APPLIED", 16383}});
    case BrakeSource2Token:
      return toggle(token, "Brakes, source 2", "0 released", {{"RELEASED", 0}, {"APPLIED", 16383}});
    case ElevatorTrimToken:
      return slider(token, "Elevator trim", "%", "-16383 to 16383", 163.83, -100, 100, 1);
    case TickToken: {
      FlightControl c = slider(token, "Tick counter", "", "frames", 1, 0, 0, 1);
      c.readOnly = true;
      return c;
    }
  }
  return slider(token, nameOfToken(token).c_str(), "", "", 1, -16384, 16384, 1);
}

std::vector<FlightControl> flightControls(const std::vector<uint32_t>& tokensRead) {
  std::vector<uint32_t> order;
  for (uint32_t t : PilotOrder)
    if (std::find(tokensRead.begin(), tokensRead.end(), t) != tokensRead.end()) order.push_back(t);
  for (uint32_t t : tokensRead)
    if (std::find(order.begin(), order.end(), t) == order.end()) order.push_back(t);
  std::vector<FlightControl> controls;
  for (uint32_t t : order) controls.push_back(flightControl(t));
  return controls;
}

void setByHand(Scenario& scenario, uint32_t token, int frame, double value) {
  Track& track = scenario.tracks[token];
  // The flight was taken over: nothing lies past the frame but what the hand set there.
  while (!track.points.empty() && track.points.back().frame >= frame) track.points.pop_back();
  if (track.points.empty()) {
    track.from = frame;
  } else if (track.points.back().value == value) {
    return;
  }
  track.points.push_back({frame, value, false});
}

void takeOver(Scenario& scenario, int frame) {
  const int last = frame - 1;
  for (auto it = scenario.tracks.begin(); it != scenario.tracks.end();) {
    Track& track = it->second;
    if (it->first == TickToken) {
      ++it;
      continue;
    }
    if (last < track.from || track.points.empty()) {
      // It never applied: its default is what the frames had.
      it = scenario.tracks.erase(it);
      continue;
    }
    auto& points = track.points;
    auto after = std::upper_bound(points.begin(), points.end(), last,
                                  [](int f, const TrackPoint& p) { return f < p.frame; });
    if (after == points.begin()) {
      // Before its first point a track holds that point's value.
      points = {{last, points.front().value, false}};
    } else if (after != points.end()) {
      // A ramp running across the last frame: the frames of it that ran keep their values
      // exactly, each written out, since any new point on it would bend the line.
      TrackPoint& start = *std::prev(after);
      std::vector<TrackPoint> ran;
      if (start.linear)
        for (int f = start.frame + 1; f <= last; ++f) ran.push_back({f, track.at(f), false});
      start.linear = false;
      points.erase(after, points.end());
      points.insert(points.end(), ran.begin(), ran.end());
    }
    points.back().linear = false;
    ++it;
  }
  auto ran = [frame](const auto& action) { return action.frame >= frame; };
  scenario.mouse.erase(std::remove_if(scenario.mouse.begin(), scenario.mouse.end(), ran),
                       scenario.mouse.end());
  scenario.gate.erase(std::remove_if(scenario.gate.begin(), scenario.gate.end(), ran),
                      scenario.gate.end());
  scenario.frames = INT_MAX;
}

void flyFrame(Scenario& scenario, int frame, const std::vector<uint32_t>& read) {
  if (frame < 1) return;
  const double vs = scenario.valueOf(VerticalSpeedToken, frame - 1);
  if (vs == 0 || !std::isfinite(vs) || scenario.rate <= 0) return;
  const auto reads = [&](uint32_t t) {
    return std::find(read.begin(), read.end(), t) != read.end();
  };
  double move = vs / 256 / scenario.rate;
  if (reads(RadioHeightToken)) {
    const double h = scenario.valueOf(RadioHeightToken, frame - 1);
    // On the ground: no lower, and the altitude stops with it.
    const double to = std::max(h + move, 0.0);
    if (move < 0) move = std::min(0.0, to - h);
    if (to != h) setByHand(scenario, RadioHeightToken, frame, to);
  }
  if (reads(AltitudeToken) && move != 0)
    setByHand(scenario, AltitudeToken, frame, scenario.valueOf(AltitudeToken, frame - 1) + move);
}

std::string scenarioText(const Scenario& scenario, int frames, const std::string& comment) {
  constexpr int MaxFrames = 1000000;  // the most a scenario runs
  frames = std::clamp(frames, 1, MaxFrames);
  std::string text;
  // The comment lines before the first command are the flight's intent, on its page.
  size_t at = 0;
  while (at < comment.size()) {
    const size_t end = std::min(comment.find('\n', at), comment.size());
    text += "# " + comment.substr(at, end - at) + "\n";
    at = end + 1;
  }
  std::string name = scenario.name;
  std::replace(name.begin(), name.end(), '#', ' ');
  std::replace(name.begin(), name.end(), '\n', ' ');
  text += "name " + name + "\nframes " + std::to_string(frames) + "\nrate " +
          std::to_string(scenario.rate) + "\n";
  for (const auto& [token, track] : scenario.tracks) {
    std::string word = nameOfToken(token);
    if (word.rfind("token ", 0) == 0) word = std::to_string(token);
    const auto& points = track.points;
    if (track.from > 0) {
      // Held values from a frame on, the default before: "at" lines, within the run.
      for (const TrackPoint& p : points)
        if (p.frame < frames)
          text += "at " + std::to_string(p.frame) + " set " + word + " " + exact(p.value) + "\n";
      continue;
    }
    // Profiles: a line leads linearly through its points and holds its last, so a line
    // ends at a held point, except where the next frame comes next and nothing lies
    // between them to interpolate.
    std::string line;
    int onLine = 0;
    for (size_t i = 0; i < points.size(); ++i) {
      const TrackPoint& p = points[i];
      if (line.empty()) line = "profile " + word;
      line += " " + std::to_string(p.frame) + ":" + exact(p.value);
      ++onLine;
      const bool last = i + 1 == points.size();
      const bool goesOn =
          !last && (p.linear || (points[i + 1].frame == p.frame + 1 && onLine < 12));
      if (!goesOn) {
        text += line + "\n";
        line.clear();
        onLine = 0;
      }
    }
  }
  for (const MouseAction& m : scenario.mouse)
    if (m.frame < frames)
      text += "at " + std::to_string(m.frame) + (m.press ? " press " : " release ") +
              std::to_string(m.x) + " " + std::to_string(m.y) + "\n";
  for (const GateChange& g : scenario.gate)
    if (g.frame < frames)
      text += "at " + std::to_string(g.frame) + (g.soundAllowed ? " sound on\n" : " sound off\n");
  return text;
}

}  // namespace bench
