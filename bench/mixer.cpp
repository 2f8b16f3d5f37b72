#include "mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bench {
namespace {

// One sample of channel 0 (and 1, averaged) at a byte offset, -1..1.
float sampleAt(const std::vector<uint8_t>& bytes, const ClipFormat& f, size_t offset) {
  float sum = 0;
  const int channels = std::max<int>(1, f.channels);
  for (int ch = 0; ch < std::min(channels, 2); ++ch) {
    const size_t at = offset + size_t(ch) * (f.bitsPerSample / 8);
    if (f.bitsPerSample == 16 && at + 1 < bytes.size())
      sum += int16_t(bytes[at] | bytes[at + 1] << 8) / 32768.0f;
    else if (f.bitsPerSample == 8 && at < bytes.size())
      sum += (bytes[at] - 128) / 128.0f;
  }
  return sum / std::min(channels, 2);
}

void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void putId(std::vector<uint8_t>& b, const char (&id)[5]) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(id[i]));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, uint16_t(v));
  put16(b, uint16_t(v >> 16));
}

}  // namespace

void Mixer::advance(std::vector<Voice>& voices, double seconds) {
  due_ += seconds * rate_;
  const size_t count = size_t(due_);
  due_ -= double(count);
  const size_t start = track_.size();
  track_.resize(start + count, 0.0f);
  for (Voice& v : voices) {
    if (!v.playing) continue;
    const ClipFormat& f = v.format;
    const bool mixable = f.formatTag == 1 && (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
                         f.blockAlign > 0 && f.samplesPerSecond > 0;
    const size_t length = v.bytes->size() - v.bytes->size() % std::max<uint16_t>(1, f.blockAlign);
    if (length == 0) {
      v.playing = false;
      continue;
    }
    // Clip position in samples as a double, so other rates resample by nearest sample.
    double clipSample = double(v.position / std::max<uint16_t>(1, f.blockAlign));
    const double step = double(f.samplesPerSecond) / rate_;
    const size_t clipSamples = length / std::max<uint16_t>(1, f.blockAlign);
    for (size_t i = 0; i < count; ++i) {
      if (clipSample >= double(clipSamples)) {
        if (!v.looping) {
          v.playing = false;
          clipSample = 0;  // a clip played to its end starts from the beginning next time
          break;
        }
        clipSample = std::fmod(clipSample, double(clipSamples));
      }
      if (mixable) track_[start + i] += sampleAt(*v.bytes, f, size_t(clipSample) * f.blockAlign);
      clipSample += step;
    }
    if (v.playing && clipSample >= double(clipSamples))
      clipSample = v.looping ? std::fmod(clipSample, double(clipSamples)) : clipSample;
    v.position = uint32_t(std::min(clipSample, double(clipSamples))) * f.blockAlign;
    if (!v.playing) v.position = 0;
  }
}

std::vector<uint8_t> Mixer::wave() const {
  std::vector<uint8_t> b;
  const uint32_t dataBytes = uint32_t(track_.size() * 2);
  putId(b, "RIFF");
  put32(b, 36 + dataBytes);
  putId(b, "WAVE");
  putId(b, "fmt ");
  put32(b, 16);
  put16(b, 1);
  put16(b, 1);
  put32(b, uint32_t(rate_));
  put32(b, uint32_t(rate_) * 2);
  put16(b, 2);
  put16(b, 16);
  putId(b, "data");
  put32(b, dataBytes);
  for (float s : track_) {
    const float clamped = std::clamp(s, -1.0f, 1.0f);
    put16(b, uint16_t(int16_t(std::lround(clamped * 32767.0f))));
  }
  return b;
}

}  // namespace bench
