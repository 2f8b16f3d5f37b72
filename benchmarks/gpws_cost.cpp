// What one GPWS frame costs under Wine, and what loading its clips costs:
//   build/wine-run build/bin/gpws_cost.exe
// - the gauge's frame with a DirectSound that costs nothing (its own work),
// - the same frame on Wine's real DirectSound (its work plus the calls it must make),
// - single DirectSound calls on a real static buffer,
// - the twenty clips loaded by the gauge's first connection, against the floor: the
//   calls its load path must make and nothing else (clip_load_floor.h), both with
//   another DirectSound device open, as the simulator always has its own; and a plain
//   read and copy of the same files;
// - where each load's time goes, call by call.
#include <windows.h>
// windows.h first: dsound.h needs its types.
#include <dsound.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "busy_flight.h"
#include "clip_load_floor.h"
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

// Ways to learn a clip file's length on the load path, each asked on a fresh handle
// (as a load has one), with what it costs and whether it gives the real length.
void lengthQueries() {
  using QuerySection = LONG(WINAPI*)(HANDLE, int, void*, SIZE_T, SIZE_T*);
  const auto querySection = reinterpret_cast<QuerySection>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySection")));
  struct Way {
    const char* name;
    bool needsView;
    uint64_t (*ask)(HANDLE file, HANDLE mapping, const void* view, const char* name);
  };
  static QuerySection section;
  section = querySection;
  const Way ways[] = {
      {"GetFileSize (the file)", false,
       [](HANDLE f, HANDLE, const void*, const char*) -> uint64_t {
         DWORD high = 0;
         const DWORD low = GetFileSize(f, &high);
         return uint64_t{high} << 32 | low;
       }},
      {"GetFileSizeEx (the file)", false,
       [](HANDLE f, HANDLE, const void*, const char*) -> uint64_t {
         LARGE_INTEGER size{};
         GetFileSizeEx(f, &size);
         return size.QuadPart;
       }},
      {"NtQuerySection (the mapping)", false,
       [](HANDLE, HANDLE m, const void*, const char*) -> uint64_t {
         struct {
           void* base;
           ULONG attributes;
           LARGE_INTEGER size;
         } info{};
         SIZE_T got = 0;
         return section && section(m, 0, &info, sizeof info, &got) == 0 ? info.size.QuadPart : 0;
       }},
      {"GetFileAttributesExA (the name)", false,
       [](HANDLE, HANDLE, const void*, const char* name) -> uint64_t {
         WIN32_FILE_ATTRIBUTE_DATA data{};
         GetFileAttributesExA(name, GetFileExInfoStandard, &data);
         return uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
       }},
      {"VirtualQuery (the view)", true,
       [](HANDLE, HANDLE, const void* v, const char*) -> uint64_t {
         MEMORY_BASIC_INFORMATION info{};
         VirtualQuery(v, &info, sizeof info);
         return info.RegionSize;
       }},
  };
  std::printf("a clip file's length, asked on the load path (median of 15 rounds of 20):\n");
  for (const Way& way : ways) {
    std::vector<double> perCall;
    int exact = 0;
    for (int round = 0; round < 15; ++round) {
      double total = 0;
      for (const char* name : floor_load::clipPaths) {
        HANDLE file =
            CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        const void* view = way.needsView ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
        const auto start = clock_type::now();
        const uint64_t said = way.ask(file, mapping, view, name);
        total += seconds(start);
        LARGE_INTEGER real{};
        GetFileSizeEx(file, &real);
        if (round == 0 && said == static_cast<uint64_t>(real.QuadPart)) ++exact;
        if (view) UnmapViewOfFile(view);
        CloseHandle(mapping);
        CloseHandle(file);
      }
      perCall.push_back(1e6 * total / 20);
    }
    std::sort(perCall.begin(), perCall.end());
    std::printf("  %-32s %6.1f us a call, the real length for %2d of 20 clips\n", way.name,
                perCall[perCall.size() / 2], exact);
  }
}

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
  {
    Gauge g(panel);
    g.call(gauge::ServiceConnectToWindow);
    g.microsecondsPerFrame(500);
    real = g.microsecondsPerFrame(5000);
    g.call(gauge::ServiceDisconnect);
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

  // Loading the clips, with another device open the whole time as in the simulator:
  // Wine's DirectSound then shares the open device instead of starting one.
  IDirectSound* simulatorDevice = nullptr;
  DirectSoundCreate(nullptr, &simulatorDevice, nullptr);
  simulatorDevice->SetCooperativeLevel(GetActiveWindow(), DSSCL_NORMAL);
  if (!floor_load::allClipsPresent()) {
    std::fprintf(stderr, "gpws_cost: the twenty clips are not all in Sound\\\n");
    return 2;
  }
  const int rounds = 25;
  std::vector<double> gaugeMs, floorMs;
  floor_load::Profile gaugeProfile, floorProfile;
  {
    Gauge g(panel);
    const HMODULE m = g.module->handle();
    // The gauge's first connection opens the device and loads the clips; the
    // release that follows is not timed, as the floor's is not.
    auto gaugeLoad = [&](floor_load::Profile* profile) {
      std::unique_ptr<floor_load::ImportTimer> timer;
      if (profile) timer = std::make_unique<floor_load::ImportTimer>(m, *profile);
      const auto start = clock_type::now();
      g.call(gauge::ServiceConnectToWindow);
      const double s = seconds(start);
      g.call(gauge::ServiceDisconnect);
      return s;
    };
    auto floorLoad = [&](floor_load::Profile* profile) {
      floor_load::Load load;
      const auto start = clock_type::now();
      if (profile)
        floor_load::load(load, m, floor_load::Timed{*profile});
      else
        floor_load::load(load, m, floor_load::Untimed{});
      const double s = seconds(start);
      load.release();
      return s;
    };
    // In turns, each first every other round, after two rounds of warm-up.
    for (int r = -2; r < rounds; ++r) {
      const double a = r % 2 ? gaugeLoad(nullptr) : floorLoad(nullptr);
      const double b = r % 2 ? floorLoad(nullptr) : gaugeLoad(nullptr);
      if (r < 0) continue;
      gaugeMs.push_back(1000 * (r % 2 ? a : b));
      floorMs.push_back(1000 * (r % 2 ? b : a));
    }
    // The profile's own rounds: timing every call costs a little itself.
    for (int r = 0; r < rounds; ++r) {
      const double gauge = gaugeLoad(&gaugeProfile);
      gaugeProfile.seconds[floor_load::CallRest] += gauge;  // less the calls, below
      floorLoad(&floorProfile);
    }
  }
  simulatorDevice->Release();

  auto sorted = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  const std::vector<double> gaugeSorted = sorted(gaugeMs), floorSorted = sorted(floorMs);
  std::vector<double> ratios;
  for (int r = 0; r < rounds; ++r) ratios.push_back(gaugeMs[r] / floorMs[r]);
  const std::vector<double> ratioSorted = sorted(ratios);
  auto median = [](const std::vector<double>& v) { return v[v.size() / 2]; };
  std::printf("twenty clips loaded, another DirectSound device open, %d rounds in turns:\n",
              rounds);
  std::printf("  by the gauge's first connection  min %6.2f ms  median %6.2f ms  max %6.2f ms\n",
              gaugeSorted.front(), median(gaugeSorted), gaugeSorted.back());
  std::printf("  the floor (the load path alone)  min %6.2f ms  median %6.2f ms  max %6.2f ms\n",
              floorSorted.front(), median(floorSorted), floorSorted.back());
  std::printf(
      "  ratio: %.2f of the medians, %.2f of the minima; of each round's pair: min %.2f, "
      "median %.2f, max %.2f\n",
      median(gaugeSorted) / median(floorSorted), gaugeSorted.front() / floorSorted.front(),
      ratioSorted.front(), median(ratioSorted), ratioSorted.back());

  std::printf("where a load's time goes (mean of %d timed rounds, calls a load):\n", rounds);
  std::printf("  %-20s %16s %16s\n", "", "gauge", "floor");
  for (int c = 0; c < floor_load::CallRest; ++c)
    gaugeProfile.seconds[floor_load::CallRest] -= gaugeProfile.seconds[c];
  for (int c = 0; c < floor_load::CallCount; ++c) {
    if (!gaugeProfile.calls[c] && !floorProfile.calls[c] && c != floor_load::CallRest) continue;
    auto cell = [&](const floor_load::Profile& p) {
      char text[32];
      std::snprintf(text, sizeof text, "%8.3f ms %3d", 1000 * p.seconds[c] / rounds,
                    c == floor_load::CallRest ? 0 : p.calls[c] / rounds);
      return std::string(text);
    };
    std::printf("  %-20s %16s %16s\n", floor_load::callNames[c], cell(gaugeProfile).c_str(),
                cell(floorProfile).c_str());
  }

  lengthQueries();

  // The clips read and copied plainly, for the load's own share.
  const int reads = 20;
  const auto start = clock_type::now();
  size_t bytes = 0;
  for (int i = 0; i < reads; ++i)
    for (const char* clip : floor_load::clipPaths) {
      HANDLE file =
          CreateFileA(clip, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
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
      "twenty clips (%zu KiB) read with ReadFile and copied plainly: %.2f ms (the gauge's "
      "median load is %.1f times as long)\n",
      bytes / reads / 1024, readMs, median(gaugeSorted) / readMs);
  return 0;
}
