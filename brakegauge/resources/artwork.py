"""Draws the brake pressure dial (4096, 306 x 302) and its needle (8192, 122 x 21)."""
import math
import os
import sys

from PIL import ImageChops

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import artlib  # noqa: E402
from artlib import Picture, circle, polar  # noqa: E402

# The needle turns about the centre of the pivot pixel (153, 151).
PIVOT = (153, 151)
CX, CY = PIVOT[0] + 0.5, PIVOT[1] + 0.5
# The module's dial table: where the needle points for each value.
SCALE = [(157, 31, 0), (217, 44, 500), (261, 88, 1000), (279, 175, 1500),
         (218, 258, 2000), (120, 258, 2500), (41, 214, 3000)]
REFERENCE = (250, 149)
# The needle's long arm: from the pivot (40, 10) to the tip pixel (121, 10).
NEEDLE_REACH = 81

FACE = (17, 17, 18)
PAINT = (238, 236, 228)  # the face's white
CASE_EDGE = (22, 22, 24)


def _angles():
    """The host's rule: the table's points seen from the pivot, clockwise, unwrapped
    so that they never fall; a value lies between its two points by angle. The
    needle's pointer runs along its bitmap's row 10, but the host takes the unturned
    needle to point at the reference point, so it stands that much clockwise of the
    table's angle. Degrees clockwise from straight up."""
    turn = -math.degrees(math.atan2(REFERENCE[1] - PIVOT[1], REFERENCE[0] - PIVOT[0]))
    angles = []
    for x, y, v in SCALE:
        a = math.degrees(math.atan2(y - PIVOT[1], x - PIVOT[0]))
        while angles and a < angles[-1][1]:
            a += 360
        angles.append((v, a))
    return [(v, a + 90 + turn) for v, a in angles]


ANGLES = _angles()
# The face goes on to 4 at the slope of the table's last step.
(_v0, _a0), (_v1, _a1) = ANGLES[-2:]
ANGLES.append((4000, _a1 + (_a1 - _a0) * (4000 - _v1) / (_v1 - _v0)))


def angle_for(value):
    for (v0, a0), (v1, a1) in zip(ANGLES, ANGLES[1:]):
        if value <= v1:
            return a0 + (a1 - a0) * (value - v0) / (v1 - v0)
    return ANGLES[-1][1]


def radial_bar(draw, angle, r0, r1, width, fill=255):
    """A bar along the radius at `angle`, from r0 to r1, `width` pixels wide."""
    a = math.radians(angle)
    ux, uy = math.sin(a), -math.cos(a)  # outwards
    nx, ny = -uy * width / 2, ux * width / 2  # across
    pts = [(CX + ux * r + side * nx, CY + uy * r + side * ny)
           for r, side in ((r0, -1), (r1, -1), (r1, 1), (r0, 1))]
    draw.polygon([Picture.pt(x, y) for x, y in pts], fill=fill)


def arc_band(draw, a0, a1, r0, r1, fill=255, steps=64):
    outer = [polar(CX, CY, r1, a0 + (a1 - a0) * i / steps) for i in range(steps + 1)]
    inner = [polar(CX, CY, r0, a1 - (a1 - a0) * i / steps) for i in range(steps + 1)]
    draw.polygon([Picture.pt(x, y) for x, y in outer + inner], fill=fill)


# Radii, pixels from the pivot. The ticks start just inside the needle's reach, so
# that its tip touches each graduation it points at; the numerals stand inside them.
TICK_IN = NEEDLE_REACH - 3
TICK_OUT = {1000: 101, 500: 96, 100: 90}
TICK_WIDTH = {1000: 3.4, 500: 2.6, 100: 1.7}
NUMERAL_R = 62
FACE_R = 113


def dial():
    pic = Picture(306, 302)
    d = pic.draw()
    size = pic.img.size

    # The case: a dark outer edge with a bright chamfer, a satin black bezel lit from
    # the upper left, a bevel down into the glass lit from the other side, a shadowed
    # lip, the face.
    circle(d, CX, CY, 150, fill=(*CASE_EDGE, 255))
    bezel = artlib.ring(pic, CX, CY, 148.6, FACE_R + 5)
    bevel = artlib.ring(pic, CX, CY, FACE_R + 5, FACE_R + 2.5)
    pic.paint(artlib.ring(pic, CX, CY, 148.6, 0), (30, 30, 33))
    pic.paint(ImageChops.multiply(bezel, artlib.gradient(size, 315)), (84, 84, 90))
    pic.paint(artlib.ring(pic, CX, CY, 148.6, 147.2), (120, 120, 126), opacity=0.8)
    pic.paint(ImageChops.multiply(bevel, artlib.gradient(size, 135)), (112, 112, 118))
    pic.paint(artlib.ring(pic, CX, CY, FACE_R + 2.5, 0), (6, 6, 7))
    circle(d, CX, CY, FACE_R, fill=(*FACE, 255))

    marks, md = pic.mask()
    for value in range(0, 4001, 100):
        step = 1000 if value % 1000 == 0 else 500 if value % 500 == 0 else 100
        radial_bar(md, angle_for(value), TICK_IN, TICK_OUT[step], TICK_WIDTH[step])
    pic.paint(marks, PAINT)

    # The normal band, around the 3, and the red mark just clockwise of the top.
    green, gd = pic.mask()
    arc_band(gd, angle_for(2750), angle_for(3250), TICK_OUT[1000] + 2, TICK_OUT[1000] + 7)
    pic.paint(green, (20, 168, 72))
    red, red_d = pic.mask()
    radial_bar(red_d, angle_for(0) + 6, TICK_OUT[100] + 2, TICK_OUT[1000] + 7, 3.4)
    pic.paint(red, (222, 36, 24))

    for n in (1, 2, 3, 4):
        x, y = polar(CX, CY, NUMERAL_R, angle_for(n * 1000))
        artlib.place_text(pic, str(n), 23, PAINT, x, middle=y)

    # The needle rests pointing up and parks at 3000, down to the left: the title
    # stands below the hub between the two, the units in the sector the needle never
    # sweeps, between the 3 and the 4.
    for text, top in (("HYD PRESS", 20), ("BRAKES", 35)):
        artlib.place_text(pic, text, 12, PAINT, CX, top=CY + top, condense=0.86)
    ux, uy = polar(CX, CY, 37, 295)
    artlib.place_text(pic, "PSI X 1000", 10, PAINT, ux, middle=uy, condense=0.9)
    return artlib.cutout(pic.reduced(), CASE_EDGE, threshold=0.5)


NEEDLE_WHITE = (246, 246, 242)
HUB = (70, 80, 96)


def needle():
    pic = Picture(122, 21)
    d = pic.draw()
    hx, hy = 40.5, 10.5  # the pivot pixel's centre
    # A straight white pointer that narrows to a point at the tip pixel (121, 10).
    tip = 122.0
    shape = [(hx + 4, hy - 2.2), (tip - 13, hy - 2.2), (tip, hy - 0.6),
             (tip, hy + 0.6), (tip - 13, hy + 2.2), (hx + 4, hy + 2.2)]
    d.polygon([Picture.pt(x, y) for x, y in shape], fill=(*NEEDLE_WHITE, 255))
    # The hub: dark blue-grey, a lighter rim where the light falls, a cap on the pivot.
    circle(d, hx, hy, 9.2, fill=(*HUB, 255))
    rim, rd = pic.mask()
    circle(rd, hx, hy, 9.2, fill=255)
    circle(rd, hx + 0.7, hy + 0.9, 8.4, fill=0)
    pic.paint(rim, (130, 140, 156))
    circle(d, hx, hy, 3.4, fill=(44, 50, 60, 255))
    circle(d, hx - 0.5, hy - 0.6, 1.3, fill=(96, 106, 122, 255))
    # Behind the needle the host shows the dial: its face is what edges blend into.
    return artlib.cutout(pic.reduced(), FACE, threshold=0.3)


if __name__ == "__main__":
    out = artlib.outdir_from_args()
    artlib.save(dial(), out, "dial.bmp")
    artlib.save(needle(), out, "needle.bmp")
