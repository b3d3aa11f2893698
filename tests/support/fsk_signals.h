// Caller-ID test signals at 8000 samples per second: messages built from their fields, spandsp's
// transmitter for both standards, an independent phase-continuous FSK generator that can put
// the tones off frequency and give mark and space different levels, and spandsp's white noise.
#ifndef VORNAK_TESTS_SUPPORT_FSK_SIGNALS_H
#define VORNAK_TESTS_SUPPORT_FSK_SIGNALS_H

#include <cstdint>
#include <optional>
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

// The same messages as spandsp's own field builder makes them (without the checksum, which its
// transmitter appends).
std::vector<uint8_t> spandsp_sdmf_body(const std::string& datetime, const std::string& number);
std::vector<uint8_t> spandsp_mdmf_body(cid_standard standard, const std::string& datetime,
                                       const std::string& number, const std::string& name);

// spandsp's caller-ID transmitter (its CLASS standard for Bell 202, CLIP for V.23): channel
// seizure, mark signal, the message with the checksum it appends, a short mark tail; nothing
// before or after. level_dbm0 is the power of each tone.
std::vector<int16_t> adsi_signal(cid_standard standard, std::span<const uint8_t> body,
                                 float level_dbm0);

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

// The bit sequence of a caller-ID transmission: seizure_bits alternating bits starting with 0,
// mark_bits 1s, each byte as a 0, eight bits least significant first and a 1, then tail_bits 1s.
std::vector<uint8_t> caller_id_bits(std::span<const uint8_t> bytes, int seizure_bits = 300,
                                    int mark_bits = 180, int tail_bits = 5);

// Adds spandsp's white Gaussian noise at level_dbm0 to samples [begin, end), saturating.
void add_noise(std::vector<int16_t>& samples, float level_dbm0, int seed, size_t begin = 0,
               std::optional<size_t> end = std::nullopt);

// What a line carries around one transmission: lead_in samples of silence, the burst with noise
// at burst level minus snr_db (none when snr_db is empty) over lead-in and burst, then tail
// samples of silence.
std::vector<int16_t> on_line(std::span<const int16_t> burst, float burst_level_dbm0,
                             std::optional<float> snr_db, int seed, int lead_in = 800,
                             int tail = 1600);

// spandsp's caller-ID receiver on the same audio: the messages it delivers (without checksum).
std::vector<std::vector<uint8_t>> adsi_receive(cid_standard standard,
                                               std::span<const int16_t> samples);

}  // namespace test

#endif
