"""Speaks the GPWS gauge's twenty clips into OUTPUT_DIR with espeak-ng and sox:
voice warnings and radio-altitude callouts, 22050 Hz 16-bit mono RIFF/WAVE, under the
file names the gauge loads them by."""
import os
import subprocess
import sys
import tempfile

CLIPS = [
    ("KX_915_pull_up.wav", "pull up"),
    ("KX_915_sink_rate.wav", "sink rate"),
    ("KX_915_terrain.wav", "terrain"),
    ("KX_915_dont_sink.wav", "don't sink"),
    ("KX_915_too_low_terrain.wav", "too low, terrain"),
    ("KX_915_too_low_gear.wav", "too low, gear"),
    ("KX_915_too_low_flaps.wav", "too low, flaps"),
    ("KX_915_glideslope.wav", "glideslope"),
    ("ZOLM_Boeing_2500ft.wav", "twenty five hundred"),
    ("ZOLM_Boeing_1000ft.wav", "one thousand"),
    ("ZOLM_Boeing_500ft.wav", "five hundred"),
    ("ZOLM_Boeing_400ft.wav", "four hundred"),
    ("ZOLM_Boeing_300ft.wav", "three hundred"),
    ("ZOLM_Boeing_200ft.wav", "two hundred"),
    ("ZOLM_Boeing_100ft.wav", "one hundred"),
    ("ZOLM_Boeing_50ft.wav", "fifty"),
    ("ZOLM_Boeing_40ft.wav", "forty"),
    ("ZOLM_Boeing_30ft.wav", "thirty"),
    ("ZOLM_Boeing_20ft.wav", "twenty"),
    ("ZOLM_Boeing_10ft.wav", "ten"),
]


def speak(text, path):
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "raw.wav")
        # espeak-ng's audio layer looks for a PulseAudio server even when it only
        # writes a file, and leaves its runtime link in the configuration folder:
        # that one is the temporary folder, not the user's.
        quiet = dict(os.environ, XDG_CONFIG_HOME=tmp, XDG_RUNTIME_DIR=tmp)
        # A firm, slightly fast male voice, as cockpit warnings are.
        subprocess.run(["espeak-ng", "-v", "en-us", "-s", "165", "-p", "35", "-a", "180",
                        "-w", raw, text], check=True, env=quiet)
        subprocess.run(["sox", "-D", raw, "-r", "22050", "-b", "16", "-c", "1", "-e", "signed-integer",
                        path, "norm", "-1"], check=True)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} OUTPUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, text in CLIPS:
        speak(text, os.path.join(out, name))
