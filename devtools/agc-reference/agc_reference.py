#!/usr/bin/env python3
"""Reference model of the recorded-audio gain control, written from its definition with numpy
scalars: every step in float64 on float32 operands, rounded to float32 where the step says so.

Prints the worked figures used by the unit tests, and with --golden N SEED prints N outputs for
the pseudo-random input sequence that tests/unit/agc_test.cpp regenerates (a 32-bit LCG).
"""
import sys

import numpy as np

f32 = np.float32
f64 = np.float64


class Agc:
    def __init__(self, gain=1.0, in_power=0.0, out_power=0.0):
        self.gain = f32(gain)
        self.in_power = f32(in_power)
        self.out_power = f32(out_power)
        self.smoothing = f32(0.96875)
        self.adapt_rate = f32(0.03125)
        self.target_power = f32(0.3)
        self.weight_offset = f32(0.005)
        self.out_scale = f32(0.5)
        self.gain_min = f32(-30.0)
        self.gain_max = f32(30.0)

    def apply(self, x):
        d = f64
        x = d(x)
        xn = f32(x * 3.0517578e-5)
        inp = f32(d(self.in_power) - (1.0 - d(self.smoothing)) * (d(self.in_power) - d(xn) * d(xn)))
        g = f32(d(self.gain) * (1.0 + ((d(self.adapt_rate) * d(inp)) * (d(self.target_power) - d(self.out_power)))
                                / (d(self.weight_offset) + d(inp))))
        if -0.0001 < d(g) < 0.0001:
            g = f32(1.0)
        if g > self.gain_max:
            g = self.gain_max
        elif g < self.gain_min:
            g = self.gain_min
        if d(g) > 20.0 or d(g) < -20.0:
            y = f32((d(g) * x) * 0.625)
        else:
            y = f32(d(g) * x)
        y = f32(d(self.out_scale) * d(y))
        if 5e-6 < d(inp) < 0.1:
            y = f32(d(y) * ((0.01 - d(inp)) * 4.0 + 1.2))
        yn = f32(d(y) * 3.0517578e-5)
        outp = f32(d(self.out_power) - (1.0 - d(self.smoothing)) * (d(self.out_power) - (d(yn) * 3.0) * d(yn)))
        self.gain, self.in_power, self.out_power = g, inp, outp
        yc = d(y)
        if yc > 32767.0:
            yc = 32767.0
        elif yc < -32768.0:
            yc = -32768.0
        return int(yc)  # truncation toward zero


def lcg_samples(n, seed):
    """Samples of every size: a 32-bit LCG, its top 16 bits scaled down by a varying shift."""
    state = seed & 0xFFFFFFFF
    out = []
    for i in range(n):
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        v = (state >> 16) - 32768
        shift = (i // 160) % 8
        out.append(int(np.right_shift(np.int32(v), shift)))
    return out


def show(label, agc, x):
    y = agc.apply(x)
    print(f"{label}: in {x} out {y} gain {agc.gain!r} ({agc.gain.view(np.uint32):#010x}) "
          f"in_power {agc.in_power!r} out_power {agc.out_power!r} ({agc.out_power.view(np.uint32):#010x})")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--golden":
        n, seed = int(sys.argv[2]), int(sys.argv[3])
        agc = Agc()
        outs = [agc.apply(x) for x in lcg_samples(n, seed)]
        for i in range(0, n, 16):
            print("    " + " ".join(f"{v}," for v in outs[i:i + 16]))
        return
    for x in (0, 16384, -16384, 32767, -32768, 1000, 100, 1, -1):
        show("initial", Agc(), x)
    a = Agc()
    show("first 16384", a, 16384)
    show("second 16384", a, 16384)
    a = Agc()
    print("frame of 16384:", [a.apply(16384) for _ in range(160)])
    show("gain 20", Agc(20.0, 0.001, 0.05), 1000)
    show("gain 20 at rest", Agc(20.0, 0.0, 0.3), 100)
    show("gain 20.5 at rest", Agc(20.5, 0.0, 0.3), 100)
    show("gain -20.5 at rest", Agc(-20.5, 0.0, 0.3), 100)
    show("clip", Agc(30.0, 0.0002, 0.09), 20000)
    show("collapse", Agc(float(f32(0.0001)), 0.0, 0.0), 0)


if __name__ == "__main__":
    main()
