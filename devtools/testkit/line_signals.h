// What a line carries around a caller ID, from our own generators: alerting tones (the
// 2130 + 2750 Hz dual tone, 440 Hz), DTMF keys and FSK put together on one timeline, and the
// bit sequences of UART characters with any number of stop bits. Levels are in dBm0 as
// dtmf_signal.h has them (a sine of 0 dBm0 peaks 3.14 dB below full scale).
#ifndef VORNAK_TESTKIT_LINE_SIGNALS_H
#define VORNAK_TESTKIT_LINE_SIGNALS_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "testkit/dtmf_signal.h"
#include "testkit/fsk_signals.h"

namespace test {

inline constexpr double alert_low_hz = 2130.0;
inline constexpr double alert_high_hz = 2750.0;
inline constexpr double sas_hz = 440.0;

// Audio laid out in time, in floating point until pcm() rounds it. Each call appends at the
// end; now() is where the next thing goes, in samples.
class line_builder {
public:
    size_t now() const { return audio_.size(); }
    line_builder& silence(double ms);
    line_builder& tone(double hz, double ms, double dbm0);
    // 2130 and 2750 Hz together, each at its level, both off by the relative offset.
    line_builder& dual_tone(double ms, double low_dbm0 = -20, double high_dbm0 = -20,
                            double offset = 0);
    line_builder& key(char key, double ms, double dbm0 = -10);
    line_builder& samples(std::span<const int16_t> pcm);
    line_builder& fsk(const fsk_tone_plan& plan, std::span<const uint8_t> bits);
    // White noise from a fixed seed over everything so far (not from spandsp).
    line_builder& noise_over_all(double dbm0, unsigned seed);
    std::vector<int16_t> pcm() const;

private:
    mix audio_;
};

// Characters as a UART sends them: seizure_bits alternating bits starting with 0, mark_bits 1s,
// then each character as a 0, its eight bits least significant first and stop_bits 1s, then
// tail_bits 1s.
std::vector<uint8_t> uart_bits(std::span<const uint8_t> characters, int seizure_bits, int mark_bits,
                               int stop_bits, int tail_bits = 5);

}  // namespace test

#endif
