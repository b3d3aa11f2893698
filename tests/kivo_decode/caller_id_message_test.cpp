/*
 * Checks how caller-ID bytes are turned into fields, and how a stream of received bytes is cut
 * into messages. Most messages are built with spandsp's encoder or written out by hand, closed
 * with a checksum and given to parse_message, whose checksum state, fields and list of problems
 * are then compared. The damaged ones show the rule behind the parser: a fault is reported, but
 * what arrived is still shown. The last two tests push single bytes with their frame numbers into
 * message_assembler, which returns a piece when a message is complete, or on flush.
 */
#include "caller_id_message.h"

#include <gtest/gtest.h>
#include <spandsp.h>

#include <memory>
#include <string>
#include <vector>

namespace kivo_decode {
namespace {

// Appends the checksum: the byte that brings the modulo-256 sum of the message to 0.
std::vector<uint8_t> with_checksum(std::vector<uint8_t> message) {
    unsigned sum = 0;
    for (const uint8_t b : message) {
        sum += b;
    }
    // For 80 00 the sum is 128, so 0x80 is appended. The outer remainder turns 256 into 0 when the
    // sum is already a multiple of 256.
    message.push_back(static_cast<uint8_t>((256 - sum % 256) % 256));
    return message;
}

// Builds a message the way a caller-ID transmitter does, with spandsp's field encoder.
class spandsp_message {
public:
    explicit spandsp_message(uint8_t type, int standard = ADSI_STANDARD_CLASS)
        : tx_(adsi_tx_init(nullptr, standard), adsi_tx_free) {
        // The length of -1 tells spandsp to start a new message, here with its type and a place
        // for the length byte. The call returns the length so far, which each later call needs to
        // append at the right position.
        length_ = adsi_add_field(tx_.get(), buffer_, -1, type, nullptr, 0);
    }
    // Returns the object so that calls can be chained. A string literal given as the body ends at
    // its first zero byte, because its length is found as for a C string.
    spandsp_message& add(uint8_t parameter, std::string_view body) {
        // spandsp doubles a length byte of 16 (its escape for another standard), so keep away.
        EXPECT_NE(body.size(), 16u);
        length_ = adsi_add_field(tx_.get(), buffer_, length_, parameter,
                                 reinterpret_cast<const uint8_t*>(body.data()),
                                 static_cast<int>(body.size()));
        return *this;
    }
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> message(buffer_, buffer_ + length_);
        message[1] = static_cast<uint8_t>(length_ - 2);  // the transmitter fills in the length
        // The checksum covers the length byte, so it can be computed only once that byte is filled
        // in.
        return with_checksum(message);
    }

private:
    // The deleter is spandsp's own free function, so the encoder state is released with the
    // object.
    std::unique_ptr<adsi_tx_state_t, int (*)(adsi_tx_state_t*)> tx_;
    uint8_t buffer_[256] = {};
    int length_ = 0;
};

// The SDMF example of the Bell caller-ID documents: 30 September 12:24 from 609 555 1212.
const std::vector<uint8_t> sdmf_example{0x04, 0x12, 0x30, 0x39, 0x33, 0x30, 0x31,
                                        0x32, 0x32, 0x34, 0x36, 0x30, 0x39, 0x35,
                                        0x35, 0x35, 0x31, 0x32, 0x31, 0x32, 0x51};

TEST(CallerIdMessage, SdmfExampleDecodesWithGoodChecksum) {
    const cid_message m = parse_message(sdmf_example);
    EXPECT_EQ(m.layout, message_layout::sdmf);
    EXPECT_EQ(m.description, "SDMF caller ID");
    // 0x12 is 18: eight digits of date and time and ten of the number. The type, the length and
    // the checksum are not counted, which makes 21 bytes in all.
    EXPECT_EQ(m.declared_length, 18);
    EXPECT_TRUE(m.complete);
    EXPECT_EQ(m.checksum, checksum_state::ok);
    EXPECT_TRUE(m.problems.empty());
    ASSERT_EQ(m.fields.size(), 2u);
    EXPECT_EQ(m.fields[0].kind, field_kind::date_time);
    EXPECT_EQ(m.fields[0].when, (date_time{9, 30, 12, 24}));
    EXPECT_EQ(m.fields[0].text, "30 September 12:24");
    EXPECT_EQ(m.fields[1].kind, field_kind::number);
    EXPECT_EQ(m.fields[1].text, "6095551212");
}

TEST(CallerIdMessage, CorruptedByteIsFlaggedByChecksumAndStillShown) {
    std::vector<uint8_t> corrupted = sdmf_example;
    corrupted[12] ^= 0x01;  // '9' of the number becomes '8'
    const cid_message m = parse_message(corrupted);
    EXPECT_TRUE(m.complete);
    EXPECT_EQ(m.checksum, checksum_state::bad);
    EXPECT_EQ(m.checksum_received, 0x51);
    // Turning 0x39 into 0x38 lowers the sum by one, so the checksum that would bring it back to 0
    // rises by one, from 0x51 to 0x52.
    EXPECT_EQ(m.checksum_expected, 0x52);
    ASSERT_EQ(m.problems.size(), 1u);
    EXPECT_EQ(m.problems[0], "checksum 0x51, expected 0x52");
    ASSERT_EQ(m.fields.size(), 2u);
    EXPECT_EQ(m.fields[1].text, "6085551212");

    std::vector<uint8_t> bad_checksum = sdmf_example;
    // Here the data are intact and the checksum itself is wrong; the parser can't tell the two
    // apart and reports bad in both cases.
    bad_checksum.back() = 0x00;
    EXPECT_EQ(parse_message(bad_checksum).checksum, checksum_state::bad);
}

TEST(CallerIdMessage, MdmfFieldsFromBothSystems) {
    // The fields must read the same whichever standard the encoder was set up for.
    for (const int standard : {ADSI_STANDARD_CLASS, ADSI_STANDARD_CLIP}) {
        SCOPED_TRACE(standard);
        const std::vector<uint8_t> bytes = spandsp_message(0x80, standard)
                                               .add(0x01, "12310059")
                                               .add(0x02, "01632960123")
                                               .add(0x07, "JORDAN EXAMPLE")
                                               .bytes();
        const cid_message m = parse_message(bytes);
        EXPECT_EQ(m.description, "MDMF call setup");
        EXPECT_EQ(m.checksum, checksum_state::ok);
        EXPECT_TRUE(m.problems.empty());
        ASSERT_EQ(m.fields.size(), 3u);
        EXPECT_EQ(m.fields[0].parameter, 0x01);
        EXPECT_EQ(m.fields[0].text, "31 December 00:59");
        EXPECT_EQ(m.fields[1].kind, field_kind::number);
        EXPECT_EQ(m.fields[1].text, "01632960123");
        EXPECT_EQ(m.fields[2].kind, field_kind::name);
        EXPECT_EQ(m.fields[2].text, "JORDAN EXAMPLE");
    }
}

TEST(CallerIdMessage, ReasonsForAbsenceAndUnknownParameters) {
    const std::vector<uint8_t> bytes = spandsp_message(0x80)
                                           .add(0x01, "01010000")
                                           .add(0x04, "P")
                                           .add(0x08, "O")
                                           .add(0x11, "\x01")
                                           .add(0x0B, "\xff")
                                           .bytes();
    const cid_message m = parse_message(bytes);
    EXPECT_EQ(m.checksum, checksum_state::ok);
    ASSERT_EQ(m.fields.size(), 5u);
    EXPECT_EQ(m.fields[1].kind, field_kind::number_absent);
    EXPECT_EQ(m.fields[1].text, "private");
    EXPECT_EQ(m.fields[2].kind, field_kind::name_absent);
    EXPECT_EQ(m.fields[2].text, "unavailable");
    EXPECT_EQ(m.fields[3].kind, field_kind::unknown);
    EXPECT_EQ(m.fields[3].parameter, 0x11);
    // The body of an unknown parameter is shown as hex digits, not as text, and the field is kept
    // in its place among the others.
    EXPECT_EQ(m.fields[3].text, "01");
    EXPECT_EQ(m.fields[4].kind, field_kind::message_waiting);
    EXPECT_EQ(m.fields[4].text, "on");
}

TEST(CallerIdMessage, SdmfNumberOrItsReason) {
    struct Case {
        std::string number;
        field_kind kind;
        std::string text;
    };
    // A single O or P in place of the number is a reason for its absence. Any other letter, such
    // as Q, stays a number field with its text as received.
    const Case cases[] = {
        {"O", field_kind::number_absent, "unavailable"},
        {"P", field_kind::number_absent, "private"},
        {"5550123", field_kind::number, "5550123"},
        {"Q", field_kind::number, "Q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const cid_message m =
            parse_message(spandsp_message(0x04).add(0, "01020304" + c.number).bytes());
        EXPECT_EQ(m.checksum, checksum_state::ok);
        ASSERT_EQ(m.fields.size(), 2u);
        EXPECT_EQ(m.fields[0].text, "2 January 03:04");
        EXPECT_EQ(m.fields[1].kind, c.kind);
        EXPECT_EQ(m.fields[1].text, c.text);
    }
}

TEST(CallerIdMessage, FieldsThatDoNotFitTheirFormAreMarkedInvalid) {
    struct Case {
        uint8_t parameter;
        std::string body;
        std::string text;
    };
    // A date must be eight digits that name a real month and hour. The byte 0x42 is refused for
    // parameter 0x0B, although the SDMF message-waiting type 0x06 uses the same byte for "on".
    const Case cases[] = {
        {0x01, "13010000", "13010000"},  // month 13
        {0x01, "0101240", "0101240"},    // seven digits
        {0x01, "01012400", "01012400"},  // hour 24
        {0x01, "0101006a", "0101006a"},  // not a digit
        {0x04, "X", "X"},                // no such reason
        {0x08, "OP", "OP"},              // one letter only
        {0x0B, "\x42", "42"},            // not 0x00 or 0xFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const cid_message m = parse_message(spandsp_message(0x80).add(c.parameter, c.body).bytes());
        EXPECT_EQ(m.checksum, checksum_state::ok);
        ASSERT_EQ(m.fields.size(), 1u);
        // An invalid field keeps its text as received and has no parsed date, so a caller must
        // check the optional before using it. The good checksum shows that validity is judged
        // apart from transmission errors.
        EXPECT_FALSE(m.fields[0].valid);
        EXPECT_FALSE(m.fields[0].when.has_value());
        EXPECT_EQ(m.fields[0].text, c.text);
    }
}

TEST(CallerIdMessage, BytesOutsidePrintableAsciiAreEscaped) {
    const cid_message m = parse_message(spandsp_message(0x80).add(0x07, "M\xfcller\\\x01").bytes());
    ASSERT_EQ(m.fields.size(), 1u);
    // The backslash of the name is doubled, so an escape such as \x01 can't be mistaken for those
    // same four characters in the received text.
    EXPECT_EQ(m.fields[0].text, "M\\xfcller\\\\\\x01");
}

TEST(CallerIdMessage, TextFieldsAreValidOnlyWithTheCharactersOfTheirKind) {
    struct Case {
        uint8_t parameter;
        std::string body;
        bool valid;
    };
    // Numbers may hold digits, +, * and #, and may be empty; a hyphen, a space or a letter makes
    // them invalid. Names may hold printable ASCII, from space up to ~, so a tab, 0xfc and 0x7f
    // are refused.
    const Case cases[] = {
        {0x02, "2015550123", true}, {0x02, "+4420*31#", true},  {0x02, "", true},
        {0x02, "555-0123", false},  {0x02, "555 0123", false},  {0x02, "5550\x7f", false},
        {0x03, "5550123", true},    {0x03, "55501A3", false},   {0x07, "O'BRIEN, J. ~ & CO", true},
        {0x07, "TAB\tNAME", false}, {0x07, "M\xfcLLER", false}, {0x07, "END\x7f", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const cid_message m = parse_message(spandsp_message(0x80).add(c.parameter, c.body).bytes());
        ASSERT_EQ(m.fields.size(), 1u);
        EXPECT_EQ(m.fields[0].valid, c.valid);
    }
}

TEST(CallerIdMessage, IncompleteMessageShowsWhatArrived) {
    const std::vector<uint8_t> full =
        spandsp_message(0x80).add(0x01, "03140926").add(0x07, "JORDAN EXAMPLE").bytes();
    // The 18 bytes are type and length (2), the whole date field (2 + 8), the header of the name
    // (2) and four of its letters. That leaves 16 data bytes of the declared 10 + 16 = 26.
    const std::vector<uint8_t> cut(full.begin(), full.begin() + 18);  // 4 bytes into the name
    const cid_message m = parse_message(cut);
    EXPECT_FALSE(m.complete);
    EXPECT_EQ(m.checksum, checksum_state::missing);
    // The cut name runs past the end as well, but that follows from the missing bytes and is not
    // listed as a second problem.
    ASSERT_EQ(m.problems.size(), 1u);
    EXPECT_EQ(m.problems[0], "incomplete: 16 of 26 data bytes and no checksum");
    ASSERT_EQ(m.fields.size(), 2u);
    // The cut spoils just the field it falls in; the date before it stays valid.
    EXPECT_TRUE(m.fields[0].valid);
    EXPECT_FALSE(m.fields[1].valid);
    EXPECT_EQ(m.fields[1].text, "JORD");

    // With the type alone there is no declared length to measure against, so the message differs
    // from the one above.
    EXPECT_EQ(parse_message(std::vector<uint8_t>{0x80}).problems,
              std::vector<std::string>{"incomplete: no length"});
    EXPECT_EQ(parse_message(std::vector<uint8_t>{}).problems, std::vector<std::string>{"no bytes"});
}

TEST(CallerIdMessage, ParameterRunningPastTheMessageIsAStructureFault) {
    // Parameter 0x07 declares 9 bytes where the message has 3 left; a lone byte ends another.
    const cid_message overrun =
        parse_message(with_checksum({0x80, 0x05, 0x07, 0x09, 'A', 'B', 'C'}));
    // The checksum is good and the message has its 5 declared bytes, so the fault lies in the
    // structure alone. The field takes the bytes that are left.
    EXPECT_EQ(overrun.checksum, checksum_state::ok);
    ASSERT_EQ(overrun.fields.size(), 1u);
    EXPECT_FALSE(overrun.fields[0].valid);
    EXPECT_EQ(overrun.fields[0].text, "ABC");
    EXPECT_EQ(overrun.problems,
              std::vector<std::string>{"parameter 0x07 declares 9 bytes, 3 are left"});

    const cid_message lone = parse_message(with_checksum({0x80, 0x04, 0x02, 0x01, '5', 0x07}));
    // The lone 0x07 has no length byte, but still yields a field, marked invalid, next to the good
    // one before it.
    ASSERT_EQ(lone.fields.size(), 2u);
    EXPECT_EQ(lone.fields[0].text, "5");
    EXPECT_FALSE(lone.fields[1].valid);
    EXPECT_EQ(lone.problems, std::vector<std::string>{"parameter 0x07 at the end has no length"});
}

TEST(CallerIdMessage, MessageWaitingAndUnknownTypes) {
    struct Case {
        std::vector<uint8_t> message;
        std::string description;
        std::string text;
        bool valid;
    };
    // SDMF message waiting repeats one byte three times, 0x42 for on and 0x6F for off; a mixed
    // triple is shown as hex and marked invalid. Type 0x82 carries a parameter instead, where 0x00
    // means off. Data of an unknown type become one hex field that counts as valid, since there is
    // no form to hold it against.
    const Case cases[] = {
        {{0x06, 0x03, 0x42, 0x42, 0x42}, "SDMF message waiting", "on", true},
        {{0x06, 0x03, 0x6F, 0x6F, 0x6F}, "SDMF message waiting", "off", true},
        {{0x06, 0x03, 0x42, 0x6F, 0x42}, "SDMF message waiting", "42 6f 42", false},
        {{0x82, 0x03, 0x0B, 0x01, 0x00}, "MDMF message waiting", "off", true},
        {{0x21, 0x02, 0xAB, 0xCD}, "unknown message type 0x21", "ab cd", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        const cid_message m = parse_message(with_checksum(c.message));
        EXPECT_EQ(m.description, c.description);
        EXPECT_EQ(m.checksum, checksum_state::ok);
        ASSERT_EQ(m.fields.size(), 1u);
        EXPECT_EQ(m.fields[0].text, c.text);
        EXPECT_EQ(m.fields[0].valid, c.valid);
    }
}

TEST(MessageAssembler, CutsMessagesAtTheirChecksumAndKeepsStrayBytesApart) {
    message_assembler assembler;
    std::vector<message_assembler::piece> pieces;
    int64_t frame = 100;
    for (const uint8_t b : sdmf_example) {
        // The length byte 0x12 tells the assembler to expect 2 + 18 + 1 = 21 bytes, so the piece
        // comes back from the push of the checksum. With one frame a byte, the frames run from 100
        // to 120.
        if (auto piece = assembler.push(b, frame++)) {
            pieces.push_back(*piece);
        }
    }
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].bytes, sdmf_example);
    EXPECT_FALSE(pieces[0].stray);
    EXPECT_EQ(pieces[0].first_frame, 100);
    EXPECT_EQ(pieces[0].last_frame, 120);

    // Noise after the message decodes as characters; they are not a new message.
    EXPECT_FALSE(assembler.push(0x80, 200));
    // 80 00 80 would be a whole message with a good checksum if it came at the start, as the next
    // test shows. After a finished message, with no flush between, it is held back as stray.
    EXPECT_FALSE(assembler.push(0x00, 201));
    EXPECT_FALSE(assembler.push(0x80, 202));
    // Stray bytes are handed out by flush, together with the frames of the first and the last of
    // them.
    const auto stray = assembler.flush();
    ASSERT_TRUE(stray);
    EXPECT_TRUE(stray->stray);
    EXPECT_EQ(stray->bytes, (std::vector<uint8_t>{0x80, 0x00, 0x80}));
    EXPECT_EQ(stray->first_frame, 200);
    EXPECT_EQ(stray->last_frame, 202);

    // Nothing is held any more, so a second flush returns an empty optional.
    EXPECT_FALSE(assembler.flush());
}

TEST(MessageAssembler, FlushEndsAnUnfinishedMessageAndStartsAfresh) {
    message_assembler assembler;
    EXPECT_FALSE(assembler.push(0x04, 1));
    EXPECT_FALSE(assembler.push(0x12, 1));
    EXPECT_FALSE(assembler.push(0x30, 2));
    // The flush comes after 3 of 21 bytes. They form an unfinished message, not stray bytes,
    // because they began where a message was expected.
    const auto cut = assembler.flush();
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->stray);
    EXPECT_EQ(cut->bytes, (std::vector<uint8_t>{0x04, 0x12, 0x30}));

    // A message of no data bytes is type, length 0 and checksum.
    EXPECT_FALSE(assembler.push(0x80, 5));
    EXPECT_FALSE(assembler.push(0x00, 5));
    // After the flush a new message can start, so the third byte completes it at once. The sum
    // 0x80 + 0x00 + 0x80 is 256, which is 0 modulo 256.
    const auto empty = assembler.push(0x80, 6);
    ASSERT_TRUE(empty);
    EXPECT_EQ(parse_message(empty->bytes).checksum, checksum_state::ok);
}

}  // namespace
}  // namespace kivo_decode
