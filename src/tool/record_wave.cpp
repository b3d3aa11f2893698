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

        if (!event_running && line_state.load(std::memory_order_relaxed) != line_off_hook) {
            process_frame(frame);
        }

        try {
            const uint8_t mode =
                line_state.load(std::memory_order_relaxed) == line_off_hook ? 1 : 0;
            uint16_t digit = no_digit;
            if (detect_frame(frame, &digit, mode) && sink != nullptr) {
                sink->on_dtmf_digit(digit);
            }
        } catch (...) {
            VORNAK_LOG_EXCEPTION("CKivoTool::handle_record_wave");
            throw;
        }

        if (gain_bypass == 0) {
            for (int i = 0; i < cid_decoder::frame_samples; ++i) {
                try {
                    frame[i] = static_cast<int16_t>(apply_agc(frame[i]));
                } catch (...) {
                    VORNAK_LOG_EXCEPTION("CKivoTool::handle_record_wave");
                    throw;
                }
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
