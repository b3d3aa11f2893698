"""What the Python module adds per 20 ms frame to the tool's own work, against a C++ host
(frame_loop_host) on the same audio and the same shared library, with callbacks that count the
findings as the C++ sink does. Rounds interleave the two sides, so that a load that other
programs put on the machine falls on both; each figure is the median over all repetitions.

    python3 frame_overhead.py FRAME_LOOP_HOST SAMPLE.wav [--rounds N] [--repetitions N]

Modes on the Python side:
  whole array      one process() call for the whole recording
  per frame        one process() call for each frame (a view of 160 samples)
  no callbacks     the whole array, with no callbacks (the findings are dropped)
and the fixed cost of one process() call, measured on empty arrays (checks of the argument, the
GIL released and taken back), which is what calling per frame adds to every frame.
"""

import argparse
import os
import statistics
import subprocess
import tempfile
import time
import wave

import numpy as np

from vornak_ktool import Tool

FRAME = 160


class Counts:
    def __init__(self):
        self.keys = self.carriers = self.bytes = 0

    def on_key(self, key, frame):
        self.keys += 1

    def on_carrier(self, frame):
        self.carriers += 1

    def on_byte(self, byte, frame):
        self.bytes += 1

    def tool(self):
        return Tool(on_key=self.on_key, on_carrier=self.on_carrier, on_byte=self.on_byte)

    def total(self):
        return (self.keys, self.carriers, self.bytes)


def whole_array(audio):
    counts = Counts()
    tool, samples = counts.tool(), audio.copy()
    start = time.perf_counter_ns()
    tool.process(samples)
    return (time.perf_counter_ns() - start) / (len(audio) // FRAME), counts.total()


def per_frame(audio):
    counts = Counts()
    tool, samples = counts.tool(), audio.copy()
    frames = [samples[i:i + FRAME] for i in range(0, len(samples), FRAME)]
    process = tool.process
    start = time.perf_counter_ns()
    for frame in frames:
        process(frame)
    return (time.perf_counter_ns() - start) / len(frames), counts.total()


def no_callbacks(audio):
    tool, samples = Tool(), audio.copy()
    start = time.perf_counter_ns()
    tool.process(samples)
    return (time.perf_counter_ns() - start) / (len(audio) // FRAME), None


def empty_call(calls=20000):
    tool, empty = Tool(), np.zeros(0, dtype=np.int16)
    process = tool.process
    start = time.perf_counter_ns()
    for _ in range(calls):
        process(empty)
    return (time.perf_counter_ns() - start) / calls


def cpp_host(host, raw, repetitions):
    out = subprocess.run([host, raw, str(repetitions)], check=True, capture_output=True,
                         text=True).stdout
    runs = [line.split() for line in out.splitlines()]
    return [float(r[0]) for r in runs], tuple(int(v) for v in runs[0][1:])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host")
    parser.add_argument("sample")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--copies", type=int, default=40, help="the sample this many times over")
    args = parser.parse_args()

    with wave.open(args.sample) as w:
        one = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.int16)
    one = np.resize(one, len(one) // FRAME * FRAME)
    audio = np.tile(one, args.copies)
    results = {"C++ host": [], "whole array": [], "per frame": [], "no callbacks": []}
    empty = []
    findings = {}
    with tempfile.TemporaryDirectory() as scratch:
        raw = os.path.join(scratch, "audio.raw")
        audio.astype("<i2").tofile(raw)
        for _ in range(args.rounds):
            times, findings["C++ host"] = cpp_host(args.host, raw, args.repetitions)
            results["C++ host"] += times
            for name, mode in (("whole array", whole_array), ("per frame", per_frame),
                               ("no callbacks", no_callbacks)):
                for _ in range(args.repetitions):
                    ns, told = mode(audio)
                    results[name].append(ns)
                    if told is not None:
                        findings[name] = told
            empty.append(empty_call())
    assert len(set(findings.values())) == 1, findings  # every side was told the same

    frames = len(audio) // FRAME
    keys, carriers, cid_bytes = findings["C++ host"]
    print(f"{frames} frames ({frames / 50:.0f} s of audio; {keys} keys, {carriers} carriers, "
          f"{cid_bytes} caller-ID bytes), {args.rounds} rounds of {args.repetitions}, interleaved")
    print()
    print("| Host | median ns per frame | over the C++ host |")
    print("|---|---|---|")
    base = statistics.median(results["C++ host"])
    for name, times in results.items():
        median = statistics.median(times)
        over = "" if name == "C++ host" else f"+{median - base:.0f} ns ({median / base:.2f}x)"
        print(f"| {name} | {median:.0f} | {over} |")
    print()
    print(f"one process() call on an empty array: {statistics.median(empty):.0f} ns (median)")


if __name__ == "__main__":
    main()
