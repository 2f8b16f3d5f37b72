// What this process holds, for tests and soaks that must show that nothing grows:
// committed private memory and open handles, measured the same way on Wine and on
// Windows.
#pragma once

#include <cstddef>

namespace testhost {

struct ProcessUsage {
  size_t privateBytes = 0;  // committed private memory: heaps, stacks, writable pages
  int handles = 0;
};

ProcessUsage processUsage();
// The memory alone, which is quick to take; counting the handles takes a second.
size_t privateBytes();

}  // namespace testhost
