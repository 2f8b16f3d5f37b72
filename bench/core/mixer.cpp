#include "core/mixer.h"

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
  const size_t start = 0;
  block_.assign(count, 0.0f);
  for (Voice& v : voices) {
    if (!v.playing) continue;
    const ClipFormat& f = v.format;
    // Only a layout the block align agrees with is read: with any other, a frame's
    // samples would not lie where the align says (a 16-bit mono clip with align 1
    // would be read past its end).
    const bool mixable = f.formatTag == 1 && (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
                         f.channels >= 1 && f.blockAlign == f.channels * (f.bitsPerSample / 8) &&
                         f.samplesPerSecond > 0;
    const size_t length = v.bytes->size() - v.bytes->size() % std::max<uint16_t>(1, f.blockAlign);
    if (length == 0) {
      v.playing = false;
      continue;
    }
    const size_t clipSamples = length / std::max<uint16_t>(1, f.blockAlign);
    // The common clip, 16-bit mono at the track's own rate, is added sample for sample.
    if (mixable && f.bitsPerSample == 16 && f.channels == 1 && int(f.samplesPerSecond) == rate_) {
      size_t at = v.position / 2;
      const auto* samples = reinterpret_cast<const uint8_t*>(v.bytes->data());
      float* out = block_.data() + start;
      for (size_t i = 0; i < count; ++i) {
        if (at >= clipSamples) {
          if (!v.looping) {
            v.playing = false;
            break;
          }
          at = 0;
        }
        out[i] += int16_t(samples[2 * at] | samples[2 * at + 1] << 8) * (1.0f / 32768.0f);
        ++at;
      }
      v.position = v.playing ? uint32_t(at * 2) : 0;
      continue;
    }
    // Any other rate or layout: nearest sample, channels averaged.
    double clipSample = double(v.position / std::max<uint16_t>(1, f.blockAlign));
    const double step = double(f.samplesPerSecond) / rate_;
    // The whole part of clipSample, followed by comparing as clipSample grows: on the
    // x87 each conversion of a double to an integer loads the control word twice.
    size_t index = size_t(clipSample);
    for (size_t i = 0; i < count; ++i) {
      if (clipSample >= double(clipSamples)) {
        if (!v.looping) {
          v.playing = false;
          clipSample = 0;  // a clip played to its end starts from the beginning next time
          break;
        }
        clipSample = std::fmod(clipSample, double(clipSamples));
      }
      if (clipSample >= double(index + 1)) {
        if (clipSample < double(index + 2))
          ++index;
        else
          index = size_t(clipSample);
      } else if (clipSample < double(index)) {
        index = size_t(clipSample);
      }
      if (mixable) block_[start + i] += sampleAt(*v.bytes, f, index * f.blockAlign);
      clipSample += step;
    }
    if (v.playing && clipSample >= double(clipSamples))
      clipSample = v.looping ? std::fmod(clipSample, double(clipSamples)) : clipSample;
    v.position = uint32_t(std::min(clipSample, double(clipSamples))) * f.blockAlign;
    if (!v.playing) v.position = 0;
  }
}

bool WaveWriter::open(const std::string& path, int rate) {
  close();
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return false;
  std::vector<uint8_t> b;
  putId(b, "RIFF");
  put32(b, 36);  // sizes filled in by close()
  putId(b, "WAVE");
  putId(b, "fmt ");
  put32(b, 16);
  put16(b, 1);
  put16(b, 1);
  put32(b, uint32_t(rate));
  put32(b, uint32_t(rate) * 2);
  put16(b, 2);
  put16(b, 16);
  putId(b, "data");
  put32(b, 0);
  samples_ = 0;
  failed_ = false;
  return std::fwrite(b.data(), 1, b.size(), file_) == b.size();
}

void WaveWriter::write(const std::vector<float>& samples) {
  if (!file_) return;
  std::vector<uint8_t> b;
  b.reserve(samples.size() * 2);
  for (float s : samples)
    put16(b, uint16_t(int16_t(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f))));
  // Only what reached the file counts: a full disk leaves a header that says what is
  // there, not what was meant to be.
  const size_t written = std::fwrite(b.data(), 1, b.size(), file_);
  samples_ += uint32_t(written / 2);
  if (written != b.size()) failed_ = true;
}

bool WaveWriter::close() {
  if (!file_) return true;
  std::vector<uint8_t> riff, data;
  // What is still buffered goes first, so that the sizes count only what reached the file.
  if (std::fflush(file_) != 0) failed_ = true;
  if (failed_) {
    const long end = std::ftell(file_);
    samples_ = end > 44 ? uint32_t((end - 44) / 2) : 0;
  }
  put32(riff, 36 + samples_ * 2);
  put32(data, samples_ * 2);
  bool ok = std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(riff.data(), 1, 4, file_) == 4 &&
            std::fseek(file_, 40, SEEK_SET) == 0 && std::fwrite(data.data(), 1, 4, file_) == 4;
  ok = std::fclose(file_) == 0 && ok && !failed_;
  file_ = nullptr;
  return ok;
}

}  // namespace bench
