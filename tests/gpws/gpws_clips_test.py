"""The GPWS clips as built: each a plain 16-bit mono PCM RIFF/WAVE at the build's
rate, speaking within 20 ms of its start, its release not followed by silence, its
peak under -1 dBFS, all as loud as each other, and each heard as its own phrase by
the recogniser, in quiet and in cockpit-like noise; each callout over before the next
is due in a firm descent; and the warnings heard under what lies between the gauge and
a pilot's ear (conditions.py). The loudness measure itself is checked against
BS.1770's published filter and calibration first.

  /usr/bin/python3 tests/gpws_clips_test.py SOUND_DIR"""
import array
import math
import os
import re
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "gpws", "sounds"))
import conditions  # noqa: E402
import loudness  # noqa: E402
import make_clips  # noqa: E402
import recognise  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

SOUND_DIR = None
START = 0.020  # s: a callout is due the moment the height is crossed
SPEECH = 10 ** (-40 / 20)  # a sample above it is heard
RELEASE = 0.030  # s allowed after the last 10 ms that is not silence
SILENCE = 10 ** (-50 / 20)  # 10 ms whose RMS level is below it are silence
PEAK = 10 ** (-1 / 20)
SPREAD = 0.5  # LU between the quietest and the loudest clip, and from the target
NOISE_SNR = 10  # dB: pink noise this far under the speech
FIRM_DESCENT = 1000 * 0.3048 / 60  # m/s: 1,000 ft/min, a firm flare
FRAME = 1 / 18  # s: the gauge looks at the height once a frame


def callout_thresholds():
    """The radio heights (m) the gauge calls out at, in its table's order, read from the
    gauge's own source."""
    with open(os.path.join(SOURCE, "gpws", "logic", "frame_steps.h")) as f:
        table = re.search(r"CalloutThresholds\[CalloutCount\]\s*=\s*\{([^}]*)\}", f.read())
    return [float(v) for v in table.group(1).split(",")]


def read_clip(path):
    """(format fields, samples as floats) of a RIFF/WAVE file, read by hand so that
    every field is seen, not what a reader library makes of it."""
    with open(path, "rb") as f:
        data = f.read()
    riff, size, wave = struct.unpack_from("<4sI4s", data)
    if riff != b"RIFF" or wave != b"WAVE" or size != len(data) - 8:
        raise AssertionError(f"{path}: not a RIFF/WAVE file of its own length")
    chunks, at = {}, 12
    while at + 8 <= len(data):
        name, length = struct.unpack_from("<4sI", data, at)
        chunks[name] = data[at + 8:at + 8 + length]
        at += 8 + length + (length & 1)
    fmt = dict(zip(("tag", "channels", "rate", "byte_rate", "block_align", "bits"),
                   struct.unpack_from("<HHIIHH", chunks[b"fmt "])))
    pcm = array.array("h")
    pcm.frombytes(chunks[b"data"])
    if sys.byteorder != "little":
        pcm.byteswap()
    return fmt, [s / 32768 for s in pcm]


class LoudnessMeasure(unittest.TestCase):
    def test_k_weighting_at_48_khz_is_the_published_filter(self):
        (shelf_b, shelf_a), (high_b, high_a) = loudness._k_weighting(48000)
        published = [((1.53512485958697, -2.69169618940638, 1.19839281085285), (-1.69065929318241, 0.73248077421585)),
                     ((1.0, -2.0, 1.0), (-1.99004745483398, 0.99007225036621))]
        for got, want in zip([(shelf_b, shelf_a), (high_b, high_a)], published):
            for g, w in zip(got[0] + got[1], want[0] + want[1]):
                self.assertAlmostEqual(g, w, places=9)

    def test_tones(self):
        def tone(rate, amplitude, seconds, silent_seconds=0.0):
            return [amplitude * math.sin(2 * math.pi * 997 * i / rate) for i in range(round(seconds * rate))] + [
                0.0] * round(silent_seconds * rate)

        # (what, samples, rate, LUFS, tolerance)
        cases = [
            ("full-scale 997 Hz, BS.1770's calibration", tone(48000, 1.0, 2), 48000, -3.01, 0.05),
            ("-20 dBFS at the clips' rate", tone(make_clips.RATE, 0.1, 2), make_clips.RATE, -23.01, 0.05),
            ("shorter than one block", tone(make_clips.RATE, 0.1, 0.25), make_clips.RATE, -23.01, 0.05),
            # Ungated, the silence would halve the power: -26 LUFS.
            ("followed by as much silence, gated", tone(make_clips.RATE, 0.1, 2, 2), make_clips.RATE, -23.01, 0.5),
        ]
        for what, samples, rate, want, tolerance in cases:
            with self.subTest(what):
                self.assertAlmostEqual(loudness.loudness(samples, rate), want, delta=tolerance)
        self.assertEqual(loudness.loudness([0.0] * 16000, 16000), -math.inf)


class Clips(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.clips = {}
        for name, *_ in make_clips.CLIPS:
            path = os.path.join(SOUND_DIR, name)
            if os.path.exists(path):
                cls.clips[name] = read_clip(path)

    def each(self, check):
        """check(name, format, samples) for every clip, each a subtest."""
        for name, *_ in make_clips.CLIPS:
            with self.subTest(name):
                self.assertIn(name, self.clips, "missing")
                check(name, *self.clips[name])

    def test_format(self):
        rate = make_clips.RATE

        def check(name, fmt, samples):
            self.assertEqual(fmt, {"tag": 1, "channels": 1, "rate": rate, "byte_rate": 2 * rate,
                                   "block_align": 2, "bits": 16})
            self.assertTrue(samples)
        self.each(check)

    def test_speech_starts_at_once_and_ends_with_the_clip(self):
        def check(name, fmt, samples):
            rate = fmt["rate"]
            first = next((i for i, s in enumerate(samples) if abs(s) > SPEECH), len(samples))
            self.assertLessEqual(first / rate, START, "silence before the speech")
            step = rate // 100
            heard = [i for i in range(0, len(samples), step)
                     if sum(s * s for s in samples[i:i + step]) / step > SILENCE ** 2]
            self.assertTrue(heard, "silent")
            self.assertLessEqual((len(samples) - min(len(samples), heard[-1] + step)) / rate, RELEASE,
                                 "silence after the speech")
        self.each(check)

    def test_no_clipping(self):
        self.each(lambda name, fmt, samples: self.assertLess(max(map(abs, samples), default=0), PEAK))

    def test_all_as_loud(self):
        levels = {}

        def check(name, fmt, samples):
            levels[name] = loudness.loudness(samples, fmt["rate"])
            self.assertAlmostEqual(levels[name], make_clips.LOUDNESS, delta=SPREAD)
        self.each(check)
        if levels:
            self.assertLessEqual(max(levels.values()) - min(levels.values()), SPREAD, levels)

    def test_spoken_again_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as again:
            make_clips.make(again)
            for clip in make_clips.CLIPS:
                with self.subTest(clip.file):
                    with open(os.path.join(again, clip.file), "rb") as a, \
                            open(os.path.join(SOUND_DIR, clip.file), "rb") as b:
                        self.assertEqual(a.read(), b.read())

    def test_each_callout_ends_before_the_next_is_due(self):
        # Descending steadily, callout i is due when the height passes its threshold
        # and the next when it passes the next one; either may come a frame late.
        callouts = [c.file for c in make_clips.CLIPS if c.file.startswith("ZOLM_Boeing_")]
        thresholds = callout_thresholds()
        self.assertEqual(len(thresholds), len(callouts))
        for (this, height), (then, lower) in zip(zip(callouts, thresholds), zip(callouts[1:], thresholds[1:])):
            with self.subTest(this):
                fmt, samples = self.clips[this]
                lasts = len(samples) / fmt["rate"]
                apart = (height - lower) / FIRM_DESCENT - FRAME
                self.assertLessEqual(lasts, apart, f"still speaking when {then} is due")

    def test_each_heard_as_its_phrase(self):
        listener = recognise.Recogniser("phrases")
        for i, (clip, said) in enumerate(zip(make_clips.CLIPS, recognise.PHRASES)):
            with self.subTest(clip[0]):
                samples = recognise.load(os.path.join(SOUND_DIR, clip[0]))
                self.assertEqual(listener.hear(samples), said, "in quiet")
                self.assertEqual(listener.hear(recognise.in_noise(samples, NOISE_SNR, i)), said,
                                 f"in noise {NOISE_SNR} dB under the speech")


class Conditions(unittest.TestCase):
    """Every clip heard under every condition once (in parallel: a few hundred
    hearings)."""

    @classmethod
    def setUpClass(cls):
        missing = [c.file for c in make_clips.CLIPS if not os.path.exists(os.path.join(SOUND_DIR, c.file))]
        if missing:
            raise AssertionError(f"missing clips: {missing}")
        cls.heard = dict(conditions.hear_all(SOUND_DIR))

    def total(self, condition):
        right = sum(r[condition][0] for r in self.heard.values() if condition in r)
        count = sum(r[condition][1] for r in self.heard.values() if condition in r)
        return right, count

    def test_pull_up_heard_as_itself_wherever_it_may_play(self):
        results = self.heard["KX_915_pull_up.wav"]
        for condition in ("quiet", "speaker", "tempo +10 %", "tempo -10 %", "pitch +2 st", "pitch -2 st",
                          "small room", "livelier room"):
            with self.subTest(condition):
                right, count, wrong = results[condition]
                self.assertEqual(right, count, f"heard as {wrong}")

    def test_heard_in_a_cockpits_noise(self):
        # (condition, at least this share heard right)
        for condition, share in (("cockpit 10 dB", 1.0), ("cockpit 5 dB", 1.0), ("cockpit 0 dB", 58 / 60)):
            with self.subTest(condition):
                right, count = self.total(condition)
                self.assertGreaterEqual(right, share * count, f"{right} of {count}")

    def test_a_callout_heard_over_a_looping_sink_rate_in_most_placements(self):
        right, count = self.total("over \u201Csink rate\u201D")
        self.assertEqual(count, 12 * len(conditions.PLACEMENTS))
        self.assertGreater(right, count / 2, f"{right} of {count}")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(f"usage: {sys.argv[0]} SOUND_DIR [unittest arguments]")
    SOUND_DIR = sys.argv.pop(1)
    unittest.main()
