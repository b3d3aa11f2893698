"""What the tool's levelling does to a line's level: speech, a tone and white noise at input
levels from -60 to 0 dBm0, each fed through a tool (levelling on) for 20 s, and the level of what
comes out over the last 10 s, once the gain has settled. Prints a Markdown table.

    level_table.py SPEECH_WAV...   (speech: any rate, mono; made by devtools/dtmf-sweep/make-speech)

Levels are RMS in dBm0, where a sine of 0 dBm0 has its peak 3.14 dB below 16-bit full scale
(its RMS 6.14 dB below full scale), as the tests' generators take it. Speech is measured over
the whole signal, pauses included.
"""

import sys
import wave

import numpy as np
from scipy.signal import resample_poly

import vornak_ktool

RATE = 8000
SECONDS = 20
SETTLED = 10  # seconds at the end over which the output is measured
LEVELS = [-60, -55, -50, -45, -40, -35, -30, -20, -10, 0]
# The RMS of a 0 dBm0 sine: its peak 3.14 dB below full scale, over the square root of 2.
ZERO_DBM0_RMS = 32768 * 10 ** (-3.14 / 20) / np.sqrt(2)


def dbm0(samples):
    rms = np.sqrt(np.mean(np.square(samples.astype(np.float64))))
    return 20 * np.log10(max(rms, 1e-9) / ZERO_DBM0_RMS)


def at_level(shape, level):
    """shape scaled to an RMS of level dBm0, clipped to 16 bits."""
    scaled = shape * (ZERO_DBM0_RMS * 10 ** (level / 20) / np.sqrt(np.mean(np.square(shape))))
    return np.clip(np.round(scaled), -32768, 32767).astype(np.int16)


def speech(paths):
    parts = []
    for path in paths:
        with wave.open(path) as w:
            assert w.getsampwidth() == 2 and w.getnchannels() == 1, path
            samples = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
            rate = w.getframerate()
        g = np.gcd(RATE, rate)
        parts.append(resample_poly(samples, RATE // g, rate // g))
    voice = np.concatenate(parts)
    return np.resize(voice, SECONDS * RATE)


def leveled(samples):
    tool = vornak_ktool.Tool()
    out = np.ascontiguousarray(samples[: len(samples) // 160 * 160].copy())
    tool.process(out)
    return out


def main(paths):
    n = SECONDS * RATE
    t = np.arange(n) / RATE
    shapes = {
        "speech": speech(paths),
        "tone, 1004 Hz": np.sin(2 * np.pi * 1004 * t),
        "white noise": np.random.default_rng(1).standard_normal(n),
    }
    print("| input level (dBm0) | " + " | ".join(f"{name}: output (dBm0)" for name in shapes) + " |")
    print("|---|" + "---|" * len(shapes))
    for level in LEVELS:
        row = []
        for shape in shapes.values():
            out = leveled(at_level(shape, level))
            row.append(f"{dbm0(out[-SETTLED * RATE:]):.1f}")
        print(f"| {level} | " + " | ".join(row) + " |")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])
