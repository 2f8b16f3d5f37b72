// The GPWS frame steps alone, for instruction counts under callgrind:
//   valgrind --tool=callgrind build/native-bench/gpws_frame_cost 100000
// Prints how many player operations the frames asked for, which the DirectSound
// layer must carry out whatever the logic costs.
#include <cstdio>
#include <cstdlib>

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
  gauge::ElementHeader e[4] = {};
  gauge::ElementHeader* children[3][2] = {{&e[1], nullptr}, {&e[2], nullptr}, {&e[3], nullptr}};
  for (int i = 0; i < 3; ++i) e[i].nextElements = children[i];
  // The soak's flight: descents through the callouts, sink rate and pull up,
  // glideslope excursions.
  for (long f = 0; f < frames; ++f) {
    const double phase = double(f % 3000);
    FrameInputs in;
    in.radioHeight = 800 - phase * 0.27;
    in.verticalSpeed = f % 700 < 100 ? -3500 : -600;
    in.altitude = 1000 - phase * 0.2;
    in.glideslope = f % 500 < 120 ? -70 : 0;
    in.gear = f % 2000 < 1000 ? 16383 : 0;
    in.flaps = f % 4000 < 2000 ? 16383 : 0;
    in.tick = double(f);
    in.speed = 5000 + f % 5000;
    runCallouts(s, in, ops);
    advanceFlashCounter(s);
    if (s.testCounter <= 30) evaluateAlertModes(s, in);
    annunciateAlerts(s, in, e, ops);
  }
  std::printf("%ld frames, %.2f player operations a frame, last alert %d\n", frames,
              double(operations) / frames, s.alertState);
  return 0;
}
