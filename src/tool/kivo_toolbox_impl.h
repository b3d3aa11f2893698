// The tool object: one per recorded line. It is the FSK demodulator and the DTMF detector (its
// bases), owns the gain-control state and the line state, and reports to the host's sink.
// Frames and events may arrive on two threads; a per-tool recursive lock keeps the resets that
// events perform out of a frame's stages, and busy/line_state are atomics.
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

class CKivoTool : public _RefAdapter<IKivoTool>, public cid_decoder, public dtmf_decoder {
public:
    static constexpr uint32_t frame_bytes = 320;

    explicit CKivoTool(IKivoToolSink* sink);

    void handle_record_wave(int16_t* frame, uint32_t bytes) override;
    void handle_event(uint32_t code) override;

protected:
    // Reached only through the last release.
    ~CKivoTool() override;

    virtual void on_pull_out();
    virtual void on_event_6();

    void on_plug_in() override;
    void on_line_ringing() override;
    void on_line_reset() override;
    void on_ring_cancel() override;
    void on_line_hook_off() override;

    void OnCidData(uint8_t byte) override;
    void OnLowPassMark(int16_t dc_level) override;
    void OnFoundCarrier(int32_t mark_bits) override;
    void OnCidReset() override;

    // Levels one sample with this tool's gain-control state.
    int32_t apply_agc(int16_t sample);

    int32_t gain_bypass;
    IKivoToolSink* const sink;
    std::atomic<int32_t> line_state;
    std::atomic<uint8_t> busy;
    vornak::agc_state agc_state;
    platform::recursive_mutex tool_lock;
};

}  // namespace vornak

#endif
