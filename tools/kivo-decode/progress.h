// The run's counts, added to by the decoding threads, and the status line drawn from them a few
// times a second while the run lasts (audio decoded, speed as a multiple of real time, findings
// so far), and the summary for the end. Drawing is asked for by the caller: on a terminal
// unless -q, or anywhere with -S. progress_report counts one input's audio and findings in.
#ifndef KIVO_DECODE_PROGRESS_H
#define KIVO_DECODE_PROGRESS_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "console.h"
#include "decode/report.h"

namespace kivo_decode {

class progress {
public:
    progress(console& out, size_t inputs, bool draw);
    ~progress();
    progress(const progress&) = delete;
    progress& operator=(const progress&) = delete;

    // An input was opened; seconds is its length, or 0 for a stream.
    void input_opened(double seconds);
    // Samples at 8000 Hz decoded of one input, whatever the number of its channels.
    void add_audio(int64_t samples);
    void add_caller_id() { caller_ids_.fetch_add(1); }
    void add_key_string() { key_strings_.fetch_add(1); }
    void input_done(bool failed);

    // Stops drawing and removes the status line.
    void finish();
    // "kivo-decode: 3 inputs, 1 failed; 1.00 h of audio at 350x real time; 2 caller-ID
    // messages, 1 key string"
    std::string summary() const;
    // The status line as it stands.
    std::string line() const;

private:
    void draw_loop();

    console& out_;
    const size_t inputs_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<int64_t> samples_{0};
    std::atomic<int64_t> caller_ids_{0};
    std::atomic<int64_t> key_strings_{0};
    std::atomic<size_t> opened_{0};
    std::atomic<size_t> done_{0};
    std::atomic<size_t> failed_{0};
    std::atomic<int64_t> known_length_ms_{0};
    std::atomic<bool> some_stream_{false};
    std::mutex lock_;  // for the drawing thread's sleep
    std::condition_variable wake_;
    bool finished_ = false;
    std::thread drawer_;
};

class progress_report final : public vornak_decode::report {
public:
    explicit progress_report(progress& meter) : meter_(meter) {}

    void begin(const vornak_decode::audio_info& input) override;
    void note(const std::string&) override {}
    void warning(const std::string&) override {}
    void audio(int channel, std::span<const int16_t> samples) override;
    void add(int channel, const vornak_decode::finding& f) override;
    void error(const std::string&) override {}
    void end(const vornak_decode::file_summary&) override {}

private:
    progress& meter_;
    int first_channel_ = 0;  // the audio of one channel counts for the input
};

}  // namespace kivo_decode

#endif
