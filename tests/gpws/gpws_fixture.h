// The GPWS gauge on a test panel, shared by its test files: the module loaded as the
// simulator loads it, its twenty clips written into a Sound folder of its own, a
// recording stand-in for DirectSound hooked into its imports, and GLOBAL.DLL
// stand-ins.
#pragma once

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "gauge_test.h"
#include "testhost/fake_dsound.h"
#include "testhost/imports.h"
#include "testhost/mouse.h"
#include "wave_images.h"

namespace gpwstest {

using namespace gaugetest;
using testhost::SoundEvent;
using Kind = testhost::SoundEvent::Kind;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Clip numbers: the order in which the gauge loads them.
enum Clip {
  PullUp,
  SinkRate,
  Terrain,
  DontSink,
  TooLowTerrain,
  TooLowGear,
  TooLowFlaps,
  Glideslope,
  Callout2500,
  Callout1000,
  Callout500,
  Callout400,
  Callout300,
  Callout200,
  Callout100,
  Callout50,
  Callout40,
  Callout30,
  Callout20,
  Callout10,
};

const char* const clipPaths[20] = {
    "Sound\\KX_915_pull_up.wav",         "Sound\\KX_915_sink_rate.wav",
    "Sound\\KX_915_terrain.wav",         "Sound\\KX_915_dont_sink.wav",
    "Sound\\KX_915_too_low_terrain.wav", "Sound\\KX_915_too_low_gear.wav",
    "Sound\\KX_915_too_low_flaps.wav",   "Sound\\KX_915_glideslope.wav",
    "Sound\\ZOLM_Boeing_2500ft.wav",     "Sound\\ZOLM_Boeing_1000ft.wav",
    "Sound\\ZOLM_Boeing_500ft.wav",      "Sound\\ZOLM_Boeing_400ft.wav",
    "Sound\\ZOLM_Boeing_300ft.wav",      "Sound\\ZOLM_Boeing_200ft.wav",
    "Sound\\ZOLM_Boeing_100ft.wav",      "Sound\\ZOLM_Boeing_50ft.wav",
    "Sound\\ZOLM_Boeing_40ft.wav",       "Sound\\ZOLM_Boeing_30ft.wav",
    "Sound\\ZOLM_Boeing_20ft.wav",       "Sound\\ZOLM_Boeing_10ft.wav",
};

// Each clip's sample bytes tell it apart in the buffers the gauge creates.
inline uint32_t clipBytes(int clip) {
  return 200 + 2 * static_cast<uint32_t>(clip);
}

enum Token : uint32_t {
  GlideslopeToken = 41,
  RadioHeightToken = 614,
  AltitudeToken = 73,
  VerticalSpeedToken = 65,
  GearToken = 331,
  FlapsToken = 329,
  DisarmToken = 60,
  TickToken = 1,
  SpeedToken = 64,
};

struct Flight {
  double glideslope = 0, radioHeight = 1000, altitude = 1000, verticalSpeed = 0, gear = 0,
         flaps = 0, disarm = 0, tick = 0, speed = 8000;
};

// Wine's real DirectSound as a module gets it, with every buffer it creates noted:
// its size and the buffer. Everything passes straight through.
class WatchedDirectSound : public IDirectSound {
 public:
  struct Created {
    DWORD bytes;
    IDirectSoundBuffer* buffer;
  };
  IDirectSound* real = nullptr;  // null before the module opens it and once it is released
  std::vector<Created> created;

  STDMETHOD(QueryInterface)(REFIID id, void** out) override {
    return real->QueryInterface(id, out);
  }
  STDMETHOD_(ULONG, AddRef)() override { return real->AddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    const ULONG left = real->Release();
    if (left == 0) real = nullptr;
    return left;
  }
  STDMETHOD(CreateSoundBuffer)
  (LPCDSBUFFERDESC description, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer) override {
    const HRESULT result = real->CreateSoundBuffer(description, out, outer);
    if (SUCCEEDED(result)) created.push_back({description->dwBufferBytes, *out});
    return result;
  }
  STDMETHOD(GetCaps)(LPDSCAPS caps) override { return real->GetCaps(caps); }
  STDMETHOD(DuplicateSoundBuffer)(LPDIRECTSOUNDBUFFER from, LPDIRECTSOUNDBUFFER* to) override {
    return real->DuplicateSoundBuffer(from, to);
  }
  STDMETHOD(SetCooperativeLevel)(HWND window, DWORD level) override {
    return real->SetCooperativeLevel(window, level);
  }
  STDMETHOD(Compact)() override { return real->Compact(); }
  STDMETHOD(GetSpeakerConfig)(LPDWORD config) override { return real->GetSpeakerConfig(config); }
  STDMETHOD(SetSpeakerConfig)(DWORD config) override { return real->SetSpeakerConfig(config); }
  STDMETHOD(Initialize)(LPCGUID device) override { return real->Initialize(device); }

  // The buffer made for a clip of `bytes` samples, or null.
  IDirectSoundBuffer* bufferOf(DWORD bytes) const {
    for (const Created& c : created)
      if (c.bytes == bytes) return c.buffer;
    return nullptr;
  }
};

// While alive, `module` opens Wine's real DirectSound through `device`. One at a time.
class RealDeviceWatch {
 public:
  explicit RealDeviceWatch(HMODULE module)
      : patch_(module, "dsound.dll", "DirectSoundCreate", 1, reinterpret_cast<void*>(&create)) {
    active = this;
  }
  ~RealDeviceWatch() { active = nullptr; }
  RealDeviceWatch(const RealDeviceWatch&) = delete;
  RealDeviceWatch& operator=(const RealDeviceWatch&) = delete;
  bool installed() const { return patch_.installed(); }

  WatchedDirectSound device;

 private:
  static HRESULT WINAPI create(LPCGUID guid, LPDIRECTSOUND* out, LPUNKNOWN outer) {
    auto real = reinterpret_cast<decltype(&DirectSoundCreate)>(active->patch_.original());
    const HRESULT result = real(guid, &active->device.real, outer);
    *out = SUCCEEDED(result) ? &active->device : nullptr;
    return result;
  }
  static inline RealDeviceWatch* active = nullptr;
  testhost::ImportPatch patch_;
};

class GpwsTest : public ModuleTest {
 protected:
  GpwsTest() : ModuleTest("KX_915_GPWS.gau") {}

  void SetUp() override {
    ModuleTest::SetUp();
    hook = std::make_unique<testhost::DirectSoundHook>(module->handle(), &device);
    ASSERT_TRUE(hook->installed()) << "the module imports no DirectSoundCreate";
    // The clips are found relative to the current folder, as in the simulator's.
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    folder = std::string(temp) + "gpws-test-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA((folder + "\\Sound").c_str(), nullptr);
    for (int i = 0; i < 20; ++i) {
      const auto image = waveimages::riff(
          {{"fmt ", waveimages::format()}, {"data", waveimages::samples(clipBytes(i))}});
      std::ofstream(folder + "\\" + clipPaths[i], std::ios::binary)
          .write(reinterpret_cast<const char*>(image.data()),
                 static_cast<std::streamsize>(image.size()));
    }
    GetCurrentDirectoryA(MAX_PATH, previousDirectory);
    SetCurrentDirectoryA(folder.c_str());
    fly(Flight{});
  }

  // A fresh copy of the module on a fresh stand-in device, as a new simulator session.
  void freshModule() {
    hook.reset();
    device = testhost::FakeDirectSound();
    reload();
    hook = std::make_unique<testhost::DirectSoundHook>(module->handle(), &device);
  }

  void TearDown() override {
    SetCurrentDirectoryA(previousDirectory);
    for (const char* path : clipPaths) DeleteFileA((folder + "\\" + path).c_str());
    RemoveDirectoryA((folder + "\\Sound").c_str());
    RemoveDirectoryA(folder.c_str());
    unloadGlobal();
  }

  void callback(uint32_t code, uint32_t extra = 0) {
    hostCall(header().gaugeCallback, &header(), code, extra);
  }
  void connect() {
    callback(gauge::ServiceConnectToWindow,
             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module->handle())));
  }
  void disconnect() { callback(gauge::ServiceDisconnect); }
  // One frame; the sound events it caused.
  std::vector<SoundEvent> frame() {
    const size_t from = device.events.size();
    callback(gauge::ServicePreDraw);
    return device.eventsSince(from);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }

  void fly(const Flight& f) {
    panel.setVariable(GlideslopeToken, f.glideslope);
    panel.setVariable(RadioHeightToken, f.radioHeight);
    panel.setVariable(AltitudeToken, f.altitude);
    panel.setVariable(VerticalSpeedToken, f.verticalSpeed);
    panel.setVariable(GearToken, f.gear);
    panel.setVariable(FlapsToken, f.flaps);
    panel.setVariable(DisarmToken, f.disarm);
    panel.setVariable(TickToken, f.tick);
    panel.setVariable(SpeedToken, f.speed);
  }

  bool lit(unsigned level) { return !(element(level)->imageFlags & gauge::ImageHidden); }
  gauge::MouseRect* rows() { return header().mouseRects; }
  void pressTest(bool down) {
    hostCall(rows()[3].mouseFunction, nullptr, down ? 0x20000000 : 0x00020000);
  }
  void pressCancel(bool down) {
    hostCall(rows()[7].mouseFunction, nullptr, down ? 0x20000000 : 0x00020000);
  }

  static bool played(const std::vector<SoundEvent>& events, int clip, uint32_t flags) {
    return std::count(events.begin(), events.end(), SoundEvent{Kind::Play, clip, flags}) > 0;
  }
  static std::vector<SoundEvent> plays(const std::vector<SoundEvent>& events) {
    std::vector<SoundEvent> out;
    for (const auto& e : events)
      if (e.kind == Kind::Play) out.push_back(e);
    return out;
  }

  // GLOBAL.DLL stand-ins: loaded by full path, found by the gauge by name.
  uint32_t* loadGlobal(bool withLinkage) {
    global = LoadLibraryA(
        testhost::besideExecutable(withLinkage ? "global_stub_with_linkage\\GLOBAL.DLL"
                                               : "global_stub_without_linkage\\GLOBAL.DLL")
            .c_str());
    EXPECT_NE(global, nullptr);
    return global ? reinterpret_cast<uint32_t*>(GetProcAddress(global, "Linkage")) : nullptr;
  }
  void unloadGlobal() {
    if (global) FreeLibrary(global);
    global = nullptr;
  }

  testhost::FakeDirectSound device;
  std::unique_ptr<testhost::DirectSoundHook> hook;
  std::string folder;
  char previousDirectory[MAX_PATH] = {};
  HMODULE global = nullptr;
};

}  // namespace gpwstest
