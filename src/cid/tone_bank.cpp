#include "cid/tone_bank.h"

#include "cid/tones.h"

namespace vornak_cid::detail {
namespace {

// Tenths of a hertz, in the order of the enumeration.
constexpr std::array<int32_t, tone_count> tenths_hz{6970,  7700, 8520,  9410,  12090, 13360, 14770,
                                                    16330, 4400, 21300, 27500, 12000, 13000};

// The filters run side by side, four to a vector (GCC's and clang's vector types, SSE on x86,
// NEON on ARM): sixteen lanes, the last three idle. Single precision holds a block's state
// (below 2^24) to a part in 10^7; with contraction off, every processor rounds the same way,
// lane by lane.
using lane4 = float __attribute__((vector_size(16)));
constexpr size_t groups = 4;
static_assert(tone_count <= 4 * groups);

constexpr std::array<float, 4 * groups> make_coefficients() {
    std::array<float, 4 * groups> out{};
    for (size_t i = 0; i < tone_count; ++i) {
        out[i] = static_cast<float>(goertzel_coefficient_q14(tenths_hz[i])) / q14_one;
    }
    return out;
}
constexpr std::array<float, 4 * groups> coefficients = make_coefficients();

// sin(2 pi 440 / 8000), for 440 Hz's X.
constexpr auto sas_sine =
    static_cast<float>(cos_turns(int64_t{4} * 4400 - 80000, int64_t{4} * 80000));

// Nothing under a -50 dBm0 sine's energy is analysed.
constexpr int64_t gate = energy_at(-50.0, tone_bank::block);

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
        out.sas_re = 0;
        out.sas_im = 0;
        return;
    }
    std::array<lane4, groups> c{};
    std::array<lane4, groups> s1{};
    std::array<lane4, groups> s2{};
    for (size_t g = 0; g < groups; ++g) {
        c[g] = lane4{coefficients[4 * g], coefficients[4 * g + 1], coefficients[4 * g + 2],
                     coefficients[4 * g + 3]};
    }
    for (const int16_t v : samples) {
        const auto x = static_cast<float>(v);
        for (size_t g = 0; g < groups; ++g) {
            const lane4 s0 = x + c[g] * s1[g] - s2[g];
            s2[g] = s1[g];
            s1[g] = s0;
        }
    }
    for (size_t i = 0; i < tone_count; ++i) {
        const float a = s1[i / 4][i % 4];
        const float b = s2[i / 4][i % 4];
        const float p = a * a + b * b - coefficients[i] * a * b;
        out.power[i] = p > 0 ? static_cast<int64_t>(p) : 0;
    }
    // X = s1 - s2 e^(-j w).
    constexpr auto sas = static_cast<size_t>(tone::sas_440);
    const float a = s1[sas / 4][sas % 4];
    const float b = s2[sas / 4][sas % 4];
    out.sas_re = a - b * coefficients[sas] * 0.5F;
    out.sas_im = b * sas_sine;
}

}  // namespace vornak_cid::detail
