// The GPWS frame steps as first written, kept as the oracle for the gauge's own:
// the same functions, the same state, in a namespace of their own.
#pragma once

#include "frame_steps.h"

namespace gpws::reference {

int heightRateSlot(double tick);
void evaluateAlertModes(GpwsState& state, const FrameInputs& in);
void runCallouts(GpwsState& state, const FrameInputs& in, const SoundOps& sounds);
void advanceFlashCounter(GpwsState& state);
void annunciateAlerts(GpwsState& state, const FrameInputs& in, gauge::ElementHeader* root,
                      const SoundOps& sounds);
void setElementFlagsAt(gauge::ElementHeader* element, uint32_t depth, uint32_t bits);
void clearElementFlagsAt(gauge::ElementHeader* element, uint32_t depth, uint32_t bits);

}  // namespace gpws::reference
