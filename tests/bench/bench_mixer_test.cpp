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

}  // namespace
