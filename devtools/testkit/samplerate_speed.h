// A speed offset as a tape or a sound card's clock gives one: every frequency and the bit rate
// both scaled by the same factor, by libsamplerate's best converter. Linux only.
#ifndef VORNAK_TESTKIT_SAMPLERATE_SPEED_H
#define VORNAK_TESTKIT_SAMPLERATE_SPEED_H

#include <cstdint>
#include <span>
#include <vector>

namespace test {

// factor 1.02: 2 % fast (a 1200 Hz tone comes out at 1224 Hz, 2 % shorter).
std::vector<int16_t> at_speed(std::span<const int16_t> samples, double factor);

}  // namespace test

#endif
