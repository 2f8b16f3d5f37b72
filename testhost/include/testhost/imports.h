// Replacing one imported function of a loaded module, for as long as the patch
// lives: how the hosts watch what a module does with the system's services.
#pragma once

#include <windows.h>

namespace testhost {

// The import address table slot through which `module` calls `function` of `dll`
// (matched by name, or by `ordinal` when the import is by ordinal), or null.
void** importSlot(HMODULE module, const char* dll, const char* function, unsigned ordinal);

class ImportPatch {
 public:
  ImportPatch(HMODULE module, const char* dll, const char* function, unsigned ordinal,
              void* replacement);
  ~ImportPatch();
  ImportPatch(const ImportPatch&) = delete;
  ImportPatch& operator=(const ImportPatch&) = delete;
  bool installed() const { return slot_ != nullptr; }
  void* original() const { return original_; }

 private:
  void** slot_ = nullptr;
  void* original_ = nullptr;
};

}  // namespace testhost
