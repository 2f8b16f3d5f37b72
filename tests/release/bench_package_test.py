"""The bench's package as a Windows user gets it.

What it holds is held to the built bench, modules, clips and scenarios, and to the
release's rules for a package (package_checks.py). Then it is unpacked, as Windows'
"Extract All..." would, into a folder with a space in its name on the C: drive of a
brand-new Wine prefix that knows nothing of this build: its own home, its own ALSA
configuration (the null device; nothing of the system's or the user's), an X display
of its own, no variable of the build's environment. There, from cmd, the way the
package's text tells a user to: its .cmd files from another folder, bench.exe from
the package's own folders, by relative paths, and the pages it writes held to links
a browser on that machine follows. A browser is the one thing stood in for: xdg-open, which
Wine's winebrowser hands a page to, notes what it was asked to open.

usage: bench_package_test.py --zip ZIP --sums SHA256SUMS --name NAME --version VERSION
       --epoch SECONDS --modules M1,M2,... --bench BENCH.exe --global GLOBAL.DLL
       --scenarios DIR --sound DIR --usage MAIN.cpp --objdump OBJDUMP --build BUILD
       [unittest arguments]
"""
import argparse
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import xml.etree.ElementTree as ET
import zipfile

from package_checks import assert_stored_alike, notepad_lines, samples, sha256sum_check

args = None

# What every Windows the bench is for has in its system folder. A runtime DLL of the
# compiler's (libstdc++, libgcc, libwinpthread) is none of them: linked statically.
SYSTEM_DLLS = {"comctl32.dll", "dsound.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll",
               "shell32.dll", "user32.dll", "version.dll"}
BROWSER = "xdg-open"


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def exit_codes_of_usage(main_cpp):
    """The exit codes the bench's usage text lists, from its source."""
    with open(main_cpp, encoding="utf-8") as f:
        source = f.read()
    said = "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', source[source.index('"exit codes:'):]))
    said = said[:said.index("\\n", said.index("Ctrl-C"))]
    return sorted({int(n) for n in re.findall(r"\b(\d+) [A-Za-z]", said)})


class BenchPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zip = zipfile.ZipFile(args.zip)
        cls.top = f"{args.name}-bench-{args.version}/"
        cls.names = cls.zip.namelist()
        cls.texts = [cls.top + "README.txt"] + [n for n in cls.names if n.endswith(".cmd")]

    @classmethod
    def tearDownClass(cls):
        cls.zip.close()

    def read(self, name):
        return self.zip.read(self.top + name)

    # One folder, so that "Extract All..." anywhere gives one; in it the bench, all it
    # loads, the texts and a command file for each task, and nothing else.
    def test_one_folder_holding_the_bench_and_all_it_loads(self):
        self.assertEqual(os.path.basename(args.zip), f"{args.name}-bench-{args.version}.zip")
        self.assertEqual([n for n in self.names if not n.startswith(self.top)], [])
        built = {"Gauges/bench.exe": read_file(args.bench),
                 "Gauges/global_stub_with_linkage/GLOBAL.DLL": read_file(args.global_dll)}
        for module in args.modules:
            built[f"Gauges/{module}.gau"] = read_file(os.path.join(os.path.dirname(args.bench),
                                                                   module + ".gau"))
        clips = sorted(f for f in os.listdir(args.sound) if f.endswith(".wav"))
        self.assertEqual(len(clips), 20)
        for clip in clips:
            built["Sound/" + clip] = read_file(os.path.join(args.sound, clip))
        for name, data in built.items():
            self.assertTrue(self.read(name) == data, f"{name} is not the build's")
        scenarios = sorted(f for f in os.listdir(args.scenarios) if f.endswith(".scn"))
        self.assertEqual(len(scenarios), 8)
        for name in ["panel.cfg"] + scenarios:
            with self.subTest(name):
                packed = self.read("Gauges/scenarios/" + name).replace(b"\r\n", b"\n")
                self.assertEqual(packed, read_file(os.path.join(args.scenarios, name)))
        commands = ["check.cmd", "envelope.cmd", "live.cmd", "scenarios.cmd"]
        expected = (set(built) | {"Gauges/scenarios/" + n for n in ["panel.cfg"] + scenarios}
                    | {"README.txt", "SHA256SUMS"} | set(commands))
        self.assertEqual(sorted(n[len(self.top):] for n in self.names), sorted(expected))

    def test_texts_read_in_notepad(self):
        for name in self.texts:
            notepad_lines(self, name, self.zip.read(name))
        # The scenarios' profiles run long: data, that the bench reads.
        for name in [n for n in self.names if "/scenarios/" in n] + [self.top + "SHA256SUMS"]:
            notepad_lines(self, name, self.zip.read(name), width=None)

    def test_entries_are_stored_alike(self):
        assert_stored_alike(self, self.zip, args.zip, args.epoch)

    def test_sums_inside_and_beside(self):
        work = tempfile.mkdtemp(prefix="bench-package-sums-")
        try:
            self.zip.extractall(work)
            listed = sha256sum_check(self, os.path.join(work, self.top), "SHA256SUMS")
            self.assertEqual(sorted(self.top + n for n in listed),
                             sorted(n for n in self.names if n != self.top + "SHA256SUMS"))
        finally:
            shutil.rmtree(work)
        beside = sha256sum_check(self, os.path.dirname(args.sums), os.path.basename(args.sums))
        self.assertEqual(beside, [f"{args.name}-{args.version}.zip", os.path.basename(args.zip)])

    def test_programs_import_only_what_windows_has(self):
        work = tempfile.mkdtemp(prefix="bench-package-imports-")
        try:
            for name in self.names:
                if not name.lower().endswith((".exe", ".dll", ".gau")):
                    continue
                with self.subTest(name):
                    path = self.zip.extract(name, work)
                    dump = subprocess.run([args.objdump, "-p", path], capture_output=True,
                                          text=True, check=True).stdout
                    imported = {d.lower() for d in re.findall(r"DLL Name: (\S+)", dump)}
                    if name.endswith(".exe"):
                        self.assertIn("kernel32.dll", imported, "its imports were not read")
                    self.assertEqual(sorted(imported - SYSTEM_DLLS), [])
        finally:
            shutil.rmtree(work)

    def section(self, text, title):
        found = re.search(rf"^{re.escape(title)}\n(.*?)(?=^[A-Z][A-Z .']+$|\Z)", text,
                          re.MULTILINE | re.DOTALL)
        self.assertIsNotNone(found, f"no section {title}")
        return found.group(1)

    # The text names every file a user meets and every command they type, with Windows
    # paths, and every exit code the bench can end with.
    def test_text_tells_each_file_command_and_exit_code(self):
        text = self.read("README.txt").decode("ascii").replace("\r\n", "\n")
        self.assertEqual(text.splitlines()[0], f"{args.name}-bench {args.version}")
        for name in (n[len(self.top):] for n in self.names):
            if name.startswith("Sound/"):
                self.assertIn("Sound\\*.wav", text)
            elif name.endswith((".gau", ".scn", ".cfg")):
                self.assertIn(os.path.basename(name), text)
            else:
                self.assertIn(name.replace("/", "\\"), text)
        for said in ("bench.exe live\n", "bench.exe live PANEL.cfg SCENARIO",
                     "bench.exe run PANEL.cfg SCENARIO.scn OUTDIR", "OUTDIR\\index.html",
                     "bench.exe scenarios OUTDIR", "bench.exe check PANEL.cfg SCENARIO...",
                     "--junit FILE", "bench.exe envelope MODULE.gau [OUTDIR]", "--gauges DIR",
                     'start "" "C:\\Users\\you\\', 'cd /d "C:\\Users\\you\\'):
            self.assertIn(said, text)
        for word in re.findall(r"\S*/\S*", text):
            self.assertNotRegex(word, r"[.:\\]", "a path the Windows way")
        codes = self.section(text, "EXIT CODES")
        told = {int(n) for n in re.findall(r"^  (\d+) ", codes, re.MULTILINE)}
        for code in exit_codes_of_usage(args.usage) + [1]:
            self.assertIn(code, told, f"exit code {code}")
        cmds = self.section(text, "THE .CMD FILES")
        for name in self.names:
            if name.endswith(".cmd"):
                self.assertIn(os.path.basename(name) + " [", cmds)
        self.assertIn('Gauges\\bench.exe" live %*', self.read("live.cmd").decode("ascii"))


def links_of(page):
    """A page's text and the links of its tags (its scripts' own paths left out)."""
    with open(page, encoding="utf-8") as f:
        html = f.read()
    markup = re.sub(r"<(script|style)\b.*?</\1>", "", html, flags=re.DOTALL)
    return html, [m[1] for tag in re.findall(r"<[A-Za-z][^<>]*>", markup)
                  for m in re.findall(r"""\s(?:href|src)=(['"])(.*?)\1""", tag)]


class FreshWindows(unittest.TestCase):
    """The package unpacked into a brand-new prefix and run from cmd."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="bench-package-wine-")
        cls.addClassCleanup(shutil.rmtree, cls.work)
        home, stubs = os.path.join(cls.work, "home"), os.path.join(cls.work, "stubs")
        prefix = os.path.join(cls.work, "prefix")
        for folder in (home, stubs, prefix):
            os.makedirs(folder)
        alsa = os.path.join(cls.work, "alsa.conf")
        with open(alsa, "w") as f:
            # The whole configuration: the system's alsa.conf, which would pull in the
            # user's and the system's default device, is not read.
            f.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")
        cls.opened = os.path.join(cls.work, "opened.txt")
        with open(os.path.join(stubs, BROWSER), "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >>"{cls.opened}"\n')
        os.chmod(os.path.join(stubs, BROWSER), 0o755)
        # A display of the test's own for the live window, there from the prefix's first
        # start: Wine's desktop process draws on the display it was started with.
        ready, told = os.pipe()
        cls.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(told), "-screen", "0",
                                     "1280x1024x24", "-nolisten", "tcp"], pass_fds=(told,),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.addClassCleanup(lambda: (cls.xvfb.terminate(), cls.xvfb.wait()))
        os.close(told)
        with os.fdopen(ready) as f:
            display = ":" + f.readline().strip()
        wine = shutil.which("wine")
        cls.wine = wine
        cls.env = {
            "PATH": ":".join([stubs, os.path.dirname(wine), "/usr/bin", "/bin"]),
            "HOME": home, "WINEPREFIX": prefix, "WINEARCH": "win32", "WINEDEBUG": "-all",
            "ALSA_CONFIG_PATH": alsa, "DISPLAY": display,
            # No Mono or Gecko prompts, no menu entries, no PulseAudio (the sound goes to
            # the null device above), no Wayland driver.
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d;winepulse.drv=d;"
                                "winewayland.drv=d"}
        # One server for every step, so that each process starts at once; its first
        # start makes the prefix. What Wine leaves running must not hold a pipe.
        subprocess.run(["wineserver", "-p60"], env=cls.env, check=True)
        cls.addClassCleanup(subprocess.run, ["wineserver", "-k"], env=cls.env)
        subprocess.run([wine, "wineboot", "-i"], env=cls.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        # What a Windows with a browser has: .html pages opened by it (Wine's own
        # association comes with mshtml, left out above).
        subprocess.run([wine, "reg", "add", "HKCR\\.html", "/ve", "/d", "htmlfile", "/f"],
                       env=cls.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60, check=True)
        cls.drive_c = os.path.join(prefix, "drive_c")
        cls.unpacked = os.path.join(cls.drive_c, "users", "Public", "My Bench")
        with zipfile.ZipFile(args.zip) as z:
            z.extractall(cls.unpacked)
        cls.folder = f"{args.name}-bench-{args.version}"
        cls.top = os.path.join(cls.unpacked, cls.folder)
        cls.win_top = f"C:\\users\\Public\\My Bench\\{cls.folder}"
        os.makedirs(os.path.join(cls.drive_c, "steps"))

    def start(self, name, *lines):
        """Starts the lines in cmd as a batch file, as a user would type them; the
        process and the file that takes what it prints."""
        with open(os.path.join(self.drive_c, "steps", name + ".cmd"), "wb") as f:
            f.write("".join(line + "\r\n" for line in ("@echo off",) + lines).encode("ascii"))
        log = os.path.join(self.work, name + ".log")
        with open(log, "wb") as out:
            return subprocess.Popen([self.wine, "cmd", "/c", f"C:\\steps\\{name}.cmd"],
                                    env=self.env, cwd=self.work, stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=subprocess.STDOUT), log

    def cmd(self, name, *lines):
        """The last line's exit code, and what was printed."""
        process, log = self.start(name, *lines)
        try:
            code = process.wait(timeout=180)
        finally:
            process.kill()
        with open(log, encoding="utf-8", errors="replace") as f:
            return code, f.read()

    def xdotool(self, *words):
        return subprocess.run(["xdotool", *words], env=self.env, capture_output=True, text=True,
                              timeout=30).stdout.split()

    def path(self, windows):
        """The host's path of a path under C:\\."""
        self.assertTrue(windows.startswith("C:\\"))
        return os.path.join(self.drive_c, *windows[3:].split("\\"))

    # Every page of a report, followed from its index: links relative to the page, to
    # files that are there, and nothing of the build machine in it.
    def assert_pages_hold(self, index):
        self.assertTrue(os.path.isfile(index), f"no {index}")
        seen, pending = set(), [os.path.realpath(index)]
        while pending:
            page = pending.pop()
            if page in seen:
                continue
            seen.add(page)
            html, links = links_of(page)
            for bad in ("Z:\\", "Z:/", "file://", args.build):
                self.assertNotIn(bad, html, page)
            for link in links:
                with self.subTest(page=page, link=link):
                    if link.startswith("#"):
                        continue
                    self.assertNotRegex(link, r"^([A-Za-z][A-Za-z0-9+.-]*:|/|\\)", "relative")
                    self.assertNotIn("\\", link)
                    target = os.path.realpath(os.path.join(
                        os.path.dirname(page), urllib.parse.unquote(link.split("#")[0])))
                    self.assertTrue(os.path.isfile(target), f"{link} is not there")
                    if target.endswith(".html"):
                        pending.append(target)
        return seen

    def assert_opened(self, index):
        """The browser was asked for `index` (winebrowser goes on after cmd ends)."""
        wanted = os.path.realpath(index)
        for _ in range(100):
            if os.path.exists(self.opened):
                with open(self.opened) as f:
                    asked = [urllib.parse.unquote(urllib.parse.urlparse(u).path)
                             for u in f.read().splitlines()]
                if any(os.path.realpath(a) == wanted for a in asked):
                    return
            time.sleep(0.1)
        self.fail(f"the browser was not asked for {index}")

    def voices_while_withheld(self, events_csv):
        """Frames at whose end a voice played while sound was withheld, and whether a
        voice was playing when it came to be withheld."""
        playing, withheld, cut, frames = set(), False, False, []
        with open(events_csv, encoding="utf-8", newline="") as f:
            rows = list(csv.DictReader(f))
        for i, row in enumerate(rows):
            if row["kind"] == "voice":
                (playing.add if row["state"] == "on" else playing.discard)(row["subject"])
            elif row["kind"] == "sound":
                withheld = row["state"] == "on"
                cut |= withheld and bool(playing)
            last_of_frame = i + 1 == len(rows) or rows[i + 1]["frame"] != row["frame"]
            if last_of_frame and withheld and playing:
                frames.append(int(row["frame"]))
        return frames, cut

    # scenarios.cmd from another folder: every built-in scenario into report beside
    # it, the simulator's pause through the package's GLOBAL.DLL, and the index
    # handed to the browser.
    def test_scenarios_cmd_writes_the_report_and_opens_it(self):
        code, out = self.cmd("scenarios", "cd /d C:\\users\\Public",
                             f'"{self.win_top}\\scenarios.cmd"')
        self.assertEqual(code, 0, out)
        report = os.path.join(self.top, "report")
        pages = self.assert_pages_hold(os.path.join(report, "index.html"))
        built_in = os.listdir(os.path.join(self.top, "Gauges", "scenarios"))
        for stem in (f[:-4] for f in built_in if f.endswith(".scn")):
            self.assertIn(os.path.realpath(os.path.join(report, stem, "index.html")), pages)
        self.assertIn(os.path.realpath(os.path.join(report, "envelope", "envelope.html")), pages)
        frames, cut = self.voices_while_withheld(os.path.join(report, "8_sound_withheld",
                                                              "events.csv"))
        self.assertTrue(cut, "no voice was playing when the scenario withheld sound")
        self.assertEqual(frames, [], "voices went on while sound was withheld")
        self.assert_opened(os.path.join(report, "index.html"))

    # bench.exe in its own folder, the paths as the text gives them, relative, the
    # voices from the package's Sound folder; and the envelope from the package's.
    def test_bench_exe_run_and_envelope_by_relative_paths(self):
        code, out = self.cmd("run", f'cd /d "{self.win_top}\\Gauges"',
                             "bench.exe run scenarios\\panel.cfg "
                             "scenarios\\2_sink_rate_pull_up.scn out", "exit /b %errorlevel%")
        self.assertEqual(code, 0, out)
        run = os.path.join(self.top, "Gauges", "out")
        self.assert_pages_hold(os.path.join(run, "index.html"))
        self.assertTrue(any(samples(os.path.join(run, "audio.wav"))), "the flight was silent")
        code, out = self.cmd("envelope", f'cd /d "{self.win_top}"',
                             "Gauges\\bench.exe envelope Gauges\\KX_915_GPWS.gau out --size 24",
                             "exit /b %errorlevel%")
        self.assertEqual(code, 0, out)
        self.assert_pages_hold(os.path.join(self.top, "out", "index.html"))

    # envelope.cmd without a module: the GPWS module of the package, into envelope
    # beside it, and the page handed to the browser; options go with it.
    def test_envelope_cmd_charts_the_packaged_module(self):
        code, out = self.cmd("envelope_cmd", "cd /d C:\\users",
                             f'"{self.win_top}\\envelope.cmd" --size 24')
        self.assertEqual(code, 0, out)
        index = os.path.join(self.top, "envelope", "index.html")
        self.assert_pages_hold(index)
        self.assert_opened(index)

    # A .cmd ends with the bench's own exit code, what it is given passed on as given:
    # a panel with spaces in its name that is not there, an option the bench does not
    # have, each bad input (2), and said.
    def test_cmd_files_end_with_the_bench_exit_code(self):
        for command, given, said in (
                ("live", '"C:\\users\\Public\\My Bench\\no such panel.cfg"', "no such panel.cfg"),
                ("scenarios", "--no-such-option", "usage: bench")):
            with self.subTest(command):
                code, out = self.cmd("exit_" + command, "cd /d C:\\",
                                     f'"{self.win_top}\\{command}.cmd" {given}')
                self.assertEqual(code, 2, out)
                self.assertIn(said, out)

    # live.cmd alone: the built-in panel beside the bench, in a window, with the sound
    # device; Alt+F4 closes it, and the bench ends with 0.
    def test_live_cmd_flies_the_built_in_panel(self):
        process, log = self.start("live", "cd /d C:\\", f'"{self.win_top}\\live.cmd" --paused')
        try:
            for _ in range(600):
                windows = self.xdotool("search", "--name", "^bench live: panel.cfg, frame 0")
                if windows or process.poll() is not None:
                    break
                time.sleep(0.1)
            self.assertTrue(windows, "no live window")
            self.xdotool("windowfocus", "--sync", windows[0])
            self.xdotool("key", "alt+F4")
            code = process.wait(timeout=60)
        finally:
            process.kill()
        with open(log, encoding="utf-8", errors="replace") as f:
            out = f.read()
        self.assertEqual(code, 0, out)
        self.assertIn("live: closed after", out)
        self.assertNotIn("no sound device", out)

    # The bench's `check` command: check.cmd flies the built-in scenarios against
    # their expect lines and writes JUnit's XML into check.xml beside it; given a
    # panel and scenarios of one's own (paths with spaces), it passes them on.
    def test_check_cmd_checks_the_built_in_scenarios(self):
        code, out = self.cmd("check", "cd /d C:\\users\\Public", f'"{self.win_top}\\check.cmd"')
        self.assertEqual(code, 0, out)
        junit = os.path.join(self.top, "check.xml")
        root = ET.parse(junit).getroot()
        self.assertTrue(list(root.iter("testcase")), "no test case in check.xml")
        self.assertEqual([e.tag for e in root.iter() if e.tag in ("failure", "error")], [])
        with open(junit, encoding="utf-8") as f:
            results = f.read()
        for scenario in os.listdir(os.path.join(self.top, "Gauges", "scenarios")):
            if scenario.endswith(".scn"):
                self.assertIn(scenario[:-4], results)
        own = "C:\\users\\Public\\My Bench\\my results.xml"
        built_in = f"{self.win_top}\\Gauges\\scenarios"
        code, out = self.cmd("check_own", "cd /d C:\\",
                             f'"{self.win_top}\\check.cmd" "{built_in}\\panel.cfg" '
                             f'"{built_in}\\2_sink_rate_pull_up.scn" --junit "{own}"')
        self.assertEqual(code, 0, out)
        with open(self.path(own), encoding="utf-8") as f:
            self.assertIn("2_sink_rate_pull_up", f.read())


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    for option in ("zip", "sums", "name", "version", "modules", "bench", "global", "scenarios",
                   "sound", "usage", "objdump", "build"):
        p.add_argument("--" + option, required=True)
    p.add_argument("--epoch", required=True, type=int)
    args, rest = p.parse_known_args()
    args.modules = args.modules.split(",")
    args.global_dll = getattr(args, "global")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
