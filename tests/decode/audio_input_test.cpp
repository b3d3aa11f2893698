/*
 * Checks audio_source against files whose contents are known beforehand. Each test puts a file
 * into a scratch directory, opens it with an input_request, and compares the source's info and
 * samples with what went in. Files with headers come from libsndfile, while headerless ones are
 * mostly written byte by byte. The tests that look at truncation() drain the source first, and
 * input that cannot be used is expected to throw input_error from the constructor.
 */
#include "decode/audio_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spandsp.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

#include "scratch.h"

namespace vornak_decode {
namespace {

using kivo_decode::test::scratch_dir;

// Writes interleaved 16-bit samples with libsndfile.
void write_file(const std::string& path, int format, int rate, int channels,
                const std::vector<int16_t>& interleaved) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT_NE leaves only this helper, and needs it to return void; the calling test carries on.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // sf_write_short counts single samples over all channels, not sample frames, so the whole
    // vector's size is the right count for any number of channels.
    EXPECT_EQ(sf_write_short(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size())),
              static_cast<sf_count_t>(interleaved.size()));
    sf_close(file);
}

// Everything the source gives, read in frames of 160 as the host does.
std::vector<int16_t> read_all(audio_source& source, size_t channels = 1) {
    std::vector<int16_t> all;
    std::vector<int16_t> frame(160 * channels);
    // read() returns samples over all channels, and 0 at the end. For 8037 mono samples that is 50
    // full reads (8000), one of 37, and then the 0 checked below. A length that is a multiple of
    // the buffer ends through the loop condition instead.
    for (size_t n; (n = source.read(frame)) > 0;) {
        // Even a short read must hold whole sample frames, or the channels would slip against each
        // other.
        EXPECT_EQ(n % channels, 0u);
        all.insert(all.end(), frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n));
        if (n < frame.size()) {
            EXPECT_EQ(source.read(frame), 0u);  // short only at the end
            break;
        }
    }
    return all;
}

// The request of --raw: signed 16-bit little-endian mono at the given rate.
input_request raw16(double rate) {
    input_request request;
    request.raw.type = "raw";
    request.raw.rate = rate;
    request.raw.encoding = sample_encoding::signed_integer;
    request.raw.bits = 16;
    request.raw.order = byte_order::little;
    return request;
}

// The stream closes on return, so the bytes have reached the file before a source opens it. An
// existing file is replaced, which lets a loop reuse one path.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<int16_t> counting(size_t n) {
    std::vector<int16_t> samples(n);
    for (size_t i = 0; i < n; ++i) {
        // Steps of 97 through the 16-bit range, wrapping: -32768, -32671 and so on, with sample
        // 675 at 32707 and sample 676 at -32732. As 97 is odd, no value recurs within 65536
        // samples, so a lost, doubled or shifted sample breaks the comparison.
        samples[i] = static_cast<int16_t>(static_cast<int>(i * 97 % 65536) - 32768);
    }
    return samples;
}

// The phase starts at 0 whatever the rate, so tones of one frequency made at two rates describe
// the same wave and can be compared after conversion. The amplitude must stay within 32767 for the
// cast to hold.
std::vector<int16_t> tone(double hz, int rate, double seconds, double amplitude) {
    std::vector<int16_t> samples(static_cast<size_t>(rate * seconds));
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(std::lround(
            amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate)));
    }
    return samples;
}

// Covers samples from up to but not including to; the range must not be empty, as its length is
// the divisor.
double rms(const std::vector<int16_t>& samples, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

// 16-bit audio already at 8000 Hz needs neither scaling nor rate conversion, so the comparison is
// for equality, with no tolerance.
TEST(AudioInput, LosslessFilesAt8000HzComeBackExactly) {
    const scratch_dir dir;
    const std::vector<int16_t> samples = counting(8000 + 37);  // a short last frame
    struct Case {
        const char* name;
        int format;
        const char* format_name;
    };
    const Case cases[] = {
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "WAV"},
        {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "FLAC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.path(c.name), c.format, 8000, 1, samples);
        audio_source source(dir.path(c.name), {});
        EXPECT_EQ(source.info().format, c.format_name);
        EXPECT_EQ(source.info().encoding, "16-bit PCM");
        EXPECT_EQ(source.info().rate, 8000);
        EXPECT_EQ(source.info().frames, 8037);
        EXPECT_FALSE(source.info().converted);
        EXPECT_EQ(read_all(source), samples);
    }
}

TEST(AudioInput, CompandedFilesDecodeToTheG711Values) {
    const scratch_dir dir;
    // Every code word, through spandsp's G.711 decoder: these values survive encoding exactly.
    std::vector<int16_t> ulaw_values;
    std::vector<int16_t> alaw_values;
    // Values are compared, not code words: mu-law 0xFF and 0x7F both decode to 0, so the encoder
    // may choose either without changing the result.
    for (int code = 0; code < 256; ++code) {
        ulaw_values.push_back(ulaw_to_linear(static_cast<uint8_t>(code)));
        alaw_values.push_back(alaw_to_linear(static_cast<uint8_t>(code)));
    }
    write_file(dir.path("u.wav"), SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, 1, ulaw_values);
    write_file(dir.path("a.wav"), SF_FORMAT_WAV | SF_FORMAT_ALAW, 8000, 1, alaw_values);
    audio_source ulaw(dir.path("u.wav"), {});
    audio_source alaw(dir.path("a.wav"), {});
    EXPECT_EQ(ulaw.info().encoding, "mu-law");
    EXPECT_EQ(alaw.info().encoding, "A-law");
    EXPECT_EQ(read_all(ulaw), ulaw_values);
    EXPECT_EQ(read_all(alaw), alaw_values);
}

TEST(AudioInput, OtherRatesAreConvertedTo8000Hz) {
    const scratch_dir dir;
    // Two rates are whole multiples of 8000 (16000 and 48000) and two are not: 44100 to 8000 is a
    // ratio of 441 to 80.
    for (const int rate : {44100, 16000, 11025, 48000}) {
        SCOPED_TRACE(rate);
        write_file(dir.path("t.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1,
                   tone(1000, rate, 1.0, 10000));
        audio_source source(dir.path("t.wav"), {});
        EXPECT_TRUE(source.info().converted);
        EXPECT_EQ(source.info().rate, rate);
        EXPECT_NEAR(source.info().seconds(), 1.0, 1e-9);
        const std::vector<int16_t> out = read_all(source);
        // One second is 8000 samples whatever the source rate; the converter may round the end by
        // one.
        EXPECT_NEAR(static_cast<double>(out.size()), 8000.0, 1.0);
        // The same tone at 8000 Hz: its level and its phase, away from the converter's edges.
        const std::vector<int16_t> expected = tone(1000, 8000, 1.0, 10000);
        // Leaves out 400 samples, 50 ms, at each end. The 7200 between are 900 whole periods of 8
        // samples, so the expected level is exactly the amplitude over the square root of 2, about
        // 7071, give or take 100.
        EXPECT_NEAR(rms(out, 400, 7600), 10000 / std::sqrt(2.0), 10000 * 0.01);
        double worst = 0;
        // The level alone would not show a delay. Here an output late by a single sample would
        // differ by up to 7071, as the tone goes from 0 to 7071 in one step, far past the limit of
        // 100.
        for (size_t i = 400; i < 7600; ++i) {
            worst = std::max(worst, std::abs(static_cast<double>(out[i]) - expected[i]));
        }
        EXPECT_LT(worst, 10000 * 0.01);
    }
}

TEST(AudioInput, OneChannelOfSeveral) {
    const scratch_dir dir;
    std::vector<int16_t> interleaved;
    for (int16_t i = 0; i < 400; ++i) {
        // Channel 1 rises, channel 2 is its negative and channel 3 stays at 7, so the last value
        // read, 399 or -399, tells which channel was taken and that no frame was skipped.
        interleaved.insert(interleaved.end(), {i, static_cast<int16_t>(-i), 7});
    }
    write_file(dir.path("3.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 3, interleaved);

    audio_source first(dir.path("3.wav"), {});
    EXPECT_EQ(first.info().channels, 3);
    // Channels are numbered from 1. With none requested the first is decoded, and
    // channel_by_default records that the caller did not choose it.
    EXPECT_EQ(first.info().decoded, std::vector<int>{1});
    EXPECT_TRUE(first.info().channel_by_default);
    const std::vector<int16_t> ch1 = read_all(first);
    ASSERT_EQ(ch1.size(), 400u);
    EXPECT_EQ(ch1[399], 399);

    audio_source second(dir.path("3.wav"), input_request{{}, 2});
    EXPECT_FALSE(second.info().channel_by_default);
    const std::vector<int16_t> ch2 = read_all(second);
    ASSERT_EQ(ch2.size(), 400u);
    EXPECT_EQ(ch2[399], -399);

    try {
        audio_source fourth(dir.path("3.wav"), input_request{{}, 4});
        // Reached only if the constructor accepts the channel; the expected path jumps to the
        // handler.
        FAIL();
    } catch (const input_error& e) {
        EXPECT_EQ(std::string(e.what()), "has 3 channels, so there is no channel 4");
    }

    audio_source every(dir.path("3.wav"), input_request{{}, every_channel});
    EXPECT_EQ(every.info().decoded, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(every.info().channel_by_default);
    // All 1200 samples come back in their interleaved order: two reads of 480 and one of 240.
    EXPECT_EQ(read_all(every, 3), interleaved);
}

TEST(AudioInput, RawSixteenBitLittleEndian) {
    const scratch_dir dir;
    {
        std::ofstream raw(dir.path("a.raw"), std::ios::binary);
        // Low byte first: 01 00 is 1, ff 7f is 32767, 00 80 is -32768 and fe ff is -2. Nine bytes
        // make four samples with one left over, which truncation() reports.
        for (const int b : {0x01, 0x00, 0xff, 0x7f, 0x00, 0x80, 0xfe, 0xff, 0x33}) {
            raw.put(static_cast<char>(b));  // the odd last byte is not a sample
        }
    }
    audio_source source(dir.path("a.raw"), raw16(8000));
    EXPECT_EQ(source.info().format, "raw");
    EXPECT_EQ(read_all(source), (std::vector<int16_t>{1, 32767, -32768, -2}));
    EXPECT_EQ(source.truncation(),
              "truncated: the file ends inside a sample frame (1 bytes left over)");

    // SF_FORMAT_RAW writes no header, so the rate is known only from the request. Half a second at
    // 16000 Hz is 8000 samples, converted to about 4000.
    write_file(dir.path("b.raw"), SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 16000, 1,
               tone(500, 16000, 0.5, 8000));
    audio_source fast(dir.path("b.raw"), raw16(16000));
    EXPECT_TRUE(fast.info().converted);
    EXPECT_NEAR(static_cast<double>(read_all(fast).size()), 4000.0, 1.0);
}

TEST(AudioInput, HeaderlessEncodingsDecodeToTheirValues) {
    // Values worked out from the encodings' definitions: unsigned samples are offset by half
    // the range, wider ones keep their top 16 bits (rounded), narrower ones are shifted up, and
    // G.711 code 0xFF (mu-law) is 0, 0xD5 (A-law) +8.
    struct Case {
        const char* type;
        raw_words words;
        std::vector<uint8_t> bytes;
        std::vector<int16_t> samples;
    };
    // Fills in only what a case states; an absent value stays nullopt where the type itself
    // settles it, as f64 does for encoding and width.
    const auto with = [](std::optional<sample_encoding> e, std::optional<int> bits,
                         std::optional<byte_order> order) {
        raw_words w;
        w.rate = 8000;
        w.encoding = e;
        w.bits = bits;
        w.order = order;
        return w;
    };
    constexpr auto s = sample_encoding::signed_integer;
    constexpr auto u = sample_encoding::unsigned_integer;
    // The signed 24-bit case shows the rounding: 0x000100 is 1, 0x000180 is 1.5 and becomes 2, and
    // 0x7fffff would round up to 32768, so it is held at 32767.
    const Case cases[] = {
        {"raw",
         with(u, 16, byte_order::big),
         {0x80, 0x00, 0x00, 0x00, 0xff, 0xff, 0x80, 0x01},
         {0, -32768, 32767, 1}},
        {"raw", with(u, 16, byte_order::little), {0x00, 0x80, 0x01, 0x80}, {0, 1}},
        {"raw", with(s, 16, byte_order::big), {0x12, 0x34, 0xff, 0xfe}, {0x1234, -2}},
        {"raw",
         with(s, 24, byte_order::little),
         {0x00, 0x00, 0x80, 0x00, 0x01, 0x00, 0xff, 0xff, 0x7f, 0x80, 0x01, 0x00},
         {-32768, 1, 32767, 2}},
        {"raw", with(u, 24, byte_order::big), {0x80, 0x00, 0x00, 0x7f, 0xff, 0x00}, {0, -1}},
        {"raw", with(s, 32, byte_order::big), {0x40, 0x00, 0x00, 0x00}, {16384}},
        {"raw", with(u, 32, byte_order::little), {0x00, 0x00, 0x00, 0xc0}, {16384}},
        {"s8", {}, {0x7f, 0x80, 0x01}, {32512, -32768, 256}},
        {"u8", {}, {0x80, 0x00, 0xff}, {0, -32768, 32512}},
        {"raw",
         with(sample_encoding::floating_point, 32, byte_order::big),
         {0x3f, 0x00, 0x00, 0x00, 0xbe, 0x80, 0x00, 0x00},
         {16384, -8192}},
        {"f64",
         with(std::nullopt, std::nullopt, byte_order::little),
         {0, 0, 0, 0, 0, 0, 0xe0, 0x3f},
         {16384}},
        {"ul", {}, {0xff, 0x7f}, {0, 0}},
        {"al", {}, {0xd5, 0x55}, {8, -8}},
    };
    const scratch_dir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.bytes.size()));
        write_bytes(dir.path("x.bin"), c.bytes);
        input_request request;
        request.raw = c.words;
        // Set after the words are copied in, since that assignment replaces the whole of raw, type
        // included.
        request.raw.type = c.type;
        audio_source source(dir.path("x.bin"), request);
        EXPECT_EQ(read_all(source), c.samples);
        // Every case holds a whole number of samples, so nothing may be reported as left over.
        EXPECT_EQ(source.truncation(), "");
    }
}

TEST(AudioInput, FileNamedForARawTypeIsRead) {
    const scratch_dir dir;
    // With an empty request the extension alone selects the type, in capitals too, and the rate
    // comes out as 8000.
    write_bytes(dir.path("line.UL"), {0xff, 0x7f, 0xff});
    audio_source source(dir.path("line.UL"), {});
    EXPECT_EQ(source.info().format, "raw");
    EXPECT_EQ(source.info().encoding, "8-bit mu-law");
    EXPECT_EQ(source.info().rate, 8000);
    EXPECT_EQ(read_all(source).size(), 3u);

    // This extension says headerless but not how samples are encoded, so opening must fail. The
    // file has two bytes, so being empty cannot be the reason.
    write_bytes(dir.path("line.raw"), {0, 0});
    try {
        audio_source unknown(dir.path("line.raw"), {});
        FAIL();
    } catch (const input_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "headerless (raw) by its name: -t raw needs the encoding: -e signed-integer, "
                  "unsigned-integer, floating-point, mu-law or a-law");
    }
}

TEST(AudioInput, FilesThatHoldLessThanTheySayAreMarkedTruncated) {
    const scratch_dir dir;
    const std::vector<int16_t> audio = tone(700, 8000, 3.0, 9000);
    struct Case {
        const char* name;
        int format;
        double keep;  // of the file's bytes
        std::string truncation;
    };
    // The texts are compared as prefixes, since a message may go on after the part given here, as
    // with details of how much was found.
    const Case cases[] = {
        {"whole.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0, ""},
        {"cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5,
         "truncated: the header declares more audio than the file holds"},
        {"cut.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 0.5,
         "truncated: the header declares more audio than the file holds"},
        {"cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 0.5,
         "truncated: the header declares more audio than the file holds"},
        {"cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.6,
         "truncated: the header declares 3.00 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.path("full"), c.format, 8000, 1, audio);
        const auto size = std::filesystem::file_size(dir.path("full"));
        // Only the copy is cut, after libsndfile has closed the full file, so its header still
        // declares all 24000 samples.
        std::filesystem::copy_file(dir.path("full"), dir.path(c.name),
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(dir.path(c.name),
                                     static_cast<uintmax_t>(static_cast<double>(size) * c.keep));
        audio_source source(dir.path(c.name), {});
        // Drained before truncation() is asked, so that a shortfall met only while decoding is
        // known by then.
        const std::vector<int16_t> got = read_all(source);
        EXPECT_TRUE(source.truncation().starts_with(c.truncation)) << source.truncation();
        // A prefix test passes for any text when the prefix is empty, so this is what catches a
        // mark on a file that should have none.
        EXPECT_EQ(source.truncation().empty(), c.truncation.empty());
        EXPECT_LE(got.size(), audio.size());
        // At least 9600 of the 24000 samples must come out: what precedes the cut has to be
        // delivered, not dropped because the file is damaged.
        EXPECT_GT(got.size(), audio.size() * 4 / 10);
    }
}

TEST(AudioInput, FloatFilesUseTheFullSixteenBitRange) {
    const scratch_dir dir;
    // Written directly because write_file takes only 16-bit samples, which could not hold values
    // beyond full scale.
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(dir.path("f.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    // At 32768 to full scale, 0.5 becomes 16384 and -0.25 becomes -8192. The last two would be
    // 49152 and -65536, so they must stop at the limits instead of wrapping round.
    const float values[] = {0.5f, -0.25f, 0.0f, 1.5f, -2.0f};
    sf_write_float(file, values, 5);
    sf_close(file);
    audio_source source(dir.path("f.wav"), {});
    EXPECT_EQ(source.info().encoding, "32-bit float");
    EXPECT_EQ(read_all(source), (std::vector<int16_t>{16384, -8192, 0, 32767, -32768}));
}

// A device is read as a stream, as the same bytes through a pipe are, by its name or as
// standard input.
TEST(AudioInput, CharacterDevicesAreReadAsStreams) {
    // Standard input belongs to the whole process, so a duplicate is kept to put it back for later
    // tests.
    const int saved_stdin = ::dup(0);
    const int zero = ::open("/dev/zero", O_RDONLY);
    ASSERT_EQ(::dup2(zero, 0), 0);
    ::close(zero);
    for (const char* path : {"/dev/zero", "-"}) {
        SCOPED_TRACE(path);
        audio_source source(path, raw16(8000));
        EXPECT_TRUE(source.info().stream);
        // A stream has no length to declare; -1 stands for unknown.
        EXPECT_EQ(source.info().frames, -1);
        // Starts as ones, so the zeros compared below must have been written by read().
        std::vector<int16_t> frame(160, 1);
        // A fixed number of reads, since /dev/zero never ends and read_all would not return.
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(source.read(frame), 160u);
            ASSERT_EQ(frame, std::vector<int16_t>(160, 0));
        }
    }
    ::dup2(saved_stdin, 0);
    ::close(saved_stdin);
}

TEST(AudioInput, UnusableFilesGiveOneReason) {
    const scratch_dir dir;
    std::ofstream(dir.path("text.wav")) << "not audio at all, just some words in a file\n";
    // These temporaries close at the end of their statements, leaving files of zero bytes.
    std::ofstream(dir.path("empty.raw"));
    std::ofstream(dir.path("zero.wav"));
    // Unlike zero.wav this one has a valid header and no samples, which must give a different
    // reason.
    write_file(dir.path("empty.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, {});
    struct Case {
        std::string path;
        bool raw;
        std::string reason;
    };
    // An empty name gives the scratch directory itself. The reason for text.wav is only a
    // beginning, as further detail may follow it.
    const Case cases[] = {
        {dir.path("missing.wav"), false, "no such file"},
        {dir.path(""), false, "is a directory"},
        {dir.path("text.wav"), false, "cannot read it as audio: "},
        {dir.path("empty.wav"), false, "no audio in the file: its header is all there is"},
        {dir.path("zero.wav"), false, "the file is empty"},
        {dir.path("empty.raw"), true, "the file is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            audio_source source(c.path, c.raw ? raw16(8000) : input_request{});
            FAIL();
        } catch (const input_error& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.reason)) << e.what();
            // The reason must fit on one line, whatever text was added to it.
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace vornak_decode
