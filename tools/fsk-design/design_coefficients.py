#!/usr/bin/env python3
"""Designs the caller-ID demodulator's three Q15 coefficient arrays and measures them.

    design_coefficients.py              print the arrays and their measured responses
    design_coefficients.py --check H    also compare with the arrays in header H (exit 1 if not equal)
    design_coefficients.py --vectors    print a test frame and its low-pass outputs from the model

Needs numpy and scipy (Debian: python3-numpy python3-scipy). Every step is closed-form or an
exhaustive integer search, so the same arrays come out on every run.

Chain (8000 samples/s, 1200 bit/s; mark 1200 or 1300 Hz, space 2200 or 2100 Hz, all centred on
1700 Hz): normaliser -> 31-tap band-pass -> second-order section whose output is multiplied by
its input -> 15-tap low-pass. The measurements below run an exact integer model of that chain
(truncating Q15 products, 16-bit wrap-around sums) next to the floating-point design.
"""

import argparse
import re
import sys

import numpy as np
from scipy import signal

FS = 8000.0
BIT_RATE = 1200.0
PAIRS = {"Bell 202": (1200.0, 2200.0), "V.23": (1300.0, 2100.0)}

# Design choices (see the header comment in src/dsp/cid_decoder.h).
BP_TAPS, BP_EDGES, BP_KAISER_BETA = 31, (1000.0, 2400.0), 4.0
POLE_RADIUS, POLE_HZ = 0.7, 1800.0
SECTION_HEADROOM = 0.95      # largest |band-pass x section| gain: a full-scale tone stays below
LP_TAPS, LP_CUTOFF = 15, 1400.0
STEADY_LEVEL = 105.0         # smallest steady |product| after the low-pass at normalised level
NORMALISED_AMPLITUDE = 2048 * np.pi / 2   # a sine whose mean |x| reads 2048
LOUD_DBM0, QUIET_DBM0 = -4.0, -20.0       # the two levels whose dotting means are matched


# ---------------------------------------------------------------- signals and responses

def dbm0_amplitude(level):
    """Peak amplitude of a sine at level dBm0 (full-scale sine = +3.14 dBm0)."""
    return 32767.0 * 10.0 ** ((level - 3.14) / 20.0)


def fsk(bits, mark_hz, space_hz, amplitude, phase=0.0):
    """Phase-continuous FSK at 1200 bit/s."""
    n = int(np.ceil(len(bits) * FS / BIT_RATE))
    k = np.arange(n)
    b = np.asarray(bits)[np.minimum((k * BIT_RATE / FS).astype(int), len(bits) - 1)]
    f = np.where(b == 1, mark_hz, space_hz)
    ph = phase + np.concatenate([[0.0], np.cumsum(2 * np.pi * f / FS)[:-1]])
    return amplitude * np.cos(ph)


def response(num, den, f):
    z = np.exp(-1j * 2 * np.pi * np.asarray(f, dtype=float) / FS)
    return np.polyval(np.asarray(num)[::-1], z) / np.polyval(np.asarray(den)[::-1], z)


def section_parts(c):
    return [c[0], c[1], c[2]], [1.0, -c[3], -c[4]]


DOTTING = {name: fsk([0, 1] * 1300, m, s, 1.0) for name, (m, s) in PAIRS.items()}


def dotting_mean(bp, c, name):
    """Mean product of the floating-point chain on an alternating-bit signal of unit amplitude."""
    x = signal.lfilter(bp, [1.0], DOTTING[name])
    num, den = section_parts(c)
    return float(np.mean((x * signal.lfilter(num, den, x))[2000:]))


def steady_product(bp, c, f):
    """Mean product for a unit steady tone: |BP|^2 Re(H) / 2."""
    num, den = section_parts(c)
    return float(np.abs(response(bp, [1.0], f)) ** 2 * response(num, den, f).real / 2)


# ---------------------------------------------------------------- exact integer model

def wrap16(v):
    return ((np.asarray(v, dtype=np.int64) + 32768) & 0xFFFF) - 32768


def normalise(x):
    """The upward-only level control, from reset (window entries 2056)."""
    x = np.asarray(x, dtype=np.int64)
    mag = np.abs(x)
    padded = np.concatenate([np.full(31, 2056), mag])
    cs = np.concatenate([[0], np.cumsum(padded)])
    mean = (cs[32:] - cs[:-32]) >> 5
    mean[mean == 0] = 1
    scaled = np.minimum(mag, 32767) >> 4
    q = np.where(scaled >= mean, 32767, (scaled * 32768) // mean)
    q[scaled == 0] = 0
    return np.where(mean >= 2048, x, np.sign(x) * q)


def fir(coef, x):
    """Returns the wrapped output and the largest unwrapped |sum|."""
    x = np.asarray(x, dtype=np.int64)
    acc = np.zeros(len(x), dtype=np.int64)
    for i, c in enumerate(coef):
        xs = np.concatenate([np.zeros(i, dtype=np.int64), x[: len(x) - i]])
        acc += wrap16((int(c) * xs) >> 15)
    return wrap16(acc), int(np.max(np.abs(acc))) if len(acc) else 0


def discriminate(coef, x):
    c0, c1, c2, c3, c4 = (int(v) for v in coef)
    out = np.zeros(len(x), dtype=np.int64)
    x0 = x1 = x2 = y1 = y2 = 0
    worst = 0

    def w(v):
        return ((v + 32768) & 0xFFFF) - 32768

    for n, v in enumerate(int(s) for s in x):
        x2, x1, x0 = x1, x0, v
        terms = [w((c0 * x0) >> 15), w((c1 * x1) >> 15), w((c2 * x2) >> 15),
                 w((c3 * y1) >> 15), w((c4 * y2) >> 15)]
        worst = max(worst, abs(sum(terms)))
        acc = w(sum(terms))
        y2, y1 = y1, acc
        out[n] = w((acc * v) >> 15)
    return out, worst


def chain(bp, dc, lp, x, normalised=True):
    """Low-pass output for raw input x, with the largest unwrapped sum of each stage."""
    b, wb = fir(bp, normalise(x) if normalised else x)
    d, wd = discriminate(dc, b)
    y, wl = fir(lp, d)
    return y, (wb, wd, wl)


def int_dotting_mean(bp, dc, lp, level, name):
    mark, space = PAIRS[name]
    y, _ = chain(bp, dc, lp, np.round(fsk([0, 1] * 150, mark, space, dbm0_amplitude(level))))
    return float(y[-512:-12].mean())


def int_steady(bp, dc, lp, level, f):
    y, _ = chain(bp, dc, lp, np.round(dbm0_amplitude(level) * np.cos(2 * np.pi * f * np.arange(1200) / FS)))
    return float(y[-400:].mean())


def dc_estimate(bp, dc, lp, level, name):
    """The DC level the demodulator fixes at the channel seizure (300 alternating bits, then mark),
    with its bit clock and seizure detector run sample by sample."""
    mark, space = PAIRS[name]
    bits = [i & 1 for i in range(300)] + [1] * 40
    x = np.concatenate([np.zeros(800), np.round(fsk(bits, mark, space, dbm0_amplitude(level)))])
    lpo, _ = chain(bp, dc, lp, x)
    history = []
    gate = [0] * 7
    prev, since, countdown, index, last_bit, alternations = 0, 0, 4, 1, 0, 0
    for v in (int(s) for s in lpo):
        history = (history + [v])[-512:]
        y = int(wrap16(v - 8))
        gate = [abs(y)] + gate[:6]
        if sum(gate) < 140:
            continue
        if (y > 0 > prev) or (y < 0 < prev):
            since, countdown, index = 0, 4, 1
        prev = y
        since += 1
        countdown -= 1
        if countdown != 0:
            continue
        countdown = 1
        if abs(20 * index - 3 * since) > 9:
            continue
        index += 1
        countdown = 4
        bit = 1 if y > 0 else 0
        if bit != last_bit:
            alternations += 1
            last_bit = bit
        elif alternations < 100:
            alternations = 0
        else:
            n = len(history) - 12 if len(history) > 12 else len(history)
            return int(np.trunc(sum(history[:n]) / n))
    return None


# ---------------------------------------------------------------- design

def design():
    # Band-pass: windowed-sinc band-pass, scaled so sum |c| <= 32767: no input can wrap its sum.
    bp_f = signal.firwin(BP_TAPS, list(BP_EDGES), pass_zero=False,
                         window=("kaiser", BP_KAISER_BETA), fs=FS)
    bp_f = bp_f / np.sum(np.abs(bp_f)) * 32767
    scale = 1.0
    bp = np.round(bp_f).astype(int)
    while np.sum(np.abs(bp)) > 32767:
        scale -= 1e-5
        bp = np.round(bp_f * scale).astype(int)
    bpq = bp / 32768.0

    # Section: poles fixed; the numerator is the one direction (up to scale) in which the mean
    # product of an alternating-bit signal is zero for both tone pairs, so the channel
    # seizure's DC level does not grow with the input level. Mark made positive.
    den = [1.0, -2 * POLE_RADIUS * np.cos(2 * np.pi * POLE_HZ / FS), POLE_RADIUS ** 2]
    rows = []
    for name in PAIRS:
        row = []
        for k in range(3):
            e = np.zeros(5)
            e[k] = 1.0
            e[3], e[4] = -den[1], -den[2]
            row.append(dotting_mean(bpq, e, name))
        rows.append(row)
    num = np.linalg.svd(np.array(rows))[2][-1]
    c = np.concatenate([num, [-den[1], -den[2]]])
    if steady_product(bpq, c, PAIRS["Bell 202"][0]) < 0:
        c[:3] = -c[:3]
    grid = np.arange(0, 4001, 5.0)
    n3, d3 = section_parts(c)
    c[:3] *= SECTION_HEADROOM / np.max(np.abs(response(n3, d3, grid) * response(bpq, [1.0], grid)))
    dc = np.clip(np.round(c * 32768).astype(int), -32768, 32767)

    # Low-pass: Hamming-windowed sinc; its DC gain sets the product level at normalised input.
    steady = [abs(steady_product(bpq, dc / 32768.0, f)) * NORMALISED_AMPLITUDE ** 2 / 32768
              for pair in PAIRS.values() for f in pair]
    lp_f = signal.firwin(LP_TAPS, LP_CUTOFF, window="hamming", fs=FS)
    lp = np.round(lp_f / np.sum(lp_f) * STEADY_LEVEL / min(steady) * 32768).astype(int)
    assert np.max(np.abs(lp)) <= 32767

    # Trim c0 (a constant added to Re H) on the exact integer chain so that the loud dotting
    # mean equals the quiet one: what rounding left of the balance, and the level-dependent part
    # of the truncation, are taken out.
    def mismatch(c0):
        t = dc.copy()
        t[0] = c0
        return max(abs(int_dotting_mean(bp, t, lp, LOUD_DBM0, name) -
                       int_dotting_mean(bp, t, lp, QUIET_DBM0, name)) for name in PAIRS)
    dc[0] = min(range(dc[0] - 60, dc[0] + 61), key=lambda c0: (mismatch(c0), abs(c0 - dc[0])))
    return bp, dc, lp


# ---------------------------------------------------------------- report

def cpp_array(name, values, per_line=16):
    items = [str(int(v)) for v in values]
    if len(items) <= 8:
        return "    static constexpr std::array<int16_t, %d> %s = {%s};" % (
            len(items), name, ", ".join(items))
    lines = [", ".join(items[i:i + per_line]) + "," for i in range(0, len(items), per_line)]
    return "    static constexpr std::array<int16_t, %d> %s = {\n%s\n    };" % (
        len(items), name, "\n".join("        " + l for l in lines))


def db(v):
    return 20 * np.log10(max(abs(v), 1e-12))


def report(bp, dc, lp):
    bpq, dcq, lpq = bp / 32768.0, dc / 32768.0, lp / 32768.0
    n3, d3 = section_parts(dcq)
    print("Arrays:")
    print(cpp_array("bp_coef", bp))
    print(cpp_array("disc_coef", dc))
    print(cpp_array("lp_coef", lp))

    print("\nBand-pass gain (dB):")
    freqs = [300, 600, 900, 1000, 1100, 1200, 1300, 1700, 2100, 2200, 2300, 2400, 2800, 3300]
    print("  " + "  ".join("%d:%.1f" % (f, db(response(bpq, [1], f))) for f in freqs))
    print("  sum |bp_coef| = %d (<= 32767: no input wraps the band-pass sum)" % np.sum(np.abs(bp)))

    poles = np.roots(d3)
    print("\nSection: poles r=%.3f at %.0f Hz; Re H / |H| at the tones:" % (
        abs(poles[0]), abs(np.angle(poles[0])) * FS / (2 * np.pi)))
    for name, (m, s) in PAIRS.items():
        hm, hs = response(n3, d3, m), response(n3, d3, s)
        print("  %-8s mark %+.3f / %.3f   space %+.3f / %.3f" % (name, hm.real, abs(hm), hs.real, abs(hs)))
    grid = np.arange(0, 4001, 5.0)
    print("  max |BP x H| = %.3f (a full-scale tone keeps the section sum below 32767)" %
          np.max(np.abs(response(n3, d3, grid) * response(bpq, [1], grid))))

    print("\nLow-pass gain (dB, relative to DC gain %.3f):" % np.sum(lpq))
    print("  " + "  ".join("%d:%.1f" % (f, db(response(lpq, [1], f)) - db(np.sum(lpq)))
                           for f in [600, 1200, 2400, 2600, 3000, 3600, 3800, 4000]))

    print("\nSteady products after the low-pass (integer chain; includes the truncation bias):")
    for level in (-30.0, LOUD_DBM0):
        cells = []
        for name, (m, s) in PAIRS.items():
            cells.append("%s mark %+.1f space %+.1f" % (
                name, int_steady(bp, dc, lp, level, m), int_steady(bp, dc, lp, level, s)))
        print("  %+5.0f dBm0: %s" % (level, "   ".join(cells)))

    print("\nAlternating bits: mean low-pass output, and the DC level fixed at the seizure:")
    for level in (-40.0, -30.0, -20.0, -14.0, -10.0, -6.0, -4.0, 0.0):
        cells = []
        for name in PAIRS:
            cells.append("%s mean %+6.1f estimate %s" % (
                name, int_dotting_mean(bp, dc, lp, level, name), dc_estimate(bp, dc, lp, level, name)))
        print("  %+5.0f dBm0: %s" % (level, "   ".join(cells)))

    print("\nWorst-case sums (largest |sum| before the 16-bit wrap, limit 32767):")
    worst = [0, 0, 0]
    for f in np.arange(0, 4001, 10.0):
        x = np.round(32767 * np.cos(2 * np.pi * f * np.arange(600) / FS + 0.3))
        _, w = chain(bp, dc, lp, x)
        worst = [max(a, b) for a, b in zip(worst, w)]
    print("  full-scale tones 0-4000 Hz:       band-pass %d  section %d  low-pass %d" % tuple(worst))
    rng = np.random.default_rng(1)
    bits = rng.integers(0, 2, 600)
    for name, (m, s) in PAIRS.items():
        _, w = chain(bp, dc, lp, np.round(fsk(bits, m, s, 32767.0)))
        print("  full-scale FSK, %-8s          band-pass %d  section %d  low-pass %d" % ((name,) + w))
    x = np.zeros(400)
    x[100] = 32767
    x[300] = -32768
    _, w = chain(bp, dc, lp, x)
    print("  impulses after silence:           band-pass %d  section %d  low-pass %d" % w)
    imp = np.zeros(2000)
    imp[0] = 1.0
    l1_section = np.sum(np.abs(signal.lfilter(n3, d3, imp)))
    print("  any input at all: band-pass %d; section and low-pass bounded only for tones"
          " (sum |h| of the section %.2f)" % (np.sum(np.abs(bp)), l1_section))


def vectors(bp, dc, lp):
    """One frame through the integer model from reset: quiet FSK (normalised) with a -32768
    spike, loud FSK (passed unchanged), then silence."""
    quiet = np.round(fsk([1, 1, 0, 1, 0, 0, 1, 0, 1, 1], 1200.0, 2200.0, dbm0_amplitude(-30.0)))[:64]
    quiet[40] = -32768
    loud = np.round(fsk([0, 1, 1, 0, 1, 0, 0, 1, 1], 1300.0, 2100.0, dbm0_amplitude(-4.0), 1.0))[:56]
    x = np.concatenate([quiet, loud, np.zeros(40)]).astype(int)
    assert len(x) == 160
    y, _ = chain(bp, dc, lp, x)
    for name, values in (("frame", x), ("low_pass", y)):
        items = [str(int(v)) for v in values]
        print("constexpr int16_t %s[160] = {" % name)
        for i in range(0, len(items), 12):
            print("    " + ", ".join(items[i:i + 12]) + ",")
        print("};")


def header_arrays(path):
    text = open(path).read()
    found = {}
    for name in ("bp_coef", "disc_coef", "lp_coef"):
        m = re.search(r"std::array<int16_t, \d+> %s = \{([^}]*)\}" % name, text)
        if not m:
            return None
        found[name] = [int(v) for v in m.group(1).replace(",", " ").split()]
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", metavar="HEADER", help="compare with the arrays in HEADER")
    parser.add_argument("--vectors", action="store_true", help="print a test frame instead")
    args = parser.parse_args()
    bp, dc, lp = design()
    if args.vectors:
        vectors(bp, dc, lp)
        return 0
    report(bp, dc, lp)
    if args.check:
        code = header_arrays(args.check)
        ours = {"bp_coef": list(bp), "disc_coef": list(dc), "lp_coef": list(lp)}
        if code != {k: [int(v) for v in vs] for k, vs in ours.items()}:
            print("\n%s: arrays differ from the design" % args.check)
            return 1
        print("\n%s: arrays match the design" % args.check)
    return 0


if __name__ == "__main__":
    sys.exit(main())
