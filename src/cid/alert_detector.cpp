#include "cid/alert_detector.h"

#include <algorithm>
#include <cmath>

#include "cid/tones.h"

namespace vornak_cid::detail {
namespace {

constexpr int64_t tone_floor = goertzel_power_at(-50.0, tone_bank::block);
// Shares of the block's energy, as fractions of 2^16.
constexpr int64_t pair_share_q16 = 32768;  // 1/2
constexpr int64_t sas_share_q16 = 52429;   // 4/5
// A block of the pair: neither tone more than 10 dB under the other (the run's twist is checked
// on its full blocks).
constexpr int64_t block_twist = 10;

// The limits, in samples and dB.
constexpr int64_t ms = 8;
constexpr int64_t dual_shortest = 70 * ms;
constexpr int64_t dual_longest = 115 * ms;
constexpr int64_t sas_shortest = 80 * ms;
constexpr int64_t sas_longest = 1100 * ms;
// Decided on the Goertzel powers; the levels in dBm0 are for the report alone.
constexpr auto weakest = static_cast<double>(goertzel_power_at(-44.0, tone_bank::block));
constexpr double dual_twist = power_ratio(7.0);

bool dual_block(const tone_block& b) {
    const int64_t low = b.of(tone::alert_2130);
    const int64_t high = b.of(tone::alert_2750);
    return b.measured && low >= tone_floor && high >= tone_floor && low <= high * block_twist &&
           high <= low * block_twist &&
           b.share_q16(tone::alert_2130) + b.share_q16(tone::alert_2750) >= pair_share_q16;
}

bool sas_block(const tone_block& b) {
    return b.measured && b.of(tone::sas_440) >= tone_floor &&
           b.share_q16(tone::sas_440) >= sas_share_q16;
}

}  // namespace

void alert_detector::reset() {
    dual_ = {};
    sas_ = {};
}

void alert_detector::extend(run& r, const tone_block& b, tone first, tone second, bool two) {
    std::array<double, 2> amplitude{std::sqrt(static_cast<double>(b.of(first))),
                                    two ? std::sqrt(static_cast<double>(b.of(second))) : 0.0};
    if (!r.open) {
        r = {};
        r.open = true;
        r.start = b.start;
        r.first = amplitude;
    }
    ++r.blocks;
    r.last = amplitude;
    for (size_t i = 0; i < 2; ++i) {
        r.peak[i] = std::max(r.peak[i], amplitude[i]);
        r.sum[i] += amplitude[i];
    }
}

std::optional<detected_alert> alert_detector::close(run& r, alert_kind kind, bool two) {
    if (!r.open) {
        return std::nullopt;
    }
    r.open = false;
    if (r.blocks < 2) {
        return std::nullopt;
    }
    // The length is the blocks' amplitudes in units of the full one, averaged over the tones.
    const size_t tones = two ? 2 : 1;
    double filled = 0;
    double lead = 0;
    for (size_t i = 0; i < tones; ++i) {
        filled += r.sum[i] / r.peak[i];
        lead += 1.0 - r.first[i] / r.peak[i];
    }
    filled /= static_cast<double>(tones);
    lead /= static_cast<double>(tones);
    detected_alert a;
    a.kind = kind;
    a.start = r.start + static_cast<int64_t>(std::lround(lead * tone_bank::block));
    a.end = a.start + static_cast<int64_t>(std::lround(filled * tone_bank::block));
    // The levels from the largest amplitude, a full block's.
    for (size_t i = 0; i < tones; ++i) {
        a.dbm0[i] = tone_dbm0(r.peak[i] * r.peak[i], tone_bank::block);
    }
    const int64_t length = a.end - a.start;
    const bool dual = kind == alert_kind::dual_tone;
    const int64_t shortest = dual ? dual_shortest : sas_shortest;
    const int64_t longest = dual ? dual_longest : sas_longest;
    if (length < shortest || length > longest) {
        return std::nullopt;
    }
    const std::array<double, 2> power{r.peak[0] * r.peak[0], r.peak[1] * r.peak[1]};
    for (size_t i = 0; i < tones; ++i) {
        if (power[i] < weakest) {
            return std::nullopt;
        }
    }
    if (dual && (power[0] > power[1] * dual_twist || power[1] > power[0] * dual_twist)) {
        return std::nullopt;
    }
    return a;
}

std::optional<detected_alert> alert_detector::push(const tone_block& b) {
    std::optional<detected_alert> ended;
    if (dual_block(b)) {
        extend(dual_, b, tone::alert_2130, tone::alert_2750, true);
    } else {
        ended = close(dual_, alert_kind::dual_tone, true);
    }
    if (sas_block(b)) {
        extend(sas_, b, tone::sas_440, tone::sas_440, false);
    } else if (auto sas = close(sas_, alert_kind::subscriber_alerting, false)) {
        ended = sas;
    }
    return ended;
}

std::optional<detected_alert> alert_detector::finish() {
    if (auto dual = close(dual_, alert_kind::dual_tone, true)) {
        return dual;
    }
    return close(sas_, alert_kind::subscriber_alerting, false);
}

}  // namespace vornak_cid::detail
