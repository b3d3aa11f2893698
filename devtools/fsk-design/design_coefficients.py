#!/usr/bin/env python3
"""Designs the caller-ID demodulator's three Q15 coefficient arrays and measures them.

    design_coefficients.py              print the arrays and their measured responses
    design_coefficients.py --check H    also compare with the arrays in header H and prove their
                                        headroom (exit 1 if not equal or a bound passes 32767)
    design_coefficients.py --vectors    print a test frame and its low-pass outputs from the model

Needs numpy and scipy (Debian: python3-numpy python3-scipy). Every step is closed-form or an
exhaustive integer search, so the same arrays come out on every run.

Chain (8000 samples/s, 1200 bit/s; mark 1200 or 1300 Hz, space 2200 or 2100 Hz, all centred on
1700 Hz): normaliser -> 31-tap band-pass -> second-order section whose output is multiplied by
its input -> 15-tap low-pass. The measurements below run an exact integer model of that chain
(truncating Q15 products, 16-bit wrap-around sums) next to the floating-point design.

Headroom is proven, not sampled: the band-pass by the sum of |coefficients|, the section by the
sum of |h| of band-pass and section together, the low-pass by bounding its partial sums as
quadratic forms of the input over the box of 16-bit inputs; every truncation is carried as a
bounded error. Full-scale tones, square waves and clipped bursts are measured beside the bounds.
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
BP_TAPS, BP_EDGES, BP_KAISER_BETA = 31, (800.0, 2600.0), 12.0
POLE_RADIUS, POLE_HZ = 0.7, 1750.0
SECTION_HEADROOM = 0.99      # sum |h| of band-pass x section: the worst input stays below 32767
LP_TAPS, LP_CUTOFF = 15, 1400.0
LP_HEADROOM = 32000.0        # proven largest |low-pass partial sum|, any input (limit 32767)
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


# ---------------------------------------------------------------- proven headroom
#
# Worst cases over every input sequence whatever (each sample -32768..32767, from any state the
# chain can reach), in integers, for every partial sum in the order the code adds its products.
# Each truncated product is its exact value plus an error in (-1, 0]; as long as nothing has
# wrapped so far, every stage is therefore its linear (or, after the product, quadratic) function
# of the input plus a bounded error, and the bound below 32768 keeps the next sample unwrapped too.

FULL = 32768.0
SECTION_TAIL_FROM = 4000   # impulse response of the section's feedback computed this far ...
LP_QUADRATIC_SPAN = 100    # ... and the section's response kept this long in the low-pass proof


def feedback_response(c3, c4):
    """Impulse response of 1 / (1 - c3 z^-1 - c4 z^-2) to SECTION_TAIL_FROM samples, and a bound
    on the sum of |h| beyond it (complex poles: |h(n)| <= r^n / sin(theta))."""
    a1, a2 = c3 / FULL, c4 / FULL
    assert a1 * a1 + 4 * a2 < 0, "the section's poles must be complex for this proof"
    r = np.sqrt(-a2)
    theta = np.arccos(a1 / (2 * r))
    imp = np.zeros(SECTION_TAIL_FROM)
    imp[0] = 1.0
    g = signal.lfilter([1.0], [1.0, -a1, -a2], imp)
    tail = r ** SECTION_TAIL_FROM / (np.sin(theta) * (1 - r))
    return g, tail


def cascade_l1(bpq, c):
    """Sum of |h| of band-pass and section together (real coefficients), tail included."""
    g, tail = feedback_response(c[3] * FULL, c[4] * FULL)
    b = np.convolve(bpq, np.asarray(c[:3], dtype=float))
    return float(np.sum(np.abs(np.convolve(b, g))) + np.sum(np.abs(b)) * tail)


def box_quadratic_bound(q, iterations=150):
    """Upper bound on u'Qu over |u_i| <= 1 for symmetric Q: Q <= lambda W for any positive
    diagonal W, so u'Qu <= lambda * trace(W); W is improved toward the tightest such bound."""
    w = np.sum(np.abs(q), axis=1)
    w = w + 1e-9 * np.max(w)
    best = np.inf
    for _ in range(iterations):
        s = 1.0 / np.sqrt(w)
        ev, vec = np.linalg.eigh(q * s[:, None] * s[None, :])
        best = min(best, max(ev[-1], 0.0) * np.sum(w))
        w = np.sqrt(w * (vec[:, -1] ** 2 * np.sum(w) + 1e-9 * np.sum(w) / len(w)))
    return best * (1 + 1e-9)   # rounding of the eigenvalue routine


def low_pass_forms(bp, dc, lp):
    """The exact (unrounded) prefix sums of the low-pass as quadratic forms in the input scaled
    to [-1, 1]: entry k sums the first k + 1 products, in units of the output."""
    g, _ = feedback_response(dc[3], dc[4])
    bpq = np.asarray(bp, dtype=float) / FULL
    h_acc = np.convolve(np.convolve(bpq, np.asarray(dc[:3], dtype=float) / FULL), g)
    span = LP_QUADRATIC_SPAN
    ha = h_acc[:span]
    hx = np.concatenate([bpq, np.zeros(span - len(bpq))])
    n = span + len(lp) - 1
    forms = []
    q = np.zeros((n, n))
    for j, c in enumerate(lp):
        a = np.zeros(n)
        a[j:j + span] = hx
        b = np.zeros(n)
        b[j:j + span] = ha
        q = q + (c / FULL) * FULL * np.outer(a, b)   # x * acc / 32768, in output units
        forms.append((q + q.T) / 2)
    return forms, h_acc


def low_pass_quadratic_bound(bp, dc, lp):
    """Largest proven |partial sum| of the low-pass without the rounding errors."""
    forms, _ = low_pass_forms(bp, dc, lp)
    return max(max(box_quadratic_bound(q), box_quadratic_bound(-q)) for q in forms)


def stage_bounds(bp, dc, lp):
    """Proven worst |value| of every partial sum and product, per stage, as integers (the
    limit for each is 32767; a negative value may reach -32768)."""
    bp = [int(v) for v in bp]
    dc = [int(v) for v in dc]
    lp = [int(v) for v in lp]
    out = {}
    # Band-pass: each product lies in [-|c|, |c|] exactly (floor is monotonic and the input
    # lies in [-32768, 32767]), and the signs of the coefficients reach the sum.
    prefix = np.cumsum(np.abs(bp))
    out["band-pass"] = int(prefix[-1])
    out["band-pass partial"] = int(np.max(prefix))
    x_max = int(prefix[-1])

    # Section: acc = g * (b * x / 32768 + d), d in (-5, 0] from its five truncations, and
    # x = exact band-pass + an error in (-31, 0].
    g, g_tail = feedback_response(dc[3], dc[4])
    g_l1 = float(np.sum(np.abs(g)) + g_tail)
    b = np.asarray(dc[:3], dtype=float) / FULL
    gb_l1 = float(np.sum(np.abs(np.convolve(b, g))) + np.sum(np.abs(b)) * g_tail)
    acc_exact = cascade_l1(np.asarray(bp) / FULL, np.asarray(dc) / FULL) * FULL
    acc_error = gb_l1 * 31 + g_l1 * 5
    acc_max = acc_exact + acc_error
    out["section"] = int(np.floor(acc_max))
    terms = [abs(c) * x_max / FULL + 1 for c in dc[:3]] + [abs(c) * acc_max / FULL + 1 for c in dc[3:]]
    partial = [sum(terms[:k + 1]) for k in range(5)]
    partial[3] = min(partial[3], acc_max + terms[4])
    partial[4] = acc_max
    out["section partial"] = int(np.floor(max(partial)))
    # Product of two values that are each at most 32767 in magnitude: at most 32766 after >> 15.
    out["product"] = int(np.floor(acc_max * x_max / FULL)) + 1

    # Low-pass: the quadratic form of the exact chain bounded over the box, then the errors of
    # the band-pass, the section (with the section's response beyond LP_QUADRATIC_SPAN) and the
    # product carried through each tap.
    forms, h_acc = low_pass_forms(bp, dc, lp)
    acc_tail = float(np.sum(np.abs(h_acc[LP_QUADRATIC_SPAN:]))) + g_tail * float(
        np.sum(np.abs(np.convolve(np.asarray(bp) / FULL, b)))) 
    ea = acc_error + acc_tail * FULL
    product_error = (ea * x_max + 31 * acc_exact + ea * 31) / FULL + 1
    worst = []
    for k, q in enumerate(forms):
        err = float(np.sum(np.abs(lp[:k + 1]))) * product_error / FULL + (k + 1)
        hi = box_quadratic_bound(q) + err
        lo = box_quadratic_bound(-q) + err
        worst.append(max(hi, lo))
    out["low-pass"] = int(np.floor(worst[-1]))
    out["low-pass partial"] = int(np.floor(max(worst)))
    return out


def headroom_lost(bounds):
    return [name for name, v in bounds.items() if v > 32767]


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
    # Scaled on the sum of |h| of band-pass and section together, which is what the worst input
    # (the signs of h, reversed in time) drives the section's sum to.
    c[:3] *= SECTION_HEADROOM / cascade_l1(bpq, c)
    dc = np.clip(np.round(c * 32768).astype(int), -32768, 32767)

    # Low-pass: Hamming-windowed sinc with as much gain as the product's level needs at
    # normalised input: its proven worst sum (any input at all, linear in the low-pass's scale)
    # at most LP_HEADROOM, and its largest tap within Q15.
    lp_f = signal.firwin(LP_TAPS, LP_CUTOFF, window="hamming", fs=FS)
    lp_f = lp_f / np.max(lp_f) * 32767
    unit = np.floor(lp_f).astype(int)
    scale = min(1.0, LP_HEADROOM / low_pass_quadratic_bound(bp, dc, unit))
    lp = np.floor(lp_f * scale).astype(int)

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
    print("  max |BP x H| = %.3f for tones; sum |h| of band-pass x section %.3f for any input" % (
          np.max(np.abs(response(n3, d3, grid) * response(bpq, [1], grid))), cascade_l1(bpq, dcq)))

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

    print("\nMeasured largest |sum| of each stage (band-pass, section, low-pass; limit 32767):")
    worst = [0, 0, 0]
    for f in np.arange(0, 4001, 10.0):
        x = np.round(32767 * np.cos(2 * np.pi * f * np.arange(600) / FS + 0.3))
        _, w = chain(bp, dc, lp, x)
        worst = [max(a, b) for a, b in zip(worst, w)]
    print("  full-scale tones 0-4000 Hz:          %6d %6d %6d" % tuple(worst))
    worst = [0, 0, 0]
    for f in np.arange(50, 4001, 10.0):
        for phase in (0.0, 0.3, 1.1):
            x = np.where(np.cos(2 * np.pi * f * np.arange(600) / FS + phase) >= 0, 32767, -32768)
            _, w = chain(bp, dc, lp, x)
            worst = [max(a, b) for a, b in zip(worst, w)]
    print("  full-scale square waves 50-4000 Hz:  %6d %6d %6d" % tuple(worst))
    rng = np.random.default_rng(1)
    bits = rng.integers(0, 2, 600)
    for name, (m, s) in PAIRS.items():
        for over in (0.0, 20.0):
            x = np.clip(np.round(fsk(bits, m, s, 32767.0 * 10 ** (over / 20))), -32768, 32767)
            _, w = chain(bp, dc, lp, x)
            print("  %-8s FSK, +%2.0f dB over full scale: %6d %6d %6d" % ((name, over) + w))

    bounds = stage_bounds(bp, dc, lp)
    print("\nProven worst |value| for any input sequence whatever (limit 32767 each):")
    for name, v in bounds.items():
        print("  %-18s %6d%s" % (name, v, "" if v <= 32767 else "   HEADROOM LOST"))
    margin = 32767 - bounds["low-pass"]
    print("  (the DC level taken off the low-pass output wraps only if it lies more than %d the"
          " other way)" % margin)
    return bounds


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
        if code is None:
            print("\n%s: arrays not found" % args.check)
            return 1
        lost = headroom_lost(stage_bounds(code["bp_coef"], code["disc_coef"], code["lp_coef"]))
        if lost:
            print("\n%s: headroom lost in %s" % (args.check, ", ".join(lost)))
            return 1
        ours = {"bp_coef": list(bp), "disc_coef": list(dc), "lp_coef": list(lp)}
        if code != {k: [int(v) for v in vs] for k, vs in ours.items()}:
            print("\n%s: arrays differ from the design" % args.check)
            return 1
        print("\n%s: arrays match the design" % args.check)
    return 0


if __name__ == "__main__":
    sys.exit(main())
