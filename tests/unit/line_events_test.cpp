#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "exception_records.h"
#include "testkit/recording_sink.h"
#include "tool/kivo_toolbox_impl.h"

namespace vornak {
namespace {

using test::sink_op;

constexpr int32_t unset_line_state = 99;  // no event produces it, so any change shows
constexpr float moved_gain = 5.0f;

// The real tool, counting the resets and initialisations events perform, noting what busy and
// the line state were while the demodulator was reset, and able to make that reset fail.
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
    uint8_t busy_at_reset = 0;
    int32_t line_state_at_reset = -1;
    float gain_at_reset = 0;

    void reset() override {
        busy_at_reset = busy;
        line_state_at_reset = line_state;
        gain_at_reset = agc_state.gain;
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

TEST_F(LineEvents, EventTable) {
    struct Case {
        uint32_t code;
        int32_t line_state;
        int cid_resets, dtmf_inits;
        bool gain_reset;
        int questions;
    };
    const Case cases[] = {
        {0, unset_line_state, 0, 0, false, 0}, {1, line_idle, 1, 1, true, 1},
        {2, line_idle, 0, 0, false, 0},        {3, line_idle, 0, 0, false, 0},
        {4, line_ringing, 1, 0, true, 0},      {5, line_off_hook, 1, 0, true, 0},
        {6, line_state_3, 0, 0, false, 0},     {7, line_idle, 1, 0, false, 0},
        {8, unset_line_state, 0, 0, false, 0}, {4294967295u, unset_line_state, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        sink.calls.clear();
        event_probe& t = make(&sink);
        t.handle_event(c.code);
        EXPECT_EQ(t.line_state, c.line_state);
        EXPECT_EQ(t.busy, 0);
        EXPECT_EQ(t.cid_resets, c.cid_resets);
        EXPECT_EQ(t.dtmf_inits, c.dtmf_inits);
        EXPECT_EQ(t.agc_state.gain, c.gain_reset ? 1.0f : moved_gain);
        EXPECT_EQ(sink.count(sink_op::query_gain_bypass), c.questions);
        if (c.cid_resets > 0) {
            EXPECT_EQ(t.busy_at_reset, 1) << "demodulator reset inside the busy span";
            EXPECT_EQ(t.line_state_at_reset, c.line_state) << "state set before the reset";
            EXPECT_EQ(t.gain_at_reset, moved_gain) << "gain reset after the demodulator";
        }
        // The next frame: demodulated unless off hook, DTMF in the matching mode.
        feed_frame(t);
        const bool off_hook = c.line_state == line_off_hook;
        EXPECT_EQ(t.demodulated, off_hook ? 0 : frame_samples);
        EXPECT_EQ(t.dtmf_modes, std::vector<uint8_t>{off_hook ? uint8_t{1} : uint8_t{0}});
        EXPECT_TRUE(records.empty());
    }
}

TEST_F(LineEvents, RingingAfterHookOffReturnsToDemodulationAndOnHookMode) {
    event_probe& t = make(&sink);
    t.handle_event(5);
    feed_frame(t);
    t.handle_event(4);
    feed_frame(t);
    EXPECT_EQ(t.demodulated, frame_samples);
    EXPECT_EQ(t.dtmf_modes, (std::vector<uint8_t>{1, 0}));
}

TEST_F(LineEvents, PlugInTakesTheSinksAnswerEachTime) {
    event_probe& t = make(&sink);
    sink.bypass_answer = 1;
    t.handle_event(1);
    EXPECT_EQ(t.gain_bypass, 1);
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
    event_probe& reset_fails = make(&sink);
    reset_fails.reset_throws = true;
    EXPECT_NO_THROW(reset_fails.handle_event(1));
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(reset_fails.gain_bypass, 1);
    EXPECT_EQ(reset_fails.dtmf_inits, 1);
    EXPECT_EQ(reset_fails.agc_state.gain, moved_gain);
    EXPECT_EQ(reset_fails.busy, 0);
}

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
