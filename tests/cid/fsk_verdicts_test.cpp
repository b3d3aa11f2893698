// What a broken FSK message comes out as: one verdict per kind of fault, the bytes kept, and never
// a read beyond what was given (the sanitizer legs check that part).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testkit/fsk_signals.h"
#include "vornak_cid.h"

namespace {

using vornak_cid::parse_fsk_message;
using vornak_cid::verdict;

// 14 March 09:26 from 2015550123, JORDAN EXAMPLE: 41 bytes with the checksum.
const std::vector<uint8_t> call_setup =
    test::mdmf_message("03140926", "2015550123", "JORDAN EXAMPLE");

std::string hex(uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", b);
    return text;
}

TEST(FskVerdict, EachFaultHasItsVerdict) {
    std::vector<uint8_t> bad_sum = call_setup;
    bad_sum.back() ^= 0x40;  // the test helper made the right one
    std::vector<uint8_t> trailing = call_setup;
    trailing.push_back(0x80);
    struct Case {
        std::string what;
        std::vector<uint8_t> bytes;
        verdict outcome;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {"whole", call_setup, verdict::ok, {}},
        {"wrong checksum",
         bad_sum,
         verdict::bad_checksum,
         {"checksum " + hex(bad_sum.back()) + ", expected " + hex(call_setup.back())}},
        {"a byte after the checksum",
         trailing,
         verdict::bad_structure,
         {"1 byte after the checksum"}},
        {"length beyond the bytes",
         {0x80, 0xFF, 0x02, 0x01, '5'},
         verdict::incomplete,
         {"incomplete: 3 of 255 data bytes and no checksum"}},
        {"SDMF without a number",
         test::with_checksum({0x04, 0x08, '0', '3', '1', '4', '0', '9', '2', '6'}),
         verdict::bad_structure,
         {"no number after the date and time"}},
        {"nothing", {}, verdict::incomplete, {"no bytes"}},
        {"type alone", {0x80}, verdict::incomplete, {"incomplete: no length"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const vornak_cid::fsk_message m = parse_fsk_message(c.bytes);
        EXPECT_EQ(m.outcome, c.outcome);
        EXPECT_EQ(m.problems, c.problems);
        EXPECT_EQ(m.bytes, c.bytes);
    }
}

// Every cut of a whole message is incomplete and decodes the fields as far as their bytes came;
// the parameter being cut is marked invalid.
TEST(FskVerdict, EveryCutOfAMessageIsIncomplete) {
    for (size_t n = 0; n < call_setup.size(); ++n) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> cut(call_setup.begin(),
                                       call_setup.begin() + static_cast<std::ptrdiff_t>(n));
        const vornak_cid::fsk_message m = parse_fsk_message(cut);
        EXPECT_EQ(m.outcome, verdict::incomplete);
        EXPECT_FALSE(m.complete);
        EXPECT_EQ(m.bytes, cut);
        size_t body_bytes = 0;
        for (const vornak_cid::field& f : m.fields) {
            body_bytes += f.body.size();
        }
        // Type and length, then two bytes of header per parameter: never more body than came.
        EXPECT_LE(body_bytes, n < 2 ? 0 : n - 2);
    }
}

}  // namespace
