"""Drawing helpers shared by the modules' artwork scripts.

Every bitmap is drawn in RGB (optionally supersampled) and written as an 8-bit
palettised BMP. Pixels drawn pure black stay exactly (0, 0, 0): the host treats
pure black as transparent in elements that ask for it.
"""
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
BLACK = (0, 0, 0)


def font(size, bold=True):
    name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
    return ImageFont.truetype(os.path.join(FONT_DIR, name), size)


def canvas(width, height, background=BLACK, scale=1):
    """An RGB image and its drawing context, `scale` times the final size."""
    img = Image.new("RGB", (width * scale, height * scale), background)
    return img, ImageDraw.Draw(img)


def reduce(img, scale):
    """Back to the final size; areas drawn pure black stay pure black."""
    if scale == 1:
        return img
    return img.resize((img.width // scale, img.height // scale), Image.Resampling.BOX)


def text_centered(draw, xy, text, fnt, fill):
    """Draws text centred on xy (middle of its ink box)."""
    left, top, right, bottom = draw.textbbox((0, 0), text, font=fnt)
    x = xy[0] - (left + right) / 2
    y = xy[1] - (top + bottom) / 2
    draw.text((x, y), text, font=fnt, fill=fill)


def polar(centre, radius, degrees_clockwise_from_up):
    a = math.radians(degrees_clockwise_from_up)
    return (centre[0] + radius * math.sin(a), centre[1] - radius * math.cos(a))


def palettised(img):
    """8-bit palette image: exact colours when there are 256 or fewer, otherwise a
    median-cut palette of 255 colours with index 0 kept for the pure black pixels."""
    rgb = img.convert("RGB")
    pixels = list(rgb.getdata())
    colours = sorted(set(pixels), key=lambda c: (c != BLACK, c))
    if len(colours) <= 256:
        index = {c: i for i, c in enumerate(colours)}
        palette = [v for c in colours for v in c]
        out = Image.new("P", rgb.size)
        out.putdata([index[p] for p in pixels])
    else:
        q = rgb.quantize(colors=255, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
        palette = [0, 0, 0] + q.getpalette()[: 255 * 3]
        out = Image.new("P", rgb.size)
        out.putdata([0 if p == BLACK else i + 1 for p, i in zip(pixels, q.getdata())])
    palette += [0] * (768 - len(palette))
    out.putpalette(palette)
    return out


def save(img, outdir, name):
    os.makedirs(outdir, exist_ok=True)
    palettised(img).save(os.path.join(outdir, name), "BMP")


def outdir_from_args():
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} OUTPUT_DIR")
    return sys.argv[1]

