"""What the release's packages share: their texts for Notepad, their zips, their sums.

usage: packing.py sums OUT ZIP...   writes OUT, the SHA-256 sum of each ZIP, for
                                    checking the downloads with sha256sum -c

A zip is the same bytes from the same inputs: entries in sorted order, every one
stamped with the one time EPOCH gives, the same permissions, no extra fields.
Every text is CR+LF and at most 80 columns, for the simulator's own Notepad.
"""
import hashlib
import os
import re
import sys
import time
import zipfile

# Mode of every entry: a plain file, readable by all. Nothing in it is run on Linux.
ENTRY_MODE = 0o100644
# Notepad does not wrap unless told to: a longer line runs off the window.
WIDTH = 80


def crlf(text):
    # Read in the simulator's own Notepad, which shows a bare LF as nothing.
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("ascii")


def fill(template, values, who):
    for key, value in values.items():
        template = template.replace("@" + key + "@", value)
    left = re.findall(r"@[A-Z_]+@", template)
    if left:
        sys.exit(f"{who}: no value for {', '.join(sorted(set(left)))}")
    return template


def check_width(text, what, who):
    wide = [line for line in text.splitlines() if len(line) > WIDTH]
    if wide:
        sys.exit(f"{who}: the {what} has lines over {WIDTH} columns: {wide}")


def columns(names, width, indent=2):
    """The names two to a line after `indent` spaces, the second `width` further on."""
    lines = []
    for i in range(0, len(names), 2):
        pair = names[i:i + 2]
        lines.append(" " * indent + pair[0].ljust(width) + (pair[1] if len(pair) > 1 else ""))
    return "\n".join(line.rstrip() for line in lines)


def sums(entries):
    return "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n" for name, data in entries)


def write(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def write_zip(path, files, epoch, who):
    """`files` as (name, bytes), written in sorted order, each stamped with `epoch`."""
    date_time = time.gmtime(epoch)[:6]
    if date_time[0] < 1980:
        sys.exit(f"{who}: a zip holds no time before 1980")
    with zipfile.ZipFile(path + ".tmp", "w") as z:
        for name, data in sorted(files):
            info = zipfile.ZipInfo(name, date_time)
            info.create_system = 3  # Unix, so that the mode below is read as one
            info.external_attr = ENTRY_MODE << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data, compresslevel=9)
    os.replace(path + ".tmp", path)


def main():
    if len(sys.argv) < 4 or sys.argv[1] != "sums":
        sys.exit(__doc__.split("\n\n")[1])
    out, zips = sys.argv[2], sys.argv[3:]
    entries = []
    for path in zips:
        with open(path, "rb") as f:
            entries.append((os.path.basename(path), f.read()))
    write(out, sums(entries).encode("ascii"))


if __name__ == "__main__":
    main()
