// Tool: one vornak_ktool tool driven from Python, with the Python callbacks as its sink.
// process() hands the tool every 160-sample frame of an int16 NumPy array, levelled in place,
// with the GIL released; a finding takes the GIL back only to call its callback. An exception
// raised by a callback is kept and thrown on to the tool as a C++ exception, as any throwing
// sink does (the tool logs it and abandons that frame); process() then stops and re-raises the
// Python exception. One process() call at a time per tool; event() may come from another thread
// while it runs, but never from inside the tool's own callbacks.
#ifndef VORNAK_PYTHON_PY_TOOL_H
#define VORNAK_PYTHON_PY_TOOL_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "vornak_ktool.h"

namespace vornak::python {

class py_tool final : public IKivoToolSink {
public:
    // Creates the tool and hands it plug-in, where it asks for the levelling choice. Each
    // callback is None or a callable: on_key(key, frame), on_carrier(frame), on_byte(byte, frame).
    py_tool(pybind11::object on_key, pybind11::object on_carrier, pybind11::object on_byte,
            bool bypass);
    ~py_tool();
    py_tool(const py_tool&) = delete;
    py_tool& operator=(const py_tool&) = delete;

    void process(const pybind11::object& samples);
    void event(uint32_t code);

    int64_t frames() const { return frames_.load(std::memory_order_relaxed); }
    // For Python's collector, which frees cycles through the callbacks. Dropped only from a
    // tool that nothing can reach any more, so never while the tool works.
    std::array<const pybind11::object*, 3> callbacks() const {
        return {&on_key_, &on_carrier_, &on_byte_};
    }
    void drop_callbacks();
    bool bypass() const { return bypass_; }

    int32_t query_gain_bypass() override { return bypass_ ? 1 : 0; }
    void on_dtmf_digit(uint32_t digit) override;
    void on_cid_carrier() override;
    void on_cid_byte(uint32_t byte) override;

private:
    // Runs a callback under the GIL. Whatever it raises is kept, and callback_failed goes to
    // the tool in its place.
    template <typename Call>
    void call_back(const char* name, Call&& call);
    // Ends process(): re-raises what a callback (or a signal) raised, or returns.
    void raise_kept_failure();

    IKivoTool* tool_ = nullptr;
    pybind11::object on_key_;
    pybind11::object on_carrier_;
    pybind11::object on_byte_;
    bool bypass_;
    std::atomic<int64_t> frames_{0};  // frames handed to the tool; also the current frame's index
    std::atomic<bool> processing_{false};
    std::atomic<std::thread::id> processing_thread_{};
    std::mutex event_lock_;  // events must not overlap one another
    // What a callback raised and where, until process() re-raises it. Written and read under
    // the GIL, by the thread inside process().
    std::optional<pybind11::error_already_set> failure_;
    const char* failed_callback_ = nullptr;
    int64_t failed_frame_ = 0;
};

void bind_tool(pybind11::module_& m);

}  // namespace vornak::python

#endif
