// Writes the fuzz targets' seed corpora into a folder, one subfolder per target, in the input
// form each target's header describes: calls and keys from the tests' own generators, audio in
// the formats kivo-decode reads, settings files as editors leave them, events files.
// Usage: make_seed_corpus OUTDIR   (make fuzz-seeds writes tests/fuzz/corpus)
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testkit/dtmf_signal.h"
#include "testkit/fsk_signals.h"
#include "testkit/line_signals.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

// Set once by main before the seed functions run; put and audio_file both build their paths from
// it.
fs::path out_root;

// The stream is a temporary, so the seed is flushed and closed when the statement ends. A seed of
// the same name is replaced. Binary mode matters because many seeds hold line ends and bytes that
// must reach the target unaltered.
void put(const std::string& target, const std::string& name, const bytes& content) {
    fs::create_directories(out_root / target);
    std::ofstream(out_root / target / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));
}

// Copies by the string's length, not up to a NUL, so the UTF-16 and NUL settings seeds keep their
// zero bytes.
void put(const std::string& target, const std::string& name, const std::string& content) {
    put(target, name, bytes(content.begin(), content.end()));
}

// Low byte first, as fuzz::input::u32 reads it: 319 becomes 3F 01 00 00.
void append_u32(bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// The form fuzz::input::text reads. The length has a single byte, so a text may have at most 255
// bytes; "line" becomes 04 and its four letters.
void append_text(bytes& out, const std::string& text) {
    out.push_back(static_cast<uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// tool: sink flags, then operations (tool_fuzz.cpp).
bytes tool_program(uint8_t flags, const std::vector<uint32_t>& events_first,
                   const std::vector<int16_t>& audio) {
    bytes out{flags};
    for (const uint32_t code : events_first) {
        out.push_back(6);
        append_u32(out, code);
    }
    // Audio goes out in frames of 160 samples, and the last is filled up with zeros so that its
    // operand keeps its full 320 bytes. 400 samples give three frames, the last with 80 samples
    // and 80 zeros.
    for (size_t at = 0; at < audio.size(); at += 160) {
        out.push_back(0);
        out.push_back(0);  // once
        for (size_t i = at; i < at + 160; ++i) {
            const int16_t s = i < audio.size() ? audio[i] : 0;
            // Both bytes come from the two's complement value, low byte first: -2 is written as FE
            // FF.
            out.push_back(static_cast<uint8_t>(s & 0xFF));
            out.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
        }
    }
    return out;
}

void tool_seeds() {
    const bytes message = test::mdmf_message("03140926", "2015550123", "JORDAN EXAMPLE");
    const std::vector<int16_t> call = test::between_silences(test::fsk_signal(
        test::tone_plan(test::cid_standard::bell202), test::caller_id_bits(message)));
    put("tool", "caller-id-bell202", tool_program(0x10, {1, 4}, call));
    const std::vector<int16_t> v23 = test::between_silences(
        test::fsk_signal(test::tone_plan(test::cid_standard::v23),
                         test::caller_id_bits(test::sdmf_message("01020304", "5550123"))));
    put("tool", "caller-id-v23-throwing-sink", tool_program(0x10 | 0x08 | 0x04, {1, 4}, v23));
    // Two frames of zeros before the keys, and 320 more zeros after them from the resize below.
    std::vector<int16_t> keys(320);
    const std::vector<int16_t> pressed = test::keys_samples("1234#");
    keys.insert(keys.end(), pressed.begin(), pressed.end());
    keys.resize(keys.size() + 320);
    put("tool", "keys-off-hook", tool_program(0x10, {1, 5}, keys));
    put("tool", "keys-bypassed-throwing", tool_program(0x10 | 0x20 | 0x02 | 0x01, {1}, keys));
    // Short and null frames, odd events, references.
    bytes odd{0x10, 4};
    append_u32(odd, 319);
    odd.insert(odd.end(), 320, 0x11);
    odd.push_back(5);
    append_u32(odd, 320);
    // Together with 1, 4 and 5 in the seeds above, these cover codes 0 to 8; the last one fills
    // all four bytes of the operand.
    for (const uint32_t code : {0u, 8u, 2u, 3u, 6u, 7u, 0xFFFFFFFFu}) {
        odd.push_back(6);
        append_u32(odd, code);
    }
    odd.insert(odd.end(), {7, 0, 7, 0, 7, 1, 7, 0x21});
    put("tool", "short-frames-events-references", odd);
}

void settings_seeds() {
    // Each settings seed starts with the same five length-prefixed texts, 38 bytes in all. The
    // file's bytes follow without a length, since they run to the end of the input.
    const auto seed = [](const std::string& name, const std::string& file) {
        bytes out;
        append_text(out, "device");
        append_text(out, "dtmf_thr_rowrel");
        append_text(out, "2600");
        append_text(out, "line");
        append_text(out, "name");
        out.insert(out.end(), file.begin(), file.end());
        put("settings", name, out);
    };
    seed("default", "[device]\r\ndtmf_thr_rowrel=2600\r\n");
    seed("unusable", "[device]\ndtmf_thr_rowrel=999\n");
    seed("sections",
         "; front desk\n[line]\nname=desk\n\n[Device]\n model = 4 \nDTMF_thr_rowrel=+12x\n"
         "[device]\ndtmf_thr_rowrel=5000\n[audio]\ngain=3");
    seed("mixed", "[line]\r\nname=desk\n[device]\r\nmodel=4\n\n[audio]\r\ngain=3");
    // The first three bytes are the UTF-8 byte order mark, directly before the section's bracket.
    seed("bom", "\xEF\xBB\xBF[device]\r\ndtmf_thr_rowrel=1000\r\n");
    // FF FE is the byte order mark of little-endian UTF-16.
    std::string utf16 = "\xFF\xFE";
    for (const char c :
         std::string("[device]\r\ndtmf_thr_rowrel=9999\r\n[line]\r\nname=\xE9\r\n")) {
        // A zero high byte after each character is enough because all the codes are below 0x100:
        // '[' becomes 5B 00, and E9 becomes U+00E9.
        utf16 += c;
        utf16 += '\0';
    }
    seed("utf16le", utf16);
    // The length must be given, or the string would stop at the first NUL: 32 bytes of text and
    // line ends, then the two NULs. It has to change with the text.
    seed("nul", std::string("[device]\r\ndtmf_thr_rowrel=2600\r\n\0\0", 34));
    seed("empty", "");
}

void caller_id_seeds() {
    // Operations of caller_id_message_fuzz.cpp: 0 byte, 4 carrier, 5 key, 6 event, 7 frames on.
    const auto stream = [](const std::vector<bytes>& messages) {
        // Event 1, 5 frames on, event 4, 80 frames on, then a carrier. The target counts 160
        // samples to a frame at 8000 Hz, so 80 frames are 1.6 s.
        bytes out{6, 1, 7, 5, 6, 4, 7, 80, 4};
        for (const bytes& m : messages) {
            for (const uint8_t b : m) {
                // Each message byte is the operand of an operation 0, so its value is never taken
                // for an operation; one frame passes after it.
                out.insert(out.end(), {0, b, 7, 1});
            }
            out.insert(out.end(), {0, 0x55, 0, 0xAA, 7, 20});  // noise after the message
        }
        // Event 5, 26 frames on, then keys 1, 2 and 15 with 10 frames between them.
        out.insert(out.end(), {6, 5, 7, 26, 5, 1, 7, 10, 5, 2, 7, 10, 5, 15});
        return out;
    };
    put("caller_id_message", "mdmf",
        stream({test::mdmf_message("03140926", "2015550123", "JORDAN EXAMPLE")}));
    put("caller_id_message", "sdmf", stream({test::sdmf_message("12250101", "5550123")}));
    // The date has month 13, day 32 and minute 99, all out of range.
    bytes bad = test::mdmf_message("13320999", "P", "O");
    // XOR with a value other than zero changes the last byte whatever it was, so the message's sum
    // no longer comes out right.
    bad.back() ^= 0x5A;
    put("caller_id_message", "bad-checksum-and-fields", stream({bad}));
    // The length 6 covers two parameters of three bytes each (type, length 1, one letter), which
    // give a reason in place of the number and the name.
    bytes absent = test::with_checksum({0x80, 6, 0x04, 1, 'O', 0x08, 1, 'P'});
    bytes waiting = test::with_checksum({0x82, 3, 0x0B, 1, 0xFF});
    put("caller_id_message", "absent-and-waiting", stream({absent, waiting}));
    bytes cut = test::mdmf_message("03140926", "2015550123", "CUT");
    // Nine bytes cannot hold even the digits of the date and number, 18 in all, so the message
    // ends before its stated length.
    cut.resize(9);
    put("caller_id_message", "cut-short", stream({cut}));
}

void events_seeds() {
    put("events_file", "call", "# a call\n0.1:ringing\n\n2.96:off-hook   # answered\r\n4.5:5\n");
    put("events_file", "codes",
        "0:1\n1:2\n2:3\n3:4\n4:5\n5:6\n6:7\n7:4294967295\n0.02:line-reset\n");
    // The second line has no colon between time and event, so the fault comes after a line that
    // reads well.
    put("events_file", "faulty", "0.1:ringing\n2.9 off-hook\n");
    // Times out of order and at the edges: 1e6 is the largest the target accepts, 0.001 s rounds
    // up to frame 1, and 4.54 s is frame 227, where a rounding error must not make it 228.
    put("events_file", "times", "1e6:4\n0.001:5\n4.54:ring-cancel\n 2 : state-3 \n");
}

// A file in one of the formats kivo-decode reads, with a second of a key and a tone.
bytes audio_file(int format, int channels, int rate) {
    // Every call uses this same path and removes the file at the end, so calls must not overlap.
    const fs::path temp = out_root / "audio.tmp";
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = rate;
    SNDFILE* file = sf_open(temp.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        // With no handle to ask, sf_strerror(nullptr) gives the reason the last open failed.
        std::fprintf(stderr, "cannot write %s: %s\n", temp.c_str(), sf_strerror(nullptr));
        std::exit(1);
    }
    const std::vector<int16_t> key = test::key_samples({.key = '5'}, static_cast<size_t>(rate) / 8);
    std::vector<int16_t> frames;
    // Samples are interleaved by channel, the first at full level and the others at half: 1000
    // becomes 1000, 500 in stereo. The level thus shows which channel was read.
    for (const int16_t s : key) {
        for (int c = 0; c < channels; ++c) {
            frames.push_back(static_cast<int16_t>(c == 0 ? s : s / 2));
        }
    }
    // The count is in frames, not single samples, hence key.size() and not frames.size(), which is
    // larger by the number of channels.
    sf_writef_short(file, frames.data(), static_cast<sf_count_t>(key.size()));
    // Closing completes the header and writes out what is buffered, so it must come before the
    // file is read back.
    sf_close(file);
    std::ifstream in(temp, std::ios::binary);
    bytes content{std::istreambuf_iterator<char>(in), {}};
    fs::remove(temp);
    return content;
}

void audio_seeds() {
    // The settings byte of audio_input_fuzz.cpp first: 0 for a file with a header.
    const auto seed = [](const std::string& name, uint8_t settings, bytes file) {
        file.insert(file.begin(), settings);
        put("audio_input", name, file);
    };
    seed("wav-pcm16", 0, audio_file(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000));
    seed("wav-ulaw", 0, audio_file(SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 8000));
    // 2 << 4 puts 2 in bits 4-5, which asks for channel 2, the half-level one.
    seed("wav-alaw-stereo-channel-2", 2 << 4, audio_file(SF_FORMAT_WAV | SF_FORMAT_ALAW, 2, 8000));
    seed("wav-16k", 0, audio_file(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 16000));
    seed("flac", 0, audio_file(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 8000));
    seed("au-float", 0, audio_file(SF_FORMAT_AU | SF_FORMAT_FLOAT, 1, 11025));
    bytes raw = audio_file(SF_FORMAT_RAW | SF_FORMAT_PCM_16, 1, 8000);
    seed("raw-8k", 1, raw);
    // The shift binds first, so this is 3: bit 0 for headerless, and index 1 in the target's
    // rates, 16000. The same samples are read at twice the rate they were written for.
    seed("raw-16k", 1 | 1 << 1, raw);
}

// line_receiver: a script of audio in pieces, line events and takes (line_receiver_fuzz.cpp).
class line_script {
public:
    // Writes each piece as operation 0, a u16 count and the samples, then a take; 2500 samples
    // give pieces of 1000, 1000 and 500. A piece must stay at or below 4095, because the target
    // takes the count modulo 4096: 4096 would read as 0 and the samples would be run as
    // operations.
    line_script& audio(const std::vector<int16_t>& samples, size_t piece = 1000) {
        for (size_t at = 0; at < samples.size(); at += piece) {
            const size_t n = std::min(piece, samples.size() - at);
            out_.push_back(0);
            out_.push_back(static_cast<uint8_t>(n & 0xFF));
            out_.push_back(static_cast<uint8_t>(n >> 8));
            for (size_t i = at; i < at + n; ++i) {
                out_.push_back(static_cast<uint8_t>(samples[i] & 0xFF));
                out_.push_back(static_cast<uint8_t>((samples[i] >> 8) & 0xFF));
            }
            out_.push_back(7);  // take the results
        }
        return *this;
    }
    line_script& event(uint32_t code) {
        out_.push_back(5);
        append_u32(out_, code);
        return *this;
    }
    line_script& finish() {
        out_.push_back(6);
        return *this;
    }
    // The reference lasts as long as the script object. In the chained calls below the temporary
    // lives until put has returned, so the bytes are still there to write.
    const bytes& script() const { return out_; }

private:
    bytes out_;
};

void line_receiver_seeds() {
    const std::vector<uint8_t> mdmf =
        test::mdmf_message("03140926", "2015550123", "JORDAN EXAMPLE");
    test::line_builder bell;
    bell.silence(100)
        .fsk(test::tone_plan(test::cid_standard::bell202), test::caller_id_bits(mdmf))
        .silence(200);
    put("line_receiver", "bell202-with-seizure", line_script().event(4).audio(bell.pcm()).script());
    test::line_builder v23;
    v23.silence(50)
        .dual_tone(100)
        .silence(100)
        .fsk(test::tone_plan(test::cid_standard::v23),
             test::caller_id_bits(test::sdmf_message("01020304", "5550123"), 0, 80))
        .silence(200);
    // Pieces of 777 samples end at ever different places within a 160-sample frame.
    put("line_receiver", "dt-as-then-v23-marks-only", line_script().audio(v23.pcm(), 777).script());
    // Japan's frame as spandsp's transmitter sends it (see tests/cid/japanese_message_test.cpp).
    const std::vector<uint8_t> japan{0x90, 0x81, 0x87, 0x90, 0x82, 0xc0, 0x12, 0x82, 0x0a, 0x30,
                                     0x33, 0xb1, 0xb2, 0x33, 0xb4, 0x35, 0x36, 0xb7, 0xb8, 0x09,
                                     0x84, 0x30, 0x33, 0xb1, 0x30, 0x90, 0x03, 0x98, 0x43};
    test::line_builder jp;
    jp.silence(80)
        .fsk(test::tone_plan(test::cid_standard::v23), test::uart_bits(japan, 0, 75, 4))
        .silence(200);
    // 4095 is the largest piece the target can read.
    put("line_receiver", "japan", line_script().audio(jp.pcm(), 4095).script());
    test::line_builder cw;
    cw.silence(20)
        .tone(test::sas_hz, 300, -16)
        .silence(40)
        .dual_tone(80)
        .silence(50)
        .key('D', 60)
        .silence(150)
        .fsk(test::tone_plan(test::cid_standard::bell202), test::caller_id_bits(mdmf, 0, 70))
        .silence(200);
    put("line_receiver", "call-waiting", line_script().event(5).audio(cw.pcm()).event(3).script());
    test::line_builder keys;
    keys.silence(100);
    // A std::string ends before the terminating NUL; looping over the literal itself would press
    // that as a key too.
    for (const char k : std::string("12345678#")) {
        keys.key(k, 70).silence(70);
    }
    keys.silence(300);
    // The script ends the input itself and the target finishes again after it, so this seed also
    // covers a second finish with nothing between.
    put("line_receiver", "number-then-hash-and-ring",
        line_script()
            .event(1)
            .audio(keys.pcm(), 160)
            .event(4)
            .event(7)
            .event(99)
            .finish()
            .script());
}

}  // namespace

// Returns 2 on wrong usage. The root is set and created before any seeds are made, since
// audio_file opens its temporary file there directly; apart from that the seed functions can run
// in any order, as each writes to its own subfolder.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seed_corpus OUTDIR\n");
        return 2;
    }
    out_root = argv[1];
    fs::create_directories(out_root);
    tool_seeds();
    settings_seeds();
    caller_id_seeds();
    events_seeds();
    audio_seeds();
    line_receiver_seeds();
    return 0;
}
