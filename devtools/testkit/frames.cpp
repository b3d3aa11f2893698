/*
 * Passes audio through a tool one fixed-size frame at a time and collects what the tool leaves in
 * each frame.
 */
#include "testkit/frames.h"

#include <algorithm>

namespace test {

std::vector<int16_t> feed(IKivoTool& tool, std::span<const int16_t> samples) {
    std::vector<int16_t> out;
    out.reserve(samples.size() + frame_samples);
    for (size_t start = 0; start < samples.size(); start += frame_samples) {
        int16_t frame[frame_samples] = {};
        const size_t n = std::min<size_t>(frame_samples, samples.size() - start);
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(start), n, frame);
        // The size is in bytes, not samples. The tool works on the local frame, so the caller's
        // samples stay untouched.
        tool.handle_record_wave(frame, sizeof frame);
        out.insert(out.end(), frame, frame + frame_samples);
    }
    return out;
}

std::vector<int16_t> concat(std::vector<int16_t> a, std::span<const int16_t> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace test
