/*
 * Cuts a byte stream into caller-ID messages and decodes each into fields with readable text.
 * message_assembler finds the end of a message from its length byte; parse_message checks the sum
 * and passes the data bytes to the parser for the layout, and both parsers build their fields
 * through make_field. Bad input does not stop the decoding: it is marked in a field's valid flag
 * or in the list of problems, and the bytes stay in the result. The assembler holds state between
 * calls, the parsing functions hold none.
 */
#include "caller_id_message.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace kivo_decode {
namespace {

constexpr size_t header_bytes = 2;  // type and length
constexpr size_t date_time_bytes = 8;

struct type_info {
    uint8_t type;
    message_layout layout;
    const char* description;
};

// The type byte alone selects the layout. A type that is not listed here keeps
// message_layout::unknown, and its data becomes one field shown in hex.
constexpr std::array<type_info, 6> known_types{{
    {0x04, message_layout::sdmf, "SDMF caller ID"},
    {0x06, message_layout::sdmf, "SDMF message waiting"},
    {0x80, message_layout::mdmf, "MDMF call setup"},
    {0x82, message_layout::mdmf, "MDMF message waiting"},
    {0x86, message_layout::mdmf, "MDMF advice of charge"},
    {0x89, message_layout::mdmf, "MDMF short message"},
}};

constexpr uint8_t sdmf_message_waiting = 0x06;

// A parameter without a case is not an error: make_field leaves an unknown field valid and shows
// its body in hex.
field_kind mdmf_kind(uint8_t parameter) {
    switch (parameter) {
        case 0x01:
            return field_kind::date_time;
        case 0x02:
            return field_kind::number;
        case 0x03:
            return field_kind::called_number;
        case 0x04:
            return field_kind::number_absent;
        case 0x07:
            return field_kind::name;
        case 0x08:
            return field_kind::name_absent;
        case 0x0B:
            return field_kind::message_waiting;
        default:
            return field_kind::unknown;
    }
}

std::string hex_byte(uint8_t b) {
    char text[5];
    // Four characters and the NUL fill the buffer exactly.
    std::snprintf(text, sizeof text, "0x%02x", b);
    return text;
}

// Printable ASCII as it is, everything else (and the backslash) escaped, so that no byte is lost
// or mistaken for another.
std::string readable(std::span<const uint8_t> bytes) {
    std::string out;
    for (const uint8_t b : bytes) {
        if (b == '\\') {
            out += "\\\\";
        } else if (b >= 0x20 && b <= 0x7E) {
            out += static_cast<char>(b);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", b);
            out += escaped;
        }
    }
    return out;
}

// Two ASCII digits as a number, or -1.
int two_digits(uint8_t tens, uint8_t units) {
    if (tens < '0' || tens > '9' || units < '0' || units > '9') {
        return -1;
    }
    return (tens - '0') * 10 + (units - '0');
}

// MMDDHHMM in ASCII digits.
std::optional<date_time> parse_date_time(std::span<const uint8_t> body) {
    if (body.size() != date_time_bytes) {
        return std::nullopt;
    }
    // "03140926" gives month 3, day 14, hour 9 and minute 26.
    const date_time when{two_digits(body[0], body[1]), two_digits(body[2], body[3]),
                         two_digits(body[4], body[5]), two_digits(body[6], body[7])};
    if (when.month < 1 || when.month > 12 || when.day < 1 || when.day > 31 || when.hour < 0 ||
        when.hour > 23 || when.minute < 0 || when.minute > 59) {
        return std::nullopt;
    }
    return when;
}

// Takes only values that passed parse_date_time, as the month indexes the table without a check.
std::string date_time_text(const date_time& when) {
    static constexpr std::array<const char*, 12> months{
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December"};
    char text[32];
    std::snprintf(text, sizeof text, "%d %s %02d:%02d", when.day,
                  months[static_cast<size_t>(when.month - 1)], when.hour, when.minute);
    return text;
}

// 'O' and 'P' are the two reasons both caller-ID systems give for a missing number or name.
std::optional<std::string> absence_reason(std::span<const uint8_t> body) {
    if (body.size() != 1) {
        return std::nullopt;
    }
    if (body[0] == 'O') {
        return "unavailable";
    }
    if (body[0] == 'P') {
        return "private";
    }
    return std::nullopt;
}

// A number is dialled characters: digits, and the * # + that networks pass on; a name is
// printable ASCII.
bool number_character(uint8_t b) {
    return (b >= '0' && b <= '9') || b == '*' || b == '#' || b == '+';
}

bool name_character(uint8_t b) {
    return b >= 0x20 && b <= 0x7E;
}

// Copies the body first, whatever its form, then sets the verdict and the text by kind. A body
// that fails its check still gets a text: hex for the message-waiting indicator, the escaped
// characters for the other kinds.
cid_field make_field(uint8_t parameter, field_kind kind, std::span<const uint8_t> body) {
    cid_field field;
    field.parameter = parameter;
    field.kind = kind;
    field.body.assign(body.begin(), body.end());
    switch (kind) {
        case field_kind::date_time:
            field.when = parse_date_time(body);
            field.valid = field.when.has_value();
            field.text = field.valid ? date_time_text(*field.when) : readable(body);
            break;
        case field_kind::number:
        case field_kind::called_number:
            // std::all_of is true for an empty range, so a number of length zero is valid with an
            // empty text; the same holds for a name.
            field.valid = std::all_of(body.begin(), body.end(), number_character);
            field.text = readable(body);
            break;
        case field_kind::name:
            field.valid = std::all_of(body.begin(), body.end(), name_character);
            field.text = readable(body);
            break;
        case field_kind::number_absent:
        case field_kind::name_absent: {
            const auto reason = absence_reason(body);
            field.valid = reason.has_value();
            field.text = field.valid ? *reason : readable(body);
            break;
        }
        case field_kind::message_waiting:
            // MDMF visual indicator: 0xFF sets the indicator, 0x00 clears it.
            field.valid = body.size() == 1 && (body[0] == 0xFF || body[0] == 0x00);
            field.text = field.valid ? (body[0] == 0xFF ? "on" : "off") : hex_bytes(body);
            break;
        case field_kind::unknown:
            field.text = hex_bytes(body);
            break;
    }
    return field;
}

// SDMF data carries no parameter types, so position decides: the first 8 bytes are the date and
// time, the rest is the number or the reason for its absence. With 15 data bytes the number has 7.
void parse_sdmf(cid_message& message, std::span<const uint8_t> data) {
    if (message.type == sdmf_message_waiting) {
        // Three equal bytes: 0x42 switches the indicator on, 0x6F off.
        cid_field field = make_field(0, field_kind::message_waiting, data);
        const bool all_equal = data.size() == 3 && data[0] == data[1] && data[1] == data[2];
        // Replaces the verdict and text from make_field, which judged the body by MDMF's one-byte
        // form; the kind and the copied body stay.
        field.valid = all_equal && (data[0] == 0x42 || data[0] == 0x6F);
        field.text = field.valid ? (data[0] == 0x42 ? "on" : "off") : hex_bytes(data);
        message.fields.push_back(std::move(field));
        return;
    }
    // A message cut off inside the date gives a shorter body here, which parse_date_time refuses
    // by its size, so the field is kept but marked invalid.
    const size_t date_end = std::min(data.size(), date_time_bytes);
    message.fields.push_back(make_field(0, field_kind::date_time, data.first(date_end)));
    const std::span<const uint8_t> number = data.subspan(date_end);
    if (number.empty()) {
        // In an incomplete message the missing number follows from the cut, which parse_message
        // has already reported.
        if (message.complete) {
            message.problems.push_back("no number after the date and time");
        }
        return;
    }
    // A lone 'P' becomes a number_absent field with the text "private"; "5550123" stays a number.
    const bool absent = absence_reason(number).has_value();
    message.fields.push_back(
        make_field(0, absent ? field_kind::number_absent : field_kind::number, number));
}

// Walks through parameters of type, length and body. A date of 8 bytes followed by a number of 7
// moves pos from 0 to 10 and then to 19. Each full turn advances by at least the two header bytes,
// so a length of zero cannot hold the loop.
void parse_mdmf(cid_message& message, std::span<const uint8_t> data) {
    size_t pos = 0;
    while (pos < data.size()) {
        const uint8_t parameter = data[pos];
        // A single byte is left, so reading the length at pos + 1 would pass the end of the data.
        if (data.size() - pos < 2) {
            if (message.complete) {
                message.problems.push_back("parameter " + hex_byte(parameter) +
                                           " at the end has no length");
            }
            message.fields.push_back(make_field(parameter, field_kind::unknown, {}));
            message.fields.back().valid = false;
            return;
        }
        const size_t length = data[pos + 1];
        const size_t start = pos + 2;
        // Limits the body to the bytes that are there, since the declared length comes from the
        // line and may reach past the data.
        const size_t available = std::min(length, data.size() - start);
        cid_field field =
            make_field(parameter, mdmf_kind(parameter), data.subspan(start, available));
        if (available < length) {
            // Set after make_field because the shortened body may still fit its form: "555" from a
            // declared 7 digits would pass as a number.
            field.valid = false;
            if (message.complete) {
                message.problems.push_back("parameter " + hex_byte(parameter) + " declares " +
                                           std::to_string(length) + " bytes, " +
                                           std::to_string(available) + " are left");
            }
        }
        message.fields.push_back(std::move(field));
        // After a shortened body this equals data.size(), which ends the loop.
        pos = start + available;
    }
}

}  // namespace

std::string hex_bytes(std::span<const uint8_t> bytes) {
    std::string out;
    for (const uint8_t b : bytes) {
        char text[4];
        std::snprintf(text, sizeof text, "%02x", b);
        if (!out.empty()) {
            out += ' ';
        }
        out += text;
    }
    return out;
}

// Works in steps that each allow for an early end of the input: no bytes, no length, data cut
// short, all there. Whatever was decoded up to that point is returned.
cid_message parse_message(std::span<const uint8_t> bytes) {
    cid_message message;
    message.bytes.assign(bytes.begin(), bytes.end());
    if (bytes.empty()) {
        message.description = "empty message";
        message.problems.push_back("no bytes");
        return message;
    }
    message.type = bytes[0];
    message.description = "unknown message type " + hex_byte(message.type);
    for (const type_info& info : known_types) {
        if (info.type == message.type) {
            message.layout = info.layout;
            message.description = info.description;
        }
    }
    if (bytes.size() < header_bytes) {
        message.problems.push_back("incomplete: no length");
        return message;
    }
    message.declared_length = bytes[1];
    const size_t length = bytes[1];
    // Leaves out the checksum when it is there and stops at the last received byte when it is not,
    // so the parsers see data bytes only.
    const size_t data_end = std::min(bytes.size(), header_bytes + length);
    const std::span<const uint8_t> data = bytes.subspan(header_bytes, data_end - header_bytes);
    // Strictly greater, because the checksum must follow the data: a length of 15 needs 18 bytes.
    // With 17 the problem reads "15 of 15 data bytes and no checksum".
    message.complete = bytes.size() > header_bytes + length;
    if (message.complete) {
        uint8_t sum = 0;
        for (const uint8_t b : bytes.first(header_bytes + length)) {
            sum = static_cast<uint8_t>(sum + b);  // modulo 256
        }
        // For 06 03 42 42 42 the sum is 0xcf, so 0x31 is expected. A sum of 0 gives 0x100, which
        // the cast turns into 0.
        message.checksum_expected = static_cast<uint8_t>(0x100 - sum);
        message.checksum_received = bytes[header_bytes + length];
        message.checksum = message.checksum_received == message.checksum_expected
                               ? checksum_state::ok
                               : checksum_state::bad;
        if (message.checksum == checksum_state::bad) {
            message.problems.push_back("checksum " + hex_byte(message.checksum_received) +
                                       ", expected " + hex_byte(message.checksum_expected));
        }
    } else {
        message.problems.push_back("incomplete: " + std::to_string(data.size()) + " of " +
                                   std::to_string(length) + " data bytes and no checksum");
    }
    // Runs after a bad checksum and on incomplete data too, so such messages still show their
    // fields; the reader has to look at checksum and complete before relying on them.
    switch (message.layout) {
        case message_layout::sdmf:
            parse_sdmf(message, data);
            break;
        case message_layout::mdmf:
            parse_mdmf(message, data);
            break;
        case message_layout::unknown:
            if (!data.empty()) {
                message.fields.push_back(make_field(0, field_kind::unknown, data));
            }
            break;
    }
    return message;
}

// Follows three states. The first byte after idle opens a message, the byte that completes it is
// answered with the whole piece, and later bytes gather as one stray piece that only flush hands
// out.
std::optional<message_assembler::piece> message_assembler::push(uint8_t byte, int64_t frame) {
    if (state_ == state::idle) {
        state_ = state::in_message;
        pending_ = piece{};
        pending_.first_frame = frame;
    } else if (state_ == state::after_message && pending_.bytes.empty()) {
        pending_.stray = true;
        pending_.first_frame = frame;
    }
    pending_.bytes.push_back(byte);
    pending_.last_frame = frame;
    // The size is tested first because bytes[1], the length, exists only from the second byte on.
    // With a length of 3 the message ends at the sixth byte: 2 + 3 + 1. Bytes come one at a time,
    // so the equality cannot be skipped.
    if (state_ == state::in_message && pending_.bytes.size() >= header_bytes &&
        pending_.bytes.size() == header_bytes + pending_.bytes[1] + 1) {
        state_ = state::after_message;
        piece done = std::move(pending_);
        // A moved-from vector has no guaranteed content, and the next push relies on
        // pending_.bytes being empty and stray being false.
        pending_ = piece{};
        return done;
    }
    return std::nullopt;
}

// Always returns to idle, even with nothing pending, so the next byte opens a new message. An
// unfinished message comes out with stray false, which tells it from the bytes that followed a
// complete one.
std::optional<message_assembler::piece> message_assembler::flush() {
    // Has to be read before the move, which leaves pending_ without a defined content.
    const bool had_bytes = !pending_.bytes.empty();
    piece rest = std::move(pending_);
    pending_ = piece{};
    state_ = state::idle;
    if (!had_bytes) {
        return std::nullopt;
    }
    return rest;
}

}  // namespace kivo_decode
