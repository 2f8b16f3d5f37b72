// The simulator variables the bench knows, in one table: each variable's token, the
// name a scenario gives it, and how a pilot reads it (label, unit, the factor to the
// simulator's value, the range of its control or the positions of its switch). The
// scenario reader, the report, the live window's controls and the envelope's charts
// all read it. A token the bench does not know is still a variable: named after its
// number, read as the simulator's plain value. Free of Windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// The tokens of the variables the bench knows.
inline constexpr uint32_t TickToken = 1;
inline constexpr uint32_t NeedleSourceToken = 5;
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

// Simulator values of the pilot's units the bench converts: a foot in metres (the
// heights), a foot a minute in m/s x 256 (the vertical speed); and a knot in metres a
// second, to carry the speed over the ground.
inline constexpr double Foot = 0.3048;
inline constexpr double FootPerMinute = 256 * Foot / 60;
inline constexpr double Knot = 1852.0 / 3600;

struct SwitchPosition {
  const char* name;
  double value;  // the simulator's
};

struct Variable {
  uint32_t token = 0;
  std::string name;                       // a scenario's: "RADIO_HEIGHT"; "token 999" if none
  std::string label;                      // a pilot's: "Radio height"
  std::string unit;                       // the pilot's: "ft"; empty where the bench knows none
  std::string simUnit;                    // the simulator's, as far as the bench knows it: "m"
  double perUnit = 1;                     // simulator value of one pilot unit
  double low = 0, high = 0, step = 1;     // a slider's range and step, in pilot units
  std::vector<SwitchPosition> positions;  // a switch's, in order; empty for a slider
  bool readOnly = false;                  // shown, never set: the tick counter
  std::string heldMeans;                  // what it means for a flight to hold it still

  double toSim(double pilot) const { return pilot * perUnit; }
  double toPilot(double sim) const { return sim / perUnit; }
  // The position a simulator value is nearest to; a switch's only.
  size_t positionOf(double sim) const;
  // The pilot's reading of a simulator value: "1000 ft", "DOWN", "-1.5 dots"; shown()
  // is the same without the unit, as the value's box has it.
  std::string reading(double sim) const;
  // The simulator's value to the resolution the pilot's reading has ("362.7" m for a
  // reading in whole feet), a switch's or the tick's as the simulator has it.
  std::string simShown(double sim) const;
  std::string shown(double sim) const;
  // Decimals of the pilot's reading.
  int decimals() const { return step >= 1 ? 0 : step >= 0.1 ? 1 : 2; }
  // Whether the bench assumes the simulator's unit, not knowing it.
  bool assumed() const { return simUnit.find("assumed") != std::string::npos; }
};

// A value the bench reads off the gauges, not a simulator variable (the VS setting
// the key events make, a needle's value): in one unit, read in whole units.
Variable gaugeReading(const std::string& label, const std::string& unit);

// The variable of a token, known to the bench or not.
Variable variableOf(uint32_t token);
// The token a scenario's word names: a variable's name or a number; false for neither.
bool tokenOf(const std::string& word, uint32_t* token);
std::string nameOfToken(uint32_t token);
// The value a variable has before anything sets it: the tick counter counts frames,
// every other variable is 0.
double defaultValue(uint32_t token, int frame);

// The variables of the tokens the gauges read, in a pilot's order: heights, vertical
// speed, speed, glideslope, gear, flaps, the rest as the bench knows them, then any
// other token in the order read.
std::vector<Variable> inPilotOrder(const std::vector<uint32_t>& tokensRead);

}  // namespace bench
