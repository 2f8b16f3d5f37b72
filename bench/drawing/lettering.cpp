/*
 * Letters text into an image from a table of glyphs. glyphOf() decodes one character for both
 * textWidth() and letter(), so measuring and drawing skip the same characters and anchored text
 * lines up with its width.
 */
#include "drawing/lettering.h"

#include "drawing/chart_font.h"

namespace bench {
namespace {

// The glyph of a character, typographic quotes as plain ones; null for the rest of
// what is not ASCII.
const chartfont::Glyph* glyphOf(const std::string& text, size_t& i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
      (text[i + 2] == '\x9C' || text[i + 2] == '\x9D')) {
    // Moves to the quote's third byte; the caller's ++i then steps past it. Other non-ASCII bytes
    // are skipped one at a time.
    i += 2;
    c = '"';
  } else if (c >= 0x80) {
    return nullptr;
  }
  return c >= 32 && c < 127 ? &chartfont::Glyphs[c - 32] : nullptr;
}

}  // namespace

int textWidth(const std::string& text) {
  int w = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (const chartfont::Glyph* g = glyphOf(text, i)) w += g->advance;
  return w;
}

void letter(Image& img, int x, int y, const std::string& text, uint32_t colour, int anchor,
            bool up) {
  const int w = textWidth(text);
  int pen = anchor == 1 ? -w / 2 : anchor == 2 ? -w : 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const chartfont::Glyph* g = glyphOf(text, i);
    if (!g) continue;
    for (int gy = 0; gy < chartfont::Height; ++gy)
      for (int gx = 0; gx < g->width; ++gx) {
        const char h = g->cover[gy * g->width + gx];
        const int a = h <= '9' ? h - '0' : h - 'a' + 10;
        if (!a) continue;
        const int u = pen + g->left + gx;
        // Reading upwards, progress along the text lowers y and glyph rows run to the right.
        const int px = up ? x + gy : x + u, py = up ? y - u : y + gy;
        if (px < 0 || py < 0 || px >= img.width || py >= img.height) continue;
        uint32_t& p = img.at(px, py);
        uint32_t out = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
          const int bg = int(p >> shift & 0xFF), fg = int(colour >> shift & 0xFF);
          // Coverage runs from 0 to 15: at 5, a channel of 255 over 0 gives 255 * 5 / 15 = 85, and
          // at 15 the colour replaces the background.
          out |= uint32_t((bg * (15 - a) + fg * a) / 15) << shift;
        }
        p = out;
      }
    pen += g->advance;
  }
}

}  // namespace bench
