// Decoding whole recordings for Python, through kivo-decode's own parts: its command-line
// parser, its decode session and its JSON report, so that the lines are what
// `kivo-decode --json` prints for the same arguments. Samples already in memory reach the
// session as a headerless file in an anonymous in-memory file.
#ifndef VORNAK_PYTHON_PY_DECODE_H
#define VORNAK_PYTHON_PY_DECODE_H

#include <pybind11/pybind11.h>

namespace vornak::python {

// Adds to m, both with the GIL released while decoding:
//   decode_file(args) -> (json_lines, error, seconds): args are kivo-decode's arguments naming
//     one input; error is "" when the file was decoded to its end.
//   decode_samples(samples, args) -> the same for an int16 array, args without the input;
//     the lines name no file ("file" is "").
// An argument that kivo-decode would refuse raises ValueError with its message.
void bind_decode(pybind11::module_& m);

}  // namespace vornak::python

#endif
