#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "exception_records.h"
#include "levelled_frames.h"
#include "testkit/dtmf_signal.h"
#include "testkit/frames.h"
#include "testkit/fsk_signals.h"
#include "testkit/recording_sink.h"
#include "tool/kivo_toolbox_impl.h"

namespace vornak {
namespace {

using test::sink_call;
using test::sink_op;

constexpr int32_t unset_line_state = 99;  // no event produces it, so any change shows
// Differs from 1.0, the gain after a reset, so a skipped reset shows.
constexpr float moved_gain = 5.0f;

// The real tool, counting the resets and initialisations events perform, and able to make the
// demodulator's reset fail.
class event_probe : public CKivoTool {
public:
    explicit event_probe(IKivoToolSink* s) : CKivoTool(s) {
        line_state = unset_line_state;
        agc_state.gain = moved_gain;
        cid_resets = 0;
        dtmf_inits = 0;
    }

    int cid_resets = 0;
    int dtmf_inits = 0;
    int demodulated = 0;
    std::vector<uint8_t> dtmf_modes;
    bool reset_throws = false;

    void reset() override {
        if (reset_throws) {
            throw std::runtime_error("reset");
        }
        cid_decoder::reset();
    }
    void OnCidReset() override { ++cid_resets; }
    void init() override {
        ++dtmf_inits;
        dtmf_decoder::init();
    }
    bool process_frame(const int16_t*) override {
        demodulated += 160;
        return false;
    }
    bool detect_frame(const int16_t* frame, uint16_t* digit, uint8_t mode) override {
        dtmf_modes.push_back(mode);
        return dtmf_decoder::detect_frame(frame, digit, mode);
    }

    using CKivoTool::agc_state;
    using CKivoTool::busy;
    using CKivoTool::gain_bypass;
    using CKivoTool::line_state;
};

class LineEvents : public ::testing::Test {
protected:
    // Gives back the reference taken in make() while the sink and the records, members of the
    // fixture, still exist.
    void TearDown() override {
        for (event_probe* t : tools) {
            t->release();
        }
    }
    event_probe& make(IKivoToolSink* s) {
        auto* t = new event_probe(s);
        t->add_ref();
        tools.push_back(t);
        return *t;
    }
    void feed_frame(event_probe& t) {
        int16_t frame[frame_samples] = {};
        t.handle_record_wave(frame, sizeof frame);
    }

    test::exception_records records;
    test::recording_sink sink;
    std::vector<event_probe*> tools;
};

// What each event code does, as a host sees it: through the sink's calls in their order and the
// frames it gets back. The event comes in the middle of a caller ID, and again while a key is
// held down.
struct seen_by_host {
    uint32_t code;
    bool asks;                // the plug-in question comes at the event, between the bytes
    bool caller_id_cut;       // the bytes still to come of the message under way are lost
    bool levelling_restarts;  // the frames after the event are levelled from the initial state
    bool held_key_lost;       // the key held across the event goes unreported
    bool caller_id_shut_out;  // a whole caller ID after the event is not decoded (off hook)
};

// clang-format off
constexpr seen_by_host event_effects[] = {
    //                        asks   cut    levelling  key lost  shut out
    {event_plug_in,           true,  true,  true,      true,     false},
    {event_pull_out,          false, false, false,     false,    false},
    {event_line_reset,        false, false, false,     false,    false},
    {event_ringing,           false, true,  true,      false,    false},
    {event_off_hook,          false, true,  true,      true,     true},
    {event_line_state_3,      false, false, false,     false,    false},
    {event_ring_cancel,       false, true,  false,     false,    false},
    // Codes without an event change nothing.
    {0,                       false, false, false,     false,    false},
    {8,                       false, false, false,     false,    false},
    {4294967295u,             false, false, false,     false,    false},
};
// clang-format on

// The tool as a host holds it: its one reference, released at the end.
using host_tool = std::unique_ptr<IKivoTool, decltype([](IKivoTool* t) { t->release(); })>;

std::vector<int16_t> caller_id_line(const std::vector<uint8_t>& message) {
    const test::fsk_tone_plan plan = test::tone_plan(test::cid_standard::bell202);
    return test::between_silences(test::fsk_signal(plan, test::caller_id_bits(message)));
}

std::vector<sink_call> caller_id_calls(std::span<const uint8_t> bytes, bool with_carrier) {
    std::vector<sink_call> calls;
    if (with_carrier) {
        calls.push_back({sink_op::on_cid_carrier, 0});
    }
    for (uint8_t b : bytes) {
        calls.push_back({sink_op::on_cid_byte, b});
    }
    return calls;
}

TEST(LineEventsSeenByHost, CallerIdAndLevellingAcrossEachEvent) {
    const std::vector<uint8_t> first = test::sdmf_message("12251030", "5551234");
    const std::vector<uint8_t> second = test::sdmf_message("01020304", "5559876");
    const std::vector<int16_t> audio = test::concat(caller_id_line(first), caller_id_line(second));
    constexpr size_t bytes_before_event = 6;
    for (const seen_by_host& row : event_effects) {
        SCOPED_TRACE(testing::Message() << "code " << row.code);
        test::exception_records records;
        test::recording_sink sink;
        const host_tool tool(create_vornak_ktool(&sink, 0));
        agc_state model{};
        model.agc_reset();
        size_t bytes_at_event = 0;
        bool event_done = false;
        for (size_t at = 0; at + frame_samples <= audio.size(); at += frame_samples) {
            ASSERT_TRUE(test::levelled_as_model(*tool, model, audio, at))
                << "frame " << at / frame_samples;
            if (!event_done && sink.cid_bytes().size() >= bytes_before_event) {
                bytes_at_event = sink.cid_bytes().size();
                tool->handle_event(row.code);
                event_done = true;
                if (row.levelling_restarts) {
                    model.agc_reset();
                }
            }
        }
        ASSERT_TRUE(event_done);
        ASSERT_LT(bytes_at_event, first.size());

        const std::span<const uint8_t> whole(first);
        std::vector<sink_call> expected = caller_id_calls(whole.first(bytes_at_event), true);
        if (row.asks) {
            expected.push_back({sink_op::query_gain_bypass, 0});
        }
        if (!row.caller_id_cut) {
            const auto rest = caller_id_calls(whole.subspan(bytes_at_event), false);
            expected.insert(expected.end(), rest.begin(), rest.end());
        }
        if (!row.caller_id_shut_out) {
            const auto next = caller_id_calls(second, true);
            expected.insert(expected.end(), next.begin(), next.end());
        }
        EXPECT_EQ(sink.calls, expected);
        EXPECT_TRUE(records.empty());
    }
}

TEST(LineEventsSeenByHost, KeyHeldAcrossEachEvent) {
    const test::key_tone key{.key = '5'};
    const std::vector<int16_t> pressed = test::key_samples(key, 4 * frame_samples);
    // A pause, the key held for four frames, a pause, the key again.
    std::vector<int16_t> audio = test::silence(frame_samples);
    audio = test::concat(audio, pressed);
    audio = test::concat(audio, test::silence(3 * frame_samples));
    audio = test::concat(audio, pressed);
    audio = test::concat(audio, test::silence(2 * frame_samples));
    constexpr size_t event_after_frame = 1;  // the key's first frame, which makes it a candidate
    for (const seen_by_host& row : event_effects) {
        SCOPED_TRACE(testing::Message() << "code " << row.code);
        test::recording_sink sink;
        const host_tool tool(create_vornak_ktool(&sink, 0));
        for (size_t f = 0; f * frame_samples < audio.size(); ++f) {
            int16_t frame[frame_samples];
            std::copy_n(audio.begin() + static_cast<std::ptrdiff_t>(f * frame_samples),
                        frame_samples, frame);
            tool->handle_record_wave(frame, frame_bytes);
            if (f == event_after_frame) {
                tool->handle_event(row.code);
            }
        }
        // The second press is reported in every case, once.
        const std::vector<uint32_t> expected =
            row.held_key_lost ? std::vector<uint32_t>{5} : std::vector<uint32_t>{5, 5};
        EXPECT_EQ(sink.digits(), expected);
    }
}

TEST_F(LineEvents, RingingAfterHookOffReturnsToDemodulationAndOnHookMode) {
    event_probe& t = make(&sink);
    t.handle_event(5);
    feed_frame(t);
    t.handle_event(4);
    feed_frame(t);
    // The off-hook frame adds nothing, so these samples come from the second frame alone.
    EXPECT_EQ(t.demodulated, frame_samples);
    EXPECT_EQ(t.dtmf_modes, (std::vector<uint8_t>{1, 0}));
}

TEST_F(LineEvents, PlugInTakesTheSinksAnswerEachTime) {
    event_probe& t = make(&sink);
    sink.bypass_answer = 1;
    t.handle_event(1);
    EXPECT_EQ(t.gain_bypass, 1);
    // Going from 1 back to 0 shows that the new answer replaces the old one.
    sink.bypass_answer = 0;
    t.handle_event(1);
    EXPECT_EQ(t.gain_bypass, 0);
    EXPECT_EQ(sink.count(sink_op::query_gain_bypass), 2);
}

TEST_F(LineEvents, PlugInWithoutSinkKeepsBypassAndStillReinitialises) {
    event_probe& t = make(nullptr);
    t.gain_bypass = 1;
    t.handle_event(1);
    EXPECT_EQ(t.gain_bypass, 1);
    EXPECT_EQ(t.dtmf_inits, 1);
    EXPECT_EQ(t.cid_resets, 1);
    EXPECT_EQ(t.agc_state.gain, 1.0f);
}

TEST_F(LineEvents, PlugInDropsFailures) {
    // The question fails: one record, nothing re-initialised, the old answer kept.
    sink.throw_from = sink_op::query_gain_bypass;
    // The idle state is set before the question and the other steps come after it, so a throw
    // there leaves the line idle but the detector, demodulator and gain untouched.
    event_probe& asked = make(&sink);
    asked.gain_bypass = 1;
    EXPECT_NO_THROW(asked.handle_event(1));
    EXPECT_EQ(records.functions(), std::vector<std::string>{"CKivoTool::on_plug_in"});
    EXPECT_EQ(asked.gain_bypass, 1);
    EXPECT_EQ(asked.dtmf_inits, 0);
    EXPECT_EQ(asked.cid_resets, 0);
    EXPECT_EQ(asked.agc_state.gain, moved_gain);
    EXPECT_EQ(asked.busy, 0);
    EXPECT_EQ(asked.line_state, line_idle);

    // The demodulator reset fails: no record, the gain reset after it is skipped.
    records.clear();
    sink.throw_from = sink_op::none;
    sink.bypass_answer = 1;
    // Here the answer is stored and the detector initialised before the reset throws, so both show
    // although the gain stays at 5.
    event_probe& reset_fails = make(&sink);
    reset_fails.reset_throws = true;
    EXPECT_NO_THROW(reset_fails.handle_event(1));
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(reset_fails.gain_bypass, 1);
    EXPECT_EQ(reset_fails.dtmf_inits, 1);
    EXPECT_EQ(reset_fails.agc_state.gain, moved_gain);
    EXPECT_EQ(reset_fails.busy, 0);
}

// Unlike plug-in, these events let the exception reach the caller, after two records under the
// same function name. Busy must still drop to 0, and the new line state stays, as it was set
// before the reset.
TEST_F(LineEvents, FailingResetIsRecordedTwiceAndPassedOn) {
    struct Case {
        uint32_t code;
        const char* func;
        int32_t line_state;
    };
    const Case cases[] = {
        {4, "CKivoTool::on_line_ringing", line_ringing},
        {5, "CKivoTool::on_line_hook_off", line_off_hook},
        {7, "CKivoTool::on_ring_cancel", line_idle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.func);
        // The records are shared by the cases, so without this the second would see four names
        // instead of two.
        records.clear();
        event_probe& t = make(&sink);
        t.reset_throws = true;
        EXPECT_THROW(t.handle_event(c.code), std::runtime_error);
        EXPECT_EQ(records.functions(), (std::vector<std::string>{c.func, c.func}));
        EXPECT_EQ(t.busy, 0);
        EXPECT_EQ(t.line_state, c.line_state);
        EXPECT_EQ(t.agc_state.gain, moved_gain) << "the gain reset is skipped";
    }
}

}  // namespace
}  // namespace vornak
