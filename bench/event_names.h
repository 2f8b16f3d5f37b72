// What the pilot sees and hears, in the words the report uses for it: the lights of
// the four gauges by their legends, clips by the words they speak. Images and clips
// of other gauges go by their numbers and file names. Free of Windows.
#pragma once

#include <string>

namespace bench {

// An image above a gauge's background as the pilot sees it: what it is ("PULL UP",
// "BELOW G/S pressed") and the words for it shown and hidden ("PULL UP lit", "PULL UP
// dark"); for an image not known, "gauge image 4711" shown or hidden.
struct ImageWords {
  std::string subject, shown, hidden;
};
ImageWords imageWords(const std::string& gauge, unsigned resourceId);

// The words of a clip, from its file name: "too low gear" for KX_915_too_low_gear,
// "2500 ft" for ZOLM_Boeing_2500ft; any other name with its underscores as spaces.
std::string spokenWords(const std::string& clipName);

}  // namespace bench
