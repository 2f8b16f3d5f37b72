"""Draws the GPWS gauge's four bitmaps (74 pixels wide):

4592  74 x 74  both lights unlit (the background)
4593  74 x 36  the below-glideslope light lit: BELOW G/S over P-INHIBIT in amber
4594  74 x 38  the below-glideslope light unlit and pressed in (its button held)
4595  74 x 37  the GPWS light lit: PULL UP in red

The lit pictures lie over the background where the lights are: 4595 at row 0,
4593 at row 38, 4594 at row 37 (one row past the gauge's bottom)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import artlib  # noqa: E402

W = 74
BEZEL = (30, 30, 32)
RIM = (90, 90, 96)
RED = (255, 40, 30)
AMBER = (255, 176, 0)


def lens(d, top, height, face, legend_colour, lines):
    """One annunciator: a framed lens with its legend lines centred."""
    d.rectangle([0, top, W - 1, top + height - 1], fill=BEZEL)
    d.rectangle([2, top + 2, W - 3, top + height - 3], fill=face, outline=RIM)
    sizes = [10, 9] if len(lines) == 2 else [14]
    centres = ([top + height * 0.36, top + height * 0.70] if len(lines) == 2
               else [top + height / 2])
    for text, size, y in zip(lines, sizes, centres):
        artlib.text_centered(d, (W / 2, y), text, artlib.font(size), legend_colour)


UPPER = ("PULL UP",)
LOWER = ("BELOW G/S", "P-INHIBIT")


def background():
    img, d = artlib.canvas(W, 74, background=BEZEL)
    lens(d, 0, 37, (40, 18, 16), (96, 52, 48), UPPER)
    lens(d, 37, 37, (40, 32, 14), (100, 84, 44), LOWER)
    return img


def lower_lit():
    img, d = artlib.canvas(W, 36)
    # Drawn as the lower lens would be from row 37, seen from row 38 down.
    full, fd = artlib.canvas(W, 37)
    lens(fd, 0, 37, (70, 44, 0), AMBER, LOWER)
    img.paste(full.crop((0, 1, W, 37)), (0, 0))
    return img


def lower_pressed():
    img, d = artlib.canvas(W, 38, background=BEZEL)
    # Pushed in: the lens sits a pixel lower and darker, its rim in shadow.
    lens(d, 1, 37, (30, 24, 10), (78, 66, 36), LOWER)
    d.line([(2, 3), (W - 3, 3)], fill=(10, 10, 10))
    return img


def upper_lit():
    img, d = artlib.canvas(W, 37)
    lens(d, 0, 37, (90, 10, 6), RED, UPPER)
    return img


if __name__ == "__main__":
    out = artlib.outdir_from_args()
    artlib.save(background(), out, "background.bmp")
    artlib.save(lower_lit(), out, "glideslope_lit.bmp")
    artlib.save(lower_pressed(), out, "glideslope_pressed.bmp")
    artlib.save(upper_lit(), out, "pull_up_lit.bmp")
