// Eight Q15 values side by side, with the few operations the decoders' block loops take: one
// SSE2 register where the target has it, eight int16_t with a loop elsewhere, the same bits
// either way (unit tests hold each kernel built on them to its scalar definition). Each
// operation is named for the q15.h helper it computes in every lane, wrapping or saturating as
// that one does. The product by a factor known ahead costs one high-half multiply and at most
// one addition: q15_factor says how. Pure functions of their arguments.
#ifndef VORNAK_DSP_Q15_LANES_H
#define VORNAK_DSP_Q15_LANES_H

#include <cstdint>

#include "dsp/q15.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vornak::q15_lanes {

inline constexpr int width = 8;

// q15_mul_16(c, x) as one high-half product: it is the low 16 bits of floor(c x / 2^15), which
// is the high half of the 32-bit product (2c) x while 2c fits 16 bits (-16384 <= c <= 16383).
// A larger c is taken as c - 32768 (or c + 32768 below -16384), whose double fits, and the whole
// multiple 32768 x / 2^15 = x is added back (or taken off).
struct q15_factor {
    int16_t c;
    int16_t doubled;  // 2c, or 2 (c -+ 32768)
    int16_t whole;    // 0, +1 or -1: multiples of x to add
};
constexpr q15_factor q15_factor_of(int16_t c) {
    if (c >= 16384) {
        return {c, static_cast<int16_t>(2 * (c - 32768)), 1};
    }
    if (c < -16384) {
        return {c, static_cast<int16_t>(2 * (c + 32768)), -1};
    }
    return {c, static_cast<int16_t>(2 * c), 0};
}

// The lowest factor a lane of load_factors may carry: from there up the whole multiple is 0 or
// x, which a mask picks, where -x would take a multiply or two more operations.
inline constexpr int16_t lane_factor_min = -16384;

#if defined(__SSE2__)

using lanes = __m128i;

inline lanes load(const int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(int16_t* p, lanes v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline lanes splat(int16_t v) {
    return _mm_set1_epi16(v);
}

inline lanes add_wrap(lanes a, lanes b) {
    return _mm_add_epi16(a, b);
}
inline lanes sub_wrap(lanes a, lanes b) {
    return _mm_sub_epi16(a, b);
}
// paddsw and psubsw: sat16 of the exact sum and difference.
inline lanes add_sat(lanes a, lanes b) {
    return _mm_adds_epi16(a, b);
}
inline lanes sub_sat(lanes a, lanes b) {
    return _mm_subs_epi16(a, b);
}

// q15_mul_16(F.c, x) in each lane, for a factor fixed at compile time: any factor.
template <q15_factor F>
lanes mul_16(lanes x) {
    const lanes high = _mm_mulhi_epi16(x, splat(F.doubled));
    if constexpr (F.whole > 0) {
        return _mm_add_epi16(high, x);
    } else if constexpr (F.whole < 0) {
        return _mm_sub_epi16(high, x);
    } else {
        return high;
    }
}

// A factor for each lane, each at least lane_factor_min, as q15_factor has it; the whole
// multiple as a mask of x.
struct factors {
    lanes doubled;
    lanes whole_mask;
};
inline factors load_factors(const int16_t* c) {
    alignas(16) int16_t doubled[width];
    alignas(16) int16_t whole_mask[width];
    for (int k = 0; k < width; ++k) {
        const q15_factor f = q15_factor_of(c[k]);
        doubled[k] = f.doubled;
        whole_mask[k] = f.whole > 0 ? int16_t{-1} : int16_t{0};
    }
    return {_mm_load_si128(reinterpret_cast<const __m128i*>(doubled)),
            _mm_load_si128(reinterpret_cast<const __m128i*>(whole_mask))};
}

// q15_mul_16(c, x) in each lane, c from f.
inline lanes mul_16(const factors& f, lanes x) {
    return _mm_add_epi16(_mm_mulhi_epi16(x, f.doubled), _mm_and_si128(x, f.whole_mask));
}

// q15_mul_16(a, b) in each lane, for any a and b: bits 15 to 30 of each product, the high half
// (pmulhw) shifted up by one joined with bit 15 of the low half (pmullw).
inline lanes mul_16(lanes a, lanes b) {
    const __m128i high = _mm_slli_epi16(_mm_mulhi_epi16(a, b), 1);
    const __m128i bit15 = _mm_srli_epi16(_mm_mullo_epi16(a, b), 15);
    return _mm_or_si128(high, bit15);
}

#else

struct lanes {
    int16_t v[width];
};

inline lanes load(const int16_t* p) {
    lanes r;
    for (int k = 0; k < width; ++k) {
        r.v[k] = p[k];
    }
    return r;
}
inline void store(int16_t* p, lanes v) {
    for (int k = 0; k < width; ++k) {
        p[k] = v.v[k];
    }
}
inline lanes splat(int16_t v) {
    lanes r;
    for (int16_t& x : r.v) {
        x = v;
    }
    return r;
}

namespace detail {
template <typename Op>
lanes each(lanes a, lanes b, Op op) {
    lanes r;
    for (int k = 0; k < width; ++k) {
        r.v[k] = op(a.v[k], b.v[k]);
    }
    return r;
}
}  // namespace detail

inline lanes add_wrap(lanes a, lanes b) {
    return detail::each(a, b, q15_add_wrap);
}
inline lanes sub_wrap(lanes a, lanes b) {
    return detail::each(a, b, q15_sub_wrap);
}
inline lanes add_sat(lanes a, lanes b) {
    return detail::each(a, b, [](int16_t x, int16_t y) {
        return static_cast<int16_t>(sat16(int32_t{x} + int32_t{y}));
    });
}
inline lanes sub_sat(lanes a, lanes b) {
    return detail::each(a, b, [](int16_t x, int16_t y) {
        return static_cast<int16_t>(sat16(int32_t{x} - int32_t{y}));
    });
}

// Without the high-half multiply the factors are the Q15 values themselves.
template <q15_factor F>
lanes mul_16(lanes x) {
    return detail::each(splat(F.c), x, q15_mul_16);
}

struct factors {
    lanes c;
};
inline factors load_factors(const int16_t* c) {
    return {load(c)};
}

inline lanes mul_16(const factors& f, lanes x) {
    return detail::each(f.c, x, q15_mul_16);
}
inline lanes mul_16(lanes a, lanes b) {
    return detail::each(a, b, q15_mul_16);
}

#endif

}  // namespace vornak::q15_lanes

#endif
