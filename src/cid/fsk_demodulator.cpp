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

}  // namespace

fsk_demodulator::fsk_demodulator() {
    reset();
}

void fsk_demodulator::reset() {
    for (auto& slot : ring_) {
        slot.fill(0);
    }
    sums_.fill(0);
    squares_.fill(0);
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

        // The slot seven samples back leaves the window as the new one enters. The four
        // products side by side, as one vector where the processor has them.
        const uint32_t old = (slot_ + 1) & ring_mask;
        const std::array<int32_t, 4> c{m.re, m.im, s.re, s.im};
        std::array<int32_t, 4>& fresh = ring_[slot_];
        const std::array<int32_t, 4>& leaving = ring_[old];
        for (size_t k = 0; k < 4; ++k) {
            fresh[k] = (x * c[k]) >> product_shift;  // arithmetic: towards minus infinity
            sums_[k] += fresh[k] - leaving[k];
        }
        const int32_t sq = x * x;
        sum_squares_ += sq - squares_[old];
        squares_[slot_] = sq;
        slot_ = old;

        const auto mre = static_cast<int64_t>(sums_[0]);
        const auto mim = static_cast<int64_t>(sums_[1]);
        const auto sre = static_cast<int64_t>(sums_[2]);
        const auto sim = static_cast<int64_t>(sums_[3]);
        out[i] = {mre * mre + mim * mim, sre * sre + sim * sim, sum_squares_};
    }
}

}  // namespace vornak_cid::detail
