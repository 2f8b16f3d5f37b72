// The flight under a pilot's hand in the live window: the values a control sets, the
// heights following the vertical speed from frame to frame, and the scenario a
// session becomes, written so that `run` replays it value for value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/scenario.h"

namespace bench {

// The step of the climb and descend shortcuts.
inline constexpr double ClimbStepFeetPerMinute = 500;
// The vertical speed (ft/min) a climb or descend shortcut goes to from `now`: the next
// multiple of ClimbStepFeetPerMinute above it (`up`) or below it.
double climbStep(double now, bool up);

// From `frame` on, the variable holds `value` (until set again): what a control does.
// Earlier frames keep what they had.
void setByHand(Scenario& scenario, uint32_t token, int frame, double value);

// What a pilot's control sets, from `frame` on, keeping the aircraft one aircraft: a
// radio height or an altitude set moves the other one (of those in `read`) by as much,
// so the ground's elevation stays; the radio height is never below 0 (an altitude set
// under the ground puts the aircraft on it).
void setHeld(Scenario& scenario, uint32_t token, int frame, double value,
             const std::vector<uint32_t>& read);

// The pilot takes the flight over before `frame`: every variable keeps what the
// scenario gave it up to frame - 1 and holds that value from then on; the scenario's
// later presses and sound changes are dropped, and the flight lasts until it is closed.
// The tick counter goes on counting as the scenario has it.
void takeOver(Scenario& scenario, int frame);

// One frame of hand flying before `frame`: the altitude and the radio height follow the
// vertical speed (m/s x 256) of the frame before; reaching the ground ends a descent,
// the vertical speed 0 from then on. Only the tokens in `read` are moved.
void flyFrame(Scenario& scenario, int frame, const std::vector<uint32_t>& read);

// The scenario as text that parses back to the same values, presses and sound changes
// for its first `frames` frames; `comment` opens it.
std::string scenarioText(const Scenario& scenario, int frames, const std::string& comment);

}  // namespace bench
