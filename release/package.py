"""Makes the release package: what a simmer unpacks into the simulator's folder.

usage: package.py --name NAME --version VERSION --epoch SECONDS --panel PANEL.in
                  --install INSTALL.in --sound DIR --out DIR MODULE.gau...

Writes into OUT:
  NAME-panel.cfg        the gauge lines for a panel.cfg (from PANEL.in)
  NAME-install.txt      where everything goes (from INSTALL.in)
  NAME-SHA256SUMS       the sums of every other file in the package
  NAME-VERSION.zip      Gauges/ (the modules), Sound/ (the clips) and the three above
  SHA256SUMS            the zip's sum, for checking the download

The zip is the same bytes from the same inputs: entries in sorted order, every one
stamped with the one time EPOCH gives, the same permissions, no extra fields.
The names beside Gauges and Sound carry NAME so that unpacking into the simulator's
folder overwrites nothing of another add-on's, nor an aircraft's own panel.cfg.
"""
import argparse
import hashlib
import os
import re
import sys
import time
import zipfile

# Mode of every entry: a plain file, readable by all. Nothing in it is run on Linux.
ENTRY_MODE = 0o100644


def crlf(text):
    # Read in the simulator's own Notepad, which shows a bare LF as nothing.
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("ascii")


def fill(template, values):
    for key, value in values.items():
        template = template.replace("@" + key + "@", value)
    left = re.findall(r"@[A-Z_]+@", template)
    if left:
        sys.exit(f"package.py: no value for {', '.join(sorted(set(left)))}")
    return template


def columns(names, width):
    """The names two to a line, the second starting at column `width`."""
    lines = []
    for i in range(0, len(names), 2):
        pair = names[i:i + 2]
        lines.append("  " + pair[0].ljust(width) + (pair[1] if len(pair) > 1 else ""))
    return "\n".join(line.rstrip() for line in lines)


def sums(entries):
    return "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n" for name, data in entries)


def write(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main():
    p = argparse.ArgumentParser()
    for option in ("name", "version", "panel", "install", "sound", "out"):
        p.add_argument("--" + option, required=True)
    p.add_argument("--epoch", required=True, type=int)
    p.add_argument("modules", nargs="+")
    a = p.parse_args()

    date_time = time.gmtime(a.epoch)[:6]
    if date_time[0] < 1980:
        sys.exit("package.py: a zip holds no time before 1980")

    clips = sorted(f for f in os.listdir(a.sound) if f.endswith(".wav"))
    if not clips:
        sys.exit(f"package.py: no clips in {a.sound}")
    values = {"NAME": a.name, "VERSION": a.version}
    with open(a.panel, encoding="ascii") as f:
        panel = fill(f.read(), values)
    values["GAUGE_LINES"] = "\n".join(
        "     " + line for line in panel.splitlines() if re.match(r"gauge\d+=", line, re.I))
    values["CLIPS"] = columns(clips, 32)
    with open(a.install, encoding="ascii") as f:
        install = fill(f.read(), values)

    files = [("Gauges/" + os.path.basename(m), open(m, "rb").read()) for m in a.modules]
    files += [("Sound/" + c, open(os.path.join(a.sound, c), "rb").read()) for c in clips]
    files += [(f"{a.name}-panel.cfg", crlf(panel)), (f"{a.name}-install.txt", crlf(install))]
    files.sort()
    listing = f"{a.name}-SHA256SUMS"
    files = sorted(files + [(listing, sums(files).encode("ascii"))])

    os.makedirs(a.out, exist_ok=True)
    for name in (f"{a.name}-panel.cfg", f"{a.name}-install.txt", listing):
        write(os.path.join(a.out, name), dict(files)[name])

    zip_name = f"{a.name}-{a.version}.zip"
    zip_path = os.path.join(a.out, zip_name)
    with zipfile.ZipFile(zip_path + ".tmp", "w") as z:
        for name, data in files:
            info = zipfile.ZipInfo(name, date_time)
            info.create_system = 3  # Unix, so that the mode below is read as one
            info.external_attr = ENTRY_MODE << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data, compresslevel=9)
    os.replace(zip_path + ".tmp", zip_path)
    with open(zip_path, "rb") as f:
        write(os.path.join(a.out, "SHA256SUMS"), sums([(zip_name, f.read())]).encode("ascii"))


if __name__ == "__main__":
    main()
