// The brake gauge's own arithmetic, free of the host so it can be checked anywhere.
#pragma once

namespace brakegauge {

inline constexpr double BrakeFullPressure = 3000.0;
inline constexpr double BrakeSourceThreshold = 10.0;
inline constexpr double BrakeSlewStep = 50.0;

// Full pressure while either source reads the threshold or more; a value that is
// not a number counts as below it.
inline float targetPressureFor(double source1, double source2) {
  const bool reached = source1 >= BrakeSourceThreshold || source2 >= BrakeSourceThreshold;
  return reached ? static_cast<float>(BrakeFullPressure) : 0.0f;
}

// One step of the needle towards the target. The step down runs after the step up
// on the updated value, so a step up never overshoots the target.
inline float slewTowards(float shown, float target) {
  if (shown < target) shown = static_cast<float>(shown + BrakeSlewStep);
  if (shown > target) shown = static_cast<float>(shown - BrakeSlewStep);
  return shown;
}

}  // namespace brakegauge
