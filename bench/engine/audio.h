// What the gauges play, as the bench hears it when it runs a flight: the DirectSound
// the gauges see is a stand-in that records every buffer and call; each frame it
// plays every started clip for one frame's time into one mixed track, written as a
// WAV file as it comes, and tells which voices started and stopped and where the mix
// clipped. (The live window plays through the machine's own DirectSound instead, and
// none of this runs.)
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
  std::vector<bool> wasPlaying_;
};

}  // namespace bench
