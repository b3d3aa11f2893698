#include "cid/tone_bank.h"

#include "cid/tones.h"

namespace vornak_cid::detail {
namespace {

// Tenths of a hertz, in the order of the enumeration.
constexpr std::array<int32_t, tone_count> tenths_hz{6970,  7700,  8520,  9410,  12090,
                                                    13360, 14770, 16330, 4400,  21300,
                                                    27500, 12000, 13000};

constexpr std::array<int32_t, tone_count> make_coefficients() {
    std::array<int32_t, tone_count> out{};
    for (size_t i = 0; i < tone_count; ++i) {
        out[i] = goertzel_coefficient_q14(tenths_hz[i]);
    }
    return out;
}
constexpr std::array<int32_t, tone_count> coefficients = make_coefficients();

// Nothing under a -50 dBm0 sine's energy is analysed.
constexpr int64_t gate = energy_at(-50.0, tone_bank::block);

// The filter's state grows at most by 32768 / sin(w) a sample, 2^24 over a block at 440 Hz
// (the lowest tone): the state fits 32 bits, a coefficient times the state 40.
int64_t goertzel_power(std::span<const int16_t> x, int32_t coefficient) {
    int64_t s1 = 0;
    int64_t s2 = 0;
    for (const int16_t v : x) {
        const int64_t s0 = v + ((coefficient * s1) >> 14) - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - ((coefficient * s1) >> 14) * s2;
}

}  // namespace

int64_t tone_block::share_q16(tone t) const {
    if (energy <= 0) {
        return 0;
    }
    // 2 |X|^2 / (n energy): |X|^2 is below 2^49, so 2^17 times it fits.
    return (of(t) << 17) / (energy * tone_bank::block);
}

void tone_bank::analyse(std::span<const int16_t> samples, int64_t start, tone_block& out) {
    out.start = start;
    int64_t energy = 0;
    for (const int16_t v : samples) {
        energy += int64_t{v} * v;
    }
    out.energy = energy;
    out.measured = energy >= gate && samples.size() == block;
    if (!out.measured) {
        out.power.fill(0);
        return;
    }
    for (size_t i = 0; i < tone_count; ++i) {
        out.power[i] = goertzel_power(samples, coefficients[i]);
    }
}

}  // namespace vornak_cid::detail
