"""Draws the GPWS gauge's four bitmaps (74 pixels wide):

4592  74 x 74  both lights unlit (the background)
4593  74 x 36  the below-glideslope light lit: BELOW G/S over P-INHIBIT in amber
4594  74 x 38  the below-glideslope light unlit and pressed in (its button held)
4595  74 x 37  the GPWS light lit: PULL UP in red

The lit pictures lie over the background where the lights are: 4595 at row 0,
4593 at row 38, 4594 at row 37 (one row past the gauge's bottom). Each is drawn
whole, housing and all, with no pixel pure black: the host would show the
background through it."""
import os
import sys

from PIL import ImageChops, ImageFilter

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import artlib  # noqa: E402
from artlib import Picture  # noqa: E402

W = 74
CELL = 37  # rows of one light: the upper at row 0, the lower at row 37

HOUSING = (32, 32, 35)
HIGHLIGHT = (66, 66, 72)
SHADOW = (14, 14, 16)
GAP = (8, 8, 9)

# Per colour: unlit face and legend, lit face (centre, edge), legend, hot core, glow.
RED = dict(face=(42, 17, 15), legend=(100, 52, 46),
           lit_centre=(150, 22, 12), lit_edge=(96, 10, 6),
           lit_legend=(255, 72, 48), lit_core=(255, 196, 170), lit_glow=(255, 40, 16))
AMBER = dict(face=(40, 32, 15), legend=(108, 90, 48),
             lit_centre=(150, 96, 6), lit_edge=(100, 60, 2),
             lit_legend=(255, 196, 44), lit_core=(255, 240, 178), lit_glow=(255, 170, 0))

UPPER = (("PULL UP", 13.7, 13),)  # text, size (caps 10 pixels), top row
LOWER = (("BELOW G/S", 9.6, 9), ("P-INHIBIT", 9.6, 20))  # caps 7 pixels

LENS = (4, 4, W - 4, CELL - 4)  # the lens within its cell: x0, y0, x1, y1


def housing(pic, top):
    """The light's frame: raised, lit from above, with the button's recess."""
    d = pic.draw()
    d.rectangle(Picture.box(0, top, W, top + CELL), fill=(*HOUSING, 255))
    d.rectangle(Picture.box(0, top, W, top + 1), fill=(*HIGHLIGHT, 255))
    d.rectangle(Picture.box(0, top, 1, top + CELL), fill=(*HIGHLIGHT, 255))
    d.rectangle(Picture.box(0, top + CELL - 1, W, top + CELL), fill=(*SHADOW, 255))
    d.rectangle(Picture.box(W - 1, top, W, top + CELL), fill=(*SHADOW, 255))
    x0, y0, x1, y1 = LENS
    d.rounded_rectangle(Picture.box(x0 - 1.5, top + y0 - 1.5, x1 + 1.5, top + y1 + 1.5),
                        radius=2.5 * artlib.SCALE, fill=(*GAP, 255))


def lens_mask(pic, top, shift=0):
    m, md = pic.mask()
    x0, y0, x1, y1 = LENS
    md.rounded_rectangle(Picture.box(x0, top + y0 + shift, x1, top + y1 + shift),
                         radius=1.5 * artlib.SCALE, fill=255)
    return m


def legend_mask(pic, top, lines, shift=0):
    m, _ = pic.mask()
    for text, size, row in lines:
        artlib.place_text(pic, text, size, None, W / 2, top=top + row + shift, condense=0.9, into=m)
    return m


def glass(pic, top, shift=0):
    """The lens's glass catches the light along its upper part."""
    sheen = artlib.gradient(pic.img.size, 0, 0, 255).point(lambda v: max(0, v - 150) * 2)
    pic.paint(ImageChops.multiply(lens_mask(pic, top, shift), sheen), (255, 255, 255),
              opacity=0.10)


def light(pic, top, colours, lines, state):
    """One light in its cell from row `top`: 'unlit', 'lit' or 'pressed'."""
    housing(pic, top)
    shift = 1 if state == "pressed" else 0
    lens = lens_mask(pic, top, shift)
    legend = legend_mask(pic, top, lines, shift)
    if state == "lit":
        # The lamp behind the lens: brightest in the middle, the legend brighter
        # still, glowing, its strokes white-hot in their middles.
        pic.paint(lens, colours["lit_edge"])
        centre, cd = pic.mask()
        artlib.circle(cd, W / 2, top + CELL / 2, 20, fill=255)
        centre = ImageChops.multiply(artlib.glow(centre, 9), lens)
        pic.paint(centre, colours["lit_centre"])
        pic.paint(ImageChops.multiply(artlib.glow(legend, 1.6), lens), colours["lit_glow"],
                  opacity=0.7)
        pic.paint(legend, colours["lit_legend"])
        core = legend.filter(ImageFilter.MinFilter(5)).filter(ImageFilter.GaussianBlur(1.5))
        pic.paint(core, colours["lit_core"], opacity=0.8)
    else:
        dim = 0.72 if state == "pressed" else 1.0
        pic.paint(lens, tuple(round(c * dim) for c in colours["face"]))
        pic.paint(legend, tuple(round(c * dim) for c in colours["legend"]))
        if state == "pressed":
            # Pushed into its recess: the lens's top edge in the frame's shadow.
            x0, y0, x1, y1 = LENS
            edge, ed = pic.mask()
            ed.rectangle(Picture.box(x0, top + y0 + shift, x1, top + y0 + shift + 1.5), fill=255)
            pic.paint(ImageChops.multiply(edge, lens), GAP, opacity=0.8)
    glass(pic, top, shift)


def background():
    pic = Picture(W, 74, HOUSING)
    light(pic, 0, RED, UPPER, "unlit")
    light(pic, CELL, AMBER, LOWER, "unlit")
    return artlib.opaque(pic.reduced())


def lower_lit():
    # Drawn as the lower light is from row 37, seen from row 38 down.
    pic = Picture(W, CELL, HOUSING)
    light(pic, 0, AMBER, LOWER, "lit")
    return artlib.opaque(pic.reduced()).crop((0, 1, W, CELL))


def lower_pressed():
    pic = Picture(W, CELL + 1, HOUSING)
    light(pic, 0, AMBER, LOWER, "pressed")
    return artlib.opaque(pic.reduced())


def upper_lit():
    pic = Picture(W, CELL, HOUSING)
    light(pic, 0, RED, UPPER, "lit")
    return artlib.opaque(pic.reduced())


if __name__ == "__main__":
    out = artlib.outdir_from_args()
    artlib.save(background(), out, "background.bmp")
    artlib.save(lower_lit(), out, "glideslope_lit.bmp")
    artlib.save(lower_pressed(), out, "glideslope_pressed.bmp")
    artlib.save(upper_lit(), out, "pull_up_lit.bmp")
