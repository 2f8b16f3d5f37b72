"""Draws the vertical-speed thumbwheel (4096, 40 x 75): a ribbed wheel seen edge-on,
a plus mark at its top right, a minus mark at its bottom right and a double-headed
arrow between them."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import artlib  # noqa: E402

WIDTH, HEIGHT = 40, 75
PANEL = (46, 48, 52)
MARK = (230, 230, 230)


def wheel():
    img, d = artlib.canvas(WIDTH, HEIGHT, background=PANEL)
    # slot in the panel
    d.rectangle([5, 1, 26, 73], fill=(12, 12, 14))
    # the wheel's rim, shaded as a cylinder seen edge-on: bright in the middle,
    # darker towards the ends where it turns away
    top, bottom = 3, 71
    for y in range(top, bottom + 1):
        phase = (y - top) / (bottom - top)  # 0..1 along the visible arc
        light = math.sin(math.pi * phase)
        rib = (y - top) % 3 == 0
        level = int(40 + 150 * light) if not rib else int(20 + 60 * light)
        d.line([(8, y), (23, y)], fill=(level, level, level + 6))
    # side shading of the rim
    d.line([(7, top), (7, bottom)], fill=(30, 30, 34))
    d.line([(24, top), (24, bottom)], fill=(30, 30, 34))

    # plus at the top right
    d.line([(30, 9), (38, 9)], fill=MARK, width=2)
    d.line([(34, 5), (34, 13)], fill=MARK, width=2)
    # minus at the bottom right
    d.line([(30, 65), (38, 65)], fill=MARK, width=2)
    # double-headed vertical arrow between them
    d.line([(34, 22), (34, 52)], fill=MARK, width=1)
    d.polygon([(34, 19), (31, 25), (37, 25)], fill=MARK)
    d.polygon([(34, 55), (31, 49), (37, 49)], fill=MARK)
    return img


if __name__ == "__main__":
    artlib.save(wheel(), artlib.outdir_from_args(), "wheel.bmp")
