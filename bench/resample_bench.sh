#!/usr/bin/env bash
# One hour of 44.1 kHz stereo through kivo-decode's own rate conversion, against sox converting
# in a pipe in front of it (channel 1 at 8000 Hz as 16-bit raw), best of three runs each. The
# hour is the bundled call played over and over, so both runs must find the same caller IDs.
set -euo pipefail
decoder="$1"
work="$(dirname "$decoder")/resample-bench"
mkdir -p "$work"
hour="$work/hour-44100-stereo.wav"
sample="$(dirname "$0")/../samples/incoming-call.wav"
if [ ! -s "$hour" ]; then
    sox "$sample" -r 44100 -c 2 "$work/call.wav"
    # 4.96 s played 726 times: 3601 s.
    sox "$work/call.wav" "$hour" repeat 725
fi

best_of_three() {
    local best=""
    for _ in 1 2 3; do
        local start end
        start=$(date +%s.%N)
        "$@" >"$work/out.txt"
        end=$(date +%s.%N)
        best=$(echo "$start $end $best" | awk '{ t = $2 - $1; if ($3 == "" || t < $3) t = t; else t = $3; printf "%.2f", t }')
    done
    echo "$best"
}

own() { "$decoder" -q "$hour"; }
piped() {
    sox "$hour" -t raw -r 8000 -e signed-integer -b 16 -c 1 - remix 1 |
        "$decoder" -q -t raw -r 8000 -e signed-integer -b 16 -c 1 -
}

own_s=$(best_of_three own)
own_ids=$(grep -c 'caller ID' "$work/out.txt" || true)
piped_s=$(best_of_three piped)
piped_ids=$(grep -c 'caller ID' "$work/out.txt" || true)
echo "one hour of 44.1 kHz stereo (best of 3): kivo-decode ${own_s} s, sox pipe ${piped_s} s," \
     "ratio $(awk -v a="$own_s" -v b="$piped_s" 'BEGIN { printf "%.2f", a / b }') (at most 1.5)"
echo "caller IDs found: kivo-decode ${own_ids}, sox pipe ${piped_ids} (726 played)"
