/*
 * Tests raw memory with VirtualQuery before anything is read from it, so a bad pointer in a
 * gauge's records becomes a return value and a message instead of an access violation. Text,
 * element chains and mouse lists are walked one item at a time, and each item must pass
 * readableMemory before its fields are used to find the next. Each walk also has an upper bound,
 * so data without an end still terminates. The answers hold only for the moment of the query:
 * memory freed or reprotected afterwards is not noticed.
 */
#include "testhost/records_check.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace testhost {
namespace {

constexpr DWORD ReadableProtections = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY |
                                      PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                                      PAGE_EXECUTE_WRITECOPY;
constexpr DWORD WritableProtections =
    PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// Whether every page of the range is committed with one of `protections`.
bool memoryAllows(const void* address, size_t bytes, DWORD protections) {
  // Steps region by region, since a range may span several with different protections. For 4 bytes
  // at 0x1FFE with a region ending at 0x2000, the second query starts at 0x2000 and the loop ends
  // there, past 0x2002. Zero bytes at a non-null address pass without a query.
  auto at = reinterpret_cast<uintptr_t>(address);
  // The sum wraps if the range runs past the top of the address space; end would then lie below
  // the start and the loop would approve it unseen.
  if (!address || at + bytes < at) return false;
  const uintptr_t end = at + bytes;
  while (at < end) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) != sizeof info)
      return false;
    // PAGE_GUARD is a modifier set beside an ordinary protection, so the mask alone would accept a
    // page whose first touch raises an exception.
    if (info.State != MEM_COMMIT || !(info.Protect & protections) || (info.Protect & PAGE_GUARD))
      return false;
    const uintptr_t next = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    if (next <= at) return false;
    at = next;
  }
  return true;
}

// Reads elementKind, so the caller must already have found the common header readable. An unknown
// kind counts as a bare header.
size_t recordSize(const gauge::ElementHeader* e, uint32_t headerVersion) {
  switch (e->elementKind) {
    case gauge::ElementKindStaticImage:
      return headerVersion == gauge::HeaderVersion800 ? sizeof(gauge::StaticImageElement800)
                                                      : sizeof(gauge::StaticImageElement610);
    case gauge::ElementKindNeedle: return sizeof(gauge::NeedleElement);
    case gauge::ElementKindIcon: return sizeof(gauge::IconElement);
    default: return sizeof(gauge::ElementHeader);
  }
}

}  // namespace

std::string addressText(const void* p) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
  return text;
}

bool readableMemory(const void* address, size_t bytes) {
  return memoryAllows(address, bytes, ReadableProtections);
}

bool writableMemory(const void* address, size_t bytes) {
  return memoryAllows(address, bytes, WritableProtections);
}

// Takes up to `limit` characters plus the terminator: with a limit of 3, "abc" is returned and
// "abcd" gives nullopt, as does unreadable memory.
std::optional<std::string> readText(const char* address, size_t limit) {
  std::string text;
  for (size_t i = 0; i <= limit; ++i) {
    // A page at a time would do; texts are short.
    if (!readableMemory(address + i, 1)) return std::nullopt;
    if (address[i] == '\0') return text;
    text += address[i];
  }
  return std::nullopt;
}

// Follows only the first child of each element. A null root gives an empty chain, and `error` is
// written only on failure.
std::optional<std::vector<gauge::ElementHeader*>> elementChain(gauge::ElementHeader* root,
                                                               uint32_t headerVersion,
                                                               std::string* error) {
  std::vector<gauge::ElementHeader*> chain;
  gauge::ElementHeader* e = root;
  while (e) {
    const std::string level = "level " + std::to_string(chain.size());
    if (chain.size() == MaxChainElements) {
      *error = "its element chain has more than " + std::to_string(MaxChainElements) + " levels";
      return std::nullopt;
    }
    // With levels 0 to 2 collected, meeting level 1's element again reports that level 3 is level
    // 1.
    if (std::find(chain.begin(), chain.end(), e) != chain.end()) {
      const auto first = std::find(chain.begin(), chain.end(), e) - chain.begin();
      *error = "its element chain loops: " + level + " is level " + std::to_string(first) +
               " again (" + addressText(e) + ")";
      return std::nullopt;
    }
    // Two steps, because the full size depends on the kind stored in the header.
    if (!readableMemory(e, sizeof(gauge::ElementHeader)) ||
        !readableMemory(e, recordSize(e, headerVersion))) {
      *error = "the element at " + level + " (" + addressText(e) + ") cannot be read";
      return std::nullopt;
    }
    if (e->elementKind == gauge::ElementKindNeedle) {
      const auto* needle = reinterpret_cast<const gauge::NeedleElement*>(e);
      // The count is capped before it sizes the dial table's range below.
      if (needle->scalePointCount > MaxScalePoints) {
        *error = "the needle at " + level + " has " + std::to_string(needle->scalePointCount) +
                 " dial points; the bench takes up to " + std::to_string(MaxScalePoints);
        return std::nullopt;
      }
      if (needle->scalePointCount &&
          !readableMemory(needle->scalePoints,
                          sizeof(gauge::ScalePoint) * needle->scalePointCount)) {
        *error = "the needle at " + level + " has its dial table at " +
                 addressText(needle->scalePoints) + ", which cannot be read";
        return std::nullopt;
      }
    }
    chain.push_back(e);
    if (!e->nextElements) break;
    if (!readableMemory(e->nextElements, sizeof(gauge::ElementHeader*))) {
      *error =
          "the child list of " + level + " (" + addressText(e->nextElements) + ") cannot be read";
      return std::nullopt;
    }
    // A null first entry ends the chain just as a null list does.
    e = e->nextElements[0];
  }
  return chain;
}

bool mouseListReadable(const gauge::MouseRect* rows, std::string* error) {
  // The extra pass lets the end row follow a full MaxMouseRows rows.
  for (size_t i = 0; i <= MaxMouseRows; ++i) {
    if (!readableMemory(rows + i, sizeof(gauge::MouseRect))) {
      *error = "its mouse list's row " + std::to_string(i) + " (" + addressText(rows + i) +
               ") cannot be read";
      return false;
    }
    if (rows[i].rowKind == gauge::MouseRowEnd) return true;
  }
  *error = "its mouse list has no end row within " + std::to_string(MaxMouseRows) + " rows";
  return false;
}

}  // namespace testhost
