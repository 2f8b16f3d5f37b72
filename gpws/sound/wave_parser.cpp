#include "wave_parser.h"

#include <cstring>

namespace sound {
namespace {

constexpr uint32_t MinimumFormatBytes = 14;

uint32_t readWord(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool isId(const uint8_t* p, const char (&id)[5]) {
  return std::memcmp(p, id, 4) == 0;
}

}  // namespace

bool parseWave(const uint8_t* image, size_t imageLength, const uint8_t** waveFormat,
               const uint8_t** waveSamples, uint32_t* waveBytes) {
  if (waveFormat) *waveFormat = nullptr;
  if (waveSamples) *waveSamples = nullptr;
  if (waveBytes) *waveBytes = 0;
  auto allFound = [&] {
    return (!waveFormat || *waveFormat) && (!waveSamples || *waveSamples) &&
           (!waveBytes || *waveBytes);
  };

  if (!image || imageLength < 12) return false;
  if (!isId(image, "RIFF") || !isId(image + 8, "WAVE")) return false;

  // 64-bit offsets: no size in the image can wrap them on a 32-bit build.
  const uint64_t length = imageLength;
  const uint64_t endBound = 8 + uint64_t{readWord(image + 4)};
  uint64_t cursor = 12;
  while (cursor < endBound) {
    if (cursor + 8 > length) return false;
    const uint8_t* header = image + cursor;
    const uint32_t bodySize = readWord(header + 4);
    const uint64_t body = cursor + 8;
    if (body + bodySize > length) return false;

    if (isId(header, "fmt ") && waveFormat && !*waveFormat) {
      // The first "fmt " decides: a short one fails the scan even if another follows.
      if (bodySize < MinimumFormatBytes) return false;
      *waveFormat = image + body;
      if (allFound()) return true;
    } else if (isId(header, "data") &&
               ((waveSamples && !*waveSamples) || (waveBytes && *waveBytes == 0))) {
      // An empty "data" chunk is not found; a later one takes its place.
      if (waveSamples) *waveSamples = image + body;
      if (waveBytes) *waveBytes = bodySize;
      if (allFound()) return true;
    }
    // Bodies are padded to an even length; the pad may be missing at the very end.
    cursor = body + ((uint64_t{bodySize} + 1) & ~uint64_t{1});
  }
  return false;
}

}  // namespace sound
