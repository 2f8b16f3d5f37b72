// The flight under a pilot's hand in the live window: each variable the gauges read
// as a control in the units a pilot thinks in, the heights following the vertical
// speed from frame to frame, and the scenario a session becomes, written so that
// `run` replays it value for value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scenario.h"

namespace bench {

// The tokens of the variables the bench flies by name.
inline constexpr uint32_t TickToken = 1;
inline constexpr uint32_t GlideslopeToken = 41;
inline constexpr uint32_t TooLowDisarmToken = 60;
inline constexpr uint32_t SpeedToken = 64;
inline constexpr uint32_t VerticalSpeedToken = 65;
inline constexpr uint32_t AltitudeToken = 73;
inline constexpr uint32_t BrakeSource1Token = 135;
inline constexpr uint32_t BrakeSource2Token = 170;
inline constexpr uint32_t ElevatorTrimToken = 319;
inline constexpr uint32_t FlapsToken = 329;
inline constexpr uint32_t GearToken = 331;
inline constexpr uint32_t RadioHeightToken = 614;

struct SwitchPosition {
  const char* name;
  double value;  // the simulator's
};

struct FlightControl {
  uint32_t token = 0;
  std::string label;                      // "Radio height"
  std::string unit;                       // the pilot's: "ft"; empty where the bench knows none
  std::string simUnit;                    // the simulator's, as far as the bench knows it: "m"
  double perUnit = 1;                     // simulator value of one pilot unit
  double low = 0, high = 0, step = 1;     // a slider's range and step, in pilot units
  std::vector<SwitchPosition> positions;  // a switch's, in order; empty for a slider
  bool readOnly = false;                  // shown, never set: the tick counter

  double toSim(double pilot) const { return pilot * perUnit; }
  double toPilot(double sim) const { return sim / perUnit; }
  // The position a simulator value is nearest to; a switch's only.
  size_t positionOf(double sim) const;
  // The pilot's reading of a simulator value: "1000 ft", "DOWN", "-1.5 dots"; shown()
  // is the same without the unit, as the value's box has it.
  std::string reading(double sim) const;
  std::string shown(double sim) const;
};

// The control for a token: the variables the bench knows in pilot's units, any other
// as the simulator's number.
FlightControl flightControl(uint32_t token);
// The controls for the tokens the gauges read, in a pilot's order: heights, vertical
// speed, speed, glideslope, gear, flaps, the rest as the bench knows them, then any
// other token in the order read.
std::vector<FlightControl> flightControls(const std::vector<uint32_t>& tokensRead);

// The step of the climb and descend shortcuts.
inline constexpr double ClimbStepFeetPerMinute = 500;

// From `frame` on, the variable holds `value` (until set again): what a control does.
// Earlier frames keep what they had.
void setByHand(Scenario& scenario, uint32_t token, int frame, double value);

// The pilot takes the flight over before `frame`: every variable keeps what the
// scenario gave it up to frame - 1 and holds that value from then on; the scenario's
// later presses and sound changes are dropped, and the flight lasts until it is closed.
// The tick counter goes on counting as the scenario has it.
void takeOver(Scenario& scenario, int frame);

// One frame of hand flying before `frame`: the altitude and the radio height follow the
// vertical speed (m/s x 256) of the frame before, the radio height stopping at the ground.
// Only the tokens in `read` are moved.
void flyFrame(Scenario& scenario, int frame, const std::vector<uint32_t>& read);

// The scenario as text that parses back to the same values, presses and sound changes
// for its first `frames` frames; `comment` opens it.
std::string scenarioText(const Scenario& scenario, int frames, const std::string& comment);

}  // namespace bench
