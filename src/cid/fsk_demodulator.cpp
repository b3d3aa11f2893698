#include "cid/fsk_demodulator.h"

#include "cid/tones.h"

namespace vornak_cid::detail {
namespace {

// 1250 Hz = 8000 * 5 / 32, 2150 Hz = 8000 * 43 / 160: whole periods, so one table of 160
// samples holds both, exactly, and no phase accumulates error. Each entry holds the mark's and
// the space's e^(-j w n) in Q14, over 8 (see process), as single precision.
using lane4 = float __attribute__((vector_size(16)));
constexpr auto mark_oscillator = oscillator_q14<32>(5);
constexpr auto space_oscillator = oscillator_q14<160>(43);
constexpr size_t period = 160;

struct oscillator_table {
    std::array<std::array<float, 4>, period> entries;
};
constexpr oscillator_table make_oscillators() {
    oscillator_table t{};
    for (size_t n = 0; n < period; ++n) {
        const phasor_q14 m = mark_oscillator[n % 32];
        const phasor_q14 s = space_oscillator[n];
        t.entries[n] = {static_cast<float>(m.re) * 0.125F, static_cast<float>(m.im) * 0.125F,
                        static_cast<float>(s.re) * 0.125F, static_cast<float>(s.im) * 0.125F};
    }
    return t;
}
constexpr oscillator_table oscillators = make_oscillators();

constexpr float window_f = fsk_demodulator::window;
// 40 % of a pure tone's power: (mark + space) >= 0.2 window energy.
constexpr float in_band_fifths = 5.0F;
constexpr float mark_over_space = 4.0F;  // 6 dB
constexpr float power_scale = 1.0F / (2048.0F * 2048.0F);

}  // namespace

fsk_demodulator::fsk_demodulator() {
    reset();
}

void fsk_demodulator::reset() {
    products_.fill(lane4i{});
    sums_ = lane4i{};
    squares_.fill(0);
    sum_squares_ = 0;
    slot_ = 0;
    phase_ = 0;
}

void fsk_demodulator::process(std::span<const int16_t> in, std::span<fsk_point> out) {
    // The state in locals: the stores to out may alias any member (bool), so the compiler
    // would load them again after each.
    std::array<lane4i, 8> products = products_;
    std::array<int32_t, 8> squares = squares_;
    lane4i sums = sums_;
    int64_t sum_squares = sum_squares_;
    uint32_t slot = slot_;
    uint32_t phase = phase_;
    for (size_t i = 0; i < in.size(); ++i) {
        const int32_t x = in[i];
        const std::array<float, 4>& o = oscillators.entries[phase];
        phase = phase == period - 1 ? 0 : phase + 1;
        // x times the Q14 phasors over 8: below 2^26, so that seven of them sum exactly in 32
        // bits. The product is rounded once (single precision) and truncated to an integer;
        // from there on the window's sums are exact.
        const lane4 c{o[0], o[1], o[2], o[3]};
        const lane4i fresh = __builtin_convertvector(static_cast<float>(x) * c, lane4i);
        // The slot seven samples back leaves the window as this one enters.
        const uint32_t old = (slot + 1) & ring_mask;
        sums += fresh - products[old];
        products[slot] = fresh;
        const int32_t sq = x * x;
        sum_squares += sq - squares[old];
        squares[slot] = sq;
        slot = old;

        const lane4 f = __builtin_convertvector(sums, lane4);
        const lane4 p = f * f;
        // The powers in the units of unit phasors: (8 / 2^14)^2.
        const float mark = (p[0] + p[1]) * power_scale;
        const float space = (p[2] + p[3]) * power_scale;
        const float band = mark + space;
        const auto energy = static_cast<float>(sum_squares);
        const bool in_band =
            band >= fsk_demodulator::carrier_floor && band * in_band_fifths >= energy * window_f;
        out[i] = {mark - space, band, in_band, in_band && mark >= mark_over_space * space};
    }
    products_ = products;
    squares_ = squares;
    sums_ = sums;
    sum_squares_ = sum_squares;
    slot_ = slot;
    phase_ = phase;
}

}  // namespace vornak_cid::detail
