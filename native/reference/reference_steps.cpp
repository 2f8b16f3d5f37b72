// The GPWS frame steps written plainly, step by step as their rules read: every
// quotient of the height-rate sum divided again each frame, every callout tested in
// turn, every light found from the root. Frozen as the oracle that the gauge's own
// steps are checked against, frame by frame and bit for bit.
#include "reference_steps.h"

#include <cfloat>
#include <cmath>

#include "gauge/fpu.h"

namespace gpws::reference {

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

// The history's slots, each divided by 3, added in slot order as doubles add them:
// slots near +-1e308 overflow the sum to infinity on the way, and there it stays.
// On the x87 each quotient is stored as a double (a subnormal one keeps bits in a
// register that a double lacks). A partial sum kept in a register rounds as a double
// does while it stays within a double's range, but it has a wider exponent, so one
// that left the range would come back. None can leave it while the quotients'
// magnitudes add up to half the range or less; otherwise the sum is added again with
// each partial stored as a double.
double historySum(const double (&history)[HeightRateSlots]) {
  double sum = 0;
  double magnitudes = 0;
  for (double slot : history) {
    const double quotient = asDouble(slot / 3);
    sum = quotient + sum;
    if constexpr (GAUGE_X87_MATH) magnitudes += std::fabs(quotient);
  }
  if (!GAUGE_X87_MATH || magnitudes <= DBL_MAX / 2) return sum;
  sum = 0;
  for (double slot : history) sum = asDouble(asDouble(slot / 3) + sum);
  return sum;
}

}  // namespace

int heightRateSlot(double tick) {
  const double whole = std::trunc(tick);
  if (!std::isfinite(whole)) return 0;
  double slot = std::fmod(whole, static_cast<double>(HeightRateSlots));
  if (slot < 0) slot += HeightRateSlots;
  return static_cast<int>(slot);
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
  if (s.previousRadioHeight > NoHistoryBelow)
    s.heightRateHistory[heightRateSlot(in.tick)] = (h - s.previousRadioHeight) * 128;
  s.previousRadioHeight = h;
  s.heightRateSum = historySum(s.heightRateHistory);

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

void runCallouts(GpwsState& s, const FrameInputs& in, const SoundOps& sounds) {
  const double h = in.radioHeight;
  for (int i = 0; i < CalloutCount; ++i) {
    const double threshold = CalloutThresholds[i];
    if (in.verticalSpeed < 0 && s.calloutLatches[i] == 0 && h < threshold) {
      sounds.playSound(s.calloutSounds[i], PlayOnce);
      s.calloutLatches[i] = 1;
    }
    if (s.calloutLatches[i] == 1 && h > threshold) s.calloutLatches[i] = 0;
  }
}

namespace {

constexpr uint32_t BelowGlideslopeLight = 1;
constexpr uint32_t CancelPressedImage = 2;
constexpr uint32_t GpwsLight = 3;
constexpr int32_t TerrainCounterLimit = 36;
constexpr uint16_t TestCounterLimit = 1000;
constexpr uint16_t FlashCycleEnd = 40;

void show(gauge::ElementHeader* root, uint32_t level) {
  clearElementFlagsAt(root, level, gauge::ImageHidden);
}
void hide(gauge::ElementHeader* root, uint32_t level) {
  setElementFlagsAt(root, level, gauge::ImageHidden);
}

gauge::ElementHeader* descend(gauge::ElementHeader* element, uint32_t depth) {
  for (uint32_t i = 0; i < depth; ++i) {
    if (!element->nextElements || !element->nextElements[0]) return nullptr;
    element = element->nextElements[0];
  }
  return element;
}

}  // namespace

void setElementFlagsAt(gauge::ElementHeader* element, uint32_t depth, uint32_t bits) {
  if (gauge::ElementHeader* target = descend(element, depth)) target->imageFlags |= bits;
}

void clearElementFlagsAt(gauge::ElementHeader* element, uint32_t depth, uint32_t bits) {
  if (gauge::ElementHeader* target = descend(element, depth)) target->imageFlags &= ~bits;
}

void advanceFlashCounter(GpwsState& s) {
  if (s.flashCounter >= FlashCycleEnd)
    s.flashCounter = 0;
  else
    ++s.flashCounter;
}

void annunciateAlerts(GpwsState& s, const FrameInputs& in, gauge::ElementHeader* root,
                      const SoundOps& sounds) {
  // 1. Warning sounds, states 1 to 7 in order.
  const struct {
    AlertState state;
    SoundBuffer sound;
  } looping[] = {
      {AlertPullUp, s.pullUpSound},         {AlertSinkRate, s.sinkRateSound},
      {AlertDontSink, s.dontSinkSound},     {AlertTooLowTerrain, s.tooLowTerrainSound},
      {AlertTooLowGear, s.tooLowGearSound}, {AlertTooLowFlaps, s.tooLowFlapsSound},
  };
  auto loopWarning = [&](AlertState state, SoundBuffer sound) {
    if (s.audioEnabled && s.alertState == state) {
      sounds.playSound(sound, PlayLooping);
    } else {
      // Stopped and rewound every frame, so that the next start is from the beginning.
      sounds.stopSound(sound);
      sounds.rewindSound(sound, 0);
    }
  };
  loopWarning(looping[0].state, looping[0].sound);
  loopWarning(looping[1].state, looping[1].sound);
  // The terrain call is one-shot and always plays to its end.
  if (s.audioEnabled && s.alertState == AlertTerrain) {
    if (!sounds.isSoundPlaying(s.terrainSound)) sounds.playSound(s.terrainSound, PlayOnce);
    if (s.terrainCounter < TerrainCounterLimit) ++s.terrainCounter;
  } else if (s.alertState != AlertPullUp) {
    s.terrainCounter = 0;
  }
  for (int i = 2; i < 6; ++i) loopWarning(looping[i].state, looping[i].sound);

  // 2. The GPWS light flashes for every alert: lit 10 frames, dark 10, lit 8, dark 13.
  const uint16_t f = s.flashCounter;
  if (s.alertState > AlertNone && ((f >= 1 && f <= 10) || (f >= 21 && f <= 28)))
    show(root, GpwsLight);
  else
    hide(root, GpwsLight);

  // 3. Below-glideslope alert, also lit by the self-test.
  const uint16_t test = s.testCounter;
  const bool belowGlideslope = in.glideslope < -55 && in.radioHeight < 305 && in.radioHeight > 20 &&
                               in.gear > 0 && !s.glideslopeCancelled;
  const bool testHoldsLight = test > 3 && (test < 10 || sounds.isSoundPlaying(s.glideslopeSound));
  if (belowGlideslope || testHoldsLight) {
    show(root, BelowGlideslopeLight);
    if ((f == FlashCycleEnd || test == 5) && s.audioEnabled)
      sounds.playSound(s.glideslopeSound, PlayOnce);
  } else {
    hide(root, BelowGlideslopeLight);
    if (sounds.isSoundPlaying(s.glideslopeSound)) sounds.stopSound(s.glideslopeSound);
    if (test > 30) s.alertState = AlertPullUp;
  }

  // 4. A climb releases the cancel latch.
  if (in.verticalSpeed > 0 && s.glideslopeCancelled) s.glideslopeCancelled = 0;

  // 5. Pressed look of the cancel button.
  if (s.cancelButtonDown)
    show(root, CancelPressedImage);
  else
    hide(root, CancelPressedImage);

  // 6. Frames the test button has been held.
  if (s.testButtonDown) {
    if (s.testCounter < TestCounterLimit) ++s.testCounter;
  } else {
    s.testCounter = 0;
  }
}

}  // namespace gpws::reference
