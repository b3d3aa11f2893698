#include "dsp/cid_decoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "dsp/q15.h"

namespace vornak {

namespace {

// 32768 stands for the magnitude of -32768.
int32_t magnitude(int16_t v) {
    return abs32(static_cast<int32_t>(v));
}

}  // namespace

cid_decoder::cid_decoder()
    : history{},
      history_first(0),
      history_count(0),
      run_low_pass(nullptr),
      run_pos(0),
      run_fed(0),
      run_feeds_history(false) {
    // Everything else belongs to reset, which the owner calls before the first frame; giving
    // the fields those values here too keeps a demodulator that is used early well defined.
    clear_state();
}

cid_decoder::~cid_decoder() = default;

bool cid_decoder::process_frame(const int16_t* frame) {
    bool ended = false;
    int pos = 0;
    while (pos < frame_samples) {
        bool message_end = false;
        pos += run_samples(frame + pos, frame_samples - pos, message_end);
        if (!message_end) {
            break;
        }
        // The samples after the end belong to the fresh state.
        reset();
        ended = true;
    }
    return ended;
}

// Does not reset at a message end, unlike process_frame; the old state stays until reset is
// called.
bool cid_decoder::process_sample(int16_t sample) {
    bool message_end = false;
    run_samples(&sample, 1, message_end);
    return message_end;
}

int cid_decoder::run_samples(const int16_t* samples, int count, bool& message_end) {
    if (levelling_ahead != nullptr) {
        // After a message ends inside a frame, the rest of the frame comes through here again, so
        // more steps may be asked for than the block has samples; step() ignores the surplus.
        agc_run_ahead::cursor at = levelling_ahead->take();
        front_end.run(samples, count, [&at] { at.step(); });
        levelling_ahead->put_back(at);
    } else {
        front_end.run(samples, count);
    }
    run_low_pass = front_end.low_pass();
    run_fed = 0;
    run_feeds_history = dc_fixed == 0;
    int done = count;
    try {
        done = recover_run(count, message_end);
    } catch (...) {
        // The sample whose notification threw went through the whole front end.
        finish_run(run_pos + 1);
        throw;
    }
    finish_run(done);
    // Comes after finish_run, so an exception from this notification finds the front end already
    // committed.
    OnLowPassBlock(front_end.low_pass(), done);
    return done;
}

int cid_decoder::recover_run(int count, bool& message_end) {
    for (run_pos = 0; run_pos < count; ++run_pos) {
        if (recover(q15_sub_wrap(run_low_pass[run_pos], dc_level))) {
            message_end = true;
            return run_pos + 1;
        }
    }
    return count;
}

void cid_decoder::finish_run(int count) {
    // Once the estimate is fixed the history has served its purpose, so the rest of the run is not
    // appended.
    if (run_feeds_history && dc_fixed == 0) {
        feed_history(count);
    }
    front_end.commit(count);
    run_low_pass = nullptr;
}

void cid_decoder::feed_history(int end) {
    if (run_low_pass == nullptr || end <= run_fed) {
        return;
    }
    // The ring takes the values in at most two pieces; past its capacity the oldest go.
    std::lock_guard<platform::mutex> guard(history_lock);
    const int16_t* values = run_low_pass + run_fed;
    int32_t left = end - run_fed;
    while (left > 0) {
        // Both history_first and history_count are at most the capacity, so one subtraction is
        // enough to wrap. With first 0, count 500 and 160 values to add, 12 go to slot 500 and 148
        // to slot 0, leaving first at 148 and count at 512.
        int32_t slot = history_first + history_count;
        slot -= slot >= history_capacity ? history_capacity : 0;
        const int32_t piece = std::min(left, history_capacity - slot);
        std::memcpy(&history[static_cast<size_t>(slot)], values,
                    static_cast<size_t>(piece) * sizeof(int16_t));
        values += piece;
        left -= piece;
        history_count += piece;
        if (history_count > history_capacity) {
            history_first += history_count - history_capacity;
            history_first -= history_first >= history_capacity ? history_capacity : 0;
            history_count = history_capacity;
        }
    }
    run_fed = end;
}

bool cid_decoder::recover(int16_t y) {
    if (silence_gate(q15_add_wrap(y, gate_offset))) {
        return data_started != 0;
    }
    // 0 is never part of a sign change.
    if ((y > 0 && prev_value < 0) || (y < 0 && prev_value > 0)) {
        since_crossing = 0;
        countdown = look_after_bit;
        bit_index = first_bit;
    }
    prev_value = y;
    since_crossing = std::min(since_crossing + 1, run_limit);
    countdown -= 1;
    if (countdown != 0) {
        return false;
    }
    countdown = look_again;
    const int32_t off_by =
        thirds_per_bit * bit_index - thirds_per_sample * since_crossing;  // in thirds
    if (abs32(off_by) > bit_tolerance_thirds) {
        return false;
    }
    bit_index = std::min(bit_index + 1, run_limit);
    countdown = look_after_bit;
    const int32_t bit = y > 0 ? 1 : 0;
    if (seizure_done == 0) {
        seizure_step(bit);
        return false;
    }
    if (carrier_found == 0) {
        mark_step(bit);
        return false;
    }
    return frame_bit(bit);
}

bool cid_decoder::silence_gate(int16_t y) {
    const int32_t m = magnitude(y);
    // The slot at gate_pos holds the oldest magnitude, so the sum stays that of the window without
    // adding it up again. Seven values of 19 give 133, silent; seven of 20 give 140, not silent.
    gate_sum += m - gate_window[static_cast<size_t>(gate_pos)];
    gate_window[static_cast<size_t>(gate_pos)] = m;
    gate_pos = gate_pos + 1 == static_cast<int32_t>(gate_window.size()) ? 0 : gate_pos + 1;
    return gate_sum < silence_sum;
}

// Counts bits that differ from the one before. The first repeated bit ends the seizure if at least
// 100 changes came before it, otherwise the count starts over; that bit is not counted towards the
// mark run.
void cid_decoder::seizure_step(int32_t bit) {
    if (bit != last_bit) {
        alternations += 1;
        last_bit = bit;
        return;
    }
    if (alternations < seizure_alternations) {
        alternations = 0;
        return;
    }
    seizure_done = 1;
    // The history holds every low-pass output up to this sample's.
    if (run_feeds_history) {
        // A run is otherwise appended only when it finishes, too late for the mean taken below.
        feed_history(run_pos + 1);
    }
    int32_t n = 0;
    {
        std::lock_guard<platform::mutex> guard(history_lock);
        n = history_count;
        if (n > history_recent_skipped) {
            // Indices run from the oldest value, so a smaller n drops the newest ones: a full ring
            // averages its oldest 500.
            n -= history_recent_skipped;
        }
        if (n > 0) {
            int32_t sum = 0;
            for (int32_t i = 0; i < n; ++i) {
                sum += history[static_cast<size_t>((history_first + i) % history_capacity)];
            }
            dc_level = static_cast<int16_t>(sum / n);  // the mean, truncated toward zero
            dc_fixed = 1;
            // A dc_level of 30 gives an offset of 11, so silence at 0 reaches the gate as -30 + 11
            // = -19 and still passes as silent; a level of -9 gives 0.
            gate_offset = static_cast<int16_t>(
                dc_level - std::clamp<int16_t>(dc_level, -dc_level_limit, dc_level_limit));
        }
    }
    if (n > 0) {
        OnLowPassMark(dc_level);
    }
}

void cid_decoder::mark_step(int32_t bit) {
    if (bit == 1) {
        mark_run = std::min(mark_run + 1, run_limit);
    } else if (mark_run >= carrier_mark_bits) {
        // This 0 is the start bit of the first character: frame_pos already says so.
        carrier_found = 1;
        OnFoundCarrier(mark_run);
    } else {
        mark_run = 0;
    }
}

// The first call after the carrier brings the first data bit, moving frame_pos from 1 to 2,
// because mark_step has already used up the start bit.
bool cid_decoder::frame_bit(int32_t bit) {
    data_started = 1;
    frame_pos += 1;
    if (frame_pos == stop_position) {
        // The stop bit: its value is not examined.
        frame_pos = before_start;
        byte_count += 1;
        const uint8_t byte = static_cast<uint8_t>(shift_reg >> 1);
        OnCidData(byte);
        // The last permitted character is still delivered before the message ends.
        if (byte_count >= max_characters) {
            return true;
        }
        shift_reg = 0;
        return false;
    }
    if (frame_pos == start_position) {
        if (bit == 1) {
            frame_pos = before_start;  // mark between characters
        } else {
            shift_reg = static_cast<uint16_t>(shift_reg >> 1);
        }
        return false;
    }
    if (bit == 1) {
        shift_reg = static_cast<uint16_t>(shift_reg + data_bit_entry);
    }
    // A 1 in the first data bit enters as 512, is 2 after eight halvings and 1 after the one at
    // the stop bit; in the last data bit it ends as 128.
    shift_reg = static_cast<uint16_t>(shift_reg >> 1);
    return false;
}

// Leaves levelling_ahead alone, since a reset in the middle of a frame must not detach the owner's
// run from the samples still to come.
void cid_decoder::clear_state() {
    front_end.clear();

    seizure_done = 0;
    carrier_found = 0;
    data_started = 0;
    last_bit = 0;
    alternations = 0;
    mark_run = 0;
    byte_count = 0;
    since_crossing = 0;
    countdown = look_after_bit;
    bit_index = first_bit;
    // The 0 that ends the carrier's mark run is the first start bit.
    frame_pos = start_position;
    prev_value = 0;
    shift_reg = 0;

    // The zeroed window and gate_sum must agree. The gate therefore starts out silent and holds
    // samples back until their magnitudes add up to 140.
    gate_window.fill(0);
    gate_pos = 0;
    gate_sum = 0;

    dc_level = initial_dc_level;
    dc_fixed = 0;
    gate_offset = 0;

    std::lock_guard<platform::mutex> guard(history_lock);
    history_first = 0;
    history_count = 0;
}

void cid_decoder::reset() {
    // clear_state releases history_lock on return, so the notification runs without it.
    clear_state();
    OnCidReset();
}

void cid_decoder::OnCidData(uint8_t) {}
void cid_decoder::OnLowPassBlock(const int16_t*, int32_t) {}
void cid_decoder::OnLowPassMark(int16_t) {}
void cid_decoder::OnFoundCarrier(int32_t) {}
void cid_decoder::OnCidReset() {}

}  // namespace vornak
