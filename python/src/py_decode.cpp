#include "py_decode.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "decode/csv_rows.h"
#include "decode/events_file.h"
#include "decode/finding_objects.h"
#include "decode/output_file.h"
#include "decode/session.h"

namespace py = pybind11;

namespace vornak::python {
namespace {

namespace vd = vornak_decode;

// How often a decoding is looked at: for Ctrl-C, for a stall.
constexpr auto check_interval = std::chrono::milliseconds(50);

// threading.get_ident() of the interpreter's main thread, where alone signal handlers run (set
// when the module is bound).
unsigned long main_thread = 0;

// An event as Python gives it: "T:CODE", or a time and a code (a number or a name).
using event_form = std::variant<std::string, std::pair<double, std::variant<int64_t, std::string>>>;

uint32_t code_of(const std::variant<int64_t, std::string>& code) {
    if (const auto* name = std::get_if<std::string>(&code)) {
        return vd::parse_event_code(*name);
    }
    const int64_t number = std::get<int64_t>(code);
    // Refused as kivo-decode refuses the number written out.
    return number >= 0 && number <= UINT32_MAX ? static_cast<uint32_t>(number)
                                               : vd::parse_event_code(std::to_string(number));
}

vd::receiver_choice receivers_named(const std::string& name) {
    const std::optional<vd::receiver_choice> choice = vd::find_receiver_choice(name);
    if (!choice) {
        throw py::value_error("receiver is 'tool', 'line' or 'both', not '" + name + "'");
    }
    return *choice;
}

vd::decode_request make_request(const std::vector<event_form>& events,
                                const std::optional<std::string>& events_file, int channel,
                                bool no_agc, const std::string& receiver) {
    vd::decode_request request;
    request.receivers = receivers_named(receiver);
    try {
        if (events_file) {
            request.events = vd::read_events_file(*events_file);
        }
        for (const event_form& e : events) {
            if (const auto* text = std::get_if<std::string>(&e)) {
                request.events.push_back(vd::parse_event(*text));
                continue;
            }
            const auto& [seconds, code] = std::get<1>(e);
            request.events.push_back(vd::event_at(seconds, code_of(code)));
        }
    } catch (const vd::events_error& error) {
        throw py::value_error(error.what());
    }
    vd::sort_events(request.events);
    if (channel < 0 && channel != vd::every_channel) {
        throw py::value_error("channel is a number from 1, 0 for the first, or -1 for every one");
    }
    request.input.channel = channel;
    request.no_agc = no_agc;
    return request;
}

// A string of an object as Python text. Only the input's path can be other than UTF-8; it is
// replaced as kivo-decode's JSON replaces it.
py::str text_of(const std::string& text) {
    PyObject* decoded =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
    if (decoded != nullptr) {
        return py::reinterpret_steal<py::str>(decoded);
    }
    PyErr_Clear();
    const std::string line = vd::json_line(vd::json_object(text));
    const std::string replaced = vd::json_object::parse(line).get<std::string>();
    return py::str(replaced);
}

py::object python_of(const vd::json_object& value) {
    switch (value.type()) {
        case vd::json_object::value_t::object: {
            py::dict d;
            for (const auto& [key, item] : value.items()) {
                d[text_of(key)] = python_of(item);
            }
            return d;
        }
        case vd::json_object::value_t::array: {
            py::list l;
            for (const vd::json_object& item : value) {
                l.append(python_of(item));
            }
            return l;
        }
        case vd::json_object::value_t::string:
            return text_of(value.get_ref<const std::string&>());
        case vd::json_object::value_t::boolean:
            return py::bool_(value.get<bool>());
        case vd::json_object::value_t::number_integer:
            return py::int_(value.get<int64_t>());
        case vd::json_object::value_t::number_unsigned:
            return py::int_(value.get<uint64_t>());
        case vd::json_object::value_t::number_float:
            return py::float_(value.get<double>());
        case vd::json_object::value_t::null:
        case vd::json_object::value_t::binary:
        case vd::json_object::value_t::discarded:
            break;
    }
    return py::none();
}

enum class output_kind { objects, json_lines, csv };

output_kind output_of(const std::string& name) {
    if (name == "objects") {
        return output_kind::objects;
    }
    if (name == "json") {
        return output_kind::json_lines;
    }
    if (name == "csv") {
        return output_kind::csv;
    }
    throw py::value_error("output is 'objects', 'json' or 'csv', not '" + name + "'");
}

// Keeps what the caller gets: the objects (or their JSON lines, or the CSV rows), why the
// input failed, how much audio it held, and its notes and warnings (which the CSV rows lack).
// frames() counts the frames handed to the tools so far, for a watcher on another thread.
class kept_report final : public vd::object_report {
public:
    kept_report(std::string path, output_kind kind, vd::receiver_choice receivers)
        : object_report(std::move(path), receivers), kind_(kind) {}

    void note(const std::string& text) override {
        said_.emplace_back("note", text);
        object_report::note(text);
    }
    void warning(const std::string& text) override {
        said_.emplace_back("warning", text);
        object_report::warning(text);
    }
    void audio(int, std::span<const int16_t>) override {
        frames_.fetch_add(1, std::memory_order_relaxed);
    }
    int64_t frames() const { return frames_.load(std::memory_order_relaxed); }

    void add(int channel, const vd::finding& f) override {
        if (kind_ == output_kind::csv) {
            text_ += vd::csv_row(path(), channel, f, receivers());
        } else {
            object_report::add(channel, f);
        }
    }
    void error(const std::string& reason) override {
        reason_ = reason;
        object_report::error(reason);
    }
    void end(const vd::file_summary& summary) override {
        seconds_ = summary.seconds();
        if (summary.interrupted) {
            fail_if_given_up();  // where kivo-decode puts an error: before the summary
        }
        object_report::end(summary);
    }
    // Called (on the watching thread) before it stops a decoding that stalled: the input then
    // fails for this reason instead of ending as interrupted.
    void give_up(std::string reason) { given_up_ = std::move(reason); }
    // After the decoding: an input stopped before it was open has had no error yet.
    void close() { fail_if_given_up(); }

    // With the GIL held.
    py::tuple result() const {
        py::object findings;
        if (kind_ == output_kind::objects) {
            py::list objects;
            for (const vd::json_object& o : objects_) {
                objects.append(python_of(o));
            }
            findings = std::move(objects);
        } else {
            findings = py::str(text_);
        }
        py::list said;
        for (const auto& [kind, text] : said_) {
            said.append(py::make_tuple(kind, text_of(text)));
        }
        return py::make_tuple(findings, py::str(reason_), seconds_, said);
    }

private:
    void fail_if_given_up() {
        if (!given_up_.empty() && reason_.empty()) {
            error(given_up_);
        }
    }
    void object(int, const std::string&, const vd::json_object& object) override {
        if (kind_ == output_kind::objects) {
            objects_.push_back(object);
        } else if (kind_ == output_kind::json_lines) {
            text_ += vd::json_line(object);
        }
    }

    output_kind kind_;
    std::vector<vd::json_object> objects_;
    std::string text_;
    std::string reason_;
    double seconds_ = 0;
    std::vector<std::pair<std::string, std::string>> said_;
    std::atomic<int64_t> frames_{0};
    // Written before the stop is asked for and read after the decoding saw it: the stop
    // source's own synchronisation orders the two.
    std::string given_up_;
};

// Seconds: a decoding that hands its tools no frame for this long is stopped.
using stall_limit = std::optional<double>;

// Looked at now and then from another thread than the decoding's: whether the decoding has
// handed its tools no frame for the limit. Once it has, the input fails with the reason, and
// the caller asks the decoding to stop.
class stall_watch {
public:
    using clock = std::chrono::steady_clock;

    stall_watch(kept_report* kept, stall_limit limit)
        : kept_(limit ? kept : nullptr),
          limit_(std::chrono::duration<double>(limit.value_or(0))),
          moved_(clock::now()) {}

    bool stalled() {
        if (kept_ == nullptr) {
            return false;
        }
        const int64_t frames = kept_->frames();
        const clock::time_point now = clock::now();
        if (frames != frames_) {
            frames_ = frames;
            moved_ = now;
            return false;
        }
        if (now - moved_ < limit_) {
            return false;
        }
        char reason[96];
        std::snprintf(reason, sizeof reason, "no audio came for %g s: given up", limit_.count());
        kept_->give_up(reason);
        kept_ = nullptr;
        return true;
    }

private:
    kept_report* kept_;
    std::chrono::duration<double> limit_;
    int64_t frames_ = 0;
    clock::time_point moved_;
};

// Runs decode(stop_token) with the GIL released. Called on the main thread, where Ctrl-C is
// noticed, the decoding runs on a thread of its own while this one looks for signals: a
// KeyboardInterrupt (or whatever a signal handler raised) stops the decoding after its current
// frame and is raised here once it has ended. Elsewhere (a Dask worker's thread), the decoding
// runs on the calling thread, with its caches warm, and only a stall limit needs a watching
// thread. With a stall limit, a decoding whose frames stand still that long is stopped and its
// input fails (stall_watch).
// An own stop source keeps the stop of an object whose later calls are stopped by it too.
template <typename decode_function>
void run_interruptibly(decode_function decode, kept_report* kept = nullptr,
                       stall_limit limit = std::nullopt, std::stop_source* own_stop = nullptr) {
    const bool on_main_thread = PyThread_get_thread_ident() == main_thread;
    stall_watch watch(kept, limit);
    std::stop_source local_stop;
    std::stop_source& stop = own_stop != nullptr ? *own_stop : local_stop;
    std::mutex lock;
    std::condition_variable finished_signal;
    bool finished = false;
    std::exception_ptr failure;
    bool interrupted = false;
    const auto run = [&] {
        try {
            decode(stop.get_token());
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard<std::mutex> guard(lock);
        finished = true;
        finished_signal.notify_all();
    };
    // Until the decoding has ended, every check_interval: look (look() true: stop it).
    const auto watch_until_finished = [&](auto look) {
        std::unique_lock<std::mutex> guard(lock);
        bool stopped = false;
        while (!finished_signal.wait_for(guard, check_interval, [&] { return finished; })) {
            if (stopped) {
                continue;
            }
            guard.unlock();
            stopped = look();
            if (stopped) {
                stop.request_stop();
            }
            guard.lock();
        }
    };
    {
        py::gil_scoped_release released;
        if (on_main_thread) {
            std::thread worker(run);
            watch_until_finished([&] {
                {
                    py::gil_scoped_acquire acquired;
                    interrupted = PyErr_CheckSignals() != 0;
                }
                return interrupted || watch.stalled();
            });
            worker.join();
        } else if (kept != nullptr && limit) {
            std::thread watcher([&] { watch_until_finished([&] { return watch.stalled(); }); });
            run();
            watcher.join();
        } else {
            run();
        }
    }
    if (interrupted) {
        throw py::error_already_set();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

py::tuple decode_file(const std::string& path, const vd::decode_request& request,
                      const std::string& output, stall_limit limit) {
    if (limit && !(*limit > 0)) {
        throw py::value_error("stall_limit is a number of seconds above 0, or None");
    }
    kept_report kept(path, output_of(output), request.receivers);
    run_interruptibly([&](std::stop_token stop) { vd::decode_input(path, request, kept, stop); },
                      &kept, limit);
    kept.close();
    return kept.result();
}

py::tuple decode_samples(const py::array_t<int16_t, py::array::c_style>& samples, double rate,
                         const vd::decode_request& request) {
    if (samples.ndim() != 1) {
        throw py::value_error("decode_samples() takes one channel: a 1-D array");
    }
    if (!vd::usable_rate(rate)) {
        throw py::value_error("the sample rate must be from 1000 to 768000 Hz, not " +
                              std::to_string(rate));
    }
    const vd::memory_audio memory{
        std::span<const int16_t>(samples.data(), static_cast<size_t>(samples.size())), rate, 1};
    kept_report kept("", output_kind::objects, request.receivers);
    run_interruptibly([&](std::stop_token stop) { vd::decode_input(memory, request, kept, stop); });
    return kept.result();
}

// A file the archive writes its findings to, by kivo-decode's rule for every output
// (decode/output_file.h): whole by a temporary file for a regular file, straight through for a
// FIFO or device. Opening and writing may wait (for a FIFO's reader); Ctrl-C ends the wait.
class py_output_file {
public:
    explicit py_output_file(const std::string& path) {
        run_interruptibly([&](const std::stop_token& stop) { file_.emplace(path, stop); }, nullptr,
                          std::nullopt, &stop_);
    }

    void write(const std::string& bytes) {
        run_interruptibly([&](const std::stop_token&) { opened().write(bytes); }, nullptr,
                          std::nullopt, &stop_);
    }

    void commit() {
        run_interruptibly([&](const std::stop_token&) { opened().commit(); }, nullptr, std::nullopt,
                          &stop_);
        file_.reset();
    }

    // Not committed: what was written goes, the old file stays.
    void discard() { file_.reset(); }

private:
    vd::output_file& opened() {
        if (!file_) {
            throw vd::output_error("it is closed");
        }
        return *file_;
    }

    std::stop_source stop_;
    std::optional<vd::output_file> file_;
};

}  // namespace

void bind_decode(py::module_& m) {
    py::register_exception<vd::output_error>(m, "OutputError", PyExc_OSError);
    py::class_<py_output_file>(m, "OutputFile")
        .def(py::init<const std::string&>(), py::arg("path"))
        .def("write", &py_output_file::write, py::arg("bytes"))
        .def("commit", &py_output_file::commit)
        .def("discard", &py_output_file::discard);
    main_thread =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    py::class_<vd::decode_request>(m, "Request")
        .def(py::init(&make_request), py::kw_only(), py::arg("events") = std::vector<event_form>{},
             py::arg("events_file") = std::nullopt, py::arg("channel") = 0,
             py::arg("no_agc") = false, py::arg("receiver") = "both")
        .def_property_readonly("receiver", [](const vd::decode_request& r) {
            return std::string(vd::name_of(r.receivers));
        });
    m.def("decode_file", &decode_file, py::arg("path"), py::arg("request"),
          py::arg("output") = "objects", py::arg("stall_limit") = std::nullopt);
    m.def("decode_samples", &decode_samples, py::arg("samples"), py::arg("rate"),
          py::arg("request"));
    m.def(
        "csv_header",
        [](const std::string& receiver) { return vd::csv_header(receivers_named(receiver)); },
        py::arg("receiver") = "both");
}

}  // namespace vornak::python
