// A recording host as such hosts are usually written: one mutex per line, held by the control
// thread while it hands the line's events to the tool, and taken by every sink callback (which
// runs on the audio thread, inside handle_record_wave) to store what was found. Whatever lock
// order the host keeps around its own calls, the tool must never freeze it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "host/module_loader.h"
#include "testkit/dtmf_signal.h"
#include "testkit/frames.h"
#include "testkit/fsk_signals.h"

namespace {

using namespace std::chrono_literals;

// Where each host thread is, for the report when they stop moving.
enum class place : int {
    idle,
    in_record_wave,
    sink_waits_for_host_lock,
    in_sink_holding_host_lock,
    event_waits_for_host_lock,
    in_handle_event_holding_host_lock,
};

const char* place_name(place p) {
    switch (p) {
        case place::idle:
            return "between calls";
        case place::in_record_wave:
            return "inside handle_record_wave";
        case place::sink_waits_for_host_lock:
            return "in a sink callback, waiting for the host's line mutex";
        case place::in_sink_holding_host_lock:
            return "in a sink callback, holding the host's line mutex";
        case place::event_waits_for_host_lock:
            return "waiting for the host's line mutex";
        case place::in_handle_event_holding_host_lock:
            return "inside handle_event, holding the host's line mutex";
    }
    return "?";
}

// The host's record of one line, guarded by its line mutex.
struct line_record {
    std::mutex lock;
    std::vector<uint32_t> digits;
    std::vector<uint32_t> cid_bytes;
    int carriers = 0;
    int questions = 0;
    std::atomic<place> audio_thread{place::idle};
};

class locking_sink final : public IKivoToolSink {
public:
    explicit locking_sink(line_record& line) : line_(line) {}

    int32_t query_gain_bypass() override {
        // Asked on the control thread, which already holds the line mutex.
        ++line_.questions;
        return 0;
    }
    void on_dtmf_digit(uint32_t digit) override {
        store([&] { line_.digits.push_back(digit); });
    }
    void on_cid_carrier() override {
        store([&] { ++line_.carriers; });
    }
    void on_cid_byte(uint32_t byte) override {
        store([&] { line_.cid_bytes.push_back(byte); });
    }

private:
    template <class F>
    void store(F f) {
        line_.audio_thread = place::sink_waits_for_host_lock;
        std::lock_guard<std::mutex> hold(line_.lock);
        line_.audio_thread = place::in_sink_holding_host_lock;
        f();
        line_.audio_thread = place::in_record_wave;
    }
    line_record& line_;
};

// A quiet line carrying a caller-ID message, then a row of keys: something for every stage.
struct call {
    static constexpr size_t lead_in = 800;  // samples of silence before the burst
    std::vector<int16_t> audio;
    size_t keys_start = 0;  // the first sample of the keys
};

call call_audio() {
    const std::vector<uint8_t> message =
        test::mdmf_message("03140926", "2015550123", "JORDAN EXAMPLE");
    const std::vector<int16_t> burst = test::fsk_signal(
        test::tone_plan(test::cid_standard::bell202), test::caller_id_bits(message));
    call c;
    c.audio = test::between_silences(burst, static_cast<int>(call::lead_in));
    c.keys_start = c.audio.size();
    c.audio = test::concat(c.audio, test::keys_samples("1234567890*#"));
    c.audio.resize((c.audio.size() / test::frame_samples + 1) * test::frame_samples);
    return c;
}

TEST(HostLock, LineMutexAroundEventsAndInsideTheSinkNeverFreezesTheHost) {
    ASSERT_TRUE(host::built_module().loaded()) << host::built_module().error();
    line_record line;
    locking_sink sink(line);
    IKivoTool* tool = host::built_module().create(&sink, 0);
    const call line_call = call_audio();
    const std::vector<int16_t>& audio = line_call.audio;

    std::atomic<bool> stop{false};
    std::atomic<long> frames{0};
    std::atomic<long> events{0};
    std::atomic<place> control_thread{place::idle};
    std::atomic<int> done{0};
    std::atomic<size_t> position{0};  // of the frame the audio thread is handling

    std::thread audio_thread([&] {
        int16_t frame[test::frame_samples];
        for (size_t pos = 0; !stop.load(); pos = (pos + test::frame_samples) % audio.size()) {
            position = pos;
            std::copy_n(audio.begin() + static_cast<std::ptrdiff_t>(pos), test::frame_samples,
                        frame);
            line.audio_thread = place::in_record_wave;
            tool->handle_record_wave(frame, sizeof frame);
            line.audio_thread = place::idle;
            frames.fetch_add(1);
        }
        done.fetch_add(1);
    });
    // While the keys play, every event in turn. While the caller ID plays, ringing once in the
    // silence before it and then only the event that leaves the demodulator alone and raises no
    // busy span: the bytes get through however fast frames run against events (sanitizers slow
    // the frames down far more than the events).
    std::thread control([&] {
        const uint32_t codes[] = {1, 6, 2, 3, 6, 4, 6, 3, 2, 7, 6, 5, 6, 2, 3, 4, 7};
        bool rang = false;
        for (size_t i = 0; !stop.load();) {
            const size_t at = position.load();
            uint32_t code = vornak::event_line_state_3;
            if (at >= line_call.keys_start) {
                code = codes[i];
                i = (i + 1) % std::size(codes);
                rang = false;
            } else if (at < call::lead_in && !rang) {
                code = vornak::event_ringing;
                rang = true;
            }
            control_thread = place::event_waits_for_host_lock;
            {
                std::lock_guard<std::mutex> hold(line.lock);
                control_thread = place::in_handle_event_holding_host_lock;
                tool->handle_event(code);
            }
            control_thread = place::idle;
            events.fetch_add(1);
            std::this_thread::sleep_for(100us);
        }
        done.fetch_add(1);
    });

    // Both threads must keep moving for the whole run and then finish. A frozen pair cannot be
    // joined, so the run ends here with a report of where each thread stands.
    const auto run = 4s;
    const auto stall_limit = 10s;
    const auto start = std::chrono::steady_clock::now();
    auto last_move = start;
    long last_frames = -1;
    long last_events = -1;
    while (done.load() < 2) {
        std::this_thread::sleep_for(20ms);
        const auto now = std::chrono::steady_clock::now();
        if (now - start >= run) {
            stop = true;
        }
        const long f = frames.load();
        const long e = events.load();
        if (f != last_frames || e != last_events) {
            last_frames = f;
            last_events = e;
            last_move = now;
        } else if (now - last_move > stall_limit) {
            std::fprintf(stderr,
                         "host frozen from %.2f s on (%ld frames, %ld events): audio thread %s; "
                         "control thread %s\n",
                         std::chrono::duration<double>(last_move - start).count(), f, e,
                         place_name(line.audio_thread.load()), place_name(control_thread.load()));
            std::fflush(stderr);
            std::_Exit(1);
        }
    }
    audio_thread.join();
    control.join();

    EXPECT_GT(frames.load(), 500);
    EXPECT_GT(events.load(), 500);
    std::lock_guard<std::mutex> hold(line.lock);
    EXPECT_GT(line.questions, 0);
    EXPECT_FALSE(line.digits.empty());
    EXPECT_GT(line.carriers, 0);
    EXPECT_FALSE(line.cid_bytes.empty());
    EXPECT_EQ(tool->release(), 0);
}

}  // namespace
