// vornak_ktool: signalling toolbox for telephone-line recorders.
//
// A host creates one tool per recorded line with create_vornak_ktool, hands it every 20 ms frame
// of line audio (160 signed 16-bit samples at 8000 Hz) and every line event, and receives the
// caller-ID bytes, the carrier-found notice and confirmed DTMF digits through its own sink.
// The tool levels each frame in place. Everything runs synchronously on the caller's thread.
//
// This header is all a host needs; it depends on <cstdint> alone.
#ifndef VORNAK_KTOOL_H
#define VORNAK_KTOOL_H

#include <cstdint>

#if defined(_WIN32)
#if defined(VORNAK_KTOOL_BUILDING)
#define VORNAK_KTOOL_API __declspec(dllexport)
#else
#define VORNAK_KTOOL_API __declspec(dllimport)
#endif
#else
#define VORNAK_KTOOL_API __attribute__((visibility("default")))
#endif

namespace vornak {

// One frame: 20 ms of line audio, 160 signed 16-bit samples at 8000 Hz, 320 bytes.
constexpr int32_t frame_samples = 160;
constexpr uint32_t frame_bytes = 320;

// The line and device events that handle_event takes. The numbers are part of the interface.
enum line_event : uint32_t {
    event_plug_in = 1,       // device plugged in: asks query_gain_bypass, every decoder afresh
    event_pull_out = 2,      // device pulled out: line idle
    event_line_reset = 3,    // line reset: line idle
    event_ringing = 4,       // ringing: caller ID and levelling afresh
    event_off_hook = 5,      // handset lifted: no caller ID, stricter DTMF, levelling afresh
    event_line_state_3 = 6,  // line state 3, which frames treat as an idle line
    event_ring_cancel = 7,   // ringing cancelled: line idle, caller ID afresh, levelling goes on
};

}  // namespace vornak

// Threads and locks. Frames must not overlap one another, nor events one another, but a frame
// and an event may run at the same time on two threads. The tool never calls the sink while it
// holds a lock of its own, so a host may hold its own locks around its calls into the tool, in
// any order, and take them in its callbacks. An event does not wait for a frame running on
// another thread: the line state changes at once, and the resets the event performs are applied
// by that frame at the end of the stage it is in (caller ID, DTMF, levelling), never inside one.
//
// A callback may call into the same tool on its own thread, with these outcomes:
// - handle_event from a frame's callback (on_cid_carrier, on_cid_byte, on_dtmf_digit): as from
//   another thread, above; a plug-in asks query_gain_bypass from inside the callback.
// - handle_event from query_gain_bypass: handled in full at once (its line state stands); the
//   plug-in then goes on with its resets.
// - handle_record_wave from a frame's callback: ignored; nothing is read, written or reported.
//   So is a frame that overlaps another one from a second thread.
// - handle_record_wave from query_gain_bypass: a frame like any other, started during an event
//   (so it is not searched for caller ID).
// - add_ref, release and ref_count as anywhere, except that the last release must not come from
//   inside a callback, while the tool is still using itself.

// Reference counting, shared by every object the library hands out. The object ends its own
// life when release brings the count to 0; there is no other way to destroy it.
class _IUnknown {
public:
    virtual int32_t add_ref() = 0;    // the count after the increment
    virtual int32_t release() = 0;    // the count after the decrement; 0: the object is gone
    virtual int32_t ref_count() = 0;  // the current count

protected:
    ~_IUnknown() = default;
};

// One tool per recorded line. The order of the operations (and of the sink's below) is the
// binary interface: it never changes.
class IKivoTool : public _IUnknown {
public:
    // Analyses one frame and levels it in place. frame must hold frame_samples samples and bytes
    // must be at least frame_bytes; a null frame or a smaller byte count is ignored (nothing is
    // read or written). Only the first frame_samples samples are ever touched. Never throws: an
    // exception from the sink or from inside ends the frame where it arose, is written to the
    // exception log and dropped, and the host gets the frame back as far as it was levelled.
    virtual void handle_record_wave(int16_t* frame, uint32_t bytes) = 0;

    // Reports a line or device event (vornak::line_event); every other code is ignored. An
    // exception from the sink never comes through (plug-in logs and drops it, and every other
    // event makes no sink call); only a failure to reset the caller-ID demodulator at ringing,
    // off hook or ring cancel would be passed on, and the library's own demodulator raises none.
    virtual void handle_event(uint32_t code) = 0;

protected:
    ~IKivoTool() = default;
};

// The host's callback object. Calls arrive on the thread that is inside handle_record_wave or
// handle_event at the time, before that call returns, with no lock of the tool's held. The tool
// keeps the pointer but does not own it: the sink must outlive every call into the tool.
class IKivoToolSink {
public:
    // Asked at plug-in (event 1): non-zero leaves recorded frames unlevelled until the next one.
    virtual int32_t query_gain_bypass() = 0;
    virtual void reserved_slot_1() {}  // never called; keeps the table layout
    virtual void reserved_slot_2() {}  // never called; keeps the table layout
    // A confirmed key: 0-9, 10-13 for A-D, 14 for *, 15 for #.
    virtual void on_dtmf_digit(uint32_t digit) = 0;
    // A caller-ID carrier (the mark signal after the channel seizure) was found.
    virtual void on_cid_carrier() = 0;
    // One decoded caller-ID byte (0-255), in order of arrival.
    virtual void on_cid_byte(uint32_t byte) = 0;
    virtual void reserved_slot_6() {}  // never called; keeps the table layout

protected:
    ~IKivoToolSink() = default;
};

// The library's only export. Returns a new tool holding one reference, which belongs to the
// caller. sink may be null (findings are then dropped); mode is ignored. Creating a tool reads
// (and may create) the settings file kivo.ini beside the host executable. When memory runs
// out, std::bad_alloc reaches the caller and nothing is returned.
extern "C" VORNAK_KTOOL_API IKivoTool* create_vornak_ktool(IKivoToolSink* sink, int32_t mode);

// For hosts that look the entry point up at run time (dlsym, GetProcAddress).
using create_vornak_ktool_fn = IKivoTool* (*)(IKivoToolSink* sink, int32_t mode);

#endif
