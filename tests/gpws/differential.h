// The gauge's frame steps and the reference's naive ones, flown side by side on two
// states: after every frame the whole state, the three lights and every call to the
// player must be the same, bit for bit. Flights come from a generator that any driver
// (a test, a fuzz target, the x87 build under Wine) feeds with its own bytes.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "busy_flight.h"
#include "frame_steps.h"
#include "gauge/fpu.h"
#include "reference_steps.h"

namespace gpws::differential {

// One call to the player, as the steps made it.
struct Call {
  char op;  // 'p' play, 's' stop, 'r' rewind, '?' is playing
  uintptr_t clip;
  uint32_t argument;
  bool operator==(const Call&) const = default;
};

// What the player answers and records, one per side. The answers to "is it
// playing" come from the frame: a bit for each clip.
struct Player {
  std::vector<Call> calls;
  uint32_t playing = 0;
};
inline Player gaugeSide, referenceSide;

inline int answer(Player& p, char op, SoundBuffer clip, uint32_t argument) {
  const auto id = reinterpret_cast<uintptr_t>(clip);
  p.calls.push_back({op, id, argument});
  return op == '?' ? int((p.playing >> (id % 32)) & 1) : 1;
}
template <Player& P>
constexpr SoundOps opsOf = {
    [](SoundBuffer c, uint32_t f) { return answer(P, 'p', c, f); },
    [](SoundBuffer c) { return answer(P, 's', c, 0); },
    [](SoundBuffer c, uint32_t at) { return answer(P, 'r', c, at); },
    [](SoundBuffer c) { return answer(P, '?', c, 0); },
};

// One frame of a flight: the host's values and what the pilot and simulator do.
struct Frame {
  FrameInputs in;
  bool audio = true;
  int testPress = 0, cancelPress = 0;  // 1 press, -1 release
  bool clearHistory = false;           // a first connection
  uint32_t playing = 0;
};

// Doubles that sit on the rules' edges, or break arithmetic.
inline double special(uint32_t k) {
  static const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  0.0,
                                  -0.0,
                                  4.9e-324,
                                  -4.9e-324,
                                  2.2250738585072014e-308,
                                  1e308,
                                  -1e308,
                                  1.7976931348623157e308,
                                  16000,
                                  10000,
                                  213,
                                  61,
                                  762,
                                  764,
                                  155,
                                  5.05,
                                  -55,
                                  305,
                                  20,
                                  2147483647.0,
                                  2147483648.0,
                                  -2147483648.0,
                                  -2147483649.0,
                                  4294967296.0,
                                  -1.0,
                                  -0.5,
                                  107.9,
                                  108,
                                  -108,
                                  1e19,
                                  -1e19,
                                  7168,
                                  5735,
                                  5120,
                                  9216,
                                  -1950,
                                  -2000,
                                  152.4,
                                  45.7,
                                  304.8,
                                  -900,
                                  -899.9};
  return values[k % (sizeof values / sizeof *values)];
}

// A flight made from a stream of 32-bit words: mostly smooth descents, climbs and
// level runs with the ticks counting, broken at random by edge values, ticks that
// repeat, jump, run backwards or are no number, presses, the sound gate and history
// clears.
template <class Next>
class Flight {
 public:
  explicit Flight(Next next) : next_(next) {}
  Frame frame() {
    Frame f;
    const uint32_t r = next_();
    if (r % 97 == 0) newLeg();
    height_ += rate_;
    f.in.radioHeight = height_;
    f.in.verticalSpeed = rate_ * 18 * 60;
    f.in.altitude = height_ + 200;
    f.in.glideslope = glideslope_;
    f.in.gear = gear_;
    f.in.flaps = flaps_;
    f.in.speed = speed_;
    f.in.tooLowDisarm = r % 389 == 0 ? 1 : 0;
    tick_ += r % 53 == 0 ? 0 : r % 59 == 0 ? -3 : 1;
    f.in.tick = tick_;
    // Now and then any value, or an edge value, in any input.
    if (r % 7 == 0) {
      const uint32_t w = next_();
      double* fields[] = {&f.in.glideslope,    &f.in.radioHeight, &f.in.altitude,
                          &f.in.verticalSpeed, &f.in.gear,        &f.in.flaps,
                          &f.in.tooLowDisarm,  &f.in.tick,        &f.in.speed};
      double v = special(w >> 8);
      if (w & 0x80) {
        const uint64_t bits = uint64_t(next_()) << 32 | next_();
        std::memcpy(&v, &bits, sizeof v);
      }
      *fields[w % 9] = v;
    }
    if (r % 211 == 0) audio_ = !audio_;
    f.audio = audio_;
    f.testPress = r % 151 == 0 ? 1 : r % 157 == 0 ? -1 : 0;
    f.cancelPress = r % 163 == 0 ? 1 : r % 167 == 0 ? -1 : 0;
    f.clearHistory = r % 2003 == 0;
    f.playing = r % 3 == 0 ? next_() : 0;
    return f;
  }

 private:
  void newLeg() {
    const uint32_t w = next_();
    rate_ = double(int(w % 41) - 25) * 0.35;  // metres a frame, mostly down
    if (w % 13 == 0) height_ = double(w % 900);
    if (w % 17 == 0) tick_ = special(w >> 5);
    glideslope_ = w % 5 == 0 ? -70 : w % 7 == 0 ? -55 : 0;
    gear_ = (w >> 3) % 3 == 0 ? 16383 : (w >> 3) % 3 == 1 ? 0 : 16000;
    flaps_ = (w >> 5) % 2 ? 16383 : 0;
    speed_ = 4000 + double(w % 6000);
  }
  Next next_;
  double height_ = 800, rate_ = -0.5, tick_ = 0, glideslope_ = 0, gear_ = 16383, flaps_ = 0,
         speed_ = 8000;
  bool audio_ = true;
};

inline bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Field by field, doubles by their bits; empty when the states agree.
inline std::string difference(const GpwsState& a, const GpwsState& b) {
#define GPWS_SAME(field) \
  if (!(a.field == b.field)) return #field;
#define GPWS_SAME_BITS(field) \
  if (!sameBits(a.field, b.field)) return #field;
  GPWS_SAME(alertState)
  GPWS_SAME(tooLowArmed)
  GPWS_SAME(afterTakeoff)
  GPWS_SAME_BITS(maxAltitude)
  GPWS_SAME_BITS(speedFactor)
  GPWS_SAME_BITS(terrainBoundary)
  GPWS_SAME_BITS(previousRadioHeight)
  GPWS_SAME_BITS(heightRateSum)
  GPWS_SAME(terrainCounter)
  GPWS_SAME(flashCounter)
  GPWS_SAME(testButtonDown)
  GPWS_SAME(testCounter)
  GPWS_SAME(glideslopeCancelled)
  GPWS_SAME(cancelButtonDown)
  GPWS_SAME(audioEnabled)
#undef GPWS_SAME
#undef GPWS_SAME_BITS
  for (int i = 0; i < CalloutCount; ++i)
    if (a.calloutLatches[i] != b.calloutLatches[i])
      return "calloutLatches[" + std::to_string(i) + "]";
  for (int i = 0; i < HeightRateSlots; ++i)
    if (!sameBits(a.heightRateHistory[i], b.heightRateHistory[i]))
      return "heightRateHistory[" + std::to_string(i) + "]";
  return "";
}

// One side's frame steps and the player it calls.
struct Steps {
  void (*clearHistory)(GpwsState&);
  void (*callouts)(GpwsState&, const FrameInputs&, const SoundOps&);
  void (*alertModes)(GpwsState&, const FrameInputs&);
  void (*annunciate)(GpwsState&, const FrameInputs&, gauge::ElementHeader*, const SoundOps&);
  const SoundOps* sounds;
};

// The naive clear: the history alone, since the naive sum keeps no thirds.
inline void clearHistoryNaively(GpwsState& s) {
  for (double& slot : s.heightRateHistory) slot = 0.0;
}

inline constexpr Steps gaugeSteps = {clearHeightRateHistory, runCallouts, evaluateAlertModes,
                                     annunciateAlerts, &opsOf<gaugeSide>};
inline constexpr Steps referenceSteps = {clearHistoryNaively, reference::runCallouts,
                                         reference::evaluateAlertModes, reference::annunciateAlerts,
                                         &opsOf<referenceSide>};

// Two states, two light chains, one flight: the gauge's steps on one side, the
// reference's naive ones on the other. The flash counter is one rule, the gauge's,
// on both.
class SideBySide {
 public:
  SideBySide() {
#if GAUGE_X87_MATH
    // The word every entry into the module computes in.
    gauge::loadX87ControlWord(gauge::ModuleControlWord);
#endif
    for (GpwsState* s : {&gauge_, &reference_}) {
      s->pullUpSound = clip(1);
      s->sinkRateSound = clip(2);
      s->terrainSound = clip(3);
      s->dontSinkSound = clip(4);
      s->tooLowTerrainSound = clip(5);
      s->tooLowGearSound = clip(6);
      s->tooLowFlapsSound = clip(7);
      s->glideslopeSound = clip(8);
      for (int i = 0; i < CalloutCount; ++i) s->calloutSounds[i] = clip(9 + i);
    }
  }

  // Runs one frame on both sides; empty when they agree, else what differs.
  std::string fly(const Frame& f) {
    gaugeSide.calls.clear();
    referenceSide.calls.clear();
    gaugeSide.playing = referenceSide.playing = f.playing;
    frame(gauge_, gaugeChain_.root(), f, gaugeSteps);
    frame(reference_, referenceChain_.root(), f, referenceSteps);
    std::string what = difference(gauge_, reference_);
    if (!what.empty()) return "state: " + what;
    for (int i = 0; i < 4; ++i)
      if (gaugeChain_.e[i].imageFlags != referenceChain_.e[i].imageFlags)
        return "light at level " + std::to_string(i);
    if (gaugeSide.calls != referenceSide.calls) return "the player's calls";
    // Each third is its slot divided by 3, as the naive sum divides it.
    for (int i = 0; i < HeightRateSlots; ++i)
      if (!sameBits(gauge_.heightRateThirds[i], gauge::asDouble(gauge_.heightRateHistory[i] / 3)))
        return "heightRateThirds[" + std::to_string(i) + "]";
    // Each block's partial is the thirds before it added afresh, as doubles add them.
    double partial = 0;
    for (int b = 0; b <= HeightRateBlocks; ++b) {
      if (!sameBits(gauge_.heightRatePartials[b], partial))
        return "heightRatePartials[" + std::to_string(b) + "]";
      for (int i = 0; b < HeightRateBlocks && i < HeightRateBlock; ++i)
        partial = gauge::asDouble(gauge_.heightRateThirds[b * HeightRateBlock + i] + partial);
    }
    return "";
  }
  const GpwsState& gauge() const { return gauge_; }

 private:
  static SoundBuffer clip(uintptr_t id) { return reinterpret_cast<SoundBuffer>(id); }
  static void frame(GpwsState& s, gauge::ElementHeader* root, const Frame& f, const Steps& steps) {
    if (f.clearHistory) steps.clearHistory(s);
    // The mouse functions: a press holds the button; a cancel press also cancels.
    if (f.testPress) s.testButtonDown = f.testPress > 0;
    if (f.cancelPress) {
      s.cancelButtonDown = f.cancelPress > 0;
      if (f.cancelPress > 0) s.glideslopeCancelled = 1;
    }
    s.audioEnabled = f.audio;
    if (s.audioEnabled) steps.callouts(s, f.in, *steps.sounds);
    advanceFlashCounter(s);
    if (s.testCounter <= 30) steps.alertModes(s, f.in);
    steps.annunciate(s, f.in, root, *steps.sounds);
  }
  GpwsState gauge_, reference_;
  LightChain gaugeChain_, referenceChain_;
};

// The flight every figure of the gauge's cost flies, as differential frames.
inline Frame busyFrame(long f) {
  const BusyFrame b = busyFlight(f);
  Frame frame;
  frame.in = b.in;
  frame.testPress = b.testPress;
  frame.cancelPress = b.cancelPress;
  return frame;
}

// A small, fast generator for flights that need no input of their own.
struct XorShift {
  uint64_t state;
  uint32_t operator()() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return uint32_t(state >> 32);
  }
};

// The flights the gauge's steps are held to, by the naive steps and by the floor
// (benchmarks/gpws_frame_floor.h): the busy flight and four random ones.
inline constexpr long BusyFlightFrames = 600000;
inline constexpr uint64_t RandomFlightSeeds[] = {1, 0x9E3779B97F4A7C15, 42, 0xDEADBEEF};
inline constexpr long RandomFlightFrames = 400000;

}  // namespace gpws::differential
