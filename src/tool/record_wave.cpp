// The per-frame pipeline and the demodulator's notifications as the tool handles them.
//
// Stages run in a fixed order: FSK demodulation, DTMF detection, gain control. The first two
// only read the frame, so both see it as recorded; the last levels it in place. Exceptions are
// caught at nested levels, each level writing its own record, and never reach the host: a
// failing frame is abandoned where it failed.
#include <mutex>

#include "diag/exception_log.h"
#include "tool/kivo_toolbox_impl.h"

namespace vornak {

namespace {

// Gives a decoder the frame's levelling to run ahead for the length of one call.
class lent_for_the_call {
public:
    lent_for_the_call(agc_run_ahead*& slot, agc_run_ahead* ahead) : slot_(slot) { slot_ = ahead; }
    ~lent_for_the_call() { slot_ = nullptr; }
    lent_for_the_call(const lent_for_the_call&) = delete;
    lent_for_the_call& operator=(const lent_for_the_call&) = delete;

private:
    agc_run_ahead*& slot_;
};

}  // namespace

void CKivoTool::handle_record_wave(int16_t* frame, uint32_t bytes) {
    // A shorter buffer cannot hold the 160 samples every stage reads and writes.
    if (frame == nullptr || bytes < frame_bytes) {
        return;
    }
    // Read once, before waiting for the lock: a frame that starts while an event handler runs
    // skips demodulation even when the handler has finished by the time the lock is free.
    const bool event_running = busy.load(std::memory_order_relaxed) != 0;
    try {
        std::lock_guard<platform::recursive_mutex> stages(tool_lock);

        // The levelling reads the frame as recorded and writes nothing until the gain stage: it
        // runs ahead in the decoders' per-sample loops, where the processor overlaps its serial
        // chain with their work. What the decoders leave undone, the gain stage finishes.
        const bool levelling = gain_bypass == 0;
        agc_run_ahead ahead(agc_state, frame, cid_decoder::frame_samples);

        if (!event_running && line_state.load(std::memory_order_relaxed) != line_off_hook) {
            const lent_for_the_call lent(cid_decoder::levelling_ahead,
                                         levelling ? &ahead : nullptr);
            static_cast<cid_decoder*>(this)->process_frame(frame);
        }

        try {
            const uint8_t offhook =
                line_state.load(std::memory_order_relaxed) == line_off_hook ? 1 : 0;
            uint16_t digit = no_digit;
            bool found = false;
            {
                const lent_for_the_call lent(dtmf_decoder::levelling_ahead,
                                             levelling ? &ahead : nullptr);
                found = static_cast<dtmf_decoder*>(this)->process_frame(frame, &digit, offhook);
            }
            if (found && sink != nullptr) {
                sink->on_dtmf_digit(digit);
            }
        } catch (...) {
            VORNAK_LOG_EXCEPTION("CKivoTool::handle_record_wave");
            throw;
        }

        if (gain_bypass == 0) {
            // apply_agc on each sample in order, written back before the next is taken.
            try {
                ahead.finish(agc_state, frame);
            } catch (...) {
                VORNAK_LOG_EXCEPTION("CKivoTool::handle_record_wave");
                throw;
            }
        }
    } catch (...) {
        VORNAK_LOG_EXCEPTION("CKivoTool::handle_record_wave");
    }
}

void CKivoTool::OnCidData(uint8_t byte) {
    try {
        try {
            if (sink != nullptr) {
                sink->on_cid_byte(byte);
            }
        } catch (...) {
            VORNAK_LOG_EXCEPTION("CKivoTool::OnCidData");
            throw;
        }
    } catch (...) {
        VORNAK_LOG_EXCEPTION("CKivoTool::OnCidData");
        throw;
    }
}

// The length of the mark run is the demodulator's business; the host only learns of the carrier.
void CKivoTool::OnFoundCarrier(int32_t) {
    try {
        try {
            if (sink != nullptr) {
                sink->on_cid_carrier();
            }
        } catch (...) {
            VORNAK_LOG_EXCEPTION("CKivoTool::OnFoundCarrier");
            throw;
        }
    } catch (...) {
        VORNAK_LOG_EXCEPTION("CKivoTool::OnFoundCarrier");
        throw;
    }
}

void CKivoTool::OnLowPassMark(int16_t) {}
void CKivoTool::OnCidReset() {}

}  // namespace vornak
