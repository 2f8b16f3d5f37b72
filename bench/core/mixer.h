// Offline playback of the clips a gauge starts: each frame advances every playing
// clip by one frame's worth of its samples, mixed into one mono track of the run.
// Free of Windows.
#pragma once

#include <cstdint>
#include <cstdio>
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
  // Mixes `seconds` of every voice and advances them; the samples (-1..1) of that
  // stretch are in block() until the next call. Without `mix` the voices are only
  // advanced, to the same places, and block() is empty: where nothing is heard or
  // recorded, nothing need be mixed.
  void advance(std::vector<Voice>& voices, double seconds, bool mix = true);
  const std::vector<float>& block() const { return block_; }

 private:
  int rate_;
  double due_ = 0;  // output samples owed, fractional
  std::vector<float> block_;
};

// Writes 16-bit mono RIFF/WAVE as the samples come, so a long run keeps no track in
// memory; the sizes in the header are filled in by close().
class WaveWriter {
 public:
  ~WaveWriter() { close(); }
  bool open(const std::string& path, int rate);
  void write(const std::vector<float>& samples);
  // Fills in the header's sizes from what the file holds; false when a write fell
  // short (a full disk) or closing failed.
  bool close();
  uint32_t samplesWritten() const { return samples_; }
  bool isOpen() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
  uint32_t samples_ = 0;
  bool failed_ = false;  // a write fell short: the file holds less than was written to it
};

}  // namespace bench
