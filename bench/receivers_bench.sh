#!/usr/bin/env bash
# kivo-decode over an hour of the bench's line audio with both caller-ID receivers and with the
# tool alone, beside minimodem (Bell 202 and V.23 at 1200 bit/s) and multimon-ng (DTMF) on the
# same audio: the median wall clock of ROUNDS runs of each, the runs of one round in turn, and
# kivo-decode's times as ratios of each peer's. kivo-decode reads 16-bit raw at 8000 Hz,
# minimodem a WAV file at 8000 Hz; multimon-ng reads 16-bit raw at 22050 Hz only, so it runs
# twice: on the WAV file as its users run it on a recording (-t wav, which has sox convert it),
# and on 22050 Hz raw made beforehand (its decoding alone). Everything is written to /dev/null;
# kivo-decode prints its timeline, the peers what they decode.
#   bench/receivers_bench.sh KIVO_DECODE STAGE_BENCH [ROUNDS]
set -euo pipefail
decoder="$1"
stage_bench="$2"
rounds=${3:-7}
work="$(dirname "$decoder")/receivers-bench"
mkdir -p "$work"
raw="$work/hour-8000.raw"
wav="$work/hour-8000.wav"
raw22="$work/hour-22050.raw"
[ -s "$raw" ] || "$stage_bench" --write-audio "$raw" 3600
[ -s "$wav" ] || sox -t raw -r 8000 -e signed-integer -b 16 -c 1 "$raw" "$wav"
[ -s "$raw22" ] || sox -V1 "$wav" -t raw -r 22050 -e signed-integer -b 16 -c 1 "$raw22"

names=(both tool minimodem_bell202 minimodem_v23 multimon_wav multimon_raw)
run() {
    case $1 in
        both) "$decoder" -q --raw --receiver both "$raw" ;;
        tool) "$decoder" -q --raw --receiver tool "$raw" ;;
        minimodem_bell202) minimodem --rx -q -f "$wav" 1200 ;;
        minimodem_v23) minimodem --rx -q -M 1300 -S 2100 -f "$wav" 1200 ;;
        multimon_wav) multimon-ng -q -t wav -a DTMF "$wav" ;;
        multimon_raw) multimon-ng -q -t raw -a DTMF "$raw22" ;;
    esac
}

times="$work/times.txt"
: >"$times"
for ((r = 0; r < rounds; r++)); do
    for name in "${names[@]}"; do
        start=$(date +%s.%N)
        run "$name" >/dev/null 2>&1
        end=$(date +%s.%N)
        echo "$name $start $end" >>"$times"
    done
done

PYTHON=$(test -x /usr/bin/python3 && echo /usr/bin/python3 || echo python3)
"$PYTHON" - "$times" "$rounds" <<'PY'
import statistics, sys
seconds = {}
for line in open(sys.argv[1]):
    name, start, end = line.split()
    seconds.setdefault(name, []).append(float(end) - float(start))
median = {name: statistics.median(t) for name, t in seconds.items()}
peers = ["minimodem_bell202", "minimodem_v23", "multimon_wav", "multimon_raw"]
label = {"both": "kivo-decode --receiver both", "tool": "kivo-decode --receiver tool",
         "minimodem_bell202": "minimodem, Bell 202", "minimodem_v23": "minimodem, V.23",
         "multimon_wav": "multimon-ng, DTMF, the WAV file",
         "multimon_raw": "multimon-ng, DTMF, 22050 Hz raw"}
print(f"one hour of the bench's line audio, median of {sys.argv[2]} runs each")
print()
print("| program | seconds | " + " | ".join(f"against {label[p]}" for p in peers) + " |")
print("|---|---|" + "---|" * len(peers))
for name in ["both", "tool", *peers]:
    ratios = [f"{median[name] / median[p]:.2f}x" if name in ("both", "tool") else ""
              for p in peers]
    print(f"| {label[name]} | {median[name]:.2f} | " + " | ".join(ratios) + " |")
print()
for group in (peers[:3], peers):
    fastest = min(group, key=median.get)
    print(f"against the fastest of {', '.join(label[p] for p in group)}: "
          f"--receiver both {median['both'] / median[fastest]:.2f}x, "
          f"--receiver tool {median['tool'] / median[fastest]:.2f}x")
PY
