// Voice warnings, the flashing GPWS light, the below-glideslope light and voice
// with its cancel latch, the pressed look of the cancel button and the self-test
// (frame_rules.h), on the lights found in one walk down the image chain.
#include "frame_rules.h"
#include "frame_steps.h"

namespace gpws {
namespace {

// The next level down the first-child chain, or null where it ends.
gauge::ElementHeader* below(gauge::ElementHeader* element) {
  return element && element->nextElements ? element->nextElements[0] : nullptr;
}

}  // namespace

gauge::ElementHeader* elementBelow(gauge::ElementHeader* element, uint32_t depth) {
  for (uint32_t i = 0; i < depth; ++i) {
    if (!element->nextElements || !element->nextElements[0]) return nullptr;
    element = element->nextElements[0];
  }
  return element;
}

void setElementFlagsAt(gauge::ElementHeader* element, uint32_t depth, uint32_t bits) {
  if (gauge::ElementHeader* target = elementBelow(element, depth)) target->imageFlags |= bits;
}

void clearElementFlagsAt(gauge::ElementHeader* element, uint32_t depth, uint32_t bits) {
  if (gauge::ElementHeader* target = elementBelow(element, depth)) target->imageFlags &= ~bits;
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
  Lights lights;
  lights.belowGlideslope = below(root);
  lights.cancelPressed = below(lights.belowGlideslope);
  lights.gpws = below(lights.cancelPressed);
  annunciate(s, in, lights, sounds);
}

}  // namespace gpws
