#!/usr/bin/env python3
"""Writes bench/drawing/chart_font.h: DejaVu Sans at 11 pixels, printable ASCII, as 4-bit
coverage, for the lettering of the envelope's PNG charts. Run again only to change
the face or size: the header is kept in the sources so that the bench builds
without Pillow."""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

SIZE = 11
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def main(out):
    font = ImageFont.truetype(FONT, SIZE)
    ascent, descent = font.getmetrics()
    height = ascent + descent
    rows = []
    for code in range(32, 127):
        ch = chr(code)
        advance = round(font.getlength(ch))
        left, _, right, _ = font.getbbox(ch)
        left = min(left, 0)
        width = max(1, right - left)
        img = Image.new("L", (width, height), 0)
        ImageDraw.Draw(img).text((-left, 0), ch, font=font, fill=255)
        cover = "".join("0123456789abcdef"[img.getpixel((x, y)) >> 4]
                        for y in range(height) for x in range(width))
        rows.append('    {%d, %d, %d, "%s"},  // %s' % (advance, width, left, cover,
                                                      {" ": "space", "\\": "backslash"}.get(ch, ch)))
    text = [
        "// DejaVu Sans at %d pixels, printable ASCII: each glyph's advance, its width and" % SIZE,
        "// left offset in pixels, and its coverage row by row, one hex digit a pixel.",
        "// Written by tools/make_chart_font.py.",
        "#pragma once",
        "",
        "namespace bench::chartfont {",
        "",
        "inline constexpr int Height = %d, Ascent = %d;" % (height, ascent),
        "",
        "struct Glyph {",
        "  int advance, width, left;",
        "  const char* cover;",
        "};",
        "",
        "// From ' ' (32) to '~' (126).",
        "// clang-format off",
        "inline constexpr Glyph Glyphs[] = {",
        *rows,
        "};",
        "// clang-format on",
        "",
        "}  // namespace bench::chartfont",
        "",
    ]
    with open(out, "w") as f:
        f.write("\n".join(text))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else
         os.path.join(os.path.dirname(__file__), "..", "bench", "drawing", "chart_font.h"))
