/*
 * Copies sample ranges out of a stream by absolute sample number. A request takes what it can from
 * the ring at once and leaves the rest to later add calls, which extend the open clips from each
 * new piece before the ring takes it in.
 */
#include "call_page/clip_cutter.h"

#include <algorithm>

namespace kivo_decode {

clip_cutter::clip_cutter(size_t history) : ring_(std::max<size_t>(1, history)) {}

void clip_cutter::add(std::span<const int16_t> samples) {
    const auto start = seen_;
    const auto count = static_cast<int64_t>(samples.size());
    // Reads from the piece, not the ring, so a piece longer than the history still leaves no gap
    // in a clip.
    for (open_clip& c : open_) {
        clip& out = clips_[c.index];
        const int64_t from = out.first + static_cast<int64_t>(out.samples.size());
        const int64_t to = std::min(c.end, start + count);
        for (int64_t n = from; n < to; ++n) {
            out.samples.push_back(samples[static_cast<size_t>(n - start)]);
        }
    }
    std::erase_if(open_, [&](const open_clip& c) { return c.end <= start + count; });
    const auto size = static_cast<int64_t>(ring_.size());
    for (const int16_t s : samples) {
        ring_[static_cast<size_t>(seen_ % size)] = s;
        ++seen_;
    }
}

size_t clip_cutter::request(int64_t first, int64_t end) {
    const int64_t oldest = std::max<int64_t>(0, seen_ - static_cast<int64_t>(ring_.size()));
    clip c;
    // With a history of 100 and 250 samples seen, request(120, 300) starts at 150, copies 150 to
    // 249 and stays open until 300.
    c.first = std::max(first, oldest);
    const int64_t held_end = std::min(end, seen_);
    for (int64_t n = c.first; n < held_end; ++n) {
        c.samples.push_back(ring_[static_cast<size_t>(n % static_cast<int64_t>(ring_.size()))]);
    }
    clips_.push_back(std::move(c));
    const size_t index = clips_.size() - 1;
    if (end > seen_) {
        open_.push_back(open_clip{index, end});
    }
    return index;
}

}  // namespace kivo_decode
