// Any byte image through the player's load path as far as it runs without Windows:
// the chunk scan, then the format copy and the limits that decide what is handed to
// DirectSound. No read outside the image (the sanitizers watch); whatever is found
// lies inside it; and for a clip the player would create a buffer for, every byte
// DirectSound would read lies either in the image (the samples it is filled with) or
// in the player's own format record (18 bytes and no extra).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "wave_parser.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* end = data + size;
  sound::WaveClip clip;
  if (sound::parseWave(data, size, &clip)) {
    require(clip.waveFormat && clip.waveFormat >= data + 20 && clip.formatBytes >= 14);
    require(clip.formatBytes <= static_cast<size_t>(end - clip.waveFormat));
    require(clip.waveSamples && clip.waveSamples >= data + 20 && clip.waveBytes > 0);
    require(clip.waveBytes <= static_cast<size_t>(end - clip.waveSamples));

    sound::WaveFormat f;
    if (sound::acceptClip(clip, &f)) {
      // What DirectSound is given: dwBufferBytes of samples, and a format of which it
      // reads sizeof(WAVEFORMATEX) plus extraSize bytes.
      require(clip.waveBytes <= sound::MaximumClipBytes);
      require(f.extraSize == 0 && f.formatTag == sound::WaveFormatPcm);
      require(f.channels >= 1 && f.channels <= 2);
      require(f.bitsPerSample == 8 || f.bitsPerSample == 16);
      require(f.blockAlign == f.channels * f.bitsPerSample / 8);
      require(f.samplesPerSecond >= sound::MinimumSampleRate &&
              f.samplesPerSecond <= sound::MaximumSampleRate);
      require(f.averageBytesPerSecond == f.samplesPerSecond * f.blockAlign);
    }
  }
  // The same image with some outputs not asked for takes other paths of the scan.
  uint32_t onlyBytes = 0;
  if (sound::parseWave(data, size, nullptr, nullptr, &onlyBytes)) require(onlyBytes > 0);
  const uint8_t* onlyFormat = nullptr;
  if (sound::parseWave(data, size, &onlyFormat, nullptr, nullptr))
    require(onlyFormat && onlyFormat + 14 <= end);
  return 0;
}
