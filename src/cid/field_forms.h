// The forms that caller-ID field bodies take, shared by the FSK and the Japanese parsers: the
// date and time as MMDDHHMM in ASCII digits, the characters of a number and of a name.
#ifndef VORNAK_CID_FIELD_FORMS_H
#define VORNAK_CID_FIELD_FORMS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vornak_cid.h"

namespace vornak_cid::detail {

inline constexpr size_t date_time_bytes = 8;

// MMDDHHMM, or nothing when the body is no date and time.
std::optional<date_time> parse_date_time(std::span<const uint8_t> body);
// "14 March 09:26".
std::string date_time_text(const date_time& when);
// The digits and the * # + that networks pass on.
bool number_character(uint8_t b);
// Printable ASCII.
bool name_character(uint8_t b);

}  // namespace vornak_cid::detail

#endif
