// A flight for the bench: simulator variables over frames, mouse presses and
// releases at panel coordinates, and changes of the simulator's sound gate.
//
//   # comment
//   frames 600                 length of the run
//   rate 18                    frames per second
//   set RADIO_HEIGHT 800       a value from frame 0 (or from the frame of "at")
//   ramp RADIO_HEIGHT 100 400 800 30     from frame 100 to 400, 800 down to 30
//   profile SPEED 0:9000 200:7000 400:6000   piecewise linear through the points
//   at 250 press 40 20         a mouse press at panel pixel (40, 20)
//   at 260 release 40 20
//   at 300 sound off           GLOBAL.DLL says sound must not start (paused)
//   at 320 sound on
//   at 300 set GEAR 16383      any line may start with "at FRAME"
//
// Variables are named (RADIO_HEIGHT, ...) or given by token id (614). The tick
// counter (token 1) counts frames unless the scenario sets it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct VariableName {
  const char* name;
  uint32_t token;
  const char* meaning;
};
const std::vector<VariableName>& variableNames();
// Token of a name or of a number; false when neither.
bool tokenOf(const std::string& word, uint32_t* token);
std::string nameOfToken(uint32_t token);

// Piecewise-linear value of one variable over frames; before the first point it
// holds the first value, after the last the last.
struct Track {
  std::vector<std::pair<int, double>> points;  // frame, value; frames ascending
  double at(int frame) const;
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
  int frames = 300;
  int rate = 18;
  std::map<uint32_t, Track> tracks;
  std::vector<MouseAction> mouse;  // in frame order
  std::vector<GateChange> gate;    // in frame order
};

// Parses a scenario. On a line it cannot read, returns false with *error naming the
// source, the line number and what is wrong.
bool parseScenario(const std::string& text, const std::string& source, Scenario* scenario,
                   std::string* error);

}  // namespace bench
