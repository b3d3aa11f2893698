#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "exception_records.h"
#include "levelled_frames.h"
#include "testkit/fsk_signals.h"
#include "testkit/recording_sink.h"
#include "tool/kivo_toolbox_impl.h"

namespace vornak {
namespace {

using test::sink_call;
using test::sink_op;

// Sample values that make the scripted demodulator raise a notification.
constexpr int16_t carrier_marker = 0x7001;
constexpr int16_t byte_marker = 0x7002;
constexpr uint8_t marked_byte = 0x42;

// The real tool with its two decoders replaced by scripts, so that the pipeline's order, gates
// and failure handling can be watched from both sides.
class scripted_tool : public CKivoTool {
public:
    explicit scripted_tool(IKivoToolSink* s) : CKivoTool(s) {}

    // Grows by one for each sample taken, over all frames, so its length tells how far the
    // demodulator got. dtmf_seen holds only the latest frame.
    std::vector<int16_t> fsk_seen;
    std::vector<int16_t> dtmf_seen;
    std::vector<uint8_t> dtmf_modes;
    std::optional<uint16_t> digit;  // confirmed by every frame while set

    bool process_frame(const int16_t* frame) override {
        for (int i = 0; i < 160; ++i) {
            const int16_t s = frame[i];
            // Stored before the markers are acted on, so a sample whose report throws is still
            // counted.
            fsk_seen.push_back(s);
            if (s == carrier_marker) {
                OnFoundCarrier(20);
            } else if (s == byte_marker) {
                OnCidData(marked_byte);
            }
        }
        return false;
    }

    bool detect_frame(const int16_t* frame, uint16_t* digit_out, uint8_t mode) override {
        // Copied before any digit is reported, so a non-empty dtmf_seen proves the detector ran
        // even when the sink then throws.
        dtmf_seen.assign(frame, frame + frame_samples);
        dtmf_modes.push_back(mode);
        if (digit) {
            *digit_out = *digit;
            return true;
        }
        return false;
    }

    using CKivoTool::agc_state;
    using CKivoTool::busy;
    using CKivoTool::gain_bypass;
    using CKivoTool::line_state;
};

// A ramp from 1000 in steps of 37. It ends at 6883 for 160 samples and at 8363 for 200, far below
// the markers (28673 and 28674), so a marker occurs only where a test puts one.
struct frame_buffer {
    std::vector<int16_t> samples;
    explicit frame_buffer(size_t n = frame_samples) : samples(n) {
        for (size_t i = 0; i < n; ++i) {
            samples[i] = static_cast<int16_t>(1000 + 37 * static_cast<int>(i));
        }
    }
};

class RecordWave : public ::testing::Test {
protected:
    void SetUp() override {
        tool = new scripted_tool(&sink);
        // The tool is reference counted: the test holds one reference and gives it back with
        // release() instead of deleting the object. In the fixture that happens in TearDown, while
        // the sink is still alive.
        tool->add_ref();
    }
    void TearDown() override { tool->release(); }

    // The frame as the gain stage makes it from a state that started where the tool's is now.
    std::vector<int16_t> levelled(const std::vector<int16_t>& in) {
        // Works on a copy, so the tool's own gain does not move. Call it before
        // handle_record_wave; afterwards the state has already advanced past the frame.
        vornak::agc_state s = tool->agc_state;
        std::vector<int16_t> out(in.begin(), in.begin() + frame_samples);
        for (int16_t& x : out) {
            x = static_cast<int16_t>(vornak::apply_agc(s, x));
        }
        return out;
    }

    test::exception_records records;
    test::recording_sink sink;
    scripted_tool* tool = nullptr;
};

TEST_F(RecordWave, StagesRunInOrderOnTheRecordedFrame) {
    frame_buffer f;
    f.samples[10] = carrier_marker;
    f.samples[20] = byte_marker;
    // Kept aside because the call overwrites the buffer with the levelled samples.
    const std::vector<int16_t> recorded = f.samples;
    const std::vector<int16_t> expected = levelled(recorded);
    tool->digit = 5;

    tool->handle_record_wave(f.samples.data(), frame_bytes);

    // Both decoders must get the samples as recorded; only the caller's buffer ends up levelled.
    EXPECT_EQ(tool->fsk_seen, recorded);
    EXPECT_EQ(tool->dtmf_seen, recorded);
    EXPECT_EQ(f.samples, expected);
    const std::vector<sink_call> calls{{sink_op::on_cid_carrier, 0},
                                       {sink_op::on_cid_byte, marked_byte},
                                       {sink_op::on_dtmf_digit, 5}};
    EXPECT_EQ(sink.calls, calls);
    EXPECT_TRUE(records.empty());
}

TEST_F(RecordWave, GatesFollowBusyAndLineState) {
    struct Case {
        uint8_t busy;
        int32_t line_state;
        bool demodulated;
        uint8_t dtmf_mode;
    };
    // The demodulator needs busy at 0 and a line that is not off hook. The detector runs in all
    // six cases, with mode 1 exactly when the line is off hook, whatever busy says. Levelling
    // depends on neither.
    const Case cases[] = {
        {0, line_idle, true, 0},      {0, line_ringing, true, 0}, {0, line_state_3, true, 0},
        {0, line_off_hook, false, 1}, {1, line_idle, false, 0},   {1, line_off_hook, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "busy " << int{c.busy} << " line " << c.line_state);
        tool->busy = c.busy;
        tool->line_state = c.line_state;
        tool->fsk_seen.clear();
        tool->dtmf_modes.clear();
        frame_buffer f;
        // Worked out anew in each round, since the gain state carries over from the case before.
        const std::vector<int16_t> expected = levelled(f.samples);
        tool->handle_record_wave(f.samples.data(), frame_bytes);
        EXPECT_EQ(tool->fsk_seen.size(), c.demodulated ? size_t{frame_samples} : 0u);
        EXPECT_EQ(tool->dtmf_modes, std::vector<uint8_t>{c.dtmf_mode});
        EXPECT_EQ(f.samples, expected);
    }
}

// Where a failure starts, which records it leaves and what of the frame is still done.
TEST_F(RecordWave, FailingSinkAbandonsTheFrameWhereItFailed) {
    struct Case {
        sink_op throwing;
        std::vector<std::string> records;
        size_t demodulated;  // samples the demodulator took before the failure
        bool detector_ran;
    };
    // The markers sit at indexes 10 and 20, so a throwing report leaves 11 or 21 samples taken and
    // the detector is never reached. A throw from the digit report comes after all 160. The names
    // run outward from where the failure began; the digit is reported by handle_record_wave
    // itself, so no other function appears there.
    const Case cases[] = {
        {sink_op::on_cid_byte,
         {"CKivoTool::OnCidData", "CKivoTool::OnCidData", "CKivoTool::handle_record_wave"},
         21,
         false},
        {sink_op::on_cid_carrier,
         {"CKivoTool::OnFoundCarrier", "CKivoTool::OnFoundCarrier",
          "CKivoTool::handle_record_wave"},
         11,
         false},
        {sink_op::on_dtmf_digit,
         {"CKivoTool::handle_record_wave", "CKivoTool::handle_record_wave"},
         frame_samples,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.throwing));
        // Records and both captures gather over rounds, and an empty dtmf_seen is what shows that
        // the detector did not run.
        records.clear();
        tool->fsk_seen.clear();
        tool->dtmf_seen.clear();
        tool->digit = 3;
        sink.throw_from = c.throwing;

        frame_buffer f;
        f.samples[10] = carrier_marker;
        f.samples[20] = byte_marker;
        const std::vector<int16_t> recorded = f.samples;
        const vornak::agc_state gain_before = tool->agc_state;
        tool->handle_record_wave(f.samples.data(), frame_bytes);  // must not throw

        EXPECT_EQ(records.functions(), c.records);
        EXPECT_EQ(tool->fsk_seen.size(), c.demodulated);
        EXPECT_EQ(!tool->dtmf_seen.empty(), c.detector_ran);
        EXPECT_EQ(f.samples, recorded) << "a failed frame is not levelled";
        EXPECT_EQ(tool->agc_state.gain, gain_before.gain);

        // The next frame is processed whole again.
        sink.throw_from = sink_op::none;
        records.clear();
        frame_buffer next;
        // Starts from the gain the failed frame left untouched. The digit is still set, so this
        // frame reports to the sink again, now without a throw.
        const std::vector<int16_t> expected = levelled(next.samples);
        tool->handle_record_wave(next.samples.data(), frame_bytes);
        EXPECT_EQ(next.samples, expected);
        EXPECT_TRUE(records.empty());
    }
}

TEST_F(RecordWave, BypassLeavesFrameAndGainStateAlone) {
    tool->gain_bypass = 1;
    tool->digit = 9;
    frame_buffer f;
    f.samples[30] = byte_marker;
    const std::vector<int16_t> recorded = f.samples;
    const vornak::agc_state before = tool->agc_state;

    tool->handle_record_wave(f.samples.data(), frame_bytes);

    EXPECT_EQ(f.samples, recorded);
    // Compares the whole state, not just the gain, so a change to any of its fields shows.
    EXPECT_EQ(std::memcmp(&before, &tool->agc_state, sizeof before), 0);
    EXPECT_EQ(sink.cid_bytes(), std::vector<uint8_t>{marked_byte});
    EXPECT_EQ(sink.digits(), std::vector<uint32_t>{9});
}

TEST_F(RecordWave, TouchesNothingBeyond160Samples) {
    frame_buffer f(200);
    const std::vector<int16_t> recorded = f.samples;
    const std::vector<int16_t> expected = levelled(recorded);
    // 400 bytes are 200 samples: the first 160 are processed and the remaining 40 must come back
    // unchanged.
    tool->handle_record_wave(f.samples.data(), 400);
    EXPECT_EQ(std::vector<int16_t>(f.samples.begin(), f.samples.begin() + frame_samples), expected);
    EXPECT_TRUE(std::equal(f.samples.begin() + frame_samples, f.samples.end(),
                           recorded.begin() + frame_samples));
    EXPECT_EQ(tool->fsk_seen.size(), size_t{frame_samples});
}

TEST_F(RecordWave, NullFrameOrShortBufferIsIgnored) {
    // With a digit set, a detector run would also show up as a sink call.
    tool->digit = 1;
    const vornak::agc_state before = tool->agc_state;
    tool->handle_record_wave(nullptr, frame_bytes);
    frame_buffer f;
    const std::vector<int16_t> recorded = f.samples;
    // A frame needs 160 samples of 2 bytes, 320 in all; 319 is the largest size that still falls
    // short.
    for (uint32_t bytes : {0u, 2u, 318u, 319u}) {
        tool->handle_record_wave(f.samples.data(), bytes);
    }
    EXPECT_EQ(f.samples, recorded);
    EXPECT_TRUE(tool->fsk_seen.empty());
    EXPECT_TRUE(tool->dtmf_seen.empty());
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_EQ(std::memcmp(&before, &tool->agc_state, sizeof before), 0);
}

TEST(RecordWaveWithoutSink, ReportsAreDropped) {
    test::exception_records records;
    auto* tool = new scripted_tool(nullptr);
    tool->add_ref();
    tool->digit = 4;
    frame_buffer f;
    f.samples[5] = carrier_marker;
    // Together with the digit, this raises all three kinds of report with no sink to take them.
    // Both decoders must still see the full frame, and nothing may be thrown.
    f.samples[6] = byte_marker;
    tool->handle_record_wave(f.samples.data(), frame_bytes);
    EXPECT_EQ(tool->fsk_seen.size(), size_t{frame_samples});
    EXPECT_EQ(tool->dtmf_seen.size(), size_t{frame_samples});
    EXPECT_TRUE(records.empty());
    tool->release();
}

// With the real decoders, which carry the levelling along in their loops: every frame comes
// back as apply_agc levels it sample by sample, on hook (the demodulator runs, and messages end
// inside frames) and off hook (only the detector runs), across the resets that ringing and hook
// off make, and the caller ID still arrives.
TEST(RecordWaveRealDecoders, LevelsAsSampleBySampleWhileTheDecodersRun) {
    test::recording_sink sink;
    CKivoTool* tool = new CKivoTool(&sink);
    tool->add_ref();
    std::vector<int16_t> audio;
    for (double level : {-4.0, -20.0, -36.0}) {
        test::fsk_tone_plan plan = test::tone_plan(test::cid_standard::bell202);
        plan.level_dbm0 = level;
        const std::vector<uint8_t> bits =
            test::caller_id_bits(test::sdmf_message("12251030", "5551234"));
        const std::vector<int16_t> burst = test::fsk_signal(plan, bits);
        const std::vector<int16_t> line = test::between_silences(burst, 333, 1201);
        audio.insert(audio.end(), line.begin(), line.end());
    }
    uint32_t lcg = 99u;
    for (int i = 0; i < 16000; ++i) {  // noise at falling levels
        lcg = lcg * 1664525u + 1013904223u;
        audio.push_back(
            static_cast<int16_t>((static_cast<int32_t>(lcg >> 16) - 32768) >> (i / 2000)));
    }
    audio.resize(audio.size() - audio.size() % frame_samples);

    agc_state model{};
    model.agc_reset();
    const uint32_t events[] = {event_ringing, event_off_hook, event_line_reset};
    for (uint32_t event : events) {
        tool->handle_event(event);
        if (event != event_line_reset) {
            model.agc_reset();
        }
        for (size_t at = 0; at < audio.size(); at += frame_samples) {
            ASSERT_TRUE(test::levelled_as_model(*tool, model, audio, at))
                << "event " << event << ", frame " << at / frame_samples;
        }
    }
    const auto bytes = std::count_if(sink.calls.begin(), sink.calls.end(), [](const sink_call& c) {
        return c.op == sink_op::on_cid_byte;
    });
    EXPECT_GT(bytes, 0);
    tool->release();
}

}  // namespace
}  // namespace vornak
