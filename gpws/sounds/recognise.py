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
    text = clip.spelt or clip.said
    return " ".join(text.replace(",", " ").replace("!", " ").lower().split())


PHRASES = [words(c) for c in CLIPS]


class Decoder:
    """Debian's pocketsphinx C library (libpocketsphinx3 and libsphinxbase3, in Debian 12
    and 13 alike), called through ctypes: Debian 13 has no Python binding for it. Only
    what the recogniser needs: a decoder made from command-line style settings over the
    library's defaults, and one whole utterance decoded at a time."""

    def __init__(self, settings):
        import ctypes

        def library(name):
            try:  # the versioned name: the unversioned one comes only with the -dev package
                return ctypes.CDLL(f"lib{name}.so.3", mode=ctypes.RTLD_GLOBAL)
            except OSError as e:
                raise RuntimeError(f"the pocketsphinx C library is missing (Debian package pocketsphinx): {e}")

        base, ps = library("sphinxbase"), library("pocketsphinx")
        self._ps = ps
        ps.ps_args.restype = ctypes.c_void_p
        base.cmd_ln_parse_r.restype = ctypes.c_void_p
        base.cmd_ln_parse_r.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32,
                                        ctypes.POINTER(ctypes.c_char_p), ctypes.c_int32]
        base.cmd_ln_free_r.argtypes = [ctypes.c_void_p]
        ps.ps_init.restype = ctypes.c_void_p
        ps.ps_init.argtypes = [ctypes.c_void_p]
        for f in (ps.ps_start_utt, ps.ps_end_utt, ps.ps_free):
            f.argtypes = [ctypes.c_void_p]
        ps.ps_process_raw.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                                      ctypes.c_int, ctypes.c_int]
        ps.ps_get_hyp.restype = ctypes.c_char_p
        ps.ps_get_hyp.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int32)]
        argv = [a.encode() for pair in settings.items() for a in pair]
        config = base.cmd_ln_parse_r(None, ps.ps_args(), len(argv), (ctypes.c_char_p * len(argv))(*argv), 1)
        if not config:
            raise RuntimeError(f"pocketsphinx refused the settings {settings}")
        self._decoder = ps.ps_init(config)
        base.cmd_ln_free_r(config)  # the decoder holds a reference of its own
        if not self._decoder:
            raise RuntimeError(f"pocketsphinx could not start with {settings}")
        self._score = ctypes.c_int32()

    def decode(self, pcm):
        """The hypothesis for one utterance of 16-bit samples (an array of "h")."""
        address, count = pcm.buffer_info()
        self._ps.ps_start_utt(self._decoder)
        self._ps.ps_process_raw(self._decoder, address, count, 0, 1)
        self._ps.ps_end_utt(self._decoder)
        hyp = self._ps.ps_get_hyp(self._decoder, self._score)
        return hyp.decode() if hyp else ""

    def __del__(self):
        if getattr(self, "_decoder", None):
            self._ps.ps_free(self._decoder)


class Recogniser:
    def __init__(self, grammar="phrases"):
        settings = {"-hmm": os.path.join(MODEL, "en-us"),
                    "-dict": os.path.join(MODEL, "cmudict-en-us.dict"),
                    "-logfn": os.devnull}
        with tempfile.TemporaryDirectory() as tmp:
            if grammar == "any":
                settings["-lm"] = os.path.join(MODEL, "en-us.lm.bin")
            else:
                vocabulary = sorted({w for p in PHRASES for w in p.split()})
                rule = (" | ".join(f"( {p} )" for p in PHRASES) if grammar == "phrases"
                        else "( " + " | ".join(vocabulary) + " )+")
                path = os.path.join(tmp, "callouts.jsgf")
                with open(path, "w") as f:
                    f.write(f"#JSGF V1.0;\ngrammar callouts;\npublic <callout> = {rule};\n")
                settings["-jsgf"] = path
            self.decoder = Decoder(settings)

    def hear(self, samples):
        """The words heard in samples (floats at RATE, full scale 1.0)."""
        pcm = array.array("h", (max(-32768, min(32767, round(s * 32767))) for s in samples))
        return " ".join(w for w in self.decoder.decode(pcm).split() if not w.startswith("<"))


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


def under_full_scale(mixed):
    """A mix scaled back under full scale if it passes it, as a limiter would."""
    top = max(abs(s) for s in mixed)
    return [s * 0.9 / top for s in mixed] if top > 0.9 else mixed


def with_noise(samples, noise, snr):
    """samples with noise snr LU below their loudness."""
    k = 10 ** ((loudness(samples, RATE) - snr - loudness(noise, RATE)) / 20)
    return under_full_scale([s + k * n for s, n in zip(samples, noise)])


def in_noise(samples, snr, seed):
    """samples with pink noise snr LU below their loudness."""
    return with_noise(samples, pink(len(samples), seed), snr)
