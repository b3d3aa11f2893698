// Both 1200 bit/s caller-ID modems through one pair of correlators. Bell 202 (1200/2200 Hz) and
// V.23 (1300/2100 Hz) share their centre, 1700 Hz, so one correlator at 1250 Hz catches either
// mark and one at 2150 Hz either space, each 50 Hz off, where a window of seven samples (about
// one bit) loses 0.03 dB. For every sample the demodulator gives the two correlations' powers
// over the seven samples that end with it, as their difference and sum, and whether the window
// holds a carrier (in band) and a mark. Which modem it is, the tone bank tells from the mark.
// The four correlation parts side by side in one vector, summed over the window in exact
// integers; single precision only for the powers.
#ifndef VORNAK_CID_FSK_DEMODULATOR_H
#define VORNAK_CID_FSK_DEMODULATOR_H

#include <array>
#include <cstdint>
#include <span>

#include "cid/tones.h"

namespace vornak_cid::detail {

struct fsk_point {
    float d;     // mark power minus space power
    float band;  // mark power plus space power
    // The window holds a carrier: the two powers come to at least 40 % of what a pure tone of
    // its energy gives (noise gives about 57 %, a bit's middle 100 %, a bit edge about 50 %)
    // and to a tone of -50 dBm0 or more.
    bool in_band;
    bool mark;  // in band, and the mark power 6 dB over the space power
};

class fsk_demodulator {
public:
    static constexpr int32_t window = 7;  // samples: 1.05 bit
    // The window's middle lies this many samples before its last one.
    static constexpr int32_t delay = (window - 1) / 2;
    // A carrier: the two powers come to those of a tone at -50 dBm0 filling the window,
    // (window A / 2)^2.
    static constexpr float carrier_floor =
        static_cast<float>(energy_at(-50.0, window)) * static_cast<float>(window) / 2.0F;

    fsk_demodulator();
    void reset();
    // out[i] for the window that ends with in[i]; out has in's size.
    void process(std::span<const int16_t> in, std::span<fsk_point> out);

private:
    using lane4 = float __attribute__((vector_size(16)));
    using lane4i = int32_t __attribute__((vector_size(16)));
    static constexpr uint32_t ring_mask = 7;

    // The last eight products x e^(-j w n) (mark re, im, space re, im) and their sums over the
    // window, and the squares x^2 with theirs.
    std::array<lane4i, 8> products_{};
    lane4i sums_{};
    std::array<int32_t, 8> squares_{};
    int64_t sum_squares_ = 0;
    uint32_t slot_ = 0;
    uint32_t phase_ = 0;  // 0 to 159: both tones repeat every 160 samples
};

}  // namespace vornak_cid::detail

#endif
