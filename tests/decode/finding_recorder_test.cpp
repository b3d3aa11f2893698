#include "decode/finding_recorder.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace vornak_decode {
namespace {

using vornak_cid::checksum_state;
using vornak_cid::hex_bytes;

// The SDMF example of the Bell caller-ID documents, with its checksum.
const std::vector<uint8_t> sdmf_example{0x04, 0x12, 0x30, 0x39, 0x33, 0x30, 0x31,
                                        0x32, 0x32, 0x34, 0x36, 0x30, 0x39, 0x35,
                                        0x35, 0x35, 0x31, 0x32, 0x31, 0x32, 0x51};

// The findings in the order the recorder gave them, as short strings: "12 carrier",
// "14-20 message ok", "30 key 5", "30-40 keys 55".
class collector : public finding_listener {
public:
    void on_finding(const finding& f) override { found.push_back(describe(f)); }
    std::vector<std::string> found;

private:
    static std::string describe(const finding& f);
};

struct recording {
    collector seen;
    finding_recorder recorder{false, seen};
};

// What the recorder gave, once the input has ended.
std::vector<std::string> timeline(recording& r) {
    r.recorder.finish();
    return r.seen.found;
}

std::string collector::describe(const finding& f) {
    const std::string at = std::to_string(f.frame);
    if (const auto* e = std::get_if<event_finding>(&f.what)) {
        return at + " event " + std::to_string(e->code);
    }
    if (std::holds_alternative<carrier_finding>(f.what)) {
        return at + " carrier";
    }
    if (const auto* k = std::get_if<key_finding>(&f.what)) {
        return at + " key " + k->key;
    }
    if (const auto* s = std::get_if<keys_finding>(&f.what)) {
        return at + "-" + std::to_string(s->last_frame) + " keys " + s->keys;
    }
    if (const auto* m = std::get_if<message_finding>(&f.what)) {
        const char* state = m->message.checksum == checksum_state::ok    ? "ok"
                            : m->message.checksum == checksum_state::bad ? "bad"
                                                                         : "incomplete";
        return at + "-" + std::to_string(m->last_frame) + " message " + state;
    }
    if (const auto* d = std::get_if<dtmf_caller_id_finding>(&f.what)) {
        return at + "-" + std::to_string(d->last_frame) + " dtmf " + d->message.keys + " " +
               vornak_cid::name_of(d->message.outcome);
    }
    const auto& b = std::get<stray_finding>(f.what);
    return at + "-" + std::to_string(b.last_frame) + " stray " + hex_bytes(b.bytes);
}

// Feeds the bytes two per frame from the given frame on.
void send_bytes(finding_recorder& recorder, const std::vector<uint8_t>& bytes, int64_t frame) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        recorder.set_frame(frame + static_cast<int64_t>(i / 2));
        recorder.on_cid_byte(bytes[i]);
    }
}

TEST(FindingRecorder, CarrierAndMessageWithStrayBytesAfterIt) {
    recording r;
    finding_recorder& recorder = r.recorder;
    recorder.set_frame(12);
    recorder.on_cid_carrier();
    send_bytes(recorder, sdmf_example, 14);  // 21 bytes: frames 14 to 24
    send_bytes(recorder, {0x5a, 0x13}, 30);
    recorder.set_frame(40);
    recorder.on_event(5);
    EXPECT_EQ(timeline(r), (std::vector<std::string>{"12 carrier", "14-24 message ok",
                                                     "30-30 stray 5a 13", "40 event 5"}));
}

TEST(FindingRecorder, EventsThatResetTheDemodulatorEndAnOpenMessage) {
    const std::vector<uint8_t> first_half(sdmf_example.begin(), sdmf_example.begin() + 6);
    for (const uint32_t code : {1u, 4u, 5u, 7u}) {
        SCOPED_TRACE(code);
        recording r;
        finding_recorder& recorder = r.recorder;
        send_bytes(recorder, first_half, 10);
        recorder.set_frame(20);
        recorder.on_event(code);
        send_bytes(recorder, sdmf_example, 30);
        EXPECT_EQ(timeline(r), (std::vector<std::string>{"10-12 message incomplete",
                                                         "20 event " + std::to_string(code),
                                                         "30-40 message ok"}));
    }
    for (const uint32_t code : {2u, 3u, 6u, 0u, 8u}) {
        SCOPED_TRACE(code);
        recording r;
        finding_recorder& recorder = r.recorder;
        send_bytes(recorder, first_half, 10);
        recorder.set_frame(20);
        recorder.on_event(code);
        send_bytes(recorder, std::vector<uint8_t>(sdmf_example.begin() + 6, sdmf_example.end()),
                   30);
        // The message goes on across the event and is shown when it is complete.
        EXPECT_EQ(timeline(r), (std::vector<std::string>{"20 event " + std::to_string(code),
                                                         "10-37 message ok"}));
    }
}

TEST(FindingRecorder, EndOfInputEndsAnOpenMessage) {
    recording r;
    finding_recorder& recorder = r.recorder;
    recorder.on_cid_carrier();
    send_bytes(recorder, {0x80, 0x20, 0x01}, 3);
    EXPECT_EQ(timeline(r), (std::vector<std::string>{"0 carrier", "3-4 message incomplete"}));
}

TEST(FindingRecorder, KeysGatherIntoStringsUntilAGapOrAnotherFinding) {
    recording r;
    finding_recorder& recorder = r.recorder;
    const auto key = [&](int64_t frame, uint32_t digit) {
        recorder.set_frame(frame);
        recorder.on_dtmf_digit(digit);
    };
    key(100, 1);
    key(110, 10);
    key(120, 15);
    key(270, 14);  // exactly 150 frames later: still the same string
    key(421, 0);   // 151 frames later: a new one
    key(430, 13);
    recorder.set_frame(440);
    recorder.on_event(3);
    key(445, 11);
    key(450, 12);
    key(455, 16);  // not a key the tool reports, shown all the same
    // A, D and B open DTMF caller IDs, which come beside the strings and do not cut them.
    EXPECT_EQ(timeline(r),
              (std::vector<std::string>{
                  "100 key 1", "110 key A", "120 key #", "110-120 dtmf A# bad_structure",
                  "270 key *", "100-270 keys 1A#*", "421 key 0", "430 key D",
                  "430-430 dtmf D incomplete", "421-430 keys 0D", "440 event 3", "445 key B",
                  "450 key C", "445-450 dtmf BC bad_structure", "455 key ?", "445-455 keys BC?"}));
}

TEST(FindingRecorder, FindingsComeAsSoonAsTheyAreComplete) {
    // A key while a message arrives is shown before the message, which is complete only with
    // its checksum; the message keeps the time of its first byte.
    recording r;
    finding_recorder& recorder = r.recorder;
    recorder.on_cid_carrier();
    send_bytes(recorder, std::vector<uint8_t>(sdmf_example.begin(), sdmf_example.begin() + 10), 2);
    recorder.set_frame(5);
    recorder.on_dtmf_digit(9);
    EXPECT_EQ(r.seen.found, (std::vector<std::string>{"0 carrier", "5 key 9"}));
    send_bytes(recorder, std::vector<uint8_t>(sdmf_example.begin() + 10, sdmf_example.end()), 8);
    EXPECT_EQ(r.seen.found,
              (std::vector<std::string>{"0 carrier", "5 key 9", "5-5 keys 9", "2-13 message ok"}));
}

TEST(FindingRecorder, QuietLinesCloseWhatIsOpenWithoutWaitingForTheEnd) {
    // On a stream nothing may wait for the end of the input: half a second without a byte
    // ends a message, three seconds without a key a key string.
    recording r;
    finding_recorder& recorder = r.recorder;
    send_bytes(recorder, {0x80, 0x20, 0x01}, 10);  // frames 10 and 11
    recorder.set_frame(11 + byte_gap_frames);
    EXPECT_TRUE(r.seen.found.empty());
    recorder.set_frame(12 + byte_gap_frames);
    EXPECT_EQ(r.seen.found, (std::vector<std::string>{"10-11 message incomplete"}));

    recorder.set_frame(100);
    recorder.on_dtmf_digit(1);
    recorder.set_frame(100 + key_gap_frames);
    EXPECT_EQ(r.seen.found.size(), 2u);
    recorder.set_frame(101 + key_gap_frames);
    EXPECT_EQ(r.seen.found.back(), "100-100 keys 1");
    EXPECT_EQ(timeline(r).size(), 3u);  // nothing was left for the end
}

// A DTMF caller ID is known with its end key and follows it; its keys still form their string.
TEST(FindingRecorder, DtmfCallerIdFollowsItsEndKeyAndLeavesTheKeyString) {
    recording r;
    const uint32_t keys[] = {10, 1, 2, 12};  // A12C, 140 ms apart
    for (size_t i = 0; i < std::size(keys); ++i) {
        r.recorder.set_frame(10 + 7 * static_cast<int64_t>(i));
        r.recorder.on_dtmf_digit(keys[i]);
    }
    EXPECT_EQ(timeline(r), (std::vector<std::string>{"10 key A", "17 key 1", "24 key 2", "31 key C",
                                                     "10-31 dtmf A12C ok", "10-31 keys A12C"}));
}

TEST(FindingRecorder, AnswersTheLevellingQuestion) {
    collector seen;
    finding_recorder level(false, seen);
    finding_recorder bypass(true, seen);
    EXPECT_EQ(level.query_gain_bypass(), 0);
    EXPECT_NE(bypass.query_gain_bypass(), 0);
}

}  // namespace
}  // namespace vornak_decode
