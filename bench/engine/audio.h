// What the gauges play, as the bench hears it. When it runs a flight the DirectSound
// the gauges see is a stand-in that records every buffer and call; each frame it
// plays every started clip for one frame's time into one mixed track, written as a
// WAV file as it comes, and tells which voices started and stopped and where the mix
// clipped. The live window plays through the machine's own DirectSound instead,
// watched: the gauges' calls go through to the real device, and each frame tells the
// same voice events, in the same words, with nothing mixed or recorded.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/mixer.h"
#include "engine/gauge_calls.h"
#include "testhost/fake_dsound.h"

namespace bench {

// Sound buffers a gauge can make the bench keep, at most.
inline constexpr size_t MaxSoundBuffers = 256;

class StandInSound {
 public:
  StandInSound();
  ~StandInSound();
  // Hands the stand-in to `module` for its DirectSoundCreate, and names the buffers
  // after the clips the module loads; the first module that imports DirectSound.
  void attach(HMODULE module);
  bool attached() const { return hook_ != nullptr; }
  // Whether the module has asked for a device (and been handed the stand-in).
  bool asked() const { return hook_ && hook_->creations() > 0; }
  // The module's imports as they were, before it goes.
  void detach();
  // Writes what the gauges play into a WAV file from now on; false when it cannot.
  bool record(const std::string& path) { return track_.open(path, mixer_.rate()); }
  bool finish() { return track_.close(); }
  // One frame, 1/rate s, of every playing clip: mixed into the track, and the voices
  // that started or stopped and the clipping of the mix told in `events`.
  void frame(int frame, int rate, EventLog& events);
  testhost::FakeDirectSound& device() { return device_; }

 private:
  testhost::FakeDirectSound device_;
  std::unique_ptr<testhost::DirectSoundHook> hook_;
  std::unique_ptr<ClipNaming> naming_;
  Mixer mixer_;
  WaveWriter track_;
  std::vector<bool> started_;
  std::vector<Voice> voices_;
  std::vector<size_t> active_;  // the buffer of each voice
  std::vector<bool> wasPlaying_;
};

// What became of the one device the gauges' sound module asks for when it connects.
enum class SoundDevice {
  NotAsked,  // no module asked (none imports DirectSound, or none has connected yet)
  Opened,    // DirectSoundCreate gave it a device
  Missing,   // DirectSoundCreate failed: no sound card, or none ALSA can reach
};

class WatchedDevice;

// The machine's own DirectSound, watched: the module's DirectSoundCreate opens the
// real device and hands the module a forwarding device of the bench's own, whose
// buffers forward every call to the real ones, which play as the device can. What the
// module asks of a buffer, whether it plays and where, is answered as the stand-in
// answers it: each frame plays every clip for one frame's time through a mixer of its
// own (nothing heard from it), so the gauges decide frame for frame as in `run`
// whatever the device's latency or speed, and the voices that started and stopped
// are told as StandInSound tells them. Buffers are named after the clips the module
// loads, as the stand-in's are.
class WatchedSound {
 public:
  WatchedSound();
  ~WatchedSound();
  WatchedSound(const WatchedSound&) = delete;
  WatchedSound& operator=(const WatchedSound&) = delete;
  // Watches `module`'s DirectSoundCreate; the first module that imports DirectSound.
  // One at a time.
  void attach(HMODULE module);
  bool attached() const { return patch_ != nullptr; }
  // The module's imports as they were, before it goes.
  void detach();
  // One frame, 1/rate s, of every clip as the stand-in plays it; the voices that
  // started (a Play since the last frame on a buffer not playing then) and stopped
  // told in `events`, in the stand-in's words and order.
  void frame(int frame, int rate, EventLog& events);
  SoundDevice device() const { return device_; }

 private:
  static HRESULT WINAPI create(LPCGUID guid, LPDIRECTSOUND* out, LPUNKNOWN outer);
  std::unique_ptr<testhost::ImportPatch> patch_;
  std::unique_ptr<ClipNaming> naming_;
  // Every device the module was handed, with its buffers, in creation order: each
  // frame looks at every buffer the module made, released or not, and they all live
  // as long as the watch.
  std::vector<std::unique_ptr<WatchedDevice>> devices_;
  std::string nextName_;
  SoundDevice device_ = SoundDevice::NotAsked;
  Mixer mixer_;
  std::vector<Voice> voices_;
};

}  // namespace bench
