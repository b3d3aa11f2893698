/*
 * Builds DTMF audio by adding sines into a floating-point buffer and converting it to 16-bit
 * samples once at the end. A key is looked up as a row and a column frequency, each becomes one
 * sine at its own level, offset and phase, and both land on the same stretch of the buffer.
 * Rounding and limiting wait for to_pcm, so overlapping sounds add without clipping on the way.
 */
#include "testkit/dtmf_signal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace test {

int dtmf_code(char key) {
    const char* at = std::strchr(dtmf_keys, key);
    // strchr also finds the terminating zero, which would pass for code 16, so '\0' is ruled out
    // separately.
    return key != '\0' && at != nullptr ? static_cast<int>(at - dtmf_keys) : -1;
}

dtmf_pair dtmf_frequencies(char key) {
    static constexpr double rows[] = {697, 770, 852, 941};
    static constexpr double cols[] = {1209, 1336, 1477, 1633};
    static constexpr char pad[] = "123A456B789C*0#D";
    const char* at = key != '\0' ? std::strchr(pad, key) : nullptr;
    if (at == nullptr) {
        throw std::invalid_argument("not a DTMF key");
    }
    // The pad string runs row by row, four keys to a row: '6' is at index 6, so row 1 and column 2
    // give 770 and 1477 Hz.
    const auto i = static_cast<size_t>(at - pad);
    return {rows[i / 4], cols[i % 4]};
}

double dbm0_amplitude(double dbm0) {
    return 32767.0 * std::pow(10.0, (dbm0 - 3.14) / 20.0);
}

void add_sine(mix& audio, size_t start, size_t count, double hz, double dbm0, double phase) {
    if (audio.size() < start + count) {
        // Grows the buffer but never shortens it; samples already there stay and are added to.
        audio.resize(start + count);
    }
    const double amplitude = dbm0_amplitude(dbm0);
    const double step = 2 * std::numbers::pi * hz / 8000.0;
    for (size_t n = 0; n < count; ++n) {
        audio[start + n] += amplitude * std::sin(phase + step * static_cast<double>(n));
    }
}

void add_key(mix& audio, size_t start, size_t count, const key_tone& tone) {
    const dtmf_pair f = dtmf_frequencies(tone.key);
    add_sine(audio, start, count, f.row_hz * (1 + tone.row_offset), tone.row_dbm0, tone.row_phase);
    add_sine(audio, start, count, f.col_hz * (1 + tone.col_offset), tone.col_dbm0, tone.col_phase);
}

std::vector<int16_t> to_pcm(std::span<const double> audio) {
    std::vector<int16_t> pcm(audio.size());
    std::transform(audio.begin(), audio.end(), pcm.begin(), [](double v) {
        return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
    });
    return pcm;
}

std::vector<int16_t> key_samples(const key_tone& tone, size_t n) {
    mix audio;
    add_key(audio, 0, n, tone);
    return to_pcm(audio);
}

std::vector<int16_t> keys_samples(const std::string& keys, int on_ms, int off_ms, double dbm0) {
    const auto samples = [](int ms) { return static_cast<size_t>(ms) * 8; };
    mix audio;
    for (const char k : keys) {
        add_key(audio, audio.size(), samples(on_ms),
                {.key = k, .row_dbm0 = dbm0, .col_dbm0 = dbm0});
        audio.resize(audio.size() + samples(off_ms));
    }
    return to_pcm(audio);
}

}  // namespace test
