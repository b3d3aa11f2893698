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

// The lines of text without their CR LF or LF; a last line without an end counts too.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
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
    return trim(line.substr(1, close - 1));
}

constexpr size_t npos = std::string_view::npos;

// Where a section and a key sit among the lines; npos where missing.
struct location {
    size_t section = npos;    // its header line
    size_t last_line = npos;  // its last non-blank line
    size_t key = npos;
};

location find(const std::vector<std::string_view>& lines, std::string_view section,
              std::string_view key) {
    location at;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::optional<std::string_view> name = section_name(lines[i]);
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
        if (!trim(lines[i]).empty()) {
            at.last_line = i;
        }
        const size_t equals = lines[i].find('=');
        if (at.key == npos && equals != npos && same_name(trim(lines[i].substr(0, equals)), key)) {
            at.key = i;
        }
    }
    return at;
}

}  // namespace

std::optional<std::string_view> profile_find_value(std::string_view text, std::string_view section,
                                                   std::string_view key) {
    const std::vector<std::string_view> lines = split_lines(text);
    const location at = find(lines, trim(section), trim(key));
    if (at.key == npos) {
        return std::nullopt;
    }
    const std::string_view line = lines[at.key];
    return trim(line.substr(line.find('=') + 1));
}

int32_t profile_parse_int(std::string_view value) {
    value = trim(value);
    bool negative = false;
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
        if (magnitude <= limit) {
            magnitude = magnitude * 10 + (c - '0');
        }
    }
    if (negative) {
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
    return one_line(section) && one_line(key) && one_line(value) &&
           section.find(']') == std::string_view::npos && !trim(key).empty() &&
           key.find('=') == std::string_view::npos;
}

std::string profile_set_value(std::string_view text, std::string_view section, std::string_view key,
                              std::string_view value) {
    const std::vector<std::string_view> lines = split_lines(text);
    const location at = find(lines, trim(section), trim(key));

    std::string out;
    out.reserve(text.size() + section.size() + key.size() + value.size() + 8);
    const auto put = [&out](std::string_view a, std::string_view b = {}, std::string_view c = {}) {
        out.append(a).append(b).append(c).append("\r\n");
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == at.key) {
            // The name keeps its spelling from the file.
            put(trim(lines[i].substr(0, lines[i].find('='))), "=", value);
            continue;
        }
        put(lines[i]);
        if (at.key == npos && i == at.last_line) {
            put(trim(key), "=", value);
        }
    }
    if (at.section == npos) {
        out.append("[").append(trim(section)).append("]\r\n");
        put(trim(key), "=", value);
    }
    return out;
}

}  // namespace vornak::platform
