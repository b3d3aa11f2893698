// The merge of the two receivers' findings on made-up readings: which of two readings of one
// message stands, what is kept beside it, how long a reading waits for its twin and what waits
// behind it, and what each choice of receivers passes on.
#include "decode/caller_id_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornak_decode {
namespace {

using vornak_cid::line_result;

// The SDMF example of the Bell caller-ID documents, with its checksum, and with a byte of its
// number turned.
const std::vector<uint8_t> good_bytes{0x04, 0x12, 0x30, 0x39, 0x33, 0x30, 0x31,
                                      0x32, 0x32, 0x34, 0x36, 0x30, 0x39, 0x35,
                                      0x35, 0x35, 0x31, 0x32, 0x31, 0x32, 0x51};
std::vector<uint8_t> bad_bytes() {
    std::vector<uint8_t> bytes = good_bytes;
    bytes[12] ^= 0x01;
    return bytes;
}

// A frame is 160 samples: the tool's message of frames 10-12 lies within the line receiver's
// reading of samples 1500-2000 (frames 9-12).
finding tool_message(const std::vector<uint8_t>& bytes, int64_t frame = 10) {
    return finding{frame, message_finding{vornak_cid::parse_fsk_message(bytes), frame + 2}};
}

line_result line_message(const std::vector<uint8_t>& bytes, int64_t first = 1500) {
    vornak_cid::fsk_reception reception;
    reception.seizure = true;
    return line_result{
        first, first + 500,
        vornak_cid::line_fsk_message{reception, vornak_cid::parse_fsk_message(bytes)}};
}

finding key(int64_t frame, char k) {
    return finding{frame, key_finding{k, 0}};
}

line_result alert(int64_t first) {
    return line_result{first, first + 640, vornak_cid::alert_signal{}};
}

// What the merge passed on, as short strings: "10 message ok both", "9 alert line",
// "10 message bad tool, other line ok".
class collector : public finding_listener {
public:
    void on_finding(const finding& f) override { found.push_back(describe(f)); }
    std::vector<std::string> found;

    static std::string describe(const finding& f) {
        std::string text = std::to_string(f.frame);
        if (const auto* m = std::get_if<message_finding>(&f.what)) {
            text += m->message.outcome == vornak_cid::verdict::ok ? " message ok" : " message bad";
            text += m->reception ? "+reception" : "";
        } else if (std::holds_alternative<alert_finding>(f.what)) {
            text += " alert";
        } else if (const auto* k = std::get_if<key_finding>(&f.what)) {
            text += std::string(" key ") + k->key;
        } else if (std::holds_alternative<carrier_finding>(f.what)) {
            text += " carrier";
        }
        if (f.source) {
            text += std::string(" ") + name_of(*f.source);
        }
        if (f.audio) {
            text += " @" + std::to_string(f.audio->first_sample);
        }
        if (f.other) {
            text += ", other" + describe(*f.other).substr(std::to_string(f.other->frame).size());
        }
        return text;
    }
};

struct merging {
    explicit merging(receiver_choice choice) : merge(choice, seen) {}
    collector seen;
    caller_id_merge merge;
};

TEST(CallerIdMerge, TwoReadingsOfOneMessageBecomeOne) {
    struct Case {
        const char* what;
        std::vector<uint8_t> tool;
        std::vector<uint8_t> line;
        std::string expected;
    };
    const Case cases[] = {
        // The tool's finding with what the line receiver knows besides.
        {"alike", good_bytes, good_bytes, "10 message ok+reception both @1500"},
        {"the tool's fails its check", bad_bytes(), good_bytes,
         "9 message ok+reception line @1500, other message bad tool"},
        {"the line receiver's fails", good_bytes, bad_bytes(),
         "10 message ok tool, other message bad+reception line @1500"},
        {"both fail", bad_bytes(), std::vector<uint8_t>(good_bytes.begin(), good_bytes.end() - 3),
         "10 message bad tool, other message bad+reception line @1500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool tool_first : {true, false}) {
            SCOPED_TRACE(tool_first ? "the tool's first" : "the line receiver's first");
            merging m(receiver_choice::both);
            m.merge.advance_to(12);
            if (tool_first) {
                m.merge.tool(tool_message(c.tool));
                EXPECT_TRUE(m.seen.found.empty());  // it waits for its twin
                m.merge.advance_to(13);
                m.merge.line(line_message(c.line));
            } else {
                m.merge.line(line_message(c.line));
                m.merge.advance_to(13);
                m.merge.tool(tool_message(c.tool));
            }
            // Out as soon as the two have met.
            EXPECT_EQ(m.seen.found, std::vector<std::string>{c.expected});
        }
    }
}

TEST(CallerIdMerge, ReadingsApartInTimeAreTwoMessages) {
    merging m(receiver_choice::both);
    m.merge.tool(tool_message(good_bytes, 10));
    // The line receiver's ends 3 frames before the tool's first byte, past the slack of 2.
    m.merge.line(line_message(good_bytes, 10 * 160 - 2 * 160 - 501));
    m.merge.finish();
    EXPECT_EQ(m.seen.found,
              (std::vector<std::string>{"10 message ok tool", "4 message ok+reception line @779"}));
}

// A reading without its twin waits twin_wait_frames from when it came, and whatever came after
// it waits behind it, so that the order is the order the findings came in.
TEST(CallerIdMerge, AReadingWaitsForItsTwinAndWhatFollowsWaitsBehindIt) {
    for (const bool from_tool : {true, false}) {
        SCOPED_TRACE(from_tool ? "the tool's" : "the line receiver's");
        merging m(receiver_choice::both);
        m.merge.advance_to(20);
        if (from_tool) {
            m.merge.tool(tool_message(good_bytes));
        } else {
            m.merge.line(line_message(good_bytes));
        }
        m.merge.tool(key(21, '5'));
        m.merge.line(alert(22 * 160));
        m.merge.advance_to(20 + twin_wait_frames - 1);
        EXPECT_TRUE(m.seen.found.empty());
        m.merge.advance_to(20 + twin_wait_frames);
        EXPECT_EQ(m.seen.found,
                  (std::vector<std::string>{
                      from_tool ? "10 message ok tool" : "9 message ok+reception line @1500",
                      "21 key 5", "22 alert line @3520"}));
    }
}

// Where they meet, the message takes the tool's place: what the tool found before its own
// reading stays before it, even when the line receiver's came first; what the line receiver
// alone found comes where it became known.
TEST(CallerIdMerge, AMessageBothFoundTakesTheToolsPlace) {
    merging m(receiver_choice::both);
    m.merge.line(line_message(good_bytes));
    m.merge.line(alert(30 * 160));  // waits behind the line receiver's message
    m.merge.tool(key(12, '9'));
    EXPECT_TRUE(m.seen.found.empty());
    m.merge.tool(tool_message(good_bytes));
    EXPECT_EQ(m.seen.found, (std::vector<std::string>{"30 alert line @4800", "12 key 9",
                                                      "10 message ok+reception both @1500"}));
}

TEST(CallerIdMerge, EachChoiceOfReceiversPassesOnItsOwn) {
    struct Case {
        receiver_choice choice;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // As the tool's recorder gave them, untouched: nothing says a source.
        {receiver_choice::tool, {"5 carrier", "8 key 1", "10 message ok"}},
        // The tool's caller-ID findings go; its keys stay; nothing waits.
        {receiver_choice::line,
         {"8 key 1", "9 message ok+reception line @1500", "9 alert line @1500"}},
        {receiver_choice::both,
         {"5 carrier tool", "8 key 1", "10 message ok+reception both @1500", "9 alert line @1500"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.choice));
        merging m(c.choice);
        m.merge.tool(finding{5, carrier_finding{}});
        m.merge.tool(key(8, '1'));
        if (c.choice != receiver_choice::line) {
            m.merge.tool(tool_message(good_bytes));
        }
        if (c.choice != receiver_choice::tool) {
            m.merge.line(line_message(good_bytes));
            m.merge.line(alert(1500));
        }
        // Nothing is held back but a reading without its twin.
        EXPECT_EQ(m.seen.found, c.expected);
        m.merge.finish();
        EXPECT_EQ(m.seen.found, c.expected);
    }
}

TEST(CallerIdMerge, ReceiverChoicesByName) {
    for (const receiver_choice c :
         {receiver_choice::tool, receiver_choice::line, receiver_choice::both}) {
        EXPECT_EQ(find_receiver_choice(name_of(c)), c);
    }
    EXPECT_EQ(find_receiver_choice("Tool"), std::nullopt);
    EXPECT_EQ(find_receiver_choice(""), std::nullopt);
}

}  // namespace
}  // namespace vornak_decode
