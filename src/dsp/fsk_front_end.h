// The FSK demodulator's front end over a block of samples: level normaliser, 31-tap band-pass,
// discriminator (second-order section times its input) and 15-tap low-pass, each product a Q15
// product narrowed to 16 bits and every sum wrapping in 16 bits, as sample by sample.
// Each stage keeps the inputs it still needs in front of the block (a line: history, then the
// block), so nothing is shifted per sample. run() computes a block without changing the state;
// commit(count) then keeps the state as it stands after the first count samples of that block,
// so a caller that stops early (a message ended, a notification threw) leaves the front end
// exactly where a sample-by-sample chain would be. The filters use SSE2 where the target has it
// and a scalar loop elsewhere; both give the same bits (a unit test holds them side by side).
// Not thread-safe: one front end per demodulator.
#ifndef VORNAK_DSP_FSK_FRONT_END_H
#define VORNAK_DSP_FSK_FRONT_END_H

#include <array>
#include <cstdint>

namespace vornak {

namespace fsk_detail {

inline constexpr int block_max = 160;  // one frame
// The vector kernels compute outputs eight at a time: lines carry room for the last group.
inline constexpr int block_pad = 8;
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

// out[n] = sum over i of the low 16 bits of (coef[i] * line[Taps - 1 + n - i]) >> 15, summed
// with 16-bit wrap-around, for n from 0 up to count rounded up to a multiple of 8. line holds
// Taps - 1 earlier inputs, then the block. Defined for the two filters' lengths, 15 and 31.
template <int Taps>
void fir_block_scalar(const int16_t* coef, const int16_t* line, int count, int16_t* out);
// The same with SSE2, where the target has it (otherwise the scalar loop).
template <int Taps>
void fir_block_vector(const int16_t* coef, const int16_t* line, int count, int16_t* out);
bool fir_block_is_vectorised();

}  // namespace fsk_detail

class fsk_front_end {
public:
    static constexpr int block_max = fsk_detail::block_max;
    static constexpr int norm_window = 32;
    static constexpr int16_t norm_window_initial = 2056;  // 0x0808: a mean just above 2048
    static constexpr int32_t norm_threshold = 2048;  // mean |x| that quieter lines are raised to
    static constexpr int bp_taps = 31;
    static constexpr int lp_taps = 15;

    fsk_front_end(const std::array<int16_t, bp_taps>& bp_coef,
                  const std::array<int16_t, 5>& disc_coef,
                  const std::array<int16_t, lp_taps>& lp_coef);

    // The state after a reset: the normaliser window full of 2056, every filter input 0.
    void clear();

    // Computes the low-pass outputs of count (1 to 160) raw samples from the current state,
    // without changing it; the outputs stay readable through low_pass() until the next run.
    void run(const int16_t* raw, int count);
    // The state after the first count samples of the last run (count <= the run's count).
    void commit(int count);
    const int16_t* low_pass() const { return lp_out_.data(); }

    // One stage alone for one input, its own state advanced and the other stages' left alone
    // (for the unit tests, which watch each stage on its own).
    int16_t normalize_one(int16_t sample);
    int16_t band_pass_one(int16_t value);
    int16_t discriminate_one(int16_t value);
    int16_t low_pass_one(int16_t value);

private:
    // The stages over the block in their lines; each writes the next stage's block.
    void normalize(int count);
    void band_pass(int count);
    void discriminate(int count);
    void low_pass_filter(int count);

    // The block of each stage, after the history in front of it.
    int16_t* raw_block() { return raw_.data() + norm_window; }
    int16_t* bp_block() { return bp_in_.data() + (bp_taps - 1); }
    int16_t* disc_block() { return disc_in_.data() + 2; }
    int16_t* lp_block() { return lp_in_.data() + (lp_taps - 1); }

    std::array<int16_t, bp_taps> bp_coef_;
    std::array<int16_t, 5> disc_coef_;
    std::array<int16_t, lp_taps> lp_coef_;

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
