// The per-frame steps of the GPWS gauge: plain state and inputs in, decisions out.
// The module wraps them with the host's variables, the audio gate and the player.
#pragma once

#include "gauge/records.h"
#include "gpws_state.h"

namespace gpws {

// Slot of the height-rate history for a tick value: the tick truncated toward zero,
// modulo 108. Any other double still lands in 0..107: negative ticks wrap
// (-1 is slot 107), and a tick that is not a finite number uses slot 0.
int heightRateSlot(double tick);

// Zeroes the height-rate history, as the first connection does.
void clearHeightRateHistory(GpwsState& state);

// Sets the frame's alertState from the seven modes.
void evaluateAlertModes(GpwsState& state, const FrameInputs& in);

// Altitude callouts; the frame runs this only while the audio gate is open.
void runCallouts(GpwsState& state, const FrameInputs& in, const SoundOps& sounds);

// The 41-frame flash cycle.
void advanceFlashCounter(GpwsState& state);

// Warning sounds, lights (below `root`, by level), the below-glideslope alert, the
// cancel latch and the self-test counter.
void annunciateAlerts(GpwsState& state, const FrameInputs& in, gauge::ElementHeader* root,
                      const SoundOps& sounds);

// The element `depth` levels below `element` along the first-child chain, or null
// when the chain ends before that depth.
gauge::ElementHeader* elementBelow(gauge::ElementHeader* element, uint32_t depth);

// OR `bits` into, or remove them from, the imageFlags of the element `depth` levels
// below `element` along the first-child chain. Changes nothing when the chain ends
// before that depth.
void setElementFlagsAt(gauge::ElementHeader* element, uint32_t depth, uint32_t bits);
void clearElementFlagsAt(gauge::ElementHeader* element, uint32_t depth, uint32_t bits);

// Callout thresholds (radio height, metres) in table order, 2500 ft down to 10 ft.
inline constexpr double CalloutThresholds[CalloutCount] = {764,  307,   155,  124.4, 93.8, 63.1,
                                                           32.5, 17.25, 13.2, 11.15, 8.1,  5.05};

}  // namespace gpws
