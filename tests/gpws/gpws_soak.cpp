// Soak of the GPWS module on Wine's real DirectSound: millions of frames with its
// clips loaded, then thousands of connect/disconnect cycles, with the process's
// memory and handles measured after a warm-up and at the end. Fails when handles
// grew, or memory grew over the frames; over the cycles Wine's DirectSound itself
// keeps a little memory per device, so there the gauge's growth is measured against
// a control doing the same DirectSound work without the gauge, in turns with it.
//
//   gpws_soak [FRAMES [CYCLES]]
#include <windows.h>
// windows.h first: dsound.h needs its types.
#include <dsound.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "busy_flight.h"
#include "gauge/panel_services.h"
#include "testhost/host_call.h"
#include "testhost/module.h"
#include "testhost/panel.h"
#include "testhost/process.h"
#include "wave_parser.h"

namespace {

using testhost::hostCall;

using Usage = testhost::ProcessUsage;

// The control's cycle: what a connection makes DirectSound do, without the gauge or
// its player. A device, each clip file mapped and copied into a static buffer of its
// own, two of them started and stopped, everything released.
void controlCycle(const std::vector<std::string>& clips) {
  IDirectSound* device = nullptr;
  if (FAILED(DirectSoundCreate(nullptr, &device, nullptr))) return;
  device->SetCooperativeLevel(GetActiveWindow(), DSSCL_NORMAL);
  std::vector<IDirectSoundBuffer*> buffers;
  for (const std::string& path : clips) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    const DWORD size = GetFileSize(file, nullptr);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    CloseHandle(file);
    const void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (mapping) CloseHandle(mapping);
    if (!view) continue;
    sound::WaveClip clip;
    sound::WaveFormat format;
    if (sound::parseWave(static_cast<const uint8_t*>(view), size, &clip) &&
        sound::acceptClip(clip, &format)) {
      DSBUFFERDESC d{};
      d.dwSize = sizeof d;
      d.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                  DSBCAPS_GETCURRENTPOSITION2;
      d.dwBufferBytes = clip.waveBytes;
      d.lpwfxFormat = reinterpret_cast<WAVEFORMATEX*>(&format);
      IDirectSoundBuffer* buffer = nullptr;
      void* region = nullptr;
      DWORD regionBytes = 0;
      if (SUCCEEDED(device->CreateSoundBuffer(&d, &buffer, nullptr))) {
        if (SUCCEEDED(
                buffer->Lock(0, clip.waveBytes, &region, &regionBytes, nullptr, nullptr, 0))) {
          std::memcpy(region, clip.waveSamples, std::min<DWORD>(regionBytes, clip.waveBytes));
          buffer->Unlock(region, regionBytes, nullptr, 0);
        }
        buffers.push_back(buffer);
      }
    }
    UnmapViewOfFile(view);
  }
  for (size_t i = 0; i < buffers.size() && i < 2; ++i) {
    buffers[i]->Play(0, 0, i ? 0 : DSBPLAY_LOOPING);
    buffers[i]->Stop();
  }
  for (IDirectSoundBuffer* b : buffers) b->Release();
  device->Release();
}

std::vector<std::string> clipFiles() {
  std::vector<std::string> files;
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA("Sound\\*.wav", &entry);
  if (find == INVALID_HANDLE_VALUE) return files;
  do files.push_back(std::string("Sound\\") + entry.cFileName);
  while (FindNextFileA(find, &entry));
  FindClose(find);
  return files;
}

void print(const char* when, const Usage& u) {
  std::printf("  %-28s %8.1f MiB private, %4d handles\n", when, u.privateBytes / 1048576.0,
              u.handles);
}

}  // namespace

int main(int argc, char** argv) {
  const long frames = argc > 1 ? std::atol(argv[1]) : 1000000;
  const long cycles = argc > 2 ? std::atol(argv[2]) : 2000;
  // A soak without a device would load nothing and test far less than it says.
  IDirectSound* probe = nullptr;
  if (FAILED(DirectSoundCreate(nullptr, &probe, nullptr))) {
    std::printf("FAIL: no DirectSound device: is ALSA_CONFIG_PATH set?\n");
    return 1;
  }
  probe->Release();
  // The simulator's GLOBAL.DLL is always loaded; without it every frame's question
  // for it makes Wine search the disk.
  LoadLibraryA(testhost::besideExecutable("global_stub_with_linkage\\GLOBAL.DLL").c_str());
  testhost::Panel panel;
  panel.setRecording(false);
  std::string error;
  auto module =
      testhost::Module::load(testhost::besideExecutable("KX_915_GPWS.gau"), panel, &error);
  if (!module) {
    std::fprintf(stderr, "gpws_soak: %s\n", error.c_str());
    return 2;
  }
  // The clips lie in the build's Sound folder, beside bin/.
  SetCurrentDirectoryA(testhost::besideExecutable("..").c_str());
  gauge::GaugeHeader* h = &module->gauge();
  const auto handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module->handle()));
  gauge::MouseRect* rows = h->mouseRects;

  // A flight that keeps every part busy: descents through the callouts, sink rate
  // and pull up, terrain closure, glideslope excursions, self-test presses.
  auto fly = [&](long f) {
    const gpws::BusyFrame frame = gpws::busyFlight(f);
    gpws::deliver(frame.in, [&](uint32_t token, double v) { panel.setVariable(token, v); });
    if (frame.testPress)
      hostCall(rows[3].mouseFunction, nullptr, frame.testPress > 0 ? 0x20000000 : 0x00020000);
    if (frame.cancelPress)
      hostCall(rows[7].mouseFunction, nullptr, frame.cancelPress > 0 ? 0x20000000 : 0x00020000);
    hostCall(h->gaugeCallback, h, gauge::ServicePreDraw, 0);
  };

  using clock = std::chrono::steady_clock;
  // Every call is made in this word, whatever this program's start-up code chose.
  std::printf("the gauge called with x87 control word 0x%04X\n", testhost::callerControlWord());
  std::printf("frames with the clips loaded:\n");
  hostCall(h->gaugeCallback, h, gauge::ServiceConnectToWindow, handle);
  for (long f = 0; f < 20000; ++f) fly(f);
  const Usage framesStart = testhost::processUsage();
  print("after 20,000 frames", framesStart);
  auto start = clock::now();
  for (long f = 0; f < frames; ++f) fly(f);
  const double frameSeconds = std::chrono::duration<double>(clock::now() - start).count();
  const Usage framesEnd = testhost::processUsage();
  print(("after " + std::to_string(frames) + " more").c_str(), framesEnd);
  std::printf("  %.0f frames/s on real DirectSound\n", frames / frameSeconds);
  hostCall(h->gaugeCallback, h, gauge::ServiceDisconnect, 0);

  std::printf("connect/disconnect cycles (twenty clips loaded and released each):\n");
  auto cycle = [&](long c) {
    hostCall(h->gaugeCallback, h, gauge::ServiceConnectToWindow, handle);
    for (int f = 0; f < 5; ++f) fly(c * 5 + f);
    hostCall(h->gaugeCallback, h, gauge::ServiceDisconnect, 0);
  };
  const std::vector<std::string> clips = clipFiles();
  for (long c = 0; c < 50; ++c) {
    cycle(c);
    controlCycle(clips);
  }
  const Usage cyclesStart = testhost::processUsage();
  print("after 50 cycles of each", cyclesStart);
  // In turns of a tenth, so that whatever the process does over time falls on both.
  size_t gaugeGrowth = 0, controlGrowth = 0;
  double cycleSeconds = 0;
  const long turn = std::max(1L, cycles / 10);
  for (long done = 0; done < cycles; done += turn) {
    const long n = std::min(turn, cycles - done);
    size_t before = testhost::privateBytes();
    start = clock::now();
    for (long c = done; c < done + n; ++c) cycle(c);
    cycleSeconds += std::chrono::duration<double>(clock::now() - start).count();
    size_t after = testhost::privateBytes();
    gaugeGrowth += after > before ? after - before : 0;
    before = after;
    for (long c = 0; c < n; ++c) controlCycle(clips);
    after = testhost::privateBytes();
    controlGrowth += after > before ? after - before : 0;
  }
  const Usage cyclesEnd = testhost::processUsage();
  print(("after " + std::to_string(cycles) + " more of each").c_str(), cyclesEnd);
  std::printf(
      "  %.2f ms a gauge cycle; memory grew %.2f MiB over the gauge's cycles, %.2f MiB "
      "over the control's (%zu clip files)\n",
      1000 * cycleSeconds / cycles, gaugeGrowth / 1048576.0, controlGrowth / 1048576.0,
      clips.size());

  // Allocators keep some slack; a leak of even a small record per frame or per
  // cycle would pass these bounds many times over.
  const size_t slack = 1u << 20;
  bool ok = clips.size() == 20;
  if (!ok) std::printf("FAIL: the control found %zu clip files, not 20\n", clips.size());
  for (const auto& [what, a, b] : {std::tuple{"frames", framesStart, framesEnd},
                                   std::tuple{"cycles", cyclesStart, cyclesEnd}}) {
    if (b.handles > a.handles) {
      std::printf("FAIL: %s: handles grew from %d to %d\n", what, a.handles, b.handles);
      ok = false;
    }
  }
  if (framesEnd.privateBytes > framesStart.privateBytes + 2 * slack) {
    std::printf("FAIL: frames: private memory grew by %.1f MiB\n",
                (framesEnd.privateBytes - framesStart.privateBytes) / 1048576.0);
    ok = false;
  }
  if (gaugeGrowth > controlGrowth + slack) {
    std::printf("FAIL: cycles: the gauge's grew %.1f MiB more than the control's\n",
                (gaugeGrowth - controlGrowth) / 1048576.0);
    ok = false;
  }
  std::printf(ok ? "soak: nothing grew\n" : "soak: growth found\n");
  return ok ? 0 : 1;
}
