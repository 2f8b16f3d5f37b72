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

void Mixer::advance(std::vector<Voice>& voices, double seconds, bool mix) {
  due_ += seconds * rate_;
  const size_t count = size_t(due_);
  due_ -= double(count);
  block_.assign(mix ? count : 0, 0.0f);
  const uint64_t out = uint64_t(rate_);
  for (Voice& v : voices) {
    if (!v.playing) continue;
    const ClipFormat& f = v.format;
    // Only a layout the block align agrees with is read: with any other, a frame's
    // samples would not lie where the align says (a 16-bit mono clip with align 1
    // would be read past its end).
    const bool mixable = f.formatTag == 1 && (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
                         f.channels >= 1 && f.blockAlign == f.channels * (f.bitsPerSample / 8) &&
                         f.samplesPerSecond > 0;
    const uint64_t align = std::max<uint16_t>(1, f.blockAlign);
    const uint64_t length = v.bytes->size() - v.bytes->size() % align;
    if (length == 0) {
      v.playing = false;
      continue;
    }
    const uint64_t clipSamples = length / align;
    // Output sample i of the frame plays the clip's sample at or before its time,
    // start + floor(i * in / out), in whole numbers: a voice keeps its place in whole
    // samples as a device does, and lands on the same one whether the frame is mixed
    // or only advanced.
    const uint64_t in = f.samplesPerSecond;
    const uint64_t start = v.position / align;
    if (mix && mixable) {
      const uint64_t whole = in / out, part = in % out;
      uint64_t index = start, owed = 0;
      const bool plain16 = f.bitsPerSample == 16 && f.channels == 1;
      const uint8_t* bytes = v.bytes->data();
      for (size_t i = 0; i < count; ++i) {
        if (index >= clipSamples) {
          if (!v.looping) break;
          index %= clipSamples;
        }
        // The common clip, 16-bit mono, is read in place; any other layout with its
        // channels averaged.
        block_[i] += plain16
                         ? int16_t(bytes[2 * index] | bytes[2 * index + 1] << 8) * (1.0f / 32768.0f)
                         : sampleAt(*v.bytes, f, size_t(index * align));
        index += whole;
        owed += part;
        if (owed >= out) {
          owed -= out;
          ++index;
        }
      }
    }
    if (count == 0) continue;
    // A clip played once stops in the frame that would read past its end, and starts
    // from the beginning next time.
    if (!v.looping && start + (count - 1) * in / out >= clipSamples) {
      v.playing = false;
      v.position = 0;
      continue;
    }
    const uint64_t end = start + count * in / out;
    v.position = uint32_t((v.looping ? end % clipSamples : std::min(end, clipSamples)) * align);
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
