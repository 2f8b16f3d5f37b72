// What one GPWS frame costs under Wine, and what loading its clips costs:
//   build/wine-run build/bin/gpws_cost.exe
// - the gauge's frame with a DirectSound that costs nothing (its own work),
// - the same frame on Wine's real DirectSound (its work plus the calls it must make),
// - single DirectSound calls on a real static buffer,
// - the twenty clips loaded by a connection, against a plain read and copy of them.
#include <windows.h>
// windows.h first: dsound.h needs its types.
#include <dsound.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "busy_flight.h"
#include "gauge/panel_services.h"
#include "testhost/fake_dsound.h"
#include "testhost/host_call.h"
#include "testhost/module.h"
#include "testhost/panel.h"

namespace {

using testhost::hostCall;

using clock_type = std::chrono::steady_clock;
double seconds(clock_type::time_point since) {
  return std::chrono::duration<double>(clock_type::now() - since).count();
}

const char* const clipFiles[20] = {
    "KX_915_pull_up",         "KX_915_sink_rate",    "KX_915_terrain",       "KX_915_dont_sink",
    "KX_915_too_low_terrain", "KX_915_too_low_gear", "KX_915_too_low_flaps", "KX_915_glideslope",
    "ZOLM_Boeing_2500ft",     "ZOLM_Boeing_1000ft",  "ZOLM_Boeing_500ft",    "ZOLM_Boeing_400ft",
    "ZOLM_Boeing_300ft",      "ZOLM_Boeing_200ft",   "ZOLM_Boeing_100ft",    "ZOLM_Boeing_50ft",
    "ZOLM_Boeing_40ft",       "ZOLM_Boeing_30ft",    "ZOLM_Boeing_20ft",     "ZOLM_Boeing_10ft",
};

struct Gauge {
  testhost::Panel& panel;
  std::unique_ptr<testhost::Module> module;
  gauge::GaugeHeader* header = nullptr;
  uint32_t handle = 0;

  Gauge(testhost::Panel& p) : panel(p) {
    std::string error;
    module = testhost::Module::load(testhost::besideExecutable("KX_915_GPWS.gau"), panel, &error);
    if (!module) {
      std::fprintf(stderr, "gpws_cost: %s\n", error.c_str());
      std::exit(2);
    }
    header = &module->gauge();
    handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module->handle()));
  }
  void call(uint32_t code) { hostCall(header->gaugeCallback, header, code, handle); }
  void frame(long f) {
    gpws::deliver(gpws::busyFlight(f).in,
                  [&](uint32_t token, double v) { panel.setVariable(token, v); });
    call(gauge::ServicePreDraw);
  }
  double microsecondsPerFrame(long frames) {
    const auto start = clock_type::now();
    for (long f = 0; f < frames; ++f) frame(f);
    return 1e6 * seconds(start) / frames;
  }
};

}  // namespace

int main() {
  SetCurrentDirectoryA(testhost::besideExecutable("..").c_str());
  testhost::Panel panel;
  panel.setRecording(false);

  // As in the simulator, whose GLOBAL.DLL is always loaded: asking Wine for a module
  // that is not loaded searches the disk, every frame.
  const bool withGlobal = std::getenv("GPWS_COST_WITHOUT_GLOBAL") == nullptr;
  HMODULE global =
      withGlobal
          ? LoadLibraryA(testhost::besideExecutable("global_stub_with_linkage\\GLOBAL.DLL").c_str())
          : nullptr;
  std::printf("GLOBAL.DLL %s\n", global ? "loaded (the bench's stand-in)" : "not loaded");
  // Every call is made in this word, whatever this program's start-up code chose.
  std::printf("the gauge called with x87 control word 0x%04X\n", testhost::callerControlWord());

  double own = 0;
  {
    testhost::FakeDirectSound device;
    Gauge g(panel);
    testhost::DirectSoundHook hook(g.module->handle(), &device);
    g.call(gauge::ServiceConnectToWindow);
    g.microsecondsPerFrame(20000);
    device.events.clear();
    own = g.microsecondsPerFrame(200000);
    device.events.clear();
    g.call(gauge::ServiceDisconnect);
  }
  double real = 0;
  double loadMs = 0;
  {
    Gauge g(panel);
    g.call(gauge::ServiceConnectToWindow);
    g.microsecondsPerFrame(500);
    real = g.microsecondsPerFrame(5000);
    g.call(gauge::ServiceDisconnect);
    const int loads = 20;
    const auto start = clock_type::now();
    for (int i = 0; i < loads; ++i) {
      g.call(gauge::ServiceConnectToWindow);
      g.call(gauge::ServiceDisconnect);
    }
    loadMs = 1000 * seconds(start) / loads;
  }
  std::printf(
      "one GPWS frame: %.2f us of its own; %.1f us on Wine's DirectSound (%.0f%% in the "
      "DirectSound calls)\n",
      own, real, 100 * (real - own) / real);

  // Single calls on one real static buffer.
  IDirectSound* ds = nullptr;
  if (FAILED(DirectSoundCreate(nullptr, &ds, nullptr))) {
    std::fprintf(stderr, "gpws_cost: no DirectSound device\n");
    return 2;
  }
  ds->SetCooperativeLevel(GetActiveWindow(), DSSCL_NORMAL);
  WAVEFORMATEX fmt{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  DSBUFFERDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = 0x000100E2;
  d.dwBufferBytes = 44100;
  d.lpwfxFormat = &fmt;
  IDirectSoundBuffer* b = nullptr;
  ds->CreateSoundBuffer(&d, &b, nullptr);
  auto perCall = [&](const char* name, auto&& op) {
    const int n = 2000;
    const auto start = clock_type::now();
    for (int i = 0; i < n; ++i) op();
    std::printf("  %-34s %8.2f us a call\n", name, 1e6 * seconds(start) / n);
  };
  DWORD status = 0;
  perCall("Stop (stopped buffer)", [&] { b->Stop(); });
  perCall("SetCurrentPosition(0)", [&] { b->SetCurrentPosition(0); });
  perCall("GetStatus", [&] { b->GetStatus(&status); });
  b->Play(0, 0, DSBPLAY_LOOPING);
  perCall("Play(looping) on a playing buffer", [&] { b->Play(0, 0, DSBPLAY_LOOPING); });
  b->Stop();
  b->Release();
  ds->Release();

  // The clips read and copied plainly, for the load's own share.
  const int reads = 20;
  const auto start = clock_type::now();
  size_t bytes = 0;
  for (int i = 0; i < reads; ++i)
    for (const char* clip : clipFiles) {
      const std::string path = std::string("Sound\\") + clip + ".wav";
      HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
      if (file == INVALID_HANDLE_VALUE) continue;
      std::vector<char> data(GetFileSize(file, nullptr)), copy(data.size());
      DWORD got = 0;
      ReadFile(file, data.data(), DWORD(data.size()), &got, nullptr);
      CloseHandle(file);
      std::memcpy(copy.data(), data.data(), got);
      bytes += got;
    }
  const double readMs = 1000 * seconds(start) / reads;
  std::printf(
      "twenty clips (%zu KiB): loaded by a connection in %.2f ms; read and copied "
      "plainly in %.2f ms (%.1f times as long)\n",
      bytes / reads / 1024, loadMs, readMs, loadMs / readMs);
  return 0;
}
