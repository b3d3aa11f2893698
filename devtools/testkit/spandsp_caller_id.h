// spandsp's caller-ID transmitter, receiver and line noise, an outside reference beside our own
// messages and generator (fsk_signals.h). Not on Windows (spandsp_reference.h).
#ifndef VORNAK_TESTKIT_SPANDSP_CALLER_ID_H
#define VORNAK_TESTKIT_SPANDSP_CALLER_ID_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "testkit/fsk_signals.h"
#include "testkit/spandsp_reference.h"

namespace test {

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
