// Japan's DLE-framed caller-ID messages: frames as spandsp's transmitter sends them, and frames
// whose parity bits and CRC were worked out apart from the library (a short Python script of
// the definitions: even parity in the eighth bit, CRC-16 x^16 + x^12 + x^5 + 1 sent least
// significant bit first, from 0, over the header to DLE ETX as sent), then broken by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vornak_cid.h"

namespace vornak_cid {
namespace {

using bytes = std::vector<uint8_t>;

// spandsp's JCLIP transmitter: number 0312345678, number called 0310.
const bytes number_and_called{0x90, 0x81, 0x87, 0x90, 0x82, 0xc0, 0x12, 0x82, 0x0a, 0x30,
                              0x33, 0xb1, 0xb2, 0x33, 0xb4, 0x35, 0x36, 0xb7, 0xb8, 0x09,
                              0x84, 0x30, 0x33, 0xb1, 0x30, 0x90, 0x03, 0x98, 0x43};
// spandsp's JCLIP transmitter: number 01234567890123, whose length 16 is DLE, doubled.
const bytes doubled_dle{0x90, 0x81, 0x87, 0x90, 0x82, 0xc0, 0x90, 0x90, 0x82, 0x8e,
                        0x30, 0xb1, 0xb2, 0x33, 0xb4, 0x35, 0x36, 0xb7, 0xb8, 0x39,
                        0x30, 0xb1, 0xb2, 0x33, 0x90, 0x03, 0x30, 0xee};
// The script's: date and time 0314 0926, number absent (C, a public telephone), name YAMADA.
const bytes public_telephone{0x90, 0x81, 0x87, 0x90, 0x82, 0xc0, 0x95, 0x81, 0x88, 0x30, 0x33,
                             0xb1, 0xb4, 0x30, 0x39, 0xb2, 0x36, 0x84, 0x81, 0xc3, 0x87, 0x06,
                             0x59, 0x41, 0x4d, 0x41, 0x44, 0x41, 0x90, 0x03, 0x7c, 0x07};
// The script's: number 0312345678, name absent (P, withheld).
const bytes name_withheld{0x90, 0x81, 0x87, 0x90, 0x82, 0xc0, 0x0f, 0x82, 0x0a,
                          0x30, 0x33, 0xb1, 0xb2, 0x33, 0xb4, 0x35, 0x36, 0xb7,
                          0xb8, 0x88, 0x81, 0x50, 0x90, 0x03, 0xb0, 0x16};

std::vector<std::string> texts(const japanese_message& m) {
    std::vector<std::string> out;
    for (const field& f : m.fields) {
        out.push_back(std::string(name_of(f.kind)) + "=" + f.text);
    }
    return out;
}

TEST(JapaneseMessage, FramesOfBothSourcesDecodeWhole) {
    struct Case {
        const char* name;
        const bytes& frame;
        int declared_length;
        uint16_t crc;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"number and number called",
         number_and_called,
         18,
         0x4398,
         {"number=0312345678", "called_number=0310"}},
        {"a doubled DLE", doubled_dle, 16, 0xee30, {"number=01234567890123"}},
        {"public telephone",
         public_telephone,
         21,
         0x077c,
         {"date_time=14 March 09:26", "number_absent=public telephone", "name=YAMADA"}},
        {"name withheld", name_withheld, 15, 0x16b0, {"number=0312345678", "name_absent=private"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const japanese_message m = parse_japanese_message(c.frame);
        EXPECT_EQ(m.outcome, verdict::ok);
        EXPECT_TRUE(m.problems.empty()) << m.problems.front();
        EXPECT_EQ(m.bytes, c.frame);
        EXPECT_EQ(m.header, 0x07);
        EXPECT_EQ(m.type, 0x40);
        EXPECT_EQ(m.description, "caller ID");
        EXPECT_EQ(m.declared_length, c.declared_length);
        EXPECT_TRUE(m.complete);
        EXPECT_EQ(m.parity, checksum_state::ok);
        EXPECT_EQ(m.crc, checksum_state::ok);
        EXPECT_EQ(m.crc_received, c.crc);
        EXPECT_EQ(texts(m), c.fields);
    }
    const japanese_message p = parse_japanese_message(public_telephone);
    EXPECT_EQ(p.fields[1].absence, absence_reason::public_telephone);
    EXPECT_EQ(std::string(name_of(p.fields[1].absence)), "public_telephone");
    ASSERT_TRUE(p.fields[0].when.has_value());
    EXPECT_EQ(*p.fields[0].when, (date_time{3, 14, 9, 26}));
}

// A frame whose DLE was left out of the CRC (as some exchanges compute it) is as good: the
// script's CRC of doubled_dle without the added DLE is 0x66fa.
TEST(JapaneseMessage, CrcWithoutTheAddedDleIsAcceptedToo) {
    bytes frame = doubled_dle;
    frame[frame.size() - 2] = 0xfa;
    frame[frame.size() - 1] = 0x66;
    const japanese_message m = parse_japanese_message(frame);
    EXPECT_EQ(m.crc, checksum_state::ok);
    EXPECT_EQ(m.crc_expected, 0x66fa);
    EXPECT_EQ(m.outcome, verdict::ok);
}

TEST(JapaneseMessage, BrokenFramesKeepEveryCharacterAndSayWhy) {
    struct Case {
        const char* name;
        bytes frame;
        verdict outcome;
        checksum_state parity;
        size_t parity_errors;
        checksum_state crc;
        std::string problem;  // a problem that must be among them
    };
    bytes flipped = number_and_called;
    flipped[10] ^= 0x04;  // '3' turns to '7' and loses its even parity
    bytes bad_crc = number_and_called;
    bad_crc.at(28) = 0x44;  // the CRC high byte
    bytes cut = number_and_called;
    cut.resize(cut.size() - 1);
    bytes trailing = number_and_called;
    trailing.push_back(0x55);
    bytes no_soh = number_and_called;
    no_soh[1] = 0x82;  // STX where SOH belongs
    const Case cases[] = {
        {"a bit flipped", flipped, verdict::bad_checksum, checksum_state::bad, 1,
         checksum_state::bad, "1 character with a parity error"},
        {"a wrong CRC", bad_crc, verdict::bad_checksum, checksum_state::ok, 0, checksum_state::bad,
         "CRC 98 44, expected 98 43"},
        {"cut short", cut, verdict::incomplete, checksum_state::ok, 0, checksum_state::missing,
         "incomplete: no DLE ETX and CRC"},
        {"a character after the CRC", trailing, verdict::bad_structure, checksum_state::ok, 0,
         checksum_state::ok, "1 character after the CRC"},
        // The CRC starts after DLE SOH, so it still holds.
        {"no SOH", no_soh, verdict::bad_structure, checksum_state::ok, 0, checksum_state::ok,
         "does not start with DLE SOH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const japanese_message m = parse_japanese_message(c.frame);
        EXPECT_EQ(m.bytes, c.frame);
        EXPECT_EQ(m.outcome, c.outcome);
        EXPECT_EQ(m.parity, c.parity);
        EXPECT_EQ(m.parity_errors, c.parity_errors);
        EXPECT_EQ(m.crc, c.crc);
        EXPECT_NE(std::find(m.problems.begin(), m.problems.end(), c.problem), m.problems.end())
            << (m.problems.empty() ? std::string("no problems") : m.problems.front());
    }
    // The parameters still come out, as far as they are there.
    const japanese_message m = parse_japanese_message(cut);
    ASSERT_FALSE(m.fields.empty());
    EXPECT_EQ(m.fields[0].text, "0312345678");
}

TEST(JapaneseMessage, LengthThatDisagreesIsAStructureFault) {
    // number_and_called with a length of 20 over its 18 bytes of parameters (CRC left out).
    const bytes frame{0x90, 0x81, 0x87, 0x90, 0x82, 0xc0, 0x14, 0x82, 0x0a, 0x30,
                      0x33, 0xb1, 0xb2, 0x33, 0xb4, 0x35, 0x36, 0xb7, 0xb8, 0x09,
                      0x84, 0x30, 0x33, 0xb1, 0x30, 0x90, 0x03, 0x00, 0x00};
    const japanese_message m = parse_japanese_message(frame);
    EXPECT_NE(std::find(m.problems.begin(), m.problems.end(), "length 20, 18 bytes came"),
              m.problems.end());
}

TEST(JapaneseMessage, NothingAtAll) {
    const japanese_message m = parse_japanese_message({});
    EXPECT_EQ(m.outcome, verdict::incomplete);
    EXPECT_EQ(m.parity, checksum_state::missing);
    EXPECT_EQ(m.description, "empty message");
}

}  // namespace
}  // namespace vornak_cid
