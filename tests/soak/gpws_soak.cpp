// Soak of the GPWS module on Wine's real DirectSound: millions of frames with its
// clips loaded, then thousands of connect/disconnect cycles, with the process's
// memory and handles measured after a warm-up and at the end. Fails when either
// grew.
//
//   gpws_soak [FRAMES [CYCLES]]
#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>

#include "busy_flight.h"
#include "gauge/panel_services.h"
#include "testhost/host_call.h"
#include "testhost/module.h"
#include "testhost/panel.h"
#include "testhost/process.h"

namespace {

using testhost::hostCall;

using Usage = testhost::ProcessUsage;

void print(const char* when, const Usage& u) {
  std::printf("  %-28s %8.1f MiB private, %4d handles\n", when, u.privateBytes / 1048576.0,
              u.handles);
}

}  // namespace

int main(int argc, char** argv) {
  const long frames = argc > 1 ? std::atol(argv[1]) : 1000000;
  const long cycles = argc > 2 ? std::atol(argv[2]) : 2000;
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
  for (long c = 0; c < 50; ++c) cycle(c);
  const Usage cyclesStart = testhost::processUsage();
  print("after 50 cycles", cyclesStart);
  start = clock::now();
  for (long c = 0; c < cycles; ++c) cycle(c);
  const double cycleSeconds = std::chrono::duration<double>(clock::now() - start).count();
  const Usage cyclesEnd = testhost::processUsage();
  print(("after " + std::to_string(cycles) + " more").c_str(), cyclesEnd);
  std::printf("  %.2f ms a cycle\n", 1000 * cycleSeconds / cycles);

  // Allocators keep some slack; a leak of even a small record per frame or per
  // cycle would pass these bounds many times over.
  const size_t slack = 2u << 20;
  bool ok = true;
  for (const auto& [what, a, b] : {std::tuple{"frames", framesStart, framesEnd},
                                   std::tuple{"cycles", cyclesStart, cyclesEnd}}) {
    if (b.handles > a.handles) {
      std::printf("FAIL: %s: handles grew from %d to %d\n", what, a.handles, b.handles);
      ok = false;
    }
    if (b.privateBytes > a.privateBytes + slack) {
      std::printf("FAIL: %s: private memory grew by %.1f MiB\n", what,
                  (b.privateBytes - a.privateBytes) / 1048576.0);
      ok = false;
    }
  }
  std::printf(ok ? "soak: nothing grew\n" : "soak: growth found\n");
  return ok ? 0 : 1;
}
