"""Makes the release package: what a simmer unpacks into the simulator's folder.

usage: package.py --name NAME --version VERSION --epoch SECONDS --panel PANEL.in
                  --install INSTALL.in --changes CHANGES --sound DIR --out DIR MODULE.gau...

Writes into OUT:
  NAME/gauge-lines.cfg  the gauge lines for a panel.cfg (from PANEL.in)
  NAME/install.txt      where everything goes, what is new in VERSION (from CHANGES),
                        what to keep, how to remove it (from INSTALL.in)
  NAME/SHA256SUMS       the sums of every other file in the package
  NAME-VERSION.zip      Gauges/ (the modules), Sound/ (the clips) and NAME/

The zip is made as packing.py makes every package's, and its sum is written beside
it with the other downloads' (packing.py sums). The texts lie in a folder of the
package's own, so that unpacking into the simulator's folder puts nothing beside its
own files, overwrites nothing of another add-on's nor an aircraft's own panel.cfg,
and they are found and deleted together. Every text is CR+LF, for the simulator's
own Notepad.
"""
import argparse
import os
import re
import sys

from packing import check_width, columns, crlf, fill, sums, write, write_zip

WHO = "package.py"


def changes_of(text, version):
    """The "- " items of `version` in the changes file, as the install text lists them."""
    sections, current = {}, None
    for line in text.splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        if re.match(r"^\d+\.\d+\.\d+$", line):
            current = sections.setdefault(line, [])
        elif current is not None:
            current.append(line)
    if version not in sections or not sections[version]:
        sys.exit(f"package.py: the changes file says nothing of {version}")
    return "\n".join(sections[version])


def renumbered(lines, first):
    """gaugeNN lines numbered on from `first`, as they stand after a window's last one."""
    return [re.sub(r"gauge\d+=", f"gauge{first + i:02d}=", line, count=1, flags=re.I)
            for i, line in enumerate(lines)]


def main():
    p = argparse.ArgumentParser()
    for option in ("name", "version", "panel", "install", "changes", "sound", "out"):
        p.add_argument("--" + option, required=True)
    p.add_argument("--epoch", required=True, type=int)
    p.add_argument("modules", nargs="+")
    a = p.parse_args()

    clips = sorted(f for f in os.listdir(a.sound) if f.endswith(".wav"))
    if not clips:
        sys.exit(f"package.py: no clips in {a.sound}")
    values = {"NAME": a.name, "VERSION": a.version}
    with open(a.panel, encoding="ascii") as f:
        panel = fill(f.read(), values, WHO)
    gauge_lines = [line for line in panel.splitlines() if re.match(r"gauge\d+=", line, re.I)]
    values["GAUGE_LINES"] = "\n".join("     " + line for line in gauge_lines)
    values["AFTER_LINES"] = "\n".join("     " + line for line in renumbered(gauge_lines, 13))
    values["CLIPS"] = columns(clips, 32)
    values["GAUGE_FILES"] = "\n".join("  Gauges\\" + os.path.basename(m) for m in a.modules)
    values["SOUND_FILES"] = columns(["Sound\\" + c for c in clips], 38)
    values["TEXTS"] = "\n".join([
        "  " + (a.name + "\\").ljust(25) + "these texts: install.txt (this one),",
        " " * 27 + "gauge-lines.cfg (the four gauge lines for a",
        " " * 27 + "panel.cfg) and SHA256SUMS (the SHA-256 sum of",
        " " * 27 + "every other file in the package)"])
    with open(a.changes, encoding="ascii") as f:
        values["CHANGES"] = fill(changes_of(f.read(), a.version), {"NAME": a.name}, WHO)
    with open(a.install, encoding="ascii") as f:
        install = fill(f.read(), values, WHO)
    for text, what in ((install, "install text"), (panel, "gauge lines")):
        check_width(text, what, WHO)

    texts = {f"{a.name}/gauge-lines.cfg": crlf(panel), f"{a.name}/install.txt": crlf(install)}
    files = [("Gauges/" + os.path.basename(m), open(m, "rb").read()) for m in a.modules]
    files += [("Sound/" + c, open(os.path.join(a.sound, c), "rb").read()) for c in clips]
    files += sorted(texts.items())
    files.sort()
    listing = f"{a.name}/SHA256SUMS"
    texts[listing] = crlf(sums(files))
    files = sorted(files + [(listing, texts[listing])])

    for name, data in texts.items():
        os.makedirs(os.path.dirname(os.path.join(a.out, name)), exist_ok=True)
        write(os.path.join(a.out, name), data)

    write_zip(os.path.join(a.out, f"{a.name}-{a.version}.zip"), files, a.epoch, WHO)


if __name__ == "__main__":
    main()
