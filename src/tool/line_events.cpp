// Line and device events: the line state, the resets they perform and the plug-in question.
//
// Handlers that raise busy do so with a scope guard, so a frame that starts meanwhile skips its
// FSK stage and busy is 0 again however the handler ends. Resets of the demodulator, the
// detector and the gain state take the tool lock, so none lands inside a frame's stage.
// Caught exceptions are recorded and passed on, except in plug-in, which drops them.
#include <mutex>

#include "diag/exception_log.h"
#include "tool/kivo_toolbox_impl.h"

namespace vornak {

namespace {

// Writes 1 for its lifetime and always 0 at its end, never the value it found.
class busy_scope {
public:
    explicit busy_scope(std::atomic<uint8_t>& flag) : flag_(flag) { flag_.store(1); }
    ~busy_scope() { flag_.store(0); }
    busy_scope(const busy_scope&) = delete;
    busy_scope& operator=(const busy_scope&) = delete;

private:
    std::atomic<uint8_t>& flag_;
};

}  // namespace

void CKivoTool::handle_event(uint32_t code) {
    switch (code) {
        case 1:
            on_plug_in();
            break;
        case 2:
            on_pull_out();
            break;
        case 3:
            on_line_reset();
            break;
        case 4:
            on_line_ringing();
            break;
        case 5:
            on_line_hook_off();
            break;
        case 6:
            on_event_6();
            break;
        case 7:
            on_ring_cancel();
            break;
        default:
            break;
    }
}

// Never passes an exception on: a failing step ends the re-initialisation and is dropped.
void CKivoTool::on_plug_in() {
    {
        busy_scope guard(busy);
        line_state.store(line_idle);
        try {
            // Asked outside the lock: the host's answer may take it anywhere.
            const bool ask = sink != nullptr;
            int32_t answer = 0;
            if (ask) {
                try {
                    answer = sink->query_gain_bypass();
                } catch (...) {
                    VORNAK_LOG_EXCEPTION("CKivoTool::on_plug_in");
                    throw;
                }
            }
            std::lock_guard<platform::recursive_mutex> resets(tool_lock);
            if (ask) {
                gain_bypass = answer;
            }
            init();
            reset();
            agc_state.agc_reset();
        } catch (...) {
        }
    }
    cid_decoder::on_plug_in();
}

void CKivoTool::on_pull_out() {
    busy_scope guard(busy);
    line_state.store(line_idle);
}

void CKivoTool::on_line_reset() {
    busy_scope guard(busy);
    line_state.store(line_idle);
    try {
        cid_decoder::on_line_reset();
    } catch (...) {
        VORNAK_LOG_EXCEPTION("CKivoTool::on_line_reset");
        throw;
    }
}

void CKivoTool::on_line_ringing() {
    try {
        busy_scope guard(busy);
        line_state.store(line_ringing);
        std::lock_guard<platform::recursive_mutex> resets(tool_lock);
        try {
            cid_decoder::on_line_ringing();
        } catch (...) {
            VORNAK_LOG_EXCEPTION("CKivoTool::on_line_ringing");
            throw;
        }
        agc_state.agc_reset();
    } catch (...) {
        VORNAK_LOG_EXCEPTION("CKivoTool::on_line_ringing");
        throw;
    }
}

// The state changes before busy is raised, and the gain control is reset only after busy is
// cleared again.
void CKivoTool::on_line_hook_off() {
    try {
        line_state.store(line_off_hook);
        {
            busy_scope guard(busy);
            std::lock_guard<platform::recursive_mutex> resets(tool_lock);
            try {
                cid_decoder::on_line_hook_off();
            } catch (...) {
                VORNAK_LOG_EXCEPTION("CKivoTool::on_line_hook_off");
                throw;
            }
        }
        std::lock_guard<platform::recursive_mutex> resets(tool_lock);
        agc_state.agc_reset();
    } catch (...) {
        VORNAK_LOG_EXCEPTION("CKivoTool::on_line_hook_off");
        throw;
    }
}

void CKivoTool::on_event_6() {
    line_state.store(line_state_3);
}

// Restarts the demodulation but keeps the levelling where it was.
void CKivoTool::on_ring_cancel() {
    try {
        busy_scope guard(busy);
        line_state.store(line_idle);
        std::lock_guard<platform::recursive_mutex> resets(tool_lock);
        try {
            cid_decoder::on_ring_cancel();
        } catch (...) {
            VORNAK_LOG_EXCEPTION("CKivoTool::on_ring_cancel");
            throw;
        }
    } catch (...) {
        VORNAK_LOG_EXCEPTION("CKivoTool::on_ring_cancel");
        throw;
    }
}

}  // namespace vornak
