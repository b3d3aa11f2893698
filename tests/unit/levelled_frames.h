// Checks a tool's levelling against the gain control itself: a frame must come back from the
// tool as apply_agc levels it sample by sample, on a model state that the test resets wherever
// the tool must reset its own.
#ifndef VORNAK_TESTS_UNIT_LEVELLED_FRAMES_H
#define VORNAK_TESTS_UNIT_LEVELLED_FRAMES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dsp/agc.h"
#include "vornak_ktool.h"

namespace test {

// Hands the tool the frame of audio that starts at sample at, and says whether it came back as
// the model levels it; the model moves on by the frame either way.
inline testing::AssertionResult levelled_as_model(IKivoTool& tool, vornak::agc_state& model,
                                                  std::span<const int16_t> audio, size_t at) {
    const std::span<const int16_t> given = audio.subspan(at, vornak::frame_samples);
    std::vector<int16_t> frame(given.begin(), given.end());
    std::vector<int16_t> expected = frame;
    for (int16_t& x : expected) {
        x = static_cast<int16_t>(vornak::apply_agc(model, x));
    }
    tool.handle_record_wave(frame.data(), vornak::frame_bytes);
    const auto [got, want] = std::mismatch(frame.begin(), frame.end(), expected.begin());
    if (got == frame.end()) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "sample " << (got - frame.begin()) << " came back as "
                                       << *got << ", the model levels it to " << *want;
}

}  // namespace test

#endif
