// Any flight through the gauge's frame steps and the reference's naive ones, side by
// side: the input's bytes drive the flight generator, and the first frame at which the
// two sides part, in state, lights or calls to the player, aborts with what differs.
#include <cstdio>
#include <cstdlib>

#include "differential.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace gpws::differential;
  size_t at = 0;
  // Words from the input, then zeros: a short input is a short, quiet flight.
  auto next = [&]() -> uint32_t {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w = w << 8 | (at < size ? data[at++] : 0);
    return w;
  };
  Flight flight(next);
  SideBySide sides;
  for (int frame = 0; frame < 4000 && at < size; ++frame) {
    const std::string what = sides.fly(flight.frame());
    if (!what.empty()) {
      std::fprintf(stderr, "frame %d: the sides differ in %s\n", frame, what.c_str());
      std::abort();
    }
  }
  return 0;
}
