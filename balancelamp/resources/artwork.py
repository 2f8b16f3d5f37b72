"""Draws the ELEV OUT OF TRIM legend unlit (4096, 46 x 25) and lit (4352, 46 x 23).

The lit picture lies one row below the top of the unlit one; its letters sit on the
same pixels, and everything in it that is not frame or letter is pure black."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import artlib  # noqa: E402

WIDTH = 46
LINES = ("ELEV OUT", "OF TRIM")


def letters(draw, y_offset, fill):
    fnt = artlib.font(8)
    artlib.text_centered(draw, (WIDTH / 2, 7.5 + y_offset), LINES[0], fnt, fill)
    artlib.text_centered(draw, (WIDTH / 2, 16.5 + y_offset), LINES[1], fnt, fill)


def unlit():
    img, d = artlib.canvas(WIDTH, 25, background=(38, 38, 40))
    d.rectangle([0, 0, WIDTH - 1, 24], outline=(96, 96, 100))
    letters(d, 0, (128, 128, 132))
    return img


def lit():
    amber = (255, 178, 0)
    img, d = artlib.canvas(WIDTH, 23)
    d.rectangle([0, 0, WIDTH - 1, 22], outline=amber)
    letters(d, -1, amber)
    return img


if __name__ == "__main__":
    out = artlib.outdir_from_args()
    artlib.save(unlit(), out, "legend.bmp")
    artlib.save(lit(), out, "legend_lit.bmp")
