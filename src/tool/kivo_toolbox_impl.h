// The tool object: one per recorded line. It is the FSK demodulator and the DTMF detector (its
// bases), owns the gain-control state and the line state, and reports to the host's sink.
//
// A frame runs the fixed list of stages in record_wave.cpp; an event runs its row of the event
// table in line_events.cpp. Frames and events may arrive on two threads. No lock of the tool is
// ever held across a call to the sink: reset_lock guards only the fields that say whether a
// frame is running and which resets wait for it, and the resets themselves while they are
// applied. An event that finds a frame running posts its resets, and the frame applies them at
// its next stage boundary, so no reset ever lands inside a stage. busy and line_state are
// atomics that frames read without a lock.
#ifndef VORNAK_TOOL_KIVO_TOOLBOX_IMPL_H
#define VORNAK_TOOL_KIVO_TOOLBOX_IMPL_H

#include <atomic>
#include <cstdint>

#include "dsp/agc.h"
#include "dsp/cid_decoder.h"
#include "dsp/dtmf_decoder.h"
#include "platform/platform.h"
#include "tool/ref_adapter.h"
#include "vornak_ktool.h"

namespace vornak {

inline constexpr int32_t line_idle = 0;
inline constexpr int32_t line_ringing = 1;
inline constexpr int32_t line_off_hook = 2;
inline constexpr int32_t line_state_3 = 3;

// One row of the event table (line_events.cpp): what one event code does.
struct event_row;
inline constexpr int event_rows = 7;  // codes 1 to 7

class CKivoTool : public _RefAdapter<IKivoTool>, public cid_decoder, public dtmf_decoder {
public:
    explicit CKivoTool(IKivoToolSink* sink);

    void handle_record_wave(int16_t* frame, uint32_t bytes) override;
    void handle_event(uint32_t code) override;

protected:
    // Reached only through the last release.
    ~CKivoTool() override;

    void OnCidData(uint8_t byte) override;
    void OnLowPassMark(int16_t dc_level) override;
    void OnFoundCarrier(int32_t mark_bits) override;
    void OnCidReset() override;

    int32_t gain_bypass;
    IKivoToolSink* const sink;
    std::atomic<int32_t> line_state;
    // The number of events in progress: a frame that starts while it is not 0 is not searched
    // for caller ID.
    std::atomic<uint8_t> busy;
    vornak::agc_state agc_state;

private:
    // The frame's stages in their order, each with its gate and failure handling
    // (record_wave.cpp).
    struct stage;
    static const stage stage_list[];
    // levelling: the gain stage's work, which the decoders run ahead (record_wave.cpp).
    void fsk_stage(int16_t* frame, bool off_hook, agc_run_ahead& levelling);
    void dtmf_stage(int16_t* frame, bool off_hook, agc_run_ahead& levelling);
    void gain_stage(int16_t* frame, bool off_hook, agc_run_ahead& levelling);
    void run_stages(int16_t* frame, bool busy_at_start);

    // What each event does (line_events.cpp).
    void run_event(const event_row& row);
    void carry_out(const event_row& row);
    // Applies the resets at once, or posts them for the running frame.
    void reset_or_post(const event_row& row, uint8_t resets, const int32_t* bypass_answer);
    // The resets of one row in their order, each failure handled as the row says. Runs with
    // reset_lock held, by the event or by the frame it was posted to.
    void apply_resets(const event_row& row, uint8_t resets, const int32_t* bypass_answer);

    // Resets against frames. False when a frame is already running: this one is then ignored.
    bool begin_frame() noexcept;
    // A stage boundary: applies whatever events posted meanwhile.
    void at_stage_boundary() noexcept;
    void end_frame() noexcept;
    void apply_posted_resets() noexcept;  // reset_lock held

    platform::mutex reset_lock;
    bool frame_running;                 // guarded by reset_lock
    uint8_t posted_resets[event_rows];  // by event row; guarded by reset_lock
    int32_t posted_bypass_answer;       // with the plug-in's row; guarded by reset_lock
    bool bypass_answer_posted;          // guarded by reset_lock
    std::atomic<bool> resets_posted;    // any of posted_resets is set: read at boundaries
};

}  // namespace vornak

#endif
