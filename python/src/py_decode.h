// Decoding whole recordings for Python, through the decoding engine (src/decode) that kivo-decode
// runs on: a typed request, samples in memory read where they lie, and the findings as the
// objects of kivo-decode's output schema made into dicts directly, so that they are what
// `kivo-decode --json` prints for the same input.
#ifndef VORNAK_PYTHON_PY_DECODE_H
#define VORNAK_PYTHON_PY_DECODE_H

#include <pybind11/pybind11.h>

namespace vornak::python {

// Adds to m:
//   Request(events=[...], events_file=None, channel=0, no_agc=False, receiver="both"): what to
//     decode with; events are "T:CODE" strings or (seconds, code) pairs (code a number or a
//     name), sorted by time as kivo-decode sorts them; receiver "tool", "line" or "both", as
//     kivo-decode's --receiver; what kivo-decode would refuse raises ValueError with its message.
//   decode_file(path, request, output="objects", stall_limit=None) -> (findings, error, seconds,
//     said): findings the list of dicts ("objects"), or kivo-decode's --json lines ("json") or
//     --csv rows without the header ("csv") as text; error "" when the input was decoded to its
//     end; seconds of audio; said the input's notes and warnings as ("note"|"warning", text),
//     which the CSV rows do not hold. With stall_limit (seconds), an input that gives no audio
//     for that long is stopped and fails ("no audio came for S s: given up").
//   decode_samples(samples, rate, request) -> (objects, error, seconds, said) for an int16 array
//     of one channel, read where it lies; the objects name no file ("file" is "").
//   csv_header(receiver="both") -> the CSV header row.
//   OutputFile(path) with write(bytes), commit(), discard(): a file for findings written by
//     kivo-decode's rule for every output (decode/output_file.h); a path that cannot be written
//     raises OutputError (an OSError) with the reason as the object is made.
// Decoding runs with the GIL released, on a thread of its own: Ctrl-C in the calling (main)
// thread stops it after the current frame and raises KeyboardInterrupt.
void bind_decode(pybind11::module_& m);

}  // namespace vornak::python

#endif
