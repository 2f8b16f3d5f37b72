// The RIFF/WAVE chunk scan: pure logic over a byte image, free of Windows so it can
// be fuzzed natively.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sound {

// What a clip's image holds for the player; the addresses point into the image.
struct WaveClip {
  const uint8_t* waveFormat = nullptr;   // body of the first "fmt " chunk (a WAVEFORMATEX)
  const uint8_t* waveSamples = nullptr;  // body of the "data" chunk
  uint32_t waveBytes = 0;                // its length
};

// Scans `imageLength` bytes of a RIFF/WAVE image for the requested outputs (a null
// output is not requested and counts as found). True when every requested output was
// found. The RIFF size bounds the scan as the format says; no chunk header or body is
// ever read beyond `imageLength`, and a chunk that would reach past it fails the scan.
bool parseWave(const uint8_t* image, size_t imageLength, const uint8_t** waveFormat,
               const uint8_t** waveSamples, uint32_t* waveBytes);

inline bool parseWave(const uint8_t* image, size_t imageLength, WaveClip* clip) {
  return parseWave(image, imageLength, &clip->waveFormat, &clip->waveSamples, &clip->waveBytes);
}

}  // namespace sound
