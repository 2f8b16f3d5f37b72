// Reading a module's records as a host that must outlive a module under development:
// every address is checked to lie in readable memory before it is read, and every
// chain or list is walked with a bound, so that a wrong pointer or a loop becomes a
// message naming what is wrong instead of a crash or a hang of the host.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "gauge/records.h"

namespace testhost {

// An address as the messages give it: "0x00000010".
std::string addressText(const void* address);

// Whether `bytes` bytes from `address` are committed memory that may be read.
bool readableMemory(const void* address, size_t bytes);
// Whether they may be written.
bool writableMemory(const void* address, size_t bytes);

// The NUL-terminated text at `address`, of at most `limit` characters; nullopt when
// it cannot be read or does not end within the limit.
std::optional<std::string> readText(const char* address, size_t limit = 256);

// Levels an element chain may have; the gauges of the system have up to four.
inline constexpr size_t MaxChainElements = 64;
// Rows a mouse list may have before its end row.
inline constexpr size_t MaxMouseRows = 4096;
// Rows a needle's dial table may have.
inline constexpr uint32_t MaxScalePoints = 256;

// The element chain of a gauge from its root (level 0), each element readable as the
// record of its kind (static images as of `headerVersion`), each needle's dial table
// readable. Nullopt with *error saying which level is wrong and how, when the chain
// loops or has more than MaxChainElements levels.
std::optional<std::vector<gauge::ElementHeader*>> elementChain(gauge::ElementHeader* root,
                                                               uint32_t headerVersion,
                                                               std::string* error);

// Whether a mouse list's rows can be read up to its end row, within MaxMouseRows;
// false with *error otherwise.
bool mouseListReadable(const gauge::MouseRect* rows, std::string* error);

}  // namespace testhost
