// Caller-ID test signals at 8000 samples per second: messages built from their fields, and an
// independent phase-continuous FSK generator that can put the tones off frequency and give mark
// and space different levels. spandsp's transmitter, receiver and noise are in
// spandsp_caller_id.h.
#ifndef VORNAK_TESTKIT_FSK_SIGNALS_H
#define VORNAK_TESTKIT_FSK_SIGNALS_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace test {

// Bell 202 tones (mark 1200 Hz, space 2200 Hz) carry the North American messages, V.23 tones
// (mark 1300 Hz, space 2100 Hz) the European ones; both at 1200 bit/s.
enum class cid_standard { bell202, v23 };
const char* standard_name(cid_standard standard);

// Message bytes as they go on the line: type, length, payload, then the checksum that makes the
// byte sum 0 modulo 256.
std::vector<uint8_t> with_checksum(std::vector<uint8_t> body);
// Single-data-message caller ID: type 0x04, date and time "MMDDHHMM", then the number.
std::vector<uint8_t> sdmf_message(const std::string& datetime, const std::string& number);
// Multiple-data-message caller ID: type 0x80 with date/time (1), number (2) and name (7).
std::vector<uint8_t> mdmf_message(const std::string& datetime, const std::string& number,
                                  const std::string& name);

// Phase-continuous FSK at 1200 bit/s from an independent oscillator.
struct fsk_tone_plan {
    double mark_hz = 1200.0;
    double space_hz = 2200.0;
    double offset = 0.0;       // relative frequency error of both tones, e.g. 0.015
    double level_dbm0 = -20;   // mean of the two tone levels in dB
    double twist_db = 0.0;     // mark level minus space level
    double start_phase = 0.0;  // radians
};
fsk_tone_plan tone_plan(cid_standard standard);
std::vector<int16_t> fsk_signal(const fsk_tone_plan& plan, std::span<const uint8_t> bits);

// The burst as a line driven over_db above full scale leaves it: scaled so that its largest
// sample would reach 32767 * 10^(over_db / 20), then hard-clipped to 16 bits.
std::vector<int16_t> driven_over_full_scale(std::span<const int16_t> burst, double over_db);

// The burst with a copy of itself delay samples later at gain_db (an echo), saturating; the
// result is delay samples longer.
std::vector<int16_t> with_echo(std::span<const int16_t> burst, int delay, double gain_db);

// What a quiet line carries around one transmission: lead_in samples of silence, the burst, then
// tail samples of silence.
std::vector<int16_t> between_silences(std::span<const int16_t> burst, int lead_in = 800,
                                      int tail = 1600);

// The bit sequence of a caller-ID transmission: seizure_bits alternating bits starting with 0,
// mark_bits 1s, each byte as a 0, eight bits least significant first and a 1, then tail_bits 1s.
std::vector<uint8_t> caller_id_bits(std::span<const uint8_t> bytes, int seizure_bits = 300,
                                    int mark_bits = 180, int tail_bits = 5);

}  // namespace test

#endif
