#!/usr/bin/env python3
"""The figures of BENCHMARKS.md that programs give, measured again in one go.

    tools/benchmarks.py [--rounds N] [--long] [--out FILE]

Builds nothing: run ./test.sh first (it builds the cross and the native build). Each
round runs every timed benchmark once, in turn, so that a load on the machine falls
on all of them alike and each ratio is taken within one round; the table gives each
figure's min, median and max over the rounds. Instruction counts, which do not depend
on the load, are taken once; so are the memory and long-run figures. --long adds the
200 x 200 envelope on two cores (about 30 s). The result is Markdown, headed by the
commit, the date and the machine, on standard output or in FILE.
"""

import argparse
import datetime
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("GAUGE_BUILD_DIR", os.path.join(ROOT, "build"))
BIN = os.path.join(BUILD, "bin")
NATIVE = os.path.join(BUILD, "native")
WINE_RUN = os.path.join(BUILD, "wine-run")
BENCH_SH = os.path.join(ROOT, "bench.sh")


def run(args, timeout=900, env=None):
    """The command's standard output and error together; fails loudly on an error."""
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=timeout, env=env, cwd=ROOT)
    if done.returncode != 0:
        sys.exit("benchmarks: %s exited with %d:\n%s" % (" ".join(args), done.returncode,
                                                          done.stdout[-2000:]))
    return done.stdout


def timed(args, **kw):
    start = time.monotonic()
    run(args, **kw)
    return time.monotonic() - start


def number(pattern, text, what):
    found = re.search(pattern, text)
    if not found:
        sys.exit("benchmarks: no %s in:\n%s" % (what, text[-2000:]))
    return float(found.group(1))


class Figures:
    """Each figure's values over the rounds, in the order first given."""

    def __init__(self):
        self.values = {}
        self.units = {}

    def add(self, name, value, unit):
        self.values.setdefault(name, []).append(value)
        self.units[name] = unit

    def table(self):
        rows = ["| figure | min | median | max | rounds |", "|---|---|---|---|---|"]
        for name, values in self.values.items():
            unit = self.units[name]

            def shown(v):
                return ("%.3f" % v if unit == "" else "%.2f %s" % (v, unit)).strip()
            rows.append("| %s | %s | %s | %s | %d |" % (
                name, shown(min(values)), shown(statistics.median(values)), shown(max(values)),
                len(values)))
        return "\n".join(rows)


# What each program prints, figure by figure: its name in the table, the pattern that
# finds it in the program's output, and its unit ("" for a ratio).
BENCH_FRAMES = [
    ("GPWS frame headless through the bench (bench benchmark)",
     r"\(([\d.]+) us a frame\); the gauge", "µs"),
    ("the gauge's own frame alone (bench benchmark)", r"alone ([\d.]+) us", "µs"),
    ("the bench's share of a headless frame", r"share ([\d.]+) us", "µs"),
    ("headless frame ÷ the gauge's own (budget 2.5)", r"bench ([\d.]+) times", ""),
    ("GPWS frame drawn as well (bench benchmark)", r"drawn as well.*\(([\d.]+) us a frame\)",
     "µs"),
]
MODULE_COSTS = [
    ("built module, one GPWS frame of its own (gpws_cost.exe)", r"one GPWS frame: ([\d.]+) us",
     "µs"),
    ("the same on Wine's DirectSound", r"of its own; ([\d.]+) us on Wine", "µs"),
    ("twenty clips loaded by the gauge, median of 25 (gpws_cost.exe)",
     r"first connection\s+min\s+[\d.]+ ms\s+median\s+([\d.]+)", "ms"),
    ("the clip-load floor, median of 25",
     r"load path alone\)\s+min\s+[\d.]+ ms\s+median\s+([\d.]+)", "ms"),
    ("clip load ÷ its floor (median of the rounds' pairs)",
     r"of each round's pair: min [\d.]+, median ([\d.]+)", ""),
]


def take(f, out, figures):
    for name, pattern, unit in figures:
        f.add(name, number(pattern, out, name), unit)


def bench_frames(f):
    take(f, run([BENCH_SH, "benchmark"]), BENCH_FRAMES)


def module_costs(f):
    take(f, run([WINE_RUN, os.path.join(BIN, "gpws_cost.exe")]), MODULE_COSTS)


def drawing(f):
    out = run([os.path.join(NATIVE, "drawing_cost"), "1"])
    gauge, panel = re.findall(r"drawn ([\d.]+) us a frame, floor ([\d.]+) us, ratio ([\d.]+)", out)
    f.add("drawing, GPWS gauge, native (drawing_cost)", float(gauge[0]), "µs")
    f.add("its floor, GPWS gauge, native", float(gauge[1]), "µs")
    f.add("drawing ÷ floor, GPWS gauge, native", float(gauge[2]), "")
    f.add("drawing, built-in panel, native", float(panel[0]), "µs")
    f.add("its floor, built-in panel, native", float(panel[1]), "µs")
    f.add("drawing ÷ floor, built-in panel, native", float(panel[2]), "")
    out = run([WINE_RUN, os.path.join(BIN, "bench_drawing_cost.exe")])
    ratios = re.findall(r"([\d.]+) us a frame, its floor ([\d.]+) us, ratio ([\d.]+)", out)
    f.add("drawing ÷ floor, GPWS gauge, under Wine (bench_drawing_cost.exe)", float(ratios[0][2]),
          "")
    f.add("drawing ÷ floor, built-in panel, under Wine", float(ratios[1][2]), "")


def report(f, scratch):
    for name, extra in (("the built-in report (bench scenarios)", []),
                        ("the same without the envelopes (--no-envelope)", ["--no-envelope"])):
        out = os.path.join(scratch, "report")
        shutil.rmtree(out, ignore_errors=True)
        f.add(name, timed([WINE_RUN, os.path.join(BIN, "bench.exe"), "scenarios", out] + extra),
              "s")


def once(scratch, long):
    """Figures taken once: instruction counts, memory, long runs."""
    lines = []
    cost = os.path.join(ROOT, "benchmarks", "gpws_frame_cost.sh")
    if shutil.which("valgrind"):
        lines.append("- GPWS frame, instructions (`benchmarks/gpws_frame_cost.sh 200000`): " +
                     run([cost, "200000"]).strip().splitlines()[-1])
    else:
        lines.append("- GPWS frame, instructions: valgrind is not installed here")
    long_scn = os.path.join(scratch, "long.scn")
    gpws_cfg = os.path.join(scratch, "gpws.cfg")
    with open(long_scn, "w") as s:
        s.write("frames 1000000\nramp RADIO_HEIGHT 0 1000000 800 0\n"
                "ramp VERTICAL_SPEED 0 1000000 -10 -10\n")
    with open(gpws_cfg, "w") as s:
        s.write("[Window00]\ngauge00=KX_915_GPWS!gpws, 0, 0\n")
    seconds = timed([BENCH_SH, "run", gpws_cfg, long_scn, os.path.join(scratch, "long"),
                     "--no-frames", "--no-audio"])
    lines.append("- a million headless GPWS frames (`bench run … --no-frames --no-audio`): "
                 "%.1f s" % seconds)
    # Memory a gauge: one gauge placed N times, 40 x 40 on a grid, five frames drawn.
    five = os.path.join(scratch, "five.scn")
    with open(five, "w") as s:
        s.write("frames 5\n")
    for gauge, label in (("brakegauge!DC-9 hyd brake gauge by Quillet(c)", "brake dials"),
                         ("vsgauge!vsgauge", "VS thumbwheels")):
        peaks = []
        for n in (1, 250, 512):
            cfg = os.path.join(scratch, "many.cfg")
            with open(cfg, "w") as s:
                s.write("[Window00]\n" + "".join(
                    "gauge%02d=%s, %d, %d, 40, 40\n" % (i, gauge, i % 50 * 40, i // 50 * 40)
                    for i in range(n)))
            out = run(["/usr/bin/time", "-f", "peak %M KB", WINE_RUN,
                       os.path.join(BIN, "bench.exe"), "run", cfg, five,
                       os.path.join(scratch, "many"), "--no-audio"])
            peaks.append((n, number(r"peak (\d+) KB", out, "peak memory") / 1024))
        lines.append("- peak memory, %s placed 1 / 250 / 512 times (five frames drawn): %s MB; "
                     "%.2f MB a gauge" % (label, " / ".join("%.0f" % p for _, p in peaks),
                                          (peaks[-1][1] - peaks[0][1]) / (peaks[-1][0] - 1)))
    if long:
        out = os.path.join(scratch, "envelope")
        seconds = timed(["taskset", "-c", "0,1", BENCH_SH, "envelope",
                         os.path.join(BIN, "KX_915_GPWS.gau"), out])
        lines.append("- the envelope at 200 x 200 on two cores (`taskset -c 0,1 bench.sh "
                     "envelope`): %.1f s" % seconds)
    return lines


def machine():
    def first(args):
        try:
            return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  text=True).stdout.strip().splitlines()[0]
        except (OSError, IndexError):
            return "?"
    release = first(["cat", "/etc/debian_version"])
    cpu = [l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")]
    return "Debian %s, %d cores (%s), %s, load average %s" % (
        release, os.cpu_count(), cpu[0] if cpu else "?", first(["wine", "--version"]),
        " ".join("%.1f" % x for x in os.getloadavg()))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--long", action="store_true")
    parser.add_argument("--out")
    options = parser.parse_args()
    for needed in (WINE_RUN, os.path.join(BIN, "bench.exe"), os.path.join(NATIVE, "drawing_cost")):
        if not os.path.exists(needed):
            sys.exit("benchmarks: %s is missing: run ./test.sh first" % needed)
    commit = run(["git", "rev-parse", "--short", "HEAD"]).strip()
    dirty = run(["git", "status", "--porcelain", "--untracked-files=no"]).strip()
    f = Figures()
    with tempfile.TemporaryDirectory() as scratch:
        for r in range(options.rounds):
            print("round %d of %d" % (r + 1, options.rounds), file=sys.stderr)
            bench_frames(f)
            module_costs(f)
            drawing(f)
            report(f, scratch)
        print("figures taken once", file=sys.stderr)
        single = once(scratch, options.long)
    text = "\n".join([
        "# Benchmarks, measured %s" % datetime.date.today().isoformat(),
        "",
        "Commit %s%s, by `tools/benchmarks.py --rounds %d%s`, on %s." % (
            commit, " (with changes not committed)" if dirty else "", options.rounds,
            " --long" if options.long else "", machine()),
        "",
        "Each round ran every timed benchmark once, in turn.",
        "",
        f.table(),
        "",
    ] + single + [""])
    if options.out:
        with open(options.out, "w") as out:
            out.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
