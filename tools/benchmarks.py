#!/usr/bin/env python3
"""The figures of BENCHMARKS.md that programs give, measured again in one go.

    tools/benchmarks.py [--rounds N] [--long] [--against REV] [--out FILE | --write]

Builds nothing: run ./test.sh first (it builds the cross and the native build). Each
round runs every timed benchmark once, in turn, so that a load on the machine falls
on all of them alike and each ratio is taken within one round; the table gives each
figure's min, median and max over the rounds. Instruction counts, which do not depend
on the load, are taken once; so are the memory and long-run figures. --long adds the
200 x 200 envelope on two cores (about 30 s). --against REV builds the bench and the
modules of commit REV once (in build/against-REV) and flies its `bench benchmark` in
each round too, on today's approach scenario, for the headless frame now against then.
The result is Markdown, headed by the commit, the date and the machine, on standard
output, in FILE, or (--write) in BENCHMARKS.md in place of the latest run there.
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
    ("Wine's DirectSound: Stop on a stopped buffer", r"Stop \(stopped buffer\)\s+([\d.]+) us",
     "µs"),
    ("Wine's DirectSound: SetCurrentPosition(0)", r"SetCurrentPosition\(0\)\s+([\d.]+) us", "µs"),
    ("Wine's DirectSound: GetStatus", r"GetStatus\s+([\d.]+) us", "µs"),
    ("Wine's DirectSound: Play(looping) on a playing buffer",
     r"Play\(looping\) on a playing buffer\s+([\d.]+) us", "µs"),
]


def take(f, out, figures):
    for name, pattern, unit in figures:
        f.add(name, number(pattern, out, name), unit)


def bench_frames(f):
    take(f, run([BENCH_SH, "benchmark"]), BENCH_FRAMES)


# The headless frame, as `bench benchmark` prints it then and now.
HEADLESS_NAME, HEADLESS, _ = BENCH_FRAMES[0]


def build_against(rev):
    """REV's own bench and modules, built once in a folder of their own."""
    short = run(["git", "rev-parse", "--short", rev]).strip()
    tree = os.path.join(BUILD, "against-" + short)
    build = os.path.join(tree, "build")
    bench = os.path.join(build, "bin", "bench.exe")
    if not os.path.exists(bench):
        print("building %s in %s" % (short, tree), file=sys.stderr)
        shutil.rmtree(tree, ignore_errors=True)
        os.makedirs(tree)
        archive = subprocess.run(["git", "archive", short], cwd=ROOT, stdout=subprocess.PIPE,
                                 check=True).stdout
        subprocess.run(["tar", "-x", "-C", tree], input=archive, check=True)
        configure = os.path.join(tree, "tools", "configure-build.sh")
        if not os.path.exists(configure):
            sys.exit("benchmarks: %s has no tools/configure-build.sh to build it with" % short)
        run([configure, "deliverables"], env=dict(os.environ, GAUGE_BUILD_DIR=build))
    # Both fly the same flight: today's approach.
    shutil.copy(os.path.join(BIN, "scenarios", "1_approach.scn"),
                os.path.join(build, "bin", "scenarios", "1_approach.scn"))
    return short, build


def against_frames(f, short, build, now):
    out = run([os.path.join(build, "wine-run"), os.path.join(build, "bin", "bench.exe"),
               "benchmark"])
    then = number(HEADLESS, out, "headless frame at " + short)
    f.add("GPWS frame headless through the bench at %s, the same flight" % short, then, "µs")
    f.add("headless frame now ÷ at %s (each round's pair)" % short, now / then, "")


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
        # The modules' own kind of code, where a 32-bit compiler is installed.
        probe = subprocess.run(["g++", "-m32", "-x", "c++", "-", "-o", os.devnull],
                               input="int main(){}", text=True, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        if probe.returncode == 0:
            x87 = run([os.path.join(ROOT, "benchmarks", "gpws_frame_cost_x87.sh"), "200000"])
            for line in x87.strip().splitlines():
                m = re.match(r"-march=(\S+): .*gauge ([\d.]+), floor ([\d.]+)", line)
                if m:
                    lines.append("- the same in x87 code for `-march=%s` "
                                 "(`benchmarks/gpws_frame_cost_x87.sh 200000`): gauge %s, "
                                 "floor %s, ratio %.3f" % (m.group(1), m.group(2), m.group(3),
                                                           float(m.group(2)) / float(m.group(3))))
        else:
            lines.append("- the same in x87 code: no 32-bit g++ here (g++-multilib)")
    else:
        lines.append("- GPWS frame, instructions: valgrind is not installed here")
    long_scn = os.path.join(scratch, "long.scn")
    gpws_cfg = os.path.join(scratch, "gpws.cfg")
    with open(long_scn, "w") as s:
        s.write("frames 1000000\nramp RADIO_HEIGHT 0 1000000 800 0\n"
                "ramp VERTICAL_SPEED 0 1000000 -10 -10\n")
    with open(gpws_cfg, "w") as s:
        s.write("[Window00]\ngauge00=KX_915_GPWS!gpws, 0, 0\n")
    start = time.monotonic()
    out = run([BENCH_SH, "run", gpws_cfg, long_scn, os.path.join(scratch, "long"), "--no-frames",
               "--no-audio"])
    seconds = time.monotonic() - start
    memory = re.findall(r"(\d+)%\s+frame \d+ of \d+, ([\d.]+) MiB", out)
    lines.append("- a million headless GPWS frames (`bench run … --no-frames --no-audio`): "
                 "%.1f s; private memory %s MiB at %s %% of the run; inputs.csv %.0f MB" % (
                     seconds, " / ".join(m for _, m in memory),
                     " / ".join(p for p, _ in memory),
                     os.path.getsize(os.path.join(scratch, "long", "inputs.csv")) / 1e6))
    # Many actions: one press or release a frame, one `set` a frame.
    presses = os.path.join(scratch, "presses.scn")
    with open(presses, "w") as s:
        s.write("frames 200000\n" + "".join(
            "at %d %s 20 20\n" % (f, "press" if f % 2 == 0 else "release") for f in range(200000)))
    sets = os.path.join(scratch, "sets.scn")
    with open(sets, "w") as s:
        s.write("frames 100000\n" + "".join(
            "at %d set RADIO_HEIGHT %d\n" % (f, f % 500) for f in range(100000)))
    for scn, what in ((presses, "200,000 presses and releases, one a frame"),
                      (sets, "100,000 `set` lines, one a frame")):
        lines.append("- %s (`bench run … --no-frames --no-audio`): %.1f s" % (what, timed(
            [BENCH_SH, "run", gpws_cfg, scn, os.path.join(scratch, "many-actions"),
             "--no-frames", "--no-audio"])))
    # What the built-in report holds.
    report_dir = os.path.join(scratch, "report")
    sizes = [os.path.getsize(os.path.join(d, n)) for d, _, names in os.walk(report_dir)
             for n in names]
    pngs = [os.path.getsize(os.path.join(d, n)) for d, _, names in os.walk(report_dir)
            for n in names if n.endswith(".png")]
    lines.append("- the built-in report (without envelopes): %.1f MiB, %d PNG files (%.1f MiB)" % (
        sum(sizes) / 1048576, len(pngs), sum(pngs) / 1048576))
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
        start = time.monotonic()
        out = run([BENCH_SH, "run", gpws_cfg, long_scn, os.path.join(scratch, "long-drawn"),
                   "--no-audio"])
        memory = re.findall(r"(\d+)%\s+frame \d+ of \d+, ([\d.]+) MiB", out)
        pictures = len([n for n in os.listdir(os.path.join(scratch, "long-drawn", "frames"))
                        if n.endswith(".png")]) if os.path.isdir(
                            os.path.join(scratch, "long-drawn", "frames")) else 0
        lines.append("- a million GPWS frames drawn (`bench run … --no-audio`): %.1f s; private "
                     "memory %s MiB at %s %% of the run; %d PNG files" % (
                         time.monotonic() - start, " / ".join(m for _, m in memory),
                         " / ".join(p for p, _ in memory), pictures))
        out = os.path.join(scratch, "envelope")
        seconds = timed(["taskset", "-c", "0,1", BENCH_SH, "envelope",
                         os.path.join(BIN, "KX_915_GPWS.gau"), out])
        lines.append("- the envelope at 200 x 200 on two cores (`taskset -c 0,1 bench.sh "
                     "envelope`): %.1f s" % seconds)
        # The soak on Wine's real DirectSound: memory and handles, start and end.
        soak = run([WINE_RUN, os.path.join(BIN, "gpws_soak.exe"), "2000000", "1000"], timeout=1800)
        lines.append("- the soak (`gpws_soak.exe 2000000 1000`), as it prints:")
        lines.append("")
        lines.append("```")
        lines += [l.rstrip() for l in soak.strip().splitlines()]
        lines.append("```")
        lines.append("")
        # The fuzzers a minute each, from their seeds.
        seeds = os.path.join(scratch, "seeds")
        run([os.path.join(NATIVE, "write_wave_corpus"), seeds])
        for target, corpus in (("parse_wave_fuzzer", seeds),
                               ("gpws_frame_fuzzer", os.path.join(scratch, "frames"))):
            os.makedirs(corpus, exist_ok=True)
            out = run([os.path.join(NATIVE, target), "-max_total_time=60",
                       "-print_final_stats=1", corpus], timeout=600)
            runs = number(r"stat::number_of_executed_units:\s+(\d+)", out, "executions")
            lines.append("- `%s -max_total_time=60`: %d executions, no crash" % (target, runs))
    return lines


def keep_wine_running(build):
    """One Wine server for the build's prefix while the run lasts, as the test command
    keeps one: each program then starts in a fraction of a second, and a figure is the
    program's, not Wine's start. A server running already is used and left running.
    Returns what stops it again."""
    env = os.path.join(build, "wine-env.sh")
    started = subprocess.run(["sh", "-c", '. "$1" && mkdir -p "$WINEPREFIX" "$HOME" && wineserver -p',
                              "sh", env], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run([os.path.join(build, "wine-run"), "--start"])
    if started.returncode != 0:
        return lambda: None
    return lambda: subprocess.run(["sh", "-c", '. "$1" && wineserver -k', "sh", env],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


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


BEGIN = "<!-- The latest run of tools/benchmarks.py: written by its --write. -->"
END = "<!-- End of the latest run. -->"


def write_into(path, text):
    """Puts the run between the markers of `path`, in place of the one there."""
    with open(path) as f:
        page = f.read()
    start, end = page.find(BEGIN), page.find(END)
    if start < 0 or end < start:
        sys.exit("benchmarks: %s has no place for the run (%s ... %s)" % (path, BEGIN, END))
    with open(path, "w") as f:
        f.write(page[:start + len(BEGIN)] + "\n\n" + text.strip() + "\n\n" + page[end:])


def measure(f, options, against, scratch):
    """The rounds into `f`, then the figures taken once, as lines."""
    for r in range(options.rounds):
        print("round %d of %d" % (r + 1, options.rounds), file=sys.stderr)
        bench_frames(f)
        if against:
            now = f.values[HEADLESS_NAME][-1]
            against_frames(f, *against, now)
        module_costs(f)
        drawing(f)
        report(f, scratch)
    print("figures taken once", file=sys.stderr)
    return once(scratch, options.long)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--long", action="store_true")
    parser.add_argument("--against", metavar="REV")
    output = parser.add_mutually_exclusive_group()
    output.add_argument("--out")
    output.add_argument("--write", action="store_true")
    options = parser.parse_args()
    for needed in (WINE_RUN, os.path.join(BIN, "bench.exe"), os.path.join(NATIVE, "drawing_cost")):
        if not os.path.exists(needed):
            sys.exit("benchmarks: %s is missing: run ./test.sh first" % needed)
    commit = run(["git", "rev-parse", "--short", "HEAD"]).strip()
    dirty = run(["git", "status", "--porcelain", "--untracked-files=no"]).strip()
    f = Figures()
    against = build_against(options.against) if options.against else None
    stops = [keep_wine_running(BUILD)] + ([keep_wine_running(against[1])] if against else [])
    try:
        with tempfile.TemporaryDirectory() as scratch:
            single = measure(f, options, against, scratch)
    finally:
        for stop in stops:
            stop()
    command = "tools/benchmarks.py --rounds %d%s%s" % (
        options.rounds, " --long" if options.long else "",
        " --against " + options.against if options.against else "")
    text = "\n".join([
        "Measured %s at commit %s%s, by `%s`, on %s." % (
            datetime.date.today().isoformat(), commit,
            " (with changes not committed)" if dirty else "", command, machine()),
        "",
        "Each round ran every timed benchmark once, in turn, with Wine's server kept running "
        "throughout, as the test command keeps it.",
        "",
        f.table(),
        "",
    ] + single + [""])
    if options.write:
        write_into(os.path.join(ROOT, "BENCHMARKS.md"), text)
    elif options.out:
        with open(options.out, "w") as out:
            out.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
