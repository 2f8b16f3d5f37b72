"""Speaks the twenty clips with every English voice Debian 12 has and scores each
with the recogniser: how many clips it takes for the right phrase among the twenty,
for the right words among their words, the word error rate with no grammar at all,
and the right phrase in pink noise at 10, 5 and 0 dB below the speech (three noises
each). The clips go through make_clips.py's own trimming and levelling, shaped as
the build shapes them or (--plain) only rid of their DC. With --conditions, each
voice's clips are also heard under conditions.py's conditions (a cockpit's noise, a
small speaker, tempo, pitch, rooms, a callout over a looping "sink rate"): a minute or
two a voice.

  /usr/bin/python3 gpws/sounds/compare_voices.py [--plain] [--conditions] [VOICE ...]

Needs espeak-ng, flite, festival with festvox-kallpc16k, festvox-kdlpc16k and
festvox-us-slt-hts, pocketsphinx and pocketsphinx-en-us; a voice that is
not installed is left out."""
import concurrent.futures
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import conditions  # noqa: E402
import make_clips  # noqa: E402
import recognise  # noqa: E402


def espeak(text, raw, tmp):
    # The earlier clips' voice; its audio layer writes its PulseAudio link into the
    # configuration folder, here the temporary one.
    quiet = dict(os.environ, XDG_CONFIG_HOME=tmp, XDG_RUNTIME_DIR=tmp)
    subprocess.run(["espeak-ng", "-v", "en-us", "-s", "165", "-p", "35", "-a", "180", "-w", raw, text],
                   check=True, env=quiet)


def festival(voice):
    def speak(text, raw, tmp):
        said = os.path.join(tmp, "say.txt")
        with open(said, "w") as f:
            f.write(text + "\n")
        subprocess.run(["text2wave", "-eval", f"({voice})", said, "-o", raw], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return speak


def flite(voice):
    def speak(text, raw, tmp):
        subprocess.run(["flite", "-voice", voice, "-t", text, "-o", raw], check=True)
    return speak


# name: (synthesizer, its own rate, what it is)
VOICES = {
    "espeak-ng": (espeak, 22050, "formant, male (the earlier clips)"),
    "festival-kal": (make_clips.festival, 16000, "diphone, US male (what the build speaks)"),
    "festival-ked": (festival("voice_ked_diphone"), 16000, "diphone, US male"),
    "festival-slt-hts": (festival("voice_cmu_us_slt_arctic_hts"), 32000, "HTS, US female"),
    "flite-kal": (flite("kal"), 8000, "diphone, US male"),
    "flite-kal16": (flite("kal16"), 16000, "diphone, US male"),
    "flite-awb": (flite("awb"), 16000, "clustergen, Scottish male"),
    "flite-rms": (flite("rms"), 16000, "clustergen, US male"),
    "flite-slt": (flite("slt"), 16000, "clustergen, US female"),
}
SNRS = (10, 5, 0)
SEEDS = (1, 2, 3)


def word_errors(said, heard):
    said, heard = said.split(), heard.split()
    row = list(range(len(heard) + 1))
    for i, a in enumerate(said, 1):
        diagonal, row[0] = row[0], i
        for j, b in enumerate(heard, 1):
            diagonal, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, diagonal + (a != b))
    return row[-1]


def score(name, plain, hard=False):
    speak, rate, _ = VOICES[name]
    if plain:
        make_clips.SHAPE, make_clips.COMPRESS = ["highpass", "-2", "70"], []
    make_clips.LOUDNESS = -23.0  # room under full scale for every voice
    with tempfile.TemporaryDirectory() as out:
        try:
            make_clips.make(out, speak, rate)
        except (OSError, subprocess.CalledProcessError):
            return name, None
        clips = [recognise.load(os.path.join(out, c[0])) for c in make_clips.CLIPS]
        loop = recognise.load(os.path.join(out, "KX_915_sink_rate.wav"))
    phrases, words, anything = (recognise.Recogniser(g) for g in ("phrases", "words", "any"))
    said = recognise.PHRASES
    result = {
        "phrase": sum(phrases.hear(c) == s for c, s in zip(clips, said)),
        "words": sum(words.hear(c) == s for c, s in zip(clips, said)),
        "wer": sum(word_errors(s, anything.hear(c)) for c, s in zip(clips, said)) / sum(len(s.split()) for s in said),
        "wrong": [f"{s} -> {phrases.hear(c)!r}" for c, s in zip(clips, said) if phrases.hear(c) != s],
    }
    for snr in SNRS:
        result[snr] = sum(phrases.hear(recognise.in_noise(c, snr, seed * 100 + i)) == s
                          for i, (c, s) in enumerate(zip(clips, said)) for seed in SEEDS)
    if hard:
        totals = {}
        for c, s, clip in zip(clips, said, make_clips.CLIPS):
            heard = conditions.trials(c, s, loop if clip.file.startswith("ZOLM_Boeing_") else None)
            for condition, (right, count, _) in heard.items():
                r, n = totals.get(condition, (0, 0))
                totals[condition] = (r + right, n + count)
        result["conditions"] = totals
    return name, result


if __name__ == "__main__":
    plain = "--plain" in sys.argv[1:]
    hard = "--conditions" in sys.argv[1:]
    names = [a for a in sys.argv[1:] if a not in ("--plain", "--conditions")] or list(VOICES)
    n = len(make_clips.CLIPS)
    print(f"{'voice':18s} {'phrase':>6s} {'words':>6s} {'WER':>5s}  " +
          "  ".join(f"{snr:2d} dB" for snr in SNRS) + f"   (of {n}, {n} and {n * len(SEEDS)} in noise)")
    with concurrent.futures.ProcessPoolExecutor() as pool:
        for name, r in pool.map(score, names, [plain] * len(names), [hard] * len(names)):
            if r is None:
                print(f"{name:18s} not installed")
                continue
            print(f"{name:18s} {r['phrase']:6d} {r['words']:6d} {100 * r['wer']:4.0f}%  " +
                  "  ".join(f"{r[snr]:5d}" for snr in SNRS) + f"   {VOICES[name][2]}")
            for w in r["wrong"]:
                print(f"{'':18s} heard {w}")
            for condition, (right, count) in r.get("conditions", {}).items():
                print(f"{'':18s} {condition:24s} {right:3d} of {count}")
