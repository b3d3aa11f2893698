#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "testkit/cid_probe.h"
#include "testkit/fsk_signals.h"

namespace test {
namespace {

constexpr int16_t high = 300;  // a demodulated value well clear of the silence limit

// Demodulated values for a bit sequence at exactly 20/3 samples per bit, +high for 1, -high
// for 0.
std::vector<int16_t> render(const std::vector<uint8_t>& bits) {
    std::vector<int16_t> y;
    for (size_t n = 0; n * 3 < bits.size() * 20; ++n) {
        y.push_back(bits[n * 3 / 20] != 0 ? high : static_cast<int16_t>(-high));
    }
    return y;
}

void append_character(std::vector<uint8_t>& bits, uint8_t byte, uint8_t stop = 1) {
    bits.push_back(0);
    for (int i = 0; i < 8; ++i) {
        bits.push_back(static_cast<uint8_t>((byte >> i) & 1));
    }
    bits.push_back(stop);
}

// A demodulator that has seen its seizure and carrier and is ready for the first data bit.
void start_receiving(cid_probe& probe) {
    probe.reset();
    probe.seizure_done = 1;
    probe.carrier_found = 1;
    probe.frame_pos = 0;  // waiting for a start bit
    probe.events.clear();
}

// Runs the values through the recovery; returns the index of the value that ended the
// message, or -1.
int run(cid_probe& probe, const std::vector<int16_t>& y) {
    for (size_t i = 0; i < y.size(); ++i) {
        if (probe.recover(y[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

TEST(CidRecovery, ZeroInputAfterResetIsSilent) {
    cid_probe probe;
    probe.reset();
    for (int i = 0; i < 400; ++i) {
        EXPECT_FALSE(probe.process_sample(0));
    }
    EXPECT_EQ(probe.prev_value, 0);  // y was -8 throughout, but every sample was silent
    EXPECT_EQ(probe.gate_sum, 7 * 8);
    EXPECT_EQ(probe.bit_index, 1);
    EXPECT_EQ(probe.since_crossing, 0);
    EXPECT_EQ(probe.events.size(), 1u);  // the reset itself
}

// Records since_crossing at every decided bit (the only step that leaves countdown at 4).
std::vector<int32_t> decision_points(cid_probe& probe, const std::vector<int16_t>& y) {
    std::vector<int32_t> at;
    for (int16_t v : y) {
        probe.recover(v);
        if (probe.countdown == 4) {
            at.push_back(probe.since_crossing);
        }
    }
    return at;
}

TEST(CidRecovery, BitsAreDecidedNearTheMiddleOfEachBit) {
    cid_probe probe;
    probe.reset();
    EXPECT_EQ(decision_points(probe, std::vector<int16_t>(80, high)),
              (std::vector<int32_t>{4, 11, 17, 24, 31, 37, 44, 51, 57, 64, 71, 77}));
    // A sign change restarts the sequence at 4, from the sample of the change.
    EXPECT_EQ(decision_points(probe, std::vector<int16_t>(20, -high)),
              (std::vector<int32_t>{4, 11, 17}));
}

TEST(CidRecovery, ZeroIsNeverPartOfASignChange) {
    cid_probe probe;
    probe.reset();
    run(probe, std::vector<int16_t>(10, high));
    probe.recover(0);
    probe.recover(static_cast<int16_t>(-high));
    EXPECT_EQ(probe.since_crossing, 12);  // 5, 0, -5 keeps counting from the last real change
    probe.recover(high);
    EXPECT_EQ(probe.since_crossing, 1);
}

TEST(CidRecovery, SilentSamplesStopTheClock) {
    cid_probe probe;
    probe.reset();
    run(probe, std::vector<int16_t>(10, high));
    run(probe, std::vector<int16_t>(7, 0));  // the seventh 0 is the first silent sample
    const int32_t since = probe.since_crossing;
    const int32_t countdown = probe.countdown;
    EXPECT_EQ(since, 16);
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(probe.recover(0));  // no data yet: silence does not end anything
    }
    EXPECT_EQ(probe.since_crossing, since);
    EXPECT_EQ(probe.countdown, countdown);
    probe.recover(static_cast<int16_t>(-high));
    EXPECT_EQ(probe.since_crossing, since + 1);  // prev_value stayed 0: no sign change
}

TEST(CidRecovery, OnceDataHasStartedTheSeventhSilentSampleEndsTheMessage) {
    cid_probe probe;
    start_receiving(probe);
    probe.data_started = 1;
    std::vector<int16_t> y(7, 1000);
    y.insert(y.end(), 20, 0);
    EXPECT_EQ(run(probe, y), 7 + 6);
    // Silence below the limit but above 0: seven values summing to 139 end it, 140 does not.
    cid_probe other;
    start_receiving(other);
    other.data_started = 1;
    EXPECT_EQ(run(other, {1000, 1000, 1000, 1000, 1000, 1000, 1000, 20, 20, 20, 20, 20, 20, 20}),
              -1);
    EXPECT_TRUE(other.recover(19));
}

TEST(CidRecovery, GateSumStartsFromZeroInEveryDemodulator) {
    cid_probe a;
    cid_probe b;
    a.reset();
    b.reset();
    run(a, std::vector<int16_t>(5, 30000));
    EXPECT_EQ(b.gate_sum, 0);
    a.reset();
    EXPECT_EQ(a.gate_sum, 0);
    EXPECT_TRUE(a.silence_gate(19));
}

struct seizure_case {
    int changes;
    bool recognised;
};

TEST(CidRecovery, SeizureNeedsAHundredBitChanges) {
    for (const seizure_case c :
         {seizure_case{99, false}, seizure_case{100, true}, seizure_case{150, true}}) {
        cid_probe probe;
        probe.reset();
        // After reset last_bit is 0, so a first 1 is already a change.
        int32_t bit = 0;
        for (int i = 0; i < c.changes; ++i) {
            bit ^= 1;
            probe.seizure_step(bit);
        }
        EXPECT_EQ(probe.alternations, c.changes);
        probe.seizure_step(bit);  // the same bit twice
        EXPECT_EQ(probe.seizure_done, c.recognised ? 1 : 0) << c.changes;
        EXPECT_EQ(probe.alternations, c.recognised ? c.changes : 0) << c.changes;
    }
}

TEST(CidRecovery, AFirstZeroIsNotABitChange) {
    cid_probe probe;
    probe.reset();
    probe.seizure_step(0);
    EXPECT_EQ(probe.alternations, 0);
    probe.seizure_step(1);
    EXPECT_EQ(probe.alternations, 1);
}

struct estimate_case {
    std::vector<int16_t> history;
    int16_t expected;
};

void complete_seizure(cid_probe& probe) {
    int32_t bit = 0;
    for (int i = 0; i < 100; ++i) {
        bit ^= 1;
        probe.seizure_step(bit);
    }
    probe.events.clear();
    probe.seizure_step(bit);
}

TEST(CidRecovery, DcLevelIsTheTruncatedMeanOfTheOldestEntries) {
    std::vector<int16_t> full(512, 30000);  // the 12 newest are left out
    for (int i = 0; i < 500; ++i) {
        full[static_cast<size_t>(i)] = static_cast<int16_t>(i % 2 == 0 ? -40 : 37);
    }
    full[0] = -41;  // sum -751 over 500: -1.502
    const estimate_case cases[] = {
        {full, -1},
        {{-3, -4}, -3},  // -3.5 truncates toward zero; 12 or fewer entries are all used
        {{5, 6}, 5},
        {std::vector<int16_t>(13, 1000), 1000},
        {[] {
             std::vector<int16_t> h(13, -9);
             h[0] = 7;  // only the oldest of 13 counts
             return h;
         }(),
         7},
    };
    for (const estimate_case& c : cases) {
        cid_probe probe;
        probe.reset();
        probe.fill_history(c.history);
        complete_seizure(probe);
        EXPECT_EQ(probe.dc_level, c.expected) << c.history.size() << " entries";
        EXPECT_EQ(probe.dc_fixed, 1);
        EXPECT_EQ(probe.events, (std::vector<cid_event>{{cid_note::low_pass_mark, c.expected}}));
    }
}

// An estimate beyond what seven silent samples of |0 - dc_level| could pass (20 or more): the
// bits keep the estimate, but the gate measures silence against the level held at 19, so the
// message still ends on the seventh silent sample.
TEST(CidRecovery, EstimateBeyondTheGateStillLetsSilenceEndTheMessage) {
    for (int16_t mean : {int16_t{1000}, int16_t{20}, int16_t{-20}, int16_t{-1000}}) {
        SCOPED_TRACE(mean);
        cid_probe probe;
        probe.reset();
        probe.fill_history(std::vector<int16_t>(13, mean));
        complete_seizure(probe);
        EXPECT_EQ(probe.dc_level, mean);
        EXPECT_EQ(probe.events, (std::vector<cid_event>{{cid_note::low_pass_mark, mean}}));
        for (int i = 0; i < 7; ++i) {
            probe.recover(static_cast<int16_t>(3000 - mean));  // a loud mark fills the gate
        }
        probe.data_started = 1;
        const int16_t silent = static_cast<int16_t>(0 - mean);  // y while the line is silent
        for (int i = 0; i < 6; ++i) {
            EXPECT_FALSE(probe.recover(silent)) << "sample " << i;
        }
        EXPECT_TRUE(probe.recover(silent));
    }
}

TEST(CidRecovery, SeizureWithEmptyHistoryLeavesTheLevelAndKeepsFeeding) {
    cid_probe probe;
    probe.reset();
    probe.fill_history({});
    complete_seizure(probe);
    EXPECT_EQ(probe.seizure_done, 1);
    EXPECT_EQ(probe.dc_fixed, 0);
    EXPECT_EQ(probe.dc_level, 8);
    EXPECT_TRUE(probe.events.empty());
    probe.process_sample(0);
    EXPECT_EQ(probe.history_size(), 1);
}

TEST(CidRecovery, CarrierNeedsTwentyMarkBits) {
    for (int marks : {19, 20, 21}) {
        cid_probe probe;
        probe.reset();
        probe.seizure_done = 1;
        probe.events.clear();
        for (int i = 0; i < marks; ++i) {
            probe.mark_step(1);
        }
        probe.mark_step(0);
        if (marks < 20) {
            EXPECT_EQ(probe.carrier_found, 0);
            EXPECT_EQ(probe.mark_run, 0);
            EXPECT_TRUE(probe.events.empty());
        } else {
            EXPECT_EQ(probe.carrier_found, 1);
            EXPECT_EQ(probe.events, (std::vector<cid_event>{{cid_note::carrier, marks}}));
            // That 0 was the start bit: the next bit is data bit 0 of the first character.
            for (int b : {1, 0, 0, 0, 0, 0, 1, 0, 1}) {
                probe.frame_bit(b);
            }
            EXPECT_EQ(probe.bytes(), (std::vector<uint8_t>{0x41}));
        }
    }
}

TEST(CidRecovery, CharactersComeOutLeastSignificantBitFirst) {
    cid_probe probe;
    start_receiving(probe);
    std::vector<uint8_t> bits;
    for (const uint8_t b : std::array<uint8_t, 4>{0x04, 0x12, 0x41, 0x42}) {
        bits.insert(bits.end(), 3, 1);  // marks between characters only delay them
        append_character(bits, b);
    }
    bits.insert(bits.end(), 4, 1);
    EXPECT_EQ(run(probe, render(bits)), -1);
    EXPECT_EQ(probe.bytes(), (std::vector<uint8_t>{0x04, 0x12, 0x41, 0x42}));
}

TEST(CidRecovery, AZeroInTheStopPositionStillCompletesTheCharacter) {
    cid_probe probe;
    start_receiving(probe);
    std::vector<uint8_t> bits;
    append_character(bits, 0x35, 0);
    append_character(bits, 0x36);
    for (uint8_t b : bits) {
        probe.frame_bit(b);
    }
    EXPECT_EQ(probe.bytes(), (std::vector<uint8_t>{0x35, 0x36}));
}

TEST(CidRecovery, TheThreeHundredthCharacterEndsTheMessage) {
    cid_probe probe;
    start_receiving(probe);
    std::vector<uint8_t> bits;
    append_character(bits, 0x55);
    for (int c = 1; c <= 300; ++c) {
        bool ended = false;
        for (uint8_t b : bits) {
            ended = probe.frame_bit(b);
        }
        ASSERT_EQ(ended, c == 300) << c;
    }
    EXPECT_EQ(probe.bytes(), std::vector<uint8_t>(300, 0x55));
}

// A message from seizure to silence, as demodulated values: the notifications come in order
// and the message ends with the silence after the last character.
TEST(CidRecovery, NotificationsOfOneMessageComeInOrder) {
    cid_probe probe;
    probe.reset();
    probe.fill_history(std::vector<int16_t>(40, -5));
    std::vector<uint8_t> bits;
    for (int i = 0; i < 120; ++i) {
        bits.push_back(static_cast<uint8_t>(i & 1));
    }
    bits.insert(bits.end(), 30, 1);  // the first of them completes the seizure
    append_character(bits, 0x04);
    append_character(bits, 0x12);
    bits.insert(bits.end(), 2, 1);
    std::vector<int16_t> y = render(bits);
    y.insert(y.end(), 10, 0);
    probe.events.clear();
    const int end = run(probe, y);
    EXPECT_EQ(end, static_cast<int>(y.size()) - 10 + 6);
    EXPECT_EQ(probe.events, (std::vector<cid_event>{{cid_note::low_pass_mark, -5},
                                                    {cid_note::carrier, 29},
                                                    {cid_note::data, 0x04},
                                                    {cid_note::data, 0x12}}));
}

// Messages on a quiet line, each ended by the silence after it, wherever in a frame that falls.
std::vector<std::vector<uint8_t>> line_messages() {
    return {sdmf_message("03141926", "2015550123"),
            mdmf_message("12312359", "0", "A"),
            {0x04, 0x12, 0x41, 0x42}};
}

std::vector<int16_t> messages_on_a_quiet_line() {
    std::vector<int16_t> line;
    int lead = 800;
    for (const std::vector<uint8_t>& m : line_messages()) {
        const std::vector<int16_t> burst =
            between_silences(fsk_signal(tone_plan(cid_standard::bell202), caller_id_bits(m)), lead,
                             1600 + 37 * lead % 160);
        line.insert(line.end(), burst.begin(), burst.end());
        lead += 53;
    }
    line.resize(line.size() - line.size() % 160);
    return line;
}

// Sample by sample, as the per-sample definition runs: reset after each sample that ends a
// message. Returns the samples that ended one.
std::vector<size_t> run_sample_by_sample(cid_probe& probe, const std::vector<int16_t>& line) {
    std::vector<size_t> ends;
    for (size_t n = 0; n < line.size(); ++n) {
        if (probe.process_sample(line[n])) {
            probe.reset();
            ends.push_back(n);
        }
    }
    return ends;
}

TEST(CidRecovery, FramesGiveWhatSampleBySampleGives) {
    const std::vector<int16_t> line = messages_on_a_quiet_line();
    cid_probe by_sample;
    by_sample.reset();
    by_sample.keep_low_pass = true;
    const std::vector<size_t> ends = run_sample_by_sample(by_sample, line);
    ASSERT_EQ(ends.size(), 3u);
    for (size_t e : ends) {
        EXPECT_NE(e % 160, 159u) << "every message should end inside a frame";
    }

    cid_probe by_frame;
    by_frame.reset();
    by_frame.keep_low_pass = true;
    by_frame.feed(line);
    EXPECT_EQ(by_frame.events, by_sample.events);
    EXPECT_EQ(by_frame.low_pass_values, by_sample.low_pass_values);
    std::vector<uint8_t> sent;
    for (const std::vector<uint8_t>& m : line_messages()) {
        sent.insert(sent.end(), m.begin(), m.end());
    }
    EXPECT_EQ(by_frame.bytes(), sent);
    EXPECT_EQ(by_frame.history_size(), by_sample.history_size());
}

TEST(CidRecovery, AMessageEndingMidFrameResetsOnceAndGoesOn) {
    const std::vector<int16_t> line = messages_on_a_quiet_line();
    cid_probe reference;
    reference.reset();
    const size_t end = run_sample_by_sample(reference, line).front();
    const size_t frame_start = end - end % 160;

    cid_probe probe;
    probe.reset();
    for (size_t start = 0; start < frame_start; start += 160) {
        ASSERT_FALSE(probe.process_frame(&line[start]));
    }
    const int resets = probe.count(cid_note::reset);
    EXPECT_TRUE(probe.process_frame(&line[frame_start]));
    EXPECT_EQ(probe.count(cid_note::reset), resets + 1);
    // The samples after the end are the fresh demodulator's history.
    EXPECT_EQ(probe.history_size(), static_cast<int32_t>(frame_start + 159 - end));
}

TEST(CidRecovery, AThrowingNotificationLeavesCountsAndTheNextCharacter) {
    cid_probe probe;
    start_receiving(probe);
    probe.throw_on_data = true;
    std::vector<uint8_t> bits;
    append_character(bits, 0xA5);
    std::vector<uint8_t> second;
    append_character(second, 0x3C);
    auto feed = [&](const std::vector<uint8_t>& b) {
        for (uint8_t bit : b) {
            probe.frame_bit(bit);
        }
    };
    EXPECT_THROW(feed(bits), notification_failure);
    EXPECT_EQ(probe.byte_count, 1);
    EXPECT_NE(probe.shift_reg, 0);       // its clearing was skipped
    EXPECT_EQ(probe.history_size(), 0);  // the lock is free
    probe.throw_on_data = false;
    feed(second);
    EXPECT_EQ(probe.bytes(), (std::vector<uint8_t>{0xA5, 0x3C}));
}

TEST(CidRecovery, RunCountersStopAtTheirLimit) {
    cid_probe probe;
    probe.reset();
    probe.recover(high);
    probe.since_crossing = cid_probe::run_limit - 1;
    probe.bit_index = cid_probe::run_limit - 1;
    for (int i = 0; i < 30; ++i) {
        probe.recover(high);
    }
    EXPECT_EQ(probe.since_crossing, cid_probe::run_limit);
    probe.seizure_done = 1;
    probe.mark_run = cid_probe::run_limit - 1;
    probe.mark_step(1);
    probe.mark_step(1);
    EXPECT_EQ(probe.mark_run, cid_probe::run_limit);
    // A sign change brings the clock back.
    EXPECT_EQ(decision_points(probe, std::vector<int16_t>(12, static_cast<int16_t>(-high))),
              (std::vector<int32_t>{4, 11}));
}

}  // namespace
}  // namespace test
