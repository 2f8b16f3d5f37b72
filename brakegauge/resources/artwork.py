"""Draws the brake pressure dial (4096, 306 x 302) and its needle (8192, 122 x 21)."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import artlib  # noqa: E402

PIVOT = (153, 151)
# Where the host's dial table points for each value: the numerals and ticks sit on
# the same non-linear scale.
SCALE = [(157, 31, 0), (217, 44, 500), (261, 88, 1000), (279, 175, 1500),
         (218, 258, 2000), (120, 258, 2500), (41, 214, 3000)]
WHITE = (235, 235, 235)
S = 4  # supersampling


def angle_of(x, y):
    return math.degrees(math.atan2(x - PIVOT[0], PIVOT[1] - y)) % 360


ANGLES = [(v, angle_of(x, y)) for x, y, v in SCALE]
# The face continues to 4 at the slope of its last thousand.
ANGLES.append((4000, ANGLES[-1][1] + (ANGLES[-1][1] - ANGLES[4][1])))


def angle_for(value):
    for (v0, a0), (v1, a1) in zip(ANGLES, ANGLES[1:]):
        if value <= v1:
            return a0 + (a1 - a0) * (value - v0) / (v1 - v0)
    return ANGLES[-1][1]


def dial():
    img, d = artlib.canvas(306, 302, scale=S)
    c = (PIVOT[0] * S, PIVOT[1] * S)

    def ring(r, width, fill):
        d.ellipse([c[0] - r * S, c[1] - r * S, c[0] + r * S, c[1] + r * S], outline=fill, width=width * S)

    ring(150, 3, (120, 120, 124))  # bezel
    ring(146, 1, (60, 60, 64))

    def radial(value_or_angle, r0, r1, width, fill, is_angle=False):
        a = value_or_angle if is_angle else angle_for(value_or_angle)
        p0 = artlib.polar(c, r0 * S, a)
        p1 = artlib.polar(c, r1 * S, a)
        d.line([p0, p1], fill=fill, width=int(width * S))

    # green arc around the 3: the normal pressure band
    a0, a1 = angle_for(2750) - 90, angle_for(3250) - 90
    r = 141
    d.arc([c[0] - r * S, c[1] - r * S, c[0] + r * S, c[1] + r * S], a0, a1, fill=(0, 170, 60), width=5 * S)
    # short red mark just clockwise of the top
    radial(angle_for(0) + 6, 127, 141, 4, (220, 30, 20), is_angle=True)

    for value in range(0, 4001, 100):
        if value % 1000 == 0:
            radial(value, 113, 138, 4, WHITE)
        elif value % 500 == 0:
            radial(value, 121, 138, 3, WHITE)
        else:
            radial(value, 129, 138, 2, WHITE)

    numerals = artlib.font(26 * S)
    for n in (1, 2, 3, 4):
        artlib.text_centered(d, artlib.polar(c, 92 * S, angle_for(n * 1000)), str(n), numerals, WHITE)

    legend = artlib.font(13 * S)
    artlib.text_centered(d, (c[0], c[1] - 62 * S), "HYD PRESS", legend, WHITE)
    artlib.text_centered(d, (c[0], c[1] - 44 * S), "BRAKES", legend, WHITE)
    artlib.text_centered(d, (c[0], c[1] + 58 * S), "PSI X 1000", artlib.font(12 * S), WHITE)
    return artlib.reduce(img, S)


def needle():
    img, d = artlib.canvas(122, 21, scale=S)
    hub = (40, 10)
    # pointer: tapers from the hub to its tip at (121, 10)
    d.polygon([((hub[0] + 2) * S, (hub[1] - 3) * S), (121.5 * S, 10 * S + S / 2 - 0.5 * S),
               (121.5 * S, 10.5 * S), ((hub[0] + 2) * S, (hub[1] + 4) * S)], fill=(245, 245, 245))
    d.rectangle([121 * S, 10 * S, 122 * S - 1, 11 * S - 1], fill=(245, 245, 245))
    r = 8.5
    cx, cy = (hub[0] + 0.5) * S, (hub[1] + 0.5) * S
    d.ellipse([cx - r * S, cy - r * S, cx + r * S, cy + r * S], fill=(74, 84, 100))
    d.ellipse([cx - 3 * S, cy - 3 * S, cx + 3 * S, cy + 3 * S], fill=(40, 46, 56))
    return artlib.reduce(img, S)


if __name__ == "__main__":
    out = artlib.outdir_from_args()
    artlib.save(dial(), out, "dial.bmp")
    artlib.save(needle(), out, "needle.bmp")
