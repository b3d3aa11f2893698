#include "progress.h"

#include <cstdio>

namespace kivo_decode {
namespace {

constexpr auto draw_interval = std::chrono::milliseconds(250);

// Fractions of a second are dropped and hours are not wrapped: 3725.9 becomes 1:02:05.
std::string clock_text(double seconds) {
    const auto whole = static_cast<int64_t>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(whole / 3600),
                  static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60));
    return text;
}

std::string count_text(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void progress_report::begin(const vornak_decode::audio_info& input) {
    first_channel_ = input.decoded.empty() ? 0 : input.decoded.front();
    meter_.input_opened(input.seconds());
}

void progress_report::audio(int channel, std::span<const int16_t> samples) {
    if (channel == first_channel_) {
        meter_.add_audio(static_cast<int64_t>(samples.size()));
    }
}

void progress_report::add(int, const vornak_decode::finding& f) {
    if (std::holds_alternative<vornak_decode::message_finding>(f.what) ||
        std::holds_alternative<vornak_decode::dtmf_caller_id_finding>(f.what)) {
        meter_.add_caller_id();
    } else if (std::holds_alternative<vornak_decode::keys_finding>(f.what)) {
        meter_.add_key_string();
    }
}

progress::progress(console& out, size_t inputs, bool draw) : out_(out), inputs_(inputs) {
    if (draw) {
        drawer_ = std::thread([this] { draw_loop(); });
    }
}

progress::~progress() {
    finish();
}

void progress::input_opened(double seconds) {
    opened_.fetch_add(1);
    if (seconds > 0) {
        known_length_ms_.fetch_add(static_cast<int64_t>(seconds * 1000));
    } else {
        // One input of unknown length is enough to keep line() from showing a total.
        some_stream_.store(true);
    }
}

void progress::add_audio(int64_t samples) {
    samples_.fetch_add(samples);
}

void progress::input_done(bool failed) {
    done_.fetch_add(1);
    if (failed) {
        failed_.fetch_add(1);
    }
}

void progress::finish() {
    {
        // Set under the lock so that the drawing thread cannot test the flag, miss the
        // notification and then sleep out its interval.
        const std::lock_guard<std::mutex> guard(lock_);
        finished_ = true;
    }
    wake_.notify_all();
    // Not joinable when nothing was drawn or an earlier call has joined. The line is cleared after
    // the join, since a draw still running would bring it back.
    if (drawer_.joinable()) {
        drawer_.join();
        out_.status("");
    }
}

std::string progress::line() const {
    const double audio = static_cast<double>(samples_.load()) / 8000;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string text = "kivo-decode: ";
    if (inputs_ > 1) {
        text += std::to_string(done_.load()) + " of " + std::to_string(inputs_) + " inputs, ";
    }
    text += clock_text(audio);
    // Until the last input is opened the sum lacks some lengths and would show too small a total.
    if (opened_.load() == inputs_ && !some_stream_.load()) {
        text += " of " + clock_text(static_cast<double>(known_length_ms_.load()) / 1000);
    }
    char speed[32];
    std::snprintf(speed, sizeof speed, ", %.0fx real time, ", wall > 0 ? audio / wall : 0.0);
    return text + speed + count_text(caller_ids_.load(), "caller ID", "caller IDs") + ", " +
           count_text(key_strings_.load(), "key string", "key strings");
}

std::string progress::summary() const {
    const double audio = static_cast<double>(samples_.load()) / 8000;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char hours[96];
    std::snprintf(hours, sizeof hours, "%.3f h of audio (%s) at %.0fx real time", audio / 3600,
                  clock_text(audio).c_str(), wall > 0 ? audio / wall : 0.0);
    std::string text =
        "kivo-decode: " + count_text(static_cast<int64_t>(done_.load()), "input", "inputs");
    if (failed_.load() > 0) {
        text += ", " + std::to_string(failed_.load()) + " failed";
    }
    return text + "; " + hours + "; " +
           count_text(caller_ids_.load(), "caller-ID message", "caller-ID messages") + ", " +
           count_text(key_strings_.load(), "key string", "key strings") + "\n";
}

void progress::draw_loop() {
    std::unique_lock<std::mutex> guard(lock_);
    while (!wake_.wait_for(guard, draw_interval, [this] { return finished_; })) {
        // Released while drawing, so finish() can set the flag without waiting for the console.
        guard.unlock();
        out_.status(line());
        guard.lock();
    }
}

}  // namespace kivo_decode
