#include "core/scenario.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/panel_config.h"
#include "core/text.h"

namespace bench {

namespace {

// Between two points, by weights rather than by the difference of the values: the
// difference of two finite values may overflow (-1e308 to 1e308), a weighted mean of
// them never leaves them.
double between(int f0, double v0, int f1, double v1, int frame) {
  const double t = (frame - f0) / static_cast<double>(f1 - f0);
  const double v = v0 * (1 - t) + v1 * t;
  return std::clamp(v, std::min(v0, v1), std::max(v0, v1));
}

// The value at `frame` of points ordered by frame, each held until the next point or
// leading linearly to it; the first one holds backwards, the last one onwards.
template <class Points, class Frame, class Value, class Linear>
double valueAt(const Points& points, int frame, Frame frameOf, Value valueOf, Linear linear) {
  if (points.empty()) return 0.0;
  auto after = std::upper_bound(points.begin(), points.end(), frame,
                                [&](int f, const auto& point) { return f < frameOf(point); });
  if (after == points.begin()) return valueOf(*points.begin());
  auto at = std::prev(after);
  if (frameOf(*at) == frame || after == points.end() || !linear(*at)) return valueOf(*at);
  return between(frameOf(*at), valueOf(*at), frameOf(*after), valueOf(*after), frame);
}

}  // namespace

double Track::at(int frame) const {
  return valueAt(
      points, frame, [](const TrackPoint& p) { return p.frame; },
      [](const TrackPoint& p) { return p.value; }, [](const TrackPoint& p) { return p.linear; });
}

double Scenario::valueOf(uint32_t token, int frame) const {
  const auto it = tracks.find(token);
  if (it == tracks.end() || frame < it->second.from) return defaultValue(token, frame);
  return it->second.at(frame);
}

namespace {

bool number(const std::string& word, double* value) {
  if (word.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(word.c_str(), &end);
  return *end == '\0' && std::isfinite(*value);
}

bool wholeNumber(const std::string& word, int* value, int low, int high) {
  double v = 0;
  if (!number(word, &v) || v != std::floor(v) || v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

// A track while its lines are read: frames ascending, a later point at the same frame
// winning, any order of lines taking logarithmic time. A set is held until the next
// point; a ramp or profile leads linearly through its points and holds its last.
struct Point {
  double value;
  bool linear;
};
using Points = std::map<int, Point>;

void addPoint(Points& points, int frame, double value, bool linear) {
  points[frame] = {value, linear};
}

constexpr int MaxFrames = 1000000;

}  // namespace

bool parseScenario(const std::string& original, const std::string& source, Scenario* scenario,
                   std::string* error) {
  std::map<uint32_t, Points> tracks;
  std::map<uint32_t, int> starts;            // the frame each track applies from
  std::vector<std::pair<int, int>> atLines;  // line, frame: checked once "frames" is known
  bool sawFrames = false, sawCommand = false;
  TextLines lines(original, source, error);
  auto fail = [&](const std::string& what) { return lines.fail(what); };
  std::string raw;
  while (lines.next(&raw)) {
    const size_t hash = raw.find('#');
    std::istringstream words(hash == std::string::npos ? raw : raw.substr(0, hash));
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) {
      // The comment lines before the first command say what the flight is for.
      if (!sawCommand && hash != std::string::npos) {
        std::string said = raw.substr(hash + 1);
        said.erase(0, said.find_first_not_of(" \t"));
        while (!said.empty() && (said.back() == '\r' || said.back() == ' ')) said.pop_back();
        if (!said.empty()) scenario->intent += (scenario->intent.empty() ? "" : " ") + said;
      }
      continue;
    }
    sawCommand = true;

    int frame = 0;
    bool at = false;
    if (w[0] == "at") {
      if (w.size() < 3 || !wholeNumber(w[1], &frame, 0, MaxFrames))
        return fail("\"at\" needs a frame number (0 to 1000000) and a command");
      w.erase(w.begin(), w.begin() + 2);
      at = true;
      atLines.push_back({lines.number(), frame});
      if (w[0] != "set" && w[0] != "press" && w[0] != "release" && w[0] != "sound")
        return fail(
            "\"at\" goes with set, press, release and sound; " + w[0] +
            (w[0] == "ramp" || w[0] == "profile" ? " gives its own frames" : " takes no frame"));
    }
    const std::string& command = w[0];
    uint32_t token = 0;
    if (command == "frames" || command == "rate") {
      int value = 0;
      const int high = command == "frames" ? MaxFrames : 1000;
      if (w.size() != 2 || !wholeNumber(w[1], &value, 1, high))
        return fail(command + " needs one whole number from 1 to " + std::to_string(high));
      (command == "frames" ? scenario->frames : scenario->rate) = value;
      sawFrames |= command == "frames";
    } else if (command == "name") {
      // The rest of the line, as written, without the line end of a Windows editor.
      std::string& name = scenario->name;
      name =
          raw.substr(raw.find("name") + 4,
                     hash == std::string::npos ? std::string::npos : hash - raw.find("name") - 4);
      name.erase(0, name.find_first_not_of(" \t"));
      while (!name.empty() && (name.back() == '\r' || name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    } else if (command == "set") {
      double value = 0;
      if (w.size() != 3) return fail("set needs a variable and a value");
      if (!tokenOf(w[1], &token)) return fail("unknown variable \"" + w[1] + "\"");
      if (!number(w[2], &value)) return fail("\"" + w[2] + "\" is not a number");
      // A variable applies from its first line's frame on ("at" or 0), whichever line
      // comes first in the file.
      Points& track = tracks[token];
      const int start = at ? frame : 0;
      starts[token] = track.empty() ? start : std::min(starts[token], start);
      addPoint(track, frame, value, false);
    } else if (command == "ramp") {
      int from = 0, to = 0;
      double v0 = 0, v1 = 0;
      if (w.size() != 6) return fail("ramp needs a variable, two frames and two values");
      if (!tokenOf(w[1], &token)) return fail("unknown variable \"" + w[1] + "\"");
      if (!wholeNumber(w[2], &from, 0, MaxFrames) || !wholeNumber(w[3], &to, 0, MaxFrames) ||
          to <= from)
        return fail("ramp frames must be whole numbers, the second after the first");
      if (!number(w[4], &v0) || !number(w[5], &v1)) return fail("ramp values must be numbers");
      Points& track = tracks[token];
      starts[token] = 0;
      addPoint(track, from, v0, true);
      addPoint(track, to, v1, false);
    } else if (command == "profile") {
      if (w.size() < 3) return fail("profile needs a variable and FRAME:VALUE points");
      if (!tokenOf(w[1], &token)) return fail("unknown variable \"" + w[1] + "\"");
      Points& track = tracks[token];
      starts[token] = 0;
      for (size_t i = 2; i < w.size(); ++i) {
        const size_t colon = w[i].find(':');
        int f = 0;
        double v = 0;
        if (colon == std::string::npos || !wholeNumber(w[i].substr(0, colon), &f, 0, MaxFrames) ||
            !number(w[i].substr(colon + 1), &v))
          return fail("\"" + w[i] + "\" is not a FRAME:VALUE point");
        addPoint(track, f, v, i + 1 < w.size());
      }
    } else if (command == "press" || command == "release") {
      int x = 0, y = 0;
      if (w.size() != 3 || !wholeNumber(w[1], &x, 0, MaxPanelPixels - 1) ||
          !wholeNumber(w[2], &y, 0, MaxPanelPixels - 1))
        return fail(command + " needs panel coordinates x y, each from 0 to " +
                    std::to_string(MaxPanelPixels - 1));
      scenario->mouse.push_back({frame, command == "press", x, y});
    } else if (command == "sound") {
      if (w.size() != 2 || (w[1] != "on" && w[1] != "off"))
        return fail("sound takes \"on\" or \"off\"");
      scenario->gate.push_back({frame, w[1] == "on"});
    } else {
      return fail("unknown command \"" + command + "\"");
    }
  }
  if (lines.failed()) return false;
  if (!sawFrames) {
    *error = source + ": no \"frames\" line: a scenario says how many frames it runs";
    return false;
  }
  for (const auto& [line, atFrame] : atLines)
    if (atFrame >= scenario->frames) {
      *error = source + ":" + std::to_string(line) + ": frame " + std::to_string(atFrame) +
               " is past the last frame of the run (" + std::to_string(scenario->frames - 1) +
               ", of " + std::to_string(scenario->frames) + " frames)";
      return false;
    }
  for (const auto& [token, points] : tracks) {
    Track& track = scenario->tracks[token];
    for (const auto& [frame, point] : points)
      track.points.push_back({frame, point.value, point.linear});
    track.from = starts[token];
  }
  auto byFrame = [](const auto& a, const auto& b) { return a.frame < b.frame; };
  std::stable_sort(scenario->mouse.begin(), scenario->mouse.end(), byFrame);
  std::stable_sort(scenario->gate.begin(), scenario->gate.end(), byFrame);
  return true;
}

}  // namespace bench
