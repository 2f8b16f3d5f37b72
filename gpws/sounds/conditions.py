"""What a clip goes through between the gauge and a pilot's ear, for the recogniser to
hear it under: a cockpit's noise (brown noise, an engine's hum at 100-400 Hz and a
hiss, in three seeded excerpts), a small speaker (300-3400 Hz, driven into clipping),
a sound card that plays fast or slow, a voice a little higher or lower, a small room
and a livelier one, and a callout that starts while "sink rate" loops. Every condition
is the same for the same clip and seed, so each score is the same every run.

Samples are floats at the recogniser's rate, full scale 1.0, padded as recognise.load
pads them."""
import array
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from loudness import loudness  # noqa: E402
from make_clips import sox  # noqa: E402
from recognise import RATE, under_full_scale, with_noise  # noqa: E402


def through(samples, effects):
    """samples through sox's effects, at the same rate."""
    return list(sox("-", effects, RATE, array.array("f", samples).tobytes()))


def _levelled(noise, target):
    """noise scaled to `target` LUFS."""
    k = 10 ** ((target - loudness(noise, RATE)) / 20)
    return [k * n for n in noise]


def cockpit_noise(count, seed):
    """A cockpit's noise: brown noise (the airflow), an engine's hum (a fundamental
    near 100 Hz and its harmonics to 400 Hz, slowly wandering), and a hiss (white
    noise: fans and vents), each as loud as the others."""
    rnd = random.Random(seed)
    brown, level = [], 0.0
    for _ in range(count):
        level = 0.995 * level + rnd.gauss(0, 1) * 0.05
        brown.append(level)
    fundamental = 100 + 10 * rnd.random()
    phases = [rnd.random() * 2 * math.pi for _ in range(4)]
    wander = rnd.random() * 2 * math.pi
    hum, phase = [], 0.0
    for i in range(count):
        phase += 2 * math.pi * fundamental * (1 + 0.01 * math.sin(2 * math.pi * 0.7 * i / RATE + wander)) / RATE
        hum.append(sum(a * math.sin(h * phase + p)
                       for h, a, p in zip((1, 2, 3, 4), (1.0, 0.6, 0.4, 0.3), phases)))
    hiss = [rnd.gauss(0, 1) for _ in range(count)]
    parts = [_levelled(p, -30.0) for p in (brown, hum, hiss)]
    return [a + b + c for a, b, c in zip(*parts)]


def in_cockpit(samples, snr, seed):
    return with_noise(samples, cockpit_noise(len(samples), seed), snr)


def small_speaker(samples):
    """A small cockpit speaker: 300-3400 Hz, driven 3 dB into clipping."""
    band = through(samples, ["sinc", "300-3400"])
    top = max(abs(s) for s in band) or 1.0
    drive = 2 ** 0.5 / top
    return [max(-1.0, min(1.0, s * drive)) * 0.5 for s in band]


def tempo(samples, factor):
    return through(samples, ["tempo", "-s", str(factor)])


def pitch(samples, cents):
    return through(samples, ["pitch", str(cents)])


def room(samples, lively=False):
    """A small room's reverberation, or a livelier room's."""
    return through(samples, ["reverb", "60" if lively else "30", "50", "40" if lively else "20"])


# name: what it does to a clip's samples (quiet unless the name says noise)
DISTORTIONS = {
    "speaker": small_speaker,
    "tempo +10 %": lambda s: tempo(s, 1.1),
    "tempo -10 %": lambda s: tempo(s, 0.9),
    "pitch +2 st": lambda s: pitch(s, 200),
    "pitch -2 st": lambda s: pitch(s, -200),
    "small room": room,
    "livelier room": lambda s: room(s, lively=True),
}
COCKPIT_SNRS = (10, 5, 0)
SEEDS = (1, 2, 3)
PLACEMENTS = (0.0, 1 / 3, 2 / 3)  # of a "sink rate" cycle, where the callout starts


def over_loop(callout, loop, placement):
    """A callout starting `placement` of the way through a cycle of `loop` (both padded
    clips), heard for as long as the callout lasts: the loop's speech repeats without a
    gap under it, as a looping buffer plays, at the same level. The quiet either side
    is the recogniser's, which needs it to tell an utterance from its absence."""
    pad = round(0.3 * RATE)
    cycle = loop[pad:len(loop) - pad]
    start = round(placement * len(cycle))
    mixed = [s + cycle[(start + i) % len(cycle)] for i, s in enumerate(callout[pad:len(callout) - pad])]
    return [0.0] * pad + under_full_scale(mixed) + [0.0] * pad


def trials(clip, said, loop=None):
    """Each condition's trials for one clip (padded samples) that should be heard as
    `said`: {condition: (heard right, trials, what was heard wrong)}. Each trial is
    heard by a recogniser of its own: one that has heard other sounds before hears a
    little differently (it adapts to the noise it has heard)."""
    import recognise
    results = {}

    def score(name, heard_samples):
        right, count, wrong = results.get(name, (0, 0, []))
        heard = recognise.Recogniser("phrases").hear(heard_samples)
        results[name] = (right + (heard == said), count + 1, wrong + ([heard] if heard != said else []))

    score("quiet", clip)
    for snr in COCKPIT_SNRS:
        for seed in SEEDS:
            score(f"cockpit {snr} dB", in_cockpit(clip, snr, seed))
    speaker = small_speaker(clip)
    score("speaker", speaker)
    for seed in SEEDS:
        score("speaker, cockpit 5 dB", in_cockpit(speaker, 5, seed))
    for name, distort in DISTORTIONS.items():
        if name != "speaker":
            score(name, distort(clip))
    if loop is not None:
        for placement in PLACEMENTS:
            score("over \u201Csink rate\u201D", over_loop(clip, loop, placement))
    return results


def _clip_trials(args):
    import make_clips
    import recognise
    directory, index = args
    name = make_clips.CLIPS[index][0]
    said = recognise.PHRASES[index]
    clip = recognise.load(os.path.join(directory, name))
    loop = None
    if name.startswith("ZOLM_Boeing_"):
        loop = recognise.load(os.path.join(directory, "KX_915_sink_rate.wav"))
    return name, trials(clip, said, loop)


def hear_all(directory):
    """Every clip in `directory` under every condition: [(clip, results)] in the table's
    order (the callouts also over a looping "sink rate")."""
    import concurrent.futures
    import make_clips
    with concurrent.futures.ProcessPoolExecutor() as pool:
        return list(pool.map(_clip_trials, [(directory, i) for i in range(len(make_clips.CLIPS))]))


def report(heard):
    """Totals a condition, then each clip with the conditions it does not pass."""
    totals = {}
    for _, results in heard:
        for name, (right, count, _) in results.items():
            r, c = totals.get(name, (0, 0))
            totals[name] = (r + right, c + count)
    lines = ["condition                     heard right"]
    lines += [f"{name:29s} {r:3d} of {c}" for name, (r, c) in totals.items()]
    lines.append("")
    for clip, results in heard:
        failed = [f"{name} {r}/{c} ({', '.join(repr(w) for w in wrong[:2])})"
                  for name, (r, c, wrong) in results.items() if r < c]
        lines.append(f"{clip:28s} " + ("passes every condition" if not failed else "; ".join(failed)))
    return "\n".join(lines)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} SOUND_DIR   (the built clips, e.g. build/Sound)")
    print(report(hear_all(sys.argv[1])))
