"""Speaks the GPWS gauge's twenty clips into OUTPUT_DIR: voice warnings and
radio-altitude callouts, 16-bit mono RIFF/WAVE, under the file names the gauge loads
them by. Festival speaks them with its US English male diphone voice (kal); sox
shapes them as a cockpit speaker would; every clip is trimmed to its speech and
brought to one loudness. The same inputs give the same bytes on every run."""
import array
import math
import os
import subprocess
import sys
import tempfile
import typing
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from loudness import loudness  # noqa: E402


class Clip(typing.NamedTuple):
    file: str  # the name the gauge loads it by
    said: str  # what it says
    spelt: str = None  # how to spell it for the synthesizer, if not as said
    # How long the voice takes over it (Festival's Duration_Stretch; the voice's own is
    # 1.1): a warning said with weight, a callout short enough to end before the next.
    stretch: float = None


# The warnings that matter most are said twice, as the real units say them: a single
# "pull up" is the shortest warning, and in a small speaker or a lively room it was
# heard as "ten"; "don't sink" was the weakest in a cockpit's noise. Descending at
# 1,000 ft/min the radio height passes from 43 ft to 37 ft (the 40 and 30 callouts) in
# 0.40 s, so "forty" is said in a little over 0.3 s. The glideslope warning is repeated
# every 41 frames: at 60 frames a second it must end within 0.68 s.
CLIPS = [
    Clip("KX_915_pull_up.wav", "pull up! pull up!", stretch=1.2),
    Clip("KX_915_sink_rate.wav", "sink rate"),
    Clip("KX_915_terrain.wav", "terrain"),
    Clip("KX_915_dont_sink.wav", "don't sink! don't sink!"),
    Clip("KX_915_too_low_terrain.wav", "too low, terrain"),
    Clip("KX_915_too_low_gear.wav", "too low, gear"),
    Clip("KX_915_too_low_flaps.wav", "too low, flaps"),
    Clip("KX_915_glideslope.wav", "glideslope", "glide slope", stretch=0.9),
    Clip("ZOLM_Boeing_2500ft.wav", "twenty five hundred"),
    Clip("ZOLM_Boeing_1000ft.wav", "one thousand"),
    Clip("ZOLM_Boeing_500ft.wav", "five hundred"),
    Clip("ZOLM_Boeing_400ft.wav", "four hundred"),
    Clip("ZOLM_Boeing_300ft.wav", "three hundred"),
    Clip("ZOLM_Boeing_200ft.wav", "two hundred"),
    Clip("ZOLM_Boeing_100ft.wav", "one hundred!"),
    Clip("ZOLM_Boeing_50ft.wav", "fifty"),
    Clip("ZOLM_Boeing_40ft.wav", "forty", stretch=0.6),
    Clip("ZOLM_Boeing_30ft.wav", "thirty"),
    Clip("ZOLM_Boeing_20ft.wav", "twenty"),
    Clip("ZOLM_Boeing_10ft.wav", "ten"),
]

VOICE = "(voice_kal_diphone)"
RATE = 16000  # the voice's own: resampling up would add nothing
# Below 300 Hz speech carries loudness but little of what tells words apart, and a
# cockpit speaker gives none of it; 2.5 kHz is where consonants are told apart.
SHAPE = ["highpass", "-2", "300", "equalizer", "2500", "1q", "+6"]
# Syllable-rate compression (3 ms attack, 60 ms release, about 2:1 above -40 dB):
# quiet consonants come up towards the vowels, which is what carries in noise.
COMPRESS = ["compand", "0.003,0.06", "-70,-70,-40,-25,-20,-12,0,-6", "0", "-90"]
LOUDNESS = -19.0  # LUFS, every clip: near the earlier clips' -18, the loudest peak under PEAK_LIMIT
PEAK_LIMIT = -1.0  # dBFS: a clip that would pass it is an error, never clipped
SPEECH = 10 ** (-30 / 20)  # of the peak: speech begins at the first sample above it
SILENCE = 10 ** (-45 / 20)  # of the loudest 10 ms: the release has died away below it
LEAD = 0.005  # s kept before speech begins: a callout is due the moment it starts
RELEASE = 0.010  # s kept after the release, faded out


def festival(text, raw, tmp, stretch=None):
    said = os.path.join(tmp, "say.txt")
    with open(said, "w") as f:
        f.write(text + "\n")
    pace = ["-eval", f"(Parameter.set 'Duration_Stretch {stretch})"] if stretch else []
    # HOME is the temporary folder: a user's ~/.festivalrc would change the voice.
    subprocess.run(["text2wave", "-eval", VOICE, *pace, said, "-o", raw], check=True,
                   stdout=subprocess.DEVNULL, env=dict(os.environ, HOME=tmp))


def sox(source, effects, rate, stdin=None):
    """source (a file, or "-": raw samples on stdin) through effects, as mono 32-bit
    floats at rate, full scale 1.0: free of rounding and dither until the one
    quantisation at the end."""
    floats = ["-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1", "-r", str(rate)]
    data = subprocess.run(["sox", "-D", *(floats if source == "-" else []), source, *floats, "-",
                           *effects], input=stdin, check=True, capture_output=True).stdout
    samples = array.array("f")  # sox's raw samples are in the machine's byte order
    samples.frombytes(data)
    return samples


def finish(raw, path, rate=RATE):
    """The synthesizer's file as a clip."""
    samples = sox(raw, SHAPE, rate)
    # Trimmed by levels under the loudest sample and the loudest 10 ms, which trimming
    # leaves as they are, and before compression, which would lift the silence around
    # the speech. The end goes by 10 ms stretches: the voice's recordings have a noise
    # floor whose single samples reach as high as the speech's release.
    top = max(abs(s) for s in samples)
    onset = next(i for i, s in enumerate(samples) if abs(s) > top * SPEECH)
    step = rate // 100
    power = [sum(s * s for s in samples[i:i + step]) for i in range(0, len(samples), step)]
    loudest = max(power)
    end = step * next(i for i in range(len(power), 0, -1) if power[i - 1] > loudest * SILENCE ** 2)
    samples = samples[max(0, onset - round(LEAD * rate)):min(len(samples), end + round(RELEASE * rate))]
    fade = round(RELEASE * rate)
    for i in range(1, fade + 1):
        samples[-i] *= (i - 1) / fade
    samples = sox("-", COMPRESS, rate, samples.tobytes())
    gain = 10 ** ((LOUDNESS - loudness(samples, rate)) / 20)
    samples = [s * gain for s in samples]
    peak = 20 * math.log10(max(abs(s) for s in samples))
    if peak > PEAK_LIMIT:
        raise SystemExit(f"{path}: peak {peak:.2f} dBFS at {LOUDNESS} LUFS, over {PEAK_LIMIT} dBFS")
    pcm = array.array("h", (round(s * 32768) for s in samples))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def make(out, speak=festival, rate=RATE):
    os.makedirs(out, exist_ok=True)
    for clip in CLIPS:
        with tempfile.TemporaryDirectory() as tmp:
            raw = os.path.join(tmp, "raw.wav")
            text = clip.spelt or clip.said
            # Another voice is compared as it speaks: the pace is this voice's.
            if speak is festival:
                speak(text, raw, tmp, clip.stretch)
            else:
                speak(text, raw, tmp)
            finish(raw, os.path.join(out, clip.file), rate)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} OUTPUT_DIR")
    make(sys.argv[1])
