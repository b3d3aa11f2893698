// FSK caller-ID messages: checks the checksum and decodes the single-message (SDMF) and
// multiple-message (MDMF) layouts that the Bell 202 and V.23 caller-ID systems share into fields.
// Each known parameter type is one row of a table: its kind and the form its body takes.
#include <algorithm>
#include <array>

#include "cid/fsk_message.h"

#include "cid/field_forms.h"
#include "cid/text.h"
#include "vornak_cid.h"

namespace vornak_cid {
namespace {

using detail::date_time_text;
using detail::hex_byte;
using detail::name_character;
using detail::number_character;
using detail::parse_date_time;
using detail::readable;

// The length byte counts only the data, so the checksum sits at index header_bytes + length and a
// complete message takes length + 3 bytes.
constexpr size_t header_bytes = 2;  // type and length
using detail::date_time_bytes;

struct type_info {
    uint8_t type;
    fsk_layout layout;
    const char* description;
};

// Both known_fsk_type and parse_fsk_message search this table: a row added here makes the type
// count as known and picks the layout its data is parsed with.
constexpr std::array<type_info, 6> known_types{{
    {0x04, fsk_layout::sdmf, "SDMF caller ID"},
    {0x06, fsk_layout::sdmf, "SDMF message waiting"},
    {0x80, fsk_layout::mdmf, "MDMF call setup"},
    {0x82, fsk_layout::mdmf, "MDMF message waiting"},
    {0x86, fsk_layout::mdmf, "MDMF advice of charge"},
    {0x89, fsk_layout::mdmf, "MDMF short message"},
}};

constexpr uint8_t sdmf_message_waiting = 0x06;

// One-byte codes and what they mean.
struct code_name {
    uint8_t code;
    const char* name;
};

// How a parameter's body is written.
enum class form {
    number,     // dialled characters: digits and the * # + that networks pass on
    name,       // printable ASCII
    date_time,  // MMDDHHMM in ASCII digits
    absence,    // 'O' or 'P'
    indicator,  // 0xFF on, 0x00 off
    code,       // one byte out of a table of codes
    count,      // one byte, a binary count
    raw,        // nothing known: hex
};

// These codes are ASCII digits, so '0' is the byte 0x30; the call type tables below hold binary
// values instead.
constexpr std::array<code_name, 3> redirection_reasons{{
    {'0', "unconditional"},
    {'1', "on busy"},
    {'2', "on no answer"},
}};
constexpr std::array<code_name, 1> call_qualifiers{{{'L', "long distance"}}};
constexpr std::array<code_name, 4> call_types{{
    {0x01, "voice"},
    {0x02, "ring-back when free"},
    {0x03, "calling name delivery"},
    {0x81, "message waiting"},
}};
constexpr std::array<code_name, 7> forwarded_call_types{{
    {0x00, "unknown"},
    {0x01, "on busy"},
    {0x02, "on no reply"},
    {0x03, "unconditional"},
    {0x04, "deflected after alerting"},
    {0x05, "deflected at once"},
    {0x06, "mobile not reachable"},
}};

// One row of the parameter table. codes only points at one of the static arrays above and is left
// empty unless body_form is code.
struct parameter_info {
    uint8_t parameter;
    field_kind kind;
    form body_form;
    std::span<const code_name> codes;
};

// The MDMF parameters of the North American system (0x01 to 0x08, 0x0B) and of the European one
// (the same, with 0x03 the called number, and 0x10 to 0x1A). 0x05 and 0x06 exist in North
// America only, 0x10 and above in Europe only, so one table serves both.
constexpr std::array<parameter_info, 14> known_parameters{{
    {0x01, field_kind::date_time, form::date_time, {}},
    {0x02, field_kind::number, form::number, {}},
    {0x03, field_kind::called_number, form::number, {}},
    {0x04, field_kind::number_absent, form::absence, {}},
    {0x05, field_kind::redirection_reason, form::code, redirection_reasons},
    {0x06, field_kind::call_qualifier, form::code, call_qualifiers},
    {0x07, field_kind::name, form::name, {}},
    {0x08, field_kind::name_absent, form::absence, {}},
    {0x0B, field_kind::message_waiting, form::indicator, {}},
    {0x10, field_kind::complementary_number, form::number, {}},
    {0x11, field_kind::call_type, form::code, call_types},
    {0x13, field_kind::message_count, form::count, {}},
    {0x15, field_kind::forwarded_call_type, form::code, forwarded_call_types},
    {0x1A, field_kind::redirecting_number, form::number, {}},
}};

// What mdmf_parameter falls back on. Its 0 never hides the received byte, because make_field takes
// the parameter number separately.
constexpr parameter_info unknown_parameter{0, field_kind::unknown, form::raw, {}};

// Always returns a row with static lifetime, so callers may hold the reference and need no check
// for a miss.
const parameter_info& mdmf_parameter(uint8_t parameter) {
    for (const parameter_info& info : known_parameters) {
        if (info.parameter == parameter) {
            return info;
        }
    }
    return unknown_parameter;
}

// 'O' and 'P' are the two reasons both caller-ID systems give for a missing number or name.
absence_reason fsk_absence(std::span<const uint8_t> body) {
    // Only a body of exactly one byte can be a reason. parse_sdmf relies on this to tell a reason
    // from a number.
    if (body.size() != 1) {
        return absence_reason::none;
    }
    if (body[0] == 'O') {
        return absence_reason::unavailable;
    }
    if (body[0] == 'P') {
        return absence_reason::withheld;
    }
    return absence_reason::none;
}

// Builds one field from a body of any length, empty included. The bytes are copied into the field,
// and a body that doesn't fit its form is kept, marked invalid and shown as readable or hex text;
// no problem is recorded here, that is up to the parsers.
field make_field(uint8_t parameter, const parameter_info& info, std::span<const uint8_t> body) {
    field f;
    f.parameter = parameter;
    f.kind = info.kind;
    f.body.assign(body.begin(), body.end());
    switch (info.body_form) {
        case form::date_time:
            f.when = parse_date_time(body);
            f.valid = f.when.has_value();
            f.text = f.valid ? date_time_text(*f.when) : readable(body);
            break;
        case form::number:
            // all_of holds for an empty range, so a number of length 0 comes out valid with no
            // digits.
            f.valid = std::all_of(body.begin(), body.end(), number_character);
            f.text = readable(body);
            break;
        case form::name:
            f.valid = std::all_of(body.begin(), body.end(), name_character);
            f.text = readable(body);
            break;
        case form::absence:
            f.absence = fsk_absence(body);
            f.valid = f.absence != absence_reason::none;
            f.text = f.valid ? detail::absence_text(f.absence) : readable(body);
            break;
        case form::indicator:
            // The size is tested first, so body[0] is not read from an empty body.
            f.valid = body.size() == 1 && (body[0] == 0xFF || body[0] == 0x00);
            f.text = f.valid ? (body[0] == 0xFF ? "on" : "off") : hex_bytes(body);
            break;
        case form::code: {
            // A body that isn't one byte long takes the same path as an unlisted code. For
            // parameter 0x11, the body 0x02 gives "ring-back when free", while 0x05 or two bytes
            // give hex text and an invalid field.
            const auto known =
                body.size() == 1
                    ? std::find_if(info.codes.begin(), info.codes.end(),
                                   [&](const code_name& c) { return c.code == body[0]; })
                    : info.codes.end();
            f.valid = known != info.codes.end();
            f.text = f.valid ? known->name : hex_bytes(body);
            break;
        }
        case form::count:
            f.valid = body.size() == 1;
            f.text = f.valid ? std::to_string(body[0]) : hex_bytes(body);
            break;
        case form::raw:
            // valid keeps the default of a new field, since there is no form to judge the bytes
            // by.
            f.text = hex_bytes(body);
            break;
    }
    return f;
}

// SDMF data is positional and carries no parameter bytes, so its fields get parameter 0 and borrow
// kind and form from the MDMF rows.
void parse_sdmf(fsk_message& message, std::span<const uint8_t> data) {
    if (message.type == sdmf_message_waiting) {
        // Three equal bytes: 0x42 switches the indicator on, 0x6F off.
        field f = make_field(0, mdmf_parameter(0x0B), data);
        // make_field judged the three bytes by the one-byte indicator form, so validity and text
        // are replaced here while kind and body stay. 0x42 0x42 0x42 reads "on"; 0x42 0x42 0x6F is
        // invalid and shown in hex.
        const bool all_equal = data.size() == 3 && data[0] == data[1] && data[1] == data[2];
        f.valid = all_equal && (data[0] == 0x42 || data[0] == 0x6F);
        f.text = f.valid ? (data[0] == 0x42 ? "on" : "off") : hex_bytes(data);
        message.fields.push_back(std::move(f));
        return;
    }
    // The clamp keeps first and subspan within the data. When the message breaks off inside the
    // date, the date field gets what came and the number is empty.
    const size_t date_end = std::min(data.size(), date_time_bytes);
    message.fields.push_back(make_field(0, mdmf_parameter(0x01), data.first(date_end)));
    const std::span<const uint8_t> number = data.subspan(date_end);
    if (number.empty()) {
        // A cut-off message already has its "incomplete" problem, so the missing number is
        // reported only when all the declared data came.
        if (message.complete) {
            message.problems.emplace_back("no number after the date and time");
        }
        return;
    }
    const bool absent = fsk_absence(number) != absence_reason::none;
    message.fields.push_back(make_field(0, mdmf_parameter(absent ? 0x04 : 0x02), number));
}

// Walks the data as parameter, length and body, keeping fields in the order sent, duplicates and
// unknown parameters included. A date of 8 bytes and then a number of 3 move pos from 0 to 10 to
// 15. Each pass advances by at least the two leading bytes, so the loop ends.
void parse_mdmf(fsk_message& message, std::span<const uint8_t> data) {
    size_t pos = 0;
    while (pos < data.size()) {
        const uint8_t parameter = data[pos];
        // With one byte left there is no length to read at pos + 1. The parameter is still
        // reported, as an invalid field without a body.
        if (data.size() - pos < 2) {
            if (message.complete) {
                message.problems.push_back("parameter " + hex_byte(parameter) +
                                           " at the end has no length");
            }
            message.fields.push_back(make_field(parameter, unknown_parameter, {}));
            message.fields.back().valid = false;
            return;
        }
        const size_t length = data[pos + 1];
        const size_t start = pos + 2;
        // At least two bytes were left, so start is at most data.size() and the subtraction can't
        // wrap. A declared length of 10 with 4 bytes left gives 4, which puts pos at the end.
        const size_t available = std::min(length, data.size() - start);
        field f = make_field(parameter, mdmf_parameter(parameter), data.subspan(start, available));
        // Overrides what make_field found: a number cut short still consists of valid digits.
        if (available < length) {
            f.valid = false;
            if (message.complete) {
                message.problems.push_back("parameter " + hex_byte(parameter) + " declares " +
                                           std::to_string(length) + " bytes, " +
                                           std::to_string(available) + " are left");
            }
        }
        message.fields.push_back(std::move(f));
        pos = start + available;
    }
}

// The order matters. An incomplete message has no checksum to judge, and a bad checksum also adds
// a problem, so testing problems first would report it as bad_structure. Invalid fields alone
// don't change the outcome.
verdict outcome_of(const fsk_message& message) {
    if (!message.complete) {
        return verdict::incomplete;
    }
    if (message.checksum == checksum_state::bad) {
        return verdict::bad_checksum;
    }
    return message.problems.empty() ? verdict::ok : verdict::bad_structure;
}

}  // namespace

bool detail::known_fsk_type(uint8_t type) {
    return std::any_of(known_types.begin(), known_types.end(),
                       [type](const type_info& info) { return info.type == type; });
}

// Decodes as much as the bytes allow: fields are filled in even when the checksum is bad or the
// message is cut off, so callers must look at outcome before relying on them. Without a type or a
// length it returns early, with no fields and outcome at its default.
fsk_message parse_fsk_message(std::span<const uint8_t> bytes) {
    fsk_message message;
    message.bytes.assign(bytes.begin(), bytes.end());
    if (bytes.empty()) {
        message.description = "empty message";
        message.problems.emplace_back("no bytes");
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
        message.problems.emplace_back("incomplete: no length");
        return message;
    }
    message.declared_length = bytes[1];
    const size_t length = bytes[1];
    // At least two bytes are present here, so data_end is never below header_bytes. With a
    // declared length of 10 and 7 bytes in all, data holds 5.
    const size_t data_end = std::min(bytes.size(), header_bytes + length);
    const std::span<const uint8_t> data = bytes.subspan(header_bytes, data_end - header_bytes);
    // Strictly greater, because the checksum byte must be there too: a length of 4 needs 7 bytes.
    message.complete = bytes.size() > header_bytes + length;
    if (message.complete) {
        uint8_t sum = 0;
        for (const uint8_t b : bytes.first(header_bytes + length)) {
            sum = static_cast<uint8_t>(sum + b);  // modulo 256
        }
        // The checksum brings the sum of all bytes to 0 modulo 256. A sum of 0x30 expects 0xD0; a
        // sum of 0 gives 0x100, which the cast turns into 0.
        message.checksum_expected = static_cast<uint8_t>(0x100 - sum);
        message.checksum_received = bytes[header_bytes + length];
        message.checksum = message.checksum_received == message.checksum_expected
                               ? checksum_state::ok
                               : checksum_state::bad;
        if (message.checksum == checksum_state::bad) {
            message.problems.push_back("checksum " + hex_byte(message.checksum_received) +
                                       ", expected " + hex_byte(message.checksum_expected));
        }
        // Can't wrap, since a complete message includes its checksum. Extra bytes are not parsed,
        // but the problem they add makes an otherwise good message bad_structure.
        const size_t after = bytes.size() - (header_bytes + length + 1);
        if (after > 0) {
            message.problems.push_back(std::to_string(after) + (after == 1 ? " byte" : " bytes") +
                                       " after the checksum");
        }
    } else {
        message.problems.push_back("incomplete: " + std::to_string(data.size()) + " of " +
                                   std::to_string(length) + " data bytes and no checksum");
    }
    switch (message.layout) {
        case fsk_layout::sdmf:
            parse_sdmf(message, data);
            break;
        case fsk_layout::mdmf:
            parse_mdmf(message, data);
            break;
        case fsk_layout::unknown:
            if (!data.empty()) {
                message.fields.push_back(make_field(0, unknown_parameter, data));
            }
            break;
    }
    // Must come last, because the layout parsers may still add problems that decide the outcome.
    message.outcome = outcome_of(message);
    return message;
}

}  // namespace vornak_cid
