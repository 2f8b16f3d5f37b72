// The warning computer: one alert state per frame from the descent-rate envelope,
// the terrain-closure boundary, the after-take-off altitude loss and the too-low
// tests (frame_rules.h). Every input is compared as the host delivers it. Here: the
// history slot, the history kept with each slot's third, and its sum.
#include <cmath>

#include "frame_rules.h"
#include "frame_steps.h"
#include "gauge/fpu.h"

namespace gpws {
namespace {

using gauge::asDouble;

// The history's thirds added in slot order as doubles add them, from the start of
// `block` to the end, each block's partial kept: the partials before the block are
// those of slots no write has changed. Slots near +-1e308 overflow the sum to
// infinity on the way, and there it stays; on the x87 each partial is stored, since a
// register's wider exponent would bring one that left a double's range back.
void sumFrom(GpwsState& s, int block) {
  double sum = s.heightRatePartials[block];
  for (; block < HeightRateBlocks; ++block) {
    const double* thirds = s.heightRateThirds + block * HeightRateBlock;
    for (int i = 0; i < HeightRateBlock; ++i) sum = asDouble(thirds[i] + sum);
    s.heightRatePartials[block + 1] = sum;
  }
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
  for (double& partial : s.heightRatePartials) partial = 0.0;
}

void evaluateAlertModes(GpwsState& s, const FrameInputs& in) {
  // Each change is kept with its third, which the sum adds: a slot is divided once,
  // when it is written. The third is of the change as stored, a double, not of a
  // wider register value.
  evaluateAlertRules(
      s, in,
      [&] {
        const int slot = heightRateSlot(in.tick);
        const double change = heightChange(s, in);
        s.heightRateHistory[slot] = change;
        s.heightRateThirds[slot] = asDouble(change / 3);
        sumFrom(s, slot / HeightRateBlock);
      },
      [&] { return s.heightRatePartials[HeightRateBlocks]; });
}

}  // namespace gpws
