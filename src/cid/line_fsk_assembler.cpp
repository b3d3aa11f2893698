#include "cid/line_fsk_assembler.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "cid/fsk_message.h"
#include "cid/japanese_frame.h"

namespace vornak_cid::detail {
namespace {

// SDMF and MDMF: type, length, 255 data bytes, checksum. Japan: the longest message doubled
// in part, which no network sends; 300 characters are more than any.
constexpr size_t longest_length_byte = 258;
constexpr size_t longest_dle_framed = 300;
constexpr size_t stray_limit = 32;
constexpr size_t capacity = longest_dle_framed + stray_limit;

// The tone bank's blocks.
constexpr int64_t mark_block_samples = 102;
// A channel seizure leads into the marks when its last bit ends this close to them: 3 bits.
constexpr int64_t seizure_slack = 20;

// Retries: decisions weaker than half the full margin are doubtful, and the weakest flip_most of
// them are turned over in every combination. A message with more than twice as many decisions
// weaker than a quarter (near-even ones, which an echo or noise may have turned) is not
// retried: a fix would be a guess. Over 10080 hard trials (both modems and Japan, echoes of
// 10 to 60 ms at -6 dB, 6 to 12 dB S/N) this kept 390 messages and no wrong one, where four
// times as many allowed 709 and five wrong ones.
constexpr int32_t weak_limit_q15 = 16384;
constexpr int32_t very_weak_limit_q15 = 8192;
constexpr size_t flip_most_length_byte = 4;  // 15 combinations
constexpr size_t flip_most_dle_framed = 8;   // 255 combinations

constexpr uint8_t dle_with_parity = 0x90;  // DLE has one bit set, so its parity bit is set
constexpr uint8_t soh_with_parity = 0x81;

bool all_fields_valid(const std::vector<field>& fields) {
    return std::all_of(fields.begin(), fields.end(), [](const field& f) { return f.valid; });
}

}  // namespace

void line_fsk_assembler::results::add(line_result r) {
    if (count < list.size()) {
        list[count++] = std::move(r);
    }
}

line_fsk_assembler::line_fsk_assembler(int64_t byte_gap)
    : byte_gap_(std::max<int64_t>(byte_gap, 1)) {
    chars_.reserve(capacity);
    bytes_.reserve(capacity);
    trial_.reserve(capacity);
}

void line_fsk_assembler::mark_block(int64_t start, int64_t end, fsk_modem modem) {
    mark_chain& last = chains_[chains_next_ == 0 ? chains_.size() - 1 : chains_next_ - 1];
    if (last.end == start && last.end > last.start) {
        last.end = end;  // the run of marks goes on
        last.modem = modem;
        return;
    }
    chains_[chains_next_] = {start, end, modem};
    chains_next_ = (chains_next_ + 1) % chains_.size();
}

const line_fsk_assembler::mark_chain* line_fsk_assembler::marks_before(
    const fsk_character& c) const {
    // The last block of pure mark ends before the start bit, or with the block that holds it
    // (mostly marks when the start bit comes late in it, or when an echo of the marks lies
    // over it).
    const mark_chain* found = nullptr;
    for (const mark_chain& m : chains_) {
        if (m.end > m.start && m.end >= c.start - 2 * mark_block_samples &&
            m.end <= c.start + mark_block_samples && (found == nullptr || m.end > found->end)) {
            found = &m;
        }
    }
    return found;
}

void line_fsk_assembler::open(const fsk_character& c, const mark_chain& marks, bool off_hook) {
    open_ = true;
    layout_ = c.value == dle_with_parity ? layout::dle_framed : layout::length_byte;
    reception_ = {};
    reception_.modem = marks.modem;
    reception_.off_hook = off_hook;
    reception_.format = layout_ == layout::dle_framed
                            ? character_format::seven_data_bits_even_parity
                            : character_format::eight_data_bits;
    // The framer's run of marks begins to the sample, unless noise or an echo broke it after
    // the blocks of marks began.
    const int64_t marks_begin =
        c.marks_start <= marks.start + mark_block_samples ? c.marks_start : marks.start;
    reception_.seizure = c.seizure_end >= 0 && c.seizure_end <= c.start &&
                         c.seizure_end >= marks_begin - seizure_slack;
    first_sample_ = reception_.seizure ? std::min(c.seizure_start, marks_begin) : marks_begin;
    chars_.clear();
    bytes_.clear();
    reported_.reset();
    failed_ = false;
}

void line_fsk_assembler::push(const fsk_character& c, bool off_hook, results& out) {
    if (open_ && c.start - chars_.back().end > byte_gap_) {
        close(out);
    }
    if (!open_) {
        // A message opens with a type byte the parsers know: a character that marks decoded
        // wrongly (noise can make a start bit of them, and then eight ones) opens nothing.
        if (!c.framed || !(known_fsk_type(c.value) || c.value == dle_with_parity)) {
            return;
        }
        const mark_chain* marks = marks_before(c);
        if (marks == nullptr) {
            return;
        }
        open(c, *marks, off_hook);
    }
    chars_.push_back(c);
    bytes_.push_back(c.value);
    if (reported_) {
        if (chars_.size() - *reported_ >= stray_limit) {
            close(out);
        }
        return;
    }
    if (!failed_) {
        check_complete(out);
    }
    const size_t longest = layout_ == layout::dle_framed ? longest_dle_framed : longest_length_byte;
    if (!reported_ && chars_.size() >= longest) {
        close(out);
    }
}

void line_fsk_assembler::expire(int64_t now, results& out) {
    if (open_ && now - chars_.back().end > byte_gap_) {
        close(out);
    }
}

void line_fsk_assembler::finish(results& out) {
    close(out);
}

std::optional<size_t> line_fsk_assembler::frame_length(std::span<const uint8_t> bytes) const {
    if (layout_ == layout::dle_framed) {
        const size_t n = find_layout(bytes).frame_length();
        return n > 0 ? std::optional<size_t>(n) : std::nullopt;
    }
    if (bytes.size() < 2 || bytes.size() < size_t{bytes[1]} + 3) {
        return std::nullopt;
    }
    return size_t{bytes[1]} + 3;
}

void line_fsk_assembler::check_complete(results& out) {
    const std::optional<size_t> length = frame_length(bytes_);
    if (!length) {
        return;
    }
    if (check_passes(std::span(bytes_).first(*length))) {
        out.add(result(bytes_, *length, 0, 0));
        reported_ = *length;
    } else {
        failed_ = true;
    }
}

bool line_fsk_assembler::check_passes(std::span<const uint8_t> frame) const {
    if (layout_ == layout::dle_framed) {
        return japanese_frame_passes(frame);
    }
    uint8_t sum = 0;
    for (const uint8_t b : frame) {
        sum = static_cast<uint8_t>(sum + b);  // modulo 256: a right message sums to 0
    }
    return sum == 0;
}

bool line_fsk_assembler::passes(std::span<const uint8_t> bytes, size_t& count) const {
    const std::optional<size_t> length = frame_length(bytes);
    if (!length) {
        return false;
    }
    count = *length;
    const std::span<const uint8_t> frame = bytes.first(count);
    if (!check_passes(frame)) {
        return false;
    }
    if (layout_ == layout::dle_framed) {
        const japanese_message m = parse_japanese_message(frame);
        return m.outcome == verdict::ok && all_fields_valid(m.fields);
    }
    const fsk_message m = parse_fsk_message(frame);
    return m.outcome == verdict::ok && m.layout != fsk_layout::unknown &&
           all_fields_valid(m.fields);
}

size_t line_fsk_assembler::weakest_doubts(doubts& weakest) const {
    static_assert(flip_most_dle_framed <= most_flips && flip_most_length_byte <= most_flips);
    const bool dle_framed = layout_ == layout::dle_framed;
    const size_t flip_most = dle_framed ? flip_most_dle_framed : flip_most_length_byte;
    // The doubtful decisions inside the message as received, the weakest flip_most of them
    // kept in order; the type byte of an SDMF or MDMF message stays, as it chose the layout.
    size_t kept = 0;
    size_t very_doubtful = 0;
    const size_t end = frame_length(bytes_).value_or(bytes_.size());
    for (size_t i = dle_framed ? 0 : 1; i < end; ++i) {
        for (uint8_t bit = 0; bit < 8; ++bit) {
            const int32_t m = std::abs(int32_t{chars_[i].margins[bit]});
            if (m >= weak_limit_q15) {
                continue;
            }
            very_doubtful += m < very_weak_limit_q15 ? 1 : 0;
            size_t at = std::min(kept, flip_most);
            while (at > 0 && weakest[at - 1].margin > m) {
                if (at < flip_most) {
                    weakest[at] = weakest[at - 1];
                }
                --at;
            }
            if (at < flip_most) {
                weakest[at] = {m, static_cast<uint16_t>(i), bit};
                kept = std::min(kept + 1, flip_most);
            }
        }
    }
    // More near-even decisions than twice the combinations cover: no fix to trust.
    return very_doubtful > 2 * flip_most ? 0 : kept;
}

size_t line_fsk_assembler::cheapest_first(const doubts& weakest, size_t flips,
                                          combinations& order) {
    // Every combination, the cheapest (the smallest sum of margins) first.
    const auto count = static_cast<size_t>((1u << flips) - 1);
    for (size_t mask = 1; mask <= count; ++mask) {
        int32_t cost = 0;
        for (size_t b = 0; b < flips; ++b) {
            if ((mask >> b & 1u) != 0) {
                cost += weakest[b].margin;
            }
        }
        order[mask - 1] = {cost, static_cast<uint16_t>(mask)};
    }
    std::stable_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count),
                     [](const combination& a, const combination& b) { return a.cost < b.cost; });
    return count;
}

bool line_fsk_assembler::retry(results& out) {
    doubts weakest{};
    const size_t flips = weakest_doubts(weakest);
    if (flips == 0) {
        return false;
    }
    combinations order{};
    const size_t count = cheapest_first(weakest, flips, order);
    for (size_t tried = 0; tried < count; ++tried) {
        trial_.assign(bytes_.begin(), bytes_.end());
        const uint16_t mask = order[tried].mask;
        for (size_t b = 0; b < flips; ++b) {
            if ((mask >> b & 1u) != 0) {
                trial_[weakest[b].character] ^= static_cast<uint8_t>(1u << weakest[b].bit);
            }
        }
        size_t length = 0;
        if (passes(trial_, length)) {
            out.add(result(trial_, length, static_cast<uint32_t>(tried + 1),
                           static_cast<uint32_t>(std::popcount(mask))));
            reported_ = length;
            return true;
        }
    }
    tried_ = static_cast<uint32_t>(count);
    return false;
}

line_result line_fsk_assembler::result(std::span<const uint8_t> bytes, size_t count,
                                       uint32_t retries, uint32_t corrected) const {
    line_result r;
    r.first_sample = first_sample_;
    r.last_sample = chars_[count - 1].end;
    fsk_reception reception = reception_;
    reception.retries = retries;
    reception.corrected_bits = corrected;
    for (size_t i = 0; i < count; ++i) {
        for (const int16_t m : chars_[i].margins) {
            reception.doubtful_bits += std::abs(int32_t{m}) < very_weak_limit_q15 ? 1 : 0;
        }
    }
    // The fewest stop bits: whole bit periods between two starts, less the character's nine.
    int64_t fewest = 0;
    for (size_t i = 1; i < count; ++i) {
        const int64_t thirds = 3 * (chars_[i].start - chars_[i - 1].start);
        const int64_t bits = (thirds + fsk_framer::bit_thirds / 2) / fsk_framer::bit_thirds - 9;
        fewest = i == 1 ? bits : std::min(fewest, bits);
    }
    reception.stop_bits = static_cast<uint8_t>(std::clamp<int64_t>(fewest, 1, 255));
    const std::span<const uint8_t> frame = bytes.first(count);
    if (layout_ == layout::dle_framed) {
        r.what = line_japanese_message{reception, parse_japanese_message(frame)};
    } else {
        r.what = line_fsk_message{reception, parse_fsk_message(frame)};
    }
    return r;
}

void line_fsk_assembler::stray(size_t from, size_t to, results& out) const {
    if (from >= to) {
        return;
    }
    line_result r;
    r.first_sample = chars_[from].start;
    r.last_sample = chars_[to - 1].end;
    r.what = stray_bytes{std::vector<uint8_t>(bytes_.begin() + static_cast<std::ptrdiff_t>(from),
                                              bytes_.begin() + static_cast<std::ptrdiff_t>(to))};
    out.add(std::move(r));
}

void line_fsk_assembler::close(results& out) {
    if (!open_) {
        return;
    }
    open_ = false;
    const size_t n = chars_.size();
    tried_ = 0;
    if (!reported_ && failed_) {
        retry(out);
    }
    if (!reported_) {
        // As received. DLE without SOH opens nothing anyone sends: line noise.
        const size_t length = std::min(frame_length(bytes_).value_or(n), n);
        if (layout_ == layout::dle_framed && (n < 2 || bytes_[1] != soh_with_parity)) {
            stray(0, n, out);
            return;
        }
        out.add(result(bytes_, length, tried_, 0));
        reported_ = length;
    }
    stray(*reported_, n, out);
}

}  // namespace vornak_cid::detail
