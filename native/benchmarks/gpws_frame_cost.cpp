// The GPWS frame steps alone, for instruction counts under callgrind:
//   valgrind --tool=callgrind build/native-bench/gpws_frame_cost 100000
// Prints how many player operations the frames asked for, which the DirectSound
// layer must carry out whatever the logic costs.
#include <cstdio>
#include <cstdlib>

#include "busy_flight.h"
#include "frame_steps.h"

namespace {

using namespace gpws;

long operations = 0;
int play(SoundBuffer, uint32_t) {
  return ++operations, 1;
}
int stop(SoundBuffer) {
  return ++operations, 1;
}
int rewind(SoundBuffer, uint32_t) {
  return ++operations, 1;
}
int isPlaying(SoundBuffer) {
  return ++operations, 0;
}
const SoundOps ops = {&play, &stop, &rewind, &isPlaying};

}  // namespace

int main(int argc, char** argv) {
  const long frames = argc > 1 ? std::atol(argv[1]) : 100000;
  GpwsState s;
  s.audioEnabled = 1;
  LightChain chain;
  for (long f = 0; f < frames; ++f) {
    const FrameInputs in = busyFlight(f).in;
    runCallouts(s, in, ops);
    advanceFlashCounter(s);
    if (s.testCounter <= 30) evaluateAlertModes(s, in);
    annunciateAlerts(s, in, chain.root(), ops);
  }
  std::printf("%ld frames, %.2f player operations a frame, last alert %d\n", frames,
              double(operations) / frames, s.alertState);
  return 0;
}
