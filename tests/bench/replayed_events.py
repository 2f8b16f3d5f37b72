"""A run's events.csv as bench live's console tells the same events: presses, the
simulator's pause, keys and voices a line each, and a light a line when it lights and
one when it goes dark, a light flashing (dark for no more than 20 frames between two
lit stretches) once when it lights and once when it stops, in frame order.
    replayed_events.py EVENTS.csv"""
import csv
import sys

FLASH_GAP_FRAMES = 20

told, lights = [], {}


def dark(subject, light):
    words = (f"{subject} dark, flashing since frame {light['lit']}" if light["flashing"]
             else light["words"])
    told.append((light["dark"], f"frame {light['dark']}: {words}"))
    light.update(dark=None, flashing=False)


for row in csv.DictReader(open(sys.argv[1], encoding="utf-8")):
    frame, subject = int(row["frame"]), row["subject"]
    if row["kind"] in ("mouse", "sound", "voice", "key"):
        told.append((frame, f"frame {frame}: {row['detail']}"))
    elif row["kind"] == "light":
        light = lights.setdefault(subject, {"lit": 0, "dark": None, "flashing": False})
        if row["state"] == "off":
            light.update(dark=frame, words=row["detail"])
        elif light["dark"] is not None and frame - light["dark"] <= FLASH_GAP_FRAMES:
            light.update(dark=None, flashing=True)
        else:
            if light["dark"] is not None:
                dark(subject, light)
            light["lit"] = frame
            told.append((frame, f"frame {frame}: {row['detail']}"))
for subject, light in lights.items():
    if light["dark"] is not None:
        dark(subject, light)
for frame, line in sorted(told, key=lambda t: t[0]):
    print(line)
