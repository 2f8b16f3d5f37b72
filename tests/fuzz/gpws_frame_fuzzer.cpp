// Any sequence of host values through the GPWS frame steps, frame after frame, with
// the invariants of the state checked after every frame. The sanitizers watch every
// array access and every conversion.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "busy_flight.h"
#include "frame_steps.h"

namespace {

using namespace gpws;

// Uses abort rather than assert, so a broken invariant still stops the run when NDEBUG is defined.
void require(bool condition) {
  if (!condition) std::abort();
}

// The stubs answer 1 to every request and check only the argument: a clip is started with one of
// the two known flags, and rewound only to position 0.
int play(SoundBuffer, uint32_t flags) {
  require(flags == PlayOnce || flags == PlayLooping);
  return 1;
}
int stop(SoundBuffer) {
  return 1;
}
int rewind(SoundBuffer, uint32_t position) {
  require(position == 0);
  return 1;
}
// One answer shared by every clip. The frame loop rewrites it before any step runs, so nothing
// carries over from the previous input.
bool playing = false;
int isPlaying(SoundBuffer) {
  return playing ? 1 : 0;
}
const SoundOps ops = {&play, &stop, &rewind, &isPlaying};

// Reads values from the input; special doubles and thresholds are likelier than
// arbitrary bit patterns, so the interesting edges come up often.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  // Past the end it gives 0 and leaves `at` alone, so `at` never exceeds `size`.
  uint8_t byte() { return at < size ? data[at++] : 0; }
  double value() {
    static const double special[] = {std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     0.0,
                                     -0.0,
                                     4.9e-324,
                                     1e308,
                                     -1e308,
                                     16000,
                                     16001,
                                     10000,
                                     10001,
                                     213,
                                     61,
                                     762,
                                     -55,
                                     -56,
                                     305,
                                     20,
                                     2147483647.0,
                                     2147483648.0,
                                     -1.0,
                                     108,
                                     7168,
                                     5735,
                                     5120,
                                     9216,
                                     -1950,
                                     -2000,
                                     152.4,
                                     45.7,
                                     304.8};
    const uint8_t kind = byte();
    // The table has 32 entries, so the 96 kinds reach each one three times. A kind read past the
    // end is 0 and picks the NaN.
    if (kind < 96) return special[kind % (sizeof special / sizeof *special)];
    double v = 0;
    uint8_t raw[8];
    // All eight bytes are consumed even when only two are used below.
    for (uint8_t& b : raw) b = byte();
    std::memcpy(&v, raw, 8);
    // The first byte is the low one and the cast gives the sign: 0x38 then 0xFF make 0xFF38, which
    // is -200.
    if (kind < 160) return double(int16_t(raw[0] | raw[1] << 8));  // small whole numbers
    return v;                                                      // any bit pattern
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  // State and lights live across all frames of one input, so counters, latches and history can
  // build up.
  GpwsState s;
  LightChain chain;
  gauge::ElementHeader* e = chain.root();
  const auto& staticBits = LightChain::StaticBits;

  bool heightsTame = true;  // every radio height so far finite and of sane size
  // Each pass takes at least the `changed` byte, so the input runs out even if no value is read.
  for (int frame = 0; frame < 400 && in.at < in.size; ++frame) {
    FrameInputs f;
    double* fields[] = {&f.glideslope, &f.radioHeight,  &f.altitude, &f.verticalSpeed, &f.gear,
                        &f.flaps,      &f.tooLowDisarm, &f.tick,     &f.speed};
    const uint8_t changed = in.byte();
    // Nine fields share eight bits: bit 0 governs both glideslope and speed. A clear bit gives
    // 0.0, not the value of the frame before.
    for (int i = 0; i < 9; ++i) *fields[i] = (changed >> (i % 8)) & 1 ? in.value() : 0.0;
    const uint8_t controls = in.byte();
    s.audioEnabled = controls & 1;
    s.testButtonDown = (controls >> 1) & 1;
    s.cancelButtonDown = (controls >> 2) & 1;
    if (s.cancelButtonDown) s.glideslopeCancelled = 1;
    playing = (controls >> 3) & 1;
    // Once false it stays false, because a wild height can remain in the history for later frames.
    heightsTame = heightsTame && std::isfinite(f.radioHeight) && std::fabs(f.radioHeight) < 1e300;

    // The frame's steps in their order.
    if (s.audioEnabled) runCallouts(s, f, ops);
    advanceFlashCounter(s);
    // Counts 0 to 30 evaluate the modes; above that they are skipped, while annunciation still
    // runs.
    if (s.testCounter <= 30) evaluateAlertModes(s, f);
    annunciateAlerts(s, f, e, ops);

    require(s.alertState >= AlertNone && s.alertState <= AlertTooLowFlaps);
    require(s.terrainCounter >= 0 && s.terrainCounter <= 36);
    require(s.flashCounter <= 40);
    require(s.testCounter <= 1000);
    require(s.tooLowArmed <= 1 && s.afterTakeoff <= 1 && s.glideslopeCancelled <= 1);
    for (uint32_t latch : s.calloutLatches) require(latch <= 1);
    // Infinite or NaN heights may legitimately leave such slots, so finiteness is demanded only of
    // tame flights.
    if (heightsTame)
      for (double slot : s.heightRateHistory) require(std::isfinite(slot));
    // Only the hidden bit of the three lights ever changes.
    require(e[0].imageFlags == staticBits[0]);
    // Indexing from the root works because the chain keeps its four elements in one array.
    for (int i = 1; i < 4; ++i) require((e[i].imageFlags & ~gauge::ImageHidden) == staticBits[i]);
  }
  return 0;
}
