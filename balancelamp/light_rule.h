// The out-of-trim light's decision, free of the host so it can be checked anywhere.
#pragma once

namespace balancelamp {

inline constexpr double TrimLightLimit = 16382.0;

// Lit at or beyond the limit either way, and for a value that is not a number:
// hidden exactly when -limit < trim < +limit.
inline bool trimLightShown(double trim) {
  if (trim >= TrimLightLimit) return true;
  if (trim > -TrimLightLimit) return false;
  return true;
}

}  // namespace balancelamp
