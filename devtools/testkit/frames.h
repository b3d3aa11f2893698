// Feeding audio to a tool the way a host does: 20 ms frames of vornak::frame_samples samples.
#ifndef VORNAK_TESTKIT_FRAMES_H
#define VORNAK_TESTKIT_FRAMES_H

#include <cstdint>
#include <span>
#include <vector>

#include "vornak_ktool.h"

namespace test {

using vornak::frame_samples;
inline constexpr int sample_rate = 8000;

// Hands the samples to the tool frame by frame, the last frame padded with zeros, and returns
// the audio as the tool gave it back.
std::vector<int16_t> feed(IKivoTool& tool, std::span<const int16_t> samples);

// n samples of silence.
inline std::vector<int16_t> silence(int n) {
    return std::vector<int16_t>(static_cast<size_t>(n));
}

// a followed by b.
std::vector<int16_t> concat(std::vector<int16_t> a, std::span<const int16_t> b);

}  // namespace test

#endif
