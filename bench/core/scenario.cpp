#include "core/scenario.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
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

double Track::valueOf(uint32_t token, int frame) const {
  return frame < from ? defaultValue(token, frame) : at(frame);
}

double Scenario::valueOf(uint32_t token, int frame) const {
  const auto it = tracks.find(token);
  return it == tracks.end() ? defaultValue(token, frame) : it->second.valueOf(token, frame);
}

namespace {

// A track while its lines are read: frames ascending, a later point at the same frame
// winning, any order of lines taking logarithmic time. A set is held until the next
// point; a ramp or profile leads linearly through its points and holds its last.
struct Point {
  double value;
  bool linear;
  int line;  // where it was read, for warnings
};
using Points = std::map<int, Point>;

void addPoint(Points& points, int frame, double value, bool linear, int line) {
  points[frame] = {value, linear, line};
}

constexpr int MaxFrames = MaxScenarioFrames;

// A stretch of frames said to have heights the vertical speed need not explain.
struct Unchecked {
  int from, to;
};

// A rate in metres a second as a pilot reads it: "falls 1772 ft/min".
std::string feetPerMinute(double metresPerSecond) {
  const double fpm = metresPerSecond * 60 / Foot;
  char text[48];
  if (!(std::fabs(fpm) < 1e7))
    std::snprintf(text, sizeof text, "%.3g ft/min", std::fabs(fpm));
  else
    std::snprintf(text, sizeof text, "%.0f ft/min", std::fabs(fpm));
  return text;
}

std::string motion(double metresPerSecond, const char* up, const char* down) {
  if (std::fabs(metresPerSecond) * 60 / Foot < 0.5) return "holds level";
  return std::string(metresPerSecond > 0 ? up : down) + " " + feetPerMinute(metresPerSecond);
}

std::string knots(double value) {
  char text[48];
  std::snprintf(text, sizeof text, value < 1e7 ? "%.0f kt" : "%.3g kt", value);
  return text;
}

// The steepest ground as a pilot reads it: "45-degree".
std::string steepest() {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f-degree",
                std::atan(SteepestGround) * 180 / 3.14159265358979);
  return text;
}

// The heights of a run against its vertical speed and speed, over a window of a second
// starting at every frame; windows in a row that find the same fault are one stretch,
// told once, by its worst window.
class HeightCheck {
 public:
  HeightCheck(const Scenario& s, const std::map<uint32_t, Points>& read,
              const std::vector<Unchecked>& unchecked, const std::string& source)
      : s_(s), read_(read), unchecked_(unchecked), source_(source) {}

  void run(std::vector<std::string>* warnings) {
    const bool altitude = given(AltitudeToken);
    if ((!altitude && !given(RadioHeightToken)) || s_.frames < 2) return;
    const int n = std::min(s_.rate, s_.frames - 1);
    const double dt = n / static_cast<double>(s_.rate);
    const double tolerance = HeightsToleranceFeetPerMinute * Foot / 60;  // m/s
    const Variable speed = variableOf(SpeedToken);
    // From the last point of the tracks that matter on, every value holds, and so the
    // window starting there stands for every later one: a long run is checked up to it.
    int still = 0;
    for (uint32_t t : {AltitudeToken, RadioHeightToken, VerticalSpeedToken, SpeedToken})
      if (const auto it = s_.tracks.find(t); it != s_.tracks.end())
        still = std::max({still, it->second.from, it->second.points.back().frame});
    const int lastStart = s_.frames - 1 - n;
    // Frame k's heights, and the height the vertical speed and the distance the speed
    // carried the aircraft over the frames before k (metres).
    struct Sample {
      double altitude = 0, height = 0, climbed = 0, travelled = 0;
    };
    std::vector<Sample> ring(n + 1);
    double climbed = 0, travelled = 0;
    for (int k = 0, end = std::min(lastStart, still) + n; k <= end; ++k) {
      const Sample now{s_.valueOf(AltitudeToken, k), s_.valueOf(RadioHeightToken, k), climbed,
                       travelled};
      ring[k % (n + 1)] = now;
      climbed += s_.valueOf(VerticalSpeedToken, k) / 256 / s_.rate;
      travelled += std::fabs(speed.toPilot(s_.valueOf(SpeedToken, k))) * Knot / s_.rate;
      const int f = k - n;
      if (f < 0) continue;
      const Sample& then = ring[f % (n + 1)];
      const bool checked =
          std::none_of(unchecked_.begin(), unchecked_.end(),
                       [&](const Unchecked& u) { return f <= u.to && f + n >= u.from; });
      const int to = (f == still ? std::max(f, lastStart) : f) + n;
      // Rates over the window, in m/s.
      const double vertical = (now.climbed - then.climbed) / dt;
      const double rate = altitude ? (now.altitude - then.altitude) / dt : vertical;
      const double ground = rate - (now.height - then.height) / dt;
      const double steepest = SteepestGround * (now.travelled - then.travelled) / dt;
      look(altitude_, checked && altitude && std::fabs(rate - vertical) > tolerance, f, to,
           std::fabs(rate - vertical), {rate, vertical, 0});
      look(ground_, checked && given(RadioHeightToken) && std::fabs(ground) > steepest + tolerance,
           f, to, std::fabs(ground) - steepest,
           {ground, steepest, steepest / SteepestGround / Knot});
    }
    for (Stretch* st : {&altitude_, &ground_}) {
      if (st->open) tell(*st);
      for (std::string& w : st->told) warnings->push_back(std::move(w));
    }
    if (dropped_ > 0)
      warnings->push_back(source_ + ": and " + std::to_string(dropped_) +
                          " more stretches of heights the vertical speed does not explain");
  }

 private:
  struct Rates {
    // m/s: ALTITUDE's and VERTICAL_SPEED's, or the ground's and the steepest the speed
    // (knots) explains
    double found, against, knots;
  };
  struct Stretch {
    bool open = false;
    int from = 0, to = 0;
    double worst = 0;
    Rates rates{0, 0, 0};
    std::vector<std::string> told;
  };

  bool given(uint32_t token) const { return s_.tracks.count(token) > 0; }

  void look(Stretch& st, bool wrong, int from, int to, double badness, Rates rates) {
    if (!wrong) {
      if (st.open) tell(st);
      return;
    }
    if (!st.open) st.open = true, st.from = from, st.worst = -1;
    st.to = to;
    if (badness > st.worst) st.worst = badness, st.rates = rates;
  }

  void tell(Stretch& st) {
    st.open = false;
    if (said_ == MaxWarnings) {
      ++dropped_;
      return;
    }
    ++said_;
    const bool altitude = &st == &altitude_;
    const std::string spare = feetPerMinute(HeightsToleranceFeetPerMinute * Foot / 60);
    std::string what;
    if (altitude) {
      what = "ALTITUDE " + motion(st.rates.found, "climbs", "falls") +
             (given(VerticalSpeedToken)
                  ? " where VERTICAL_SPEED says it " + motion(st.rates.against, "climbs", "falls")
                  : std::string(" where VERTICAL_SPEED, not given, says it holds level")) +
             ", more than " + spare + " apart";
    } else {
      what = std::string("the ground under the aircraft (") +
             (given(AltitudeToken) ? "ALTITUDE less RADIO_HEIGHT"
                                   : "the vertical speed's height less RADIO_HEIGHT") +
             ") " + motion(st.rates.found, "rises", "falls") + ", where a " + steepest() +
             " slope at " + knots(st.rates.knots) + " rises " + feetPerMinute(st.rates.against) +
             " (" + spare + " more allowed)";
    }
    const std::string frames = std::to_string(st.from) + " " + std::to_string(st.to);
    st.told.push_back(source_ + ":" + linesOf(altitude, st.from, st.to) + ": from frame " +
                      std::to_string(st.from) + " to " + std::to_string(st.to) + " (" +
                      secondsWords(st.from, s_.rate) + " to " + secondsWords(st.to, s_.rate) +
                      ") " + what + "; make them agree, or say \"heights unchecked " + frames +
                      "\" where it is on purpose");
  }

  // The lines that give a check its values over frames [from, to]: each track's points
  // within them and the one it holds or leads from at `from`.
  std::string linesOf(bool altitude, int from, int to) const {
    std::vector<uint32_t> tokens;
    if (altitude || !given(AltitudeToken)) tokens.push_back(VerticalSpeedToken);
    if (given(AltitudeToken)) tokens.push_back(AltitudeToken);
    if (!altitude) tokens.push_back(RadioHeightToken);
    std::set<int> lines;
    for (uint32_t t : tokens) {
      const auto it = read_.find(t);
      if (it == read_.end()) continue;
      const Points& points = it->second;
      auto at = points.upper_bound(from);
      if (at != points.begin()) lines.insert(std::prev(at)->second.line);
      for (; at != points.end() && at->first <= to; ++at) lines.insert(at->second.line);
    }
    // A stretch of a thousand "at" lines is named by its first few.
    constexpr size_t Named = 6;
    std::string text;
    size_t named = 0;
    for (auto it = lines.begin(); it != lines.end() && named < Named; ++it, ++named)
      text += (text.empty() ? "" : ",") + std::to_string(*it);
    if (lines.size() > Named)
      text += " and " + std::to_string(lines.size() - Named) + " more lines";
    return text;
  }

  static constexpr int MaxWarnings = 10;
  const Scenario& s_;
  const std::map<uint32_t, Points>& read_;
  const std::vector<Unchecked>& unchecked_;
  const std::string& source_;
  Stretch altitude_, ground_;
  int said_ = 0, dropped_ = 0;
};

}  // namespace

bool parseScenario(const std::string& original, const std::string& source, Scenario* scenario,
                   std::string* error) {
  std::map<uint32_t, Points> tracks;
  std::map<uint32_t, int> starts;            // the frame each track applies from
  std::vector<std::pair<int, int>> atLines;  // line, frame: checked once "frames" is known
  std::vector<Unchecked> unchecked;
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
      if (w.size() < 3 || !readWholeNumber(w[1], &frame, 0, MaxFrames))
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
      if (w.size() != 2 || !readWholeNumber(w[1], &value, 1, high))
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
      if (!readNumber(w[2], &value)) return fail("\"" + w[2] + "\" is not a number");
      // A variable applies from its first line's frame on ("at" or 0), whichever line
      // comes first in the file.
      Points& track = tracks[token];
      const int start = at ? frame : 0;
      starts[token] = track.empty() ? start : std::min(starts[token], start);
      addPoint(track, frame, value, false, lines.number());
    } else if (command == "ramp") {
      int from = 0, to = 0;
      double v0 = 0, v1 = 0;
      if (w.size() != 6) return fail("ramp needs a variable, two frames and two values");
      if (!tokenOf(w[1], &token)) return fail("unknown variable \"" + w[1] + "\"");
      if (!readWholeNumber(w[2], &from, 0, MaxFrames) ||
          !readWholeNumber(w[3], &to, 0, MaxFrames) || to <= from)
        return fail("ramp frames must be whole numbers, the second after the first");
      if (!readNumber(w[4], &v0) || !readNumber(w[5], &v1))
        return fail("ramp values must be numbers");
      Points& track = tracks[token];
      starts[token] = 0;
      addPoint(track, from, v0, true, lines.number());
      addPoint(track, to, v1, false, lines.number());
    } else if (command == "profile") {
      if (w.size() < 3) return fail("profile needs a variable and FRAME:VALUE points");
      if (!tokenOf(w[1], &token)) return fail("unknown variable \"" + w[1] + "\"");
      Points& track = tracks[token];
      starts[token] = 0;
      for (size_t i = 2; i < w.size(); ++i) {
        const size_t colon = w[i].find(':');
        int f = 0;
        double v = 0;
        if (colon == std::string::npos ||
            !readWholeNumber(w[i].substr(0, colon), &f, 0, MaxFrames) ||
            !readNumber(w[i].substr(colon + 1), &v))
          return fail("\"" + w[i] + "\" is not a FRAME:VALUE point");
        addPoint(track, f, v, i + 1 < w.size(), lines.number());
      }
    } else if (command == "press" || command == "release") {
      int x = 0, y = 0;
      if (w.size() != 3 || !readWholeNumber(w[1], &x, 0, MaxPanelPixels - 1) ||
          !readWholeNumber(w[2], &y, 0, MaxPanelPixels - 1))
        return fail(command + " needs panel coordinates x y, each from 0 to " +
                    std::to_string(MaxPanelPixels - 1));
      scenario->mouse.push_back({frame, command == "press", x, y});
    } else if (command == "sound") {
      if (w.size() != 2 || (w[1] != "on" && w[1] != "off"))
        return fail("sound takes \"on\" or \"off\"");
      scenario->gate.push_back({frame, w[1] == "on"});
    } else if (command == "expect") {
      Expectation e;
      std::string why;
      if (!parseExpectation(raw.substr(raw.find("expect") + 6), &e, &why)) return fail(why);
      e.source = source;
      e.line = lines.number();
      scenario->expectations.push_back(std::move(e));
    } else if (command == "heights") {
      Unchecked u{0, MaxFrames};
      if (w.size() < 2 || w[1] != "unchecked" || (w.size() != 2 && w.size() != 4) ||
          (w.size() == 4 && (!readWholeNumber(w[2], &u.from, 0, MaxFrames) ||
                             !readWholeNumber(w[3], &u.to, 0, MaxFrames) || u.to < u.from)))
        return fail(
            "heights takes \"unchecked\", alone for the whole run or with two frames "
            "FROM TO, TO not before FROM");
      if (w.size() == 4) atLines.push_back({lines.number(), u.to});
      unchecked.push_back(u);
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
  for (Expectation& e : scenario->expectations) {
    std::string why;
    if (!placeExpectation(&e, scenario->frames, scenario->rate, &why)) {
      *error = source + ":" + std::to_string(e.line) + ": " + why;
      return false;
    }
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
  HeightCheck(*scenario, tracks, unchecked, source).run(&scenario->warnings);
  return true;
}

}  // namespace bench
