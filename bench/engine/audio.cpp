#include "engine/audio.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace bench {
namespace {

// A clip's voice as the frame leaves it, told in the report's words: "spoken" when the
// gauge started it while it was not playing, "stops" when it was playing (or was just
// started) and plays no more. `wasPlaying` becomes what it is now.
void tellVoice(EventLog& events, int frame, const std::string& clipName, size_t index, bool started,
               bool playing, bool& wasPlaying) {
  if (started == wasPlaying && playing == wasPlaying) return;
  const std::string words =
      spokenWords(clipName.empty() ? "clip " + std::to_string(index) : clipName);
  if (started && !wasPlaying)
    events.note(frame, EventKind::Voice, words, true, "\u201C" + words + "\u201D spoken");
  if ((wasPlaying || started) && !playing)
    events.note(frame, EventKind::Voice, words, false, "\u201C" + words + "\u201D stops");
  wasPlaying = playing;
}

}  // namespace

StandInSound::StandInSound() {
  device_.maxBuffers = MaxSoundBuffers;
}

StandInSound::~StandInSound() {
  detach();
}

void StandInSound::detach() {
  naming_.reset();
  hook_.reset();
}

void StandInSound::attach(HMODULE module) {
  hook_ = std::make_unique<testhost::DirectSoundHook>(module, &device_);
  naming_ = std::make_unique<ClipNaming>(module, &device_.nextName);
}

void StandInSound::frame(int frame, int rate, EventLog& events) {
  const size_t clips = device_.buffers.size();
  started_.resize(clips, false);
  wasPlaying_.resize(clips, false);
  // Which clips the gauges started in this frame. The device's log is only needed
  // for this frame.
  for (const testhost::SoundEvent& e : device_.events)
    if (e.kind == testhost::SoundEvent::Kind::Play) started_[size_t(e.clip)] = true;
  device_.events.clear();
  // Advance every playing clip by one frame of sound. A clip that neither plays, nor
  // was started, nor played last frame has nothing to advance or tell: most of a
  // gauge's clips are silent most of the time.
  voices_.clear();
  active_.clear();
  for (size_t i = 0; i < clips; ++i) {
    const auto& b = device_.buffers[i];
    if (!b->playing && !started_[i] && !wasPlaying_[i]) continue;
    const WAVEFORMATEX& f = b->format;
    active_.push_back(i);
    voices_.push_back({&b->memory,
                       {f.wFormatTag, f.nChannels, static_cast<uint32_t>(f.nSamplesPerSec),
                        f.wBitsPerSample, f.nBlockAlign},
                       static_cast<uint32_t>(b->position),
                       b->playing,
                       b->looping});
  }
  // Mixed only for a track that is recorded: a run without audio advances the clips
  // to the same places, and with nothing mixed nothing can clip.
  mixer_.advance(voices_, 1.0 / rate, track_.isOpen());
  track_.write(mixer_.block());
  // Voices over each other can sum past full scale: the track clips there.
  const auto clipped = std::count_if(mixer_.block().begin(), mixer_.block().end(),
                                     [](float s) { return std::fabs(s) >= 1.0f; });
  if (clipped)
    events.note(frame, EventKind::Mix, "mix clipped", true,
                "the mix clipped: " + std::to_string(clipped) +
                    (clipped == 1 ? " sample" : " samples") + " at full scale",
                int(clipped));
  for (size_t k = 0; k < active_.size(); ++k) {
    const size_t i = active_[k];
    auto& b = device_.buffers[i];
    b->position = voices_[k].position;
    b->playing = voices_[k].playing;
    bool was = wasPlaying_[i];
    tellVoice(events, frame, b->name, i, started_[i], b->playing, was);
    wasPlaying_[i] = was;
    started_[i] = false;
  }
}

// A wrapper's QueryInterface: for IUnknown and its own interface the wrapper itself
// (the real object's count taken, as the wrapper's counts are the real one's), for
// anything else the real object's answer.
template <class Interface>
HRESULT queryWrapper(Interface* wrapper, Interface* real, REFIID iid, REFIID own, void** out) {
  if (!real) return E_NOINTERFACE;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, own)) {
    real->AddRef();
    *out = wrapper;
    return S_OK;
  }
  return real->QueryInterface(iid, out);
}

// One of the module's sound buffers: every call forwarded to the real buffer, which
// plays as the device can; what the module asks of it (its status, its position) is
// answered as the stand-in answers, from the clip played for its length in frames
// (WatchedSound::frame), so that the gauges decide frame by frame as in `run`.
class WatchedBuffer : public IDirectSoundBuffer {
 public:
  WatchedBuffer(WatchedDevice& device, IDirectSoundBuffer* real, std::string clipName,
                const ClipFormat& clipFormat, size_t bytes)
      : name(std::move(clipName)), format(clipFormat), clip(bytes), device_(device), real_(real) {}
  // The real buffer, or null once the module released it (or its device) for the
  // last time.
  IDirectSoundBuffer* real() const { return real_; }
  void gone() { real_ = nullptr; }

  std::string name;           // the clip the module looked up last when it made this
  ClipFormat format;          // as the module made it
  std::vector<uint8_t> clip;  // as long as the buffer; what the mixer plays through
  uint32_t position = 0;      // in bytes, as the stand-in keeps it
  bool played = false;        // a Play that went through since the last frame
  bool playing = false;       // as the module's calls and the frames played leave it
  bool looping = false;
  bool wasPlaying = false;

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    return queryWrapper<IDirectSoundBuffer>(this, real_, iid, IID_IDirectSoundBuffer, out);
  }
  STDMETHOD_(ULONG, AddRef)() override { return real_ ? real_->AddRef() : 0; }
  STDMETHOD_(ULONG, Release)() override {
    if (!real_) return 0;
    const ULONG left = real_->Release();
    if (left == 0) {
      real_ = nullptr;
      playing = false;
    }
    return left;
  }
  STDMETHOD(GetCaps)(LPDSBCAPS caps) override {
    return forward(&IDirectSoundBuffer::GetCaps, caps);
  }
  STDMETHOD(GetCurrentPosition)(LPDWORD play, LPDWORD write) override {
    if (!real_) return DSERR_INVALIDCALL;
    if (play) *play = position;
    if (write) *write = position;
    return DS_OK;
  }
  STDMETHOD(GetFormat)(LPWAVEFORMATEX format, DWORD size, LPDWORD written) override {
    return forward(&IDirectSoundBuffer::GetFormat, format, size, written);
  }
  STDMETHOD(GetVolume)(LPLONG volume) override {
    return forward(&IDirectSoundBuffer::GetVolume, volume);
  }
  STDMETHOD(GetPan)(LPLONG pan) override { return forward(&IDirectSoundBuffer::GetPan, pan); }
  STDMETHOD(GetFrequency)(LPDWORD frequency) override {
    return forward(&IDirectSoundBuffer::GetFrequency, frequency);
  }
  STDMETHOD(GetStatus)(LPDWORD status) override {
    if (!real_) return DSERR_INVALIDCALL;
    *status = (playing ? DSBSTATUS_PLAYING : 0) | (playing && looping ? DSBSTATUS_LOOPING : 0);
    return DS_OK;
  }
  STDMETHOD(Initialize)(LPDIRECTSOUND device, LPCDSBUFFERDESC description) override;
  STDMETHOD(Lock)
  (DWORD offset, DWORD bytes, LPVOID* first, LPDWORD firstBytes, LPVOID* second,
   LPDWORD secondBytes, DWORD flags) override {
    return forward(&IDirectSoundBuffer::Lock, offset, bytes, first, firstBytes, second, secondBytes,
                   flags);
  }
  STDMETHOD(Play)(DWORD reserved1, DWORD reserved2, DWORD flags) override {
    // A clip played to its end in frames may still sound from the device's buffer for
    // a moment: it starts again from where the frames have it, as it does in `run`.
    DWORD status = 0;
    if (real_ && !playing && SUCCEEDED(real_->GetStatus(&status)) && (status & DSBSTATUS_PLAYING)) {
      real_->Stop();
      real_->SetCurrentPosition(position);
    }
    const HRESULT result = forward(&IDirectSoundBuffer::Play, reserved1, reserved2, flags);
    if (SUCCEEDED(result)) {
      played = playing = true;
      looping = flags & DSBPLAY_LOOPING;
    }
    return result;
  }
  STDMETHOD(SetCurrentPosition)(DWORD to) override {
    const HRESULT result = forward(&IDirectSoundBuffer::SetCurrentPosition, to);
    if (SUCCEEDED(result)) position = to;
    return result;
  }
  STDMETHOD(SetFormat)(LPCWAVEFORMATEX format) override {
    return forward(&IDirectSoundBuffer::SetFormat, format);
  }
  STDMETHOD(SetVolume)(LONG volume) override {
    return forward(&IDirectSoundBuffer::SetVolume, volume);
  }
  STDMETHOD(SetPan)(LONG pan) override { return forward(&IDirectSoundBuffer::SetPan, pan); }
  STDMETHOD(SetFrequency)(DWORD frequency) override {
    return forward(&IDirectSoundBuffer::SetFrequency, frequency);
  }
  STDMETHOD(Stop)() override {
    const HRESULT result = forward(&IDirectSoundBuffer::Stop);
    if (SUCCEEDED(result)) playing = false;
    return result;
  }
  STDMETHOD(Unlock)(LPVOID first, DWORD firstBytes, LPVOID second, DWORD secondBytes) override {
    return forward(&IDirectSoundBuffer::Unlock, first, firstBytes, second, secondBytes);
  }
  STDMETHOD(Restore)() override { return forward(&IDirectSoundBuffer::Restore); }

 private:
  // A call on a buffer already released fails, where the real one's memory is gone.
  template <class... P, class... A>
  HRESULT forward(HRESULT (STDMETHODCALLTYPE IDirectSoundBuffer::*method)(P...), A... args) {
    return real_ ? (real_->*method)(args...) : DSERR_INVALIDCALL;
  }
  WatchedDevice& device_;
  IDirectSoundBuffer* real_;
};

// The device the module was handed: every call forwarded to the real device; the
// buffers it creates (and duplicates) wrapped, named and kept in creation order.
class WatchedDevice : public IDirectSound {
 public:
  WatchedDevice(IDirectSound* real, std::string& nextName) : nextName_(nextName), real_(real) {}

  std::vector<std::unique_ptr<WatchedBuffer>> buffers;

  // The real buffer behind one of ours, or `buffer` itself when it is not ours.
  IDirectSoundBuffer* unwrapped(IDirectSoundBuffer* buffer) const {
    for (const auto& b : buffers)
      if (b.get() == buffer) return b->real();
    return buffer;
  }
  IDirectSound* real() const { return real_; }

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    return queryWrapper<IDirectSound>(this, real_, iid, IID_IDirectSound, out);
  }
  STDMETHOD_(ULONG, AddRef)() override { return real_ ? real_->AddRef() : 0; }
  STDMETHOD_(ULONG, Release)() override {
    if (!real_) return 0;
    const ULONG left = real_->Release();
    // The device's last release takes its buffers with it.
    if (left == 0) {
      real_ = nullptr;
      for (auto& b : buffers) {
        b->gone();
        b->playing = false;
      }
    }
    return left;
  }
  STDMETHOD(CreateSoundBuffer)
  (LPCDSBUFFERDESC description, LPLPDIRECTSOUNDBUFFER out, IUnknown* outer) override {
    if (!real_) return DSERR_INVALIDCALL;
    const HRESULT result = real_->CreateSoundBuffer(description, out, outer);
    if (FAILED(result) || !out || !*out) return result;
    // Named as the stand-in names its buffers: the clip looked up last, used once.
    ClipFormat format;
    if (const WAVEFORMATEX* f = description->lpwfxFormat)
      format = {f->wFormatTag, f->nChannels, static_cast<uint32_t>(f->nSamplesPerSec),
                f->wBitsPerSample, f->nBlockAlign};
    *out = keep(*out, nextName_, format, description->dwBufferBytes);
    nextName_.clear();
    return result;
  }
  STDMETHOD(GetCaps)(LPDSCAPS caps) override {
    return real_ ? real_->GetCaps(caps) : DSERR_INVALIDCALL;
  }
  STDMETHOD(DuplicateSoundBuffer)
  (LPDIRECTSOUNDBUFFER original, LPLPDIRECTSOUNDBUFFER duplicate) override {
    if (!real_) return DSERR_INVALIDCALL;
    const HRESULT result = real_->DuplicateSoundBuffer(unwrapped(original), duplicate);
    if (FAILED(result) || !duplicate || !*duplicate) return result;
    std::string name;
    ClipFormat format;
    size_t bytes = 0;
    for (const auto& b : buffers)
      if (b.get() == original) name = b->name, format = b->format, bytes = b->clip.size();
    *duplicate = keep(*duplicate, name, format, bytes);
    return result;
  }
  STDMETHOD(SetCooperativeLevel)(HWND window, DWORD level) override {
    return real_ ? real_->SetCooperativeLevel(window, level) : DSERR_INVALIDCALL;
  }
  STDMETHOD(Compact)() override { return real_ ? real_->Compact() : DSERR_INVALIDCALL; }
  STDMETHOD(GetSpeakerConfig)(LPDWORD config) override {
    return real_ ? real_->GetSpeakerConfig(config) : DSERR_INVALIDCALL;
  }
  STDMETHOD(SetSpeakerConfig)(DWORD config) override {
    return real_ ? real_->SetSpeakerConfig(config) : DSERR_INVALIDCALL;
  }
  STDMETHOD(Initialize)(LPCGUID guid) override {
    return real_ ? real_->Initialize(guid) : DSERR_INVALIDCALL;
  }

 private:
  IDirectSoundBuffer* keep(IDirectSoundBuffer* real, const std::string& name,
                           const ClipFormat& format, size_t bytes) {
    buffers.push_back(std::make_unique<WatchedBuffer>(*this, real, name, format, bytes));
    return buffers.back().get();
  }
  std::string& nextName_;
  IDirectSound* real_;
};

HRESULT WatchedBuffer::Initialize(LPDIRECTSOUND device, LPCDSBUFFERDESC description) {
  if (!real_) return DSERR_INVALIDCALL;
  // The real buffer is given the real device behind ours.
  return real_->Initialize(device == &device_ ? device_.real() : device, description);
}

namespace {

WatchedSound* activeWatch = nullptr;

}  // namespace

WatchedSound::WatchedSound() = default;

WatchedSound::~WatchedSound() {
  detach();
}

// DirectSoundCreate is dsound's ordinal 1.
void WatchedSound::attach(HMODULE module) {
  if (activeWatch && activeWatch != this)
    throw std::logic_error("bench: only one WatchedSound at a time");
  patch_ = std::make_unique<testhost::ImportPatch>(module, "dsound.dll", "DirectSoundCreate", 1,
                                                   reinterpret_cast<void*>(&WatchedSound::create));
  naming_ = std::make_unique<ClipNaming>(module, &nextName_);
  activeWatch = this;
}

void WatchedSound::detach() {
  naming_.reset();
  patch_.reset();
  if (activeWatch == this) activeWatch = nullptr;
}

HRESULT WINAPI WatchedSound::create(LPCGUID guid, LPDIRECTSOUND* out, LPUNKNOWN outer) {
  WatchedSound* watch = activeWatch;
  if (!watch || !watch->patch_ || !watch->patch_->original()) return DSERR_NODRIVER;
  const auto realCreate = reinterpret_cast<decltype(&DirectSoundCreate)>(watch->patch_->original());
  IDirectSound* real = nullptr;
  const HRESULT result = realCreate(guid, &real, outer);
  if (FAILED(result) || !real) {
    watch->device_ = SoundDevice::Missing;
    if (out) *out = real;
    return result;
  }
  watch->device_ = SoundDevice::Opened;
  watch->devices_.push_back(std::make_unique<WatchedDevice>(real, watch->nextName_));
  *out = watch->devices_.back().get();
  return result;
}

void WatchedSound::frame(int frame, int rate, EventLog& events) {
  // Every clip advanced by one frame of sound, as the stand-in's mixer advances its
  // own: the same arithmetic, so each one-shot ends in the frame it ends in `run`.
  voices_.clear();
  for (const auto& device : devices_)
    for (const auto& b : device->buffers)
      voices_.push_back({&b->clip, b->format, b->position, b->playing, b->looping});
  // The machine's device plays them: here they are only advanced.
  mixer_.advance(voices_, 1.0 / rate, false);
  size_t index = 0;
  for (const auto& device : devices_)
    for (const auto& b : device->buffers) {
      const size_t i = index++;
      b->position = voices_[i].position;
      b->playing = voices_[i].playing;
      tellVoice(events, frame, b->name, i, b->played, b->playing, b->wasPlaying);
      b->played = false;
    }
}

}  // namespace bench
