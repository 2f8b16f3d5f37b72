// The GPWS frame steps against their floor, for instruction counts under callgrind:
//   benchmarks/gpws_frame_cost.sh                 (runs this under callgrind)
//   build/native/gpws_frame_cost FRAMES
// Flies the busy flight FRAMES frames through the gauge's steps (flyGauge), through
// the floor (flyFloor) and through the reference's naive steps (flyNaive), then the
// gauge's and the floor's side by side: the floor must give the same state, lights
// and calls to the player every frame, or this fails.
#include <cstdio>
#include <cstdlib>

#include "busy_flight.h"
#include "differential.h"
#include "frame_steps.h"
#include "gpws_frame_floor.h"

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

// The mouse functions, as the busy flight presses.
void press(GpwsState& s, const BusyFrame& b) {
  if (b.testPress) s.testButtonDown = b.testPress > 0;
  if (b.cancelPress) {
    s.cancelButtonDown = b.cancelPress > 0;
    if (b.cancelPress > 0) s.glideslopeCancelled = 1;
  }
}

GpwsState initial() {
  GpwsState s;
  s.audioEnabled = 1;
  return s;
}

__attribute__((noinline)) AlertState flyGauge(long frames) {
  GpwsState s = initial();
  LightChain chain;
  for (long f = 0; f < frames; ++f) {
    const BusyFrame b = busyFlight(f);
    press(s, b);
    if (s.audioEnabled) runCallouts(s, b.in, ops);
    advanceFlashCounter(s);
    if (s.testCounter <= 30) evaluateAlertModes(s, b.in);
    annunciateAlerts(s, b.in, chain.root(), ops);
  }
  return s.alertState;
}

// The naive history, callouts and light lookup around the same rules: what the
// gauge's care saves.
__attribute__((noinline)) AlertState flyNaive(long frames) {
  GpwsState s = initial();
  LightChain chain;
  for (long f = 0; f < frames; ++f) {
    const BusyFrame b = busyFlight(f);
    press(s, b);
    if (s.audioEnabled) reference::runCallouts(s, b.in, ops);
    advanceFlashCounter(s);
    if (s.testCounter <= 30) reference::evaluateAlertModes(s, b.in);
    reference::annunciateAlerts(s, b.in, chain.root(), ops);
  }
  return s.alertState;
}

__attribute__((noinline)) AlertState flyFloor(long frames) {
  LightChain chain;
  floor::Frame frame(initial(), chain.root());
  for (long f = 0; f < frames; ++f) {
    const BusyFrame b = busyFlight(f);
    press(frame.raw(), b);
    frame.run(b.in, ops);
  }
  return frame.state().alertState;
}

// Both side by side, each with its own record of the player's calls.
long firstDisagreement(long frames) {
  using differential::gaugeSide;
  using differential::referenceSide;
  GpwsState s = initial();
  LightChain gaugeChain, floorChain;
  floor::Frame frame(initial(), floorChain.root());
  for (long f = 0; f < frames; ++f) {
    const BusyFrame b = busyFlight(f);
    gaugeSide.calls.clear();
    referenceSide.calls.clear();
    press(s, b);
    press(frame.raw(), b);
    const SoundOps& gaugeOps = differential::opsOf<gaugeSide>;
    if (s.audioEnabled) runCallouts(s, b.in, gaugeOps);
    advanceFlashCounter(s);
    if (s.testCounter <= 30) evaluateAlertModes(s, b.in);
    annunciateAlerts(s, b.in, gaugeChain.root(), gaugeOps);
    frame.run(b.in, differential::opsOf<referenceSide>);
    bool lightsAgree = true;
    for (int i = 0; i < 4; ++i)
      lightsAgree = lightsAgree && gaugeChain.e[i].imageFlags == floorChain.e[i].imageFlags;
    if (!differential::difference(s, frame.state()).empty() || !lightsAgree ||
        gaugeSide.calls != referenceSide.calls)
      return f;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const long frames = argc > 1 ? std::atol(argv[1]) : 100000;
  const AlertState gaugeLast = flyGauge(frames);
  const long gaugeOperations = operations;
  const AlertState floorLast = flyFloor(frames);
  flyNaive(frames);
  const long disagreement = firstDisagreement(frames);
  std::printf("%ld frames, %.2f player operations a frame, last alert %d (floor %d)\n", frames,
              double(gaugeOperations) / frames, gaugeLast, floorLast);
  if (disagreement >= 0) {
    std::printf("the floor differs from the gauge at frame %ld\n", disagreement);
    return 1;
  }
  return 0;
}
