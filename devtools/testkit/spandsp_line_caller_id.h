// spandsp's caller-ID transmitter in every form it has, with the characters it put on the line,
// for the line receiver's tests and decode table: Bell 202 (CLASS), V.23 (CLIP), Japan's
// DLE-framed V.23 (JCLIP), DTMF (CLIP DTMF), and its CPE alerting tone; and its receiver on the
// same audio. Linux only: spandsp is not built for Windows.
#ifndef VORNAK_TESTKIT_SPANDSP_LINE_CALLER_ID_H
#define VORNAK_TESTKIT_SPANDSP_LINE_CALLER_ID_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace test {

enum class adsi_form { bell202, v23, japan, dtmf };
const char* form_name(adsi_form form);

// Messages as spandsp's field builder makes them: MDMF call setup with date and time, number
// and name (Bell 202, V.23); Japan's caller ID with the number and, when given, the number
// called; for DTMF the keys start, number, end (start 0 for none: the number-then-# form).
std::vector<uint8_t> mdmf_body(adsi_form form, const std::string& datetime,
                               const std::string& number, const std::string& name);
std::vector<uint8_t> japan_body(const std::string& number, const std::string& called = "");
std::vector<uint8_t> dtmf_body(char start, const std::string& number, char end);

// The lead-in spandsp puts before the characters: channel seizure bits and marks (-1 for its
// default: 300 and 80 for Bell 202 and V.23, none and 75 for Japan), and the stop bits of each
// character (Japan 4, others 1).
struct adsi_lead_in {
    int seizure_bits = -1;
    int mark_bits = -1;
};

struct adsi_transmission {
    std::vector<int16_t> samples;
    // What went on the line: FSK messages with their checksum, Japan's whole frame with parity
    // bits and CRC, DTMF's keys.
    std::vector<uint8_t> sent;
};
// level_dbm0: each FSK tone's power, or each DTMF tone's.
adsi_transmission adsi_transmit(adsi_form form, std::span<const uint8_t> body, float level_dbm0,
                                adsi_lead_in lead_in = {});

// spandsp's CPE alerting tone (2130 + 2750 Hz) alone.
std::vector<int16_t> adsi_alert_tone();

// spandsp's receiver for the form: the messages it delivers (FSK without the checksum, Japan's
// frame without parity bits and CRC, DTMF's keys).
std::vector<std::vector<uint8_t>> adsi_receive_form(adsi_form form,
                                                    std::span<const int16_t> samples);

}  // namespace test

#endif
