// Clips a simmer may drop into Sound\, through the built GPWS module on Wine's real
// DirectSound: a hostile clip stays silent (or plays, where it is a clip after all),
// the other clips play, nothing crashes and memory stays bounded. The real device
// is watched, not replaced (RealDeviceWatch): every buffer the module creates is
// noted on its way through.
#include "gpws_fixture.h"
#include "testhost/process.h"

namespace {

using namespace gpwstest;
using waveimages::Bytes;
using waveimages::extensible;
using waveimages::format;
using waveimages::riff;
using waveimages::samples;
using waveimages::withHalf;

bool playing(IDirectSoundBuffer* buffer) {
  DWORD status = 0;
  return buffer && SUCCEEDED(buffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
}

// A clip whose file ends where its "fmt " chunk does, at the end of a 4096-byte page:
// whatever is read past the chunk lies past the mapped file.
Bytes formatAtPageEnd(const Bytes& format) {
  const size_t dataBytes = 4096 - 12 - 8 - 8 - format.size();
  Bytes image = riff({{"data", samples(dataBytes)}, {"fmt ", format}});
  EXPECT_EQ(image.size(), 4096u);
  return image;
}

// Samples of its own length, so that its buffer is told from the others'.
constexpr DWORD HostileBytes = 4000;

struct HostileClip {
  const char* name;
  Bytes image;  // empty: written by `make` instead
  bool plays;
  DWORD bytes = HostileBytes;  // its samples, when it plays
};

class HostileClipTest : public GpwsTest {
 protected:
  void SetUp() override {
    GpwsTest::SetUp();
    hook.reset();  // the real device, watched
    watch = std::make_unique<RealDeviceWatch>(module->handle());
    ASSERT_TRUE(watch->installed());
    uint32_t* words = loadGlobal(true);  // sound allowed, and no disk search each frame
    ASSERT_NE(words, nullptr);
    words[0xB20 / 4] = 1;
  }
  void TearDown() override {
    watch.reset();
    GpwsTest::TearDown();
  }

  std::string pathOf(int clip) const { return folder + "\\" + clipPaths[clip]; }
  void writeClip(int clip, const Bytes& image) {
    std::ofstream(pathOf(clip), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
  }
  // A file of `bytes` samples that takes no disk: its header, then a hole.
  void writeSparseClip(int clip, uint32_t bytes) {
    const Bytes header = riff({{"fmt ", format()}, {"data", {}, bytes}}, 36 + bytes);
    HANDLE file =
        CreateFileA(pathOf(clip).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, header.data(), DWORD(header.size()), &written, nullptr);
    LARGE_INTEGER end{};
    end.QuadPart = LONGLONG(header.size()) + bytes;
    SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
    EXPECT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
  }

  // Connects, flies until the warnings sound and returns whether `warning` plays;
  // fails the test unless the control clip plays too and memory stayed bounded.
  void expectConnectionPlays(size_t buffers, int control) {
    const size_t before = testhost::privateBytes();
    connect();
    ASSERT_NE(watched().real, nullptr) << "no DirectSound device: is ALSA_CONFIG_PATH set?";
    EXPECT_EQ(watched().created.size(), buffers);
    fly({.radioHeight = 100, .verticalSpeed = -2100});  // sink rate
    frames(3);
    EXPECT_TRUE(playing(watched().bufferOf(clipBytes(control)))) << "the control clip is silent";
    const size_t after = testhost::privateBytes();
    EXPECT_LT(after, before + (64u << 20))
        << "the connection took " << (after - before) / 1048576 << " MiB";
  }

  WatchedDirectSound& watched() { return watch->device; }
  std::unique_ptr<RealDeviceWatch> watch;
};

// The pull-up warning's clip replaced by each image in turn.
class HostileClipTableTest : public HostileClipTest,
                             public testing::WithParamInterface<HostileClip> {};

TEST_P(HostileClipTableTest, SilentOrPlayingAndNothingElseAffected) {
  const HostileClip& c = GetParam();
  writeClip(PullUp, c.image);
  expectConnectionPlays(c.plays ? 20 : 19, SinkRate);
  fly({.radioHeight = 30, .verticalSpeed = -2000});  // pull up
  frames(3);
  EXPECT_EQ(playing(watched().bufferOf(c.bytes)), c.plays);
  EXPECT_FALSE(playing(watched().bufferOf(clipBytes(SinkRate)))) << "stopped once pull up began";
  disconnect();
  EXPECT_EQ(watched().real, nullptr) << "the device was not released";
}

const HostileClip hostileClips[] = {
    {"FourteenByteFormatAtPageEnd", formatAtPageEnd(format(14)), false},
    {"SixteenByteExtensibleAtPageEnd", formatAtPageEnd(extensible(1, 22050, 16, 16, true, 22, 16)),
     false},
    {"ExtraSize65535AtPageEnd", formatAtPageEnd(withHalf(format(18), 16, 65535)), false},
    {"PcmFormatAtPageEnd", formatAtPageEnd(format(16)), true, 4096 - 12 - 8 - 8 - 16},
    {"ExtensiblePcmAtPageEnd", formatAtPageEnd(extensible()), true, 4096 - 12 - 8 - 8 - 40},
    {"RateFFFFFFFF",
     riff({{"fmt ",
            waveimages::withWord(waveimages::withWord(format(), 4, 0xFFFFFFFF), 8, 0xFFFFFFFE)},
           {"data", samples(HostileBytes)}}),
     false},
    {"Rate1Hz", riff({{"fmt ", format(16, 1, 1, 1)}, {"data", samples(HostileBytes)}}), false},
    {"Adpcm", riff({{"fmt ", format(20, 2, 1, 22050, 4)}, {"data", samples(HostileBytes)}}), false},
    {"DataClaiming4GB", riff({{"fmt ", format()}, {"data", samples(HostileBytes), 0xFFFFFFFF}}),
     false},
    {"Truncated",
     [] {
       Bytes b = riff({{"fmt ", format()}, {"data", samples(HostileBytes)}});
       b.resize(100);
       return b;
     }(),
     false},
    {"ZeroBytes", {}, false},
    {"EightBitStereo",
     riff({{"fmt ", format(16, 1, 2, 11025, 8)}, {"data", samples(HostileBytes)}}), true},
};

INSTANTIATE_TEST_SUITE_P(Clips, HostileClipTableTest, testing::ValuesIn(hostileClips),
                         [](const testing::TestParamInfo<HostileClip>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(HostileClipTest, DirectoryAndLockedFileStaySilent) {
  DeleteFileA(pathOf(PullUp).c_str());
  ASSERT_TRUE(CreateDirectoryA(pathOf(PullUp).c_str(), nullptr));
  HANDLE locked =
      CreateFileA(pathOf(TooLowGear).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  expectConnectionPlays(18, SinkRate);
  disconnect();
  CloseHandle(locked);
  RemoveDirectoryA(pathOf(PullUp).c_str());
}

// Eighteen clips of 200 MB each (sparse files): refused, and the simulator's address
// space is left alone.
TEST_F(HostileClipTest, EighteenClipsOf200MBStaySilent) {
  for (int clip = 0; clip < 20; ++clip)
    if (clip != SinkRate && clip != Callout10) writeSparseClip(clip, 200u << 20);
  expectConnectionPlays(2, SinkRate);
  disconnect();
}

// A glideslope clip of 1 Hz would sound for hours and hold the self-test's light: it
// is refused, and the test comes to its pull-up phase.
TEST_F(HostileClipTest, OneHertzGlideslopeClipDoesNotStallTheSelfTest) {
  writeClip(Glideslope, riff({{"fmt ", format(16, 1, 1, 1)}, {"data", samples(HostileBytes)}}));
  connect();
  ASSERT_NE(watched().real, nullptr) << "no DirectSound device: is ALSA_CONFIG_PATH set?";
  EXPECT_EQ(watched().created.size(), 19u);
  pressTest(true);
  frames(40);
  EXPECT_TRUE(playing(watched().bufferOf(clipBytes(PullUp))));
  EXPECT_FALSE(lit(1)) << "the below-glideslope light still held";
  pressTest(false);
  disconnect();
}

}  // namespace
