// The GPWS frame steps against their floor, for instruction counts under callgrind:
//   benchmarks/gpws_frame_cost.sh                 (checks, then counts under callgrind)
//   build/native/gpws_frame_cost check
//   build/native/gpws_frame_cost FRAMES
// `check` flies the gauge's steps and the floor side by side over every flight the
// differential tests fly (the busy flight and the random ones, tests/gpws/differential.h):
// the floor must give the same state, lights and calls to the player, in order, every
// frame, or this fails naming the flight and the frame. FRAMES flies the busy flight
// FRAMES frames through the gauge's steps (flyGauge), through the floor (flyFloor) and
// through the reference's naive steps (flyNaive), for callgrind to count.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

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
  floor::Frame frame(initial());
  for (long f = 0; f < frames; ++f) {
    const BusyFrame b = busyFlight(f);
    press(frame.raw(), b);
    frame.run(b.in, chain.root(), ops);
  }
  return frame.state().alertState;
}

// The gauge's steps on one side, the floor on the other, each with its own light
// chain and its own record of the player's calls, frame by frame as the differential
// tests fly them.
class GaugeAndFloor {
 public:
  GaugeAndFloor() : floor_(withClips()) {
#if GAUGE_X87_MATH
    gauge::loadX87ControlWord(gauge::ModuleControlWord);
#endif
  }

  // Empty when the two agree after the frame, else what differs.
  std::string fly(const differential::Frame& f) {
    using differential::gaugeSide;
    using differential::referenceSide;
    gaugeSide.calls.clear();
    referenceSide.calls.clear();
    gaugeSide.playing = referenceSide.playing = f.playing;

    if (f.clearHistory) clearHeightRateHistory(gauge_);
    mouseAndGate(gauge_, f);
    const SoundOps& gaugeOps = differential::opsOf<gaugeSide>;
    if (gauge_.audioEnabled) runCallouts(gauge_, f.in, gaugeOps);
    advanceFlashCounter(gauge_);
    if (gauge_.testCounter <= 30) evaluateAlertModes(gauge_, f.in);
    annunciateAlerts(gauge_, f.in, gaugeChain_.root(), gaugeOps);

    if (f.clearHistory) floor_.clearHistory();
    mouseAndGate(floor_.raw(), f);
    floor_.run(f.in, floorChain_.root(), differential::opsOf<referenceSide>);

    const GpwsState& s = floor_.state();
    const std::string what = differential::difference(gauge_, s);
    if (!what.empty()) return "state: " + what;
    for (int i = 0; i < HeightRateSlots; ++i)
      if (!differential::sameBits(gauge_.heightRateThirds[i], s.heightRateThirds[i]))
        return "state: heightRateThirds[" + std::to_string(i) + "]";
    for (int b = 0; b <= HeightRateBlocks; ++b)
      if (!differential::sameBits(gauge_.heightRatePartials[b], s.heightRatePartials[b]))
        return "state: heightRatePartials[" + std::to_string(b) + "]";
    for (int i = 0; i < 4; ++i)
      if (gaugeChain_.e[i].imageFlags != floorChain_.e[i].imageFlags)
        return "light at level " + std::to_string(i);
    if (gaugeSide.calls != referenceSide.calls)
      return "the player's calls (" + std::to_string(gaugeSide.calls.size()) + " by the gauge, " +
             std::to_string(referenceSide.calls.size()) + " by the floor)";
    return "";
  }

 private:
  static GpwsState withClips() {
    GpwsState s;
    auto clip = [](uintptr_t id) { return reinterpret_cast<SoundBuffer>(id); };
    s.pullUpSound = clip(1);
    s.sinkRateSound = clip(2);
    s.terrainSound = clip(3);
    s.dontSinkSound = clip(4);
    s.tooLowTerrainSound = clip(5);
    s.tooLowGearSound = clip(6);
    s.tooLowFlapsSound = clip(7);
    s.glideslopeSound = clip(8);
    for (int i = 0; i < CalloutCount; ++i) s.calloutSounds[i] = clip(9 + i);
    return s;
  }
  static void mouseAndGate(GpwsState& s, const differential::Frame& f) {
    if (f.testPress) s.testButtonDown = f.testPress > 0;
    if (f.cancelPress) {
      s.cancelButtonDown = f.cancelPress > 0;
      if (f.cancelPress > 0) s.glideslopeCancelled = 1;
    }
    s.audioEnabled = f.audio;
  }

  GpwsState gauge_ = withClips();
  floor::Frame floor_;
  LightChain gaugeChain_, floorChain_;
};

// Whether the floor agrees with the gauge over `frames` frames of a flight; says
// where and how it does not.
template <class Frames>
bool agrees(const std::string& flight, long frames, Frames&& frameAt) {
  GaugeAndFloor sides;
  for (long f = 0; f < frames; ++f) {
    const std::string what = sides.fly(frameAt(f));
    if (!what.empty()) {
      std::fprintf(stderr, "FAILED: the floor differs from the gauge on %s at frame %ld: %s\n",
                   flight.c_str(), f, what.c_str());
      return false;
    }
  }
  return true;
}

int check() {
  using namespace differential;
  bool all = agrees("the busy flight", BusyFlightFrames, busyFrame);
  for (uint64_t seed : RandomFlightSeeds) {
    XorShift random{seed};
    Flight flight(std::ref(random));
    char name[64];
    std::snprintf(name, sizeof name, "the random flight of seed 0x%llx",
                  static_cast<unsigned long long>(seed));
    all = agrees(name, RandomFlightFrames, [&](long) { return flight.frame(); }) && all;
  }
  if (!all) return 1;
  std::printf(
      "the floor agrees with the gauge every frame: the busy flight (%ld frames) and %zu "
      "random flights (%ld frames each)\n",
      BusyFlightFrames, std::size(RandomFlightSeeds), RandomFlightFrames);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "check") == 0) return check();
  const long frames = argc > 1 ? std::atol(argv[1]) : 100000;
  if (frames <= 0) {
    std::fprintf(stderr, "usage: %s check | FRAMES\n", argv[0]);
    return 2;
  }
  const AlertState gaugeLast = flyGauge(frames);
  const long gaugeOperations = operations;
  const AlertState floorLast = flyFloor(frames);
  flyNaive(frames);
  std::printf("%ld frames, %.2f player operations a frame, last alert %d (floor %d)\n", frames,
              double(gaugeOperations) / frames, gaugeLast, floorLast);
  return 0;
}
