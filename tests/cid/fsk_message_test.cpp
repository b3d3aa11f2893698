// FSK messages built with spandsp's field encoder, as a caller-ID transmitter builds them, and
// by hand where spandsp would not build them (broken ones).
#include <gtest/gtest.h>
#include <spandsp.h>

#include <memory>
#include <string>
#include <vector>

#include "testkit/fsk_signals.h"
#include "vornak_cid.h"

namespace vornak_cid {
namespace {

using test::with_checksum;

// Builds a message the way a caller-ID transmitter does, with spandsp's field encoder.
class spandsp_message {
public:
    // Passing a null state makes spandsp allocate one, which tx_ then owns and gives back through
    // adsi_tx_free. The message is begun in the body rather than in the initialiser list because
    // buffer_ is declared after tx_ and must be zeroed before spandsp writes into it.
    explicit spandsp_message(uint8_t type, int standard = ADSI_STANDARD_CLASS)
        : tx_(adsi_tx_init(nullptr, standard), adsi_tx_free) {
        // A length of -1 tells spandsp to start a new message: it writes the type and leaves room
        // for the length byte, so length_ becomes 2. The null body is not read, as its size is 0.
        length_ = adsi_add_field(tx_.get(), buffer_, -1, type, nullptr, 0);
    }
    // Appends one parameter after what is already in buffer_ and returns the object, so calls can
    // be chained in the order the fields go out. Parameter 0 is special to spandsp: the body is
    // added with no parameter byte and no length byte, which is how the SDMF tests append their
    // bare digits.
    spandsp_message& add(uint8_t parameter, std::string_view body) {
        // spandsp doubles a length byte of 16 (its escape for another standard), so keep away.
        EXPECT_NE(body.size(), 16u);
        // The returned value is the new total length, and it has to be kept: it is where the next
        // field goes and what bytes() cuts the buffer to. An "SDMF" body of nine characters takes
        // length_ from 2 to 11; the same body under parameter 0x02 would take it to 13.
        length_ = adsi_add_field(tx_.get(), buffer_, length_, parameter,
                                 reinterpret_cast<const uint8_t*>(body.data()),
                                 static_cast<int>(body.size()));
        return *this;
    }
    // Works on a copy, so the object stays as it was and could take more fields afterwards. The
    // length must be filled in before with_checksum runs, because the checksum covers the length
    // byte as well.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> message(buffer_, buffer_ + length_);
        // The length counts neither the type and length bytes nor the checksum. One parameter with
        // a body of one character gives length_ 5, and so 3 here.
        message[1] = static_cast<uint8_t>(length_ - 2);  // the transmitter fills in the length
        return with_checksum(message);
    }

private:
    // The deleter is a plain function pointer, so it has to be passed along with the state when
    // tx_ is built.
    std::unique_ptr<adsi_tx_state_t, int (*)(adsi_tx_state_t*)> tx_;
    uint8_t buffer_[256] = {};
    int length_ = 0;
};

// The SDMF example of the Bell caller-ID documents: 30 September 12:24 from 609 555 1212.
const std::vector<uint8_t> sdmf_example{0x04, 0x12, 0x30, 0x39, 0x33, 0x30, 0x31,
                                        0x32, 0x32, 0x34, 0x36, 0x30, 0x39, 0x35,
                                        0x35, 0x35, 0x31, 0x32, 0x31, 0x32, 0x51};

// Checks the parser against bytes that did not come from spandsp, so an error shared with the
// encoder could not hide. The length 0x12 is 18: eight digits of date and time and ten of number.
// Type, length and data add up to 943, which is 0xAF modulo 256, and 0x51 brings that to zero.
TEST(FskMessage, SdmfExampleDecodesWithGoodChecksum) {
    const fsk_message m = parse_fsk_message(sdmf_example);
    EXPECT_EQ(m.layout, fsk_layout::sdmf);
    EXPECT_EQ(m.description, "SDMF caller ID");
    EXPECT_EQ(m.declared_length, 18);
    EXPECT_TRUE(m.complete);
    EXPECT_EQ(m.checksum, checksum_state::ok);
    EXPECT_EQ(m.outcome, verdict::ok);
    EXPECT_TRUE(m.problems.empty());
    ASSERT_EQ(m.fields.size(), 2u);
    EXPECT_EQ(m.fields[0].kind, field_kind::date_time);
    EXPECT_EQ(m.fields[0].when, (date_time{9, 30, 12, 24}));
    EXPECT_EQ(m.fields[0].text, "30 September 12:24");
    EXPECT_EQ(m.fields[1].kind, field_kind::number);
    EXPECT_EQ(m.fields[1].text, "6095551212");
}

// A bad checksum must not cost the reader the fields: the message is still complete and both
// fields are decoded from the bytes as they came. Turning 0x39 into 0x38 lowers the sum by one, so
// the expected checksum rises by one, from 0x51 to 0x52.
TEST(FskMessage, CorruptedByteIsFlaggedByChecksumAndStillShown) {
    std::vector<uint8_t> corrupted = sdmf_example;
    corrupted[12] ^= 0x01;  // '9' of the number becomes '8'
    const fsk_message m = parse_fsk_message(corrupted);
    EXPECT_TRUE(m.complete);
    EXPECT_EQ(m.checksum, checksum_state::bad);
    EXPECT_EQ(m.outcome, verdict::bad_checksum);
    EXPECT_EQ(m.checksum_received, 0x51);
    EXPECT_EQ(m.checksum_expected, 0x52);
    ASSERT_EQ(m.problems.size(), 1u);
    EXPECT_EQ(m.problems[0], "checksum 0x51, expected 0x52");
    ASSERT_EQ(m.fields.size(), 2u);
    EXPECT_EQ(m.fields[1].text, "6085551212");

    // The opposite case: the data are intact and the checksum byte itself is wrong. The parser
    // cannot tell the two apart and reports both as bad.
    std::vector<uint8_t> bad_checksum = sdmf_example;
    bad_checksum.back() = 0x00;
    EXPECT_EQ(parse_fsk_message(bad_checksum).checksum, checksum_state::bad);
}

// Runs the same three parameters through spandsp's North American and European settings, and
// expects the same fields from both. The parser is not told which standard was used.
TEST(FskMessage, MdmfFieldsFromBothSystems) {
    for (const int standard : {ADSI_STANDARD_CLASS, ADSI_STANDARD_CLIP}) {
        SCOPED_TRACE(standard);
        const std::vector<uint8_t> bytes = spandsp_message(0x80, standard)
                                               .add(0x01, "12310059")
                                               .add(0x02, "01632960123")
                                               .add(0x07, "JORDAN EXAMPLE")
                                               .bytes();
        const fsk_message m = parse_fsk_message(bytes);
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

// A reason parameter yields a field of its own kind, with the letter turned into words, instead of
// an empty number or name. A parameter that is not known is kept too, with its number and its body
// in hex, so one new parameter does not hide those after it.
TEST(FskMessage, ReasonsForAbsenceAndUnknownParameters) {
    const std::vector<uint8_t> bytes = spandsp_message(0x80)
                                           .add(0x01, "01010000")
                                           .add(0x04, "P")
                                           .add(0x08, "O")
                                           .add(0x55, "\x01")
                                           .add(0x0B, "\xff")
                                           .bytes();
    const fsk_message m = parse_fsk_message(bytes);
    EXPECT_EQ(m.checksum, checksum_state::ok);
    ASSERT_EQ(m.fields.size(), 5u);
    EXPECT_EQ(m.fields[1].kind, field_kind::number_absent);
    EXPECT_EQ(m.fields[1].absence, absence_reason::withheld);
    EXPECT_EQ(m.fields[1].text, "private");
    EXPECT_EQ(m.fields[2].kind, field_kind::name_absent);
    EXPECT_EQ(m.fields[2].absence, absence_reason::unavailable);
    EXPECT_EQ(m.fields[2].text, "unavailable");
    EXPECT_EQ(m.fields[3].kind, field_kind::unknown);
    EXPECT_EQ(m.fields[3].parameter, 0x55);
    EXPECT_EQ(m.fields[3].text, "01");
    EXPECT_EQ(m.fields[4].kind, field_kind::message_waiting);
    EXPECT_EQ(m.fields[4].text, "on");
}

// The parameters beyond the common ones, North American (0x03, 0x05, 0x06) and European (0x10
// and above), each with a value it can take and one it cannot.
TEST(FskMessage, ParametersOfBothSystems) {
    struct Case {
        uint8_t parameter;
        // A std::string rather than a character pointer, so that a body can hold a zero byte;
        // built from a plain literal it would end up empty.
        std::string body;
        field_kind kind;
        std::string text;
        bool valid;
    };
    // A value outside the parameter's set keeps its kind but loses its wording: the text falls
    // back to the bytes in hex. So "7" under 0x05 comes out as "37", its character code, and the
    // two bytes under 0x13 as "03 04", since a count is one byte.
    const Case cases[] = {
        {0x03, "5550000", field_kind::called_number, "5550000", true},
        {0x05, "1", field_kind::redirection_reason, "on busy", true},
        {0x05, "7", field_kind::redirection_reason, "37", false},
        {0x06, "L", field_kind::call_qualifier, "long distance", true},
        {0x10, "01632960999", field_kind::complementary_number, "01632960999", true},
        {0x11, "\x01", field_kind::call_type, "voice", true},
        {0x11, "\x81", field_kind::call_type, "message waiting", true},
        {0x11, "\x09", field_kind::call_type, "09", false},
        {0x13, "\x03", field_kind::message_count, "3", true},
        {0x13, "\x03\x04", field_kind::message_count, "03 04", false},
        {0x15, "\x02", field_kind::forwarded_call_type, "on no reply", true},
        {0x15, std::string(1, '\0'), field_kind::forwarded_call_type, "unknown", true},
        {0x1A, "01632960777", field_kind::redirecting_number, "01632960777", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const fsk_message m = parse_fsk_message(
            spandsp_message(0x80, ADSI_STANDARD_CLIP).add(c.parameter, c.body).bytes());
        // Holds for the rows marked false as well: a value with no meaning makes its field
        // invalid, while the message's verdict depends on its length, structure and checksum.
        EXPECT_EQ(m.outcome, verdict::ok);
        ASSERT_EQ(m.fields.size(), 1u);
        EXPECT_EQ(m.fields[0].parameter, c.parameter);
        EXPECT_EQ(m.fields[0].kind, c.kind);
        EXPECT_EQ(m.fields[0].text, c.text);
        EXPECT_EQ(m.fields[0].valid, c.valid);
    }
}

// SDMF has no parameter to say whether a number or a reason follows, so the parser must judge by
// the text after the eight digits of date and time. A lone O or P is a reason; another lone letter
// such as Q is passed on as the number.
TEST(FskMessage, SdmfNumberOrItsReason) {
    struct Case {
        std::string number;
        field_kind kind;
        std::string text;
    };
    const Case cases[] = {
        {"O", field_kind::number_absent, "unavailable"},
        {"P", field_kind::number_absent, "private"},
        {"5550123", field_kind::number, "5550123"},
        {"Q", field_kind::number, "Q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // Parameter 0 keeps spandsp from adding a header. With "O" the data are "01020304O", nine
        // bytes, of which the ninth alone decides the second field.
        const fsk_message m =
            parse_fsk_message(spandsp_message(0x04).add(0, "01020304" + c.number).bytes());
        EXPECT_EQ(m.checksum, checksum_state::ok);
        ASSERT_EQ(m.fields.size(), 2u);
        EXPECT_EQ(m.fields[0].text, "2 January 03:04");
        EXPECT_EQ(m.fields[1].kind, c.kind);
        EXPECT_EQ(m.fields[1].text, c.text);
    }
}

TEST(FskMessage, FieldsThatDoNotFitTheirFormAreMarkedInvalid) {
    struct Case {
        uint8_t parameter;
        std::string body;
        std::string text;
    };
    // Bodies of characters come back unchanged, while the message-waiting byte comes back in hex.
    // 0x42 is refused here even though it stands for "on" in the SDMF message-waiting type: the
    // two forms do not share their values.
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
        const fsk_message m =
            parse_fsk_message(spandsp_message(0x80).add(c.parameter, c.body).bytes());
        EXPECT_EQ(m.checksum, checksum_state::ok);
        ASSERT_EQ(m.fields.size(), 1u);
        EXPECT_FALSE(m.fields[0].valid);
        // Holds for the date rows above all: a date and time that fails one check is dropped
        // whole, and no half-filled value is left for a caller to use.
        EXPECT_FALSE(m.fields[0].when.has_value());
        EXPECT_EQ(m.fields[0].text, c.text);
    }
}

TEST(FskMessage, TextFieldsAreValidOnlyWithTheCharactersOfTheirKind) {
    struct Case {
        uint8_t parameter;
        std::string body;
        bool valid;
    };
    // Number parameters take digits, +, * and #, and no spaces, hyphens or letters; "555O199" has
    // a letter O among its digits. An empty number passes. Names take printable ASCII, so ~ (0x7E)
    // is in and 0x7F, a tab or a byte above it is out.
    const Case cases[] = {
        {0x02, "2015550123", true}, {0x02, "+4420*31#", true},  {0x02, "", true},
        {0x02, "555-0123", false},  {0x02, "555 0123", false},  {0x02, "5550\x7f", false},
        {0x03, "5550123", true},    {0x03, "55501A3", false},   {0x07, "O'BRIEN, J. ~ & CO", true},
        {0x07, "TAB\tNAME", false}, {0x07, "M\xfcLLER", false}, {0x07, "END\x7f", false},
        {0x10, "5550199", true},    {0x10, "555O199", false},   {0x1A, "+4930123", true},
        {0x1A, "4930-123", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const fsk_message m =
            parse_fsk_message(spandsp_message(0x80).add(c.parameter, c.body).bytes());
        ASSERT_EQ(m.fields.size(), 1u);
        EXPECT_EQ(m.fields[0].valid, c.valid);
        EXPECT_EQ(m.outcome, verdict::ok);  // a field's form is no fault of the message
    }
}

// A backslash in the name is doubled, so that a real one cannot be mistaken for the start of an
// escape. The body M, 0xFC, "ller", backslash, 0x01 therefore reads M\xfcller\\\x01.
TEST(FskMessage, BytesOutsidePrintableAsciiAreEscaped) {
    const fsk_message m =
        parse_fsk_message(spandsp_message(0x80).add(0x07, "M\xfcller\\\x01").bytes());
    ASSERT_EQ(m.fields.size(), 1u);
    EXPECT_EQ(m.fields[0].text, "M\\xfcller\\\\\\x01");
}

TEST(FskMessage, IncompleteMessageShowsWhatArrived) {
    // Whole, this is 2 bytes of type and length, 10 for the date and time, 16 for the name and 1
    // of checksum, 29 in all, with 26 declared.
    const std::vector<uint8_t> full =
        spandsp_message(0x80).add(0x01, "03140926").add(0x07, "JORDAN EXAMPLE").bytes();
    // 18 bytes hold the first parameter entire (up to byte 12), the name's header (to 14) and then
    // "JORD". Less the type and length that makes the 16 data bytes of the problem text.
    const std::vector<uint8_t> cut(full.begin(), full.begin() + 18);  // 4 bytes into the name
    const fsk_message m = parse_fsk_message(cut);
    EXPECT_FALSE(m.complete);
    EXPECT_EQ(m.checksum, checksum_state::missing);
    EXPECT_EQ(m.outcome, verdict::incomplete);
    ASSERT_EQ(m.problems.size(), 1u);
    EXPECT_EQ(m.problems[0], "incomplete: 16 of 26 data bytes and no checksum");
    ASSERT_EQ(m.fields.size(), 2u);
    EXPECT_TRUE(m.fields[0].valid);
    EXPECT_FALSE(m.fields[1].valid);
    EXPECT_EQ(m.fields[1].text, "JORD");

    // With fewer than two bytes there is no declared length to compare with, so these two cases
    // have their own wording.
    EXPECT_EQ(parse_fsk_message(std::vector<uint8_t>{0x80}).problems,
              std::vector<std::string>{"incomplete: no length"});
    EXPECT_EQ(parse_fsk_message(std::vector<uint8_t>{}).problems,
              std::vector<std::string>{"no bytes"});
}

TEST(FskMessage, ParameterRunningPastTheMessageIsAStructureFault) {
    // Parameter 0x07 declares 9 bytes where the message has 3 left; a lone byte ends another.
    const fsk_message overrun =
        parse_fsk_message(with_checksum({0x80, 0x05, 0x07, 0x09, 'A', 'B', 'C'}));
    // with_checksum made a right checksum over the faulty data, so the verdict below can come from
    // the structure alone.
    EXPECT_EQ(overrun.checksum, checksum_state::ok);
    EXPECT_EQ(overrun.outcome, verdict::bad_structure);
    ASSERT_EQ(overrun.fields.size(), 1u);
    EXPECT_FALSE(overrun.fields[0].valid);
    EXPECT_EQ(overrun.fields[0].text, "ABC");
    EXPECT_EQ(overrun.problems,
              std::vector<std::string>{"parameter 0x07 declares 9 bytes, 3 are left"});

    // The 4 data bytes are a whole parameter 0x02 holding "5" and then 0x07 with nothing after it.
    // The good field stays, and the lone byte still gives an invalid field of its own.
    const fsk_message lone = parse_fsk_message(with_checksum({0x80, 0x04, 0x02, 0x01, '5', 0x07}));
    ASSERT_EQ(lone.fields.size(), 2u);
    EXPECT_EQ(lone.fields[0].text, "5");
    EXPECT_FALSE(lone.fields[1].valid);
    EXPECT_EQ(lone.problems, std::vector<std::string>{"parameter 0x07 at the end has no length"});
}

TEST(FskMessage, MessageWaitingAndUnknownTypes) {
    struct Case {
        std::vector<uint8_t> message;
        std::string description;
        std::string text;
        bool valid;
    };
    // The messages lack their checksum, which the loop adds. The SDMF type says its state three
    // times and all three must agree; a mixed set is shown in hex and marked invalid. An unknown
    // type has its data put into one field as they are, and that field counts as valid because
    // there is no form to hold it to.
    const Case cases[] = {
        {{0x06, 0x03, 0x42, 0x42, 0x42}, "SDMF message waiting", "on", true},
        {{0x06, 0x03, 0x6F, 0x6F, 0x6F}, "SDMF message waiting", "off", true},
        {{0x06, 0x03, 0x42, 0x6F, 0x42}, "SDMF message waiting", "42 6f 42", false},
        {{0x82, 0x03, 0x0B, 0x01, 0x00}, "MDMF message waiting", "off", true},
        {{0x21, 0x02, 0xAB, 0xCD}, "unknown message type 0x21", "ab cd", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        const fsk_message m = parse_fsk_message(with_checksum(c.message));
        EXPECT_EQ(m.description, c.description);
        EXPECT_EQ(m.checksum, checksum_state::ok);
        ASSERT_EQ(m.fields.size(), 1u);
        EXPECT_EQ(m.fields[0].text, c.text);
        EXPECT_EQ(m.fields[0].valid, c.valid);
    }
}

}  // namespace
}  // namespace vornak_cid
