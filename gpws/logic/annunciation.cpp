// Voice warnings, the flashing GPWS light, the below-glideslope light and voice
// with its cancel latch, the pressed look of the cancel button and the self-test.
#include "frame_steps.h"

namespace gpws {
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

}  // namespace gpws
