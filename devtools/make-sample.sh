#!/bin/sh
# Makes the bundled sample with call-synth: samples/incoming-call.wav, a call from JORDAN EXAMPLE
# on 201 555 0123 at 09:26 on 14 March (Bell 202, MDMF), answered, then the keys 1234#, with
# line noise; and samples/incoming-call.events, its ringing and off-hook events.
# usage: devtools/make-sample.sh CALL_SYNTH OUTDIR   (or: cmake --build build/release --target sample)
set -eu
"$1" --standard bell202 --message mdmf --date 03140926 --number 2015550123 \
    --name "JORDAN EXAMPLE" --keys 1234# --noise -62 \
    --events "$2/incoming-call.events" "$2/incoming-call.wav"
