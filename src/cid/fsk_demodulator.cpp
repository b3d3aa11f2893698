#include "cid/fsk_demodulator.h"

#include "cid/tones.h"

namespace vornak_cid::detail {
namespace {

// 1250 Hz = 8000 * 5 / 32, 2150 Hz = 8000 * 43 / 160: whole periods, so the tables repeat
// exactly and no phase accumulates error.
constexpr auto mark_oscillator = oscillator_q14<32>(5);
constexpr auto space_oscillator = oscillator_q14<160>(43);

// Each x * Q14 product (at most 2^29) is shifted right by 3 before the window sums it: seven of
// them stay below 2^29, and a power below 2^59.
constexpr int32_t product_shift = 3;
static_assert(fsk_demodulator::power_shift == 2 * (14 - product_shift) - 1);

int32_t scaled_product(int32_t x, int16_t c) {
    return (x * c) >> product_shift;  // arithmetic shift: rounds towards minus infinity
}

}  // namespace

fsk_demodulator::fsk_demodulator() {
    reset();
}

void fsk_demodulator::reset() {
    mark_re_.fill(0);
    mark_im_.fill(0);
    space_re_.fill(0);
    space_im_.fill(0);
    squares_.fill(0);
    sum_mark_re_ = sum_mark_im_ = sum_space_re_ = sum_space_im_ = 0;
    sum_squares_ = 0;
    slot_ = 0;
    mark_phase_ = 0;
    space_phase_ = 0;
}

void fsk_demodulator::process(std::span<const int16_t> in, std::span<fsk_point> out) {
    for (size_t i = 0; i < in.size(); ++i) {
        const int32_t x = in[i];
        const phasor_q14 m = mark_oscillator[mark_phase_];
        const phasor_q14 s = space_oscillator[space_phase_];
        mark_phase_ = (mark_phase_ + 1) & 31;
        space_phase_ = space_phase_ == 159 ? 0 : space_phase_ + 1;

        // The slot seven samples back leaves the window as the new one enters.
        const uint32_t old = (slot_ + 1) & ring_mask;
        const int32_t mr = scaled_product(x, m.re);
        const int32_t mi = scaled_product(x, m.im);
        const int32_t sr = scaled_product(x, s.re);
        const int32_t si = scaled_product(x, s.im);
        const int32_t sq = x * x;
        sum_mark_re_ += mr - mark_re_[old];
        sum_mark_im_ += mi - mark_im_[old];
        sum_space_re_ += sr - space_re_[old];
        sum_space_im_ += si - space_im_[old];
        sum_squares_ += sq - squares_[old];
        mark_re_[slot_] = mr;
        mark_im_[slot_] = mi;
        space_re_[slot_] = sr;
        space_im_[slot_] = si;
        squares_[slot_] = sq;
        slot_ = old;

        const auto mre = static_cast<int64_t>(sum_mark_re_);
        const auto mim = static_cast<int64_t>(sum_mark_im_);
        const auto sre = static_cast<int64_t>(sum_space_re_);
        const auto sim = static_cast<int64_t>(sum_space_im_);
        out[i] = {mre * mre + mim * mim, sre * sre + sim * sim, sum_squares_};
    }
}

}  // namespace vornak_cid::detail
