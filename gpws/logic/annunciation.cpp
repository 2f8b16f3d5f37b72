// Voice warnings, the flashing GPWS light, the below-glideslope light and voice
// with its cancel latch, the pressed look of the cancel button and the self-test.
#include "frame_steps.h"

namespace gpws {
namespace {

constexpr int32_t TerrainCounterLimit = 36;
constexpr uint16_t TestCounterLimit = 1000;
constexpr uint16_t FlashCycleEnd = 40;

gauge::ElementHeader* descend(gauge::ElementHeader* element, uint32_t depth) {
  for (uint32_t i = 0; i < depth; ++i) {
    if (!element->nextElements || !element->nextElements[0]) return nullptr;
    element = element->nextElements[0];
  }
  return element;
}

// The next level down the first-child chain, or null where it ends.
gauge::ElementHeader* below(gauge::ElementHeader* element) {
  return element && element->nextElements ? element->nextElements[0] : nullptr;
}

// A light shown or hidden; nothing where the chain has no such level.
void light(gauge::ElementHeader* element, bool shown) {
  if (!element) return;
  if (shown)
    element->imageFlags &= ~gauge::ImageHidden;
  else
    element->imageFlags |= gauge::ImageHidden;
}

// A looping warning plays while its state holds and sound is allowed; otherwise it
// is stopped and rewound every frame, so that the next start is from the beginning.
void loopWarning(const SoundOps& sounds, bool sounding, SoundBuffer clip) {
  if (sounding) {
    sounds.playSound(clip, PlayLooping);
  } else {
    sounds.stopSound(clip);
    sounds.rewindSound(clip, 0);
  }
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
  // The three lights, found once: nothing in the frame changes the chain.
  gauge::ElementHeader* const belowGlideslopeLight = below(root);
  gauge::ElementHeader* const cancelPressedImage = below(belowGlideslopeLight);
  gauge::ElementHeader* const gpwsLight = below(cancelPressedImage);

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
  light(gpwsLight, s.alertState > AlertNone && ((f >= 1 && f <= 10) || (f >= 21 && f <= 28)));

  // 3. Below-glideslope alert, also lit by the self-test.
  const uint16_t test = s.testCounter;
  const bool belowGlideslope = in.glideslope < -55 && in.radioHeight < 305 && in.radioHeight > 20 &&
                               in.gear > 0 && !s.glideslopeCancelled;
  const bool testHoldsLight = test > 3 && (test < 10 || sounds.isSoundPlaying(s.glideslopeSound));
  if (belowGlideslope || testHoldsLight) {
    light(belowGlideslopeLight, true);
    if ((f == FlashCycleEnd || test == 5) && audio) sounds.playSound(s.glideslopeSound, PlayOnce);
  } else {
    light(belowGlideslopeLight, false);
    if (sounds.isSoundPlaying(s.glideslopeSound)) sounds.stopSound(s.glideslopeSound);
    if (test > 30) s.alertState = AlertPullUp;
  }

  // 4. A climb releases the cancel latch.
  if (in.verticalSpeed > 0 && s.glideslopeCancelled) s.glideslopeCancelled = 0;

  // 5. Pressed look of the cancel button.
  light(cancelPressedImage, s.cancelButtonDown != 0);

  // 6. Frames the test button has been held.
  if (s.testButtonDown) {
    if (s.testCounter < TestCounterLimit) ++s.testCounter;
  } else {
    s.testCounter = 0;
  }
}

}  // namespace gpws
