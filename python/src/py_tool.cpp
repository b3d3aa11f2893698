/*
 * Feeds recorded audio from NumPy arrays to one tool and turns the tool's findings into Python
 * calls. process() claims the tool, releases the GIL and hands over frame after frame; a finding
 * comes back through an on_ method into call_back(), which takes the GIL for the call. A raised
 * exception waits in failure_, which stops the frame loop, until raise_kept_failure() throws it
 * with the GIL held. event() can run beside process(), kept apart from other events by
 * event_lock_. bind_tool() publishes the class and shows its callbacks to Python's collector.
 */
#include "py_tool.h"

#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "vornak_cid.h"

namespace py = pybind11;

namespace vornak::python {
namespace {

constexpr size_t frame_samples = vornak::frame_samples;

// Ctrl-C cannot reach Python while the GIL is released: look for it every 10 s of audio (a few
// milliseconds of work).
constexpr size_t signal_check_frames = 500;

// What the tool sees in place of a Python exception: a sink that throws.
struct callback_failed : std::exception {
    const char* what() const noexcept override { return "a Python callback raised an exception"; }
};

void check_callback(const py::object& callback, const char* name) {
    if (!callback.is_none() && PyCallable_Check(callback.ptr()) == 0) {
        throw py::type_error(std::string(name) + " must be callable or None");
    }
}

// The tool inside a Python object of the Tool class; null before __init__ has made it.
py_tool* as_tool(PyObject* self) {
    // Reads pybind11's own record instead of casting, because the collector may visit an object
    // whose C++ part does not exist yet.
    auto* instance = reinterpret_cast<py::detail::instance*>(self);
    const py::detail::value_and_holder v = instance->get_value_and_holder();
    return v.holder_constructed() ? v.template value_ptr<py_tool>() : nullptr;
}

std::string type_name(const py::handle& object) {
    return py::str(py::type::handle_of(object).attr("__name__"));
}

}  // namespace

py_tool::py_tool(py::object on_key, py::object on_carrier, py::object on_byte, bool bypass)
    : on_key_(std::move(on_key)),
      on_carrier_(std::move(on_carrier)),
      on_byte_(std::move(on_byte)),
      bypass_(bypass) {
    // Checked before the tool is created: a constructor that throws gets no destructor call, so a
    // tool made earlier would not be released.
    check_callback(on_key_, "on_key");
    check_callback(on_carrier_, "on_carrier");
    check_callback(on_byte_, "on_byte");
    tool_ = create_vornak_ktool(this, 0);
    if (tool_ == nullptr) {
        throw std::runtime_error("the library gave no tool");
    }
    // Plug-in makes the tool call query_gain_bypass(), so bypass_ must be set by now.
    tool_->handle_event(event_plug_in);
}

py_tool::~py_tool() {
    if (tool_ != nullptr) {
        tool_->release();
    }
}

void py_tool::process(const py::object& samples) {
    // Only looks at the type: a converting argument could level a temporary copy and leave the
    // caller's array unchanged.
    if (!py::isinstance<py::array_t<int16_t>>(samples)) {
        const std::string got = py::isinstance<py::array>(samples)
                                    ? "an array of " + std::string(py::str(samples.attr("dtype")))
                                    : type_name(samples);
        throw py::type_error("process() takes a NumPy array of int16 samples, not " + got);
    }
    py::array array = py::reinterpret_borrow<py::array>(samples);
    if ((array.flags() & py::array::c_style) == 0) {
        throw py::value_error(
            "process() levels the samples in place and needs them C-contiguous "
            "(numpy.ascontiguousarray gives a copy that is)");
    }
    if (!array.writeable()) {
        throw py::value_error(
            "process() levels the samples in place and needs a writeable array (numpy.array "
            "gives a writeable copy)");
    }
    // size() counts over all dimensions: shape (3, 160) is 480 samples, 3 frames, while 500
    // samples leave 20 over and are refused. An empty array passes and does nothing.
    const auto count = static_cast<size_t>(array.size());
    if (count % frame_samples != 0) {
        throw py::value_error("process() takes whole 20 ms frames of 160 samples, not " +
                              std::to_string(count) + " samples");
    }
    // Claims the tool in one atomic step, so of two threads arriving together only one reads
    // false; a callback that calls process() again reads true and is refused.
    if (processing_.exchange(true)) {
        throw std::runtime_error(
            "process() is already running on this tool (in another thread, or this is one of "
            "its callbacks)");
    }
    processing_thread_.store(std::this_thread::get_id());
    struct done {
        py_tool& tool;
        // The id is cleared before the claim is given up: afterwards another thread may store its
        // own id, which a late clear would wipe out.
        ~done() {
            tool.processing_thread_.store(std::thread::id{});
            tool.processing_.store(false);
        }
    } guard{*this};

    auto* data = static_cast<int16_t*>(array.mutable_data());
    {
        py::gil_scoped_release released;
        for (size_t i = 0; i < count / frame_samples && !failure_; ++i) {
            tool_->handle_record_wave(data + i * frame_samples, frame_bytes);
            // Counted after the frame is done, so callbacks inside it read its index: 0 for the
            // first frame. The count runs on across calls.
            frames_.fetch_add(1, std::memory_order_relaxed);
            // i restarts with each call: the first check follows the 500th frame, and a shorter
            // array gets none.
            if ((i + 1) % signal_check_frames == 0) {
                py::gil_scoped_acquire held;
                if (PyErr_CheckSignals() != 0) {
                    // Takes over the pending Python error, such as KeyboardInterrupt.
                    // failed_callback_ stays null, so no callback is blamed for it.
                    failure_.emplace();
                }
            }
        }
    }
    raise_kept_failure();
}

void py_tool::event(uint32_t code) {
    // A callback runs on the thread that is still inside a frame; other threads have a different
    // id and pass.
    if (processing_.load() && processing_thread_.load() == std::this_thread::get_id()) {
        throw std::runtime_error("event() cannot be called from inside the tool's own callbacks");
    }
    // Without the GIL: the tool may have to wait for a frame whose callback needs it.
    py::gil_scoped_release released;
    // Locked after the GIL is released: waiting here with the GIL held would block a callback that
    // needs it, while the event ahead waits for that callback's frame.
    const std::lock_guard<std::mutex> one_at_a_time(event_lock_);
    tool_->handle_event(code);
}

void py_tool::drop_callbacks() {
    // None, not an empty object, keeps the is_none() tests in the on_ methods working.
    on_key_ = py::none();
    on_carrier_ = py::none();
    on_byte_ = py::none();
}

void py_tool::on_dtmf_digit(uint32_t digit) {
    if (on_key_.is_none()) {
        return;
    }
    // The tool reports 0 to 15 only; anything else would still be passed on, as '?'.
    const char key = vornak_cid::key_char(digit);
    call_back("on_key", [&] { on_key_(std::string(1, key), frames()); });
}

void py_tool::on_cid_carrier() {
    if (on_carrier_.is_none()) {
        return;
    }
    call_back("on_carrier", [&] { on_carrier_(frames()); });
}

void py_tool::on_cid_byte(uint32_t byte) {
    if (on_byte_.is_none()) {
        return;
    }
    call_back("on_byte", [&] { on_byte_(byte, frames()); });
}

template <typename Call>
void py_tool::call_back(const char* name, Call&& call) {
    {
        // Held until the exception is stored, as both the call and the kept error involve Python
        // objects, and given back before callback_failed passes through the tool.
        py::gil_scoped_acquire held;
        try {
            call();
            return;
        } catch (py::error_already_set& e) {
            failure_.emplace(std::move(e));
        } catch (const std::exception& e) {
            // A C++ exception on the way to Python (an argument that cannot be converted):
            // raised in Python as RuntimeError with its text.
            PyErr_SetString(PyExc_RuntimeError, e.what());
            // Takes the error just set out of Python, so both branches leave failure_ in the same
            // form.
            failure_.emplace();
        }
        failed_callback_ = name;
        failed_frame_ = frames();
    }
    throw callback_failed();
}

void py_tool::raise_kept_failure() {
    if (!failure_) {
        return;
    }
    // Moved out and reset before the throw; a failure_ left set would end the next process() call
    // before its first frame.
    py::error_already_set raised = std::move(*failure_);
    failure_.reset();
    // Null after a signal, when there is no callback to name; older Pythons have no add_note().
    if (failed_callback_ != nullptr && py::hasattr(raised.value(), "add_note")) {
        const std::string note = std::string("raised by ") + failed_callback_ + " in frame " +
                                 std::to_string(failed_frame_) +
                                 "; the tool abandoned that frame and the frames after it were "
                                 "not processed";
        try {
            raised.value().attr("add_note")(note);
        } catch (py::error_already_set&) {
            // The exception stays as it was raised, without the note.
        }
    }
    // Otherwise a later signal would get a note naming this callback.
    failed_callback_ = nullptr;
    throw raised;
}

void bind_tool(py::module_& m) {
    py::enum_<line_event>(m, "Event", py::arithmetic(),
                          "The line and device events a tool is told of (Tool.event).")
        .value("PLUG_IN", event_plug_in, "device plugged in: asks for bypass, resets all")
        .value("PULL_OUT", event_pull_out, "device pulled out")
        .value("LINE_RESET", event_line_reset, "line reset")
        .value("RINGING", event_ringing, "the line rings: caller ID may follow")
        .value("OFF_HOOK", event_off_hook, "handset off hook: no caller ID, keys stricter")
        .value("STATE_3", event_line_state_3, "line state 3")
        .value("RING_CANCEL", event_ring_cancel, "ringing stopped");

    // The callbacks may hold the tool (a method of an object that owns it): the collector is told
    // of them, so that such a cycle is freed.
    const py::custom_type_setup collectable([](PyHeapTypeObject* heap_type) {
        PyTypeObject* type = &heap_type->ht_type;
        // Set while pybind11 is still building the type; with this flag Python requires a
        // tp_traverse.
        type->tp_flags |= Py_TPFLAGS_HAVE_GC;
        type->tp_traverse = [](PyObject* self, visitproc visit, void* arg) -> int {
            const py_tool* tool = as_tool(self);
            if (tool != nullptr) {
                for (const py::object* callback : tool->callbacks()) {
                    Py_VISIT(callback->ptr());
                }
            }
            return 0;
        };
        type->tp_clear = [](PyObject* self) -> int {
            py_tool* tool = as_tool(self);
            if (tool != nullptr) {
                // Letting go of the callbacks breaks the cycle; the tool itself is released later
                // by the destructor.
                tool->drop_callbacks();
            }
            return 0;
        };
    });
    py::class_<py_tool>(m, "Tool", collectable, R"doc(
One tool for one recorded line.

Tool(on_key=None, on_carrier=None, on_byte=None, bypass=False) creates the tool and hands it
plug-in (Event.PLUG_IN), where it learns whether to level the audio (bypass=True: frames come
back unchanged). The callbacks are called from inside process(), on its thread, with the index
of the frame (counted over the tool's life) in which the tool found:
  on_key(key, frame)    a DTMF key, '0'-'9', 'A'-'D', '*' or '#'
  on_carrier(frame)     a caller-ID carrier
  on_byte(byte, frame)  one caller-ID byte (0-255), in order of arrival
)doc")
        .def(py::init<py::object, py::object, py::object, bool>(), py::arg("on_key") = py::none(),
             py::arg("on_carrier") = py::none(), py::arg("on_byte") = py::none(),
             py::arg("bypass") = false)
        .def("process", &py_tool::process, py::arg("samples"), R"doc(
Hands the tool every 20 ms frame of samples, a writeable C-contiguous int16 NumPy array of
160*k samples at 8000 Hz, and levels it in place (unless bypass). Returns None. The GIL is
released while the tool works. An exception raised by a callback makes the tool abandon that
frame (it records it in its exception log, as for any sink that throws); the frames after it are
not processed, and process() raises the exception once the tool is done with the frame.
)doc")
        .def(
            "event", [](py_tool& tool, line_event code) { tool.event(code); }, py::arg("code"))
        .def("event", &py_tool::event, py::arg("code"), R"doc(
Tells the tool of a line or device event: an Event, or any code from 0 to 2**32-1 (the tool
ignores all but 1-7). May be called from another thread while process() runs, not from inside
the tool's own callbacks.
)doc")
        .def_property_readonly("frames", &py_tool::frames,
                               "frames handed to the tool so far (also while process() runs)")
        .def_property_readonly("bypass", &py_tool::bypass);
}

}  // namespace vornak::python
