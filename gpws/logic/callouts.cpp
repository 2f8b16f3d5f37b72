// Radio-altitude callouts: each height is called once per descent through it and
// re-armed as soon as the aircraft is above it again.
#include "frame_steps.h"

namespace gpws {

void runCallouts(GpwsState& s, const FrameInputs& in, const SoundOps& sounds) {
  const double h = in.radioHeight;
  // The table descends: the thresholds above the aircraft come first, then any it
  // is exactly at, then those below it. Only those above can be called, in table
  // order; only those below are re-armed, and a latch is 0 or 1, so re-arming is
  // setting 0. (A radio height that is no number is neither above nor below any.)
  int above = 0;
  while (above < CalloutCount && h < CalloutThresholds[above]) ++above;
  if (in.verticalSpeed < 0)
    for (int i = 0; i < above; ++i)
      if (s.calloutLatches[i] == 0) {
        sounds.playSound(s.calloutSounds[i], PlayOnce);
        s.calloutLatches[i] = 1;
      }
  int below = above;
  while (below < CalloutCount && !(h > CalloutThresholds[below])) ++below;
  for (int i = below; i < CalloutCount; ++i) s.calloutLatches[i] = 0;
}

}  // namespace gpws
