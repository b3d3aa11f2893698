/*
 * Checks and formats caller-ID field contents byte by byte, without the locale. Parsing turns
 * digit pairs into numbers and rejects the whole body if one is out of range, so its result can go
 * straight to date_time_text.
 */
#include "cid/field_forms.h"

#include <array>
#include <cstdio>

namespace vornak_cid::detail {
namespace {

// Two ASCII digits as a number, or -1.
int two_digits(uint8_t tens, uint8_t units) {
    if (tens < '0' || tens > '9' || units < '0' || units > '9') {
        return -1;
    }
    return (tens - '0') * 10 + (units - '0');
}

}  // namespace

std::optional<date_time> parse_date_time(std::span<const uint8_t> body) {
    // Must come first: the reads below index all eight bytes.
    if (body.size() != date_time_bytes) {
        return std::nullopt;
    }
    const date_time when{two_digits(body[0], body[1]), two_digits(body[2], body[3]),
                         two_digits(body[4], body[5]), two_digits(body[6], body[7])};
    // The lower bounds also catch the -1 of a pair that is not digits, which is why hour and
    // minute are tested against 0.
    if (when.month < 1 || when.month > 12 || when.day < 1 || when.day > 31 || when.hour < 0 ||
        when.hour > 23 || when.minute < 0 || when.minute > 59) {
        return std::nullopt;
    }
    return when;
}

// The month must be 1 to 12, as it indexes the table unchecked.
std::string date_time_text(const date_time& when) {
    static constexpr std::array<const char*, 12> months{
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December"};
    char text[32];
    std::snprintf(text, sizeof text, "%d %s %02d:%02d", when.day,
                  months[static_cast<size_t>(when.month - 1)], when.hour, when.minute);
    return text;
}

bool number_character(uint8_t b) {
    return (b >= '0' && b <= '9') || b == '*' || b == '#' || b == '+';
}

bool name_character(uint8_t b) {
    return b >= 0x20 && b <= 0x7E;
}

}  // namespace vornak_cid::detail
