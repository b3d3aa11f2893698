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

// One tool per recorded line.
class IKivoTool : public _IUnknown {
public:
    // Analyses one frame and levels it in place. frame must hold 160 samples and bytes must be
    // at least 320; a null frame or a smaller byte count is ignored (nothing is read or written).
    // Only the first 160 samples are ever touched. Never throws.
    virtual void handle_record_wave(int16_t* frame, uint32_t bytes) = 0;

    // Reports a line or device event: 1 plug-in, 2 pull-out, 3 line reset, 4 ringing,
    // 5 off hook, 6 line state 3, 7 ring cancelled. Every other code is ignored.
    virtual void handle_event(uint32_t code) = 0;

protected:
    ~IKivoTool() = default;
};

// The host's callback object. Calls arrive on the thread that is inside handle_record_wave or
// handle_event at the time, before that call returns. The tool keeps the pointer but does not
// own it: the sink must outlive every call into the tool.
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
