// vornak_ktool._native: the compiled half of the Python package (the package's __init__ says
// what it offers).
#include <pybind11/pybind11.h>

#include "py_decode.h"
#include "py_tool.h"
#include "vornak_ktool.h"

PYBIND11_MODULE(_native, m) {
    m.doc() = "vornak_ktool's compiled part: the Tool and the decoding of whole recordings";
    vornak::python::bind_tool(m);
    vornak::python::bind_decode(m);
    m.attr("FRAME_SAMPLES") = vornak::frame_samples;
}
