#include "platform/private_profile.h"

#include <limits>
#include <vector>

namespace vornak::platform {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Changes ASCII letters regardless of locale. Bytes of 0x80 and above pass through, so accented
// letters in names must match byte for byte.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

constexpr size_t npos = std::string_view::npos;

// One line of a file's text: what the reader sees of it, and its break, which the writer keeps.
struct line {
    std::string_view content;  // without its break
    std::string_view ending;   // "\r\n", "\n", or none (or a lone "\r") on a last line
    size_t end;                // where the next line starts
};

bool complete(std::string_view ending) {
    return !ending.empty() && ending.back() == '\n';
}

// The lines of text; a last line without a break counts too, and a CR at its end is no content.
std::vector<line> split_lines(std::string_view text) {
    std::vector<line> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t newline = text.find('\n', begin);
        const size_t end = newline == npos ? text.size() : newline + 1;
        size_t content_end = newline == npos ? text.size() : newline;
        if (content_end > begin && text[content_end - 1] == '\r') {
            --content_end;
        }
        lines.push_back({text.substr(begin, content_end - begin),
                         text.substr(content_end, end - content_end), end});
        begin = end;
    }
    return lines;
}

// The name of a section line "[name]", or nothing for any other line.
std::optional<std::string_view> section_name(std::string_view line) {
    line = trim(line);
    if (line.empty() || line.front() != '[') {
        return std::nullopt;
    }
    const size_t close = line.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    // For "[ab]" close is 3, so two characters are taken from index 1. Text after the bracket is
    // ignored, and "[]" gives an empty name, which still counts as a header.
    return trim(line.substr(1, close - 1));
}

// Where a section and a key sit among the lines; npos where missing.
struct location {
    size_t section = npos;    // its header line
    size_t last_line = npos;  // its last non-blank line
    size_t key = npos;
};

location find(const std::vector<line>& lines, std::string_view section, std::string_view key) {
    location at;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view content = lines[i].content;
        const std::optional<std::string_view> name = section_name(content);
        if (name) {
            if (at.section != npos) {
                break;  // the end of the first section of that name
            }
            if (same_name(*name, section)) {
                at.section = i;
                at.last_line = i;
            }
            continue;
        }
        if (at.section == npos) {
            continue;
        }
        if (!trim(content).empty()) {
            at.last_line = i;
        }
        const size_t equals = content.find('=');
        if (at.key == npos && equals != npos && same_name(trim(content.substr(0, equals)), key)) {
            at.key = i;
        }
    }
    return at;
}

}  // namespace

std::optional<std::string_view> profile_find_value(std::string_view text, std::string_view section,
                                                   std::string_view key) {
    const std::vector<line> lines = split_lines(text);
    const location at = find(lines, trim(section), trim(key));
    if (at.key == npos) {
        return std::nullopt;
    }
    const std::string_view content = lines[at.key].content;
    return trim(content.substr(content.find('=') + 1));
}

int32_t profile_parse_int(std::string_view value) {
    value = trim(value);
    bool negative = false;
    // One sign at most is taken, and a digit must follow it directly: "+-5" and "- 5" both give 0.
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    // Gathered as a magnitude in 64 bits, which stops growing once past the 32-bit range.
    constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') {
            break;
        }
        // Growth stops after one step past limit, so the largest possible magnitude is
        // 21474836489, far inside 64 bits however many digits follow.
        if (magnitude <= limit) {
            magnitude = magnitude * 10 + (c - '0');
        }
    }
    if (negative) {
        // limit is 2147483648, the magnitude of the lowest int32_t. "-2147483648" therefore takes
        // the first branch and is exact, and anything larger ends at the same value.
        return magnitude >= limit ? std::numeric_limits<int32_t>::min()
                                  : static_cast<int32_t>(-magnitude);
    }
    return magnitude >= limit ? std::numeric_limits<int32_t>::max()
                              : static_cast<int32_t>(magnitude);
}

bool profile_can_store(std::string_view section, std::string_view key, std::string_view value) {
    const auto one_line = [](std::string_view s) {
        return s.find_first_of("\r\n") == std::string_view::npos;
    };
    // The test for an empty key must precede front(), which is undefined on an empty view. Blanks
    // around section and key are accepted because storing and finding both trim them.
    return one_line(section) && one_line(key) && one_line(value) &&
           section.find(']') == std::string_view::npos && !trim(key).empty() &&
           key.find('=') == std::string_view::npos && trim(key).front() != '[' &&
           trim(value) == value;
}

namespace {

constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";
constexpr std::string_view utf16le_mark = "\xFF\xFE";
constexpr std::string_view utf16be_mark = "\xFE\xFF";

bool is_high_surrogate(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Expects a code point already checked by the caller. U+20AC takes the three-byte form: 0xE0 | 2,
// 0x80 | 0x02, 0x80 | 0x2C, which is E2 82 AC.
void append_utf8(std::string& out, uint32_t code_point) {
    const auto byte = [&out](uint32_t b) { out.push_back(static_cast<char>(b)); };
    if (code_point < 0x80) {
        byte(code_point);
    } else if (code_point < 0x800) {
        byte(0xC0 | (code_point >> 6));
        byte(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        byte(0xE0 | (code_point >> 12));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    } else {
        byte(0xF0 | (code_point >> 18));
        byte(0x80 | ((code_point >> 12) & 0x3F));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    }
}

std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool big_endian) {
    if (bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    const auto unit_at = [&](size_t i) {
        // Without the cast to uint8_t, a byte of 0x80 or more could be sign-extended where char is
        // signed and spoil the upper bits.
        const auto first = static_cast<uint8_t>(bytes[i]);
        const auto second = static_cast<uint8_t>(bytes[i + 1]);
        return big_endian ? uint32_t{first} << 8 | second : uint32_t{second} << 8 | first;
    };
    std::string out;
    out.reserve(bytes.size() / 2);
    for (size_t i = 0; i < bytes.size(); i += 2) {
        uint32_t code_point = unit_at(i);
        if (is_high_surrogate(code_point)) {
            if (i + 2 >= bytes.size() || !is_low_surrogate(unit_at(i + 2))) {
                return std::nullopt;
            }
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra step over i skips the low half, which would otherwise be refused
            // as unpaired.
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (unit_at(i + 2) - 0xDC00);
            i += 2;
        } else if (is_low_surrogate(code_point) || code_point == 0) {
            return std::nullopt;
        }
        append_utf8(out, code_point);
    }
    return out;
}

// The length of the UTF-8 sequence that starts with lead; 0 for a byte that starts none.
size_t utf8_length(uint8_t lead) {
    if (lead < 0x80) {
        return 1;
    }
    // C0 and C1 are left out because they could only start overlong forms, and leads above F4
    // because they would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

struct utf8_sequence {
    uint32_t code_point;
    size_t length;
};

// The code point of the valid UTF-8 sequence at text[i]; nothing for anything else (overlong
// forms, encoded surrogates, values beyond U+10FFFF, cut sequences) and for U+0000.
std::optional<utf8_sequence> utf8_at(std::string_view text, size_t i) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const size_t length = utf8_length(lead);
    if (length == 0 || i + length > text.size()) {
        return std::nullopt;
    }
    // Indexed by sequence length: the mask keeps the lead byte's payload bits, so E2, of length 3,
    // gives 2.
    constexpr uint32_t lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t code_point = lead & lead_bits[length];
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<uint8_t>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        code_point = code_point << 6 | (next & 0x3Fu);
    }
    // The smallest code point that needs each length. E0 82 AC decodes to 0xAC, below 0x800, and
    // is refused as overlong.
    constexpr uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < shortest[length] || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF) || code_point == 0) {
        return std::nullopt;
    }
    return utf8_sequence{code_point, length};
}

// The code points of valid UTF-8 as UTF-16; nothing for anything else.
std::optional<std::string> utf8_to_utf16(std::string_view text, bool big_endian) {
    std::string out;
    // Enough for any input: sequences of one to three bytes become two bytes, and those of four
    // become four.
    out.reserve(text.size() * 2);
    const auto unit = [&](uint32_t u) {
        const auto high = static_cast<char>(u >> 8);
        const auto low = static_cast<char>(u & 0xFF);
        out.push_back(big_endian ? high : low);
        out.push_back(big_endian ? low : high);
    };
    for (size_t i = 0; i < text.size();) {
        const std::optional<utf8_sequence> sequence = utf8_at(text, i);
        if (!sequence) {
            return std::nullopt;
        }
        const uint32_t code_point = sequence->code_point;
        if (code_point >= 0x10000) {
            // The reverse of the joining in utf16_to_utf8: 0x1F600 leaves 0xF600, whose upper bits
            // 0x3D give D83D and lower bits 0x200 give DE00.
            unit(0xD800 + ((code_point - 0x10000) >> 10));
            unit(0xDC00 + ((code_point - 0x10000) & 0x3FF));
        } else {
            unit(code_point);
        }
        i += sequence->length;
    }
    return out;
}

}  // namespace

std::optional<profile_text> profile_decode(std::string_view bytes) {
    profile_text decoded;
    if (bytes.starts_with(utf16le_mark) || bytes.starts_with(utf16be_mark)) {
        const bool big_endian = bytes.starts_with(utf16be_mark);
        std::optional<std::string> text = utf16_to_utf8(bytes.substr(2), big_endian);
        if (!text) {
            return std::nullopt;
        }
        decoded.encoding = big_endian ? profile_encoding::utf16be : profile_encoding::utf16le;
        decoded.text = std::move(*text);
        return decoded;
    }
    if (bytes.starts_with(utf8_mark)) {
        decoded.encoding = profile_encoding::utf8_bom;
        // The mark has to go before the lines are searched, or a header on the first line would
        // not begin with '[' and its section would be missed.
        bytes.remove_prefix(utf8_mark.size());
    }
    // NUL bytes: UTF-16 without its mark, or no text at all.
    if (bytes.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    decoded.text = std::string(bytes);
    return decoded;
}

std::optional<std::string> profile_encode(const profile_text& text) {
    switch (text.encoding) {
        case profile_encoding::plain:
            return text.text;
        case profile_encoding::utf8_bom:
            return std::string(utf8_mark) + text.text;
        case profile_encoding::utf16le:
        case profile_encoding::utf16be: {
            const bool big_endian = text.encoding == profile_encoding::utf16be;
            // Fails when, for example, a value in a legacy code page was set in a UTF-16 file's
            // text. The caller then gets nothing rather than damaged bytes.
            std::optional<std::string> units = utf8_to_utf16(text.text, big_endian);
            if (!units) {
                return std::nullopt;
            }
            return std::string(big_endian ? utf16be_mark : utf16le_mark) + *units;
        }
    }
    return std::nullopt;
}

namespace {

// The break a new line takes: that of the nearest line at or above index `above` that has one,
// so that a line added to a mixed file matches its neighbours; CR LF in a file without any.
std::string_view ending_for(const std::vector<line>& lines, size_t above) {
    for (size_t i = above + 1; i-- > 0;) {
        if (complete(lines[i].ending)) {
            return lines[i].ending;
        }
    }
    return "\r\n";
}

}  // namespace

std::string profile_set_value(std::string_view text, std::string_view section, std::string_view key,
                              std::string_view value) {
    const std::vector<line> lines = split_lines(text);
    const location at = find(lines, trim(section), trim(key));
    std::string out(text);
    if (at.key != npos) {
        // Only the value's own bytes change: the name as the file spells it, the blanks around
        // '=' and after the value, and the line's break all stay.
        const line& l = lines[at.key];
        const size_t content_begin = l.end - l.ending.size() - l.content.size();
        size_t from = l.content.find('=') + 1;
        while (from < l.content.size() && is_blank(l.content[from])) {
            ++from;
        }
        size_t to = l.content.size();
        while (to > from && is_blank(l.content[to - 1])) {
            --to;
        }
        out.replace(content_begin + from, to - from, value);
        return out;
    }
    std::string added;
    const auto add_key = [&](std::string_view ending) {
        if (at.section == npos) {
            added.append("[").append(trim(section)).append("]").append(ending);
        }
        added.append(trim(key)).append("=").append(value).append(ending);
    };
    if (lines.empty()) {
        add_key("\r\n");
        return added;
    }
    // The key goes after its section's last non-blank line, or a new section after the file's
    // last line; a line without a break then gets one first (a lone CR becomes CR LF).
    const size_t above = at.section != npos ? at.last_line : lines.size() - 1;
    const std::string_view ending = ending_for(lines, above);
    if (!complete(lines[above].ending)) {
        added = lines[above].ending.empty() ? ending : "\n";
    }
    add_key(ending);
    out.insert(lines[above].end, added);
    return out;
}

}  // namespace vornak::platform
