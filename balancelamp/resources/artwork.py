"""Draws the ELEV OUT OF TRIM legend unlit (4096, 46 x 25) and lit (4352, 46 x 23).

The lit picture lies one row below the top of the unlit one (rows 1 to 23). The
unlit lens is drawn on exactly those rows, its frame where the lit frame lies, so
that the lit picture covers it whole; rows 0 and 24 are the housing, the same in
both states. The lit letters sit on the unlit letters' pixels; everything else
inside the lit frame is pure black, so the unlit face shows there."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import artlib  # noqa: E402
from artlib import Picture  # noqa: E402

WIDTH, HEIGHT = 46, 25
LIT_TOP, LIT_HEIGHT = 1, 23
LINES = ("ELEV OUT", "OF TRIM")

HOUSING = (22, 22, 21)
UNLIT_FRAME = (88, 86, 82)
UNLIT_FACE = (34, 33, 31)
UNLIT_LETTERS = (120, 116, 106)
AMBER = (255, 178, 24)
AMBER_LETTERS = (255, 194, 52)


def letters(pic, top, fill):
    """The two lines, caps 6 pixels high on whole rows, `top` the lens's first row."""
    for text, row in zip(LINES, (4, 13)):
        artlib.place_text(pic, text, 8.2, fill, WIDTH / 2, top=top + row, condense=0.8)


def unlit():
    pic = Picture(WIDTH, HEIGHT, HOUSING)
    d = pic.draw()
    d.rectangle(Picture.box(0, LIT_TOP, WIDTH, LIT_TOP + LIT_HEIGHT), fill=(*UNLIT_FRAME, 255))
    d.rectangle(Picture.box(1, LIT_TOP + 1, WIDTH - 1, LIT_TOP + LIT_HEIGHT - 1),
                fill=(*UNLIT_FACE, 255))
    letters(pic, LIT_TOP, UNLIT_LETTERS)
    return artlib.opaque(pic.reduced())


def lit():
    pic = Picture(WIDTH, LIT_HEIGHT)
    d = pic.draw()
    d.rectangle(Picture.box(0, 0, WIDTH, LIT_HEIGHT), fill=(*AMBER, 255))
    d.rectangle(Picture.box(1, 1, WIDTH - 1, LIT_HEIGHT - 1), fill=(0, 0, 0, 0))
    letters(pic, 0, AMBER_LETTERS)
    # Edges blend into the unlit lens that the host shows behind the letters.
    behind = unlit().crop((0, LIT_TOP, WIDTH, LIT_TOP + LIT_HEIGHT))
    return artlib.cutout(pic.reduced(), behind, threshold=0.15)


if __name__ == "__main__":
    out = artlib.outdir_from_args()
    artlib.save(unlit(), out, "legend.bmp")
    artlib.save(lit(), out, "legend_lit.bmp")
