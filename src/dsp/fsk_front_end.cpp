#include "dsp/fsk_front_end.h"

#include <algorithm>
#include <cstring>

#include "dsp/q15.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vornak {

namespace fsk_detail {

namespace {

// The vector kernels round the count up to whole groups of eight.
constexpr int groups_of_8(int count) {
    return (count + 7) & ~7;
}

}  // namespace

template <int Taps>
void fir_block_scalar(const int16_t* coef, const int16_t* line, int count, int16_t* out) {
    const int n_end = groups_of_8(count);
    for (int n = 0; n < n_end; ++n) {
        const int16_t* x = line + (Taps - 1) + n;
        int16_t sum = 0;
        for (int i = 0; i < Taps; ++i) {
            sum = static_cast<int16_t>(sum + q15_mul_16(coef[i], x[-i]));
        }
        out[n] = sum;
    }
}

#if defined(__SSE2__)

// The low 16 bits of (c * x) >> 15 are bits 15 to 30 of the product: the high half (pmulhw)
// shifted up by one, plus bit 15 of the low half (pmullw). Summed with 16-bit wrap-around, so
// the high halves and the bits can be summed apart and joined at the end.
template <int Taps>
void fir_block_vector(const int16_t* coef, const int16_t* line, int count, int16_t* out) {
    const int n_end = groups_of_8(count);
    __m128i c[Taps];
    for (int i = 0; i < Taps; ++i) {
        c[i] = _mm_set1_epi16(coef[i]);
    }
    for (int n = 0; n < n_end; n += 8) {
        const int16_t* x = line + (Taps - 1) + n;
        __m128i high = _mm_setzero_si128();
        __m128i bit15 = _mm_setzero_si128();
        for (int i = 0; i < Taps; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x - i));
            high = _mm_add_epi16(high, _mm_mulhi_epi16(v, c[i]));
            bit15 = _mm_add_epi16(bit15, _mm_srli_epi16(_mm_mullo_epi16(v, c[i]), 15));
        }
        const __m128i sum = _mm_add_epi16(_mm_slli_epi16(high, 1), bit15);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), sum);
    }
}

bool fir_block_is_vectorised() {
    return true;
}

#else

template <int Taps>
void fir_block_vector(const int16_t* coef, const int16_t* line, int count, int16_t* out) {
    fir_block_scalar<Taps>(coef, line, count, out);
}

bool fir_block_is_vectorised() {
    return false;
}

#endif

template void fir_block_scalar<15>(const int16_t*, const int16_t*, int, int16_t*);
template void fir_block_scalar<31>(const int16_t*, const int16_t*, int, int16_t*);
template void fir_block_vector<15>(const int16_t*, const int16_t*, int, int16_t*);
template void fir_block_vector<31>(const int16_t*, const int16_t*, int, int16_t*);

}  // namespace fsk_detail

fsk_front_end::fsk_front_end(const std::array<int16_t, bp_taps>& bp_coef,
                             const std::array<int16_t, 5>& disc_coef,
                             const std::array<int16_t, lp_taps>& lp_coef)
    : bp_coef_(bp_coef),
      disc_coef_(disc_coef),
      lp_coef_(lp_coef),
      raw_{},
      bp_in_{},
      disc_in_{},
      section_{},
      lp_in_{},
      lp_out_{} {
    clear();
}

void fsk_front_end::clear() {
    std::fill(raw_.begin(), raw_.begin() + norm_window, norm_window_initial);
    std::fill(bp_in_.begin(), bp_in_.begin() + (bp_taps - 1), int16_t{0});
    std::fill(disc_in_.begin(), disc_in_.begin() + 2, int16_t{0});
    std::fill(section_.begin(), section_.begin() + 2, int16_t{0});
    std::fill(lp_in_.begin(), lp_in_.begin() + (lp_taps - 1), int16_t{0});
}

void fsk_front_end::run(const int16_t* raw, int count) {
    std::memcpy(raw_block(), raw, static_cast<size_t>(count) * sizeof(int16_t));
    normalize(count);
    band_pass(count);
    discriminate(count);
    low_pass_filter(count);
}

namespace {

// 32768 stands for the magnitude of -32768.
int32_t magnitude(int16_t v) {
    return abs32(static_cast<int32_t>(v));
}

// Keeps the history entries that stand in front of sample `count` of the block.
template <size_t N>
void keep_history(std::array<int16_t, N>& line, int history, int count) {
    std::memmove(line.data(), line.data() + count, static_cast<size_t>(history) * sizeof(int16_t));
}

}  // namespace

void fsk_front_end::commit(int count) {
    keep_history(raw_, norm_window, count);
    keep_history(bp_in_, bp_taps - 1, count);
    keep_history(disc_in_, 2, count);
    keep_history(section_, 2, count);
    keep_history(lp_in_, lp_taps - 1, count);
}

// Upward-only level control: a window mean |x| below 2048 is raised to read 2048. The window
// holds the 32 newest raw samples, this one included.
void fsk_front_end::normalize(int count) {
    const int16_t* x = raw_block();
    int16_t* out = bp_block();
    int32_t sum = 0;
    for (int i = -norm_window; i < 0; ++i) {
        sum += magnitude(x[i]);
    }
    for (int n = 0; n < count; ++n) {
        const int16_t sample = x[n];
        sum += magnitude(sample) - magnitude(x[n - norm_window]);
        const int32_t mean = std::max(sum >> 5, int32_t{1});
        if (mean >= norm_threshold) {
            out[n] = sample;
            continue;
        }
        // The magnitude of -32768 is taken as 32767, so both signs saturate alike; m / 16 is
        // the Q15 product of 2048 and m, rounded down.
        const int32_t scaled = std::min(magnitude(sample), int32_t{32767}) >> 4;
        const int16_t q = fsk_detail::normaliser_quotient(scaled, mean);
        out[n] = sample < 0 ? static_cast<int16_t>(-q) : q;
    }
}

void fsk_front_end::band_pass(int count) {
    fsk_detail::fir_block_vector<bp_taps>(bp_coef_.data(), bp_in_.data(), count, disc_block());
}

// acc(n) = c0 x(n) + c1 x(n-1) + c2 x(n-2) + c3 acc(n-1) + c4 acc(n-2), each term a narrowed
// Q15 product, summed with 16-bit wrap-around (so in any order); the output is acc(n) x(n).
void fsk_front_end::discriminate(int count) {
    const int16_t* x = disc_block();
    int16_t* acc = section_.data() + 2;
    int16_t* out = lp_block();
    const int16_t c0 = disc_coef_[0];
    const int16_t c1 = disc_coef_[1];
    const int16_t c2 = disc_coef_[2];
    const int16_t c3 = disc_coef_[3];
    const int16_t c4 = disc_coef_[4];
    int16_t y1 = acc[-1];
    int16_t y2 = acc[-2];
    for (int n = 0; n < count; ++n) {
        const int16_t forward = static_cast<int16_t>(
            q15_mul_16(c0, x[n]) + q15_mul_16(c1, x[n - 1]) + q15_mul_16(c2, x[n - 2]));
        const int16_t y = static_cast<int16_t>(forward + q15_mul_16(c3, y1) + q15_mul_16(c4, y2));
        acc[n] = y;
        y2 = y1;
        y1 = y;
        out[n] = q15_mul_16(y, x[n]);
    }
}

int16_t fsk_front_end::normalize_one(int16_t sample) {
    raw_block()[0] = sample;
    normalize(1);
    keep_history(raw_, norm_window, 1);
    return bp_block()[0];
}

int16_t fsk_front_end::band_pass_one(int16_t value) {
    bp_block()[0] = value;
    band_pass(1);
    keep_history(bp_in_, bp_taps - 1, 1);
    return disc_block()[0];
}

int16_t fsk_front_end::discriminate_one(int16_t value) {
    disc_block()[0] = value;
    discriminate(1);
    keep_history(disc_in_, 2, 1);
    keep_history(section_, 2, 1);
    return lp_block()[0];
}

int16_t fsk_front_end::low_pass_one(int16_t value) {
    lp_block()[0] = value;
    low_pass_filter(1);
    keep_history(lp_in_, lp_taps - 1, 1);
    return lp_out_[0];
}

void fsk_front_end::low_pass_filter(int count) {
    fsk_detail::fir_block_vector<lp_taps>(lp_coef_.data(), lp_in_.data(), count, lp_out_.data());
}

}  // namespace vornak
