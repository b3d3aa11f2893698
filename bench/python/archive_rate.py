"""Files a second of `python3 -m vornak_ktool.archive --workers N` against `kivo-decode -j N` on
the same files, for N = 1, 2, 4 and every core, on one machine. Each program's time is the wall
time of the whole command (the archive's includes starting and stopping its local cluster, a
second or two whatever the archive); the archive's rate after its cluster is up, from its own
summary line, is shown beside it, and each against kivo-decode's. Runs alternate between the two
programs and each figure is the median of the rounds, so that the load other programs put on a
shared machine falls on both.

    python3 archive_rate.py KIVO_DECODE CALL_SYNTH FOLDER [--files N] [--seconds S] [--rounds R]

The recordings (made once in FOLDER): calls from call-synth, each followed by line noise up to S
seconds, with no line events (the demodulator then listens throughout, its costliest case).
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import time
import wave

import numpy as np

KINDS = [
    [],
    ["--standard", "v23", "--message", "sdmf", "--keys", "5"],
    ["--message", "none", "--keys", "0123456789"],
    ["--number-absent", "P", "--name-absent", "O", "--noise", "-50"],
]


def make_files(call_synth, folder, count, seconds):
    """count recordings of the given length in folder (kept between runs)."""
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(1791)
    paths = []
    for n in range(count):
        path = os.path.join(folder, f"rec-{seconds:g}s-{n:05}.wav")
        paths.append(path)
        if os.path.exists(path):
            continue
        call = path + ".call.wav"
        subprocess.run([call_synth, *KINDS[n % len(KINDS)], call], check=True,
                       capture_output=True)
        with wave.open(call) as w:
            audio = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
        os.remove(call)
        total = max(int(seconds * 8000), len(audio))
        noise = rng.normal(0, 30, total - len(audio)).astype("<i2")
        with wave.open(path, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(8000)
            w.writeframes(np.concatenate([audio, noise]).astype("<i2").tobytes())
    return paths


def timed(command, **kwargs):
    start = time.perf_counter()
    r = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                       **kwargs)
    elapsed = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit(f"{command[:3]}... failed ({r.returncode}): {r.stderr[-2000:]}")
    return elapsed, r.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kivo_decode")
    parser.add_argument("call_synth")
    parser.add_argument("folder")
    parser.add_argument("--files", type=int, default=4000)
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--workers", type=int, nargs="*",
                        default=[1, 2, 4, len(os.sched_getaffinity(0))])
    args = parser.parse_args()

    paths = make_files(args.call_synth, args.folder, args.files, args.seconds)
    pattern = os.path.join(args.folder, f"rec-{args.seconds:g}s-*.wav")
    hours = len(paths) * args.seconds / 3600
    print(f"{len(paths)} recordings of {args.seconds:g} s ({hours:.1f} h of audio), "
          f"{args.rounds} rounds, the programs alternating; {os.cpu_count()} cores, "
          f"load average {os.getloadavg()[0]:.1f} at the start")
    print()
    print("| Processes | kivo-decode -j N, files/s | archive --workers N, files/s "
          "| archive once its cluster is up, files/s | archive / kivo-decode "
          "| archive once up / kivo-decode |")
    print("|---|---|---|---|---|---|")
    for workers in args.workers:
        kivo, arch, steady = [], [], []
        for _ in range(args.rounds):
            elapsed, _ = timed([args.kivo_decode, "--json", "-j", str(workers), *paths])
            kivo.append(len(paths) / elapsed)
            elapsed, err = timed([sys.executable, "-m", "vornak_ktool.archive", pattern,
                                  "--workers", str(workers)])
            arch.append(len(paths) / elapsed)
            summary = re.findall(r"([\d.]+) files/s", err)
            steady.append(float(summary[-1]))
        k, a, s = (statistics.median(v) for v in (kivo, arch, steady))
        print(f"| {workers} | {k:.0f} | {a:.0f} | {s:.0f} | {a / k:.2f} | {s / k:.2f} |",
              flush=True)


if __name__ == "__main__":
    main()
