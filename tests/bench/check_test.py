"""`bench check` and the expectations of scenarios, through the built bench.

    check_test.py --wine-run W --bench BENCH.exe --scenarios DIR --fixture SCN
                  --mutant-gauges DIR --odd-gauges DIR [unittest options]

DIR of --scenarios holds the built-in panel.cfg and scenarios; SCN is a scenario
whose expect lines each end in "# holds" or "# fails at frame N"; --mutant-gauges a
Gauges folder whose GPWS module has its sink-rate line moved; --odd-gauges the
folder of the hostile test modules (oddcrash.gau crashes in its first update).
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

from junitparser import Error, Failure, JUnitXml, Skipped

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "browser"))
import cdp  # noqa: E402

ARGS = None
# A failed expectation's line: "FILE:LINE: frame F: expected ...; what happened".
FAILED = re.compile(r"^\s*(\S+?):(\d+): frame (\d+): expected (.+?); (.+)$")


def bench(*args):
    return subprocess.run([ARGS.wine_run, ARGS.bench, *args], capture_output=True, text=True,
                          timeout=300)


def failures_of(output):
    return [FAILED.match(line) for line in output.splitlines() if FAILED.match(line)]


def fixture_outcomes():
    """Each expect line of the fixture: its number and None (holds) or the frame it fails at."""
    outcomes = {}
    with open(ARGS.fixture, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.startswith("expect "):
                continue
            said = re.search(r"# (holds|fails at frame (\d+))\s*$", line)
            assert said, f"{ARGS.fixture}:{number}: says neither how it holds nor where it fails"
            outcomes[number] = int(said.group(2)) if said.group(2) else None
    return outcomes


def results_by_line(junit_path, scenario):
    """line number -> (kind of result or None, its message) of one scenario's cases (by its
    file's name without .scn), as a JUnit reader has them."""
    results = {}
    for suite in JUnitXml.fromfile(junit_path):
        for case in suite:
            if case.classname != scenario:
                continue
            found = re.match(r"line (\d+): expect ", case.name)
            result = list(case.result)
            kind = type(result[0]) if result else None
            message = result[0].message if result else None
            results[int(found.group(1)) if found else case.name] = (kind, message)
    return results


class EveryKind(unittest.TestCase):
    """One true and one false expectation of each kind, on the built-in panel."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.junit = os.path.join(cls.folder.name, "check.xml")
        cls.result = bench("check", os.path.join(ARGS.scenarios, "panel.cfg"), ARGS.fixture,
                           "--junit", cls.junit)
        cls.expected = fixture_outcomes()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_exit_code_and_one_line_for_each_failure(self):
        self.assertEqual(self.result.returncode, 1, self.result.stdout + self.result.stderr)
        failed = {int(m.group(2)): int(m.group(3)) for m in failures_of(self.result.stdout)}
        self.assertEqual(failed, {n: f for n, f in self.expected.items() if f is not None},
                         self.result.stdout)
        for m in failures_of(self.result.stdout):
            self.assertTrue(m.group(1).endswith("expectations.scn"), m.group(0))
            # What was expected and what happened, both said.
            self.assertGreater(len(m.group(4)), 10, m.group(0))
            self.assertGreater(len(m.group(5)), 10, m.group(0))
        fails = sum(f is not None for f in self.expected.values())
        self.assertIn(f"{fails} of {len(self.expected)} expectations failed", self.result.stdout)

    def test_what_happened_is_told(self):
        said = {int(m.group(2)): m.group(5) for m in failures_of(self.result.stdout)}
        lines = sorted(n for n, f in self.expected.items() if f is not None)
        # In the fixture's order: spoken, never spoken, lit, flashing, never lit,
        # needle, key, sound withheld.
        wanted = ["first spoken after, at frame 235", "spoken from frame 200",
                  "never lit in the run", "lit steadily from frame 0",
                  "lit from frame 102", "it read 500 psi at frame 30", "there were none",
                  "sound was allowed at frame 200"]
        for line, words in zip(lines, wanted):
            self.assertIn(words, said[line], line)

    def test_junit_as_a_ci_reader_sees_it(self):
        results = results_by_line(self.junit, "expectations")
        self.assertEqual(results.pop("flown to its end"), (None, None))
        self.assertEqual(set(results), set(self.expected))
        for line, frame in self.expected.items():
            kind, message = results[line]
            if frame is None:
                self.assertIsNone(kind, f"line {line}: {message}")
            else:
                self.assertIs(kind, Failure, f"line {line}")
                self.assertTrue(message.startswith(f"frame {frame}: expected "), message)
        xml = JUnitXml.fromfile(self.junit)
        suite = next(iter(xml))
        self.assertEqual(suite.name, "Expectations of every kind")
        self.assertEqual(suite.tests, len(self.expected) + 1)
        self.assertEqual(suite.failures, sum(f is not None for f in self.expected.values()))

    def test_run_marks_the_failures_on_its_page(self):
        out = os.path.join(self.folder.name, "report")
        run = bench("run", os.path.join(ARGS.scenarios, "panel.cfg"), ARGS.fixture, out,
                    "--no-frames")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        failed = {int(m.group(2)) for m in failures_of(run.stdout)}
        self.assertEqual(failed, {n for n, f in self.expected.items() if f is not None})
        browser = cdp.Browser()
        try:
            page = browser.new_page()
            page.goto("file://" + os.path.join(out, "index.html"))
            self.assertEqual(page.errors(), [])
            seen = page.evaluate(
                "({ marks: document.querySelectorAll('#plot line.failedMark').length,"
                " rows: [...document.querySelectorAll('#events td.k-expect')]"
                "   .map((td) => +td.parentNode.dataset.frame),"
                " listed: document.querySelectorAll('.failed li').length })")
            frames = sorted(f for f in self.expected.values() if f is not None)
            self.assertEqual(seen["marks"], len(frames))
            self.assertEqual(sorted(seen["rows"]), frames)
            self.assertEqual(seen["listed"], len(frames))
            # A failure's link goes to its frame.
            page.evaluate("document.querySelectorAll('.failed a')[1].click()")
            link = page.evaluate("+document.querySelectorAll('.failed a')[1].dataset.frame")
            self.assertEqual(page.evaluate("viewer.frame()"), link)
        finally:
            browser.close()


class BuiltIns(unittest.TestCase):
    """The built-in scenarios carry what each must raise."""

    def check(self, *extra):
        junit = os.path.join(self.folder.name, "builtins.xml")
        result = bench("check", os.path.join(ARGS.scenarios, "panel.cfg"), ARGS.scenarios,
                       "--junit", junit, *extra)
        return result, junit

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.folder.cleanup()

    def test_they_hold_on_the_built_modules(self):
        result, junit = self.check()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertRegex(result.stdout, r"8 scenarios, \d+ expectations: all held")
        suites = list(JUnitXml.fromfile(junit))
        self.assertEqual(len(suites), 8)
        for suite in suites:
            self.assertGreaterEqual(suite.tests, 6, suite.name)
            self.assertEqual((suite.failures, suite.errors), (0, 0), suite.name)

    def test_a_moved_sink_rate_line_is_caught(self):
        result, junit = self.check("--gauges", ARGS.mutant_gauges)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        onset = [m for m in failures_of(result.stdout)
                 if m.group(1).endswith("2_sink_rate_pull_up.scn")
                 and "\u201Csink rate\u201D never spoken within frames 0..45" in m.group(4)]
        self.assertEqual(len(onset), 1, result.stdout)
        early = re.search(r"spoken from frame (\d+)", onset[0].group(5))
        self.assertLess(int(early.group(1)), 45, onset[0].group(0))
        results = results_by_line(junit, "2_sink_rate_pull_up")
        self.assertIs(results[int(onset[0].group(2))][0], Failure)


class Faults(unittest.TestCase):
    """What stops a check, said with the file and line, or the module."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.folder.cleanup()

    def write(self, name, text):
        path = os.path.join(self.folder.name, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def test_a_bad_line_or_name_is_bad_input(self):
        panel = os.path.join(ARGS.scenarios, "panel.cfg")
        cases = [
            ("frames 10\nexpect 5..2 spoken \"pull up\"\n", 2, r"bad\.scn:2: .*ends before"),
            ("frames 10\nexpect 20 spoken \"pull up\"\n", 2, r"bad\.scn:2: frame 20 is past"),
            ("frames 10\n\nexpect 0.. needle \"Fuel\" 3 \u00B11\n", 3,
             r"bad\.scn:3: no needle of the panel is called \u201CFuel\u201D; its needles: "
             r"\u201CBrake pressure\u201D \(brakegauge\)"),
        ]
        for text, line, said in cases:
            with self.subTest(text=text):
                junit = os.path.join(self.folder.name, "bad.xml")
                result = bench("check", panel, self.write("bad.scn", text), "--junit", junit)
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertRegex(result.stderr, said)
                errors = [r for suite in JUnitXml.fromfile(junit) for case in suite
                          for r in case.result if isinstance(r, Error)]
                self.assertEqual(len(errors), 1)
                self.assertIn(f"bad.scn:{line}:", errors[0].message)

    def test_a_crashing_gauge_is_an_error_of_its_scenario(self):
        panel = self.write("panel.cfg", "[Window00]\nsize_mm=100,100\n"
                                        "gauge00=oddcrash!odd, 0, 0, 50, 50\n")
        scenario = self.write("crash.scn", "frames 5\nexpect 0.. never lit \"PULL UP\"\n")
        after = self.write("after.scn", "frames 5\nexpect 0.. never lit \"PULL UP\"\n")
        junit = os.path.join(self.folder.name, "crash.xml")
        result = bench("check", panel, scenario, after, "--junit", junit,
                       "--gauges", ARGS.odd_gauges)
        self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
        self.assertIn("oddcrash crashed in its update routine at frame 0", result.stderr)
        crashed, never = list(JUnitXml.fromfile(junit))
        flight = [c for c in crashed if c.name == "flown to its end"][0]
        self.assertIsInstance(list(flight.result)[0], Error)
        self.assertIn("oddcrash", list(flight.result)[0].message)
        self.assertEqual(crashed.errors, 1)
        # The scenario after it was not flown: neither passed nor failed.
        self.assertEqual(never.skipped, 2)
        for case in never:
            self.assertIsInstance(list(case.result)[0], Skipped, case.name)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("wine-run", "bench", "scenarios", "fixture", "mutant-gauges", "odd-gauges"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
