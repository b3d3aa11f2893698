// The text of private-profile (INI) settings files, for systems whose own services do not read
// and write them. Pure functions over the whole file's text; the caller does the file I/O.
// A section starts at a line "[name]"; a key line is "name=value". Names match without regard
// to (ASCII) case, blanks (spaces, tabs) around names and values do not count, and only the
// first section of a name is used. Lines may end in CR LF or LF alone; written text ends every
// line with CR LF, so a file is the same on every system. Every other line is kept as it was.
#ifndef VORNAK_PLATFORM_PRIVATE_PROFILE_H
#define VORNAK_PLATFORM_PRIVATE_PROFILE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornak::platform {

// The value text of key in section, without its surrounding blanks; nothing when the section or
// the key is missing.
std::optional<std::string_view> profile_find_value(std::string_view text, std::string_view section,
                                                   std::string_view key);

// The integer a value text starts with: blanks, an optional sign, decimal digits, up to the
// first other character. 0 when no digit comes; beyond the 32-bit range, its nearer limit.
int32_t profile_parse_int(std::string_view value);

// True when section, key and value can be stored: each on one line, a section name without ']',
// a key name without '=' and not empty.
bool profile_can_store(std::string_view section, std::string_view key, std::string_view value);

// text with key in section set to value: the key's line is replaced where it stands, or the key
// is added after the last non-blank line of its section, or the section with the key is added at
// the end. Expects profile_can_store to hold.
std::string profile_set_value(std::string_view text, std::string_view section, std::string_view key,
                              std::string_view value);

}  // namespace vornak::platform

#endif
