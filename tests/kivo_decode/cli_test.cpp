// kivo-decode as its users run it: exit status, error lines, JSON, several files, the levelled
// audio. These need no findings from the decoders: every file gets its plug-in event.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "scratch.h"

namespace kivo_decode {
namespace {

using nlohmann::json;
using test::json_lines;
using test::lines_of;
using test::run_program;
using test::run_result;
using test::scratch_dir;

run_result decode(const std::vector<std::string>& args) {
    return run_program(KIVO_DECODE, args);
}

std::vector<int16_t> some_audio(size_t n) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(-3000, 3000);
    std::vector<int16_t> audio(n);
    for (int16_t& x : audio) {
        x = static_cast<int16_t>(sample(random));
    }
    return audio;
}

void write_wav(const std::string& path, const std::vector<int16_t>& interleaved, int channels = 1,
               int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_write_short(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size()));
    sf_close(file);
}

std::vector<int16_t> read_samples(const std::string& path, int format = 0) {
    SF_INFO info{};
    info.format = format;
    info.samplerate = 8000;
    info.channels = 1;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr) {
        return {};
    }
    std::vector<int16_t> samples(static_cast<size_t>(info.frames));
    sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    return samples;
}

TEST(KivoDecode, BadInputsFailAloneWithOneLineEach) {
    const scratch_dir dir;
    write_wav(dir.path("good1.wav"), some_audio(1000));
    write_wav(dir.path("good2.wav"), some_audio(2000));
    std::ofstream(dir.path("text.wav")) << "RIFF? no, just text\n";
    std::ofstream(dir.path("empty.wav"));
    const run_result r =
        decode({"-j", "3", dir.path("good1.wav"), dir.path("missing.wav"), dir.path("text.wav"),
                dir.path("empty.wav"), dir.path("good2.wav")});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> errors = lines_of(r.err);
    ASSERT_EQ(errors.size(), 3u) << r.err;
    EXPECT_EQ(errors[0], "kivo-decode: " + dir.path("missing.wav") + ": no such file");
    EXPECT_TRUE(errors[1].starts_with("kivo-decode: " + dir.path("text.wav") +
                                      ": cannot read it as audio: "));
    EXPECT_TRUE(errors[2].starts_with("kivo-decode: " + dir.path("empty.wav") + ": "));
    // The good files are decoded all the same, in the order given.
    const auto first = r.out.find(dir.path("good1.wav") + ": WAV, 16-bit PCM, 8000 Hz, 1 channel");
    const auto second = r.out.find(dir.path("good2.wav") + ": WAV, 16-bit PCM, 8000 Hz, 1 channel");
    EXPECT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(second, std::string::npos) << r.out;
    EXPECT_LT(first, second);
}

// Files that libsndfile cannot open, beside good ones on many threads at once: each failure
// closes its own file only, never one that another thread has just opened.
TEST(KivoDecode, UnreadableFilesAmongGoodOnesOnManyThreads) {
    const scratch_dir dir;
    std::vector<std::string> args = {"-j", "8"};
    for (int i = 0; i < 24; ++i) {
        const std::string good = dir.path("good" + std::to_string(i) + ".wav");
        const std::string text = dir.path("text" + std::to_string(i) + ".wav");
        write_wav(good, some_audio(800));
        std::ofstream(text) << "not audio\n";
        args.insert(args.end(), {good, text});
    }
    const run_result r = decode(args);
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> errors = lines_of(r.err);
    EXPECT_EQ(errors.size(), 24u) << r.err;
    for (const std::string& e : errors) {
        EXPECT_NE(e.find("/text"), std::string::npos) << e;
    }
}

TEST(KivoDecode, JsonLinesParseAndKeepTheInputOrder) {
    const scratch_dir dir;
    std::vector<std::string> args{"--json",      "-j4",     "--event",
                                  "0.5:ringing", "--event", "1:off-hook"};
    for (int i = 0; i < 6; ++i) {
        const std::string path = dir.path("f" + std::to_string(i) + ".wav");
        // Longer files first, so that the later ones finish first.
        write_wav(path, some_audio(static_cast<size_t>(40000 - i * 6000)));
        args.push_back(path);
    }
    args.push_back(dir.path("missing.wav"));
    const run_result r = decode(args);
    EXPECT_EQ(r.status, 1);
    const std::vector<json> objects = json_lines(r.out);
    std::vector<std::string> files;
    for (const json& o : objects) {
        ASSERT_TRUE(o.contains("file") && o.contains("type")) << o.dump();
        if (files.empty() || files.back() != o["file"]) {
            files.push_back(o["file"]);
        }
    }
    ASSERT_EQ(files.size(), 7u);  // each file's objects together, in the order given
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(files[static_cast<size_t>(i)], args[6 + static_cast<size_t>(i)]);
    }
    EXPECT_EQ(objects[0],
              json::parse(R"({"file":")" + args[6] +
                          R"(","type":"schema","schema":"urn:vornak-ktool:kivo-decode:1",)"
                          R"("version":1,"minor_version":1})"));
    const json input = objects[1];
    EXPECT_EQ(input["type"], "input");
    EXPECT_EQ(input["rate"], 8000);
    EXPECT_EQ(input["seconds"], 5.0);
    EXPECT_EQ(objects[2],
              json::parse(R"({"file":")" + args[6] +
                          R"(","type":"event","channel":1,"time":0.0,"code":1,"name":"plug-in"})"));
    EXPECT_EQ(objects[3]["time"], 0.5);
    EXPECT_EQ(objects[3]["name"], "ringing");
    EXPECT_EQ(objects[4]["time"], 1.0);
    EXPECT_EQ(objects[4]["code"], 5);
    EXPECT_EQ(objects.back()["type"], "error");
    EXPECT_EQ(objects.back()["message"], "no such file");
}

TEST(KivoDecode, EventFileAndTextTimeline) {
    const scratch_dir dir;
    write_wav(dir.path("call.wav"), some_audio(16000));
    std::ofstream(dir.path("call.events")) << "# test\n0.1:ringing\n1.5:5\n9:ring-cancel\n";
    const run_result r = decode({"--events", dir.path("call.events"), dir.path("call.wav")});
    EXPECT_EQ(r.status, 0) << r.err;
    // An event after the end still reaches the tool, but not silently.
    EXPECT_EQ(r.err, "kivo-decode: " + dir.path("call.wav") +
                         ": warning: 1 event lies past the end of the audio (2.000 s), the first "
                         "ring-cancel at 9.000 s\n");
    EXPECT_EQ(r.out, dir.path("call.wav") +
                         ": WAV, 16-bit PCM, 8000 Hz, 1 channel, 2.00 s\n"
                         "    0.000  event      plug-in (1)\n"
                         "    0.100  event      ringing (4)\n"
                         "    1.500  event      off-hook (5)\n"
                         "    9.000  event      ring-cancel (7)\n");
}

TEST(KivoDecode, UsageErrorsExitWithTwo) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"--event", "x", "a.wav"}, {"--bogus", "a"}}) {
        const run_result r = decode(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        const std::vector<std::string> lines = lines_of(r.err);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(lines[0].starts_with("kivo-decode: "));
        EXPECT_EQ(lines[1], "(kivo-decode --help lists the options)");
    }
    const run_result help = decode({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: kivo-decode"));
}

TEST(KivoDecode, LevelledAudioWithoutLevellingIsTheInput) {
    const scratch_dir dir;
    const std::vector<int16_t> audio = some_audio(8000 * 3 + 77);
    write_wav(dir.path("in.wav"), audio);
    ASSERT_EQ(decode({"--out", dir.path("levelled.wav"), dir.path("in.wav")}).status, 0);
    const std::vector<int16_t> levelled = read_samples(dir.path("levelled.wav"));
    EXPECT_EQ(levelled.size(), audio.size());
    EXPECT_NE(levelled, audio);
    for (const char* name : {"out.wav", "out.flac", "out.raw"}) {
        SCOPED_TRACE(name);
        const run_result r = decode({"--no-agc", "--out", dir.path(name), dir.path("in.wav")});
        EXPECT_EQ(r.status, 0) << r.err;
        const bool raw = std::string(name).ends_with(".raw");
        EXPECT_EQ(read_samples(dir.path(name),
                               raw ? SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE : 0),
                  audio);
    }
}

TEST(KivoDecode, LevelledAudioOfSeveralInputs) {
    const scratch_dir dir;
    write_wav(dir.path("a.wav"), some_audio(1000));
    write_wav(dir.path("b.wav"), some_audio(3000), 1, SF_FORMAT_WAV | SF_FORMAT_ULAW);
    const run_result r =
        decode({"--out-dir", dir.path("levelled"), dir.path("a.wav"), dir.path("b.wav")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_samples(dir.path("levelled/a.wav")).size(), 1000u);
    EXPECT_EQ(read_samples(dir.path("levelled/b.wav")).size(), 3000u);

    const run_result same_stem =
        decode({"--out-dir", dir.path("levelled"), dir.path("a.wav"), dir.path("levelled/a.wav")});
    EXPECT_EQ(same_stem.status, 2);

    const run_result over_input = decode({"--out", dir.path("a.wav"), dir.path("a.wav")});
    EXPECT_EQ(over_input.status, 1);
    EXPECT_EQ(over_input.err, "kivo-decode: " + dir.path("a.wav") +
                                  ": the levelled audio would overwrite the input\n");
    EXPECT_EQ(read_samples(dir.path("a.wav")).size(), 1000u);
}

TEST(KivoDecode, MultiChannelFileSaysWhichChannelItDecodes) {
    const scratch_dir dir;
    write_wav(dir.path("stereo.wav"), some_audio(2000), 2);
    const run_result first = decode({dir.path("stereo.wav")});
    EXPECT_EQ(first.status, 0);
    EXPECT_NE(first.out.find("  note: 2 channels: decoding channel 1 (choose with --channel, or "
                             "--channel all)\n"),
              std::string::npos)
        << first.out;
    const run_result second = decode({"--channel", "2", dir.path("stereo.wav")});
    EXPECT_EQ(second.out.find("note:"), std::string::npos);
    const run_result third = decode({"--channel", "3", dir.path("stereo.wav")});
    EXPECT_EQ(third.status, 1);
    EXPECT_EQ(third.err, "kivo-decode: " + dir.path("stereo.wav") +
                             ": has 2 channels, so there is no channel 3\n");
}

}  // namespace
}  // namespace kivo_decode
