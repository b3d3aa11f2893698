// The FSK demodulator's front end over a block of samples: level normaliser, 31-tap band-pass,
// discriminator (second-order section times its input) and 15-tap low-pass, each product a Q15
// product narrowed to 16 bits and every sum wrapping in 16 bits, as sample by sample.
// Each stage keeps the inputs it still needs in front of the block (a line: history, then the
// block), so nothing is shifted per sample. run() computes a block without changing the state;
// commit(count) then keeps the state as it stands after the first count samples of that block,
// so a caller that stops early (a message ended, a notification threw) leaves the front end
// exactly where a sample-by-sample chain would be. The coefficients are template arguments, so
// each filter is unrolled for its own taps, eight outputs a step on q15_lanes (a unit test holds
// the filters and the product to their scalar definitions).
// Not thread-safe: one front end per demodulator.
#ifndef VORNAK_DSP_FSK_FRONT_END_H
#define VORNAK_DSP_FSK_FRONT_END_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "dsp/q15.h"
#include "dsp/q15_lanes.h"

namespace vornak {

namespace fsk_detail {

inline constexpr int block_max = 160;  // one frame
// The kernels compute outputs eight at a time: lines carry room for the last group.
inline constexpr int block_pad = q15_lanes::width;
// A line of `history` inputs in front of a block.
constexpr int line_size(int history) {
    return history + block_max + block_pad;
}

// The normaliser's quotient: what q15_div_sat gives for every operand pair the normaliser
// passes, a dividend of 0 to 2047 (a magnitude of at most 32767, shifted right by 4) and a
// divisor (the window mean while it is below 2048) of 1 to 2047, from one integer division in
// place of fifteen restoring steps.
//
// Why it is the same: for 0 < a < d the restoring steps keep a * 2^k = q_k * d + r_k with
// 0 <= r_k < d after step k (q_0 = 0, r_0 = a). A step doubles r_k, which stays below 2d <= 4094
// and so never wraps its 16 bits, and subtracts d when the doubled value reaches d: then
// q_{k+1} = 2 q_k + 1, r_{k+1} = 2 r_k - d, else q_{k+1} = 2 q_k, r_{k+1} = 2 r_k; both keep the
// equation, with 0 <= r_{k+1} < d. After 15 steps a * 2^15 = q * d + r with 0 <= r < d, so q is
// floor(a * 2^15 / d), which the integer division gives (a * 2^15 < 2^26). a = 0 gives 0 both
// ways, and a >= d is the saturation to 32767 that both test first.
constexpr int16_t normaliser_quotient(int32_t a, int32_t d) {
    return a >= d ? int16_t{32767} : static_cast<int16_t>((a << 15) / d);
}

inline void no_side_work() {}

// The kernels round the count up to whole groups of eight.
constexpr int groups_of_8(int count) {
    return (count + 7) & ~7;
}

// out[n] = the sum over i of q15_mul_16(Coef[i], line[taps - 1 + n - i]), with 16-bit
// wrap-around, for n from 0 up to count rounded up to a multiple of 8, eight outputs a step. line
// holds taps - 1 earlier inputs, then the block. Taps of 0 are left out.
template <const auto& Coef, size_t... I>
inline q15_lanes::lanes fir_group(const int16_t* x, std::index_sequence<I...>) {
    q15_lanes::lanes sum = q15_lanes::splat(0);
    (
        [&] {
            if constexpr (Coef[I] != 0) {
                constexpr q15_lanes::q15_factor c = q15_lanes::q15_factor_of(Coef[I]);
                sum = q15_lanes::add_wrap(sum, q15_lanes::mul_16<c>(q15_lanes::load(x - I)));
            }
        }(),
        ...);
    return sum;
}

template <const auto& Coef>
void fir_block(const int16_t* line, int count, int16_t* out) {
    constexpr size_t taps = Coef.size();
    const int n_end = groups_of_8(count);
    for (int n = 0; n < n_end; n += q15_lanes::width) {
        q15_lanes::store(out + n,
                         fir_group<Coef>(line + (taps - 1) + n, std::make_index_sequence<taps>()));
    }
}

// out[n] = q15_mul_16(a[n], b[n]) for n from 0 up to count rounded up to a multiple of 8.
inline void product_block(const int16_t* a, const int16_t* b, int count, int16_t* out) {
    const int n_end = groups_of_8(count);
    for (int n = 0; n < n_end; n += q15_lanes::width) {
        q15_lanes::store(out + n,
                         q15_lanes::mul_16(q15_lanes::load(a + n), q15_lanes::load(b + n)));
    }
}

// Keeps the `history` entries that stand in front of sample `count` of the block.
template <size_t N>
void keep_history(std::array<int16_t, N>& line, int history, int count) {
    std::memmove(line.data(), line.data() + count, static_cast<size_t>(history) * sizeof(int16_t));
}

}  // namespace fsk_detail

template <const std::array<int16_t, 31>& BpCoef, const std::array<int16_t, 5>& DiscCoef,
          const std::array<int16_t, 15>& LpCoef>
class fsk_front_end {
public:
    static constexpr int block_max = fsk_detail::block_max;
    static constexpr int norm_window = 32;
    static constexpr int norm_mean_shift = 5;  // the window's sum >> 5 is its mean
    static_assert(1 << norm_mean_shift == norm_window);
    static constexpr int16_t norm_window_initial = 2056;  // 0x0808: a mean just above 2048
    static constexpr int32_t norm_threshold = 2048;  // mean |x| that quieter lines are raised to
    static constexpr int bp_taps = 31;
    static constexpr int lp_taps = 15;

    fsk_front_end() : raw_{}, bp_in_{}, disc_in_{}, section_{}, lp_in_{}, lp_out_{} { clear(); }

    // The state after a reset: the normaliser window full of 2056, every filter input 0.
    void clear() {
        std::fill(raw_.begin(), raw_.begin() + norm_window, norm_window_initial);
        std::fill(bp_in_.begin(), bp_in_.begin() + (bp_taps - 1), int16_t{0});
        std::fill(disc_in_.begin(), disc_in_.begin() + 2, int16_t{0});
        std::fill(section_.begin(), section_.begin() + 2, int16_t{0});
        std::fill(lp_in_.begin(), lp_in_.begin() + (lp_taps - 1), int16_t{0});
    }

    // Computes the low-pass outputs of count (1 to 160) raw samples from the current state,
    // without changing it; they stay readable through low_pass() until the next run.
    // beside() is one step of other work that the normaliser's per-sample loop carries along on
    // every fourth sample (a caller running a serial chain beside it gives the rest of its steps
    // to loops elsewhere; more steps here cost more instructions than they save time).
    template <typename Beside = void (*)()>
    void run(const int16_t* raw, int count, Beside beside = fsk_detail::no_side_work) {
        std::memcpy(raw_block(), raw, static_cast<size_t>(count) * sizeof(int16_t));
        normalize(count, beside);
        band_pass(count);
        discriminate(count);
        low_pass_filter(count);
    }
    // The state after the first count samples of the last run (count <= the run's count).
    void commit(int count) {
        fsk_detail::keep_history(raw_, norm_window, count);
        fsk_detail::keep_history(bp_in_, bp_taps - 1, count);
        fsk_detail::keep_history(disc_in_, 2, count);
        fsk_detail::keep_history(section_, 2, count);
        fsk_detail::keep_history(lp_in_, lp_taps - 1, count);
    }
    const int16_t* low_pass() const { return lp_out_.data(); }

    // One stage alone for one input, its own state advanced and the other stages' left alone
    // (for the unit tests, which watch each stage on its own).
    int16_t normalize_one(int16_t sample) {
        raw_block()[0] = sample;
        normalize(1);
        fsk_detail::keep_history(raw_, norm_window, 1);
        return bp_block()[0];
    }
    int16_t band_pass_one(int16_t value) {
        bp_block()[0] = value;
        band_pass(1);
        fsk_detail::keep_history(bp_in_, bp_taps - 1, 1);
        return disc_block()[0];
    }
    int16_t discriminate_one(int16_t value) {
        disc_block()[0] = value;
        discriminate(1);
        fsk_detail::keep_history(disc_in_, 2, 1);
        fsk_detail::keep_history(section_, 2, 1);
        return lp_block()[0];
    }
    int16_t low_pass_one(int16_t value) {
        lp_block()[0] = value;
        low_pass_filter(1);
        fsk_detail::keep_history(lp_in_, lp_taps - 1, 1);
        return lp_out_[0];
    }

private:
    // The feed-forward half of the discriminator's section, as a 3-tap filter.
    static constexpr std::array<int16_t, 3> forward_coef = {DiscCoef[0], DiscCoef[1], DiscCoef[2]};

    // 32768 stands for the magnitude of -32768.
    static int32_t magnitude(int16_t v) { return abs32(static_cast<int32_t>(v)); }

    // Upward-only level control: a window mean |x| below 2048 is raised to read 2048. The
    // window holds the 32 newest raw samples, this one included.
    template <typename Beside = void (*)()>
    void normalize(int count, Beside beside = fsk_detail::no_side_work) {
        const int16_t* x = raw_block();
        int16_t* out = bp_block();
        // |x| of the window in front of the block and of the block, in one pass the compiler
        // vectorises.
        std::array<int32_t, norm_window + block_max> mag;
        for (int i = 0; i < norm_window + count; ++i) {
            mag[static_cast<size_t>(i)] = magnitude(raw_[static_cast<size_t>(i)]);
        }
        int32_t sum = 0;
        for (int i = 0; i < norm_window; ++i) {
            sum += mag[static_cast<size_t>(i)];
        }
        for (int n = 0; n < count; ++n) {
            if ((n & 3) == 0) {
                beside();
            }
            const int16_t sample = x[n];
            const int32_t newest = mag[static_cast<size_t>(n) + norm_window];
            sum += newest - mag[static_cast<size_t>(n)];
            const int32_t mean = std::max(sum >> norm_mean_shift, int32_t{1});
            if (mean >= norm_threshold) {
                out[n] = sample;
                continue;
            }
            // The magnitude of -32768 is taken as 32767, so both signs saturate alike. Then
            // (m / 16) / mean in Q15 is m * 2048 / mean: the sample as a line with a mean of
            // norm_threshold would carry it; m / 16 is the Q15 product of 1/16 and m, rounded
            // down.
            static_assert(q15_scale / 16 == norm_threshold);
            const int32_t scaled = std::min(newest, int32_t{32767}) >> 4;
            const int16_t q = fsk_detail::normaliser_quotient(scaled, mean);
            out[n] = sample < 0 ? static_cast<int16_t>(-q) : q;
        }
    }

    void band_pass(int count) { fsk_detail::fir_block<BpCoef>(bp_in_.data(), count, disc_block()); }

    // acc(n) = c0 x(n) + c1 x(n-1) + c2 x(n-2) + c3 acc(n-1) + c4 acc(n-2), each term a narrowed
    // Q15 product, summed with 16-bit wrap-around (so in any order): the feed-forward terms
    // over the block, then the feedback sample by sample; the output is acc(n) x(n).
    void discriminate(int count) {
        const int16_t* x = disc_block();
        int16_t* acc = section_.data() + 2;
        fsk_detail::fir_block<forward_coef>(disc_in_.data(), count, acc);
        constexpr int16_t c3 = DiscCoef[3];
        constexpr int16_t c4 = DiscCoef[4];
        int16_t y1 = acc[-1];
        int16_t y2 = acc[-2];
        for (int n = 0; n < count; ++n) {
            const int16_t forward = acc[n];
            const int16_t back1 = q15_mul_16(c3, y1);
            const int16_t back2 = q15_mul_16(c4, y2);
            const int16_t y = q15_add_wrap(q15_add_wrap(forward, back1), back2);
            acc[n] = y;
            y2 = y1;
            y1 = y;
        }
        fsk_detail::product_block(acc, x, count, lp_block());
    }

    void low_pass_filter(int count) {
        fsk_detail::fir_block<LpCoef>(lp_in_.data(), count, lp_out_.data());
    }

    // The block of each stage, after the history in front of it.
    int16_t* raw_block() { return raw_.data() + norm_window; }
    int16_t* bp_block() { return bp_in_.data() + (bp_taps - 1); }
    int16_t* disc_block() { return disc_in_.data() + 2; }
    int16_t* lp_block() { return lp_in_.data() + (lp_taps - 1); }

    // Raw samples: the window of 32 before the block, then the block.
    std::array<int16_t, fsk_detail::line_size(norm_window)> raw_;
    // Band-pass inputs (normalised samples): 30 before the block.
    std::array<int16_t, fsk_detail::line_size(bp_taps - 1)> bp_in_;
    // Discriminator inputs (band-pass outputs) and section outputs: 2 before the block each.
    std::array<int16_t, fsk_detail::line_size(2)> disc_in_;
    std::array<int16_t, fsk_detail::line_size(2)> section_;
    // Low-pass inputs (discriminator outputs): 14 before the block.
    std::array<int16_t, fsk_detail::line_size(lp_taps - 1)> lp_in_;
    std::array<int16_t, block_max + fsk_detail::block_pad> lp_out_;
};

}  // namespace vornak

#endif
