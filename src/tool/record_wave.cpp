// The per-frame pipeline and the demodulator's notifications as the tool handles them.
//
// A frame runs the stages of stage_list in order: FSK demodulation, DTMF detection, gain
// control. The first two only read the frame, so both see it as recorded; the last levels it in
// place. A failure anywhere abandons the rest of the frame; the frame's own handler records it
// and drops it, so no exception reaches the host.
//
// No lock is held while a stage runs, so the sink is called with none. Between stages the frame
// applies the resets that events posted meanwhile (line_events.cpp says why they post them).
//
// The gain stage's levelling reads the frame as recorded and writes nothing before its turn, so
// it runs ahead in the decoders' per-sample loops, where the processor overlaps its long serial
// chain with their work; the gain stage finishes what is left and writes the frame. A reset of
// the gain control or a change to the frame in between makes it level afresh, so the frame comes
// out as levelling at the gain stage alone would leave it.
#include <mutex>

#include "diag/exception_log.h"
#include "tool/kivo_toolbox_impl.h"

namespace vornak {

namespace {

constexpr const char* frame_handler = "CKivoTool::handle_record_wave";
static_assert(frame_samples <= agc_run_ahead::block_max);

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

struct CKivoTool::stage {
    void (CKivoTool::*run)(int16_t* frame, bool off_hook, agc_run_ahead& levelling);
    // The gate: skipped for a frame that started while an event was in progress, while the line
    // is off hook, or while levelling is bypassed.
    bool skipped_while_busy;
    bool skipped_off_hook;
    bool skipped_when_bypassed;
    // A failure inside the stage is recorded at the stage first, then at the frame. Either way it
    // abandons the rest of the frame: the later stages, and the rest of this one (samples left
    // as recorded, in the gain stage).
    bool records_own_failure;
};

// clang-format off
const CKivoTool::stage CKivoTool::stage_list[] = {
    //                        skipped: while busy  off hook  bypassed    records own failure
    {&CKivoTool::fsk_stage,            true,       true,     false,      false},
    {&CKivoTool::dtmf_stage,           false,      false,    false,      true},
    {&CKivoTool::gain_stage,           false,      false,    true,       true},
};
// clang-format on

void CKivoTool::handle_record_wave(int16_t* frame, uint32_t bytes) {
    // A shorter buffer cannot hold the samples every stage reads and writes.
    if (frame == nullptr || bytes < frame_bytes) {
        return;
    }
    // Read once, at the start: a frame that starts while an event runs is not demodulated, even
    // when the event ends before the FSK stage would begin.
    const bool busy_at_start = busy.load(std::memory_order_relaxed) != 0;
    if (!begin_frame()) {
        return;  // another frame is running: this one came from its callback, or overlaps it
    }
    recorded(frame_handler, on_exception::drop, [&] { run_stages(frame, busy_at_start); });
    end_frame();
}

void CKivoTool::run_stages(int16_t* frame, bool busy_at_start) {
    // The first stage's boundary, taken early so that the levelling starts from the state that
    // stage sees; the loop's own look then finds nothing new, unless an event has just posted.
    at_stage_boundary();
    agc_run_ahead levelling(agc_state, frame, frame_samples);
    for (const stage& s : stage_list) {
        at_stage_boundary();
        // Read afresh for each stage: the FSK gate and the DTMF mode each see the latest state.
        const bool off_hook = line_state.load(std::memory_order_relaxed) == line_off_hook;
        if ((s.skipped_while_busy && busy_at_start) || (s.skipped_off_hook && off_hook) ||
            (s.skipped_when_bypassed && gain_bypass != 0)) {
            continue;
        }
        if (s.records_own_failure) {
            recorded(frame_handler, on_exception::pass_on,
                     [&] { (this->*s.run)(frame, off_hook, levelling); });
        } else {
            (this->*s.run)(frame, off_hook, levelling);
        }
    }
}

// Caller-ID bytes and the carrier notice reach the sink from inside this stage, through the
// notifications below.
void CKivoTool::fsk_stage(int16_t* frame, bool, agc_run_ahead& levelling) {
    const lent_for_the_call lent(cid_decoder::levelling_ahead,
                                 gain_bypass == 0 ? &levelling : nullptr);
    process_frame(frame);
}

void CKivoTool::dtmf_stage(int16_t* frame, bool off_hook, agc_run_ahead& levelling) {
    uint16_t digit = no_digit;
    bool found = false;
    {
        const lent_for_the_call lent(dtmf_decoder::levelling_ahead,
                                     gain_bypass == 0 ? &levelling : nullptr);
        found = detect_frame(frame, &digit, off_hook ? 1 : 0);
    }
    if (found && sink != nullptr) {
        sink->on_dtmf_digit(digit);
    }
}

// Levels the samples the decoders' loops have not yet levelled and writes the frame back, as
// apply_agc on each sample in order, each result written back before the next, would leave it.
void CKivoTool::gain_stage(int16_t* frame, bool, agc_run_ahead& levelling) {
    levelling.finish(agc_state, frame);
}

// Locking a valid mutex does not fail, so these cannot throw.
bool CKivoTool::begin_frame() noexcept {
    const std::lock_guard<platform::mutex> hold(reset_lock);
    if (frame_running) {
        return false;
    }
    frame_running = true;
    return true;
}

void CKivoTool::at_stage_boundary() noexcept {
    // Posts are made under the lock; one that this look misses is applied at the next boundary
    // or at the end of the frame.
    if (resets_posted.load(std::memory_order_relaxed)) {
        const std::lock_guard<platform::mutex> hold(reset_lock);
        apply_posted_resets();
    }
}

void CKivoTool::end_frame() noexcept {
    const std::lock_guard<platform::mutex> hold(reset_lock);
    apply_posted_resets();
    frame_running = false;
}

// Each notification that reaches the sink has two nested handlers, each writing its record; the
// exception then goes on into the FSK stage and ends the frame.
void CKivoTool::OnCidData(uint8_t byte) {
    recorded("CKivoTool::OnCidData", on_exception::pass_on, [&] {
        recorded("CKivoTool::OnCidData", on_exception::pass_on, [&] {
            if (sink != nullptr) {
                sink->on_cid_byte(byte);
            }
        });
    });
}

// The length of the mark run is the demodulator's business; the host only learns of the carrier.
void CKivoTool::OnFoundCarrier(int32_t) {
    recorded("CKivoTool::OnFoundCarrier", on_exception::pass_on, [&] {
        recorded("CKivoTool::OnFoundCarrier", on_exception::pass_on, [&] {
            if (sink != nullptr) {
                sink->on_cid_carrier();
            }
        });
    });
}

void CKivoTool::OnLowPassMark(int16_t) {}
void CKivoTool::OnCidReset() {}

}  // namespace vornak
