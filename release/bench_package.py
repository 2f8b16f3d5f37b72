"""Makes the bench's package: the panel test bench for Windows users, unpacked anywhere.

usage: bench_package.py --name NAME --version VERSION --epoch SECONDS --texts DIR
                        --bench BENCH.exe --global GLOBAL.DLL --scenarios DIR
                        --sound DIR --out DIR MODULE.gau...

Writes OUT/NAME-bench-VERSION.zip, all of it in one folder of that name:
  README.txt, *.cmd     what the bench is and how to run it, and a command file for
                        each common task (from the texts folder: README.txt.in and
                        the .cmd files)
  SHA256SUMS            the sums of every other file in the package
  Gauges/               bench.exe, the modules, the built-in panel and scenarios
                        (scenarios/) and the bench's GLOBAL.DLL (in the folder the
                        bench loads it from)
  Sound/                the GPWS gauge's clips

Laid out as the simulator's folder is, so that the bench's defaults find everything:
the modules beside bench.exe, the clips in Sound beside Gauges. The zip is made as
packing.py makes every package's; every text is CR+LF and, but for the scenarios'
long profiles, at most 80 columns.
"""
import argparse
import os
import sys

from packing import check_width, columns, crlf, fill, sums, write_zip

WHO = "bench_package.py"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    p = argparse.ArgumentParser()
    for option in ("name", "version", "texts", "bench", "global", "scenarios", "sound", "out"):
        p.add_argument("--" + option, required=True)
    p.add_argument("--epoch", required=True, type=int)
    p.add_argument("modules", nargs="+")
    a = p.parse_args()

    top = f"{a.name}-bench-{a.version}"
    clips = sorted(f for f in os.listdir(a.sound) if f.endswith(".wav"))
    scenarios = sorted(f for f in os.listdir(a.scenarios) if f.endswith(".scn"))
    if not clips or not scenarios:
        sys.exit(f"{WHO}: no clips in {a.sound} or no scenarios in {a.scenarios}")
    modules = sorted(os.path.basename(m) for m in a.modules)
    commands = sorted(f for f in os.listdir(a.texts) if f.endswith(".cmd"))

    values = {"NAME": a.name, "VERSION": a.version,
              "MODULES": columns(modules, 19, indent=23),
              "SCENARIOS": columns(scenarios, 25, indent=23)}
    with open(os.path.join(a.texts, "README.txt.in"), encoding="ascii") as f:
        readme = fill(f.read(), values, WHO)
    texts = {"README.txt": readme}
    for name in commands:
        with open(os.path.join(a.texts, name), encoding="ascii") as f:
            texts[name] = f.read()
    for name, text in texts.items():
        check_width(text, name, WHO)

    files = [(name, crlf(text)) for name, text in texts.items()]
    files.append(("Gauges/bench.exe", read(a.bench)))
    files.append(("Gauges/global_stub_with_linkage/GLOBAL.DLL", read(getattr(a, "global"))))
    files += [("Gauges/" + os.path.basename(m), read(m)) for m in a.modules]
    # Texts a simmer opens in Notepad as well, and the bench reads either line end.
    for name in ["panel.cfg"] + scenarios:
        with open(os.path.join(a.scenarios, name), "rb") as f:
            data = f.read()
        try:
            text = data.decode("ascii")
        except UnicodeDecodeError as e:
            line = data[:e.start].count(b"\n") + 1
            sys.exit(f"{WHO}: {name}:{line}: not plain ASCII, which an older Notepad "
                     "shows garbled (write \"+-\" for \"\u00b1\")")
        files.append(("Gauges/scenarios/" + name, crlf(text)))
    files += [("Sound/" + c, read(os.path.join(a.sound, c))) for c in clips]
    files = sorted((f"{top}/{name}", data) for name, data in files)
    listed = [(name[len(top) + 1:], data) for name, data in files]
    files.append((f"{top}/SHA256SUMS", crlf(sums(listed))))

    write_zip(os.path.join(a.out, top + ".zip"), files, a.epoch, WHO)


if __name__ == "__main__":
    main()
