// Both 1200 bit/s caller-ID modems through one pair of correlators. Bell 202 (1200/2200 Hz) and
// V.23 (1300/2100 Hz) share their centre, 1700 Hz, so one correlator at 1250 Hz catches either
// mark and one at 2150 Hz either space, each 50 Hz off, where a window of seven samples (about
// one bit) loses 0.03 dB. For every sample the demodulator gives the power of each correlation
// over the seven samples that end with it, and their plain energy, all in exact integers.
// Which modem it is, the framer's caller finds out from the mark tone (tone_bank).
#ifndef VORNAK_CID_FSK_DEMODULATOR_H
#define VORNAK_CID_FSK_DEMODULATOR_H

#include <array>
#include <cstdint>
#include <span>

namespace vornak_cid::detail {

struct fsk_point {
    int64_t mark;    // |sum of x e^(-j w_mark n)|^2 over the window, x in Q14 >> 3 units
    int64_t space;   // the same at the space frequency
    int64_t energy;  // sum of x^2 over the window
};

class fsk_demodulator {
public:
    static constexpr int32_t window = 7;  // samples: 1.05 bit
    // The window's middle lies this many samples before its last one.
    static constexpr int32_t delay = (window - 1) / 2;
    // A pure tone at either frequency gives mark (or space) = energy * window * 2^21: the
    // oscillators are Q14 and each product is shifted right by 3 before it is summed.
    static constexpr int32_t power_shift = 21;

    fsk_demodulator();
    void reset();
    // out[i] for the window that ends with in[i]; out has in's size.
    void process(std::span<const int16_t> in, std::span<fsk_point> out);

private:
    static constexpr uint32_t ring_mask = 7;

    // The last eight products (mark re, im, space re, im), their sums over the window, and the
    // squares of the samples with their sum.
    std::array<std::array<int32_t, 4>, 8> ring_{};
    std::array<int32_t, 4> sums_{};
    std::array<int32_t, 8> squares_{};
    int64_t sum_squares_ = 0;
    uint32_t slot_ = 0;
    uint32_t mark_phase_ = 0;   // 0 to 31: 1250 Hz repeats every 32 samples
    uint32_t space_phase_ = 0;  // 0 to 159: 2150 Hz every 160
};

}  // namespace vornak_cid::detail

#endif
