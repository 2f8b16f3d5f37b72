// The flight the soak, the cost measurements and the instruction counts all fly:
// descents through the callouts, sink rate and pull up, glideslope excursions,
// gear and flaps cycling, with self-test and cancel presses at fixed frames. One
// definition, so their figures describe the same work.
#pragma once

#include "gpws_state.h"

namespace gpws {

struct BusyFrame {
  FrameInputs in;
  int testPress = 0;    // 1 press, -1 release, 0 nothing
  int cancelPress = 0;  // the same for the cancel area
};

inline BusyFrame busyFlight(long f) {
  const double phase = double(f % 3000);
  BusyFrame b;
  b.in.radioHeight = 800 - phase * 0.27;
  b.in.verticalSpeed = f % 700 < 100 ? -3500 : -600;
  b.in.altitude = 1000 - phase * 0.2;
  b.in.glideslope = f % 500 < 120 ? -70 : 0;
  b.in.gear = f % 2000 < 1000 ? 16383 : 0;
  b.in.flaps = f % 4000 < 2000 ? 16383 : 0;
  b.in.tick = double(f);
  b.in.speed = 5000 + double(f % 5000);
  b.testPress = f % 1500 == 10 ? 1 : f % 1500 == 100 ? -1 : 0;
  b.cancelPress = f % 900 == 400 ? 1 : f % 900 == 410 ? -1 : 0;
  return b;
}

// The nine host variables of a frame by token, for hosts that deliver them.
template <class SetVariable>
void deliver(const FrameInputs& in, SetVariable&& set) {
  set(41, in.glideslope);
  set(614, in.radioHeight);
  set(73, in.altitude);
  set(65, in.verticalSpeed);
  set(331, in.gear);
  set(329, in.flaps);
  set(60, in.tooLowDisarm);
  set(1, in.tick);
  set(64, in.speed);
}

// The gauge's four-level image chain, without a host: the background and the three
// lights, with their static flag bits.
struct LightChain {
  gauge::ElementHeader e[4] = {};
  gauge::ElementHeader* children[3][2] = {{&e[1], nullptr}, {&e[2], nullptr}, {&e[3], nullptr}};
  static constexpr uint32_t StaticBits[4] = {0x1, 0x7, 0x3, 0x7};
  LightChain() {
    for (int i = 0; i < 3; ++i) e[i].nextElements = children[i];
    for (int i = 0; i < 4; ++i) e[i].imageFlags = StaticBits[i];
  }
  LightChain(const LightChain&) = delete;
  LightChain& operator=(const LightChain&) = delete;
  gauge::ElementHeader* root() { return e; }
};

}  // namespace gpws
