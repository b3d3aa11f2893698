// A sink that calls back into its own tool from inside a callback, on the same thread: each such
// call has the outcome the public header gives, and none lands a reset inside a stage.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "exception_records.h"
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
constexpr uint32_t confirmed_digit = 7;
constexpr float moved_gain = 5.0f;

// The real tool with scripted decoders that note where in the frame each reset lands.
class reentry_probe : public CKivoTool {
public:
    explicit reentry_probe(IKivoToolSink* s) : CKivoTool(s) {}

    int samples_seen = 0;  // by the demodulator, in the current frame
    bool dtmf_ran = false;
    std::vector<uint8_t> dtmf_modes;
    struct landing {
        int samples_seen;
        bool dtmf_ran;
        bool operator==(const landing&) const = default;
        friend std::ostream& operator<<(std::ostream& os, const landing& l) {
            return os << "{after " << l.samples_seen << " samples, "
                      << (l.dtmf_ran ? "after" : "before") << " the DTMF stage}";
        }
    };
    std::vector<landing> demodulator_resets;
    int detector_inits = 0;

    void new_frame() {
        samples_seen = 0;
        dtmf_ran = false;
    }
    bool process_frame(const int16_t* frame) override {
        for (int32_t i = 0; i < frame_samples; ++i) {
            ++samples_seen;
            if (frame[i] == carrier_marker) {
                OnFoundCarrier(20);
            } else if (frame[i] == byte_marker) {
                OnCidData(marked_byte);
            }
        }
        return false;
    }
    bool detect_frame(const int16_t*, uint16_t* digit_out, uint8_t mode) override {
        dtmf_ran = true;
        dtmf_modes.push_back(mode);
        *digit_out = static_cast<uint16_t>(confirmed_digit);
        return true;
    }
    void reset() override {
        demodulator_resets.push_back({samples_seen, dtmf_ran});
        cid_decoder::reset();
    }
    void init() override {
        ++detector_inits;
        dtmf_decoder::init();
    }

    using CKivoTool::agc_state;
    using CKivoTool::busy;
    using CKivoTool::gain_bypass;
    using CKivoTool::line_state;
};

// Calls back into the tool once, from inside the chosen callback.
class reentrant_sink : public test::recording_sink {
public:
    IKivoTool* tool = nullptr;
    sink_op from = sink_op::none;
    std::function<void(IKivoTool&)> call;

    int32_t query_gain_bypass() override {
        const int32_t answer = recording_sink::query_gain_bypass();
        reenter(sink_op::query_gain_bypass);
        return answer;
    }
    void on_dtmf_digit(uint32_t digit) override {
        recording_sink::on_dtmf_digit(digit);
        reenter(sink_op::on_dtmf_digit);
    }
    void on_cid_carrier() override {
        recording_sink::on_cid_carrier();
        reenter(sink_op::on_cid_carrier);
    }
    void on_cid_byte(uint32_t byte) override {
        recording_sink::on_cid_byte(byte);
        reenter(sink_op::on_cid_byte);
    }

private:
    void reenter(sink_op op) {
        if (op == from && call) {
            std::function<void(IKivoTool&)> once = std::move(call);
            call = nullptr;
            once(*tool);
        }
    }
};

std::vector<int16_t> recorded_frame() {
    std::vector<int16_t> f(frame_samples);
    for (size_t i = 0; i < f.size(); ++i) {
        f[i] = static_cast<int16_t>(1000 + 37 * static_cast<int>(i));
    }
    f[10] = carrier_marker;
    f[20] = byte_marker;
    return f;
}

std::vector<int16_t> levelled(std::vector<int16_t> f, agc_state s) {
    for (int16_t& x : f) {
        x = static_cast<int16_t>(vornak::apply_agc(s, x));
    }
    return f;
}

agc_state fresh_gain() {
    agc_state s{};
    s.agc_reset();
    return s;
}

enum class levelling { afresh, carried_on, bypassed };

TEST(ReentrantSink, CallsBackIntoTheToolFromInsideAFrame) {
    struct Case {
        const char* what;
        sink_op from;
        uint32_t event;  // 0: a nested frame instead
        int32_t line_state;
        std::vector<reentry_probe::landing> demodulator_resets;
        int detector_inits;
        uint8_t dtmf_mode;
        levelling gain;
        std::vector<sink_call> calls;
    };
    const std::vector<sink_call> frame_calls{{sink_op::on_cid_carrier, 0},
                                             {sink_op::on_cid_byte, marked_byte},
                                             {sink_op::on_dtmf_digit, confirmed_digit}};
    const reentry_probe::landing after_fsk{frame_samples, false};
    const reentry_probe::landing after_dtmf{frame_samples, true};
    const Case cases[] = {
        // The line state changes at once; the resets wait for the end of the FSK stage, and
        // the gain reset still comes before the gain stage.
        {"ringing from on_cid_byte",
         sink_op::on_cid_byte,
         event_ringing,
         line_ringing,
         {after_fsk},
         0,
         0,
         levelling::afresh,
         frame_calls},
        // Off hook at once: this frame's DTMF stage already runs in the off-hook mode.
        {"off hook from on_cid_carrier",
         sink_op::on_cid_carrier,
         event_off_hook,
         line_off_hook,
         {after_fsk},
         0,
         1,
         levelling::afresh,
         frame_calls},
        {"ring cancel from on_dtmf_digit",
         sink_op::on_dtmf_digit,
         event_ring_cancel,
         line_idle,
         {after_dtmf},
         0,
         0,
         levelling::carried_on,
         frame_calls},
        // The question is asked from inside the callback; its answer (bypass) and the resets
        // take effect before the gain stage of this very frame.
        {"plug-in from on_dtmf_digit",
         sink_op::on_dtmf_digit,
         event_plug_in,
         line_idle,
         {after_dtmf},
         1,
         0,
         levelling::bypassed,
         {{sink_op::on_cid_carrier, 0},
          {sink_op::on_cid_byte, marked_byte},
          {sink_op::on_dtmf_digit, confirmed_digit},
          {sink_op::query_gain_bypass, 0}}},
        {"line reset from on_cid_byte",
         sink_op::on_cid_byte,
         event_line_reset,
         line_idle,
         {},
         0,
         0,
         levelling::carried_on,
         frame_calls},
        // A nested frame is ignored: its buffer comes back untouched and it reports nothing.
        {"frame from on_cid_byte",
         sink_op::on_cid_byte,
         0,
         line_ringing,
         {},
         0,
         0,
         levelling::carried_on,
         frame_calls},
        {"frame from on_dtmf_digit",
         sink_op::on_dtmf_digit,
         0,
         line_ringing,
         {},
         0,
         0,
         levelling::carried_on,
         frame_calls},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::exception_records records;
        reentrant_sink sink;
        sink.bypass_answer = 1;
        auto* tool = new reentry_probe(&sink);
        tool->add_ref();
        sink.tool = tool;
        tool->line_state = line_ringing;
        tool->agc_state.gain = moved_gain;
        const agc_state gain_before = tool->agc_state;
        tool->demodulator_resets.clear();
        tool->detector_inits = 0;

        std::vector<int16_t> nested(frame_samples, 1234);
        sink.from = c.from;
        sink.call = [&](IKivoTool& t) {
            if (c.event != 0) {
                t.handle_event(c.event);
            } else {
                t.handle_record_wave(nested.data(), frame_bytes);
            }
        };
        const std::vector<int16_t> in = recorded_frame();
        std::vector<int16_t> frame = in;
        tool->new_frame();
        tool->handle_record_wave(frame.data(), frame_bytes);

        EXPECT_FALSE(sink.call) << "the callback was not reached";
        EXPECT_EQ(tool->line_state, c.line_state);
        EXPECT_EQ(tool->busy, 0);
        EXPECT_EQ(tool->samples_seen, frame_samples) << "the FSK stage ran to its end";
        EXPECT_EQ(tool->demodulator_resets, c.demodulator_resets);
        EXPECT_EQ(tool->detector_inits, c.detector_inits);
        EXPECT_EQ(tool->dtmf_modes, std::vector<uint8_t>{c.dtmf_mode});
        switch (c.gain) {
            case levelling::afresh:
                EXPECT_EQ(frame, levelled(in, fresh_gain()));
                break;
            case levelling::carried_on:
                EXPECT_EQ(frame, levelled(in, gain_before));
                break;
            case levelling::bypassed:
                EXPECT_EQ(frame, in);
                break;
        }
        EXPECT_EQ(nested, std::vector<int16_t>(frame_samples, 1234));
        EXPECT_EQ(sink.calls, c.calls);
        EXPECT_TRUE(records.empty());

        // The next frame runs whole, with nothing left over from the call.
        sink.calls.clear();
        tool->new_frame();
        std::vector<int16_t> next = recorded_frame();
        tool->handle_record_wave(next.data(), frame_bytes);
        EXPECT_EQ(tool->samples_seen, c.line_state == line_off_hook ? 0 : frame_samples);
        EXPECT_EQ(tool->demodulator_resets.size(), c.demodulator_resets.size());
        tool->release();
    }
}

// From inside the plug-in question no frame is running: a nested event is carried out in full
// at once, and a nested frame runs as one that starts during an event.
TEST(ReentrantSink, CallsBackIntoTheToolFromInsideThePlugInQuestion) {
    test::exception_records records;
    {
        reentrant_sink sink;
        auto* tool = new reentry_probe(&sink);
        tool->add_ref();
        sink.tool = tool;
        tool->demodulator_resets.clear();
        sink.from = sink_op::query_gain_bypass;
        sink.call = [](IKivoTool& t) { t.handle_event(event_ringing); };
        tool->handle_event(event_plug_in);
        EXPECT_EQ(tool->line_state, line_ringing) << "the nested event's state stands";
        EXPECT_EQ(tool->busy, 0);
        // Ringing's reset at once, then the plug-in's own.
        EXPECT_EQ(tool->demodulator_resets.size(), 2u);
        EXPECT_EQ(tool->detector_inits, 1);
        EXPECT_EQ(tool->agc_state.gain, 1.0f);
        tool->release();
    }
    {
        reentrant_sink sink;
        auto* tool = new reentry_probe(&sink);
        tool->add_ref();
        sink.tool = tool;
        const std::vector<int16_t> in = recorded_frame();
        std::vector<int16_t> frame = in;
        sink.from = sink_op::query_gain_bypass;
        sink.call = [&](IKivoTool& t) { t.handle_record_wave(frame.data(), frame_bytes); };
        const agc_state gain_before = tool->agc_state;
        tool->new_frame();
        tool->handle_event(event_plug_in);
        EXPECT_EQ(tool->samples_seen, 0) << "not demodulated: an event was in progress";
        EXPECT_EQ(tool->dtmf_modes, std::vector<uint8_t>{0});
        EXPECT_EQ(frame, levelled(in, gain_before));
        EXPECT_EQ(sink.calls, (std::vector<sink_call>{{sink_op::query_gain_bypass, 0},
                                                      {sink_op::on_dtmf_digit, confirmed_digit}}));
        tool->release();
    }
    EXPECT_TRUE(records.empty());
}

}  // namespace
}  // namespace vornak
