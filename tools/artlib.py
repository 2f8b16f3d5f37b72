"""Drawing helpers shared by the modules' artwork scripts.

Every bitmap is drawn SCALE times its size in RGBA, reduced by area (each pixel
the mean of what it covers, so edges and lettering come out smooth) and written as
an 8-bit palettised BMP with a 256-colour table.

The host treats pure black (0, 0, 0) as transparent in elements that ask for it.
A smooth edge against a transparent background would be a blend with black: a dark
fringe that the host draws as it is. So a picture is finished either `opaque`
(over a colour, with no pixel left pure black) or as a `cutout`: each pixel is pure
black or the picture laid over what the host shows behind it there.

Coordinates are those of the final bitmap, in pixels, with (0, 0) the top-left
corner of the top-left pixel; a pixel's centre is at (x + 0.5, y + 0.5).
"""
import math
import os
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
BLACK = (0, 0, 0)
SCALE = 4  # supersampling of every picture
# The darkest colour an opaque pixel takes where black would vanish.
NEAR_BLACK = (1, 1, 1)


def font(size, bold=True):
    """A DejaVu Sans face, `size` pixels, at the supersampled scale."""
    name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
    return ImageFont.truetype(os.path.join(FONT_DIR, name), round(size * SCALE))


class Picture:
    """An RGBA drawing SCALE times the size of the bitmap it becomes."""

    def __init__(self, width, height, fill=(0, 0, 0, 0)):
        self.width, self.height = width, height
        if len(fill) == 3:
            fill = (*fill, 255)
        self.img = Image.new("RGBA", (width * SCALE, height * SCALE), fill)

    # Geometry in bitmap pixels.
    @staticmethod
    def pt(x, y):
        """A point for ImageDraw: it takes integer coordinates as pixel centres."""
        return (x * SCALE - 0.5, y * SCALE - 0.5)

    @staticmethod
    def box(x0, y0, x1, y1):
        """The supersampled pixels that cover [x0, x1) x [y0, y1)."""
        return [round(x0 * SCALE), round(y0 * SCALE), round(x1 * SCALE) - 1, round(y1 * SCALE) - 1]

    def paint(self, mask, fill, opacity=1.0):
        """Paints `fill` through an L mask of the drawing's size."""
        colour = Image.new("RGBA", self.img.size, (*fill[:3], 255))
        if opacity != 1.0:
            mask = mask.point(lambda a: round(a * opacity))
        colour.putalpha(mask)
        self.img.alpha_composite(colour)

    def mask(self):
        """An empty L mask of the drawing's size and its ImageDraw."""
        m = Image.new("L", self.img.size, 0)
        return m, ImageDraw.Draw(m)

    def draw(self):
        """ImageDraw on the drawing itself: shapes replace what is under them."""
        return ImageDraw.Draw(self.img)

    def reduced(self):
        """The bitmap-sized RGBA image; Pillow averages RGBA premultiplied."""
        return self.img.resize((self.width, self.height), Image.Resampling.BOX)


def circle(draw, cx, cy, r, **kw):
    draw.ellipse(Picture.box(cx - r, cy - r, cx + r, cy + r), **kw)


def ring(pic, cx, cy, r_outer, r_inner):
    """An L mask of the drawing's size: the ring between the two radii."""
    m, d = pic.mask()
    circle(d, cx, cy, r_outer, fill=255)
    if r_inner > 0:
        circle(d, cx, cy, r_inner, fill=0)
    return m


def text_mask(text, size, condense=1.0, bold=True):
    """The ink of `text` as an L image at the supersampled scale, cropped to its ink,
    narrowed to `condense` of its width (placard lettering is condensed)."""
    fnt = font(size, bold)
    left, top, right, bottom = fnt.getbbox(text)
    m = Image.new("L", (right - left + 4, bottom - top + 4), 0)
    ImageDraw.Draw(m).text((2 - left, 2 - top), text, font=fnt, fill=255)
    m = m.crop(m.getbbox())
    if condense != 1.0:
        m = m.resize((max(1, round(m.width * condense)), m.height), Image.Resampling.LANCZOS)
    return m


def place_text(pic, text, size, fill, centre_x, top=None, middle=None, condense=1.0, bold=True,
               opacity=1.0, into=None):
    """Paints text centred on centre_x with its ink's top at `top` (or its middle at
    `middle`), bitmap pixels. Returns the ink box in bitmap pixels. With `into` (an L
    mask of the drawing's size) the ink is added to that mask instead."""
    m = text_mask(text, size, condense, bold)
    x = round(centre_x * SCALE - m.width / 2)
    y = round(top * SCALE) if top is not None else round(middle * SCALE - m.height / 2)
    full = Image.new("L", pic.img.size, 0)
    full.paste(m, (x, y))
    if into is not None:
        into.paste(ImageChops.lighter(into, full))
    else:
        pic.paint(full, fill, opacity)
    return (x / SCALE, y / SCALE, (x + m.width) / SCALE, (y + m.height) / SCALE)


def glow(mask, radius):
    """A soft halo of a mask, `radius` bitmap pixels wide."""
    return mask.filter(ImageFilter.GaussianBlur(radius * SCALE))


def gradient(size, degrees, low=0, high=255):
    """An L image of `size` running from `low` to `high` in the direction
    `degrees` clockwise from straight up (high where it points)."""
    n = 64
    ux, uy = math.sin(math.radians(degrees)), -math.cos(math.radians(degrees))
    reach = abs(ux) + abs(uy)
    small = Image.new("L", (n, n))
    small.putdata([round(low + (high - low) * (1 + ((x + 0.5) / n * 2 - 1) * ux / reach
                                               + ((y + 0.5) / n * 2 - 1) * uy / reach) / 2)
                   for y in range(n) for x in range(n)])
    return small.resize(size, Image.Resampling.BILINEAR)


def polar(cx, cy, radius, degrees_clockwise_from_up):
    a = math.radians(degrees_clockwise_from_up)
    return (cx + radius * math.sin(a), cy - radius * math.cos(a))


def _lift_black(rgb):
    """Pure black pixels become NEAR_BLACK: the picture stays opaque there."""
    r, g, b = rgb.split()
    black = ImageChops.lighter(ImageChops.lighter(r, g), b).point(lambda v: 255 if v == 0 else 0)
    out = rgb.copy()
    out.paste(NEAR_BLACK, (0, 0), black)
    return out


def opaque(rgba, under=BLACK):
    """A finished picture with every pixel shown: laid over `under`, pure black
    lifted to NEAR_BLACK."""
    base = Image.new("RGBA", rgba.size, (*under, 255))
    base.alpha_composite(rgba)
    return _lift_black(base.convert("RGB"))


def cutout(rgba, behind, threshold=0.25):
    """A finished picture for an element whose pure black is transparent. Where the
    picture covers less than `threshold` of a pixel, the pixel is pure black (the
    host shows what is behind); elsewhere it is the picture laid over `behind`, the
    colour or RGB image the host shows behind it, never pure black."""
    if isinstance(behind, tuple):
        behind = Image.new("RGB", rgba.size, behind)
    base = behind.convert("RGBA")
    base.alpha_composite(rgba)
    shown = _lift_black(base.convert("RGB"))
    out = Image.new("RGB", rgba.size, BLACK)
    covered = rgba.getchannel("A").point(lambda a: 255 if a >= threshold * 255 else 0)
    out.paste(shown, (0, 0), covered)
    return out


def palettised(img):
    """8-bit palette image with a 256-colour table: exact colours when there are 256
    or fewer; otherwise pure black keeps index 0 and the other pixels share 255
    colours, none of them pure black, so that nothing vanishes that was drawn."""
    rgb = img.convert("RGB")
    pixels = list(rgb.getdata())
    colours = sorted(set(pixels), key=lambda c: (c != BLACK, c))
    if len(colours) <= 256:
        index = {c: i for i, c in enumerate(colours)}
        palette = [v for c in colours for v in c]
        out = Image.new("P", rgb.size)
        out.putdata([index[p] for p in pixels])
    else:
        shown = [p for p in pixels if p != BLACK]
        strip = Image.new("RGB", (len(shown), 1))
        strip.putdata(shown)
        q = strip.quantize(colors=255, method=Image.Quantize.MAXCOVERAGE, kmeans=4,
                           dither=Image.Dither.NONE)
        table = q.getpalette()[: 255 * 3]
        table += [0] * (255 * 3 - len(table))
        for i in range(0, len(table), 3):
            if table[i:i + 3] == [0, 0, 0]:
                table[i:i + 3] = list(NEAR_BLACK)
        palette = [0, 0, 0] + table
        found = iter(q.getdata())
        out = Image.new("P", rgb.size)
        out.putdata([0 if p == BLACK else next(found) + 1 for p in pixels])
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
