// Offline playback of the clips a gauge starts: each frame advances every playing
// clip by one frame's worth of its samples, mixed into one mono track of the run.
// Free of Windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct ClipFormat {
  uint16_t formatTag = 1;  // only PCM is mixed; other formats play silently
  uint16_t channels = 1;
  uint32_t samplesPerSecond = 22050;
  uint16_t bitsPerSample = 16;
  uint16_t blockAlign = 2;
};

// One clip's playback state, as the device keeps it.
struct Voice {
  const std::vector<uint8_t>* bytes;
  ClipFormat format;
  uint32_t position;  // byte position, advanced
  bool playing;       // cleared when a clip played once reaches its end
  bool looping;
};

class Mixer {
 public:
  explicit Mixer(int outputRate = 22050) : rate_(outputRate) {}
  int rate() const { return rate_; }
  // Mixes `seconds` of every voice into the track and advances them.
  void advance(std::vector<Voice>& voices, double seconds);
  const std::vector<float>& track() const { return track_; }
  // 16-bit mono RIFF/WAVE of the whole run.
  std::vector<uint8_t> wave() const;

 private:
  int rate_;
  double due_ = 0;  // output samples owed, fractional
  std::vector<float> track_;
};

}  // namespace bench
