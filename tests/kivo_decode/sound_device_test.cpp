// kivo-decode --device on a sound device that needs no hardware: ALSA's file plugin over its null
// device, which hands out a recording as a capture device would, as fast as it is read. Past the
// recording's end the plugin hands out its buffer again, so the recording goes on in silence
// longer than that buffer. The ALSA configuration is the test's own (ALSA_CONFIG_PATH), and the
// device never ends: a stop signal does.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>

#include "scratch.h"

namespace kivo_decode {
namespace {

using nlohmann::json;
using test::child_program;
using test::json_lines;
using test::lines_of;
using test::of_type;
using test::run_result;
using test::scratch_dir;

const std::string sample = std::string(SAMPLES_DIR) + "/incoming-call.wav";

std::vector<int16_t> read_samples(const std::string& path, sf_count_t most) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (file == nullptr) {
        return {};
    }
    std::vector<int16_t> samples(static_cast<size_t>(std::min(info.frames, most)));
    sf_readf_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    return samples;
}

// The folder's ALSA configuration, with the capture device "line" that plays the bundled call
// (16-bit, 8000 Hz, one channel, as the plugin's null device takes any format) and two seconds
// of silence after it.
class SoundDevice : public ::testing::Test {
protected:
    void SetUp() override {
        call = read_samples(sample, 1 << 20);
        std::vector<int16_t> recording = call;
        recording.resize(call.size() + 16000);
        {
            std::ofstream raw(dir.path("line.raw"), std::ios::binary);
            raw.write(reinterpret_cast<const char*>(recording.data()),
                      static_cast<std::streamsize>(recording.size() * sizeof(int16_t)));
        }
        std::ofstream(dir.path("asound.conf")) << "pcm.line {\n"
                                                  "    type file\n"
                                                  "    slave.pcm { type null }\n"
                                                  "    file \"/dev/null\"\n"
                                                  "    infile \""
                                               << dir.path("line.raw")
                                               << "\"\n"
                                                  "    format \"raw\"\n"
                                                  "}\n";
    }

    std::vector<std::string> environment() const {
        return {"ALSA_CONFIG_PATH=" + dir.path("asound.conf")};
    }

    scratch_dir dir;
    std::vector<int16_t> call;
};

TEST_F(SoundDevice, ACallCapturedLiveUntilTheStopSignal) {
    struct Case {
        int signal_number;
        int status;
    };
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}}) {
        SCOPED_TRACE(c.signal_number);
        const std::string levelled = dir.path("levelled.wav");
        child_program decoder(KIVO_DECODE,
                              {"--json", "--no-agc", "--out", levelled, "--device", "line"},
                              environment());
        ASSERT_TRUE(decoder.wait_for_output("1234#", 30)) << decoder.output() << decoder.errors();
        decoder.send_signal(c.signal_number);
        const run_result r = decoder.wait_for_exit(30);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");

        const std::vector<json> all = json_lines(r.out);
        const std::vector<json> input = of_type(all, "input");
        ASSERT_EQ(input.size(), 1u);
        EXPECT_EQ(input[0]["file"], "line");
        EXPECT_EQ(input[0]["format"], "ALSA");
        EXPECT_EQ(input[0]["encoding"], "16-bit PCM");
        EXPECT_EQ(input[0]["rate"], 8000);
        EXPECT_EQ(input[0]["stream"], true);
        EXPECT_EQ(input[0]["converted"], false);
        const std::vector<json> ids = of_type(all, "caller_id");
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_EQ(ids[0]["time"], 1.82);
        EXPECT_EQ(ids[0]["fields"][1]["text"], "2015550123");
        const std::vector<json> keys = of_type(all, "keys");
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0]["keys"], "1234#");
        EXPECT_EQ(keys[0]["time"], 3.48);
        EXPECT_EQ(of_type(all, "summary").at(0)["interrupted"], true);
        // Sample for sample the recording, as the device handed it over.
        EXPECT_EQ(read_samples(levelled, static_cast<sf_count_t>(call.size())), call);
    }
}

TEST_F(SoundDevice, ADeviceThatCannotBeOpenedFailsAloneWithItsReason) {
    child_program decoder(KIVO_DECODE, {"--device", "no-such-device", sample}, environment());
    const run_result r = decoder.wait();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.err), (std::vector<std::string>{
                                   "kivo-decode: no-such-device: cannot open the sound device: "
                                   "No such file or directory"}));
    EXPECT_NE(r.out.find(sample + ": WAV"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kivo_decode
