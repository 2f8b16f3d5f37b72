// Any byte image through the chunk scan: no read outside the image (the sanitizers
// watch), and whatever is found lies inside it.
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
  const uint8_t* format = nullptr;
  const uint8_t* samples = nullptr;
  uint32_t bytes = 0;
  if (sound::parseWave(data, size, &format, &samples, &bytes)) {
    require(format && format >= data + 20 && format + 14 <= end);
    require(samples && samples >= data + 20 && bytes > 0);
    require(bytes <= static_cast<size_t>(end - samples));
  }
  // The same image with some outputs not asked for takes other paths of the scan.
  uint32_t onlyBytes = 0;
  if (sound::parseWave(data, size, nullptr, nullptr, &onlyBytes)) require(onlyBytes > 0);
  const uint8_t* onlyFormat = nullptr;
  if (sound::parseWave(data, size, &onlyFormat, nullptr, nullptr))
    require(onlyFormat && onlyFormat + 14 <= end);
  return 0;
}
