#include "cid/alert_detector.h"

#include <algorithm>
#include <cmath>

#include "cid/tones.h"

namespace vornak_cid::detail {
namespace {

constexpr int64_t tone_floor = goertzel_power_at(-50.0, tone_bank::block);
// Shares of the block's energy, as fractions of 2^16.
constexpr int64_t pair_share_q16 = 32768;  // 1/2
constexpr int64_t sas_share_q16 = 58982;   // 9/10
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

// How far a 440 Hz tone turns in a block, 2 pi 440 102 / 8000, as cos and sin; and the tangent
// of how much further a tone 1.5 % off (6.6 Hz) turns, 2 pi 6.6 102 / 8000.
constexpr int64_t block = tone_bank::block;
constexpr double sas_turn_cos = cos_turns(4400 * block, 80000);
constexpr int64_t quarter = 4;
constexpr double sas_turn_sin = cos_turns(quarter * 4400 * block - 80000, quarter * 80000);
constexpr double sas_off_tan =
    cos_turns(quarter * 66 * block - 80000, quarter * 80000) / cos_turns(66 * block, 80000);

bool sas_block(const tone_block& b) {
    return b.measured && b.of(tone::sas_440) >= tone_floor &&
           b.share_q16(tone::sas_440) >= sas_share_q16;
}

}  // namespace

bool alert_detector::near_440(double re, double im) {
    // The turn without 440 Hz's own: what is left is the tone's distance from 440 Hz.
    const double left_re = re * sas_turn_cos + im * sas_turn_sin;
    const double left_im = im * sas_turn_cos - re * sas_turn_sin;
    return left_re > 0 && std::fabs(left_im) <= sas_off_tan * left_re;
}

void alert_detector::turn(run& r, const tone_block& b) {
    const double re = b.sas_re;
    const double im = b.sas_im;
    if (r.blocks > 1) {
        // Every block against the one before: a voice or an instrument that glides through
        // 440 Hz strays in some of them, the signal in none.
        r.off_440 = r.off_440 || !near_440(re * r.x_re + im * r.x_im, im * r.x_re - re * r.x_im);
    }
    r.x_re = re;
    r.x_im = im;
}

void alert_detector::reset() {
    dual_ = {};
    sas_ = {};
    previous_pair_ = {};
    previous_single_ = {};
}

std::array<double, 2> alert_detector::amplitudes(const tone_block& b, tone first, tone second,
                                                 bool two) {
    return {std::sqrt(static_cast<double>(b.of(first))),
            two ? std::sqrt(static_cast<double>(b.of(second))) : 0.0};
}

void alert_detector::extend(run& r, const std::array<double, 2>& amplitude, int64_t start,
                            int64_t energy, const std::array<double, 2>& before) {
    if (!r.open) {
        r = {};
        r.open = true;
        r.start = start;
        r.first = amplitude;
        r.before = before;
    }
    ++r.blocks;
    r.last = amplitude;
    for (size_t i = 0; i < 2; ++i) {
        r.peak[i] = std::max(r.peak[i], amplitude[i]);
        r.sum[i] += amplitude[i];
    }
    if (energy > r.energy) {
        r.energy = energy;
        r.energy_split = amplitude;
    }
}

namespace {

// How full a neighbouring block is with the run's tones: their amplitudes in units of the full
// ones, when the tones agree on it (a tone that starts or stops fills both alike); else none.
double neighbour_fill(const std::array<double, 2>& amplitude, const std::array<double, 2>& peak,
                      size_t tones) {
    double low = 1.0;
    double high = 0.0;
    for (size_t i = 0; i < tones; ++i) {
        const double f = peak[i] > 0 ? amplitude[i] / peak[i] : 0.0;
        low = std::min(low, f);
        high = std::max(high, f);
    }
    return high <= 1.1 && high - low <= 0.2 ? std::min(1.0, (low + high) / 2) : 0.0;
}

}  // namespace

std::optional<detected_alert> alert_detector::close(run& r, alert_kind kind, bool two,
                                                    const std::array<double, 2>& after) {
    if (!r.open) {
        return std::nullopt;
    }
    r.open = false;
    if (r.blocks < 2) {
        return std::nullopt;
    }
    // The length is the blocks' amplitudes in units of a full one's, averaged over the tones,
    // with the parts of the blocks on either side that the tones fill (under half a block's
    // worth, the tones hold too little of such a block's energy for it to join the run). A full
    // block's amplitude is the mean of the blocks within the run: one block to the next it
    // varies by a few per cent, with the tone's phase against the block.
    const size_t tones = two ? 2 : 1;
    std::array<double, 2> full = r.peak;
    if (r.blocks >= 3) {
        for (size_t i = 0; i < tones; ++i) {
            full[i] = (r.sum[i] - r.first[i] - r.last[i]) / (r.blocks - 2);
        }
    }
    double filled = 0;
    double first = 0;
    for (size_t i = 0; i < tones; ++i) {
        filled += r.sum[i] / full[i];
        first += std::min(1.0, r.first[i] / full[i]);
    }
    filled /= static_cast<double>(tones);
    first /= static_cast<double>(tones);
    const double lead = neighbour_fill(r.before, full, tones);
    const double trail = neighbour_fill(after, full, tones);
    detected_alert a;
    a.kind = kind;
    const double begins = lead > 0 ? -lead : 1.0 - first;  // in blocks from the run's start
    a.start = r.start + static_cast<int64_t>(std::lround(begins * tone_bank::block));
    a.end = a.start + static_cast<int64_t>(std::lround((filled + lead + trail) * tone_bank::block));
    // Each tone's level: the fullest block's mean power, split between the tones as their
    // filters saw them (a filter alone reads a tone 1 % off its frequency 1 to 2 dB low).
    double split = 0;
    for (size_t i = 0; i < tones; ++i) {
        split += r.energy_split[i] * r.energy_split[i];
    }
    for (size_t i = 0; i < tones; ++i) {
        const double share = split > 0 ? r.energy_split[i] * r.energy_split[i] / split : 0.0;
        a.dbm0[i] = mean_power_dbm0(static_cast<double>(r.energy) * share / tone_bank::block);
    }
    if (kind == alert_kind::subscriber_alerting && r.off_440) {
        return std::nullopt;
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
    const std::array<double, 2> pair = amplitudes(b, tone::alert_2130, tone::alert_2750, true);
    const std::array<double, 2> single = amplitudes(b, tone::sas_440, tone::sas_440, false);
    if (dual_block(b)) {
        extend(dual_, pair, b.start, b.energy, previous_pair_);
    } else {
        ended = close(dual_, alert_kind::dual_tone, true, pair);
    }
    if (sas_block(b)) {
        extend(sas_, single, b.start, b.energy, previous_single_);
        turn(sas_, b);
    } else if (auto sas = close(sas_, alert_kind::subscriber_alerting, false, single)) {
        ended = sas;
    }
    previous_pair_ = pair;
    previous_single_ = single;
    return ended;
}

std::optional<detected_alert> alert_detector::finish() {
    if (auto dual = close(dual_, alert_kind::dual_tone, true, {})) {
        return dual;
    }
    return close(sas_, alert_kind::subscriber_alerting, false, {});
}

}  // namespace vornak_cid::detail
