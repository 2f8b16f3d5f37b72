// A flight for the bench: simulator variables over frames, mouse presses and
// releases at panel coordinates, and changes of the simulator's sound gate.
//
//   # What the flight is for: the comment lines before its first command are its
//   # intent, shown on its page.
//   name Approach with a cancel    its title
//   frames 600                 length of the run (required)
//   rate 18                    frames per second (default 18)
//   set RADIO_HEIGHT 800       a value from frame 0
//   at 300 set GEAR 16383      from frame 300 on; before it the earlier value, or
//                              the variable's default when there is none
//   ramp RADIO_HEIGHT 100 400 800 30     from frame 100 to 400, 800 down to 30
//   profile SPEED 0:9000 200:7000 400:6000   piecewise linear through the points
//   at 250 press 40 20         a mouse press at panel pixel (40, 20)
//   at 260 release 40 20
//   at 300 sound off           GLOBAL.DLL says sound must not start (paused)
//   at 320 sound on
//   heights unchecked 300 320  the heights need not follow the vertical speed from
//                              frame 300 to 320 (without frames: the whole run)
//   expect 36..120 spoken "sink rate"   what must happen: see core/expectations.h
//
// "at FRAME" goes with set, press, release and sound, and FRAME must lie within the
// run. Ramps and profiles give their own frames and hold their first value before
// them (back to frame 0) and their last after. Variables are named (RADIO_HEIGHT, ...)
// or given by token id (614); their default is 0, except the tick counter (token 1),
// which counts frames. A variable has its default only before its first "at FRAME
// set", and only when that is all its lines are: a set without "at", a ramp or a
// profile gives it a value from frame 0, before its earliest point that point's.
//
// The heights are checked against the vertical speed, each frame's VERTICAL_SPEED
// carrying them to the next frame, over every second of the run (over the whole run
// when it is shorter): ALTITUDE, when a line gives it, may change at most
// HeightsToleranceFeetPerMinute faster or slower than the vertical speed says; the
// ground under the aircraft (ALTITUDE less RADIO_HEIGHT, or without ALTITUDE the
// vertical speed's change less RADIO_HEIGHT's) may rise or fall at most as fast as
// SPEED carries the aircraft along a slope of SteepestGround, with as much to spare.
// Where they stray further the scenario still reads, with a warning naming the lines
// and the frames; "heights unchecked" says a stretch does it on purpose (the
// simulator paused, a jump to another place).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/expectations.h"
#include "core/variables.h"

namespace bench {

// How far the heights may stray from the vertical speed and the speed before a
// scenario is warned about, as above: a few hundred feet a minute hides no fault
// a listener would hear, and lets a profile's straight lines stand for a curve.
inline constexpr double HeightsToleranceFeetPerMinute = 300;
// The most frames a scenario runs, and so the last frame anything in it may name.
inline constexpr int MaxScenarioFrames = 1000000;
// The steepest ground an aircraft flies over, rise over run: 45 degrees.
inline constexpr double SteepestGround = 1;

// Piecewise-linear value of one variable over frames; before the first point it
// holds the first value, after the last the last. Before `from` the variable keeps
// its default: a track made only of "at FRAME set" lines starts at the first FRAME.
struct TrackPoint {
  int frame;
  double value;
  bool linear = true;  // leads linearly to the next point; held until it otherwise
};

struct Track {
  std::vector<TrackPoint> points;  // frames ascending
  int from = 0;
  double at(int frame) const;
  // Its value at `frame`: the variable `token`'s default before the track begins.
  double valueOf(uint32_t token, int frame) const;
};

struct MouseAction {
  int frame;
  bool press;
  int x, y;
};

struct GateChange {
  int frame;
  bool soundAllowed;
};

struct Scenario {
  std::string name;
  std::string intent;  // the comment lines that open the file
  int frames = 300;
  int rate = 18;
  std::map<uint32_t, Track> tracks;
  std::vector<MouseAction> mouse;         // in frame order
  std::vector<GateChange> gate;           // in frame order
  std::vector<Expectation> expectations;  // in the file's order
  // What reads but is no flight an aircraft flies (heights the vertical speed does not
  // explain), each said: "FILE:LINE,LINE: ...".
  std::vector<std::string> warnings;

  // What the host delivers for a token at a frame: its track's value from the track's
  // first frame on, the default before, and for tokens without a track.
  double valueOf(uint32_t token, int frame) const;
};

// Parses a scenario, with the heights checked (warnings). On a line it cannot read,
// returns false with *error naming the source, the line number and what is wrong.
bool parseScenario(const std::string& text, const std::string& source, Scenario* scenario,
                   std::string* error);

}  // namespace bench
