/*
 * Finds variables by token or name and turns simulator values into text for a pilot, working from
 * one table built on first use. variableOf() scans that table and makes up a plain variable when
 * no token matches, so a caller gets a filled-in copy either way; nameOfToken() and inPilotOrder()
 * go through it. The readings then depend on that copy alone: a non-empty positions list makes it
 * a switch, read by its nearest position, while an empty one makes it a slider, read as the value
 * divided by perUnit.
 */
#include "core/variables.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace bench {
namespace {

Variable slider(uint32_t token, const char* name, const char* label, const char* unit,
                const char* simUnit, double perUnit, double low, double high, double step) {
  Variable v;
  v.token = token, v.name = name, v.label = label, v.unit = unit, v.simUnit = simUnit;
  v.perUnit = perUnit, v.low = low, v.high = high, v.step = step;
  return v;
}

// perUnit and step keep their defaults of 1; the filled positions list is what makes the readings
// treat this as a switch.
Variable toggle(uint32_t token, const char* name, const char* label, const char* simUnit,
                std::vector<SwitchPosition> positions) {
  Variable v;
  v.token = token, v.name = name, v.label = label, v.simUnit = simUnit;
  v.positions = std::move(positions);
  return v;
}

// A variable known by name only: read as the simulator's plain value.
Variable plain(uint32_t token, const std::string& name) {
  // The c_str() pointers need to live only for this call, since slider() copies them into strings.
  // The empty unit makes reading() give a bare number.
  return slider(token, name.c_str(), name.c_str(), "", "", 1, -16384, 16384, 1);
}

const std::vector<Variable>& table() {
  static const std::vector<Variable> variables = [] {
    std::vector<Variable> v = {
        slider(TickToken, "TICK", "Tick counter", "", "frames", 1, 0, 0, 1),
        plain(NeedleSourceToken, "NEEDLE_SOURCE"),
        // The needle's 127 taken as two dots; the simulator's negative is below.
        slider(GlideslopeToken, "GLIDESLOPE", "Below glideslope", "dots",
               "needle, 127 = 2 dots, assumed", -63.5, -2, 2.5, 0.1),
        toggle(TooLowDisarmToken, "TOO_LOW_DISARM", "Too-low alerts", "0 armed",
               {{"ARMED", 0}, {"DISARMED", 1}}),
        slider(SpeedToken, "SPEED", "Speed", "kt", "knots x 128, assumed", 128, 0, 250, 1),
        slider(VerticalSpeedToken, "VERTICAL_SPEED", "Vertical speed", "ft/min", "m/s x 256",
               FootPerMinute, -8000, 6000, 100),
        slider(AltitudeToken, "ALTITUDE", "Altitude", "ft", "m", Foot, 0, 20000, 50),
        toggle(BrakeSource1Token, "BRAKE_SOURCE_1", "Brakes, source 1", "0 released",
               {{"RELEASED", 0}, {"APPLIED", 16383}}),
        toggle(BrakeSource2Token, "BRAKE_SOURCE_2", "Brakes, source 2", "0 released",
               {{"RELEASED", 0}, {"APPLIED", 16383}}),
        slider(ElevatorTrimToken, "ELEVATOR_TRIM", "Elevator trim", "%", "-16383 to 16383", 163.83,
               -100, 100, 1),
        toggle(FlapsToken, "FLAPS", "Flaps", "0 up, 16383 full",
               {{"UP", 0}, {"HALF", 8192}, {"FULL", 16383}}),
        toggle(GearToken, "GEAR", "Gear", "0 up, 16383 down", {{"UP", 0}, {"DOWN", 16383}}),
        slider(RadioHeightToken, "RADIO_HEIGHT", "Radio height", "ft", "m", Foot, 0, 3000, 10),
    };
    // Sets the fields slider() has no parameters for, before the table becomes const.
    for (Variable& var : v)
      if (var.token == TickToken) {
        var.readOnly = true;
        var.heldMeans = "the simulator's frame counter stood still: the gauges saw no time pass";
      }
    return v;
  }();
  return variables;
}

// The order of the controls a pilot looks for; other tokens follow as read.
constexpr uint32_t PilotOrder[] = {
    RadioHeightToken,  AltitudeToken,     VerticalSpeedToken, SpeedToken,
    GlideslopeToken,   GearToken,         FlapsToken,         TooLowDisarmToken,
    BrakeSource1Token, BrakeSource2Token, ElevatorTrimToken,  TickToken,
};

}  // namespace

Variable gaugeReading(const std::string& label, const std::string& unit) {
  return slider(0, label.c_str(), label.c_str(), unit.c_str(), "", 1, 0, 0, 1);
}

Variable variableOf(uint32_t token) {
  for (const Variable& v : table())
    if (v.token == token) return v;
  // The made-up name, such as "token 999", is for display: tokenOf() takes the bare "999".
  return plain(token, "token " + std::to_string(token));
}

bool tokenOf(const std::string& word, uint32_t* token) {
  for (const Variable& v : table())
    if (word == v.name) {
      *token = v.token;
      return true;
    }
  // Nine digits reach at most 999999999, which fits in 32 bits, so the conversion can't overflow.
  // On failure *token is left untouched.
  if (word.empty() || !std::all_of(word.begin(), word.end(), ::isdigit) || word.size() > 9)
    return false;
  *token = static_cast<uint32_t>(std::strtoul(word.c_str(), nullptr, 10));
  return true;
}

std::string nameOfToken(uint32_t token) {
  return variableOf(token).name;
}

double defaultValue(uint32_t token, int frame) {
  return token == TickToken ? frame : 0.0;
}

size_t Variable::positionOf(double sim) const {
  size_t best = 0;
  // The strict comparison keeps the earlier position on a tie: flaps at 4096 lie equally far from
  // 0 and 8192 and read UP. NaN compares false throughout and gives position 0.
  for (size_t i = 1; i < positions.size(); ++i)
    if (std::fabs(sim - positions[i].value) < std::fabs(sim - positions[best].value)) best = i;
  return best;
}

std::string Variable::shown(double sim) const {
  if (!positions.empty()) return positions[positionOf(sim)].name;
  char text[64];
  const int decimals = this->decimals();
  const double pilot = toPilot(sim);
  // Far beyond any control's range (a typed -1e308 ft) in a form that can be read.
  if (!(std::fabs(pilot) < 1e9)) {
    // The negated test brings NaN and infinities here too, and keeps the fixed-point form below
    // short enough for the buffer.
    std::snprintf(text, sizeof text, "%.6g", pilot);
    return text;
  }
  std::snprintf(text, sizeof text, "%.*f", decimals, pilot);
  // No minus for a value that rounds to nothing.
  std::string number = text;
  // A glideslope of 0 divided by -63.5 is minus zero, printed "-0.0" and trimmed to "0.0"; "-0.1"
  // holds another digit and keeps its sign.
  if (number[0] == '-' && number.find_first_not_of("-0.") == std::string::npos) number.erase(0, 1);
  return number;
}

std::string Variable::reading(double sim) const {
  return positions.empty() && !unit.empty() ? shown(sim) + " " + unit : shown(sim);
}

std::string Variable::simShown(double sim) const {
  char text[64];
  // Besides the raw cases, this keeps a zero perUnit from reaching the logarithm below, whose
  // infinite result could not be converted to int.
  if (!positions.empty() || readOnly || !std::isfinite(sim) || perUnit == 0) {
    std::snprintf(text, sizeof text, "%.10g", sim);
    return text;
  }
  // The pilot's reading shows whole units, tenths or hundredths (shown()); the simulator's
  // value as finely as one of those is in its own unit, and no finer.
  const double pilotResolution = step >= 1 ? 1 : step >= 0.1 ? 0.1 : 0.01;
  const double simResolution = std::fabs(toSim(pilotResolution));
  // Altitude steps by 50, so its resolution is 1 ft or 0.3048 m; -log10 of that is about 0.52,
  // rounded up to one decimal. Speed's 128 gives a negative count, clamped to 0.
  const int decimals = std::clamp(int(std::ceil(-std::log10(simResolution))), 0, 6);
  if (!(std::fabs(sim) < 1e9)) {
    std::snprintf(text, sizeof text, "%.6g", sim);
    return text;
  }
  std::snprintf(text, sizeof text, "%.*f", decimals, sim);
  std::string number = text;
  if (number[0] == '-' && number.find_first_not_of("-0.") == std::string::npos) number.erase(0, 1);
  return number;
}

std::vector<Variable> inPilotOrder(const std::vector<uint32_t>& tokensRead) {
  std::vector<uint32_t> order;
  for (uint32_t t : PilotOrder)
    if (std::find(tokensRead.begin(), tokensRead.end(), t) != tokensRead.end()) order.push_back(t);
  // Searching the order built so far also drops duplicates: tokens 5, 331, 999, 5 come out as 331,
  // 5, 999.
  for (uint32_t t : tokensRead)
    if (std::find(order.begin(), order.end(), t) == order.end()) order.push_back(t);
  std::vector<Variable> variables;
  for (uint32_t t : order) variables.push_back(variableOf(t));
  return variables;
}

}  // namespace bench
