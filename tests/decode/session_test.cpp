// The decoding session through the engine's interface: samples in memory decode as the same
// samples in a file do, a stop ends the input after the frame it is in with the levelled audio
// whole, a stop wakes a read that waits on a pipe and ends inputs that never deliver, and the
// levelled audio goes where the output rule says.
#include "decode/session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "decode/finding_objects.h"
#include "scratch.h"
#include "testkit/scratch_folder.h"

namespace vornak_decode {
namespace {

using kivo_decode::test::scratch_dir;

class kept_objects : public object_report {
public:
    explicit kept_objects(std::string path, receiver_choice receivers = receiver_choice::both)
        : object_report(std::move(path), receivers) {}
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

// A FIFO that no writer ever opens, and a terminal that nobody types on: the first stop ends
// either, with nothing to report but the stop.
TEST(Session, AStopEndsAnInputThatNeverDelivers) {
    const scratch_dir dir;
    const std::string fifo = dir.path("line.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    for (const std::string& path : {fifo, std::string(::ptsname(terminal))}) {
        SCOPED_TRACE(path);
        std::stop_source stop;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            stop.request_stop();
        });
        kept_objects rep("");
        decode_request request = raw_request(8000);
        request.events.clear();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(decode_input(path, request, rep, stop.get_token()));
        stopper.join();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        if (rep.summary) {
            EXPECT_TRUE(rep.summary->interrupted);
            EXPECT_EQ(rep.summary->samples, 0);
        }
    }
    ::close(terminal);
}

// Looks at the levelled audio's file while the input is decoded.
class watching_output : public kept_objects {
public:
    explicit watching_output(std::string path) : kept_objects(""), path_(std::move(path)) {}
    std::optional<std::string> seen;

    void add(int channel, const finding& f) override {
        if (!seen) {
            seen = ::test::file_bytes(path_);
        }
        kept_objects::add(channel, f);
    }

private:
    std::string path_;
};

TEST(Session, AFilesLevelledAudioTakesItsNameOnlyWhenComplete) {
    const scratch_dir dir;
    decode_request request;
    request.no_agc = true;
    request.out_path = dir.path("levelled.wav");
    std::ofstream(request.out_path) << "the old file";
    watching_output rep(request.out_path);
    EXPECT_TRUE(decode_input(SAMPLES_DIR "/incoming-call.wav", request, rep));
    EXPECT_EQ(rep.seen, "the old file");
    SF_INFO info{};
    SNDFILE* levelled = sf_open(request.out_path.c_str(), SFM_READ, &info);
    ASSERT_NE(levelled, nullptr);
    std::vector<int16_t> samples(static_cast<size_t>(info.frames));
    sf_readf_short(levelled, samples.data(), info.frames);
    sf_close(levelled);
    EXPECT_EQ(samples, sample_audio());  // not levelled: the recording itself
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path(""))) {
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

// The header of a WAV stream of unknown length, 16-bit mono at 8000 Hz, byte by byte.
const std::string streamed_wav_header(
    "RIFF\xff\xff\xff\xff"
    "WAVEfmt \x10\0\0\0"
    "\x01\0\x01\0"              // PCM, one channel
    "\x40\x1f\0\0"              // 8000 samples a second
    "\x80\x3e\0\0\x02\0\x10\0"  // 16000 bytes a second, 2 a frame, 16 bits
    "data\xff\xff\xff\xff",
    44);

// A stream to a FIFO: the reader gets a WAV header that cannot know the length, then every
// sample as it is decoded.
TEST(Session, AStreamsLevelledAudioToAFifoIsAWavOfUnknownLength) {
    const scratch_dir dir;
    const std::string fifo = dir.path("levelled.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::vector<int16_t> audio = sample_audio();
    std::thread writer([&] {
        const auto* bytes = reinterpret_cast<const char*>(audio.data());
        for (size_t left = audio.size() * sizeof(int16_t); left > 0;) {
            const ssize_t n = ::write(ends[1], bytes, left);
            ASSERT_GT(n, 0);
            bytes += n;
            left -= static_cast<size_t>(n);
        }
        ::close(ends[1]);
    });
    std::string got;
    std::thread reader([&] { got = ::test::file_bytes(fifo); });
    decode_request request = raw_request(8000);
    request.no_agc = true;
    request.out_path = fifo;
    kept_objects rep("");
    EXPECT_TRUE(decode_input("/dev/fd/" + std::to_string(ends[0]), request, rep));
    writer.join();
    reader.join();
    ::close(ends[0]);
    ASSERT_GE(got.size(), 44u);
    EXPECT_EQ(got.substr(0, 44), streamed_wav_header);
    std::vector<int16_t> samples((got.size() - 44) / 2);
    std::memcpy(samples.data(), got.data() + 44, samples.size() * 2);
    EXPECT_EQ(samples, audio);
}

}  // namespace
}  // namespace vornak_decode
