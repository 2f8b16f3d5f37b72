// The floor under the GPWS module's clip loading: the calls its load path must make
// for the twenty clips, in their order, and nothing else. And a profile of where a
// load's time goes, call by call, for the floor and for the built module alike.
#pragma once

#include <windows.h>
// windows.h first: dsound.h needs its types.
#include <dsound.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "testhost/imports.h"

namespace floor_load {

// The module's own table: the same names, in the same order.
inline const char* const clipPaths[20] = {
    ".\\Sound\\KX_915_pull_up.wav",         ".\\Sound\\KX_915_sink_rate.wav",
    ".\\Sound\\KX_915_terrain.wav",         ".\\Sound\\KX_915_dont_sink.wav",
    ".\\Sound\\KX_915_too_low_terrain.wav", ".\\Sound\\KX_915_too_low_gear.wav",
    ".\\Sound\\KX_915_too_low_flaps.wav",   ".\\Sound\\KX_915_glideslope.wav",
    "Sound\\ZOLM_Boeing_2500ft.wav",        "Sound\\ZOLM_Boeing_1000ft.wav",
    ".\\Sound\\ZOLM_Boeing_500ft.wav",      ".\\Sound\\ZOLM_Boeing_400ft.wav",
    ".\\Sound\\ZOLM_Boeing_300ft.wav",      ".\\Sound\\ZOLM_Boeing_200ft.wav",
    ".\\Sound\\ZOLM_Boeing_100ft.wav",      ".\\Sound\\ZOLM_Boeing_50ft.wav",
    ".\\Sound\\ZOLM_Boeing_40ft.wav",       ".\\Sound\\ZOLM_Boeing_30ft.wav",
    ".\\Sound\\ZOLM_Boeing_20ft.wav",       ".\\Sound\\ZOLM_Boeing_10ft.wav",
};

// The rows of a profile. The module's imports give the first ones; what it does
// through DirectSound's interfaces and in its own code is "the rest".
enum Call {
  CallDirectSoundCreate,
  CallGetActiveWindow,
  CallFindResource,
  CallCreateFile,
  CallGetFileSize,
  CallGetFileSizeEx,
  CallCreateFileMapping,
  CallMapView,
  CallCloseHandle,
  CallUnmapView,
  CallVirtualQuery,
  CallRest,
  CallCount,
};
inline const char* const callNames[CallCount] = {
    "DirectSoundCreate", "GetActiveWindow", "FindResourceA",      "CreateFileA",
    "GetFileSize",       "GetFileSizeEx",   "CreateFileMappingA", "MapViewOfFile",
    "CloseHandle",       "UnmapViewOfFile", "VirtualQuery",       "the rest",
};

using clock_type = std::chrono::steady_clock;

struct Profile {
  double seconds[CallCount] = {};
  int calls[CallCount] = {};
  void add(Call call, clock_type::time_point since) {
    seconds[call] += std::chrono::duration<double>(clock_type::now() - since).count();
    ++calls[call];
  }
};

// How the floor makes each call: as it is, or timed into a profile.
struct Untimed {
  template <class F>
  auto operator()(Call, F&& f) {
    return f();
  }
};
struct Timed {
  Profile& profile;
  template <class F>
  auto operator()(Call call, F&& f) {
    const auto start = clock_type::now();
    auto result = f();
    profile.add(call, start);
    return result;
  }
};

// The RIFF scan as the load path has it: from byte 12 to the RIFF size's end, the
// first "fmt " body (at least 14 bytes) and the first non-empty "data" body. It
// trusts the sizes, as the build's own clips may be trusted.
inline bool scanWave(const uint8_t* image, const WAVEFORMATEX** format, const uint8_t** samples,
                     uint32_t* bytes) {
  auto word = [](const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  };
  *format = nullptr;
  *samples = nullptr;
  *bytes = 0;
  if (std::memcmp(image, "RIFF", 4) != 0 || std::memcmp(image + 8, "WAVE", 4) != 0) return false;
  const uint8_t* end = image + 8 + word(image + 4);
  for (const uint8_t* cursor = image + 12; cursor < end;) {
    const uint32_t size = word(cursor + 4);
    const uint8_t* body = cursor + 8;
    if (std::memcmp(cursor, "fmt ", 4) == 0 && !*format) {
      if (size < 14) return false;
      *format = reinterpret_cast<const WAVEFORMATEX*>(body);
      if (*samples) return true;
    } else if (std::memcmp(cursor, "data", 4) == 0 && *bytes == 0) {
      *samples = body;
      *bytes = size;
      if (*format) return true;
    }
    cursor = body + ((size + 1) & ~1u);
  }
  return false;
}

struct Load {
  IDirectSound* device = nullptr;
  IDirectSoundBuffer* buffers[20] = {};
  void release() {
    for (IDirectSoundBuffer*& b : buffers)
      if (b) b->Release(), b = nullptr;
    if (device) device->Release(), device = nullptr;
  }
};

// The device, then each clip: looked for among the module's raw-data resources (it
// has none), opened, mapped read-only, scanned, and copied into a static buffer of
// its own between Lock and Unlock; the view unmapped. Every file must be there.
template <class Make>
void load(Load& out, HMODULE resourceModule, Make make) {
  make(CallDirectSoundCreate, [&] { return DirectSoundCreate(nullptr, &out.device, nullptr); });
  HWND window = make(CallGetActiveWindow, [] { return GetActiveWindow(); });
  make(CallRest, [&] { return out.device->SetCooperativeLevel(window, DSSCL_NORMAL); });
  for (int i = 0; i < 20; ++i) {
    const char* name = clipPaths[i];
    make(CallFindResource,
         [&] { return FindResourceA(resourceModule, name, reinterpret_cast<LPCSTR>(RT_RCDATA)); });
    HANDLE file = make(CallCreateFile, [&] {
      return CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    });
    HANDLE mapping = make(CallCreateFileMapping, [&] {
      return CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    });
    make(CallCloseHandle, [&] { return CloseHandle(file); });
    const void* view =
        make(CallMapView, [&] { return MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0); });
    make(CallCloseHandle, [&] { return CloseHandle(mapping); });
    make(CallRest, [&] {
      const WAVEFORMATEX* format;
      const uint8_t* samples;
      uint32_t bytes;
      scanWave(static_cast<const uint8_t*>(view), &format, &samples, &bytes);
      DSBUFFERDESC description{};
      description.dwSize = sizeof description;
      description.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN |
                            DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
      description.dwBufferBytes = bytes;
      description.lpwfxFormat = const_cast<WAVEFORMATEX*>(format);
      out.device->CreateSoundBuffer(&description, &out.buffers[i], nullptr);
      void *first, *second;
      DWORD firstBytes, secondBytes;
      out.buffers[i]->Lock(0, bytes, &first, &firstBytes, &second, &secondBytes, 0);
      std::memcpy(first, samples, firstBytes);
      if (secondBytes) std::memcpy(second, samples + firstBytes, secondBytes);
      return out.buffers[i]->Unlock(first, firstBytes, second, secondBytes);
    });
    make(CallUnmapView, [&] { return UnmapViewOfFile(view); });
  }
}

// Every clip file is there to be loaded: the floor checks nothing on its way.
inline bool allClipsPresent() {
  for (const char* name : clipPaths)
    if (GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) return false;
  return true;
}

// The built module's calls of the load path's imports, timed into a profile for as
// long as an ImportTimer lives.
namespace timed {

inline Profile* profile = nullptr;
inline void* original[CallCount] = {};

template <Call call, class F, class... A>
auto forward(A... a) {
  const auto start = clock_type::now();
  const auto result = reinterpret_cast<F*>(original[call])(a...);
  profile->add(call, start);
  return result;
}

inline HRESULT WINAPI directSoundCreate(LPCGUID g, LPDIRECTSOUND* d, LPUNKNOWN u) {
  return forward<CallDirectSoundCreate, decltype(DirectSoundCreate)>(g, d, u);
}
inline HWND WINAPI getActiveWindow() {
  return forward<CallGetActiveWindow, decltype(GetActiveWindow)>();
}
inline HRSRC WINAPI findResourceA(HMODULE m, LPCSTR n, LPCSTR t) {
  return forward<CallFindResource, decltype(FindResourceA)>(m, n, t);
}
inline HANDLE WINAPI createFileA(LPCSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c,
                                 DWORD f, HANDLE t) {
  return forward<CallCreateFile, decltype(CreateFileA)>(n, a, s, sa, c, f, t);
}
inline DWORD WINAPI getFileSize(HANDLE f, LPDWORD high) {
  return forward<CallGetFileSize, decltype(GetFileSize)>(f, high);
}
inline BOOL WINAPI getFileSizeEx(HANDLE f, PLARGE_INTEGER s) {
  return forward<CallGetFileSizeEx, decltype(GetFileSizeEx)>(f, s);
}
inline HANDLE WINAPI createFileMappingA(HANDLE f, LPSECURITY_ATTRIBUTES sa, DWORD p, DWORD h,
                                        DWORD l, LPCSTR n) {
  return forward<CallCreateFileMapping, decltype(CreateFileMappingA)>(f, sa, p, h, l, n);
}
inline LPVOID WINAPI mapViewOfFile(HANDLE m, DWORD a, DWORD h, DWORD l, SIZE_T n) {
  return forward<CallMapView, decltype(MapViewOfFile)>(m, a, h, l, n);
}
inline BOOL WINAPI closeHandle(HANDLE h) {
  return forward<CallCloseHandle, decltype(CloseHandle)>(h);
}
inline BOOL WINAPI unmapViewOfFile(LPCVOID v) {
  return forward<CallUnmapView, decltype(UnmapViewOfFile)>(v);
}
inline SIZE_T WINAPI virtualQuery(LPCVOID a, PMEMORY_BASIC_INFORMATION m, SIZE_T n) {
  return forward<CallVirtualQuery, decltype(VirtualQuery)>(a, m, n);
}

}  // namespace timed

class ImportTimer {
 public:
  ImportTimer(HMODULE module, Profile& into) {
    timed::profile = &into;
    struct Import {
      Call call;
      const char* dll;
      const char* function;
      void* replacement;
    };
    const Import imports[] = {
        {CallDirectSoundCreate, "dsound.dll", "DirectSoundCreate",
         reinterpret_cast<void*>(&timed::directSoundCreate)},
        {CallGetActiveWindow, "user32.dll", "GetActiveWindow",
         reinterpret_cast<void*>(&timed::getActiveWindow)},
        {CallFindResource, "kernel32.dll", "FindResourceA",
         reinterpret_cast<void*>(&timed::findResourceA)},
        {CallCreateFile, "kernel32.dll", "CreateFileA",
         reinterpret_cast<void*>(&timed::createFileA)},
        {CallGetFileSize, "kernel32.dll", "GetFileSize",
         reinterpret_cast<void*>(&timed::getFileSize)},
        {CallGetFileSizeEx, "kernel32.dll", "GetFileSizeEx",
         reinterpret_cast<void*>(&timed::getFileSizeEx)},
        {CallCreateFileMapping, "kernel32.dll", "CreateFileMappingA",
         reinterpret_cast<void*>(&timed::createFileMappingA)},
        {CallMapView, "kernel32.dll", "MapViewOfFile",
         reinterpret_cast<void*>(&timed::mapViewOfFile)},
        {CallCloseHandle, "kernel32.dll", "CloseHandle",
         reinterpret_cast<void*>(&timed::closeHandle)},
        {CallUnmapView, "kernel32.dll", "UnmapViewOfFile",
         reinterpret_cast<void*>(&timed::unmapViewOfFile)},
        {CallVirtualQuery, "kernel32.dll", "VirtualQuery",
         reinterpret_cast<void*>(&timed::virtualQuery)},
    };
    for (const Import& i : imports) {
      auto patch =
          std::make_unique<testhost::ImportPatch>(module, i.dll, i.function, 0, i.replacement);
      if (!patch->installed()) continue;  // an import the module does not make
      timed::original[i.call] = patch->original();
      patches_.push_back(std::move(patch));
    }
  }
  ~ImportTimer() { timed::profile = nullptr; }
  ImportTimer(const ImportTimer&) = delete;
  ImportTimer& operator=(const ImportTimer&) = delete;

 private:
  std::vector<std::unique_ptr<testhost::ImportPatch>> patches_;
};

}  // namespace floor_load
