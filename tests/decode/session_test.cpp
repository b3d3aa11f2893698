// The decoding session through the engine's interface: samples in memory decode as the same
// samples in a file do, a stop ends the input after the frame it is in with the levelled audio
// whole, and a stop wakes a read that waits on a pipe.
#include "decode/session.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "decode/finding_objects.h"
#include "scratch.h"

namespace vornak_decode {
namespace {

using kivo_decode::test::scratch_dir;

class kept_objects : public object_report {
public:
    using object_report::object_report;
    std::vector<json_object> objects;
    std::optional<file_summary> summary;

    void end(const file_summary& s) override {
        summary = s;
        object_report::end(s);
    }

private:
    void object(int, const std::string&, const json_object& o) override { objects.push_back(o); }
};

std::vector<int16_t> sample_audio() {
    SF_INFO info{};
    SNDFILE* file = sf_open(SAMPLES_DIR "/incoming-call.wav", SFM_READ, &info);
    EXPECT_NE(file, nullptr);
    std::vector<int16_t> samples(static_cast<size_t>(info.frames));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

decode_request raw_request(double rate) {
    decode_request request;
    request.input.raw.type = "raw";
    request.input.raw.rate = rate;
    request.input.raw.encoding = sample_encoding::signed_integer;
    request.input.raw.bits = 16;
    request.input.raw.order = byte_order::little;
    request.events = read_events_file(SAMPLES_DIR "/incoming-call.events");
    return request;
}

void write_raw(const std::string& path, const std::vector<int16_t>& samples) {
    std::ofstream out(path, std::ios::binary);
    for (const int16_t s : samples) {
        const auto u = static_cast<uint16_t>(s);
        out.put(static_cast<char>(u & 0xFF)).put(static_cast<char>(u >> 8));
    }
}

TEST(Session, SamplesInMemoryDecodeAsTheSameSamplesInAHeaderlessFile) {
    const std::vector<int16_t> at_8000 = sample_audio();
    std::vector<int16_t> at_16000;
    for (const int16_t s : at_8000) {
        at_16000.insert(at_16000.end(), {s, s});
    }
    const scratch_dir dir;
    for (const auto& [rate, samples] : {std::pair{8000.0, at_8000}, std::pair{16000.0, at_16000}}) {
        SCOPED_TRACE(rate);
        const std::string path = dir.path("samples.raw");
        write_raw(path, samples);
        kept_objects from_file("");
        EXPECT_TRUE(decode_input(path, raw_request(rate), from_file));
        kept_objects from_memory("");
        EXPECT_TRUE(decode_input(memory_audio{samples, rate, 1}, raw_request(rate), from_memory));
        EXPECT_EQ(from_memory.objects, from_file.objects);
        ASSERT_TRUE(from_memory.summary);
        EXPECT_EQ(from_memory.summary->caller_ids, 1);
    }
}

TEST(Session, InterleavedChannelsInMemoryAreLinesOfTheirOwn) {
    const std::vector<int16_t> call = sample_audio();
    std::vector<int16_t> stereo;
    for (const int16_t s : call) {
        stereo.insert(stereo.end(), {0, s});  // the call on the second channel, silence first
    }
    decode_request request = raw_request(8000);
    request.input.channel = every_channel;
    kept_objects kept("");
    EXPECT_TRUE(decode_input(memory_audio{stereo, 8000, 2}, request, kept));
    int caller_ids_on_2 = 0;
    for (const json_object& o : kept.objects) {
        if (o["type"] == "caller_id") {
            EXPECT_EQ(o["channel"], 2);
            ++caller_ids_on_2;
        }
    }
    EXPECT_EQ(caller_ids_on_2, 1);
}

// Asks for the stop when the first key is reported, from inside the session.
class stop_at_first_key : public kept_objects {
public:
    explicit stop_at_first_key(std::stop_source& stop) : kept_objects(""), stop_(stop) {}
    std::optional<int64_t> key_frame;

    void add(int channel, const finding& f) override {
        if (!key_frame && std::holds_alternative<key_finding>(f.what)) {
            key_frame = f.frame;
            stop_.request_stop();
        }
        kept_objects::add(channel, f);
    }

private:
    std::stop_source& stop_;
};

TEST(Session, AStopEndsTheInputAfterItsFrameWithTheLevelledAudioWhole) {
    const scratch_dir dir;
    decode_request request;
    request.events = read_events_file(SAMPLES_DIR "/incoming-call.events");
    request.out_path = dir.path("levelled.wav");
    std::stop_source stop;
    stop_at_first_key rep(stop);
    EXPECT_TRUE(decode_input(SAMPLES_DIR "/incoming-call.wav", request, rep, stop.get_token()));
    ASSERT_TRUE(rep.key_frame && rep.summary);
    EXPECT_TRUE(rep.summary->interrupted);
    const int64_t decoded = (*rep.key_frame + 1) * 160;
    EXPECT_EQ(rep.summary->samples, decoded);
    SF_INFO info{};
    SNDFILE* levelled = sf_open(request.out_path.c_str(), SFM_READ, &info);
    ASSERT_NE(levelled, nullptr);
    EXPECT_EQ(info.frames, decoded);
    sf_close(levelled);
}

TEST(Session, AStopWakesAReadThatWaitsOnAPipe) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::vector<int16_t> frames(10 * 160, 0);
    ASSERT_EQ(::write(ends[1], frames.data(), frames.size() * sizeof(int16_t)),
              static_cast<ssize_t>(frames.size() * sizeof(int16_t)));
    // The writing end stays open: without the stop the read would wait for ever.
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    kept_objects rep("");
    decode_request request = raw_request(8000);
    request.events.clear();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(decode_input("/dev/fd/" + std::to_string(ends[0]), request, rep, stop.get_token()));
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    ASSERT_TRUE(rep.summary);
    EXPECT_TRUE(rep.summary->interrupted);
    EXPECT_EQ(rep.summary->samples, 10 * 160);
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace
}  // namespace vornak_decode
