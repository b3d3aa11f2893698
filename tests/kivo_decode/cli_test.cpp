// kivo-decode as its users run it: exit status, error lines, JSON, several files, the levelled
// audio, folders of recordings, the decoders chosen and events files as peer tools' users give
// them. Most need no findings from the decoders: every file gets its plug-in event.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "scratch.h"
#include "testkit/dtmf_signal.h"
#include "testkit/spandsp_line_caller_id.h"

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

// Noise from a generator seeded afresh on each call, so equal lengths give equal audio. Tests rely
// on this for repeatable runs, and on the noise holding nothing that a decoder would report.
std::vector<int16_t> some_audio(size_t n) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(-3000, 3000);
    std::vector<int16_t> audio(n);
    for (int16_t& x : audio) {
        x = static_cast<int16_t>(sample(random));
    }
    return audio;
}

// The samples are counted over all channels, so 2000 of them in a stereo file make 1000 frames.
// The format alone decides what is written, whatever the name ends in: a FLAC or mu-law file needs
// its own format value.
void write_wav(const std::string& path, const std::vector<int16_t>& interleaved, int channels = 1,
               int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // A failed ASSERT leaves only this helper. The test that called it goes on without the file,
    // already marked as failed.
    ASSERT_NE(file, nullptr);
    sf_write_short(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size()));
    sf_close(file);
}

// Reads a mono file whole. Format 0 lets libsndfile find the type from the header; a headerless
// file needs its encoding passed in. The buffer has one sample per frame, so a file with more
// channels would be read only in part.
std::vector<int16_t> read_samples(const std::string& path, int format = 0) {
    SF_INFO info{};
    info.format = format;
    // The rate and channel count matter for raw files only, which cannot state them. For files
    // with a header libsndfile fills in its own values on opening.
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
    // The text opens with the same four letters as a WAV header, so looking at those alone would
    // not be enough to turn it away.
    std::ofstream(dir.path("text.wav")) << "RIFF? no, just text\n";
    // Opening the stream is enough to create the file, and the temporary closes it at once with no
    // bytes in it.
    std::ofstream(dir.path("empty.wav"));
    const run_result r =
        decode({"-j", "3", dir.path("good1.wav"), dir.path("missing.wav"), dir.path("text.wav"),
                dir.path("empty.wav"), dir.path("good2.wav")});
    EXPECT_EQ(r.status, 1);
    // With three jobs the files may finish in any order, yet the errors are expected in the order
    // of the arguments. The ASSERT on their number keeps the indexing below within bounds.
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
    // Good and unreadable files alternate, so that with eight jobs failed opens are likely to fall
    // beside successful ones. A good file harmed by a neighbour's failure would add an error line
    // that names no text file, and so break the count or the search below.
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

// Checks that the objects of each file stay together and in input order although the files are
// decoded in parallel, and that each file's objects come in a fixed sequence: schema, input, then
// events by time.
TEST(KivoDecode, JsonLinesParseAndKeepTheInputOrder) {
    const scratch_dir dir;
    // These are six arguments, so the input files start at args[6]. The checks below index by that
    // number, and an option added here would have to move it.
    std::vector<std::string> args{"--json",      "-j4",     "--event",
                                  "0.5:ringing", "--event", "1:off-hook"};
    for (int i = 0; i < 6; ++i) {
        const std::string path = dir.path("f" + std::to_string(i) + ".wav");
        // Longer files first, so that the later ones finish first.
        write_wav(path, some_audio(static_cast<size_t>(40000 - i * 6000)));
        args.push_back(path);
    }
    args.push_back(dir.path("missing.wav"));
    // With the tool alone the objects are those of the first minor version that it has.
    for (const int minor_version : {2, 1}) {
        SCOPED_TRACE(minor_version);
        if (minor_version == 1) {
            args.insert(args.end(), {"--receiver", "tool"});
        }
        const run_result r = decode(args);
        EXPECT_EQ(r.status, 1);
        const std::vector<json> objects = json_lines(r.out);
        std::vector<std::string> files;
        for (const json& o : objects) {
            ASSERT_TRUE(o.contains("file") && o.contains("type")) << o.dump();
            // A path is noted only when it differs from the one before. Were the objects of two
            // files mixed, a path would come up again and the list would grow past seven: six
            // recordings and the missing file.
            if (files.empty() || files.back() != o["file"]) {
                files.push_back(o["file"]);
            }
        }
        ASSERT_EQ(files.size(), 7u);  // each file's objects together, in the order given
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(files[static_cast<size_t>(i)], args[6 + static_cast<size_t>(i)]);
        }
        // The path goes into the JSON text as it is, so it must hold no quote or backslash.
        EXPECT_EQ(objects[0],
                  json::parse(R"({"file":")" + args[6] +
                              R"(","type":"schema","schema":"urn:vornak-ktool:kivo-decode:1",)"
                              R"("version":1,"minor_version":)" +
                              std::to_string(minor_version) + "}"));
        const json input = objects[1];
        EXPECT_EQ(input["type"], "input");
        EXPECT_EQ(input["rate"], 8000);
        // The first file has 40000 samples, which at 8000 Hz is 5.0 s.
        EXPECT_EQ(input["seconds"], 5.0);
        EXPECT_EQ(
            objects[2],
            json::parse(R"({"file":")" + args[6] +
                        R"(","type":"event","channel":1,"time":0.0,"code":1,"name":"plug-in"})"));
        // The fixed positions hold only while the noise yields no finding before 1 s. One would
        // push the two events from the command line further down.
        EXPECT_EQ(objects[3]["time"], 0.5);
        EXPECT_EQ(objects[3]["name"], "ringing");
        EXPECT_EQ(objects[4]["time"], 1.0);
        EXPECT_EQ(objects[4]["code"], 5);
        EXPECT_EQ(objects.back()["type"], "error");
        EXPECT_EQ(objects.back()["message"], "no such file");
    }
}

TEST(KivoDecode, EventFileAndTextTimeline) {
    const scratch_dir dir;
    write_wav(dir.path("call.wav"), some_audio(16000));
    // Covers the forms a line can take: a comment, an event by name and an event by number, where
    // 5 comes out as off-hook. The last lies beyond the audio, as 16000 samples end at 2.000 s.
    std::ofstream(dir.path("call.events")) << "# test\n0.1:ringing\n1.5:5\n9:ring-cancel\n";
    for (const char* receivers : {"both", "tool"}) {
        SCOPED_TRACE(receivers);
        const run_result r = decode(
            {"--receiver", receivers, "--events", dir.path("call.events"), dir.path("call.wav")});
        EXPECT_EQ(r.status, 0) << r.err;
        // An event after the end still reaches the tool, but not silently.
        EXPECT_EQ(r.err,
                  "kivo-decode: " + dir.path("call.wav") +
                      ": warning: 1 event lies past the end of the audio (2.000 s), the first "
                      "ring-cancel at 9.000 s\n");
        // The whole output is compared, so a finding made in the noise by either choice of
        // receivers would fail the test.
        EXPECT_EQ(r.out, dir.path("call.wav") +
                             ": WAV, 16-bit PCM, 8000 Hz, 1 channel, 2.00 s\n"
                             "    0.000  event      plug-in (1)\n"
                             "    0.100  event      ringing (4)\n"
                             "    1.500  event      off-hook (5)\n"
                             "    9.000  event      ring-cancel (7)\n");
    }
}

// A command line that cannot be understood exits with 2, writes nothing to standard output and
// gives two lines of error. Status 1 is for inputs that fail once the run is under way. Asking for
// help is no error: it exits with 0 and writes to standard output.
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
    // The 77 samples over three seconds leave a last block that is not full: 24077 is 150 blocks
    // of 160 and 77 more. The output must neither drop them nor pad them out.
    const std::vector<int16_t> audio = some_audio(8000 * 3 + 77);
    write_wav(dir.path("in.wav"), audio);
    ASSERT_EQ(decode({"--out", dir.path("levelled.wav"), dir.path("in.wav")}).status, 0);
    const std::vector<int16_t> levelled = read_samples(dir.path("levelled.wav"));
    EXPECT_EQ(levelled.size(), audio.size());
    // With levelling on the audio has to change. Without this check the equality below would also
    // hold for a tool that never levels at all.
    EXPECT_NE(levelled, audio);
    for (const char* name : {"out.wav", "out.flac", "out.raw"}) {
        SCOPED_TRACE(name);
        const run_result r = decode({"--no-agc", "--out", dir.path(name), dir.path("in.wav")});
        EXPECT_EQ(r.status, 0) << r.err;
        // A .raw file has no header, so the reader must be told that it holds 16-bit little-endian
        // samples. All three kinds keep 16-bit samples without loss, which is why exact equality
        // can be asked for.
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
    // The test does not create the output folder, so the program has to. The mu-law input checks
    // that an output keeps its input's length when the encoding is not 16-bit PCM.
    const run_result r =
        decode({"--out-dir", dir.path("levelled"), dir.path("a.wav"), dir.path("b.wav")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_samples(dir.path("levelled/a.wav")).size(), 1000u);
    EXPECT_EQ(read_samples(dir.path("levelled/b.wav")).size(), 3000u);

    // Outputs take the stem of the input, so a.wav and levelled/a.wav would both become
    // levelled/a.wav. The clash shows from the names alone and is refused as a usage error.
    const run_result same_stem =
        decode({"--out-dir", dir.path("levelled"), dir.path("a.wav"), dir.path("levelled/a.wav")});
    EXPECT_EQ(same_stem.status, 2);

    // Writing over the input counts as a failure of that file, hence status 1 and not 2. The
    // length read afterwards shows that the input was not cut short before the refusal.
    const run_result over_input = decode({"--out", dir.path("a.wav"), dir.path("a.wav")});
    EXPECT_EQ(over_input.status, 1);
    EXPECT_EQ(over_input.err, "kivo-decode: " + dir.path("a.wav") +
                                  ": the levelled audio would overwrite the input\n");
    EXPECT_EQ(read_samples(dir.path("a.wav")).size(), 1000u);
}

// Without a choice the first channel is decoded and a note says so; naming a channel removes the
// note. A channel the file lacks is an error of that file, with status 1, since the count is known
// only from the file itself.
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

// An archive as a recorder leaves one: calls in folders by year, with one name in two folders
// and twice in one folder, a headerless file named by its type, and what a folder also holds
// that is no recording (notes, a FIFO named like one, a link back up the tree).
class Archive : public ::testing::Test {
protected:
    // Runs before each test on a new fixture object, so every test has its own archive and may add
    // files to it without disturbing the others.
    void SetUp() override {
        for (const char* folder : {"calls/2024", "calls/2025", "empty"}) {
            std::filesystem::create_directories(dir.path(folder));
        }
        write_wav(dir.path("calls/2024/call.wav"), some_audio(8000));
        write_wav(dir.path("calls/2024/call.flac"), some_audio(8000), 1,
                  SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
        std::filesystem::copy_file(std::string(SAMPLES_DIR) + "/incoming-call.wav",
                                   dir.path("calls/2025/call.wav"));
        // The byte 0xff is silence in mu-law. With one byte a sample, 4000 of them last 0.50 s at
        // 8000 Hz.
        std::ofstream(dir.path("calls/short.ul"), std::ios::binary) << std::string(4000, '\xff');
        std::ofstream(dir.path("calls/notes.txt")) << "not audio\n";
        // Opening a FIFO for reading waits for a writer, and here none ever comes. A folder walk
        // that went by the name alone would hang.
        ASSERT_EQ(::mkfifo(dir.path("calls/2024/pipe.wav").c_str(), 0644), 0);
        // The link's target is relative to calls, so it leads to the scratch folder that holds
        // calls. A walk that followed it would find the same recordings again under longer paths.
        std::filesystem::create_directory_symlink("..", dir.path("calls/loop"));
    }

    // "@" in an argument or a text stands for the scratch folder.
    std::string at(std::string text) const {
        const std::string root = dir.path("");  // with its slash
        for (size_t i = text.find('@'); i != std::string::npos; i = text.find('@', i)) {
            text.replace(i, 1, root);
            // Goes on behind the inserted path, so that an "@" within the path itself is not
            // replaced in turn, which would never end.
            i += root.size();
        }
        return text;
    }
    std::vector<std::string> at(const std::vector<std::string>& args) const {
        std::vector<std::string> out;
        for (const std::string& a : args) {
            out.push_back(at(a));
        }
        return out;
    }

    test::scratch_dir dir;
};

// Standard output's heading lines, one per input decoded.
std::vector<std::string> headings(const std::string& out) {
    // Relies on the layout of the text output, where a heading starts in the first column and all
    // that belongs to it is indented.
    std::vector<std::string> found;
    for (const std::string& line : lines_of(out)) {
        if (!line.starts_with(' ')) {
            found.push_back(line);
        }
    }
    return found;
}

// The order is that of the full paths: call.flac before call.wav, 2024 before 2025, and both years
// before short.ul. The notes, the FIFO and the link appear in neither the headings nor the errors,
// so they are passed over silently.
TEST_F(Archive, AFolderIsEveryAudioFileBelowItInTheOrderOfTheirPaths) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> inputs;  // the headings, in order
        std::vector<std::string> errors;  // the lines of standard error
    };
    const std::string flac = "@calls/2024/call.flac: FLAC, 16-bit PCM, 8000 Hz, 1 channel, 1.00 s";
    const std::string wav = "@calls/2024/call.wav: WAV, 16-bit PCM, 8000 Hz, 1 channel, 1.00 s";
    const std::string sample = "@calls/2025/call.wav: WAV, 16-bit PCM, 8000 Hz, 1 channel, 4.96 s";
    const std::string ul = "@calls/short.ul: raw, 8-bit mu-law, 8000 Hz, 1 channel, 0.50 s";
    // Extensions are taken with or without the dot and in either case, and the message repeats
    // them in lower case with a dot. A folder without recordings gives status 1 but does not stop
    // the other inputs. The limit of --out counts files after folders are expanded, so one folder
    // argument is refused as 4 files.
    const Case cases[] = {
        {{"@calls"}, 0, {flac, wav, sample, ul}, {}},
        {{"@calls/"}, 0, {flac, wav, sample, ul}, {}},
        {{"--extensions", ".WAV,ul", "@calls"}, 0, {wav, sample, ul}, {}},
        // Plain files and folders keep the order given.
        {{"@calls/2025/call.wav", "@calls/2024", "-j1"}, 0, {sample, flac, wav}, {}},
        {{"@empty", "@calls/short.ul"},
         1,
         {ul},
         {"kivo-decode: @empty: no audio files in the folder or below it (--extensions says "
          "which files to take)"}},
        {{"--extensions", "mp3,OGG", "@calls"},
         1,
         {},
         {"kivo-decode: @calls: no files ending in .mp3 or .ogg in the folder or below it"}},
        {{"--out", "@one.wav", "@calls"},
         2,
         {},
         {"kivo-decode: --out takes one input, and the command line names 4 files: use --out-dir",
          "(kivo-decode --help lists the options)"}},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) {
            line += a + " ";
        }
        SCOPED_TRACE(line);
        const run_result r = decode(at(c.args));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(headings(r.out), at(c.inputs));
        EXPECT_EQ(lines_of(r.err), at(c.errors));
    }
}

// A plain file's outputs are named by its stem, as ever; a folder's files by their path below
// the folder's parent with their whole names, so that neither call.wav nor call.flac of one
// folder, nor call.wav of two, take one another's place.
TEST_F(Archive, OutputsOfAFoldersFilesNeverShareAName) {
    // The 2025 recording is given twice, within its folder and as a plain file. The first becomes
    // calls/2025/call.wav.wav and the second call.wav, so even the same input named twice keeps
    // two outputs.
    const run_result r =
        decode({"-q", "--no-agc", "--out-dir", dir.path("out"), "--report-dir", dir.path("pages"),
                dir.path("calls"), dir.path("calls/2025/call.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string name : {"call", "calls/2024/call.flac", "calls/2024/call.wav",
                                   "calls/2025/call.wav", "calls/short.ul"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.path("out/" + name + ".wav")));
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.path("pages/" + name + ".html")));
    }
    // Without levelling each is its own input again.
    EXPECT_EQ(read_samples(dir.path("out/calls/2024/call.wav.wav")),
              read_samples(dir.path("calls/2024/call.wav")));
    EXPECT_EQ(read_samples(dir.path("out/calls/2024/call.flac.wav")),
              read_samples(dir.path("calls/2024/call.flac")));

    // Two folders of one name still meet, and the run stops before it starts.
    std::filesystem::create_directories(dir.path("other/calls"));
    // Both folders are called calls and both hold short.ul, so the path below the parent is the
    // same for the two files. The other recordings are in one folder only and do not clash.
    write_wav(dir.path("other/calls/short.ul"), some_audio(800));
    const run_result same =
        decode({"--out-dir", dir.path("out2"), dir.path("calls"), dir.path("other/calls")});
    EXPECT_EQ(same.status, 2);
    EXPECT_EQ(lines_of(same.err).at(0), "kivo-decode: " + dir.path("calls/short.ul") + " and " +
                                            dir.path("other/calls/short.ul") +
                                            " would both write " +
                                            dir.path("out2/calls/short.ul.wav"));
    // No heading at all may appear: the names are compared before any file is decoded, not as each
    // output is about to be written.
    EXPECT_EQ(same.out, "");
}

// What the timeline shows of the bundled call as the decoders chosen, the line events and the
// events file ask; and how an events file that cannot be used is refused.
TEST_F(Archive, DecodersEventsAndEventFilesAsTheCommandLineSaysThem) {
    const std::string sample = std::string(SAMPLES_DIR) + "/incoming-call.wav";
    const std::string head = sample + ": WAV, 16-bit PCM, 8000 Hz, 1 channel, 4.96 s";
    const std::vector<std::string> events = {"    0.000  event      plug-in (1)",
                                             "    0.100  event      ringing (4)",
                                             "    2.960  event      off-hook (5)"};
    // It is static so that the lambda with_line_receiver below can use it without capturing it.
    static const std::vector<std::string> caller_id = {
        "    1.820  carrier    caller-ID carrier found",
        "    1.820  caller ID  MDMF call setup (0x80), length 38, 41 bytes received, checksum ok",
        "                        date and time    14 March 09:26",
        "                        number           2015550123",
        "                        name             JORDAN EXAMPLE"};
    // The string is reported at the time of its last key, 4.280 s, and gives that of its first in
    // brackets. It therefore follows the single keys that it is made of.
    const std::vector<std::string> keys = {
        "    3.480  key        1", "    3.680  key        2",
        "    3.880  key        3", "    4.080  key        4",
        "    4.280  key        #", "    4.280  keys       1234#  (from 3.480)"};
    const auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& p : parts) {
            all.insert(all.end(), p.begin(), p.end());
        }
        return all;
    };
    // The parts are in order of time: off-hook at 2.960 s falls between the caller ID at 1.820 s
    // and the first key at 3.480 s.
    const std::vector<std::string> full =
        join({{head, events[0], events[1]}, caller_id, {events[2]}, keys});
    // The first file opens with the plug-in at 0 and the second has it after another event at 0.
    // The program supplies a plug-in itself, so the first must show one in all and the second two.
    std::ofstream(dir.path("plug-in-first.events")) << "0.000:1\n0.1:ringing\n2.96:off-hook\n";
    std::ofstream(dir.path("plug-in-after.events")) << "0:ringing\n0:plug-in\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> out;
        std::vector<std::string> err;
    };
    // Choosing both decoders by name equals choosing none, and a name may be joined to -a and in
    // capitals. Events are shown whatever the choice. An events file that cannot be used ends the
    // run with status 2 and no output, as it would concern all inputs.
    const Case cases[] = {
        {{"--events", SAMPLES_DIR "/incoming-call.events"}, 0, full, {}},
        {{"-a", "cid", "-a", "dtmf", "--events", SAMPLES_DIR "/incoming-call.events"}, 0, full, {}},
        {{"-a", "dtmf", "--events", SAMPLES_DIR "/incoming-call.events"},
         0,
         join({{head}, events, keys}),
         {}},
        {{"-aCID", "--events", SAMPLES_DIR "/incoming-call.events"},
         0,
         join({{head, events[0], events[1]}, caller_id, {events[2]}}),
         {}},
        // The plug-in the file opens with is the one the tool is handed before the first frame.
        {{"--events", "@plug-in-first.events"}, 0, full, {}},
        // One after another event at 0 is a second one.
        {{"-a", "dtmf", "--events", "@plug-in-after.events"},
         0,
         join({{head, events[0], "    0.000  event      ringing (4)", events[0]}, keys}),
         {}},
        {{"--events", "@no-such.events"},
         2,
         {},
         {"kivo-decode: cannot read the event file @no-such.events: No such file or directory"}},
        {{"--events", "@calls"},
         2,
         {},
         {"kivo-decode: the event file @calls is not a regular file"}},
        {{"-a", "keys"},
         2,
         {},
         {"kivo-decode: -a keys: the decoders are cid (caller ID: FSK messages with their carrier "
          "and stray bytes, caller IDs sent as keys, and alerting signals with their "
          "acknowledgements), dtmf (DTMF keys, one by one and gathered into strings)",
          "(kivo-decode --help lists the options)"}},
    };
    // With the line receiver beside the tool (the default), the message both found says so,
    // and where it lies on the line: its seizure begins at 1.5 s, its last stop bit ends 41
    // bytes of 10 bits later.
    const auto with_line_receiver = [](std::vector<std::string> out) {
        const auto name = std::find(out.begin(), out.end(), caller_id.back());
        if (name != out.end()) {
            out.insert(name + 1,
                       {"                        found by         both receivers",
                        "                        on the line      1.499 to 2.159 s, Bell 202, "
                        "channel seizure, on hook"});
        }
        return out;
    };
    for (const Case& c : cases) {
        // Every case runs with the tool alone and with the default receivers. Status and errors
        // must be the same in both.
        for (const bool tool_alone : {true, false}) {
            std::string line = tool_alone ? "--receiver tool " : "";
            for (const std::string& a : c.args) {
                line += a + " ";
            }
            SCOPED_TRACE(line);
            std::vector<std::string> args = at(c.args);
            if (tool_alone) {
                args.insert(args.begin(), {"--receiver", "tool"});
            }
            args.push_back(sample);
            const run_result r = decode(args);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(lines_of(r.out), tool_alone ? c.out : with_line_receiver(c.out));
            EXPECT_EQ(lines_of(r.err), at(c.err));
        }
    }
}

// A caller ID sent as keys, the bundled call, then a dual-tone alert (whose tones the tool takes
// for a carrier and a byte): every kind of finding. Each choice of decoders reports exactly its
// part of the full decoding, and counts only that.
TEST_F(Archive, ChosenDecodersReportExactlyTheirPartOfTheFullDecoding) {
    // Resizing adds zeros, so the parts are set apart by silence: 0.2 s before the keys, 1 s
    // between them and the call, and 0.5 s after the alert.
    std::vector<int16_t> audio(1600);
    const std::vector<int16_t> keys = ::test::keys_samples("A4670123456C", 70, 70, -10);
    audio.insert(audio.end(), keys.begin(), keys.end());
    audio.resize(audio.size() + 8000);
    const std::vector<int16_t> call = read_samples(std::string(SAMPLES_DIR) + "/incoming-call.wav");
    audio.insert(audio.end(), call.begin(), call.end());
    const std::vector<int16_t> alert = ::test::adsi_alert_tone();
    audio.insert(audio.end(), alert.begin(), alert.end());
    audio.resize(audio.size() + 4000);
    const std::string wav = dir.path("two-caller-ids.wav");
    write_wav(wav, audio);

    // The findings, and the summary's counts of caller IDs and key strings.
    const auto decode_json = [&](const std::vector<std::string>& choice) {
        std::vector<std::string> args = choice;
        args.insert(args.end(), {"--json", wav});
        const run_result r = decode(args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<json> found;
        std::pair<int, int> counts{-1, -1};
        for (const json& o : json_lines(r.out)) {
            if (o["type"] == "summary") {
                counts = {o["caller_ids"], o["key_strings"]};
            } else if (o["type"] != "schema" && o["type"] != "input") {
                found.push_back(o);
            }
        }
        return std::pair{found, counts};
    };
    const auto [full, full_counts] = decode_json({});
    // The three caller IDs are the one sent as keys, the bundled call's MDMF message and the
    // unknown one that comes of the alert. The two key strings are the caller ID's keys and the
    // call's 1234#.
    EXPECT_EQ(full_counts, (std::pair{3, 2}));
    // Makes sure that the recording yields each kind of finding; otherwise the comparisons below
    // could pass with a kind absent from both sides. Caller IDs are told apart by their layout,
    // the other objects by type alone.
    std::set<std::string> kinds;
    for (const json& o : full) {
        kinds.insert(o["type"].get<std::string>() +
                     (o["type"] == "caller_id" ? "/" + o["layout"].get<std::string>() : ""));
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"event", "key", "keys", "carrier", "caller_id/dtmf",
                                            "caller_id/MDMF", "caller_id/unknown", "alert"}));
    struct Case {
        std::string decoder;
        std::set<std::string> types;  // what of the full decoding it reports
        std::pair<int, int> counts;
    };
    // The caller ID sent as keys counts for cid, while its single keys and their string belong to
    // dtmf. The stray and acknowledgement types do not occur in this recording, and listing them
    // changes nothing.
    const Case cases[] = {
        {"cid", {"event", "carrier", "caller_id", "stray", "alert", "acknowledgement"}, {3, 0}},
        {"dtmf", {"event", "key", "keys"}, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decoder);
        std::vector<json> part;
        // Copying keeps the order, so the comparison covers the sequence of the findings and every
        // field in them, times included. Leaving a decoder out must not shift or alter what the
        // other reports.
        std::copy_if(full.begin(), full.end(), std::back_inserter(part),
                     [&](const json& o) { return c.types.contains(o["type"]); });
        const auto [found, counts] = decode_json({"-a", c.decoder});
        EXPECT_EQ(found, part);
        EXPECT_EQ(counts, c.counts);
    }
}

}  // namespace
}  // namespace kivo_decode
