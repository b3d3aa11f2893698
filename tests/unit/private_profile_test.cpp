// Reading and rewriting the text of INI settings files: what is found, how values read as
// integers, and that a rewrite changes the one line and keeps every other.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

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

TEST(PrivateProfile, RewriteChangesOneLineAndKeepsTheRest) {
    struct Case {
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        // Missing file (empty text): the section and the key.
        {"", "[device]\r\ndtmf_thr_rowrel=2600\r\n"},
        // The value replaced where it stands, the file's spelling of the name kept, LF lines
        // written with CR LF, comments and other sections in their order.
        {"; settings\n[other]\nkey=1\n\n[Device]\n  Dtmf_Thr_RowRel = 999 ; old\nafter=2\n",
         "; settings\r\n[other]\r\nkey=1\r\n\r\n[Device]\r\nDtmf_Thr_RowRel=2600\r\nafter=2\r\n"},
        // The key added after the section's last non-blank line.
        {"[device]\r\nother=1\r\n; end of device\r\n\r\n[next]\r\nx=2\r\n",
         "[device]\r\nother=1\r\n; end of device\r\ndtmf_thr_rowrel=2600\r\n\r\n[next]\r\nx=2\r\n"},
        {"[device]", "[device]\r\ndtmf_thr_rowrel=2600\r\n"},
        // The section added at the end; a last line without an end gets one.
        {"[other]\r\nx=1", "[other]\r\nx=1\r\n[device]\r\ndtmf_thr_rowrel=2600\r\n"},
        // Only the first section of the name is used and changed.
        {"[device]\r\na=1\r\n[device]\r\ndtmf_thr_rowrel=5\r\n",
         "[device]\r\na=1\r\ndtmf_thr_rowrel=2600\r\n[device]\r\ndtmf_thr_rowrel=5\r\n"},
        // A comment that looks like the key stays a comment.
        {"[device]\r\n;dtmf_thr_rowrel=5\r\n",
         "[device]\r\n;dtmf_thr_rowrel=5\r\ndtmf_thr_rowrel=2600\r\n"},
    };
    for (const Case& c : cases) {
        const std::string after = profile_set_value(c.before, "device", "dtmf_thr_rowrel", "2600");
        EXPECT_EQ(after, c.after) << c.before;
        EXPECT_EQ(find(after), "2600");
    }
}

TEST(PrivateProfile, OnlyOneLineNamesAndValuesCanBeStored) {
    EXPECT_TRUE(profile_can_store("device", "dtmf_thr_rowrel", "2600"));
    EXPECT_TRUE(profile_can_store("device", "key", ""));
    EXPECT_FALSE(profile_can_store("device", "key", "26\r\n[x]"));
    EXPECT_FALSE(profile_can_store("dev]ice", "key", "1"));
    EXPECT_FALSE(profile_can_store("device", "k=ey", "1"));
    EXPECT_FALSE(profile_can_store("device", " ", "1"));
    EXPECT_FALSE(profile_can_store("dev\nice", "key", "1"));
}

}  // namespace
