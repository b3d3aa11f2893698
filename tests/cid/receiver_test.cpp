// The receiver on its own, fed as a host feeds it: when FSK messages and DTMF caller IDs begin
// and end, what the line events and the clock do to them, and its limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "testkit/fsk_signals.h"
#include "vornak_cid.h"

namespace {

using vornak_cid::dtmf_end;
using vornak_cid::receiver;
using vornak_cid::verdict;

const std::vector<uint8_t> sdmf = test::sdmf_message("09301224", "6095551212");  // 21 bytes

// What the receiver yielded, as short strings: "0-160 fsk ok", "320-480 stray 5a 13",
// "0-1120 dtmf A123C end_key".
std::vector<std::string> drain(receiver& r) {
    std::vector<std::string> out;
    while (auto got = r.next()) {
        std::string line =
            std::to_string(got->first_sample) + "-" + std::to_string(got->last_sample) + " ";
        if (const auto* m = std::get_if<vornak_cid::fsk_message>(&got->what)) {
            line += std::string("fsk ") + vornak_cid::name_of(m->outcome);
        } else if (const auto* d = std::get_if<vornak_cid::dtmf_message>(&got->what)) {
            line += "dtmf " + d->keys + " " + vornak_cid::name_of(d->end);
        } else if (const auto* s = std::get_if<vornak_cid::stray_bytes>(&got->what)) {
            line += "stray " + vornak_cid::hex_bytes(s->bytes);
        }
        out.push_back(line);
    }
    return out;
}

// Bytes two per frame, as the tool reports them at 1200 bit/s, with the clock moving on.
void send(receiver& r, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        r.byte(bytes[i]);
        if (i % 2 == 1) {
            r.end_frame();
        }
    }
}

// Keys at the given times.
void press(receiver& r, const std::string& keys, int64_t start, int64_t step) {
    static const std::string all = "0123456789ABCD*#";
    for (size_t i = 0; i < keys.size(); ++i) {
        r.advance_to(start + static_cast<int64_t>(i) * step);
        r.key(static_cast<uint32_t>(all.find(keys[i])));
    }
}

TEST(ReceiverFsk, MessageThenStrayBytesUntilTheNextCarrier) {
    receiver r;
    r.carrier();
    send(r, sdmf);  // frames 0 to 10
    send(r, {0x5a, 0x13});
    r.carrier();
    send(r, sdmf);
    r.finish();
    EXPECT_EQ(drain(r), (std::vector<std::string>{"0-1600 fsk ok", "1600-1600 stray 5a 13",
                                                  "1760-3360 fsk ok"}));
}

TEST(ReceiverFsk, EventsThatResetTheDemodulatorEndAnOpenMessage) {
    const std::vector<uint8_t> half(sdmf.begin(), sdmf.begin() + 6);
    for (const uint32_t code : {1u, 4u, 5u, 7u}) {
        SCOPED_TRACE(code);
        receiver r;
        send(r, half);
        r.line_event(code);
        send(r, sdmf);
        EXPECT_EQ(drain(r), (std::vector<std::string>{"0-320 fsk incomplete", "480-2080 fsk ok"}));
    }
    for (const uint32_t code : {0u, 2u, 3u, 6u, 8u}) {
        SCOPED_TRACE(code);
        receiver r;
        send(r, half);
        r.line_event(code);
        send(r, std::vector<uint8_t>(sdmf.begin() + 6, sdmf.end()));
        EXPECT_EQ(drain(r), (std::vector<std::string>{"0-1600 fsk ok"}));
    }
}

// 200 ms without a byte ends a message; a byte at exactly 200 ms still belongs to it. What comes
// after an ended message is stray until a carrier notice.
TEST(ReceiverFsk, BytesThatStopEndTheMessage) {
    receiver r;
    r.byte(0x80);
    r.byte(0x10);
    r.advance_to(1600);
    r.byte(0x01);
    EXPECT_EQ(r.waiting(), 0u);
    r.advance_to(3200);
    EXPECT_EQ(r.waiting(), 0u);
    r.advance_to(3201);
    r.byte(0x42);
    r.finish();
    EXPECT_EQ(drain(r), (std::vector<std::string>{"0-1600 fsk incomplete", "3201-3201 stray 42"}));
}

TEST(ReceiverFsk, BytesCollectedByTheHostInOneCall) {
    receiver r;
    std::vector<uint8_t> both = sdmf;
    both.insert(both.end(), {0xAA, 0x55});
    r.carrier();
    r.bytes(both);
    r.finish();
    EXPECT_EQ(drain(r), (std::vector<std::string>{"0-0 fsk ok", "0-0 stray aa 55"}));
}

// Noise that never stops is cut into pieces of the longest message, 258 bytes.
TEST(ReceiverFsk, EndlessStrayBytesComeInPieces) {
    receiver r;
    r.bytes(sdmf);
    r.bytes(std::vector<uint8_t>(600, 0x7F));
    r.finish();
    std::vector<size_t> sizes;
    while (auto got = r.next()) {
        if (const auto* s = std::get_if<vornak_cid::stray_bytes>(&got->what)) {
            sizes.push_back(s->bytes.size());
        }
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{258, 258, 84}));
}

TEST(ReceiverDtmf, CallerIdBetweenOrdinaryKeys) {
    receiver r;
    press(r, "12", 0, 1120);
    press(r, "A5550123C", 8000, 1120);  // 70 ms on, 70 ms off
    press(r, "#", 30000, 0);
    r.finish();
    EXPECT_EQ(drain(r), (std::vector<std::string>{"8000-16960 dtmf A5550123C end_key"}));
}

// Keys 500 ms apart still make one caller ID; 500 ms and one sample do not. The key that comes
// too late is taken afresh, and starts another caller ID if it is a start key.
TEST(ReceiverDtmf, KeysTooFarApart) {
    receiver r;
    press(r, "A12", 0, 4000);
    press(r, "3C", 12001, 1000);
    press(r, "D1", 20000, 1000);
    press(r, "#", 25002, 0);
    r.advance_to(40000);
    EXPECT_EQ(drain(r),
              (std::vector<std::string>{"0-8000 dtmf A12 key_gap", "20000-21000 dtmf D1 key_gap"}));
    // The clock alone ends a caller ID once its last key is too old.
    press(r, "A9", 50000, 1000);
    r.advance_to(55000);
    EXPECT_EQ(r.waiting(), 0u);
    r.advance_to(55001);
    EXPECT_EQ(drain(r), (std::vector<std::string>{"50000-51000 dtmf A9 key_gap"}));
}

TEST(ReceiverDtmf, LineEventsEndACallerIdAndOffHookKeysAreIgnored) {
    for (uint32_t code = 1; code <= 7; ++code) {
        SCOPED_TRACE(code);
        receiver r;
        press(r, "A12", 0, 1000);
        r.line_event(code);
        EXPECT_EQ(drain(r), (std::vector<std::string>{"0-2000 dtmf A12 line_event"}));
    }
    receiver r;
    r.line_event(5);
    press(r, "A123C", 0, 1000);  // keys of a conversation
    r.line_event(0);             // ignored, as the tool ignores it
    press(r, "B10C", 10000, 1000);
    r.line_event(7);  // back to idle
    press(r, "B10C", 20000, 1000);
    EXPECT_EQ(drain(r), (std::vector<std::string>{"20000-23000 dtmf B10C end_key"}));
}

TEST(ReceiverDtmf, TooManyKeysAndTheEndOfTheInput) {
    vornak_cid::timing limits;
    limits.dtmf_max_keys = 5;
    receiver r(limits);
    press(r, "A1234567C", 0, 1000);
    press(r, "D12", 20000, 1000);
    r.finish();
    const std::vector<std::string> got = drain(r);
    EXPECT_EQ(got, (std::vector<std::string>{"0-4000 dtmf A1234 too_many_keys",
                                             "20000-22000 dtmf D12 cut_off"}));
}

TEST(ReceiverDtmf, UnfinishedCallerIdIsDecodedAsFarAsItGoes) {
    receiver r;
    press(r, "A555", 0, 1000);
    r.finish();
    const auto got = r.next();
    ASSERT_TRUE(got);
    const auto& m = std::get<vornak_cid::dtmf_message>(got->what);
    EXPECT_EQ(m.outcome, verdict::incomplete);
    ASSERT_EQ(m.fields.size(), 1u);
    EXPECT_EQ(m.fields[0].text, "555");
}

TEST(Receiver, AtMost64ResultsWaitAndTheOldestGoFirst) {
    receiver r;
    for (int i = 0; i < 66; ++i) {
        r.carrier();
        r.bytes(sdmf);
        r.end_frame();
    }
    EXPECT_EQ(r.waiting(), 64u);
    EXPECT_EQ(r.dropped(), 2u);
    EXPECT_EQ(r.next()->first_sample, 2 * vornak_cid::frame_samples);
}

TEST(Receiver, ClockAndLimitsAtTheirEdges) {
    vornak_cid::timing limits;
    limits.fsk_byte_gap = -5;  // acts as 1
    limits.dtmf_key_gap = 0;   // acts as 1
    limits.dtmf_max_keys = 0;  // acts as 2
    receiver r(limits);
    r.byte(0x80);
    r.advance_to(1);
    r.byte(0x05);
    r.advance_to(3);
    press(r, "A1", 10, 1);
    press(r, "B", 20, 0);
    press(r, "0", 21, 0);
    EXPECT_EQ(drain(r),
              (std::vector<std::string>{"0-1 fsk incomplete", "10-11 dtmf A1 too_many_keys",
                                        "20-21 dtmf B0 too_many_keys"}));

    r.advance_to(100);
    r.advance_to(50);  // the clock never goes back
    EXPECT_EQ(r.now(), 100);
    r.advance_to(std::numeric_limits<int64_t>::max() - 10);
    r.end_frame();  // stops at the end of the range
    EXPECT_EQ(r.now(), std::numeric_limits<int64_t>::max());
}

TEST(Receiver, MovedFromReceiverIgnoresEverything) {
    receiver a;
    a.carrier();
    receiver b(std::move(a));
    a.bytes(sdmf);  // NOLINT(bugprone-use-after-move): what it does is the point
    a.key(10);
    a.line_event(4);
    a.end_frame();
    a.finish();
    EXPECT_FALSE(a.next());
    EXPECT_EQ(a.waiting(), 0u);
    EXPECT_EQ(a.now(), 0);
    b.bytes(sdmf);
    EXPECT_EQ(drain(b), (std::vector<std::string>{"0-0 fsk ok"}));
}

}  // namespace
