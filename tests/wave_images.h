// Small RIFF/WAVE images built in memory, and the table of scan cases over them.
// Free of Windows: the player's tests and the fuzzer's seed corpus share it.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace waveimages {

using Bytes = std::vector<uint8_t>;

inline void putWord(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void putHalf(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

struct Chunk {
  std::string id;  // four characters
  Bytes body;
  std::optional<uint32_t> declaredSize = {};  // when the header should lie
  bool pad = true;                            // write the pad byte of an odd body
};

// A WAVEFORMATEX body: PCM unless told otherwise, `size` bytes long.
inline Bytes format(size_t size = 16, uint16_t tag = 1, uint16_t channels = 1,
                    uint32_t rate = 22050, uint16_t bits = 16) {
  Bytes b;
  putHalf(b, tag);
  putHalf(b, channels);
  putWord(b, rate);
  putWord(b, rate * channels * bits / 8);
  putHalf(b, static_cast<uint16_t>(channels * bits / 8));
  putHalf(b, bits);
  b.resize(size, 0);
  return b;
}

// An extensible format body: 40 bytes unless cut, with a PCM sub-format unless told.
inline Bytes extensible(uint16_t channels = 1, uint32_t rate = 22050, uint16_t bits = 16,
                        uint16_t validBits = 16, bool pcm = true, uint16_t extraSize = 22,
                        size_t size = 40) {
  Bytes b = format(16, 0xFFFE, channels, rate, bits);
  putHalf(b, extraSize);
  putHalf(b, validBits);
  putWord(b, channels == 1 ? 0x4 : 0x3);  // channel mask
  const uint8_t pcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                               0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  b.insert(b.end(), pcmGuid, pcmGuid + 16);
  if (!pcm) b[24] = 0x03;  // IEEE float
  b.resize(size, 0);
  return b;
}

// A format body with one field set to a value of its own, at a byte offset.
inline Bytes withHalf(Bytes b, size_t offset, uint16_t v) {
  b[offset] = static_cast<uint8_t>(v);
  b[offset + 1] = static_cast<uint8_t>(v >> 8);
  return b;
}
inline Bytes withWord(Bytes b, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}

inline Bytes samples(size_t count, uint8_t seed = 1) {
  Bytes b(count);
  for (size_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// The image: magic, RIFF size (the true one unless given), form, then the chunks.
inline Bytes riff(const std::vector<Chunk>& chunks, std::optional<uint32_t> riffSize = {},
                  const char* form = "WAVE", const char* magic = "RIFF") {
  Bytes b(magic, magic + 4);
  putWord(b, 0);
  b.insert(b.end(), form, form + 4);
  for (const Chunk& c : chunks) {
    b.insert(b.end(), c.id.begin(), c.id.end());
    putWord(b, c.declaredSize.value_or(static_cast<uint32_t>(c.body.size())));
    b.insert(b.end(), c.body.begin(), c.body.end());
    if (c.pad && c.body.size() % 2) b.push_back(0);
  }
  const uint32_t size = riffSize.value_or(static_cast<uint32_t>(b.size() - 8));
  std::memcpy(&b[4], &size, 4);  // little-endian hosts only, as the player's are
  return b;
}

struct ScanCase {
  const char* name;
  Bytes image;
  bool found;
  size_t formatOffset = 0;   // where the format body starts, when found
  size_t samplesOffset = 0;  // where the data body starts, when found
  uint32_t bytes = 0;
};

// Offsets: the first chunk header is at 12, its body at 20.
inline std::vector<ScanCase> scanCases() {
  const Bytes fmt16 = format(16);
  return {
      {"plain", riff({{"fmt ", fmt16}, {"data", samples(100)}}), true, 20, 44, 100},
      {"data before fmt", riff({{"data", samples(50)}, {"fmt ", fmt16}}), true, 78, 20, 50},
      {"fmt of 14 bytes", riff({{"fmt ", format(14)}, {"data", samples(10)}}), true, 20, 42, 10},
      {"fmt of 13 bytes fails even before a good one",
       riff({{"fmt ", format(13)}, {"fmt ", fmt16}, {"data", samples(10)}}), false},
      {"odd chunk and its pad skipped",
       riff({{"LIST", samples(3)}, {"fmt ", fmt16}, {"data", samples(8)}}), true, 32, 56, 8},
      {"other form type", riff({{"fmt ", fmt16}, {"data", samples(8)}}, {}, "WAVX"), false},
      {"big-endian RIFX", riff({{"fmt ", fmt16}, {"data", samples(8)}}, {}, "WAVE", "RIFX"), false},
      {"only data chunk empty", riff({{"fmt ", fmt16}, {"data", {}}}), false},
      {"empty data then a full one", riff({{"fmt ", fmt16}, {"data", {}}, {"data", samples(6)}}),
       true, 20, 52, 6},
      {"empty data, full data, then fmt",
       riff({{"data", {}}, {"data", samples(6)}, {"fmt ", fmt16}}), true, 42, 28, 6},
      {"RIFF size ends the scan before data", riff({{"fmt ", fmt16}, {"data", samples(8)}}, 4 + 24),
       false},
      {"RIFF size larger than the file", riff({{"fmt ", fmt16}, {"data", samples(8)}}, 100000),
       true, 20, 44, 8},
      {"no fmt", riff({{"data", samples(8)}}), false},
      {"no data", riff({{"fmt ", fmt16}}), false},
      {"chunk ids are exact", riff({{"FMT ", fmt16}, {"DATA", samples(8)}}), false},
      {"fmt without its blank", riff({{std::string("fmt\0", 4), fmt16}, {"data", samples(8)}}),
       false},
      {"odd last data chunk without its pad",
       riff({{"fmt ", fmt16}, {"data", samples(7), {}, false}}), true, 20, 44, 7},
      // Sizes that point outside the image: never read, always a failure.
      {"data longer than the file", riff({{"fmt ", fmt16}, {"data", samples(10), 1000}}), false},
      {"data size near 4 GiB", riff({{"fmt ", fmt16}, {"data", samples(10), 0xFFFFFFFF}}), false},
      {"skipped chunk longer than the file",
       riff({{"LIST", samples(4), 0x7FFFFFF0}, {"fmt ", fmt16}, {"data", samples(8)}}), false},
      {"fmt longer than the file", riff({{"fmt ", fmt16, 4000}}, 100000), false},
      {"header cut short",
       [&] {
         Bytes b = riff({{"fmt ", fmt16}, {"data", samples(8)}}, 100000);
         b.resize(b.size() - 8 - 4);  // data header only half there
         return b;
       }(),
       false},
      {"shorter than a RIFF header", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A'}, false},
      {"empty image", Bytes{}, false},
  };
}

struct FormatCase {
  const char* name;
  Bytes body;  // the "fmt " chunk's body, exactly as long as the chunk says
  bool played;
};

// "fmt " bodies and whether the player plays them. Played ones come out as plain PCM
// with the body's channels, rate and bits.
inline std::vector<FormatCase> formatCases() {
  const Bytes pcm16 = format(16);
  return {
      {"16-bit mono, 16-byte body", pcm16, true},
      {"8-bit mono", format(16, 1, 1, 11025, 8), true},
      {"16-bit stereo", format(16, 1, 2, 44100, 16), true},
      {"8-bit stereo", format(16, 1, 2, 22050, 8), true},
      {"18-byte body, extra size 0", format(18), true},
      {"extra size 2 within a 20-byte body", withHalf(format(20), 16, 2), true},
      {"extra size 65535 past an 18-byte body", withHalf(format(18), 16, 65535), false},
      {"extra size 2 past an 18-byte body", withHalf(format(18), 16, 2), false},
      {"14-byte body: no bits per sample", format(14), false},
      {"24 bits", format(16, 1, 1, 22050, 24), false},
      {"32 bits", format(16, 1, 1, 22050, 32), false},
      {"4 bits", format(16, 1, 1, 22050, 4), false},
      {"no channels", format(16, 1, 0), false},
      {"3 channels", format(16, 1, 3), false},
      {"block align 1 for 16-bit mono", withHalf(pcm16, 12, 1), false},
      {"block align 0", withHalf(pcm16, 12, 0), false},
      {"byte rate one too many", withWord(pcm16, 8, 44101), false},
      {"byte rate 0", withWord(pcm16, 8, 0), false},
      {"rate 1 Hz", format(16, 1, 1, 1), false},
      {"rate 3999 Hz", format(16, 1, 1, 3999), false},
      {"rate 4000 Hz", format(16, 1, 1, 4000), true},
      {"rate 96000 Hz", format(16, 1, 1, 96000), true},
      {"rate 96001 Hz", format(16, 1, 1, 96001), false},
      {"rate 0xFFFFFFFF", withWord(withWord(pcm16, 4, 0xFFFFFFFF), 8, 0xFFFFFFFE), false},
      {"tag 0", format(16, 0), false},
      {"ADPCM", format(20, 2, 1, 22050, 4), false},
      {"IEEE float", format(16, 3, 1, 22050, 32), false},
      {"tag 0x1234", format(16, 0x1234), false},
      {"extensible PCM", extensible(), true},
      {"extensible PCM, 12 valid bits of 16", extensible(1, 22050, 16, 12), true},
      {"extensible PCM stereo 8-bit", extensible(2, 44100, 8, 8), true},
      {"extensible float", extensible(1, 22050, 32, 32, false), false},
      {"extensible, more valid bits than bits", extensible(1, 22050, 16, 24), false},
      {"extensible, extra size 0", extensible(1, 22050, 16, 16, true, 0, 18), false},
      {"extensible, 16-byte body", extensible(1, 22050, 16, 16, true, 22, 16), false},
      {"extensible, extra size past a 30-byte body", extensible(1, 22050, 16, 16, true, 22, 30),
       false},
  };
}

}  // namespace waveimages
