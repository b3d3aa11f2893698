#include "cid/text.h"

#include <array>

#include "vornak_cid.h"

namespace vornak_cid {
namespace {

constexpr std::array<char, 16> hex_digits{'0', '1', '2', '3', '4', '5', '6', '7',
                                          '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

void append_hex(std::string& out, uint8_t b) {
    out += hex_digits[b >> 4];
    out += hex_digits[b & 0x0F];
}

}  // namespace

std::string hex_bytes(std::span<const uint8_t> bytes) {
    std::string out;
    // Two digits and a space per byte, one character more than needed since no space leads: 3
    // bytes fill 8 of 9.
    out.reserve(bytes.size() * 3);
    for (const uint8_t b : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        append_hex(out, b);
    }
    return out;
}

char key_char(uint32_t code) {
    static constexpr char keys[] = "0123456789ABCD*#";
    // The position is the code: 10 gives 'A', 14 '*' and 15 '#'.
    return code < 16 ? keys[code] : '?';
}

namespace detail {

std::string readable(std::span<const uint8_t> bytes) {
    std::string out;
    for (const uint8_t b : bytes) {
        // Tested before the printable range, which includes the backslash. Doubling it keeps a
        // typed \x41 distinct from an escaped byte.
        if (b == '\\') {
            out += "\\\\";
        } else if (b >= 0x20 && b <= 0x7E) {
            out += static_cast<char>(b);
        } else {
            out += "\\x";
            append_hex(out, b);
        }
    }
    return out;
}

std::string hex_byte(uint8_t b) {
    std::string out = "0x";
    append_hex(out, b);
    return out;
}

std::string absence_text(absence_reason reason) {
    switch (reason) {
        case absence_reason::unavailable:
            return "unavailable";
        case absence_reason::withheld:
            return "private";
        case absence_reason::international:
            return "international";
        case absence_reason::public_telephone:
            return "public telephone";
        case absence_reason::service_conflict:
            return "service conflict";
        case absence_reason::none:
            break;
    }
    return {};
}

}  // namespace detail
}  // namespace vornak_cid
