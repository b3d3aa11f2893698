// Key tones for the DTMF tests and measurements: our own generator, exact in frequency, level,
// twist, phase and timing (spandsp_keys.h has spandsp's dtmf_tx as an outside one). Levels are in
// dBm0, where a sine of 0 dBm0 has its peak 3.14 dB below 16-bit full scale.
#ifndef VORNAK_TESTKIT_DTMF_SIGNAL_H
#define VORNAK_TESTKIT_DTMF_SIGNAL_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace test {

// The sixteen keys in digit-code order: code 0 is '0', 10-13 are A-D, 14 '*', 15 '#'.
inline constexpr char dtmf_keys[] = "0123456789ABCD*#";

// Digit code of a key character, -1 for any other character.
int dtmf_code(char key);

struct dtmf_pair {
    double row_hz;  // low group
    double col_hz;  // high group
};
dtmf_pair dtmf_frequencies(char key);

// Peak amplitude of a sine of the given level.
double dbm0_amplitude(double dbm0);

// Audio being put together in floating point; to_pcm rounds and limits it at the end.
using mix = std::vector<double>;

void add_sine(mix& audio, size_t start, size_t count, double hz, double dbm0, double phase = 0);

struct key_tone {
    char key = '1';
    double row_dbm0 = -10;
    double col_dbm0 = -10;
    double row_offset = 0;  // relative frequency error: 0.015 is 1.5 % high
    double col_offset = 0;
    double row_phase = 0;
    double col_phase = 0;
};
void add_key(mix& audio, size_t start, size_t count, const key_tone& tone);

std::vector<int16_t> to_pcm(std::span<const double> audio);

// n samples of one key, from our generator.
std::vector<int16_t> key_samples(const key_tone& tone, size_t n);

// The keys from our generator, each on for on_ms at dbm0 in both tones and followed by off_ms
// of silence.
std::vector<int16_t> keys_samples(const std::string& keys, int on_ms = 50, int off_ms = 55,
                                  double dbm0 = -10);

}  // namespace test

#endif
