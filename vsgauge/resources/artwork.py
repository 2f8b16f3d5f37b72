"""Draws the vertical-speed thumbwheel (4096, 40 x 75): a ribbed wheel seen edge-on,
a plus mark at its top right, a minus mark at its bottom right and a double-headed
arrow between them."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import artlib  # noqa: E402
from artlib import SCALE, Picture  # noqa: E402

WIDTH, HEIGHT = 40, 75
PANEL = (46, 48, 52)
MARK = (232, 232, 226)

SLOT = (5, 1, 27, 74)  # the opening in the panel: x0, y0, x1, y1
WHEEL_X = (8, 24)  # the wheel's rim across the slot
CENTRE_Y, RADIUS = 37.5, 36.0  # the wheel seen from its side: its axle and radius
RIB = math.radians(8)  # angle from one rib to the next round the rim
LIGHT = math.radians(-18)  # light from the front, a little above


def rim_shade(y):
    """Brightness 0..1 of the rim at row y (bitmap pixels, fractional): ribs at equal
    angles round the rim, crowding towards its top and bottom as it turns away, each
    a ridge lit where the rim's curve turns it towards the light."""
    s = (y - CENTRE_Y) / RADIUS
    if abs(s) >= 1:
        return 0.0
    theta = math.asin(s)  # 0 facing the viewer, negative turning up
    phase = (theta / RIB) % 1.0
    ridge = 0.5 + 0.5 * math.cos(2 * math.pi * phase)
    lambert = max(0.0, math.cos(theta - LIGHT))
    return (0.16 + 0.84 * lambert ** 1.5) * (0.25 + 0.75 * ridge ** 2.5) * math.cos(theta) ** 0.3


def wheel():
    pic = Picture(WIDTH, HEIGHT, PANEL)
    d = pic.draw()
    # The slot: a recess, its upper and left walls in shadow, its lower and right
    # edges catching the light.
    x0, y0, x1, y1 = SLOT
    d.rectangle(Picture.box(x0 - 1, y0 - 1, x1 + 1, y1 + 1), fill=(70, 72, 78, 255))
    d.rectangle(Picture.box(x0 - 1, y0 - 1, x1, y1), fill=(24, 25, 28, 255))
    d.rectangle(Picture.box(x0, y0, x1, y1), fill=(10, 10, 12, 255))

    # The rim, row by supersampled row, with its sides rounded off.
    wx0, wx1 = WHEEL_X
    for sy in range(round((y0 + 1) * SCALE), round((y1 - 1) * SCALE)):
        shade = rim_shade((sy + 0.5) / SCALE)
        for sx in range(wx0 * SCALE, wx1 * SCALE):
            u = ((sx + 0.5) / SCALE - wx0) / (wx1 - wx0) * 2 - 1  # -1..1 across
            side = 1 - 0.55 * abs(u) ** 6
            v = shade * side
            pic.img.putpixel((sx, sy), (round(20 + 205 * v), round(20 + 207 * v),
                                        round(22 + 213 * v), 255))
    # Shadow of the slot's upper edge on the rim and the wheel's dark sides.
    d.rectangle(Picture.box(wx0 - 1, y0, wx0, y1), fill=(20, 20, 23, 255))
    d.rectangle(Picture.box(wx1, y0, wx1 + 1, y1), fill=(20, 20, 23, 255))

    marks, md = pic.mask()
    # plus at the top right
    md.rectangle(Picture.box(30, 8, 38, 10), fill=255)
    md.rectangle(Picture.box(33, 5, 35, 13), fill=255)
    # minus at the bottom right
    md.rectangle(Picture.box(30, 64, 38, 66), fill=255)
    # the double-headed arrow between them
    md.rectangle(Picture.box(33, 24, 35, 51), fill=255)
    md.polygon([Picture.pt(34, 18), Picture.pt(30, 26), Picture.pt(38, 26)], fill=255)
    md.polygon([Picture.pt(34, 57), Picture.pt(30, 49), Picture.pt(38, 49)], fill=255)
    pic.paint(marks, MARK)
    return artlib.opaque(pic.reduced())


if __name__ == "__main__":
    artlib.save(wheel(), artlib.outdir_from_args(), "wheel.bmp")
