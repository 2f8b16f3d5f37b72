// The naive history, callouts and light lookup. Each is the plainest reading of its
// rule, so that the gauge's steps, which reach the same results with less work, can
// be held to it bit for bit.
#include "reference_steps.h"

#include <cmath>

#include "frame_rules.h"
#include "gauge/fpu.h"

namespace gpws::reference {

namespace {

using gauge::asDouble;

// The naive history sum: every slot divided by 3 every frame, and each partial sum
// stored as a double, in slot order. The oracle for the thirds the gauge writes once
// per slot, and for its x87 sum, which stores partials only when one could leave a
// double's range.
double historySum(const double (&history)[HeightRateSlots]) {
  double sum = 0;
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
  evaluateAlertRules(
      s, in, [&] { s.heightRateHistory[heightRateSlot(in.tick)] = heightChange(s, in); },
      [&] { return historySum(s.heightRateHistory); });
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

void annunciateAlerts(GpwsState& s, const FrameInputs& in, gauge::ElementHeader* root,
                      const SoundOps& sounds) {
  Lights lights;
  lights.belowGlideslope = elementBelow(root, 1);
  lights.cancelPressed = elementBelow(root, 2);
  lights.gpws = elementBelow(root, 3);
  annunciate(s, in, lights, sounds);
}

}  // namespace gpws::reference
