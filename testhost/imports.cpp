#include "testhost/imports.h"

#include <cstdint>
#include <cstring>

namespace testhost {

void** importSlot(HMODULE module, const char* dll, const char* function, unsigned ordinal) {
  auto* base = reinterpret_cast<uint8_t*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress) return nullptr;
  for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       desc->Name; ++desc) {
    if (_stricmp(reinterpret_cast<const char*>(base + desc->Name), dll) != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA32*>(
        base + (desc->OriginalFirstThunk ? desc->OriginalFirstThunk : desc->FirstThunk));
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + desc->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      const bool byOrdinal = names->u1.Ordinal & IMAGE_ORDINAL_FLAG32;
      const bool match = byOrdinal ? IMAGE_ORDINAL32(names->u1.Ordinal) == ordinal
                                   : std::strcmp(reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
                                                     base + names->u1.AddressOfData)
                                                     ->Name,
                                                 function) == 0;
      if (match) return reinterpret_cast<void**>(&slots->u1.Function);
    }
  }
  return nullptr;
}

namespace {

void writeSlot(void** slot, void* value) {
  DWORD previous = 0;
  VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous);
  *slot = value;
  VirtualProtect(slot, sizeof *slot, previous, &previous);
}

}  // namespace

ImportPatch::ImportPatch(HMODULE module, const char* dll, const char* function, unsigned ordinal,
                         void* replacement)
    : slot_(importSlot(module, dll, function, ordinal)) {
  if (!slot_) return;
  original_ = *slot_;
  writeSlot(slot_, replacement);
}

ImportPatch::~ImportPatch() {
  if (slot_) writeSlot(slot_, original_);
}

}  // namespace testhost
