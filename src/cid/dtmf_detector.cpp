#include "cid/dtmf_detector.h"

#include <algorithm>
#include <array>

#include "cid/tones.h"

namespace vornak_cid::detail {
namespace {

constexpr int64_t tone_floor = goertzel_power_at(-42.0, tone_bank::block);
// Power ratios: 6 dB is 4; either tone may lie 12 dB over the other (15.85). Receivers of keys
// pressed by people take 8 and 4 dB; an echo 6 dB down, in phase with one tone and against the
// other, twists a caller ID's keys by up to 9.5 dB, and a block the key fills in part by more.
constexpr int64_t group_margin = 4;
constexpr int64_t normal_twist_x100 = 1585;
constexpr int64_t reverse_twist_x100 = 1585;
// The pair's share of the block, 60 % as a fraction of 2^16.
constexpr int64_t pair_share_q16 = 39322;
// Three blocks in a row (38 ms; exchanges send keys of 50 ms or more, terminals their
// acknowledgement for 55 to 65 ms) confirm a key, two without it end it.
constexpr int32_t confirm_blocks = 3;
constexpr int32_t release_blocks = 2;
// How long after a key its echo is told from a new press by its power: 150 ms.
constexpr int64_t echo_memory = 1200;

constexpr std::array<std::array<char, 4>, 4> keys{{
    {'1', '2', '3', 'A'},
    {'4', '5', '6', 'B'},
    {'7', '8', '9', 'C'},
    {'*', '0', '#', 'D'},
}};

// The strongest of four tones from first, if it stands group_margin over the other three.
int strongest(const tone_block& b, tone first) {
    const auto base = static_cast<size_t>(first);
    size_t best = 0;
    for (size_t i = 1; i < 4; ++i) {
        if (b.power[base + i] > b.power[base + best]) {
            best = i;
        }
    }
    for (size_t i = 0; i < 4; ++i) {
        if (i != best && b.power[base + i] * group_margin > b.power[base + best]) {
            return -1;
        }
    }
    return static_cast<int>(best);
}

}  // namespace

dtmf_detector::block_key dtmf_detector::key_of(const tone_block& b) {
    if (!b.measured) {
        return {};
    }
    const int row = strongest(b, tone::row_697);
    const int col = strongest(b, tone::col_1209);
    if (row < 0 || col < 0) {
        return {};
    }
    const auto r = static_cast<tone>(static_cast<int>(tone::row_697) + row);
    const auto c = static_cast<tone>(static_cast<int>(tone::col_1209) + col);
    const int64_t pr = b.of(r);
    const int64_t pc = b.of(c);
    if (pr < tone_floor || pc < tone_floor || pr * 100 > pc * normal_twist_x100 ||
        pc * 100 > pr * reverse_twist_x100 || b.share_q16(r) + b.share_q16(c) < pair_share_q16) {
        return {};
    }
    return {keys[static_cast<size_t>(row)][static_cast<size_t>(col)], pr + pc};
}

void dtmf_detector::reset() {
    candidate_ = 0;
    candidate_start_ = 0;
    candidate_blocks_ = 0;
    candidate_misses_ = 0;
    held_ = 0;
    held_start_ = 0;
    held_end_ = 0;
    held_power_ = 0;
    absent_ = 0;
    echo_key_ = 0;
    echo_power_ = 0;
    echo_since_ = 0;
}

std::optional<dtmf_key> dtmf_detector::push(const tone_block& b) {
    block_key found = key_of(b);
    // After a key, the same key at under half its power is its echo (or its fade), not a new
    // press, until another key comes or the line falls quiet (12 dB under the key): an echo
    // 6 dB down fills the pause after a key, and the key and its echo, overlapping, may cancel
    // each other for a block or two.
    if (echo_key_ != 0) {
        const bool quiet = b.energy * tone_bank::block < echo_power_ / 8;
        const bool other = found.key != 0 && found.key != echo_key_;
        if (quiet || other || b.start - echo_since_ > echo_memory) {
            echo_key_ = 0;
        } else if (found.key == echo_key_ && found.power * 2 < echo_power_) {
            found = {};
        }
    }
    const char k = found.key;
    std::optional<dtmf_key> ended;
    if (held_ != 0) {
        if (k == held_ && found.power * 5 < held_power_ * 2) {
            end(b.start, ended);
            return ended;
        }
        if (k == held_) {
            absent_ = 0;
            held_end_ = b.start + tone_bank::block;
            held_power_ = std::max(held_power_, found.power);
        } else if (++absent_ >= release_blocks || (k != 0 && k == candidate_)) {
            end(b.start, ended);
        }
    }
    // One block without the key (an echo's cancelling, a burst of noise) keeps a candidate.
    if (k == 0 && candidate_ != 0 && held_ == 0 && candidate_misses_ == 0) {
        ++candidate_misses_;
        return ended;
    }
    if (k != 0 && k == candidate_) {
        ++candidate_blocks_;
    }
    if (held_ == 0 && k != 0 && k == candidate_ && candidate_blocks_ >= confirm_blocks) {
        held_ = k;
        held_start_ = candidate_start_;
        held_end_ = b.start + tone_bank::block;
        held_power_ = std::max(candidate_power_, found.power);
        absent_ = 0;
    }
    if (k != candidate_) {
        candidate_ = k;
        candidate_start_ = b.start;
        candidate_power_ = found.power;
        candidate_blocks_ = 1;
    }
    candidate_misses_ = 0;
    return ended;
}

void dtmf_detector::end(int64_t now, std::optional<dtmf_key>& ended) {
    ended = dtmf_key{held_, held_start_, held_end_};
    echo_key_ = held_;
    echo_power_ = held_power_;
    echo_since_ = now;
    held_ = 0;
    candidate_ = 0;
    candidate_blocks_ = 0;
}

std::optional<dtmf_key> dtmf_detector::finish() {
    if (held_ == 0) {
        return std::nullopt;
    }
    const dtmf_key k{held_, held_start_, held_end_};
    held_ = 0;
    candidate_ = 0;
    return k;
}

}  // namespace vornak_cid::detail
