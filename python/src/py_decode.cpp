#include "py_decode.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decode_session.h"
#include "options.h"
#include "report.h"

namespace py = pybind11;

namespace vornak::python {
namespace {

namespace kd = kivo_decode;

struct decode_args {
    std::string input;
    kd::decode_request request;
    kd::output_format format = kd::output_format::json;
};

// What kivo-decode does with its one input; anything it would refuse is a ValueError here.
decode_args parse(const std::vector<std::string>& args) {
    kd::options o;
    try {
        o = kd::parse_command_line(args);
    } catch (const kd::usage_error& e) {
        throw py::value_error(e.what());
    }
    if (o.inputs.size() != 1 || o.help || o.version || !o.out_file.empty() || !o.out_dir.empty()) {
        throw py::value_error("the arguments must name one input and no output");
    }
    decode_args d;
    d.input = o.inputs[0];
    d.request = kd::request_for(o);
    d.format = o.format;
    return d;
}

// What kivo-decode prints on standard output for the input. Its standard error holds nothing
// else: the warnings are among the findings, and the reason for a failure is kept by
// watched_report.
class kept_output final : public kd::file_output {
public:
    void out(std::string_view text) override { text_ += text; }
    void err(std::string_view) override {}
    std::string& text() { return text_; }

private:
    std::string text_;
};

// Passes everything on to the report of the format asked for, keeping the two things the
// caller wants beside its text: why the input failed, and how much audio it held.
class watched_report final : public kd::report {
public:
    explicit watched_report(std::unique_ptr<kd::report> shown) : shown_(std::move(shown)) {}

    void begin(const kd::audio_info& input) override { shown_->begin(input); }
    void note(const std::string& text) override { shown_->note(text); }
    void warning(const std::string& text) override { shown_->warning(text); }
    void add(int channel, const kd::finding& f) override { shown_->add(channel, f); }
    void error(const std::string& reason) override {
        reason_ = reason;
        shown_->error(reason);
    }
    void end(const kd::file_summary& summary) override {
        seconds_ = summary.seconds();
        shown_->end(summary);
    }

    const std::string& reason() const { return reason_; }
    double seconds() const { return seconds_; }

private:
    std::unique_ptr<kd::report> shown_;
    std::string reason_;
    double seconds_ = 0;
};

// shown_path is the input's name in the findings.
py::tuple decode(const decode_args& d, const std::string& shown_path) {
    kept_output out;
    watched_report rep(kd::make_report(d.format, shown_path, out));
    {
        py::gil_scoped_release released;
        kd::decode_input(d.input, d.request, rep, out, nullptr);
    }
    return py::make_tuple(py::str(out.text()), py::str(rep.reason()), rep.seconds());
}

py::tuple decode_file(const std::vector<std::string>& args) {
    const decode_args d = parse(args);
    return decode(d, d.input);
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
    return decode(parse(args), "");
}

}  // namespace

void bind_decode(py::module_& m) {
    m.def("decode_file", &decode_file, py::arg("args"));
    m.def("decode_samples", &decode_samples, py::arg("samples"), py::arg("args"));
    m.def("csv_header", [] { return kd::report_preamble(kd::output_format::csv); });
}

}  // namespace vornak::python
