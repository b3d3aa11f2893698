// Japan's caller-ID messages: the DLE framing with its parity and CRC verdicts, then the
// parameters of the message (type, length, body each) as fields. The parameters are a table,
// as for the FSK messages.
#include <algorithm>
#include <array>
#include <vector>

#include "cid/field_forms.h"
#include "cid/japanese_frame.h"
#include "cid/text.h"
#include "vornak_cid.h"

namespace vornak_cid {
namespace {

using detail::dle;
using detail::seven_bits;

constexpr uint8_t caller_id_type = 0x40;

enum class form { date_time, number, name, absence, raw };

struct parameter_info {
    uint8_t parameter;
    field_kind kind;
    form body_form;
};

constexpr std::array<parameter_info, 6> known_parameters{{
    {0x01, field_kind::date_time, form::date_time},
    {0x02, field_kind::number, form::number},
    {0x04, field_kind::number_absent, form::absence},
    {0x07, field_kind::name, form::name},
    {0x08, field_kind::name_absent, form::absence},
    {0x09, field_kind::called_number, form::number},
}};

// O, P, C and S: unavailable, withheld, a public telephone, a service that does not pass it on.
absence_reason japanese_absence(std::span<const uint8_t> body) {
    if (body.size() != 1) {
        return absence_reason::none;
    }
    switch (body[0]) {
        case 'O':
            return absence_reason::unavailable;
        case 'P':
            return absence_reason::withheld;
        case 'C':
            return absence_reason::public_telephone;
        case 'S':
            return absence_reason::service_conflict;
        default:
            return absence_reason::none;
    }
}

// A name may switch to JIS X 0201 katakana and back with SO and SI, the only way 7 bits carry it.
bool japanese_name_character(uint8_t b) {
    return detail::name_character(b) || b == 0x0E || b == 0x0F;
}

field make_field(uint8_t parameter, std::span<const uint8_t> body) {
    field f;
    f.parameter = parameter;
    f.body.assign(body.begin(), body.end());
    const auto* info =
        std::find_if(known_parameters.begin(), known_parameters.end(),
                     [&](const parameter_info& p) { return p.parameter == parameter; });
    const form body_form = info != known_parameters.end() ? info->body_form : form::raw;
    f.kind = info != known_parameters.end() ? info->kind : field_kind::unknown;
    switch (body_form) {
        case form::date_time:
            f.when = detail::parse_date_time(body);
            f.valid = f.when.has_value();
            f.text = f.valid ? detail::date_time_text(*f.when) : detail::readable(body);
            break;
        case form::number:
            f.valid = std::all_of(body.begin(), body.end(), detail::number_character);
            f.text = detail::readable(body);
            break;
        case form::name:
            f.valid = std::all_of(body.begin(), body.end(), japanese_name_character);
            f.text = detail::readable(body);
            break;
        case form::absence:
            f.absence = japanese_absence(body);
            f.valid = f.absence != absence_reason::none;
            f.text = f.valid ? detail::absence_text(f.absence) : detail::readable(body);
            break;
        case form::raw:
            f.text = hex_bytes(body);
            break;
    }
    return f;
}

// The message between DLE STX and DLE ETX with the added DLEs taken out and the parity bits
// cleared.
std::vector<uint8_t> unstuffed_body(std::span<const uint8_t> characters, size_t begin, size_t end) {
    std::vector<uint8_t> out;
    out.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) {
        const uint8_t c = seven_bits(characters[i]);
        out.push_back(c);
        if (c == dle && i + 1 < end && seven_bits(characters[i + 1]) == dle) {
            ++i;
        }
    }
    return out;
}

void parse_parameters(japanese_message& m, std::span<const uint8_t> data) {
    size_t pos = 0;
    while (pos < data.size()) {
        const uint8_t parameter = data[pos];
        if (data.size() - pos < 2) {
            if (m.complete) {
                m.problems.push_back("parameter " + detail::hex_byte(parameter) +
                                     " at the end has no length");
            }
            m.fields.push_back(make_field(parameter, {}));
            m.fields.back().valid = false;
            return;
        }
        const size_t length = data[pos + 1];
        const size_t start = pos + 2;
        const size_t available = std::min(length, data.size() - start);
        field f = make_field(parameter, data.subspan(start, available));
        if (available < length) {
            f.valid = false;
            if (m.complete) {
                m.problems.push_back("parameter " + detail::hex_byte(parameter) + " declares " +
                                     std::to_string(length) + " bytes, " +
                                     std::to_string(available) + " are left");
            }
        }
        m.fields.push_back(std::move(f));
        pos = start + available;
    }
}

void check_parity(japanese_message& m, size_t end) {
    if (end == 0) {
        return;
    }
    m.parity_errors = static_cast<size_t>(
        std::count_if(m.bytes.begin(), m.bytes.begin() + static_cast<std::ptrdiff_t>(end),
                      [](uint8_t c) { return !detail::even_parity(c); }));
    m.parity = m.parity_errors == 0 ? checksum_state::ok : checksum_state::bad;
    if (m.parity_errors > 0) {
        m.problems.push_back(std::to_string(m.parity_errors) +
                             (m.parity_errors == 1 ? " character" : " characters") +
                             " with a parity error");
    }
}

void check_crc(japanese_message& m, const detail::japanese_layout& layout) {
    const size_t at = *layout.etx + 2;
    m.crc_received = static_cast<uint16_t>(m.bytes[at] | m.bytes[at + 1] << 8);
    const detail::japanese_crcs crcs = detail::frame_crcs(m.bytes, layout);
    m.crc_expected = m.crc_received == crcs.unstuffed ? crcs.unstuffed : crcs.as_sent;
    m.crc = m.crc_received == m.crc_expected ? checksum_state::ok : checksum_state::bad;
    if (m.crc == checksum_state::bad) {
        m.problems.push_back(
            "CRC " + hex_bytes(std::span(m.bytes).subspan(at, 2)) + ", expected " +
            hex_bytes(std::array<uint8_t, 2>{static_cast<uint8_t>(m.crc_expected & 0xFF),
                                             static_cast<uint8_t>(m.crc_expected >> 8)}));
    }
    const size_t after = m.bytes.size() - layout.frame_length();
    if (after > 0) {
        m.problems.push_back(std::to_string(after) + (after == 1 ? " character" : " characters") +
                             " after the CRC");
    }
}

void describe(japanese_message& m) {
    m.description =
        m.type == caller_id_type ? "caller ID" : "unknown message type " + detail::hex_byte(m.type);
}

void parse_body(japanese_message& m, std::span<const uint8_t> characters,
                const detail::japanese_layout& layout) {
    const size_t body_begin = layout.stx ? *layout.stx + 2 : characters.size();
    const size_t body_end = layout.etx ? *layout.etx : characters.size();
    const std::vector<uint8_t> body = body_begin < body_end
                                          ? unstuffed_body(characters, body_begin, body_end)
                                          : std::vector<uint8_t>{};
    if (!body.empty()) {
        m.type = body[0];
    }
    describe(m);
    if (body.size() < 2) {
        if (m.complete) {
            m.problems.emplace_back("no type and length");
        }
        return;
    }
    m.declared_length = body[1];
    const std::span<const uint8_t> data = std::span(body).subspan(2);
    const auto declared = static_cast<size_t>(m.declared_length);
    if (m.complete && data.size() != declared) {
        m.problems.push_back("length " + std::to_string(declared) + ", " +
                             std::to_string(data.size()) + " bytes came");
    }
    parse_parameters(m, data.first(std::min(declared, data.size())));
}

}  // namespace

japanese_message parse_japanese_message(std::span<const uint8_t> characters) {
    japanese_message m;
    m.bytes.assign(characters.begin(), characters.end());
    if (characters.empty()) {
        m.description = "empty message";
        m.problems.emplace_back("no characters");
        return m;
    }
    if (seven_bits(characters[0]) != dle ||
        (characters.size() > 1 && seven_bits(characters[1]) != detail::soh)) {
        m.problems.emplace_back("does not start with DLE SOH");
    }
    if (characters.size() > 2) {
        m.header = seven_bits(characters[2]);
    }
    const detail::japanese_layout layout = detail::find_layout(characters);
    m.complete = layout.frame_length() > 0;
    // Parity covers everything before the CRC (all that came, when DLE ETX has not).
    check_parity(m, layout.etx ? *layout.etx + 2 : characters.size());
    if (!layout.stx) {
        m.problems.emplace_back("no DLE STX after the header");
    } else if (*layout.stx != 3) {
        m.problems.emplace_back("a header of " + std::to_string(*layout.stx - 2) +
                                " characters, not one");
    }
    if (layout.stray_dle) {
        m.problems.emplace_back("a DLE in the message followed by neither DLE nor ETX");
    }
    parse_body(m, characters, layout);
    if (m.complete) {
        check_crc(m, layout);
    } else {
        m.problems.emplace_back("incomplete: no DLE ETX and CRC");
    }

    if (!m.complete) {
        m.outcome = verdict::incomplete;
    } else if (m.crc == checksum_state::bad || m.parity == checksum_state::bad) {
        m.outcome = verdict::bad_checksum;
    } else {
        // The parity and CRC problems are counted apart; what is left is structure.
        m.outcome = m.problems.empty() ? verdict::ok : verdict::bad_structure;
    }
    return m;
}

}  // namespace vornak_cid
