// DTMF caller IDs: the keys from a start key to an end key, split into fields that each open with
// a letter and hold digits. Two families of forms are in use. Those that end with C have the
// letters A (calling number), D (redirecting number) and B (a two-digit code for a missing
// number), each at most once; D<number>C on its own carries the calling number. Those that end
// with # have A (calling number) or D with a one-digit code for a missing number.
#include <algorithm>
#include <array>
#include <string_view>

#include "cid/text.h"
#include "vornak_cid.h"

namespace vornak_cid {
namespace {

struct info_code {
    std::string_view code;
    absence_reason reason;
};

constexpr std::array<info_code, 2> codes_before_c{{
    {"00", absence_reason::unavailable},
    {"10", absence_reason::withheld},
}};
constexpr std::array<info_code, 3> codes_before_hash{{
    {"1", absence_reason::withheld},
    {"2", absence_reason::international},
    {"3", absence_reason::unavailable},
}};

constexpr std::string_view all_keys = "0123456789ABCD*#";

bool is_letter(char key) {
    return key == 'A' || key == 'B' || key == 'D';
}

bool all_digits(std::string_view keys) {
    return std::all_of(keys.begin(), keys.end(), [](char k) { return k >= '0' && k <= '9'; });
}

// A letter and the keys up to the next letter; letter 0 for keys before the first letter.
struct segment {
    char letter;
    std::string_view keys;
};

std::vector<segment> split(std::string_view body) {
    std::vector<segment> out;
    size_t pos = 0;
    while (pos < body.size()) {
        const char letter = is_letter(body[pos]) ? body[pos] : '\0';
        const size_t start = letter != '\0' ? pos + 1 : pos;
        size_t end = start;
        while (end < body.size() && !is_letter(body[end])) {
            ++end;
        }
        out.push_back({letter, body.substr(start, end - start)});
        pos = end;
    }
    return out;
}

field number_field(const segment& s, field_kind kind) {
    field f;
    f.parameter = static_cast<uint8_t>(s.letter);
    f.kind = kind;
    f.body.assign(s.keys.begin(), s.keys.end());
    f.text = std::string(s.keys);
    f.valid = !s.keys.empty() && all_digits(s.keys);
    return f;
}

field absence_field(const segment& s, std::span<const info_code> codes) {
    field f = number_field(s, field_kind::number_absent);
    const auto known = std::find_if(codes.begin(), codes.end(),
                                    [&](const info_code& c) { return c.code == s.keys; });
    f.valid = known != codes.end();
    if (f.valid) {
        f.absence = known->reason;
        f.text = detail::absence_text(f.absence);
    }
    return f;
}

// Faults of the keys as a whole: what is not a key, the start, what follows the end.
void check_frame(dtmf_message& m, std::string_view keys, std::string_view body, size_t end_at) {
    if (keys.find_first_not_of(all_keys) != std::string_view::npos) {
        m.problems.emplace_back("characters that are not keys");
    }
    if (body.empty()) {
        m.problems.emplace_back(keys.empty() ? "no keys" : "no start key");
    } else if (!is_letter(body[0])) {
        m.problems.push_back(std::string("starts with ") + body[0] + ", not A, B or D");
    }
    if (m.end == dtmf_end::end_key && end_at + 1 < keys.size()) {
        m.problems.push_back("keys after the end: " + std::string(keys.substr(end_at + 1)));
    }
}

// The field of one segment; D names the calling number only in the form without A and B.
field decode_segment(dtmf_message& m, const segment& s, char end_key, bool has_a_or_b) {
    if (s.keys.empty()) {
        m.problems.push_back(std::string("no digits after ") + s.letter);
    }
    if (s.letter == 'A') {
        return number_field(s, field_kind::number);
    }
    if (s.letter == 'B') {
        if (end_key == '#') {
            m.problems.emplace_back("B in a message that ends with #");
        }
        return absence_field(s, codes_before_c);
    }
    if (end_key == '#') {
        return absence_field(s, codes_before_hash);
    }
    return number_field(s, has_a_or_b ? field_kind::redirecting_number : field_kind::number);
}

}  // namespace

dtmf_message parse_dtmf_message(std::string_view keys) {
    dtmf_message m;
    m.keys = std::string(keys);
    const size_t end_at = std::min(keys.find('C'), keys.find('#'));
    m.end = end_at != std::string_view::npos ? dtmf_end::end_key : dtmf_end::cut_off;
    const char end_key = m.end == dtmf_end::end_key ? keys[end_at] : '\0';
    const std::string_view body = keys.substr(0, end_at);
    check_frame(m, keys, body, end_at);

    const std::vector<segment> segments = split(body);
    const bool has_a_or_b = std::any_of(segments.begin(), segments.end(), [](const segment& s) {
        return s.letter == 'A' || s.letter == 'B';
    });
    std::string seen;
    for (const segment& s : segments) {
        if (s.letter == '\0') {
            field f = number_field(s, field_kind::unknown);
            f.valid = false;
            m.fields.push_back(std::move(f));
            continue;
        }
        if (seen.find(s.letter) != std::string::npos) {
            m.problems.push_back(std::string("a second ") + s.letter + " field");
        }
        seen += s.letter;
        m.fields.push_back(decode_segment(m, s, end_key, has_a_or_b));
    }

    if (m.end != dtmf_end::end_key) {
        m.outcome = verdict::incomplete;
    } else {
        m.outcome = m.problems.empty() ? verdict::ok : verdict::bad_structure;
    }
    return m;
}

}  // namespace vornak_cid
