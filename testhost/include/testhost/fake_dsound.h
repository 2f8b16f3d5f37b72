// A stand-in for DirectSound's device and buffers that records what a module does
// with its clips, and a hook that hands it to a loaded module in place of the real
// DirectSoundCreate. Buffers are numbered in the order they were created.
#pragma once

#include <windows.h>
// windows.h first: mmreg.h and dsound.h need its types.
#include <dsound.h>
#include <mmreg.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "testhost/imports.h"

namespace testhost {

struct SoundEvent {
  enum class Kind : uint8_t { Play, Stop, SetPosition, Release };
  Kind kind;
  int clip;        // creation order of the buffer
  uint32_t value;  // Play: flags; SetPosition: position
  bool operator==(const SoundEvent&) const = default;
};
std::ostream& operator<<(std::ostream& out, const SoundEvent& e);

class FakeDirectSound;

class FakeSoundBuffer : public IDirectSoundBuffer {
 public:
  enum class LockMode { OneRegion, TwoRegions, Fails };

  FakeSoundBuffer(FakeDirectSound& device, int clip, const DSBUFFERDESC& description);

  int clip() const { return clip_; }
  DWORD bytes() const { return static_cast<DWORD>(memory.size()); }
  // A clip played once ends when the test says so.
  void finishPlaying() { playing = false; }

  LockMode lockMode = LockMode::OneRegion;
  bool statusFails = false;
  bool playing = false;
  bool looping = false;
  DWORD position = 0;
  ULONG references = 1;
  int unlocks = 0;
  std::vector<uint8_t> memory;
  WAVEFORMATEX format{};  // copied at creation: the caller's may not outlive the call
  std::string name;       // what the host knows the clip by, if anything

  STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return ++references; }
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(GetCaps)(LPDSBCAPS) override { return E_NOTIMPL; }
  STDMETHOD(GetCurrentPosition)(LPDWORD play, LPDWORD write) override;
  STDMETHOD(GetFormat)(LPWAVEFORMATEX, DWORD, LPDWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetVolume)(LPLONG) override { return E_NOTIMPL; }
  STDMETHOD(GetPan)(LPLONG) override { return E_NOTIMPL; }
  STDMETHOD(GetFrequency)(LPDWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetStatus)(LPDWORD status) override;
  STDMETHOD(Initialize)(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return E_NOTIMPL; }
  STDMETHOD(Lock)
  (DWORD, DWORD bytes, LPVOID* first, LPDWORD firstBytes, LPVOID* second, LPDWORD secondBytes,
   DWORD) override;
  STDMETHOD(Play)(DWORD, DWORD, DWORD flags) override;
  STDMETHOD(SetCurrentPosition)(DWORD position) override;
  STDMETHOD(SetFormat)(LPCWAVEFORMATEX) override { return E_NOTIMPL; }
  STDMETHOD(SetVolume)(LONG) override { return E_NOTIMPL; }
  STDMETHOD(SetPan)(LONG) override { return E_NOTIMPL; }
  STDMETHOD(SetFrequency)(DWORD) override { return E_NOTIMPL; }
  STDMETHOD(Stop)() override;
  STDMETHOD(Unlock)(LPVOID, DWORD, LPVOID, DWORD) override;
  STDMETHOD(Restore)() override { return E_NOTIMPL; }

 private:
  FakeDirectSound& device_;
  int clip_;
};

// What Wine's DirectSound answers when asked for a secondary buffer of this
// description: DS_OK, or the error it refuses it with.
HRESULT secondaryBufferAnswer(const DSBUFFERDESC& description);

class FakeDirectSound : public IDirectSound {
 public:
  bool refuseFormat = false;     // refuses even what DirectSound would take
  size_t maxBuffers = SIZE_MAX;  // more buffers than this are refused, as out of memory
  FakeSoundBuffer::LockMode lockMode = FakeSoundBuffer::LockMode::OneRegion;
  ULONG references = 1;
  std::vector<DSBUFFERDESC> descriptions;  // every CreateSoundBuffer, accepted or not
  std::vector<std::unique_ptr<FakeSoundBuffer>> buffers;
  std::vector<SoundEvent> events;
  std::string nextName;  // given to the next buffer created

  FakeSoundBuffer& buffer(int clip) { return *buffers.at(static_cast<size_t>(clip)); }
  // Events since `from`, for looking at one frame at a time.
  std::vector<SoundEvent> eventsSince(size_t from) const {
    return {events.begin() + static_cast<std::ptrdiff_t>(from), events.end()};
  }

  STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return ++references; }
  STDMETHOD_(ULONG, Release)() override { return --references; }
  STDMETHOD(CreateSoundBuffer)
  (LPCDSBUFFERDESC description, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN) override;
  STDMETHOD(GetCaps)(LPDSCAPS) override { return E_NOTIMPL; }
  STDMETHOD(DuplicateSoundBuffer)(LPDIRECTSOUNDBUFFER, LPDIRECTSOUNDBUFFER*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(SetCooperativeLevel)(HWND, DWORD) override { return DS_OK; }
  STDMETHOD(Compact)() override { return E_NOTIMPL; }
  STDMETHOD(GetSpeakerConfig)(LPDWORD) override { return E_NOTIMPL; }
  STDMETHOD(SetSpeakerConfig)(DWORD) override { return E_NOTIMPL; }
  STDMETHOD(Initialize)(LPCGUID) override { return E_NOTIMPL; }

 private:
  friend class FakeSoundBuffer;
  void record(SoundEvent::Kind kind, int clip, uint32_t value) {
    events.push_back({kind, clip, value});
  }
};

// While alive, the module's imported DirectSoundCreate hands out `device` (or fails,
// with `device` null, as when there is no sound card). One hook at a time.
class DirectSoundHook {
 public:
  DirectSoundHook(HMODULE module, FakeDirectSound* device);
  ~DirectSoundHook();
  DirectSoundHook(const DirectSoundHook&) = delete;
  DirectSoundHook& operator=(const DirectSoundHook&) = delete;

  bool installed() const { return patch_.installed(); }
  int creations() const { return creations_; }

 private:
  static HRESULT WINAPI create(LPCGUID, LPDIRECTSOUND* out, LPUNKNOWN);
  ImportPatch patch_;
  FakeDirectSound* device_ = nullptr;
  int creations_ = 0;
};

}  // namespace testhost
