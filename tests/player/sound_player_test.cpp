// The WAV player: the chunk scan over a table of images, loading from resources and
// files, real playback through Wine's DirectSound, and the failure paths with a
// stand-in for the DirectSound interfaces.
#include "sound_player.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "testhost/fake_dsound.h"
#include "wave_images.h"

namespace {

using namespace waveimages;
using sound::SoundBuffer;
using testhost::FakeDirectSound;
using testhost::FakeSoundBuffer;

// ---------------------------------------------------------------------------
// The chunk scan.

TEST(ParseWave, TableOfImages) {
  for (const ScanCase& c : scanCases()) {
    SCOPED_TRACE(c.name);
    // A copy of exactly the image's length: a read past it is a read past the heap
    // block, which the fuzzer's sanitizers catch natively.
    auto image = std::make_unique<uint8_t[]>(c.image.size() + 1);
    std::copy(c.image.begin(), c.image.end(), image.get());
    const uint8_t* format = nullptr;
    const uint8_t* samples = nullptr;
    uint32_t bytes = 0;
    EXPECT_EQ(sound::parseWave(image.get(), c.image.size(), &format, &samples, &bytes), c.found);
    if (c.found) {
      EXPECT_EQ(format - image.get(), static_cast<ptrdiff_t>(c.formatOffset));
      EXPECT_EQ(samples - image.get(), static_cast<ptrdiff_t>(c.samplesOffset));
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

TEST(ParseWave, OutputsNotAskedForCountAsFound) {
  const Bytes onlyFormat = riff({{"fmt ", format()}});
  const uint8_t* fmt = nullptr;
  EXPECT_TRUE(sound::parseWave(onlyFormat.data(), onlyFormat.size(), &fmt, nullptr, nullptr));
  EXPECT_EQ(fmt, onlyFormat.data() + 20);

  const Bytes onlyData = riff({{"data", samples(12)}});
  uint32_t bytes = 0;
  EXPECT_TRUE(sound::parseWave(onlyData.data(), onlyData.size(), nullptr, nullptr, &bytes));
  EXPECT_EQ(bytes, 12u);
  // Still no short format, even when the format is not asked for.
  const Bytes shortFormat = riff({{"fmt ", format(13)}, {"data", samples(4)}});
  EXPECT_TRUE(sound::parseWave(shortFormat.data(), shortFormat.size(), nullptr, nullptr, &bytes));
}

// The formats the player plays, as it hands them to DirectSound.
TEST(ReadWaveFormat, TableOfBodies) {
  for (const FormatCase& c : formatCases()) {
    SCOPED_TRACE(c.name);
    // Exactly the body's length: what lies past it is another chunk, or unmapped.
    auto body = std::make_unique<uint8_t[]>(c.body.size());
    std::copy(c.body.begin(), c.body.end(), body.get());
    sound::WaveFormat f{};
    ASSERT_EQ(sound::readWaveFormat(body.get(), static_cast<uint32_t>(c.body.size()), &f),
              c.played);
    if (!c.played) continue;
    const uint16_t channels = uint16_t(c.body[2] | c.body[3] << 8);
    const uint32_t rate = uint32_t(c.body[4] | c.body[5] << 8 | c.body[6] << 16);
    const uint16_t bits = uint16_t(c.body[14] | c.body[15] << 8);
    EXPECT_EQ(f.formatTag, 1);
    EXPECT_EQ(f.channels, channels);
    EXPECT_EQ(f.samplesPerSecond, rate);
    EXPECT_EQ(f.bitsPerSample, bits);
    EXPECT_EQ(f.blockAlign, channels * bits / 8);
    EXPECT_EQ(f.averageBytesPerSecond, rate * channels * bits / 8);
    EXPECT_EQ(f.extraSize, 0);
  }
}

// What a load might leave behind: kernel handles and mapped views. A leaked handle
// shows as a change in the slots that a run of new handles takes (Wine hands out
// the lowest free slots first).
struct Leftovers {
  std::vector<uintptr_t> freeHandleSlots;
  int mappedViews = 0;
  bool operator==(const Leftovers&) const = default;

  static Leftovers now() {
    Leftovers l;
    std::vector<HANDLE> probes;
    for (int i = 0; i < 32; ++i) probes.push_back(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    for (HANDLE probe : probes) {
      l.freeHandleSlots.push_back(reinterpret_cast<uintptr_t>(probe));
      CloseHandle(probe);
    }
    MEMORY_BASIC_INFORMATION info;
    uintptr_t address = 0;
    while (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) ==
           sizeof info) {
      if (info.State == MEM_COMMIT && info.Type == MEM_MAPPED &&
          info.AllocationBase == info.BaseAddress)
        ++l.mappedViews;
      const uintptr_t next = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
      if (next <= address) break;  // the top of the address space
      address = next;
    }
    return l;
  }
};

std::ostream& operator<<(std::ostream& out, const Leftovers& l) {
  out << "handle slots";
  for (uintptr_t h : l.freeHandleSlots) out << " " << h;
  return out << ", " << l.mappedViews << " mapped views";
}

// Every test works in a folder of its own, with the relative clip names the gauge
// uses, and the test executable's own raw-data resources.
class SoundPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    folder = std::filesystem::path(temp) /
             ("sound-player-" + std::to_string(GetCurrentProcessId()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder / "Sound");
    GetCurrentDirectoryA(MAX_PATH, previousDirectory);
    SetCurrentDirectoryA(folder.string().c_str());
  }
  void TearDown() override {
    sound::soundDevice = nullptr;
    sound::soundResourceModule = nullptr;
    SetCurrentDirectoryA(previousDirectory);
    removeTree(folder.string());
  }

  // Plain Win32 deletes: a file still mapped by a faulty load must fail the test's
  // checks, not hang the clean-up.
  static void removeTree(const std::string& path) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((path + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        const std::string full = path + "\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          removeTree(full);
        else
          DeleteFileA(full.c_str());
      } while (FindNextFileA(find, &entry));
      FindClose(find);
    }
    RemoveDirectoryA(path.c_str());
  }

  static void writeFile(const std::string& name, const Bytes& bytes) {
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  static Bytes clip(size_t sampleBytes, uint16_t tag = 1) {
    return riff({{"fmt ", format(16, tag)}, {"data", samples(sampleBytes)}});
  }
  static HMODULE self() { return GetModuleHandleA(nullptr); }

  std::filesystem::path folder;
  char previousDirectory[MAX_PATH] = {};
};

class FakeDeviceTest : public SoundPlayerTest {
 protected:
  void SetUp() override {
    SoundPlayerTest::SetUp();
    sound::soundDevice = &device;
    sound::soundResourceModule = self();
  }
  FakeDirectSound device;
  // A buffer of its own, for the operations on a clip alone.
  FakeSoundBuffer lone{device, 99, [] {
                         DSBUFFERDESC d{};
                         d.dwBufferBytes = 16;
                         return d;
                       }()};
};

TEST_F(FakeDeviceTest, BufferDescriptionAndContents) {
  const Bytes image = clip(300);
  writeFile(".\\Sound\\clip.wav", image);
  SoundBuffer buffer = sound::loadSound(".\\Sound\\clip.wav");
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(device.descriptions.size(), 1u);
  const DSBUFFERDESC& d = device.descriptions[0];
  EXPECT_EQ(d.dwSize, 36u);
  EXPECT_EQ(d.dwFlags, 0x000100E2u);
  EXPECT_EQ(d.dwBufferBytes, 300u);
  EXPECT_EQ(d.dwReserved, 0u);
  EXPECT_EQ(d.guid3DAlgorithm, GUID_NULL);
  const Bytes expected(image.begin() + 44, image.end());
  EXPECT_EQ(device.buffers[0]->memory, expected);
  EXPECT_EQ(device.buffers[0]->unlocks, 1);
  EXPECT_EQ(device.buffers[0]->references, 1u);
  sound::releaseSound(buffer);
  EXPECT_EQ(device.buffers[0]->references, 0u);
}

TEST_F(FakeDeviceTest, LockWithTwoRegionsFillsBoth) {
  device.lockMode = FakeSoundBuffer::LockMode::TwoRegions;
  const Bytes image = clip(301);
  writeFile("split.wav", image);
  SoundBuffer buffer = sound::loadSound("split.wav");
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(device.buffers[0]->memory, Bytes(image.begin() + 44, image.begin() + 44 + 301));
  sound::releaseSound(buffer);
}

TEST_F(FakeDeviceTest, FailedLoadsLeaveNothingBehind) {
  writeFile("good.wav", clip(64));
  writeFile("bad.wav", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0});
  writeFile("empty.wav", {});
  const Leftovers before = Leftovers::now();

  // A file that does not scan, a missing file, an empty file.
  EXPECT_EQ(sound::loadSound("bad.wav"), nullptr);
  EXPECT_EQ(sound::loadSound("missing.wav"), nullptr);
  EXPECT_EQ(sound::loadSound("empty.wav"), nullptr);
  EXPECT_TRUE(device.descriptions.empty());

  // A format the device refuses: no buffer is made.
  device.refuseFormat = true;
  EXPECT_EQ(sound::loadSound("good.wav"), nullptr);
  EXPECT_TRUE(device.buffers.empty());

  // A Lock that fails: the buffer made for the clip is released again.
  device.refuseFormat = false;
  device.lockMode = FakeSoundBuffer::LockMode::Fails;
  EXPECT_EQ(sound::loadSound("good.wav"), nullptr);
  ASSERT_EQ(device.buffers.size(), 1u);
  EXPECT_EQ(device.buffers[0]->references, 0u);

  EXPECT_EQ(Leftovers::now(), before);
}

TEST_F(FakeDeviceTest, SuccessfulFileLoadsUnmapTheirViews) {
  writeFile("good.wav", clip(64));
  const Leftovers before = Leftovers::now();
  std::vector<SoundBuffer> buffers;
  for (int i = 0; i < 20; ++i) buffers.push_back(sound::loadSound("good.wav"));
  EXPECT_EQ(Leftovers::now(), before);
  for (SoundBuffer b : buffers) {
    EXPECT_NE(b, nullptr);
    sound::releaseSound(b);
  }
}

TEST_F(FakeDeviceTest, MapWaveFileLeavesOnlyItsViewOpen) {
  writeFile("good.wav", clip(64));
  writeFile("bad.wav", Bytes(100, 'x'));
  const Leftovers before = Leftovers::now();
  sound::WaveClip wave;
  const void* view = reinterpret_cast<const void*>(1);
  EXPECT_FALSE(sound::mapWaveFile("bad.wav", &wave, &view));
  EXPECT_EQ(view, nullptr);
  EXPECT_EQ(Leftovers::now(), before);

  ASSERT_TRUE(sound::mapWaveFile("good.wav", &wave, &view));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(wave.waveBytes, 64u);
  EXPECT_EQ(wave.waveSamples, static_cast<const uint8_t*>(view) + 44);
  Leftovers mapped = Leftovers::now();
  EXPECT_EQ(mapped.freeHandleSlots, before.freeHandleSlots);
  EXPECT_EQ(mapped.mappedViews, before.mappedViews + 1);
  UnmapViewOfFile(view);
  EXPECT_EQ(Leftovers::now(), before);
}

TEST_F(FakeDeviceTest, ResourceClipIsNeverLookedForAsAFile) {
  // SHADOWED.WAV is a resource the device is made to refuse; a good file of the same
  // name must not stand in for it.
  writeFile("SHADOWED.WAV", clip(64));
  device.refuseFormat = true;
  EXPECT_EQ(sound::loadSound("SHADOWED.WAV"), nullptr);
  EXPECT_EQ(device.descriptions.size(), 1u);
  device.refuseFormat = false;
  device.descriptions.clear();
  SoundBuffer buffer = sound::loadSound("shadowed.wav");  // resource names ignore case
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(device.descriptions[0].dwBufferBytes, 2205u * 2);  // the resource's 0.1 s clip
  sound::releaseSound(buffer);
}

TEST_F(FakeDeviceTest, ResourceThatIsNoWaveFallsBackToTheFile) {
  writeFile("NOTAWAVE.WAV", clip(80));
  SoundBuffer buffer = sound::loadSound("NOTAWAVE.WAV");
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(device.descriptions[0].dwBufferBytes, 80u);
  sound::releaseSound(buffer);
}

TEST_F(FakeDeviceTest, StatusThatCannotBeReadCountsAsSilent) {
  lone.playing = true;
  EXPECT_EQ(sound::isSoundPlaying(&lone), 1);
  lone.statusFails = true;
  EXPECT_EQ(sound::isSoundPlaying(&lone), 0);
}

TEST_F(FakeDeviceTest, FillRejectsEmptyArguments) {
  const uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_FALSE(sound::fillSoundBuffer(nullptr, bytes, 4));
  EXPECT_FALSE(sound::fillSoundBuffer(&lone, nullptr, 4));
  EXPECT_FALSE(sound::fillSoundBuffer(&lone, bytes, 0));
  EXPECT_EQ(lone.unlocks, 0);
}

TEST(NullSoundBuffer, EveryOperationIsHarmless) {
  EXPECT_EQ(sound::playSound(nullptr, DSBPLAY_LOOPING), 1);
  EXPECT_EQ(sound::stopSound(nullptr), 1);
  EXPECT_EQ(sound::rewindSound(nullptr, 0), 1);
  EXPECT_EQ(sound::isSoundPlaying(nullptr), 0);
  EXPECT_EQ(sound::releaseSound(nullptr), 1);
}

// ---------------------------------------------------------------------------
// Real DirectSound under Wine, on ALSA's null device.

class RealDeviceTest : public SoundPlayerTest {
 protected:
  void SetUp() override {
    SoundPlayerTest::SetUp();
    ASSERT_EQ(sound::openSoundDevice(self()), 1);
    ASSERT_NE(sound::soundDevice, nullptr) << "no DirectSound device: is ALSA_CONFIG_PATH set?";
    EXPECT_EQ(sound::soundResourceModule, self());
  }
  void TearDown() override {
    EXPECT_EQ(sound::closeSoundDevice(), 1);
    EXPECT_EQ(sound::soundDevice, nullptr);
    SoundPlayerTest::TearDown();
  }
  static DWORD position(SoundBuffer b) {
    DWORD play = 0, write = 0;
    b->GetCurrentPosition(&play, &write);
    return play;
  }
  // Waits, bounded, for the buffer to stop; true when it did.
  static bool waitUntilStopped(SoundBuffer b, DWORD limitMs) {
    const DWORD start = GetTickCount();
    while (sound::isSoundPlaying(b)) {
      if (GetTickCount() - start > limitMs) return false;
      Sleep(5);
    }
    return true;
  }
};

TEST_F(RealDeviceTest, ClipFromAResourcePlaysOnceAndStopsAtItsEnd) {
  SoundBuffer tone = sound::loadSound("TESTTONE");
  ASSERT_NE(tone, nullptr);
  EXPECT_EQ(sound::isSoundPlaying(tone), 0);
  sound::playSound(tone, 0);
  EXPECT_EQ(sound::isSoundPlaying(tone), 1);
  EXPECT_TRUE(waitUntilStopped(tone, 5000));
  sound::releaseSound(tone);
}

// Played again every frame for well over the clip's length, as the warnings are, a
// looping clip keeps playing and is never restarted. A restart would put the play
// position back near 0; so does the loop's wrap, but only from near the end. So a
// frame tells only when the position read before Play lies farther from both ends
// than the loop can move while the reads take (their time, and 0.1 s for the mixing
// thread, which on a loaded machine catches up more than one of its 10 ms periods at a
// time): such frames are counted until there are enough, however the machine is loaded.
TEST_F(RealDeviceTest, LoopingClipFromAFileKeepsOneContinuousLoop) {
  constexpr DWORD clipBytes = 22050;  // half a second at 44,100 bytes a second
  writeFile(".\\Sound\\loop.wav", clip(clipBytes));
  SoundBuffer loop = sound::loadSound(".\\Sound\\loop.wav");
  ASSERT_NE(loop, nullptr);
  sound::playSound(loop, DSBPLAY_LOOPING);
  LARGE_INTEGER frequency, t0, t1;
  QueryPerformanceFrequency(&frequency);
  int telling = 0;
  bool advanced = false;
  DWORD last = position(loop);
  const DWORD start = GetTickCount();
  while ((telling < 20 || GetTickCount() - start < 1200) && GetTickCount() - start < 30000) {
    Sleep(20);
    QueryPerformanceCounter(&t0);
    const DWORD before = position(loop);
    sound::playSound(loop, DSBPLAY_LOOPING);
    const DWORD after = position(loop);
    QueryPerformanceCounter(&t1);
    ASSERT_EQ(sound::isSoundPlaying(loop), 1);
    const double seconds = double(t1.QuadPart - t0.QuadPart) / double(frequency.QuadPart);
    const double reach = (seconds + 0.1) * 44100;
    if (before > reach && before + reach < clipBytes) {
      ++telling;
      EXPECT_GE(after, before) << "restarted at " << before << " of " << clipBytes;
    }
    advanced |= before != last;
    last = before;
  }
  EXPECT_GE(telling, 20) << "too few frames told, in 30 s";
  EXPECT_TRUE(advanced);
  sound::stopSound(loop);
  EXPECT_EQ(sound::isSoundPlaying(loop), 0);
  sound::releaseSound(loop);
}

TEST_F(RealDeviceTest, StopThenRewindRestartsFromTheBeginning) {
  writeFile("long.wav", clip(44100));  // a second
  SoundBuffer clipBuffer = sound::loadSound("long.wav");
  ASSERT_NE(clipBuffer, nullptr);
  sound::playSound(clipBuffer, DSBPLAY_LOOPING);
  const DWORD start = GetTickCount();
  while (position(clipBuffer) == 0 && GetTickCount() - start < 3000) Sleep(5);
  sound::stopSound(clipBuffer);
  EXPECT_EQ(sound::isSoundPlaying(clipBuffer), 0);
  EXPECT_GT(position(clipBuffer), 0u) << "a stopped buffer keeps its position";
  sound::rewindSound(clipBuffer, 0);
  EXPECT_EQ(position(clipBuffer), 0u);
  sound::playSound(clipBuffer, 0);
  EXPECT_EQ(sound::isSoundPlaying(clipBuffer), 1);
  EXPECT_LT(position(clipBuffer), 44100u / 2);
  sound::stopSound(clipBuffer);
  sound::releaseSound(clipBuffer);
}

TEST_F(RealDeviceTest, FormatTheDeviceRefusesYieldsNull) {
  writeFile("odd.wav", clip(100, 0x1234));
  EXPECT_EQ(sound::loadSound("odd.wav"), nullptr);
  EXPECT_EQ(sound::loadSound("missing.wav"), nullptr);
}

// The stand-in that the gauge tests and the bench give the modules answers a request
// for a buffer as Wine's DirectSound does: each case below breaks one of its rules.
// Where Wine's versions differ, the stand-in gives the stricter answer, and the device
// may accept what it refuses (`devicesDiffer`); never the other way round.
TEST_F(RealDeviceTest, StandInAnswersAsTheDeviceDoes) {
  const Bytes pcm16 = format(16);
  struct Case {
    const char* name;
    Bytes format;
    DWORD bytes = 4410;
    bool devicesDiffer = false;
  } cases[] = {
      {"16-bit mono", pcm16},
      {"8-bit stereo", format(16, 1, 2, 22050, 8)},
      {"24 bits", format(16, 1, 1, 22050, 24)},
      {"32 bits", format(16, 1, 1, 22050, 32)},
      {"4 bits", format(16, 1, 1, 22050, 4)},
      {"12 bits", format(16, 1, 1, 22050, 12)},
      {"no channels", format(16, 1, 0)},
      // Wine 10 refuses, Wine 8 accepts; the player never asks for it.
      {"3 channels", format(16, 1, 3), 4410, true},
      {"block align 0", withHalf(pcm16, 12, 0)},
      {"block align 1", withHalf(pcm16, 12, 1)},
      {"byte rate 0", withWord(pcm16, 8, 0)},
      {"byte rate wrong", withWord(pcm16, 8, 12345)},
      {"rate 0", withWord(format(16, 1, 1, 0), 8, 44100)},
      {"rate 1", format(16, 1, 1, 1)},
      {"PCM with extra size 2", withHalf(format(20), 16, 2)},
      {"tag 0", format(16, 0)},
      {"ADPCM", format(20, 2, 1, 22050, 4)},
      {"IEEE float", format(16, 3, 1, 22050, 32)},
      {"A-law", format(16, 6, 1, 22050, 8)},
      {"tag 0x1234", format(16, 0x1234)},
      {"extensible PCM", extensible()},
      {"extensible PCM, valid bits 0", extensible(1, 22050, 16, 0)},
      {"extensible, extra size 0", extensible(1, 22050, 16, 16, true, 0, 18)},
      {"extensible, extra size 23", extensible(1, 22050, 16, 16, true, 23, 41)},
      {"extensible float", extensible(1, 22050, 32, 32, false)},
      {"extensible, unknown sub-format", withHalf(extensible(), 24, 0x1234)},
      {"extensible, more valid bits than bits", extensible(1, 22050, 16, 24)},
      {"no bytes", pcm16, 0},
      {"3 bytes", pcm16, 3},
      {"4 bytes", pcm16, 4},
      {"5 bytes", pcm16, 5},
      {"256 MiB", pcm16, 0x10000000},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.format.resize(64, 0);  // as much as either could read of it
    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = 0x000100E2;
    d.dwBufferBytes = c.bytes;
    d.lpwfxFormat = reinterpret_cast<WAVEFORMATEX*>(c.format.data());
    IDirectSoundBuffer* real = nullptr;
    const HRESULT expected = sound::soundDevice->CreateSoundBuffer(&d, &real, nullptr);
    if (real) real->Release();
    FakeDirectSound standIn;
    IDirectSoundBuffer* fake = nullptr;
    const HRESULT answer = standIn.CreateSoundBuffer(&d, &fake, nullptr);
    if (c.devicesDiffer && answer != expected) {
      EXPECT_EQ(expected, DS_OK) << "the device refused, with another answer";
      EXPECT_TRUE(FAILED(answer)) << "the stand-in accepted what a device refuses";
    } else {
      EXPECT_EQ(answer, expected);
    }
  }
}

// Run by its own test entry with an ALSA configuration that has no device.
TEST(NoSoundDevice, LoadsYieldNullAndCloseIsHarmless) {
  if (!std::getenv("GAUGE_EXPECT_NO_SOUND_DEVICE"))
    GTEST_SKIP() << "runs in the no-device test entry";
  EXPECT_EQ(sound::openSoundDevice(GetModuleHandleA(nullptr)), 1);
  EXPECT_EQ(sound::soundDevice, nullptr);
  EXPECT_EQ(sound::loadSound("TESTTONE"), nullptr);
  EXPECT_EQ(sound::closeSoundDevice(), 1);
  EXPECT_EQ(sound::closeSoundDevice(), 1);
}

}  // namespace
