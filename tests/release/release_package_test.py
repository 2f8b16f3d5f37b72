"""The release package as a simmer gets it.

The install folder it is held against is made here, with the command build.sh makes
dist/ with (cmake --install BUILD --prefix DIR), into a temporary folder: the zip
must be that folder, byte for byte, less the downloads (this zip and the bench's)
and their SHA256SUMS beside it. The modules are then flown by the bench from the
package unpacked into another temporary folder, as from a simulator's folder, with
the unpacked panel lines.

usage: release_package_test.py --cmake CMAKE --build BUILD --zip ZIP --name NAME
       --version VERSION --epoch SECONDS --modules M1,M2,... --wine-run WINE_RUN
       --bench BENCH.exe --scenario FLIGHT.scn [unittest arguments]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

from package_checks import assert_stored_alike, notepad_lines, samples, sha256sum_check

args = None


def files_under(root):
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, root).replace(os.sep, "/")] = path
    return found


class ReleasePackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="release-package-")
        cls.dist = os.path.join(cls.work, "dist")
        subprocess.run([args.cmake, "--install", args.build, "--prefix", cls.dist], check=True,
                       stdout=subprocess.DEVNULL)
        cls.zip = zipfile.ZipFile(args.zip)
        cls.texts = f"{args.name}/"
        cls.listing = f"{args.name}/SHA256SUMS"
        cls.panel = f"{args.name}/gauge-lines.cfg"
        cls.install = f"{args.name}/install.txt"

    @classmethod
    def tearDownClass(cls):
        cls.zip.close()
        shutil.rmtree(cls.work)

    def unpack(self, folder, leave_out=""):
        target = os.path.join(self.work, folder)
        for info in self.zip.infolist():
            if not (leave_out and info.filename.startswith(leave_out)):
                self.zip.extract(info, target)
        return target

    def test_zip_is_the_install_folder_byte_for_byte(self):
        zip_name = os.path.basename(args.zip)
        self.assertEqual(zip_name, f"{args.name}-{args.version}.zip")
        installed = files_under(self.dist)
        self.assertIn(zip_name, installed, "the zip is installed beside what it holds")
        self.assertIn("SHA256SUMS", installed)
        # Beside what it holds: the downloads (this zip and the bench's) and their sums.
        with open(installed["SHA256SUMS"], encoding="ascii") as f:
            downloads = [line.split("  ", 1)[1] for line in f.read().splitlines()]
        self.assertIn(zip_name, downloads)
        for name in downloads + ["SHA256SUMS"]:
            del installed[name]
        packed = set(self.zip.namelist())
        self.assertEqual(sorted(packed - installed.keys()), [], "in the zip, not installed")
        self.assertEqual(sorted(installed.keys() - packed), [], "installed, not in the zip")
        for name, path in installed.items():
            with open(path, "rb") as f:
                self.assertTrue(self.zip.read(name) == f.read(), f"{name} differs")

    def test_layout_for_the_simulators_folder(self):
        names = self.zip.namelist()
        gauges = sorted(n[len("Gauges/"):] for n in names if n.startswith("Gauges/"))
        self.assertEqual(gauges, sorted(m + ".gau" for m in args.modules))
        clips = [n for n in names if n.startswith("Sound/")]
        self.assertTrue(clips)
        for clip in clips:
            self.assertRegex(clip, r"^Sound/[^/]+\.wav$")
        # Nothing beside the simulator's own files: the texts in a folder of their own.
        self.assertEqual([n for n in names if "/" not in n], [], "loose in the simulator's folder")
        texts = sorted(n for n in names if n.startswith(self.texts))
        self.assertEqual(texts, sorted([self.listing, self.panel, self.install]))
        self.assertEqual(len(gauges) + len(clips) + len(texts), len(names), "nothing else")

    def test_texts_read_in_notepad(self):
        for name in (self.listing, self.panel, self.install):
            with self.subTest(name):
                notepad_lines(self, name, self.zip.read(name), width=None if name == self.listing else 80)

    def test_entries_are_stored_alike(self):
        assert_stored_alike(self, self.zip, args.zip, args.epoch)

    def test_sums_inside_check_every_other_file(self):
        folder = self.unpack("sums")
        listed = sha256sum_check(self, folder, self.listing)
        self.assertEqual(sorted(listed), sorted(n for n in self.zip.namelist() if n != self.listing))

    # Beside the zip, the sums of the downloads: this one and the bench's.
    def test_sum_beside_checks_the_zip(self):
        listed = sha256sum_check(self, self.dist, "SHA256SUMS")
        self.assertIn(os.path.basename(args.zip), listed)

    def section(self, title):
        """The install text's section under `title`, up to the next title."""
        text = self.zip.read(self.install).decode("ascii").replace("\r\n", "\n")
        found = re.search(rf"^{re.escape(title)}\n(.*?)(?=^[A-Z][A-Z .0-9']+$|\Z)", text,
                          re.MULTILINE | re.DOTALL)
        self.assertIsNotNone(found, f"no section {title}")
        return found.group(1)

    def test_texts_give_the_panel_lines_and_clip_names(self):
        panel = self.zip.read(self.panel)
        install = self.zip.read(self.install)
        for name, text in ((self.panel, panel), (self.install, install)):
            self.assertIn(f"{args.name} {args.version}".encode(), text, name)

        def gauge_lines(text):
            return [line.strip() for line in text.decode("ascii").splitlines()
                    if re.match(r"gauge\d+=", line.strip(), re.IGNORECASE)]

        lines = gauge_lines(panel)
        self.assertEqual(len(lines), len(args.modules))
        shown = gauge_lines(install)
        # The lines as they are, then a window's last line and the same lines
        # numbered on from it, as they read once copied.
        self.assertEqual(shown[:len(lines)], lines)
        last = int(re.match(r"gauge(\d+)=", shown[len(lines)]).group(1))
        after = [re.sub(r"^gauge\d+=", f"gauge{last + 1 + i:02d}=", line) for i, line in enumerate(lines)]
        self.assertEqual(shown[len(lines) + 2:], after)
        for name in self.zip.namelist():
            if name.startswith("Sound/"):
                self.assertIn(name[len("Sound/"):].encode(), install)

    def test_install_text_says_what_is_new(self):
        items = [l for l in self.section(f"WHAT IS NEW IN {args.version}").splitlines()
                 if l.startswith("- ")]
        self.assertTrue(items)

    def test_install_text_says_where_to_extract(self):
        step = self.section("INSTALLING")
        for words in ("Extract All", "Files will be extracted to this folder:", "Browse...",
                      f"{args.name}-{args.version}"):
            self.assertIn(words, step)

    def test_install_text_says_how_to_remove_every_file(self):
        removing = self.section("REMOVING")
        for name in self.zip.namelist():
            if name.startswith(("Gauges/", "Sound/")):
                self.assertIn(name.replace("/", "\\"), removing)
        self.assertIn(f"the folder {args.name}", removing)
        self.assertIn("panel.cfg", removing)

    # A simulator's folder that holds an aircraft, another add-on and clips of the
    # gauge's names recorded by the simmer: unpacking changes nothing but what the
    # package names, and replaces the recordings, as the install text warns first.
    def test_unpacking_over_a_simulators_folder(self):
        sim = os.path.join(self.work, "occupied")
        own = {"Aircraft/Plane/panel/panel.cfg": b"[Window00]\r\ngauge00=MyPanel!Clock, 840, 200\r\n",
               "Gauges/MyPanel.gau": b"another add-on",
               "Sound/MyPanel_chime.wav": b"another add-on's clip"}
        recorded = {n: b"the simmer's own recording" for n in self.zip.namelist() if n.startswith("Sound/")}
        for name, data in {**own, **recorded}.items():
            os.makedirs(os.path.dirname(os.path.join(sim, name)), exist_ok=True)
            with open(os.path.join(sim, name), "wb") as f:
                f.write(data)
        self.zip.extractall(sim)
        for name, data in own.items():
            with open(os.path.join(sim, name), "rb") as f:
                self.assertEqual(f.read(), data, f"{name} changed")
        warning = self.section("BEFORE YOU UNPACK")
        for name in recorded:
            with open(os.path.join(sim, name), "rb") as f:
                self.assertEqual(f.read(), self.zip.read(name))
            clip = name[len("Sound/"):]
            self.assertTrue(any(re.fullmatch(p.replace("*", ".*"), clip)
                                for p in re.findall(r"\b[A-Za-z0-9_]+\*\.wav", warning)),
                            f"{clip} replaced without a warning")

    def fly(self, sim):
        out = os.path.join(sim, "report")
        run = subprocess.run(
            [args.wine_run, args.bench, "run", os.path.join(sim, self.panel), args.scenario, out,
             "--gauges", os.path.join(sim, "Gauges"), "--no-frames"],
            capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        return samples(os.path.join(out, "audio.wav"))

    # The bench loads every module from the unpacked Gauges folder, checks its records
    # and flies the unpacked panel lines; the GPWS gauge finds its clips in the Sound
    # folder beside it. Without that folder the same flight is silent, so the sound
    # heard is the package's.
    def test_unpacked_modules_fly_and_speak(self):
        heard = self.fly(self.unpack("simulator"))
        self.assertTrue(heard)
        self.assertTrue(any(heard), "the GPWS gauge spoke nothing")
        silent = self.fly(self.unpack("simulator-without-sound", leave_out="Sound/"))
        self.assertEqual(len(silent), len(heard))
        self.assertFalse(any(silent), "sound without the Sound folder")


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    for option in ("cmake", "build", "zip", "name", "version", "modules", "wine-run", "bench",
                   "scenario"):
        p.add_argument("--" + option, required=True)
    p.add_argument("--epoch", required=True, type=int)
    args, rest = p.parse_known_args()
    args.modules = args.modules.split(",")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
