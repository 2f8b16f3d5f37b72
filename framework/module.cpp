#include "gauge/module.h"

#include <windows.h>

extern "C" {
constinit gauge::ImportTable ImportTable = {{
    {.entryId = gauge::PanelServicesEntryId, .entryPointer = nullptr},
    {.entryId = 0, .entryPointer = nullptr},
}};
}

namespace gauge {

uint16_t hostControlWord = ModuleControlWord;

void moduleInit() {}
void moduleDeinit() {}

void installMouseList(MouseRect* rects, GaugeHeader* gauge,
                      const StaticImageElement610& rootImage) {
  // Address arithmetic on the host's pointer, not pointer arithmetic: the module
  // never dereferences it, whatever the host stored.
  auto* referenceSize =
      reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(rootImage.imageData) + 4);
  panel().mouseListInstall(rects, gauge, referenceSize);
  panel().mouseListRegister(rects, gauge);
}

void removeMouseList(MouseRect* rects, GaugeHeader* gauge) {
  panel().mouseListUnregister(rects, gauge);
}

}  // namespace gauge

// The records are static data; there is nothing to set up or tear down.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}
