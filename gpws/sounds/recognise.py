"""What Debian's speech recogniser (pocketsphinx, US English model) hears in a clip:
one of the twenty phrases (the only answers a pilot expects), any run of their words,
or anything at all. A stand-in for a listener: not a person, but one that hears the
same bytes the same way every time. Noise for hearing in a cockpit is pink, levelled
by the same loudness measure as the clips."""
import array
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from loudness import loudness  # noqa: E402
from make_clips import CLIPS  # noqa: E402

MODEL = "/usr/share/pocketsphinx/model/en-us"
RATE = 16000  # the acoustic model's


def words(clip):
    """What a clip says, as the recogniser's dictionary spells it."""
    _, said, *spelt = clip
    return " ".join((spelt[0] if spelt else said).replace(",", " ").lower().split())


PHRASES = [words(c) for c in CLIPS]


class Recogniser:
    def __init__(self, grammar="phrases"):
        from pocketsphinx import Decoder  # python3-pocketsphinx

        config = Decoder.default_config()
        config.set_string("-hmm", os.path.join(MODEL, "en-us"))
        config.set_string("-dict", os.path.join(MODEL, "cmudict-en-us.dict"))
        config.set_string("-logfn", os.devnull)
        with tempfile.TemporaryDirectory() as tmp:
            if grammar == "any":
                config.set_string("-lm", os.path.join(MODEL, "en-us.lm.bin"))
            else:
                vocabulary = sorted({w for p in PHRASES for w in p.split()})
                rule = (" | ".join(f"( {p} )" for p in PHRASES) if grammar == "phrases"
                        else "( " + " | ".join(vocabulary) + " )+")
                path = os.path.join(tmp, "callouts.jsgf")
                with open(path, "w") as f:
                    f.write(f"#JSGF V1.0;\ngrammar callouts;\npublic <callout> = {rule};\n")
                config.set_string("-jsgf", path)
            self.decoder = Decoder(config)

    def hear(self, samples):
        """The words heard in samples (floats at RATE, full scale 1.0)."""
        pcm = array.array("h", (max(-32768, min(32767, round(s * 32767))) for s in samples))
        self.decoder.start_utt()
        self.decoder.process_raw(pcm.tobytes(), False, True)
        self.decoder.end_utt()
        hyp = self.decoder.hyp()
        return " ".join(w for w in (hyp.hypstr if hyp else "").split() if not w.startswith("<"))


def load(path):
    """A clip at the recogniser's rate, with the 0.3 s of quiet either side that it
    needs to tell speech from its absence."""
    data = subprocess.run(["sox", "-D", path, "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1",
                           "-r", str(RATE), "-", "pad", "0.3", "0.3"], check=True, capture_output=True).stdout
    samples = array.array("f")
    samples.frombytes(data)
    return list(samples)


def pink(count, seed):
    """Pink noise (Kellet's filter over seeded white noise): the same for a seed."""
    rnd = random.Random(seed)
    b = [0.0] * 7
    out = []
    for _ in range(count):
        w = rnd.gauss(0, 1)
        b[0] = 0.99886 * b[0] + w * 0.0555179
        b[1] = 0.99332 * b[1] + w * 0.0750759
        b[2] = 0.96900 * b[2] + w * 0.1538520
        b[3] = 0.86650 * b[3] + w * 0.3104856
        b[4] = 0.55000 * b[4] + w * 0.5329522
        b[5] = -0.7616 * b[5] - w * 0.0168980
        out.append(sum(b[:6]) + b[6] + w * 0.5362)
        b[6] = w * 0.115926
    return out


def in_noise(samples, snr, seed):
    """samples with pink noise snr LU below their loudness, scaled back under full
    scale if the sum would pass it."""
    noise = pink(len(samples), seed)
    k = 10 ** ((loudness(samples, RATE) - snr - loudness(noise, RATE)) / 20)
    mixed = [s + k * n for s, n in zip(samples, noise)]
    top = max(abs(s) for s in mixed)
    return [s * 0.9 / top for s in mixed] if top > 0.9 else mixed
