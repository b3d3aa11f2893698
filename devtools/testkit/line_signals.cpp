/*
 * Lays out the sounds of a telephone line on one floating-point timeline. Each builder call
 * appends at the current end and returns the builder, so calls chain in the order they are heard.
 * Noise is the exception: it is added to what is already laid out, and anything appended after it
 * stays without noise. The bit sequences for FSK are made separately and handed to the builder.
 */
#include "testkit/line_signals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace test {
namespace {

size_t samples_of(double ms) {
    // Eight samples to a millisecond, rounded to the nearest: 20.1 ms is 161.
    return static_cast<size_t>(std::lround(ms * 8.0));
}

}  // namespace

line_builder& line_builder::silence(double ms) {
    audio_.resize(audio_.size() + samples_of(ms), 0.0);
    return *this;
}

line_builder& line_builder::tone(double hz, double ms, double dbm0) {
    add_sine(audio_, now(), samples_of(ms), hz, dbm0);
    return *this;
}

line_builder& line_builder::dual_tone(double ms, double low_dbm0, double high_dbm0, double offset) {
    // Taken once, because the first sine lengthens the buffer; asking now() again would put the
    // second tone after the first.
    const size_t at = now();
    add_sine(audio_, at, samples_of(ms), alert_low_hz * (1 + offset), low_dbm0);
    add_sine(audio_, at, samples_of(ms), alert_high_hz * (1 + offset), high_dbm0, 1.0);
    return *this;
}

line_builder& line_builder::key(char key, double ms, double dbm0) {
    key_tone t;
    t.key = key;
    t.row_dbm0 = dbm0;
    t.col_dbm0 = dbm0;
    add_key(audio_, now(), samples_of(ms), t);
    return *this;
}

line_builder& line_builder::samples(std::span<const int16_t> pcm) {
    audio_.insert(audio_.end(), pcm.begin(), pcm.end());
    return *this;
}

line_builder& line_builder::fsk(const fsk_tone_plan& plan, std::span<const uint8_t> bits) {
    const std::vector<int16_t> s = fsk_signal(plan, bits);
    return samples(s);
}

line_builder& line_builder::noise_over_all(double dbm0, unsigned seed) {
    std::mt19937 rng(seed);
    // A sine's RMS is its peak over the square root of 2, so the noise has the power of a sine at
    // dbm0.
    std::normal_distribution<double> normal(0.0, dbm0_amplitude(dbm0) / std::sqrt(2.0));
    for (double& v : audio_) {
        v += normal(rng);
    }
    return *this;
}

std::vector<int16_t> line_builder::pcm() const {
    return to_pcm(audio_);
}

std::vector<uint8_t> uart_bits(std::span<const uint8_t> characters, int seizure_bits, int mark_bits,
                               int stop_bits, int tail_bits) {
    std::vector<uint8_t> bits;
    for (int i = 0; i < seizure_bits; ++i) {
        bits.push_back(static_cast<uint8_t>(i & 1));
    }
    bits.insert(bits.end(), static_cast<size_t>(mark_bits), 1);
    for (const uint8_t c : characters) {
        bits.push_back(0);
        for (int i = 0; i < 8; ++i) {
            bits.push_back(static_cast<uint8_t>((c >> i) & 1));
        }
        // With one stop bit a character takes ten bits, with two it takes eleven.
        bits.insert(bits.end(), static_cast<size_t>(stop_bits), 1);
    }
    bits.insert(bits.end(), static_cast<size_t>(tail_bits), 1);
    return bits;
}

}  // namespace test
