// The rules of a GPWS frame around the parts that the gauge's steps do with care and
// the naive steps (tests/gpws/reference_steps.cpp) do plainly: the alert computer
// around the height-rate history and its sum, and the annunciation once its lights
// are found. Both sides run these; always inlined, so that each compiles them into
// its own steps as if written there.
#pragma once

#include "frame_steps.h"
#include "gauge/fpu.h"

namespace gpws {

inline constexpr double GearDownLimit = 16000;
inline constexpr double LandingFlapsLimit = 10000;
inline constexpr double ArmHeight = 213;
inline constexpr double TakeoffHeight = 61;
inline constexpr double EnvelopeHeight = 762;
inline constexpr double TerrainEscalationDepth = 60.96;
inline constexpr int32_t TerrainEscalationFrames = 32;
// A previousRadioHeight below this is no height (a first frame): no change recorded.
inline constexpr double NoHistoryBelow = -900;
inline constexpr int32_t TerrainCounterLimit = 36;
inline constexpr uint16_t TestCounterLimit = 1000;
inline constexpr uint16_t FlashCycleEnd = 40;

// This frame's change of radio height since the last frame, times 128, as a double:
// what the height-rate history keeps.
inline double heightChange(const GpwsState& s, const FrameInputs& in) {
  return gauge::asDouble((in.radioHeight - s.previousRadioHeight) * 128);
}

// The alert computer, one frame: the too-low arming, the after-take-off latch, the
// speed factor, the terrain boundary from the last frame's history sum, the
// height-rate history, then the alert chain, where the first rule that matches wins.
// Where a change goes in the history and how the history is summed are the caller's:
// `record()` keeps this frame's heightChange (called only when there was a last
// height), `sum()` gives the history's sum once it is kept.
template <class Record, class Sum>
[[gnu::always_inline]] inline void evaluateAlertRules(GpwsState& s, const FrameInputs& in,
                                                      Record&& record, Sum&& sum) {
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
  if (s.previousRadioHeight > NoHistoryBelow) record();
  s.previousRadioHeight = h;
  s.heightRateSum = sum();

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

// The gauge's three lights, the levels below the root of its image chain; null where
// the chain ends first.
struct Lights {
  gauge::ElementHeader* belowGlideslope = nullptr;  // level 1
  gauge::ElementHeader* cancelPressed = nullptr;    // level 2, the cancel button's look
  gauge::ElementHeader* gpws = nullptr;             // level 3
};

// A light shown or hidden; nothing where the chain has no such level.
inline void light(gauge::ElementHeader* element, bool shown) {
  if (!element) return;
  if (shown)
    element->imageFlags &= ~gauge::ImageHidden;
  else
    element->imageFlags |= gauge::ImageHidden;
}

// A looping warning plays while its state holds and sound is allowed; otherwise it
// is stopped and rewound every frame, so that the next start is from the beginning.
inline void loopWarning(const SoundOps& sounds, bool sounding, SoundBuffer clip) {
  if (sounding) {
    sounds.playSound(clip, PlayLooping);
  } else {
    sounds.stopSound(clip);
    sounds.rewindSound(clip, 0);
  }
}

// Warning sounds, the lights, the below-glideslope alert, the cancel latch and the
// self-test counter, on lights already found.
[[gnu::always_inline]] inline void annunciate(GpwsState& s, const FrameInputs& in,
                                              const Lights& lights, const SoundOps& sounds) {
  // 1. Warning sounds, states 1 to 7 in order.
  const bool audio = s.audioEnabled != 0;
  loopWarning(sounds, audio && s.alertState == AlertPullUp, s.pullUpSound);
  loopWarning(sounds, audio && s.alertState == AlertSinkRate, s.sinkRateSound);
  // The terrain call is one-shot and always plays to its end.
  if (audio && s.alertState == AlertTerrain) {
    if (!sounds.isSoundPlaying(s.terrainSound)) sounds.playSound(s.terrainSound, PlayOnce);
    if (s.terrainCounter < TerrainCounterLimit) ++s.terrainCounter;
  } else if (s.alertState != AlertPullUp) {
    s.terrainCounter = 0;
  }
  loopWarning(sounds, audio && s.alertState == AlertDontSink, s.dontSinkSound);
  loopWarning(sounds, audio && s.alertState == AlertTooLowTerrain, s.tooLowTerrainSound);
  loopWarning(sounds, audio && s.alertState == AlertTooLowGear, s.tooLowGearSound);
  loopWarning(sounds, audio && s.alertState == AlertTooLowFlaps, s.tooLowFlapsSound);

  // 2. The GPWS light flashes for every alert: lit 10 frames, dark 10, lit 8, dark 13.
  const uint16_t f = s.flashCounter;
  light(lights.gpws, s.alertState > AlertNone && ((f >= 1 && f <= 10) || (f >= 21 && f <= 28)));

  // 3. Below-glideslope alert, also lit by the self-test.
  const uint16_t test = s.testCounter;
  const bool belowGlideslope = in.glideslope < -55 && in.radioHeight < 305 && in.radioHeight > 20 &&
                               in.gear > 0 && !s.glideslopeCancelled;
  const bool testHoldsLight = test > 3 && (test < 10 || sounds.isSoundPlaying(s.glideslopeSound));
  if (belowGlideslope || testHoldsLight) {
    light(lights.belowGlideslope, true);
    if ((f == FlashCycleEnd || test == 5) && audio) sounds.playSound(s.glideslopeSound, PlayOnce);
  } else {
    light(lights.belowGlideslope, false);
    if (sounds.isSoundPlaying(s.glideslopeSound)) sounds.stopSound(s.glideslopeSound);
    if (test > 30) s.alertState = AlertPullUp;
  }

  // 4. A climb releases the cancel latch.
  if (in.verticalSpeed > 0 && s.glideslopeCancelled) s.glideslopeCancelled = 0;

  // 5. Pressed look of the cancel button.
  light(lights.cancelPressed, s.cancelButtonDown != 0);

  // 6. Frames the test button has been held.
  if (s.testButtonDown) {
    if (s.testCounter < TestCounterLimit) ++s.testCounter;
  } else {
    s.testCounter = 0;
  }
}

}  // namespace gpws
