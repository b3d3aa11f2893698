#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "vornak_ktool.h"

namespace {

// Counts what it receives; safe to call from the frame and the event thread at once.
class counting_sink final : public IKivoToolSink {
public:
    std::atomic<int> questions{0}, digits{0}, carriers{0}, bytes{0};
    int32_t query_gain_bypass() override { return questions.fetch_add(1) % 3 == 2 ? 1 : 0; }
    void on_dtmf_digit(uint32_t) override { digits.fetch_add(1); }
    void on_cid_carrier() override { carriers.fetch_add(1); }
    void on_cid_byte(uint32_t) override { bytes.fetch_add(1); }
};

// One thread hands over frames while another delivers every event, as two host threads may.
// Run under ThreadSanitizer this shows the coordination is free of data races.
TEST(FramesAndEvents, TwoThreadsOnOneTool) {
    counting_sink sink;
    IKivoTool* tool = create_vornak_ktool(&sink, 0);
    std::atomic<bool> stop{false};
    std::atomic<long> frames{0};

    std::thread recorder([&] {
        // A loud tone with a pause now and then, so every stage has work.
        std::vector<int16_t> audio(vornak::frame_samples * 50);
        for (size_t i = 0; i < audio.size(); ++i) {
            const double t = static_cast<double>(i) / 8000.0;
            const bool pause = (i / vornak::frame_samples) % 5 == 4;
            audio[i] = pause
                           ? 0
                           : static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 770 * t) +
                                                  8000 * std::sin(2 * std::numbers::pi * 1336 * t));
        }
        int16_t frame[vornak::frame_samples];
        for (size_t pos = 0; !stop.load(); pos = (pos + vornak::frame_samples) % audio.size()) {
            std::copy_n(audio.begin() + static_cast<long>(pos), vornak::frame_samples, frame);
            tool->handle_record_wave(frame, sizeof frame);
            frames.fetch_add(1);
            // A host delivers a frame every 20 ms; with a short pause the events land both
            // between frames (applied at once) and during them (posted to the frame).
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    std::thread events([&] {
        for (uint32_t code = vornak::event_plug_in; !stop.load(); code = code % 8 + 1) {
            tool->handle_event(code);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    std::this_thread::sleep_for(std::chrono::seconds(2));
    stop = true;
    recorder.join();
    events.join();
    EXPECT_GT(frames.load(), 100);
    EXPECT_GT(sink.questions.load(), 10);
    EXPECT_EQ(tool->release(), 0);
}

}  // namespace
