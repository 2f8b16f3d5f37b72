"""The bench's report pages in a real browser: Debian's Chromium, headless.

    viewer_test.py REPORT_DIR [ALSA_CONFIG]

REPORT_DIR holds what `bench scenarios` wrote: an index and a folder for each
scenario. With GAUGE_SCREENSHOTS=DIR set, a screenshot of every page lands there.
"""

import html.parser
import json
import math
import os
import re
import sys
import time
import unittest
from urllib.parse import unquote, urlparse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

REPORT = None
ALSA = None


def run_of(page_path):
    """The RUN object a scenario's page embeds."""
    with open(page_path, encoding="utf-8") as f:
        text = f.read()
    found = re.search(r"const RUN = (\{.*?\});\n", text, re.S)
    if not found:
        raise AssertionError(page_path + ": no RUN object")
    return json.loads(found.group(1))


class References(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.found = []

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name in ("href", "src") and value:
                self.found.append(value)


def scenario_pages():
    return sorted(os.path.join(REPORT, d, "index.html") for d in os.listdir(REPORT)
                  if os.path.isfile(os.path.join(REPORT, d, "index.html")))


def url_of(path):
    return "file://" + os.path.abspath(path)


class ReportFiles(unittest.TestCase):
    """What the pages name is there, relative to each page."""

    def test_every_referenced_file_exists(self):
        pages = [os.path.join(REPORT, "index.html")] + scenario_pages()
        self.assertGreater(len(pages), 1, "no scenario pages")
        for page in pages:
            folder = os.path.dirname(page)
            with open(page, encoding="utf-8") as f:
                parser = References()
                parser.feed(f.read())
            named = [r for r in parser.found if not urlparse(r).scheme]
            if page != pages[0]:
                run = run_of(page)
                named += ["frames/%06d.png" % c[1] for c in run["pictures"]]
                for i, face in enumerate(run["faces"]):
                    named += ["frames/g%d_%06d.png" % (i, c[1]) for c in face["pictures"]]
                if run["audio"]:
                    named.append(run["audio"])
            self.assertTrue(named, page)
            for ref in named:
                self.assertFalse(os.path.isabs(ref), "%s: %s is not relative" % (page, ref))
                target = os.path.normpath(os.path.join(folder, unquote(ref)))
                self.assertTrue(os.path.isfile(target), "%s names %s, which is missing" % (page, ref))

    def test_pictures_map_every_frame(self):
        for page in scenario_pages():
            run = run_of(page)
            changes = run["pictures"]
            self.assertEqual(changes[0][0], 0, page)
            starts = [c[0] for c in changes]
            self.assertEqual(starts, sorted(set(starts)), page + ": changes out of order")
            # A change always shows a picture other than the one before it.
            for before, after in zip(changes, changes[1:]):
                self.assertNotEqual(before[1], after[1], page)
            # A picture's file is named after a frame at or before where it is shown.
            for c in changes:
                self.assertLessEqual(c[1], c[0], page)


class Viewer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = cdp.Browser(ALSA)
        cls.page = cls.browser.new_page()
        cls.shots = os.environ.get("GAUGE_SCREENSHOTS")
        if cls.shots:
            os.makedirs(cls.shots, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def open(self, page):
        self.page.goto(url_of(page))
        # The pictures shown at the start have loaded, or failed to.
        deadline = time.monotonic() + 10
        while not self.page.evaluate(
                "[...document.images].every((i) => !i.getAttribute('src') || i.complete)"):
            self.assertLess(time.monotonic(), deadline, page + ": pictures never loaded")
            time.sleep(0.05)
        return run_of(page) if os.path.dirname(page) != REPORT else None

    def state(self):
        return self.page.evaluate(
            "({frame: viewer.frame(), playing: viewer.playing(),"
            " time: document.getElementById('audio').currentTime,"
            " paused: document.getElementById('audio').paused,"
            " button: document.getElementById('play').textContent,"
            " panel: document.getElementById('panel').getAttribute('src')})")

    def picture_at(self, run, frame):
        return "frames/%06d.png" % [c[1] for c in run["pictures"] if c[0] <= frame][-1]

    def wait_for(self, condition, seconds, what):
        deadline = time.monotonic() + seconds
        while True:
            s = self.state()
            if condition(s):
                return s
            self.assertLess(time.monotonic(), deadline, what + ": " + json.dumps(s))
            time.sleep(0.05)

    def test_pages_load_without_errors(self):
        for page in [os.path.join(REPORT, "index.html")] + scenario_pages():
            with self.subTest(page=os.path.relpath(page, REPORT)):
                run = self.open(page)
                self.assertEqual(self.page.errors(), [])
                broken = self.page.evaluate(
                    "[...document.images].filter((i) => i.getAttribute('src') &&"
                    " !i.naturalWidth).map((i) => i.src)")
                self.assertEqual(broken, [], "pictures that did not load")
                if run:
                    s = self.state()
                    self.assertEqual(s["frame"], 0)
                    self.assertEqual(s["panel"], self.picture_at(run, 0))
                    # The plot has a row for something: nothing on the page is blank.
                    rows = self.page.evaluate(
                        "document.querySelectorAll('#plot polyline, #plot rect[fill]"
                        ":not([fill=none])').length")
                    self.assertGreater(rows, 0, "an empty plot")
                if self.shots:
                    name = os.path.relpath(page, REPORT).replace(os.sep, "_")
                    self.page.screenshot(os.path.join(self.shots, name + ".png"))

    def sink_rate(self):
        page = [p for p in scenario_pages() if "sink_rate" in p][0]
        return self.open(page)

    def test_play_moves_picture_and_audio_together(self):
        run = self.sink_rate()
        rate = run["rate"]
        self.page.evaluate("document.getElementById('play').click()")
        s = self.wait_for(lambda s: s["frame"] >= 2 * rate, 10, "Play did not advance")
        self.assertTrue(s["playing"], json.dumps(s))
        self.assertFalse(s["paused"], "the audio is not playing")
        self.assertEqual(s["button"], "Pause")
        # The frame shown is the audio's: within a frame of its clock.
        self.assertLessEqual(abs(s["frame"] - math.floor(s["time"] * rate)), 1, json.dumps(s))
        self.assertEqual(s["panel"], self.picture_at(run, s["frame"]))
        self.page.evaluate("document.getElementById('play').click()")
        s = self.wait_for(lambda s: s["paused"] and not s["playing"], 5, "Pause did not stop")
        self.assertEqual(s["button"], "Play")
        time.sleep(0.3)
        self.assertEqual(self.state()["frame"], s["frame"], "the picture moved while paused")

    def test_play_stops_at_the_end_unless_looping(self):
        run = self.sink_rate()
        last = run["frames"] - 1
        self.page.evaluate("viewer.seek(%d); document.getElementById('play').click()" % (last - 9))
        s = self.wait_for(lambda s: not s["playing"], 5, "did not stop at the end")
        self.assertEqual(s["frame"], last)
        self.assertEqual(s["button"], "Play")
        self.assertTrue(s["paused"])
        self.page.evaluate("document.getElementById('loop').click();"
                           "viewer.seek(%d); document.getElementById('play').click()" % (last - 9))
        s = self.wait_for(lambda s: s["playing"] and s["frame"] < last - 9, 5, "did not loop")
        self.page.evaluate("viewer.stop(); document.getElementById('loop').click()")

    def test_event_click_seeks_to_its_frame(self):
        run = self.sink_rate()
        rows = self.page.evaluate("[...document.querySelectorAll('#events tbody tr')]"
                                  ".map((r) => [+r.dataset.frame, r.cells[2].textContent])")
        self.assertEqual([r[0] for r in rows], [e[0] for e in run["listed"]])
        # The flashing light is one entry, from its first frame lit.
        flashing = [r for r in rows if r[1] == "PULL UP flashing"]
        self.assertEqual(len(flashing), 1, rows)
        for index in (len(rows) - 1, rows.index(flashing[0])):
            frame = rows[index][0]
            self.page.evaluate("document.querySelectorAll('#events tbody tr')[%d]"
                               ".scrollIntoView({block: 'center'})" % index)
            box = self.page.evaluate("(() => { const b = document.querySelectorAll("
                                     "'#events tbody tr')[%d].getBoundingClientRect();"
                                     " return [b.x + 20, b.y + b.height / 2]; })()" % index)
            self.page.click(*box)
            s = self.state()
            self.assertEqual(s["frame"], frame)
            self.assertAlmostEqual(s["time"], frame / run["rate"], delta=0.5 / run["rate"])
            self.assertEqual(s["panel"], self.picture_at(run, frame))
            self.assertTrue(self.page.evaluate(
                "document.querySelectorAll('#events tbody tr')[%d].classList.contains('now')"
                % index))

    def test_keys_and_plot_seek(self):
        run = self.sink_rate()
        starts = sorted({e[0] for e in run["listed"]})
        self.page.key("ArrowRight")
        self.assertEqual(self.state()["frame"], 1)
        self.page.key("ArrowRight", shift=True)
        self.assertEqual(self.state()["frame"], 1 + run["rate"])
        self.page.key("n", "KeyN")
        self.assertEqual(self.state()["frame"], [f for f in starts if f > 1 + run["rate"]][0])
        self.page.key("End")
        self.assertEqual(self.state()["frame"], run["frames"] - 1)
        self.page.key("p", "KeyP")
        self.assertEqual(self.state()["frame"], starts[-1])
        self.page.key("Home")
        self.assertEqual(self.state()["frame"], 0)
        # A click halfway along the plot's time axis goes to the middle of the run.
        self.page.evaluate("document.querySelector('#plot svg').scrollIntoView()")
        x, y, w = self.page.evaluate(
            "(() => { const b = document.querySelector('#plot svg').getBoundingClientRect();"
            " return [b.x, b.y + 8, b.width]; })()")
        left, right = 210, 12  # the plot's margins, as the page draws it
        self.page.click(x + left + (w - left - right) / 2, y)
        self.assertAlmostEqual(self.state()["frame"], (run["frames"] - 1) / 2, delta=1)

    def test_a_small_window_shows_units_the_whole_panel_and_the_event_now(self):
        page = [p for p in scenario_pages() if "approach" in p][0]
        self.page.call("Emulation.setDeviceMetricsOverride",
                       {"width": 800, "height": 700, "deviceScaleFactor": 1, "mobile": False})
        try:
            run = self.open(page)
            evaluate = self.page.evaluate
            self.assertLessEqual(evaluate("document.documentElement.scrollWidth"), 800,
                                 "the page scrolls sideways in an 800-pixel window")
            # Every input plotted is named with its unit.
            changing = [s for s in run["series"] if len(set(v for v in s["values"]
                                                            if v is not None)) > 1]
            labels = evaluate("[...document.querySelectorAll('#plot text.input')].map((t) =>"
                              " [...t.querySelectorAll('tspan')].map((s) => s.textContent)"
                              ".join(' '))")
            self.assertEqual(len(labels), len(changing), labels)
            for label, s in zip(labels, changing):
                self.assertTrue(label.startswith(s["label"]), label)
                self.assertRegex(label, r"\(.+\)$", "no unit")
            self.assertIn("Radio height (ft)", labels)
            # The crew's press on the light is one entry, naming the light by what it shows
            # and its area by its tooltip.
            texts = [e[3] for e in run["listed"]]
            self.assertIn("press on BELOW G/S (tooltip \u201cBelow Glideslope Warning Light\u201d)",
                          texts)
            self.assertNotIn("BELOW G/S pressed", texts)
            # Every zoom shows the whole panel.
            for zoom in (1, 2, 3, 4):
                box = evaluate("(() => { const z = document.getElementById('zoom'); z.value = '%d';"
                               " z.dispatchEvent(new Event('change'));"
                               " const b = document.getElementById('panel').getBoundingClientRect();"
                               " return [b.left, b.top, b.right, b.bottom, b.width]; })()" % zoom)
                self.assertGreaterEqual(box[0], 0, "zoom %d" % zoom)
                self.assertGreaterEqual(box[1], 0, "zoom %d" % zoom)
                self.assertLessEqual(box[2], 800, "zoom %d" % zoom)
                self.assertLessEqual(box[3], 700, "zoom %d" % zoom)
                self.assertGreaterEqual(box[4], min(zoom * run["panel"]["width"], 300) - 1)
            evaluate("(() => { const z = document.getElementById('zoom'); z.value = '1';"
                     " z.dispatchEvent(new Event('change')); })()")
            # Playing on from before the last entry, with the plot scrolled into view as a
            # reader follows it: the entry of the frame shown is in sight.
            last = run["listed"][-1][0]
            evaluate("window.scrollTo(0, document.getElementById('plot').offsetTop);"
                     " viewer.seek(%d); viewer.start()" % (last - 3))
            self.wait_for(lambda s: s["frame"] >= last, 5, "Play did not reach the entry")
            evaluate("viewer.stop()")
            seen = evaluate(
                "(() => { const now = document.querySelector('#events tr.now');"
                " if (!now) return 'no entry marked';"
                " const r = now.getBoundingClientRect(),"
                " b = document.getElementById('eventsScroll').getBoundingClientRect();"
                " return r.top >= b.top && r.bottom <= b.bottom + 1 && r.top >= 0 &&"
                " r.bottom <= innerHeight ? 'seen' : JSON.stringify([r.top, r.bottom, b.top,"
                " b.bottom, innerHeight]); })()")
            self.assertEqual(seen, "seen")
        finally:
            self.page.call("Emulation.clearDeviceMetricsOverride")


def main():
    global REPORT, ALSA
    REPORT = os.path.abspath(sys.argv[1])
    ALSA = sys.argv[2] if len(sys.argv) > 2 else None
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
