#include "core/flight.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace bench {
namespace {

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

double climbStep(double now, bool up) {
  if (!std::isfinite(now)) return 0;
  const double steps = now / ClimbStepFeetPerMinute;
  // A value within a hair of a multiple (a scenario's m/s x 256, read back in ft/min)
  // counts as on it.
  const double near = std::round(steps);
  const double at = std::fabs(steps - near) < 1e-6 ? near : steps;
  return ClimbStepFeetPerMinute * (up ? std::floor(at) + 1 : std::ceil(at) - 1);
}

void setHeld(Scenario& scenario, uint32_t token, int frame, double value,
             const std::vector<uint32_t>& read) {
  const auto reads = [&](uint32_t t) {
    return std::find(read.begin(), read.end(), t) != read.end();
  };
  const bool heights = reads(RadioHeightToken) && reads(AltitudeToken);
  if (token == RadioHeightToken || (token == AltitudeToken && heights)) {
    const double height = scenario.valueOf(RadioHeightToken, frame);
    const double altitude = scenario.valueOf(AltitudeToken, frame);
    // Where the ground lies, as long as the heights say so; otherwise under the aircraft.
    const double ground =
        std::isfinite(altitude - height) && heights ? altitude - height : altitude;
    double to = token == RadioHeightToken ? value : value - ground;
    if (!(to >= 0)) to = 0;
    setByHand(scenario, RadioHeightToken, frame, to);
    if (heights) setByHand(scenario, AltitudeToken, frame, ground + to);
    return;
  }
  setByHand(scenario, token, frame, value);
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
    // On the ground: no lower, the altitude stops with it and the descent ends.
    const double to = std::max(h + move, 0.0);
    if (move < 0) move = std::min(0.0, to - h);
    if (to != h) setByHand(scenario, RadioHeightToken, frame, to);
    if (to == 0 && vs < 0) setByHand(scenario, VerticalSpeedToken, frame, 0);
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
