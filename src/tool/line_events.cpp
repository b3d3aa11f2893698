// Line and device events: one table from event code to what the event does, and the procedure
// that carries a row out.
//
// Resets against frames. An event never waits for a frame: the frame may be inside a sink
// callback that waits for a lock of the host's, which the host may hold around this very event.
// So an event that finds a frame running posts its resets and returns, and the frame applies
// them at its next stage boundary (the end of the stage it is in); when no frame is running, the
// event applies them itself, holding reset_lock so that no frame can begin meanwhile. Either way
// no reset lands inside a stage, and every frame that begins after an event has returned finds
// its resets done. reset_lock is held only around the tool's own work, never around a sink call:
// the plug-in question is asked before it is taken.
#include <mutex>

#include "diag/exception_log.h"
#include "tool/kivo_toolbox_impl.h"

namespace vornak {

namespace {

// The resets an event may perform. They are applied in this order.
enum reset_step : uint8_t {
    detector = 1,     // dtmf_decoder::init, which reads the settings file again
    demodulator = 2,  // cid_decoder::reset
    gain = 4,         // agc_reset
};

// When busy is raised.
enum busy_span : uint8_t {
    no_busy,
    // Raised first; then the line state is written and the resets are done.
    busy_around,
    // The line state is written before busy is raised, so that a frame starting at any moment
    // of the event already skips demodulation.
    busy_after_state,
};

// What becomes of an exception from the row's steps.
enum class failures : uint8_t {
    // Recorded at the failing step and again by the event's handler, then passed to the host;
    // the row's later steps are skipped.
    passed_on,
    // The event always completes: a failing question is recorded once, a failing reset not at
    // all, and the later steps are skipped.
    dropped,
};

}  // namespace

struct event_row {
    uint32_t code;
    int32_t line_state;
    busy_span busy;
    uint8_t resets;             // inside the busy span
    uint8_t resets_after_busy;  // once busy is lowered again
    const char* handler;        // the function name in the event's exception records
    bool asks_bypass;  // asks the sink, when there is one, whether to level; before the resets
    failures on_failure;
};

namespace {

// Every event is accepted in every line state, and the new state does not depend on the old.
// clang-format off
constexpr event_row event_table[event_rows] = {
    // code              line state     busy span         resets inside the busy span    after it
    //                   handler                        asks   failures
    {event_plug_in,      line_idle,     busy_around,      detector | demodulator | gain, 0,
                         "CKivoTool::on_plug_in",       true,  failures::dropped},
    {event_pull_out,     line_idle,     busy_around,      0,                             0,
                         "CKivoTool::on_pull_out",      false, failures::passed_on},
    {event_line_reset,   line_idle,     busy_around,      0,                             0,
                         "CKivoTool::on_line_reset",    false, failures::passed_on},
    {event_ringing,      line_ringing,  busy_around,      demodulator | gain,            0,
                         "CKivoTool::on_line_ringing",  false, failures::passed_on},
    {event_off_hook,     line_off_hook, busy_after_state, demodulator,                   gain,
                         "CKivoTool::on_line_hook_off", false, failures::passed_on},
    {event_line_state_3, line_state_3,  no_busy,          0,                             0,
                         "CKivoTool::on_event_6",       false, failures::passed_on},
    {event_ring_cancel,  line_idle,     busy_around,      demodulator,                   0,
                         "CKivoTool::on_ring_cancel",   false, failures::passed_on},
};
// clang-format on

// Row i holds code i + 1, so a code finds its row by index; codes 0 and 8 and above have none.
constexpr bool rows_in_code_order() {
    for (int i = 0; i < event_rows; ++i) {
        if (event_table[i].code != static_cast<uint32_t>(i + 1)) {
            return false;
        }
    }
    return true;
}
static_assert(rows_in_code_order());

int row_index(const event_row& row) {
    return static_cast<int>(&row - event_table);
}

// Counts the event in progress for its lifetime.
class busy_scope {
public:
    busy_scope(std::atomic<uint8_t>& count, bool raise) : count_(raise ? &count : nullptr) {
        if (count_ != nullptr) {
            count_->fetch_add(1);
        }
    }
    ~busy_scope() {
        if (count_ != nullptr) {
            count_->fetch_sub(1);
        }
    }
    busy_scope(const busy_scope&) = delete;
    busy_scope& operator=(const busy_scope&) = delete;

private:
    std::atomic<uint8_t>* count_;
};

}  // namespace

void CKivoTool::handle_event(uint32_t code) {
    if (code >= 1 && code <= static_cast<uint32_t>(event_rows)) {
        run_event(event_table[code - 1]);
    }
}

void CKivoTool::run_event(const event_row& row) {
    if (row.on_failure == failures::passed_on) {
        recorded(row.handler, on_exception::pass_on, [&] { carry_out(row); });
    } else {
        carry_out(row);
    }
}

void CKivoTool::carry_out(const event_row& row) {
    if (row.busy == busy_after_state) {
        line_state.store(row.line_state);
    }
    {
        const busy_scope guard(busy, row.busy != no_busy);
        if (row.busy != busy_after_state) {
            line_state.store(row.line_state);
        }
        const auto steps = [&] {
            // Asked with no lock held: the host's answer may take any lock of its own.
            const bool asked = row.asks_bypass && sink != nullptr;
            int32_t answer = 0;
            if (asked) {
                recorded(row.handler, on_exception::pass_on,
                         [&] { answer = sink->query_gain_bypass(); });
            }
            reset_or_post(row, row.resets, asked ? &answer : nullptr);
        };
        if (row.on_failure == failures::dropped) {
            try {
                steps();
            } catch (...) {
                // A plug-in always completes; a failed question has been recorded.
            }
        } else {
            steps();
        }
    }
    reset_or_post(row, row.resets_after_busy, nullptr);
}

void CKivoTool::reset_or_post(const event_row& row, uint8_t resets, const int32_t* bypass_answer) {
    if (resets == 0 && bypass_answer == nullptr) {
        return;
    }
    const std::lock_guard<platform::mutex> hold(reset_lock);
    if (!frame_running) {
        apply_resets(row, resets, bypass_answer);
        return;
    }
    // Posts of the same row coalesce: each reset returns its part to a fixed initial state, so
    // doing it twice in a row is doing it once.
    posted_resets[row_index(row)] |= resets;
    if (bypass_answer != nullptr) {
        posted_bypass_answer = *bypass_answer;
        bypass_answer_posted = true;
    }
    resets_posted.store(true, std::memory_order_relaxed);
}

void CKivoTool::apply_resets(const event_row& row, uint8_t resets, const int32_t* bypass_answer) {
    if (bypass_answer != nullptr) {
        gain_bypass = *bypass_answer;
    }
    const auto step = [&](uint8_t which, const auto& run) {
        if ((resets & which) == 0) {
            return;
        }
        if (row.on_failure == failures::passed_on) {
            recorded(row.handler, on_exception::pass_on, run);
        } else {
            run();
        }
    };
    step(detector, [&] { init(); });
    step(demodulator, [&] { reset(); });
    step(gain, [&] { agc_state.agc_reset(); });
}

void CKivoTool::apply_posted_resets() noexcept {
    if (!resets_posted.load(std::memory_order_relaxed)) {
        return;
    }
    for (const event_row& row : event_table) {
        uint8_t& resets = posted_resets[row_index(row)];
        const bool answer = row.asks_bypass && bypass_answer_posted;
        if (resets == 0 && !answer) {
            continue;
        }
        const uint8_t to_apply = resets;
        resets = 0;
        const auto apply = [&] {
            apply_resets(row, to_apply, answer ? &posted_bypass_answer : nullptr);
        };
        // The event has returned, so nobody is left to pass a failure to: it is recorded as
        // the event would have recorded it, and dropped.
        if (row.on_failure == failures::passed_on) {
            recorded(row.handler, on_exception::drop, apply);
        } else {
            try {
                apply();
            } catch (...) {
            }
        }
    }
    bypass_answer_posted = false;
    resets_posted.store(false, std::memory_order_relaxed);
}

}  // namespace vornak
