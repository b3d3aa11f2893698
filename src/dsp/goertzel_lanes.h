// The DTMF detector's eight Goertzel resonators run side by side over a frame: for each sample
// x and each tone k, s(n) = sat16(sat16(sat16(x - s(n-2)) + t) + t) with t the narrowed Q15
// product of coef[k] and s(n-1), the eight tones as the eight lanes of q15_lanes (a unit test
// holds them to the recurrence written out, on random and extreme input). Every coefficient is
// at least q15_lanes::lane_factor_min, as the key tones' cosines are. Pure functions of their
// arguments.
#ifndef VORNAK_DSP_GOERTZEL_LANES_H
#define VORNAK_DSP_GOERTZEL_LANES_H

#include <cstdint>

#include "dsp/q15_lanes.h"

namespace vornak::goertzel {

inline constexpr int lanes = q15_lanes::width;

// The resonators' state: one sample back and two samples back, by tone.
struct lane_state {
    int16_t s_prev1[lanes];
    int16_t s_prev2[lanes];
};

// beside() is called once a sample: one step of other work that the loop carries along.
inline void no_side_work() {}

// count samples of x through the resonators, all eight tones in one step.
template <typename Beside = void (*)()>
void run(const int16_t* coef, const int16_t* x, int count, lane_state& s,
         Beside beside = no_side_work) {
    const q15_lanes::factors c = q15_lanes::load_factors(coef);
    q15_lanes::lanes s1 = q15_lanes::load(s.s_prev1);
    q15_lanes::lanes s2 = q15_lanes::load(s.s_prev2);
    for (int n = 0; n < count; ++n) {
        beside();
        // The doubled term is the same product added twice, saturating after each addition.
        const q15_lanes::lanes t = q15_lanes::mul_16(c, s1);
        q15_lanes::lanes v = q15_lanes::sub_sat(q15_lanes::splat(x[n]), s2);
        v = q15_lanes::add_sat(v, t);
        v = q15_lanes::add_sat(v, t);
        s2 = s1;
        s1 = v;
    }
    q15_lanes::store(s.s_prev1, s1);
    q15_lanes::store(s.s_prev2, s2);
}

}  // namespace vornak::goertzel

#endif
