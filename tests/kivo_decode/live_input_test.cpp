// kivo-decode end to end on what is not a plain file: standard input and pipes that are still
// being written, headerless audio made by sox and described in its words, every channel of a
// file, a stop signal in the middle of a stream, and caller-ID text that needs escaping.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <tuple>

#include "scratch.h"

namespace kivo_decode {
namespace {

using nlohmann::json;
using test::child_program;
using test::json_lines;
using test::lines_of;
using test::of_type;
using test::run_program;
using test::run_result;
using test::scratch_dir;

const std::string sample = std::string(SAMPLES_DIR) + "/incoming-call.wav";
const std::vector<std::string> raw_words = {"-t", "raw", "-r", "8000", "-e", "signed-integer",
                                            "-b", "16",  "-c", "1"};

// The calling number of the one caller-ID message among the findings, or "" when there is not
// exactly one.
std::string number_of(const std::vector<json>& all, int channel = 1) {
    std::vector<json> ids;
    for (const json& o : of_type(all, "caller_id")) {
        if (o["channel"] == channel) {
            ids.push_back(o);
        }
    }
    if (ids.size() != 1) {
        return "";
    }
    for (const json& f : ids[0]["fields"]) {
        if (f["field"] == "number") {
            return f["text"];
        }
    }
    return "";
}

std::string keys_of(const std::vector<json>& all) {
    const std::vector<json> keys = of_type(all, "keys");
    return keys.size() == 1 ? keys[0]["keys"].get<std::string>() : "";
}

run_result sox(const std::vector<std::string>& args) {
    const run_result r = run_program(test::tool("/usr/bin/sox", "sox"), args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
}

// The samples of the bundled call as 16-bit little-endian bytes.
std::vector<char> sample_bytes(const scratch_dir& dir) {
    const std::string raw = dir.path("call.raw");
    sox({sample, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw});
    std::ifstream in(raw, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LiveInput, StandardInputByItsTwoNames) {
    for (const std::string name : {"-", "/dev/stdin"}) {
        SCOPED_TRACE(name);
        const run_result r = run_program(KIVO_DECODE, {"--json", name}, sample);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<json> all = json_lines(r.out);
        EXPECT_EQ(number_of(all), "2015550123");
        EXPECT_EQ(keys_of(all), "1234#");
    }
}

// sox writes the call in each headerless form and kivo-decode reads it back with the same words
// (or the type that implies them); every form must give the call's findings.
TEST(LiveInput, HeaderlessFilesMadeBySoxReadWithItsWords) {
    struct Case {
        std::vector<std::string> sox_words;  // as sox writes the file
        std::vector<std::string> our_words;  // as kivo-decode is told to read it
    };
    const Case cases[] = {
        {{"-e", "signed-integer", "-b", "16", "-L"}, {"-e", "signed-integer", "-b", "16", "-L"}},
        {{"-e", "signed-integer", "-b", "16", "-B"}, {"-e", "signed", "-b", "16", "-B"}},
        {{"-e", "signed-integer", "-b", "16", "-L"}, {"--raw"}},
        {{"-e", "unsigned-integer", "-b", "16", "-L"},
         {"-e", "unsigned-integer", "-b", "16", "-L"}},
        {{"-e", "signed-integer", "-b", "8"}, {"-e", "signed-integer", "-b", "8"}},
        {{"-e", "unsigned-integer", "-b", "8"}, {"-e", "unsigned-integer", "-b", "8"}},
        {{"-e", "signed-integer", "-b", "24", "-B"}, {"-e", "signed-integer", "-b", "24", "-B"}},
        {{"-e", "signed-integer", "-b", "32", "-L"}, {"-e", "signed-integer", "-b", "32", "-L"}},
        {{"-e", "floating-point", "-b", "32", "-L"}, {"-e", "floating-point", "-b", "32", "-L"}},
        {{"-e", "floating-point", "-b", "64", "-B"}, {"-e", "floating-point", "-b", "64", "-B"}},
        {{"-e", "mu-law"}, {"-e", "mu-law"}},
        {{"-e", "a-law"}, {"-e", "a-law"}},
        {{"-e", "mu-law"}, {"-t", "ul"}},
        {{"-e", "signed-integer", "-b", "16", "-r", "44100", "-c", "2"},
         {"-e", "signed-integer", "-b", "16", "-r", "44100", "-c", "2"}},
        {{"-e", "signed-integer", "-b", "16", "-r", "11025"},
         {"-e", "signed-integer", "-b", "16", "-r", "11.025k"}},
    };
    const scratch_dir dir;
    int n = 0;
    for (const Case& c : cases) {
        std::string made;
        for (const std::string& w : c.sox_words) {
            made += w + " ";
        }
        SCOPED_TRACE("sox " + made);
        const std::string raw = dir.path("call" + std::to_string(n++) + ".bin");
        std::vector<std::string> sox_args = {sample, "-t", "raw"};
        sox_args.insert(sox_args.end(), c.sox_words.begin(), c.sox_words.end());
        sox_args.push_back(raw);
        sox(sox_args);
        std::vector<std::string> args = {"--json"};
        if (c.our_words.front() != "-t" && c.our_words.front() != "--raw") {
            args.insert(args.end(), {"-t", "raw"});
        }
        args.insert(args.end(), c.our_words.begin(), c.our_words.end());
        // sox's raw input has no default rate; the file is at the call's 8000 Hz unless made
        // otherwise.
        if (std::find(args.begin(), args.end(), "-r") == args.end() && args[1] != "--raw") {
            args.insert(args.end(), {"-r", "8000"});
        }
        args.push_back(raw);
        const run_result r = run_program(KIVO_DECODE, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<json> all = json_lines(r.out);
        EXPECT_EQ(number_of(all), "2015550123");
        EXPECT_EQ(keys_of(all), "1234#");
    }
}

TEST(LiveInput, EveryChannelIsItsOwnLine) {
    const scratch_dir dir;
    const std::string first = dir.path("first.wav");
    const std::string second = dir.path("second.wav");
    const std::string stereo = dir.path("stereo.wav");
    for (const auto& [path, number, keys] :
         {std::tuple{first, "2015550123", "12"}, std::tuple{second, "6175550199", "98#"}}) {
        const run_result r = run_program(CALL_SYNTH, {"--number", number, "--keys", keys, path});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    sox({"-M", first, second, stereo});

    const run_result r = run_program(KIVO_DECODE, {"--json", "--channel", "all", stereo});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<json> all = json_lines(r.out);
    EXPECT_EQ(number_of(all, 1), "2015550123");
    EXPECT_EQ(number_of(all, 2), "6175550199");
    std::map<int, std::string> keys;
    for (const json& k : of_type(all, "keys")) {
        keys[k["channel"].get<int>()] += k["keys"].get<std::string>();
    }
    EXPECT_EQ(keys, (std::map<int, std::string>{{1, "12"}, {2, "98#"}}));

    // Without --channel the first is decoded, and a note says so.
    const run_result one = run_program(KIVO_DECODE, {stereo});
    EXPECT_NE(one.out.find("2015550123"), std::string::npos);
    EXPECT_EQ(one.out.find("6175550199"), std::string::npos);
    EXPECT_NE(one.out.find("--channel all"), std::string::npos) << one.out;
}

// The call up to two frames after the caller ID's last byte (in the frame at 2.16 s) goes into
// a pipe that stays open: the caller ID must be printed before any more audio arrives, and the
// keys only once it does.
TEST(LiveInput, CallerIdShowsWhileThePipeIsStillOpen) {
    const scratch_dir dir;
    const std::vector<char> bytes = sample_bytes(dir);
    const size_t half = 2 * 160 * (108 + 1 + 2);
    ASSERT_GT(bytes.size(), half);
    for (const bool json_format : {true, false}) {
        SCOPED_TRACE(json_format ? "json" : "text");
        std::vector<std::string> args = raw_words;
        if (json_format) {
            args.push_back("--json");
        }
        args.push_back("-");
        child_program decoder(KIVO_DECODE, args);
        decoder.write(bytes.data(), half);
        ASSERT_TRUE(decoder.wait_for_output("2015550123", 20)) << decoder.output();
        EXPECT_EQ(decoder.output().find("1234#"), std::string::npos);
        decoder.write(bytes.data() + half, bytes.size() - half);
        const run_result r = decoder.wait();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("1234#"), std::string::npos) << r.out;
    }
}

// A stop signal in the middle of a stream: what was found is printed, the levelled audio holds
// what was written with a header that says so, and the status tells which signal it was.
TEST(LiveInput, StopSignalClosesTheLevelledAudioWhole) {
    struct Case {
        int signal_number;
        int status;
    };
    const scratch_dir dir;
    const std::vector<char> bytes = sample_bytes(dir);
    const size_t written = 2 * 8000 * 25 / 10;
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}}) {
        SCOPED_TRACE(c.signal_number);
        const std::string out = dir.path("levelled" + std::to_string(c.signal_number) + ".wav");
        std::vector<std::string> args = raw_words;
        args.insert(args.end(), {"--json", "--out", out, "-"});
        child_program decoder(KIVO_DECODE, args);
        decoder.write(bytes.data(), written);
        ASSERT_TRUE(decoder.wait_for_output("caller_id", 20)) << decoder.output();
        // A stream's levelled audio is written under its own name as it comes, its header
        // counting what is there at every frame.
        SF_INFO meanwhile{};
        SNDFILE* growing = sf_open(out.c_str(), SFM_READ, &meanwhile);
        ASSERT_NE(growing, nullptr) << sf_strerror(nullptr);
        sf_close(growing);
        EXPECT_GT(meanwhile.frames, 8000);
        // The input stays open: the signal alone must end the program.
        decoder.send_signal(c.signal_number);
        const run_result r = decoder.wait_for_exit(20);
        EXPECT_EQ(r.status, c.status) << r.err;

        const std::vector<json> all = json_lines(r.out);
        EXPECT_EQ(number_of(all), "2015550123");
        const std::vector<json> summary = of_type(all, "summary");
        ASSERT_EQ(summary.size(), 1u);
        EXPECT_EQ(summary[0]["interrupted"], true);

        SF_INFO info{};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        sf_close(file);
        // Whole frames up to what had arrived, and a header that counts exactly what is there.
        EXPECT_GT(info.frames, 8000 * 2);
        EXPECT_LE(info.frames, static_cast<sf_count_t>(written / 2));
        EXPECT_EQ(info.frames % 160, 0);
        EXPECT_EQ(static_cast<sf_count_t>(std::filesystem::file_size(out)), 44 + 2 * info.frames);
    }
}

TEST(LiveInput, TruncatedFileWarnsAndIsFlagged) {
    const scratch_dir dir;
    const std::string cut = dir.path("cut.wav");
    std::filesystem::copy_file(sample, cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);

    const run_result r = run_program(KIVO_DECODE, {"--json", cut});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning"), std::string::npos) << r.err;
    const std::vector<json> summary = of_type(json_lines(r.out), "summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0]["truncated"], true);

    const run_result whole = run_program(KIVO_DECODE, {"--json", sample});
    EXPECT_EQ(whole.err, "");
    EXPECT_EQ(of_type(json_lines(whole.out), "summary").at(0)["truncated"], false);
}

// A name with a quote, a comma, a backslash and a Latin-1 letter: JSON holds the characters
// themselves and the bytes in hex, CSV quotes the cell, and neither calls the name valid.
TEST(LiveInput, TextFieldsNeedingEscapesInJsonAndCsv) {
    const scratch_dir dir;
    const std::string wav = dir.path("odd-name.wav");
    const std::string name = "O\"NEIL, J\\M\xfcLLER";
    const run_result made = run_program(CALL_SYNTH, {"--name", name, wav});
    ASSERT_EQ(made.status, 0) << made.err;

    const run_result j = run_program(KIVO_DECODE, {"--json", wav});
    ASSERT_EQ(j.status, 0) << j.err;
    // The JSON library's escapes for the quote and the backslash; the letter as UTF-8.
    EXPECT_NE(j.out.find("\"text\":\"O\\\"NEIL, J\\\\M\xc3\xbcLLER\""), std::string::npos) << j.out;
    const std::vector<json> ids = of_type(json_lines(j.out), "caller_id");
    ASSERT_EQ(ids.size(), 1u);
    bool seen = false;
    for (const json& f : ids[0]["fields"]) {
        if (f["field"] == "name") {
            seen = true;
            EXPECT_EQ(f["text"], "O\"NEIL, J\\M\xc3\xbcLLER");
            EXPECT_EQ(f["bytes"], "4f 22 4e 45 49 4c 2c 20 4a 5c 4d fc 4c 4c 45 52");
            EXPECT_EQ(f["valid"], false);
        }
    }
    EXPECT_TRUE(seen);

    const run_result c = run_program(KIVO_DECODE, {"--csv", wav});
    ASSERT_EQ(c.status, 0) << c.err;
    const std::vector<std::string> rows = lines_of(c.out);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].rfind("file,channel,type,time", 0), 0u) << rows[0];
    EXPECT_NE(c.out.find(R"(,"O""NEIL, J\\M\xfcLLER",)"), std::string::npos) << c.out;
}

// Asked for off a terminal, the summary counts the inputs, the failed ones, the audio and the
// findings; standard output is the same as without it.
TEST(LiveInput, SummaryAtTheEndCountsInputsErrorsAndFindings) {
    const scratch_dir dir;
    const std::string missing = dir.path("missing.wav");
    const run_result r = run_program(KIVO_DECODE, {"-S", sample, missing, sample});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kivo-decode: 3 inputs, 1 failed; 0.003 h of audio (0:00:09)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("2 caller-ID messages, 2 key strings\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, run_program(KIVO_DECODE, {"-q", sample, missing, sample}).out);
}

}  // namespace
}  // namespace kivo_decode
