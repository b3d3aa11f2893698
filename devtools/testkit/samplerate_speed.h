// Audio at another sample rate or speed by libsamplerate's best converter: a speed offset as a
// tape or a sound card's clock gives one (every frequency and the bit rate both scaled by the same
// factor), and the resampling the instruments do to and from 8000 Hz. Linux only.
#ifndef VORNAK_TESTKIT_SAMPLERATE_SPEED_H
#define VORNAK_TESTKIT_SAMPLERATE_SPEED_H

#include <cstdint>
#include <span>
#include <vector>

namespace test {

// factor 1.02: 2 % fast (a 1200 Hz tone comes out at 1224 Hz, 2 % shorter).
std::vector<int16_t> at_speed(std::span<const int16_t> samples, double factor);

// The audio at ratio times its sample rate, full scale 1.0 (16-bit samples are taken as
// v / 32768). Throws std::runtime_error with libsamplerate's reason when it fails.
std::vector<float> resampled(std::span<const float> audio, double ratio);
std::vector<float> resampled(std::span<const int16_t> samples, double ratio);

}  // namespace test

#endif
