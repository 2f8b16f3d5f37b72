// The naive forms of what the gauge's frame steps do with care, the oracle that
// differential.h flies them against: the history slot by fmod, the history sum that
// divides every slot every frame, every callout threshold tested in turn, every light
// found from the root. The rules around them are the gauge's own (frame_steps.h).
#pragma once

#include "frame_steps.h"

namespace gpws::reference {

// The tick truncated, modulo 108 by fmod, negative remainders wrapped.
int heightRateSlot(double tick);
// The gauge's rules around the naive history: each change in the slot heightRateSlot
// gives, the sum dividing every slot again.
void evaluateAlertModes(GpwsState& state, const FrameInputs& in);
// Each of the twelve callouts tested on its own: called, then re-armed.
void runCallouts(GpwsState& state, const FrameInputs& in, const SoundOps& sounds);
// The gauge's annunciation on lights each found from the root by its level.
void annunciateAlerts(GpwsState& state, const FrameInputs& in, gauge::ElementHeader* root,
                      const SoundOps& sounds);

}  // namespace gpws::reference
