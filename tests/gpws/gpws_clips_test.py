"""The GPWS clips as built: each a plain 16-bit mono PCM RIFF/WAVE at the build's
rate, speaking within 20 ms of its start, its release not followed by silence, its
peak under -1 dBFS, all as loud as each other, and each heard as its own phrase by
the recogniser, in quiet and in cockpit-like noise. The loudness measure itself is
checked against BS.1770's published filter and calibration first.

  /usr/bin/python3 tests/gpws_clips_test.py SOUND_DIR"""
import array
import math
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "gpws", "sounds"))
import loudness  # noqa: E402
import make_clips  # noqa: E402
import recognise  # noqa: E402

SOUND_DIR = None
START = 0.020  # s: a callout is due the moment the height is crossed
SPEECH = 10 ** (-40 / 20)  # a sample above it is heard
RELEASE = 0.030  # s allowed after the last 10 ms that is not silence
SILENCE = 10 ** (-50 / 20)  # 10 ms whose RMS level is below it are silence
PEAK = 10 ** (-1 / 20)
SPREAD = 0.5  # LU between the quietest and the loudest clip, and from the target
NOISE_SNR = 10  # dB: pink noise this far under the speech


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

    def test_each_heard_as_its_phrase(self):
        listener = recognise.Recogniser("phrases")
        for i, (clip, said) in enumerate(zip(make_clips.CLIPS, recognise.PHRASES)):
            with self.subTest(clip[0]):
                samples = recognise.load(os.path.join(SOUND_DIR, clip[0]))
                self.assertEqual(listener.hear(samples), said, "in quiet")
                self.assertEqual(listener.hear(recognise.in_noise(samples, NOISE_SNR, i)), said,
                                 f"in noise {NOISE_SNR} dB under the speech")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(f"usage: {sys.argv[0]} SOUND_DIR [unittest arguments]")
    SOUND_DIR = sys.argv.pop(1)
    unittest.main()
