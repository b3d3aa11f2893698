// Reading and rewriting the text of INI settings files: what is found, how values read as
// integers, that a rewrite changes the one line and keeps every other, what can be stored, and
// how a file's bytes turn into text and back.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/private_profile.h"

namespace {

using vornak::platform::profile_can_store;
using vornak::platform::profile_find_value;
using vornak::platform::profile_parse_int;
using vornak::platform::profile_set_value;

std::optional<std::string> find(const std::string& text) {
    const auto v = profile_find_value(text, "device", "dtmf_thr_rowrel");
    return v ? std::optional<std::string>(*v) : std::nullopt;
}

TEST(PrivateProfile, FindsTheKeyOfTheFirstSectionOfItsName) {
    struct Case {
        std::string text;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"[device]\r\ndtmf_thr_rowrel=2600\r\n", "2600"},
        {"[device]\ndtmf_thr_rowrel=2600", "2600"},  // LF alone, no end on the last line
        {"[DEVICE]\r\nDTMF_Thr_RowRel=1234\r\n", "1234"},
        {"  [ device ]  \r\n \t dtmf_thr_rowrel \t=  42 abc \t\r\n", "42 abc"},
        {"[device]\r\ndtmf_thr_rowrel=\r\n", ""},
        {"[device]\r\nother=1\r\n\r\n; note\r\ndtmf_thr_rowrel=7\r\n[x]\r\n", "7"},
        {"[device]\r\ndtmf_thr_rowrel=1=2\r\n", "1=2"},
        {"[device]\r\ndtmf_thr_rowrel=5\r\ndtmf_thr_rowrel=6\r\n", "5"},
        {"[device]\r\nx=1\r\n[device]\r\ndtmf_thr_rowrel=5\r\n", std::nullopt},
        {"dtmf_thr_rowrel=5\r\n[device]\r\n", std::nullopt},  // before any section
        {"[other]\r\ndtmf_thr_rowrel=5\r\n", std::nullopt},
        {"[device]\r\n;dtmf_thr_rowrel=5\r\n", std::nullopt},  // a comment
        {"[device]\r\ndtmf_thr_rowrel\r\n", std::nullopt},     // no '=': not a key
        {"[device\r\ndtmf_thr_rowrel=5\r\n", std::nullopt},    // not a section line
        {"[devices]\r\ndtmf_thr_rowrel=5\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find(c.text), c.value) << c.text;
    }
}

TEST(PrivateProfile, ValuesReadFromTheirLeadingDigits) {
    struct Case {
        std::string text;
        int32_t value;
    };
    const Case cases[] = {
        {"2600", 2600},
        {"+2600", 2600},
        {"-7", -7},
        {"  12 34", 12},
        {"999abc", 999},
        {"0x10", 0},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"- 5", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", INT32_MAX},
        {"4294969896", INT32_MAX},  // would wrap to 2600 in 32 bits
        {"-99999999999999999999", INT32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(profile_parse_int(c.text), c.value) << c.text;
    }
}

// A change touches the value's bytes, or adds lines with the break of the nearest line above
// them; everything else stays byte for byte, whichever breaks the file uses.
TEST(PrivateProfile, RewriteChangesOnlyWhatItMustAndKeepsTheLineBreaks) {
    struct Case {
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        // Missing file (empty text): the section and the key, in CR LF.
        {"", "[device]\r\ndtmf_thr_rowrel=2600\r\n"},
        // The value replaced where it stands: the name's spelling, the blanks and the break stay.
        {"; settings\n[other]\nkey=1\n\n[Device]\n  Dtmf_Thr_RowRel = 999 ; old \t\nafter=2\n",
         "; settings\n[other]\nkey=1\n\n[Device]\n  Dtmf_Thr_RowRel = 2600 \t\nafter=2\n"},
        {"; settings\r\n[Device]\r\n  Dtmf_Thr_RowRel = 999\r\nafter=2\r\n",
         "; settings\r\n[Device]\r\n  Dtmf_Thr_RowRel = 2600\r\nafter=2\r\n"},
        {"[device]\ndtmf_thr_rowrel=\n", "[device]\ndtmf_thr_rowrel=2600\n"},
        {"[device]\r\ndtmf_thr_rowrel=  ", "[device]\r\ndtmf_thr_rowrel=  2600"},
        // The key added after the section's last non-blank line, with that line's break.
        {"[device]\nother=1\n; end of device\n\n[next]\nx=2\n",
         "[device]\nother=1\n; end of device\ndtmf_thr_rowrel=2600\n\n[next]\nx=2\n"},
        {"[device]\r\nother=1\r\n\r\n[next]\r\nx=2\r\n",
         "[device]\r\nother=1\r\ndtmf_thr_rowrel=2600\r\n\r\n[next]\r\nx=2\r\n"},
        {"[device]\r\nother=1\n\r\n[next]\r\n",  // mixed: the line above ends in LF
         "[device]\r\nother=1\ndtmf_thr_rowrel=2600\n\r\n[next]\r\n"},
        // A last line without a break gets the nearest break above it; CR LF when there is none.
        {"[device]\nother=1", "[device]\nother=1\ndtmf_thr_rowrel=2600\n"},
        {"[device]\r\nother=1", "[device]\r\nother=1\r\ndtmf_thr_rowrel=2600\r\n"},
        {"[device]", "[device]\r\ndtmf_thr_rowrel=2600\r\n"},
        {"[device]\r\nother=1\r", "[device]\r\nother=1\r\ndtmf_thr_rowrel=2600\r\n"},  // CR alone
        // The section added after the last line, with the last break of the file.
        {"[other]\nx=1\n", "[other]\nx=1\n[device]\ndtmf_thr_rowrel=2600\n"},
        {"[other]\r\nx=1", "[other]\r\nx=1\r\n[device]\r\ndtmf_thr_rowrel=2600\r\n"},
        {"[other]\nx=1\r\n", "[other]\nx=1\r\n[device]\r\ndtmf_thr_rowrel=2600\r\n"},
        // Only the first section of the name is used and changed.
        {"[device]\r\na=1\r\n[device]\r\ndtmf_thr_rowrel=5\r\n",
         "[device]\r\na=1\r\ndtmf_thr_rowrel=2600\r\n[device]\r\ndtmf_thr_rowrel=5\r\n"},
        // A comment that looks like the key stays a comment.
        {"[device]\n;dtmf_thr_rowrel=5\n", "[device]\n;dtmf_thr_rowrel=5\ndtmf_thr_rowrel=2600\n"},
    };
    for (const Case& c : cases) {
        const std::string after = profile_set_value(c.before, "device", "dtmf_thr_rowrel", "2600");
        EXPECT_EQ(after, c.after) << c.before;
        EXPECT_EQ(find(after), "2600");
    }
}

TEST(PrivateProfile, OnlyWhatReadsBackAsWrittenCanBeStored) {
    struct Case {
        std::string section;
        std::string key;
        std::string value;
        bool storable;
    };
    const Case cases[] = {
        {"device", "dtmf_thr_rowrel", "2600", true},
        {"device", "key", "", true},
        {"device", "x]", "[y]", true},
        {" device ", " key ", "a b", true},  // blanks around names do not count anyway
        {"device", "key", "26\r\n[x]", false},
        {"dev]ice", "key", "1", false},
        {"dev\nice", "key", "1", false},
        {"device", "k=ey", "1", false},
        {"device", " ", "1", false},
        {"device", "[x]", "1", false},  // "[x]=1" reads as a section
        {"device", " [x", "1]", false},
        {"device", "key", " 1", false},  // the blanks would be lost
        {"device", "key", "1\t", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(profile_can_store(c.section, c.key, c.value), c.storable)
            << c.section << "/" << c.key << "/" << c.value;
        if (c.storable) {
            const std::string text = profile_set_value("[a]\r\nb=c\r\n", c.section, c.key, c.value);
            EXPECT_EQ(profile_find_value(text, c.section, c.key), c.value) << text;
            EXPECT_EQ(profile_find_value(text, "a", "b"), "c") << text;
        }
    }
}

// ASCII text as UTF-16 in either byte order, with its mark.
std::string utf16(std::string_view ascii, bool big_endian) {
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : ascii) {
        bytes += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return bytes;
}

TEST(PrivateProfile, FileBytesDecodeToTextAndBackInTheirOwnForm) {
    using vornak::platform::profile_encoding;
    struct Case {
        std::string bytes;
        profile_encoding encoding;
        std::string text;
    };
    const Case cases[] = {
        {"[device]\r\n", profile_encoding::plain, "[device]\r\n"},
        {"", profile_encoding::plain, ""},
        {"caf\xE9=1", profile_encoding::plain, "caf\xE9=1"},  // a legacy code page, kept as it is
        {"\xEF\xBB\xBF[device]\r\n", profile_encoding::utf8_bom, "[device]\r\n"},
        {"\xEF\xBB\xBF", profile_encoding::utf8_bom, ""},
        {utf16("[device]\r\n", false), profile_encoding::utf16le, "[device]\r\n"},
        {utf16("[device]\r\n", true), profile_encoding::utf16be, "[device]\r\n"},
        // e with acute (U+00E9), the euro sign (U+20AC) and U+1F600 through its surrogate pair.
        {std::string("\xFF\xFE\xE9\x00\xAC\x20\x3D\xD8\x00\xDE", 10), profile_encoding::utf16le,
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {std::string("\xFE\xFF\x00\xE9\x20\xAC\xD8\x3D\xDE\x00", 10), profile_encoding::utf16be,
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        const auto decoded = vornak::platform::profile_decode(c.bytes);
        ASSERT_TRUE(decoded) << c.bytes;
        EXPECT_EQ(decoded->encoding, c.encoding) << c.bytes;
        EXPECT_EQ(decoded->text, c.text) << c.bytes;
        EXPECT_EQ(vornak::platform::profile_encode(*decoded), c.bytes);
    }
}

TEST(PrivateProfile, BytesThatAreNoTextAreNotDecoded) {
    const std::string refused[] = {
        std::string("[device]\0", 9),                // NUL: no text, or UTF-16 unmarked
        std::string("[\0d\0e\0v\0]\0", 10),          // UTF-16 without its mark
        std::string("\xEF\xBB\xBF\0", 4),            // NUL after a UTF-8 mark
        std::string("\xFF\xFE[\0d", 5),              // odd length
        std::string("\xFF\xFE\x3D\xD8\x41\x00", 6),  // high surrogate without a low one
        std::string("\xFF\xFE\x00\xDE", 4),          // low surrogate alone
        std::string("\xFF\xFE\x3D\xD8", 4),          // high surrogate at the end
        std::string("\xFF\xFE"
                    "a\0\0\0",
                    6),  // U+0000
    };
    for (const std::string& bytes : refused) {
        EXPECT_FALSE(vornak::platform::profile_decode(bytes)) << bytes;
    }
    // UTF-8 that UTF-16 cannot carry: a cut sequence, an overlong form, an encoded surrogate.
    for (const char* text : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        EXPECT_FALSE(
            vornak::platform::profile_encode({vornak::platform::profile_encoding::utf16le, text}))
            << text;
    }
}

}  // namespace
