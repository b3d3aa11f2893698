#include "dsp/dtmf_decoder.h"

#include <algorithm>
#include <limits>

#include "dsp/goertzel_lanes.h"
#include "dsp/q15.h"
#include "dsp/q15_lanes.h"
#include "platform/device_settings.h"

namespace vornak {

namespace {

// Resonator coefficients: round(32768 * cos(2 pi f / 8000)) for the row tones 697, 770, 852,
// 941 Hz and the column tones 1209, 1336, 1477, 1633 Hz. The recurrence doubles them itself.
constexpr int16_t coef_table[dtmf_decoder::tones] = {27980, 26956, 25701, 24219,
                                                     19073, 16325, 13085, 9315};
// The resonators' lanes take no factor below this.
static_assert(std::ranges::all_of(coef_table,
                                  [](int16_t c) { return c >= q15_lanes::lane_factor_min; }));

constexpr uint16_t key(int row, int col) {
    return static_cast<uint16_t>(row * 256 + col);
}

// Row and column index of each digit code: 0-9, A-D, *, #.
constexpr uint16_t digit_table[dtmf_decoder::keys] = {
    key(3, 1), key(0, 0), key(0, 1), key(0, 2), key(1, 0), key(1, 1), key(1, 2), key(2, 0),
    key(2, 1), key(2, 2), key(0, 3), key(1, 3), key(2, 3), key(3, 3), key(3, 0), key(3, 2)};

// The lookup relies on every row and column pair having exactly one code.
constexpr bool every_pair_once() {
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            int found = 0;
            for (uint16_t entry : digit_table) {
                found += entry == key(row, col) ? 1 : 0;
            }
            if (found != 1) {
                return false;
            }
        }
    }
    return true;
}
static_assert(every_pair_once());

constexpr int half_samples = frame_samples / 2;

// Frames louder than this are scaled so that their sum of |x| comes to about 20 * 256.
constexpr uint32_t normalize_above = 5120;
constexpr int16_t normalize_target = 20;

constexpr uint32_t quiet_half_below = 32000;      // sum of |x| over 80 samples: mean below 400
constexpr int32_t presence_sum_min = 310;         // row_max + col_max must exceed it
constexpr int16_t col_rel_limit = q15_from(0.1);  // -10 dB
constexpr uint32_t confirm_total_min = 80000;     // mean |x| above 500 over the raw frame

constexpr int16_t presence_on_hook = 35;
constexpr int16_t presence_off_hook = 50;
constexpr int16_t twist_on_hook = q15_from(0.06);   // -12.2 dB
constexpr int16_t twist_off_hook = q15_from(0.12);  // -9.2 dB
// Pinned to the integers the detector is defined with: the converter must not move a bit.
static_assert(col_rel_limit == 3276 && twist_on_hook == 1966 && twist_off_hook == 3932);

// A whole frame of |x| up to 32768 fits the unsigned 32-bit sums, and their shift fits 16 bits.
static_assert(uint64_t{frame_samples} * 32768 <= std::numeric_limits<uint32_t>::max());
static_assert((frame_samples * 32768 >> 8) <= std::numeric_limits<int16_t>::max());

void scan_group(const int16_t* e, int16_t& max, int16_t& second, int& index) {
    // A later value takes the maximum only when strictly larger: on a tie the lowest index
    // keeps it, and the second equals the maximum.
    max = e[0];
    second = std::numeric_limits<int16_t>::min();
    index = 0;
    for (int i = 1; i < 4; ++i) {
        if (e[i] > max) {
            second = max;
            max = e[i];
            index = i;
        } else if (e[i] > second) {
            second = e[i];
        }
    }
}

}  // namespace

// Everything else is given its value by init, which the owner runs before the first frame.
dtmf_decoder::dtmf_decoder()
    : samples{},
      last_digit(0),
      rearm_count(0),
      goertzel_state{},
      energy{},
      coef{},
      digit_keys{},
      thr_rowrel(0),
      thr_presence(presence_on_hook),
      twist_row(twist_on_hook),
      twist_col(twist_on_hook),
      offhook(0) {}

dtmf_decoder::~dtmf_decoder() = default;

void dtmf_decoder::init() {
    last_digit = no_digit;
    rearm_count = 0;
    std::fill(std::begin(goertzel_state), std::end(goertzel_state), goertzel_pair{0, 0});
    std::fill(std::begin(energy), std::end(energy), int16_t{0});
    std::copy(std::begin(coef_table), std::end(coef_table), coef);
    std::copy(std::begin(digit_table), std::end(digit_table), digit_keys);
    thr_rowrel = read_thr_rowrel();
    offhook = 0;
    thr_presence = presence_on_hook;
    twist_row = twist_on_hook;
    twist_col = twist_on_hook;
}

void dtmf_decoder::set_mode(uint8_t mode) {
    offhook = mode;
    thr_presence = mode != 0 ? presence_off_hook : presence_on_hook;
    twist_row = mode != 0 ? twist_off_hook : twist_on_hook;
    twist_col = twist_row;
    // On hook, tone-free frames without a quiet half count on past 2; off hook the count must
    // equal 2 to arm, so a higher count would never arm again. Those frames were tone-free,
    // which is what the two frames of the off-hook re-arm ask for.
    if (mode != 0 && rearm_count > 2) {
        rearm_count = 2;
    }
}

void dtmf_decoder::normalize_frame(uint32_t abs_sum) {
    if (abs_sum <= normalize_above) {
        return;
    }
    const int16_t level = static_cast<int16_t>(abs_sum >> 8);  // 20..20480
    const int16_t gain_q15 = q15_div(normalize_target, level);
    for (int16_t& x : samples) {
        x = q15_mul_16(gain_q15, x);
    }
}

// The eight resonators side by side over the whole copy: goertzel_lanes.h has the recurrence.
void dtmf_decoder::goertzel_frame() {
    goertzel::lane_state lanes{};
    for (int k = 0; k < tones; ++k) {
        lanes.s_prev1[k] = goertzel_state[k].s_prev1;
        lanes.s_prev2[k] = goertzel_state[k].s_prev2;
    }
    if (levelling_ahead != nullptr) {
        agc_run_ahead::cursor at = levelling_ahead->take();
        goertzel::run(coef, samples, frame_samples, lanes, [&at] { at.step(); });
        levelling_ahead->put_back(at);
    } else {
        goertzel::run(coef, samples, frame_samples, lanes);
    }
    for (int k = 0; k < tones; ++k) {
        goertzel_state[k] = goertzel_pair{lanes.s_prev2[k], lanes.s_prev1[k]};
    }
}

void dtmf_decoder::compute_energies() {
    for (int k = 0; k < tones; ++k) {
        const int16_t a = goertzel_state[k].s_prev2;
        const int16_t b = goertzel_state[k].s_prev1;
        // s1^2 + s2^2 - 2 cos(w) s1 s2, every step wrapping in 16 bits: halved before the
        // cross term is taken off, doubled after.
        int16_t e = q15_add_wrap(q15_mul_16(a, a), q15_mul_16(b, b));
        e = static_cast<int16_t>(e >> 1);
        e = q15_sub_wrap(e, q15_mul_16(q15_mul_16(b, a), coef[k]));
        energy[k] = q15_add_wrap(e, e);
    }
    std::fill(std::begin(goertzel_state), std::end(goertzel_state), goertzel_pair{0, 0});
}

dtmf_decoder::peaks dtmf_decoder::find_peaks() const {
    peaks p{};
    scan_group(energy, p.row_max, p.row_2nd, p.row_idx);
    scan_group(energy + 4, p.col_max, p.col_2nd, p.col_idx);
    return p;
}

bool dtmf_decoder::check_presence(const peaks& p) {
    const int16_t weaker = std::min(p.row_max, p.col_max);
    if (rearm_count == rearm_need()) {
        return weaker > thr_presence && int32_t{p.row_max} + p.col_max > presence_sum_min;
    }
    // Not armed: a frame without a dual tone brings the re-arm closer. The count stops at its
    // limit rather than wrap (it only matters whether it equals the need).
    if (weaker <= thr_presence && rearm_count < std::numeric_limits<int32_t>::max()) {
        ++rearm_count;
    }
    return false;
}

bool dtmf_decoder::check_twist(const peaks& p) const {
    if (p.row_max > p.col_max) {
        return q15_mul_16(twist_row, p.row_max) < p.col_max;
    }
    return q15_mul_16(twist_col, p.col_max) < p.row_max;
}

bool dtmf_decoder::check_relative(const peaks& p) const {
    return q15_mul_16(thr_rowrel, p.row_max) >= p.row_2nd &&
           q15_mul_16(col_rel_limit, p.col_max) >= p.col_2nd;
}

bool dtmf_decoder::detect_frame(const int16_t* frame, uint16_t* digit_out, uint8_t mode) {
    if (mode != offhook) {
        set_mode(mode);
    }
    std::copy_n(frame, frame_samples, samples);

    // Sums of the raw frame, before scaling.
    uint32_t first_half = 0;
    uint32_t second_half = 0;
    for (int n = 0; n < half_samples; ++n) {
        first_half += static_cast<uint32_t>(abs32(samples[n]));
        second_half += static_cast<uint32_t>(abs32(samples[half_samples + n]));
    }
    const uint32_t total = first_half + second_half;
    const bool quiet_half =
        offhook == 0 && (first_half < quiet_half_below || second_half < quiet_half_below);

    normalize_frame(total);
    goertzel_frame();
    compute_energies();
    const peaks p = find_peaks();

    // On hook a pause within the frame is enough to re-arm, whatever came before.
    if (quiet_half) {
        rearm_count = 1;
    }
    if (!check_presence(p) || !check_twist(p) || !check_relative(p)) {
        last_digit = no_digit;
        return false;
    }

    const uint16_t pair = key(p.row_idx, p.col_idx);
    uint16_t code = 0;
    while (code < keys && digit_keys[code] != pair) {
        ++code;
    }
    if (code == keys) {  // cannot happen with the table init copies in; never report it
        last_digit = no_digit;
        return false;
    }

    if (code == last_digit && total > confirm_total_min) {
        if (digit_out != nullptr) {
            *digit_out = code;
        }
        last_digit = no_digit;
        rearm_count = 0;
        return true;
    }
    last_digit = code;
    return false;
}

}  // namespace vornak
