#include "dsp/cid_decoder.h"

#include <algorithm>
#include <mutex>

#include "dsp/q15.h"

namespace vornak {

namespace {

// A sum of Q15 products, each narrowed to 16 bits and added with 16-bit wrap-around. The
// coefficients are chosen so that the wrap never happens for real signals; when it would, the
// result is the defined modular one rather than a saturated one.
template <size_t N>
int16_t wrapping_dot(const std::array<int16_t, N>& coef, const std::array<int16_t, N>& delay) {
    int16_t sum = 0;
    for (size_t i = 0; i < N; ++i) {
        sum = static_cast<int16_t>(sum + q15_mul_16(coef[i], delay[i]));
    }
    return sum;
}

template <size_t N>
void push_newest(std::array<int16_t, N>& delay, int16_t value) {
    std::copy_backward(delay.begin(), delay.end() - 1, delay.end());
    delay[0] = value;
}

constexpr int16_t one_sixteenth = q15_from(1.0 / 16);
static_assert(one_sixteenth == 2048);

// 32768 stands for the magnitude of -32768.
int32_t magnitude(int16_t v) {
    return abs32(static_cast<int32_t>(v));
}

}  // namespace

cid_decoder::cid_decoder() : history{}, history_first(0), history_count(0) {
    // Everything else belongs to reset, which the owner calls before the first frame; giving
    // the fields those values here too keeps a demodulator that is used early well defined.
    clear_state();
}

cid_decoder::~cid_decoder() = default;

bool cid_decoder::process_frame(const int16_t* frame) {
    bool ended = false;
    for (int32_t i = 0; i < frame_samples; ++i) {
        if (process_sample(frame[i])) {
            reset();
            ended = true;
        }
    }
    return ended;
}

bool cid_decoder::process_sample(int16_t sample) {
    const int16_t lp = low_pass(discriminate(band_pass(normalize_sample(sample))));
    OnLowPassSample(lp);
    if (dc_fixed == 0) {
        std::lock_guard<platform::mutex> guard(history_lock);
        if (history_count == history_capacity) {
            history[static_cast<size_t>(history_first)] = lp;
            history_first = (history_first + 1) % history_capacity;
        } else {
            history[static_cast<size_t>((history_first + history_count) % history_capacity)] = lp;
            ++history_count;
        }
    }
    return recover(static_cast<int16_t>(lp - dc_level));
}

// Upward-only level control: a window mean |x| below 2048 is raised to read 2048.
int16_t cid_decoder::normalize_sample(int16_t sample) {
    norm_sum += magnitude(sample) - magnitude(norm_window[static_cast<size_t>(norm_pos)]);
    norm_window[static_cast<size_t>(norm_pos)] = sample;
    norm_pos = (norm_pos + 1) % static_cast<int32_t>(norm_window.size());

    int32_t mean = norm_sum >> norm_mean_shift;
    if (mean == 0) {
        mean = 1;
    }
    if (mean >= norm_threshold) {
        return sample;
    }
    if (sample == 0) {
        return 0;
    }
    // The magnitude of -32768 is taken as 32767, so both signs saturate alike.
    const int16_t m = static_cast<int16_t>(std::min<int32_t>(magnitude(sample), 32767));
    // (m / 16) / mean in Q15 is m * 2048 / mean: the sample as a line with a mean of
    // norm_threshold would carry it. It saturates once m / 16 reaches the mean.
    static_assert(q15_scale / 16 == norm_threshold);
    const int16_t scaled = q15_mul_16(one_sixteenth, m);  // rounded down
    const int16_t out = q15_div_sat(scaled, static_cast<int16_t>(mean));
    return sample > 0 ? out : static_cast<int16_t>(-out);
}

int16_t cid_decoder::band_pass(int16_t value) {
    push_newest(bp_delay, value);
    return wrapping_dot(bp_coef, bp_delay);
}

int16_t cid_decoder::discriminate(int16_t value) {
    disc_state[2] = disc_state[1];
    disc_state[1] = disc_state[0];
    disc_state[0] = value;
    const int16_t acc = wrapping_dot(disc_coef, disc_state);
    disc_state[4] = disc_state[3];
    disc_state[3] = acc;
    return q15_mul_16(acc, value);
}

int16_t cid_decoder::low_pass(int16_t value) {
    push_newest(lp_delay, value);
    return wrapping_dot(lp_coef, lp_delay);
}

bool cid_decoder::recover(int16_t y) {
    if (silence_gate(static_cast<int16_t>(y + gate_offset))) {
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
    gate_sum += m - gate_window[static_cast<size_t>(gate_pos)];
    gate_window[static_cast<size_t>(gate_pos)] = m;
    gate_pos = (gate_pos + 1) % static_cast<int32_t>(gate_window.size());
    return gate_sum < silence_sum;
}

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
    int32_t n = 0;
    {
        std::lock_guard<platform::mutex> guard(history_lock);
        n = history_count;
        if (n > history_recent_skipped) {
            n -= history_recent_skipped;
        }
        if (n > 0) {
            int32_t sum = 0;
            for (int32_t i = 0; i < n; ++i) {
                sum += history[static_cast<size_t>((history_first + i) % history_capacity)];
            }
            dc_level = static_cast<int16_t>(sum / n);  // the mean, truncated toward zero
            dc_fixed = 1;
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

bool cid_decoder::frame_bit(int32_t bit) {
    data_started = 1;
    frame_pos += 1;
    if (frame_pos == stop_position) {
        // The stop bit: its value is not examined.
        frame_pos = before_start;
        byte_count += 1;
        const uint8_t byte = static_cast<uint8_t>(shift_reg >> 1);
        OnCidData(byte);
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
    shift_reg = static_cast<uint16_t>(shift_reg >> 1);
    return false;
}

void cid_decoder::clear_state() {
    bp_delay.fill(0);
    disc_state.fill(0);
    lp_delay.fill(0);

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

    norm_pos = 0;
    norm_window.fill(norm_window_initial);
    norm_sum = static_cast<int32_t>(norm_window.size()) * norm_window_initial;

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
    clear_state();
    OnCidReset();
}

void cid_decoder::OnCidData(uint8_t) {}
void cid_decoder::OnLowPassSample(int16_t) {}
void cid_decoder::OnLowPassMark(int16_t) {}
void cid_decoder::OnFoundCarrier(int32_t) {}
void cid_decoder::OnCidReset() {}

}  // namespace vornak
