// The warning computer: one alert state per frame from the descent-rate envelope,
// the terrain-closure boundary, the after-take-off altitude loss and the too-low
// tests. Every input is compared as the host delivers it.
#include <cfloat>
#include <cmath>

#include "frame_steps.h"
#include "gauge/fpu.h"

namespace gpws {
namespace {

using gauge::asDouble;

constexpr double GearDownLimit = 16000;
constexpr double LandingFlapsLimit = 10000;
constexpr double ArmHeight = 213;
constexpr double TakeoffHeight = 61;
constexpr double EnvelopeHeight = 762;
constexpr double TerrainEscalationDepth = 60.96;
constexpr int32_t TerrainEscalationFrames = 32;
constexpr double NoHistoryBelow = -900;

// The history's thirds added in slot order as doubles add them: slots near +-1e308
// overflow the sum to infinity on the way, and there it stays. On the x87 a partial
// sum kept in a register rounds as a double does while it stays within a double's
// range, but it has a wider exponent, so one that left the range would come back.
// None can leave it while the thirds' magnitudes add up to half the range or less;
// otherwise the sum is added again with each partial stored as a double.
double historySum(const double (&thirds)[HeightRateSlots]) {
  double sum = 0;
  double magnitudes = 0;
  for (double third : thirds) {
    sum = third + sum;
    if constexpr (GAUGE_X87_MATH) magnitudes += std::fabs(third);
  }
  if (!GAUGE_X87_MATH || magnitudes <= DBL_MAX / 2) return sum;
  sum = 0;
  for (double third : thirds) sum = asDouble(third + sum);
  return sum;
}

}  // namespace

int heightRateSlot(double tick) {
  // A tick that an int holds: integer arithmetic gives what fmod gives, the
  // remainder of the truncated tick taking the tick's sign.
  if (tick > -2147483648.0 && tick < 2147483648.0) {
    const int slot = static_cast<int>(tick) % HeightRateSlots;
    return slot < 0 ? slot + HeightRateSlots : slot;
  }
  const double whole = std::trunc(tick);
  if (!std::isfinite(whole)) return 0;
  double slot = std::fmod(whole, static_cast<double>(HeightRateSlots));
  if (slot < 0) slot += HeightRateSlots;
  return static_cast<int>(slot);
}

void clearHeightRateHistory(GpwsState& s) {
  for (int i = 0; i < HeightRateSlots; ++i) s.heightRateHistory[i] = s.heightRateThirds[i] = 0.0;
}

void evaluateAlertModes(GpwsState& s, const FrameInputs& in) {
  const double h = in.radioHeight;
  const double vs = in.verticalSpeed;
  const double spd = in.speed;
  const bool landingConfiguration = in.gear > GearDownLimit && in.flaps > LandingFlapsLimit;

  s.alertState = AlertNone;

  // Too-low arming.
  if (in.tooLowDisarm != 0 || landingConfiguration)
    s.tooLowArmed = 0;
  else if (h > ArmHeight)
    s.tooLowArmed = 1;

  // After-take-off latch.
  if (h > ArmHeight || landingConfiguration) s.afterTakeoff = 0;
  if (h < TakeoffHeight && vs > 0 && (in.gear < GearDownLimit || in.flaps < LandingFlapsLimit)) {
    s.afterTakeoff = 1;
    s.maxAltitude = in.altitude;
  }
  if (s.afterTakeoff && s.maxAltitude < in.altitude) s.maxAltitude = in.altitude;

  // Speed factor, clamped to 0..1.
  double t = 4.5 - spd / 2048;
  if (t < 0) t = 0;
  if (t > 1) t = 1;
  s.speedFactor = t;

  // Terrain boundary from the previous frame's closure sum: the least of a speed
  // cap and two closure lines.
  const double previousSum = s.heightRateSum;
  double boundary = 768 - 243.8 * t;
  double x = 768 - (0.024 * t) * (previousSum + 18337);
  if (x < boundary) boundary = x;
  x = -435.4 - 0.167 * previousSum;
  if (x < boundary) boundary = x;
  s.terrainBoundary = boundary;

  // Height-rate history.
  if (s.previousRadioHeight > NoHistoryBelow) {
    const int slot = heightRateSlot(in.tick);
    // The third is of the slot as stored, a double, not of a wider register value.
    const double change = asDouble((h - s.previousRadioHeight) * 128);
    s.heightRateHistory[slot] = change;
    s.heightRateThirds[slot] = asDouble(change / 3);
  }
  s.previousRadioHeight = h;
  s.heightRateSum = historySum(s.heightRateThirds);

  // The alert chain: the first rule that matches wins.
  if (h < EnvelopeHeight && vs < -1950 && vs < -1600 - 10.67 * h) {
    s.alertState = AlertPullUp;
  } else if (h < EnvelopeHeight && vs < -1300 - 7 * h) {
    s.alertState = AlertSinkRate;
  } else if (h < boundary) {
    const bool escalate = !(h >= boundary - TerrainEscalationDepth) &&
                          !(s.terrainCounter < TerrainEscalationFrames) && !landingConfiguration;
    s.alertState = escalate ? AlertPullUp : AlertTerrain;
  } else if (s.afterTakeoff && h < (s.maxAltitude - in.altitude) * 10) {
    s.alertState = AlertDontSink;
  } else if (s.tooLowArmed) {
    const bool tooLowTerrain = h < 304.8 && h < (spd - 5120) / 13.44;
    if (in.gear < GearDownLimit) {
      if (spd < 7168 && h < 152.4)
        s.alertState = AlertTooLowGear;
      else if (tooLowTerrain)
        s.alertState = AlertTooLowTerrain;
    } else {
      if (spd < 5735 && h < 45.7)
        s.alertState = AlertTooLowFlaps;
      else if (tooLowTerrain)
        s.alertState = AlertTooLowTerrain;
    }
  }
}

}  // namespace gpws
