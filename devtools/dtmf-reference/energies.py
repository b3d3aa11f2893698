#!/usr/bin/env python3
"""Reference model of the DTMF detector's front end, written from the arithmetic definitions
with plain Python integers: frame normalisation, the eight saturating Goertzel resonators and
the 16-bit wrapping energies. Prints the expected energies of the test frames (the same integer
formulas as tests/unit/dtmf_energy_test.cpp) as a C++ table for that test.

Run: python3 devtools/dtmf-reference/energies.py
"""

FREQS = [697, 770, 852, 941, 1209, 1336, 1477, 1633]
COEF = [27980, 26956, 25701, 24219, 19073, 16325, 13085, 9315]


def wrap16(v):
    """Two's complement wrap to signed 16 bits."""
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def sat16(v):
    return max(-32768, min(32767, v))


def mul_q15(a, b):
    """(a * b) >> 15 with floor, low 16 bits kept."""
    return wrap16((a * b) >> 15)


def div_q15(num, den):
    """Restoring division with a 16-bit remainder (the remainder wraps when doubled)."""
    if den == 0 or num == 0:
        return 0
    if num == den:
        return 32767
    q, r = 0, num
    for _ in range(15):
        q = 2 * q
        r = wrap16(2 * r)
        if r >= den:
            r -= den
            q += 1
    return q


def energies(frame):
    s = sum(abs(x) for x in frame)
    if s > 5120:
        g = div_q15(20, s >> 8)
        frame = [mul_q15(g, x) for x in frame]
    out = []
    for k in range(8):
        s2, s1 = 0, 0
        for x in frame:
            t = mul_q15(COEF[k], s1)
            v = sat16(sat16(sat16(x - s2) + t) + t)
            s2, s1 = s1, v
        a, b = s2, s1
        e = wrap16(mul_q15(a, a) + mul_q15(b, b))
        e = e >> 1
        e = wrap16(e - mul_q15(mul_q15(b, a), COEF[k]))
        out.append(wrap16(e * 2))
    return out


def square(n, f):
    return 1 if ((2 * n * f) // 8000) % 2 == 0 else -1


def lcg_noise():
    state = 12345
    out = []
    for _ in range(160):
        state = (state * 1103515245 + 12345) % 2**32
        out.append((state >> 16) - 32768)
    return out


FRAMES = {
    "impulse": [10000] + [0] * 159,
    "quiet_square_pair": [12 * square(n, 770) + 10 * square(n, 1336) for n in range(160)],
    "loud_square_pair": [9000 * square(n, 941) + 7000 * square(n, 1477) for n in range(160)],
    "full_scale_negative": [-32768] * 160,
    "noise": lcg_noise(),
    "sawtooth": [((n * 1237) % 4001) - 2000 for n in range(160)],
    "just_scaled": [33] + [32] * 159,
}

if __name__ == "__main__":
    for name, frame in FRAMES.items():
        e = ", ".join(str(v) for v in energies(frame))
        print(f'    {{"{name}", {{{e}}}}},')
