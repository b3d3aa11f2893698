// The DTMF detector's eight Goertzel resonators run side by side over a frame: for each sample
// x and each tone k, s(n) = sat16(sat16(sat16(x - s(n-2)) + t) + t) with t the narrowed Q15
// product of coef[k] and s(n-1). Eight lanes of 16 bits in one SSE2 register where the target
// has it, the scalar recurrence elsewhere; both give the same bits (a unit test runs them side
// by side on random and extreme input). Pure functions of their arguments.
#ifndef VORNAK_DSP_GOERTZEL_LANES_H
#define VORNAK_DSP_GOERTZEL_LANES_H

#include <cstdint>

#include "dsp/q15.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vornak::goertzel {

inline constexpr int lanes = 8;

// The resonators' state: one sample back and two samples back, by tone.
struct lane_state {
    int16_t s_prev1[lanes];
    int16_t s_prev2[lanes];
};

// beside() is called once a sample: one step of other work that the loop carries along.
inline void no_side_work() {}

template <typename Beside = void (*)()>
void run_scalar(const int16_t* coef, const int16_t* x, int count, lane_state& s,
                Beside beside = no_side_work) {
    for (int n = 0; n < count; ++n) {
        beside();
        for (int k = 0; k < lanes; ++k) {
            // The doubled term is the same product added twice, saturating after each addition.
            const int32_t t = q15_mul_16(coef[k], s.s_prev1[k]);
            int32_t v = sat16(int32_t{x[n]} - s.s_prev2[k]);
            v = sat16(v + t);
            v = sat16(v + t);
            s.s_prev2[k] = s.s_prev1[k];
            s.s_prev1[k] = static_cast<int16_t>(v);
        }
    }
}

#if defined(__SSE2__)

// psubsw and paddsw are sat16 of the exact difference and sum. The product: for a coefficient
// below 16384 the narrowed q15_mul_16(c, s) is the high half of (2c) s (pmulhw); a larger one is
// taken as c - 32768, whose double fits 16 bits, and 32768 s / 2^15 = s is added back.
template <typename Beside = void (*)()>
void run_vector(const int16_t* coef, const int16_t* x, int count, lane_state& s,
                Beside beside = no_side_work) {
    alignas(16) int16_t doubled[lanes];
    alignas(16) int16_t whole[lanes];
    for (int k = 0; k < lanes; ++k) {
        const bool large = coef[k] >= 16384;
        doubled[k] = static_cast<int16_t>(2 * (large ? coef[k] - 32768 : int32_t{coef[k]}));
        whole[k] = large ? int16_t{-1} : int16_t{0};
    }
    // Coefficients below -16384 do not occur (cosines of the key tones are all positive); the
    // scalar loop serves any that did.
    for (int k = 0; k < lanes; ++k) {
        if (coef[k] < -16384) {
            run_scalar(coef, x, count, s, beside);
            return;
        }
    }
    const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(doubled));
    const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(whole));
    __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.s_prev1));
    __m128i s2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.s_prev2));
    for (int n = 0; n < count; ++n) {
        beside();
        const __m128i t = _mm_add_epi16(_mm_mulhi_epi16(s1, d), _mm_and_si128(s1, w));
        __m128i v = _mm_subs_epi16(_mm_set1_epi16(x[n]), s2);
        v = _mm_adds_epi16(v, t);
        v = _mm_adds_epi16(v, t);
        s2 = s1;
        s1 = v;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s.s_prev1), s1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s.s_prev2), s2);
}

inline constexpr bool vectorised = true;

#else

template <typename Beside = void (*)()>
void run_vector(const int16_t* coef, const int16_t* x, int count, lane_state& s,
                Beside beside = no_side_work) {
    run_scalar(coef, x, count, s, beside);
}

inline constexpr bool vectorised = false;

#endif

}  // namespace vornak::goertzel

#endif
