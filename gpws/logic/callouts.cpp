// Radio-altitude callouts: each height is called once per descent through it and
// re-armed as soon as the aircraft is above it again.
#include "frame_steps.h"

namespace gpws {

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

}  // namespace gpws
