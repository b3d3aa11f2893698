#include "py_decode.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <string>
#include <vector>

#include "decode_session.h"
#include "json_report.h"
#include "options.h"

namespace py = pybind11;

namespace vornak::python {
namespace {

struct decoded {
    std::string lines;
    std::string error;
    double seconds;
};

// The settings kivo-decode gives the session for its one input; anything it would refuse is a
// ValueError here.
kivo_decode::decode_settings settings_for(const std::vector<std::string>& args,
                                          std::string& input) {
    kivo_decode::options o;
    try {
        o = kivo_decode::parse_command_line(args);
    } catch (const kivo_decode::usage_error& e) {
        throw py::value_error(e.what());
    }
    if (o.inputs.size() != 1 || o.help || o.version || !o.out_file.empty() || !o.out_dir.empty()) {
        throw py::value_error("the arguments must name one input and no output");
    }
    input = o.inputs[0];
    kivo_decode::decode_settings settings;
    settings.input = kivo_decode::input_settings{o.raw, o.raw_rate, o.channel};
    settings.events = o.events;
    settings.no_agc = o.no_agc;
    return settings;
}

decoded decode(const std::string& input, const kivo_decode::decode_settings& settings,
               const std::string* shown_path) {
    kivo_decode::file_report report;
    {
        py::gil_scoped_release released;
        report = kivo_decode::decode_file(input, settings);
    }
    if (shown_path != nullptr) {
        report.path = *shown_path;
    }
    return decoded{kivo_decode::json_report(report), report.error,
                   report.input ? report.input->seconds() : 0.0};
}

py::tuple as_tuple(const decoded& d) {
    return py::make_tuple(py::str(d.lines), py::str(d.error), d.seconds);
}

py::tuple decode_file(const std::vector<std::string>& args) {
    std::string input;
    const kivo_decode::decode_settings settings = settings_for(args, input);
    return as_tuple(decode(input, settings, nullptr));
}

// An in-memory file, closed when the decoding is done.
class memory_file {
public:
    memory_file() : fd_(::memfd_create("vornak-samples", MFD_CLOEXEC)) {
        if (fd_ < 0) {
            throw_errno();
        }
    }
    ~memory_file() { ::close(fd_); }
    memory_file(const memory_file&) = delete;
    memory_file& operator=(const memory_file&) = delete;

    void write(const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                throw_errno();
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
    }
    // A name that opens the file afresh, for a reader that wants a path.
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    [[noreturn]] static void throw_errno() {
        PyErr_SetFromErrno(PyExc_OSError);
        throw py::error_already_set();
    }
    int fd_;
};

py::tuple decode_samples(const py::array_t<int16_t, py::array::c_style>& samples,
                         std::vector<std::string> args) {
    static_assert(std::endian::native == std::endian::little,
                  "headerless input is little-endian: swap the samples on this system");
    memory_file file;
    file.write(reinterpret_cast<const char*>(samples.data()),
               static_cast<size_t>(samples.size()) * sizeof(int16_t));
    args.push_back("--");
    args.push_back(file.path());
    std::string input;
    const kivo_decode::decode_settings settings = settings_for(args, input);
    const std::string no_file;
    return as_tuple(decode(input, settings, &no_file));
}

}  // namespace

void bind_decode(py::module_& m) {
    m.def("decode_file", &decode_file, py::arg("args"));
    m.def("decode_samples", &decode_samples, py::arg("samples"), py::arg("args"));
}

}  // namespace vornak::python
