// The text of private-profile (INI) settings files, which the library changes itself on every
// system. Pure functions over the whole file's text; the caller does the file I/O.
// A section starts at a line "[name]"; a key line is "name=value". Names match without regard
// to (ASCII) case, blanks (spaces, tabs) around names and values do not count, and only the
// first section of a name is used. Lines may end in CR LF or LF alone, mixed in one file; a
// change keeps every byte it need not touch, the line breaks included.
// Files saved by Windows editors may start with a byte-order mark or be UTF-16: profile_decode
// and profile_encode turn a file's bytes into the text and back, in the file's own form.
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

// True when section, key and value can be stored so that they read back as written: each on one
// line; a section name without ']'; a key name not empty, without '=' and not starting with '['
// (its line would read as a section); a value without blanks around it (they would be lost).
bool profile_can_store(std::string_view section, std::string_view key, std::string_view value);

// How a file's bytes hold its text: as they are (ASCII, UTF-8 or a legacy code page), UTF-8
// after a byte-order mark, or UTF-16 after its mark in either byte order.
enum class profile_encoding { plain, utf8_bom, utf16le, utf16be };

struct profile_text {
    profile_encoding encoding = profile_encoding::plain;
    std::string text;  // UTF-8 for UTF-16 files; the bytes after the mark otherwise
};

// The text a file's bytes hold; nothing when they are not text that can be written back as it
// was: a NUL character anywhere, or UTF-16 with an odd length or a surrogate without its pair.
std::optional<profile_text> profile_decode(std::string_view bytes);

// The bytes of text in its encoding; nothing when UTF-8 meant for UTF-16 is not valid UTF-8.
std::optional<std::string> profile_encode(const profile_text& text);

// text with key in section set to value: the value's bytes are replaced within the key's line,
// or the key is added after the last non-blank line of its section, or the section with the key
// after the last line. An added line ends like the nearest line above it that has a break (CR LF
// in a text without any), and a last line without a break gets that break first. Expects
// profile_can_store to hold.
std::string profile_set_value(std::string_view text, std::string_view section, std::string_view key,
                              std::string_view value);

}  // namespace vornak::platform

#endif
