// The bench's mixer over clips of any format a gauge may hand its DirectSound: never
// a read outside a clip's bytes (the sanitizers watch), and sound only from the
// layouts it can read.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/mixer.h"

namespace {

using bench::ClipFormat;
using bench::Mixer;
using bench::Voice;

TEST(Mixer, ReadsOnlyInsideTheClipWhateverItsFormatSays) {
  struct Case {
    const char* name;
    ClipFormat format;
    bool heard;
  } cases[] = {
      {"16-bit mono at the track's rate", {1, 1, 22050, 16, 2}, true},
      {"16-bit mono, block align 1", {1, 1, 22050, 16, 1}, false},
      {"16-bit mono, block align 0", {1, 1, 22050, 16, 0}, false},
      {"16-bit mono, block align 3", {1, 1, 22050, 16, 3}, false},
      {"16-bit stereo, block align 2", {1, 2, 44100, 16, 2}, false},
      {"8-bit mono, block align 2", {1, 1, 22050, 8, 2}, false},
      {"16-bit stereo", {1, 2, 44100, 16, 4}, true},
      {"8-bit mono", {1, 1, 11025, 8, 1}, true},
      {"no channels", {1, 0, 22050, 16, 2}, false},
      {"rate 0", {1, 1, 0, 16, 2}, false},
      {"rate 0xFFFFFFFF", {1, 1, 0xFFFFFFFF, 16, 2}, true},
      {"24 bits", {1, 1, 22050, 24, 3}, false},
      {"not PCM", {2, 1, 22050, 4, 256}, false},
  };
  for (const auto& c : cases) {
    for (size_t length : {1u, 2u, 3u, 7u, 1001u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << length << " bytes");
      // A clip of loud samples, exactly as long as it is.
      const std::vector<uint8_t> bytes(length, 0x70);
      for (bool looping : {false, true}) {
        std::vector<Voice> voices = {{&bytes, c.format, 0, true, looping}};
        Mixer mixer;
        bool heard = false;
        for (int frame = 0; frame < 5; ++frame) {
          mixer.advance(voices, 1.0 / 18);
          for (float s : mixer.block()) heard |= std::fabs(s) > 0.1f;
        }
        const bool wholeFrame = length >= c.format.blockAlign && c.format.blockAlign > 0;
        EXPECT_EQ(heard, c.heard && wholeFrame);
      }
    }
  }
}

// At another rate each output sample is the clip's sample at or before its time:
// 8-bit samples 0, 1, 2, ... at a third of the track's rate, then at 2.5 times it
// (every second or third sample skipped), looping across frames. A voice keeps its
// place as a device does, in whole samples, so each frame starts on one. Times are
// exact: output sample 6 at a third of the rate is clip sample 2, not the 1 that
// adding a third six times in floating point gives.
TEST(Mixer, AnotherRateTakesTheSampleAtOrBeforeEachOutputSample) {
  std::vector<uint8_t> bytes(50);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(128 + i);
  for (uint32_t rate : {7350u, 55125u}) {
    SCOPED_TRACE(rate);
    std::vector<Voice> voices = {{&bytes, {1, 1, rate, 8, 1}, 0, true, true}};
    Mixer mixer;
    uint64_t start = 0;  // the whole sample the frame starts on
    for (int frame = 0; frame < 4; ++frame) {
      mixer.advance(voices, 1.0 / 18);
      for (size_t i = 0; i < mixer.block().size(); ++i) {
        // Output sample i lies i / 22050 s into the frame: clip sample i * rate / 22050.
        const auto expected = (start + i * rate / 22050) % bytes.size();
        ASSERT_FLOAT_EQ(mixer.block()[i], float(expected) / 128) << "frame " << frame << ", " << i;
      }
      start = (start + mixer.block().size() * rate / 22050) % bytes.size();
      EXPECT_EQ(voices[0].position, start);
    }
  }
}

// Where nothing is recorded the voices are only advanced: to the same places, each
// clip played once ending in the same frame, as when they are mixed.
TEST(Mixer, AdvancedUnmixedTheVoicesLandWhereMixedOnes) {
  std::vector<uint8_t> clip(3001);
  for (size_t i = 0; i < clip.size(); ++i) clip[i] = uint8_t(i * 7);
  const std::vector<Voice> start = {
      {&clip, {1, 1, 22050, 16, 2}, 0, true, false},   // the track's own rate, once
      {&clip, {1, 1, 16000, 16, 2}, 10, true, false},  // the clips' rate, once
      {&clip, {1, 2, 11025, 8, 2}, 0, true, true},     // 8-bit stereo, looping
      {&clip, {1, 1, 44100, 16, 2}, 400, true, true},  // faster than the track, looping
      {&clip, {3, 1, 22050, 32, 4}, 0, true, false},   // not PCM: silent, still timed
  };
  std::vector<Voice> mixed = start, advanced = start;
  Mixer mixing, advancing;
  for (int frame = 0; frame < 40; ++frame) {
    mixing.advance(mixed, 1.0 / 18);
    advancing.advance(advanced, 1.0 / 18, false);
    EXPECT_TRUE(advancing.block().empty());
    for (size_t v = 0; v < start.size(); ++v) {
      ASSERT_EQ(advanced[v].position, mixed[v].position) << "voice " << v << ", frame " << frame;
      ASSERT_EQ(advanced[v].playing, mixed[v].playing) << "voice " << v << ", frame " << frame;
    }
  }
  // The one-shots have ended, the looping ones play on.
  EXPECT_FALSE(mixed[0].playing);
  EXPECT_FALSE(mixed[1].playing);
  EXPECT_TRUE(mixed[2].playing && mixed[3].playing);
}

// On a disk that fills (Linux's /dev/full: every write fails for want of space) the
// writer says so, and counts no sample that did not reach the file.
TEST(WaveWriter, AFullDiskIsAFailureAndCountsNothingUnwritten) {
  bench::WaveWriter writer;
  if (!writer.open("/dev/full", 22050)) GTEST_SKIP() << "no /dev/full here";
  for (int i = 0; i < 100; ++i) writer.write(std::vector<float>(1225, 0.5f));
  EXPECT_FALSE(writer.close()) << "the full disk went unnoticed";
  EXPECT_EQ(writer.samplesWritten(), 0u);
}

}  // namespace
