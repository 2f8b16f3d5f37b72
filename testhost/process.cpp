#include "testhost/process.h"

#include <windows.h>

#include <cstdint>

namespace testhost {

size_t privateBytes() {
  // Summed over the address space.
  size_t bytes = 0;
  MEMORY_BASIC_INFORMATION info;
  uintptr_t address = 0;
  while (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) == sizeof info) {
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) bytes += info.RegionSize;
    const uintptr_t next = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    if (next <= address) break;
    address = next;
  }
  return bytes;
}

ProcessUsage processUsage() {
  ProcessUsage u;
  u.privateBytes = privateBytes();
  // Counted by asking after every handle value the table could hold.
  DWORD flags = 0;
  for (uintptr_t h = 4; h < (1u << 18); h += 4)
    if (GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags)) ++u.handles;
  return u;
}

}  // namespace testhost
