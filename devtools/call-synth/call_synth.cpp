// call-synth: makes the recording of an incoming call as a line recorder would capture it, and
// the line events that go with it. After a quiet start the line rings; in the pause after the
// ring the exchange sends a caller-ID message (spandsp's transmitter: Bell 202 or V.23 FSK,
// SDMF or MDMF, or Japan's DLE-framed V.23), after a dual-tone alert if asked; the handset goes
// off hook and keys are pressed (spandsp's DTMF generator); white noise lies under everything. The
// output is deterministic: the same arguments give the same file, byte for byte.
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES  // to corrupt a byte of the message as it is sent
#include <samplerate.h>
#include <sndfile.h>
#include <spandsp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "testkit/samplerate_speed.h"
#include "vornak_ktool.h"

namespace {

// All synthesis runs at this rate, that of spandsp's generators; --rate takes effect only in
// write_audio, so every position before that counts samples of 1/8000 s.
constexpr int rate = 8000;
constexpr int frame_samples = vornak::frame_samples;  // events are placed on the frame grid
// A fixed seed makes add_noise produce the same sequence on each run; changing it changes every
// noisy recording.
constexpr int noise_seed = 1791;

const char usage[] =
    "usage: call-synth [options] OUT.wav|OUT.raw\n"
    "  --standard bell202|v23|japan   FSK of the caller ID (default bell202); japan: Japan's\n"
    "                           DLE-framed message (number or its absence, no date or name)\n"
    "  --message sdmf|mdmf|none caller-ID layout (default mdmf)\n"
    "  --alert                  the dual-tone alert (2130 + 2750 Hz) 200 ms before the caller ID\n"
    "  --date MMDDHHMM          date and time field (default 03140926)\n"
    "  --number DIGITS          calling number (default 2015550123)\n"
    "  --number-absent O|P      a reason instead of the number (japan: also C, S)\n"
    "  --name TEXT              calling name, MDMF only (default JORDAN EXAMPLE)\n"
    "  --name-absent O|P        a reason instead of the name, MDMF only\n"
    "  --corrupt N              flip the lowest bit of byte N of the message as sent\n"
    "                           (0 is the type byte, the last is the checksum)\n"
    "  --keys KEYS              keys pressed after off hook (default 1234#)\n"
    "  --noise DBM0             white noise under everything (default none)\n"
    "  --cid-at SECONDS         start of the caller ID (default 1.5)\n"
    "  --rate HZ                sample rate of the file (default 8000)\n"
    "  --encoding pcm16|ulaw|alaw   (default pcm16; raw files are pcm16)\n"
    "  --events FILE            write the line events for kivo-decode --events\n";

// The defaults describe a complete call, so an output path alone is enough. The optional members
// separate "not asked for" from values that are themselves valid, such as byte 0 for corrupt or 0
// dBm0 for the noise.
struct settings {
    int standard = ADSI_STANDARD_CLASS;
    std::string message = "mdmf";
    bool alert = false;
    std::string date = "03140926";
    std::optional<std::string> number = "2015550123";
    std::optional<char> number_absent;
    std::optional<std::string> name = "JORDAN EXAMPLE";
    std::optional<char> name_absent;
    std::optional<int> corrupt;
    std::string keys = "1234#";
    std::optional<double> noise_dbm0;
    double cid_at = 1.5;
    int out_rate = rate;
    int encoding = SF_FORMAT_PCM_16;
    std::string events_path;
    std::string out_path;
};

// Marks errors in the arguments, including those found late, while the message or the keys are
// built: main prints the usage text after these and the bare message for other exceptions.
struct usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// C and S pass here whatever the standard, because --standard may still follow on the command
// line; parse narrows the letters once it has read everything.
char reason_letter(const std::string& value) {
    if (value != "O" && value != "P" && value != "C" && value != "S") {
        throw usage_error("a reason is O (unavailable) or P (private), not " + value);
    }
    return value[0];
}

settings parse(int argc, char** argv) {
    settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves the loop's own index past it, so a branch must call
        // this once. The value is not examined, which lets "--noise -40" through although it
        // begins with a dash.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw usage_error(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--standard") {
            const std::string v = value();
            if (v != "bell202" && v != "v23" && v != "japan") {
                throw usage_error("--standard is bell202, v23 or japan");
            }
            s.standard = v == "bell202" ? ADSI_STANDARD_CLASS
                         : v == "v23"   ? ADSI_STANDARD_CLIP
                                        : ADSI_STANDARD_JCLIP;
        } else if (arg == "--message") {
            s.message = value();
            if (s.message != "sdmf" && s.message != "mdmf" && s.message != "none") {
                throw usage_error("--message is sdmf, mdmf or none");
            }
        } else if (arg == "--alert") {
            s.alert = true;
        } else if (arg == "--date") {
            s.date = value();
        } else if (arg == "--number") {
            s.number = value();
        } else if (arg == "--number-absent") {
            s.number_absent = reason_letter(value());
            // The number has a default, and the Japanese and MDMF layouts look at the number
            // before the reason; without the reset they would send the default and drop the
            // reason.
            s.number.reset();
        } else if (arg == "--name") {
            s.name = value();
        } else if (arg == "--name-absent") {
            s.name_absent = reason_letter(value());
            s.name.reset();
        } else if (arg == "--corrupt") {
            s.corrupt = std::stoi(value());
        } else if (arg == "--keys") {
            s.keys = value();
        } else if (arg == "--noise") {
            s.noise_dbm0 = std::stod(value());
        } else if (arg == "--cid-at") {
            s.cid_at = std::stod(value());
        } else if (arg == "--rate") {
            s.out_rate = std::stoi(value());
        } else if (arg == "--encoding") {
            const std::string v = value();
            if (v == "pcm16") {
                s.encoding = SF_FORMAT_PCM_16;
            } else if (v == "ulaw") {
                s.encoding = SF_FORMAT_ULAW;
            } else if (v == "alaw") {
                s.encoding = SF_FORMAT_ALAW;
            } else {
                throw usage_error("--encoding is pcm16, ulaw or alaw");
            }
        } else if (arg == "--events") {
            s.events_path = value();
        } else if (arg.starts_with("-")) {
            throw usage_error("unknown option " + arg);
        } else if (s.out_path.empty()) {
            s.out_path = arg;
        } else {
            throw usage_error("one output file only");
        }
    }
    if (s.out_path.empty()) {
        throw usage_error("no output file");
    }
    // These checks depend on two options at a time, so they wait until the loop is done;
    // "--number-absent C --standard japan" is then accepted in either order.
    const bool japan = s.standard == ADSI_STANDARD_JCLIP;
    for (const std::optional<char> reason : {s.number_absent, s.name_absent}) {
        if (reason && !japan && *reason != 'O' && *reason != 'P') {
            throw usage_error("a reason is O (unavailable) or P (private)");
        }
    }
    if (japan && s.message == "sdmf") {
        throw usage_error("Japan's messages have one layout: --message mdmf or none");
    }
    return s;
}

// Rounds to the nearest whole frame, not down. With frames of 160 samples, 1.234 s is 9872 samples
// or 61.7 frames, which gives 62 frames and 9920 samples.
int to_sample(double seconds) {
    return static_cast<int>(std::lround(seconds * rate / frame_samples)) * frame_samples;
}

// Adds one field with spandsp's encoder. Its encoder doubles a length byte of 16 (an escape
// that belongs to another caller-ID system), so a 16-byte field is written here instead.
int add_field(adsi_tx_state_t* tx, uint8_t* msg, int len, uint8_t type, const std::string& body) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
    const int size = static_cast<int>(body.size());
    // Type 0 marks the SDMF body, which has no type or length byte of its own, so there is no
    // length to be doubled even when date and number come to 16 bytes. A 16-letter name, by
    // contrast, is written here as 18 bytes: type, length, text.
    if (type != 0 && size == 16) {
        msg[len++] = type;
        msg[len++] = static_cast<uint8_t>(size);
        std::memcpy(msg + len, bytes, body.size());
        return len + size;
    }
    return adsi_add_field(tx, msg, len, type, bytes, size);
}

// Each layout starts with a length of -1, which tells spandsp to begin a new message with the
// given type; later calls take the length so far and return the new one. The result excludes the
// checksum, which adsi_tx_put_message appends.
int build_message(const settings& s, adsi_tx_state_t* tx, uint8_t* msg) {
    if (s.standard == ADSI_STANDARD_JCLIP) {
        int len = adsi_add_field(tx, msg, -1, JCLIP_MDMF_CALLERID, nullptr, 0);
        if (s.number) {
            return add_field(tx, msg, len, JCLIP_CALLER_NUMBER, *s.number);
        }
        return add_field(tx, msg, len, JCLIP_ABSENCE,
                         std::string(1, s.number_absent.value_or('O')));
    }
    if (s.message == "sdmf") {
        int len = adsi_add_field(tx, msg, -1, CLASS_SDMF_CALLERID, nullptr, 0);
        // SDMF has no separate field for a reason, so the letter stands where the number would,
        // right behind the date: "03140926O" is 9 bytes, the default date and number 18.
        const std::string number =
            s.number_absent ? std::string(1, *s.number_absent) : s.number.value_or("");
        return add_field(tx, msg, len, 0, s.date + number);
    }
    // With the defaults this gives 2 bytes of type and length, then fields of 2 + 8, 2 + 10 and 2
    // + 14 bytes: 40 in all. The checksum makes it 41, so --corrupt then accepts 0 to 40.
    int len = adsi_add_field(tx, msg, -1, CLASS_MDMF_CALLERID, nullptr, 0);
    len = add_field(tx, msg, len, MCLASS_DATETIME, s.date);
    if (s.number) {
        len = add_field(tx, msg, len, MCLASS_CALLER_NUMBER, *s.number);
    } else if (s.number_absent) {
        len = add_field(tx, msg, len, MCLASS_ABSENCE1, std::string(1, *s.number_absent));
    }
    if (s.name) {
        len = add_field(tx, msg, len, MCLASS_CALLER_NAME, *s.name);
    } else if (s.name_absent) {
        len = add_field(tx, msg, len, MCLASS_ABSENCE2, std::string(1, *s.name_absent));
    }
    return len;
}

// Lays what a spandsp transmitter makes into the audio from start, a frame at a time, until it
// has no more; returns where it ended.
template <typename Transmit>
size_t lay_down(std::vector<int16_t>& audio, size_t start, Transmit transmit) {
    int16_t block[frame_samples];
    size_t at = start;
    // The loop ends on a count of zero, so transmit must run dry at some point. The last block may
    // be short, which is why the returned end need not lie on the frame grid.
    for (int n; (n = transmit(block, frame_samples)) > 0;) {
        // Grows the audio only when the block reaches past its end. New samples are zero, so a
        // start beyond the end leaves silence in between; add_keys gets its pause after off hook
        // this way. Samples already there are overwritten, not mixed.
        audio.resize(std::max(audio.size(), at + static_cast<size_t>(n)));
        std::copy_n(block, n, audio.begin() + static_cast<std::ptrdiff_t>(at));
        at += static_cast<size_t>(n);
    }
    return at;
}

// Appends the caller-ID transmission; returns where it ended.
size_t add_caller_id(const settings& s, std::vector<int16_t>& audio, size_t start) {
    // With a null first argument spandsp allocates the state itself; the deleter releases it on
    // the throwing paths below as well.
    std::unique_ptr<adsi_tx_state_t, int (*)(adsi_tx_state_t*)> tx(
        adsi_tx_init(nullptr, s.standard), adsi_tx_free);
    uint8_t msg[256] = {};
    const int len = build_message(s, tx.get(), msg);
    if (adsi_tx_put_message(tx.get(), msg, len) != len) {
        throw usage_error("the caller-ID message is too long");
    }
    if (s.corrupt) {
        // The transmitter holds the message with its checksum, ready to send.
        if (*s.corrupt < 0 || *s.corrupt >= tx->msg_len) {
            throw usage_error("--corrupt: the message has bytes 0 to " +
                              std::to_string(tx->msg_len - 1));
        }
        // The flip must come after adsi_tx_put_message. Changed in msg beforehand, the byte would
        // be covered by a checksum computed to fit it, and a receiver would see a valid message.
        tx->msg[*s.corrupt] ^= 0x01;
    }
    return lay_down(audio, start,
                    [&](int16_t* block, int n) { return adsi_tx(tx.get(), block, n); });
}

// Appends the keys, 100 ms of tone and 100 ms of pause each; returns where they ended.
size_t add_keys(const std::string& keys, std::vector<int16_t>& audio, size_t start) {
    std::unique_ptr<dtmf_tx_state_t, int (*)(dtmf_tx_state_t*)> tx(dtmf_tx_init(nullptr),
                                                                   dtmf_tx_free);
    dtmf_tx_set_timing(tx.get(), 100, 100);
    // Zero means that the whole string was queued; any other result is refused, so the file cannot
    // hold just part of the keys asked for. The default five keys take 5 x 200 ms, one second.
    if (dtmf_tx_put(tx.get(), keys.c_str(), static_cast<int>(keys.size())) != 0) {
        throw usage_error("too many keys");
    }
    return lay_down(audio, start,
                    [&](int16_t* block, int n) { return dtmf_tx(tx.get(), block, n); });
}

void add_noise(double dbm0, std::vector<int16_t>& audio) {
    std::unique_ptr<awgn_state_t, int (*)(awgn_state_t*)> noise(
        awgn_init_dbm0(nullptr, noise_seed, static_cast<float>(dbm0)), awgn_free);
    for (int16_t& x : audio) {
        // The sum is formed as an int and clamped before it is narrowed; otherwise a loud peak
        // plus noise could wrap round to the opposite sign.
        x = static_cast<int16_t>(std::clamp(x + awgn(noise.get()), -32768, 32767));
    }
}

// The ratio is output over input, so 16000 Hz gives 2.0 and twice the samples. The resampler works
// in floats, and libsamplerate's conversion back to 16 bits clips what overshoots full scale.
std::vector<int16_t> convert_rate(const std::vector<int16_t>& audio, int out_rate) {
    const std::vector<float> out = test::resampled(audio, static_cast<double>(out_rate) / rate);
    std::vector<int16_t> converted(out.size());
    src_float_to_short_array(out.data(), converted.data(), static_cast<int>(converted.size()));
    return converted;
}

void write_audio(const settings& s, const std::vector<int16_t>& audio) {
    SF_INFO info{};
    info.samplerate = s.out_rate;
    info.channels = 1;
    // The ending of the path alone selects the headerless format, and --encoding then has no
    // effect. Such a file does not record its rate, so the reader has to know it.
    const bool raw = s.out_path.ends_with(".raw");
    info.format =
        raw ? (SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE) : (SF_FORMAT_WAV | s.encoding);
    SNDFILE* file = sf_open(s.out_path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        // There is no handle after a failed open; a null one asks libsndfile for the error of that
        // attempt.
        throw std::runtime_error("cannot write " + s.out_path + ": " + sf_strerror(nullptr));
    }
    const std::vector<int16_t> samples =
        s.out_rate == rate ? audio : convert_rate(audio, s.out_rate);
    const auto written =
        sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    // Closed before the count is checked, so that the handle is released when a short write
    // throws.
    sf_close(file);
    if (written != static_cast<sf_count_t>(samples.size())) {
        throw std::runtime_error("writing " + s.out_path + " failed");
    }
}

// Two decimals lose nothing for the events: they lie on frames of 20 ms, which are whole
// hundredths of a second.
std::string seconds_text(size_t sample) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(sample) / rate);
    return text;
}

// Writes spandsp's dual-tone alert into the audio at start.
void add_alert(std::vector<int16_t>& audio, size_t start) {
    std::unique_ptr<adsi_tx_state_t, int (*)(adsi_tx_state_t*)> tx(
        adsi_tx_init(nullptr, ADSI_STANDARD_CLASS), adsi_tx_free);
    // Asks for the tone in place of a message, so none is put into this transmitter; it is
    // separate from the one that add_caller_id sets up.
    adsi_tx_send_alert_tone(tx.get());
    // The transmitter follows the tone with a pause and then its idle marks: the tone ends
    // with the first block of silence after it.
    int16_t block[frame_samples];
    size_t at = start;
    bool sounded = false;
    for (int n; (n = adsi_tx(tx.get(), block, frame_samples)) > 0;) {
        const bool silent = std::all_of(block, block + n, [](int16_t x) { return x == 0; });
        // Silence counts as the end only once something has sounded; a silent block before the
        // tone is copied like any other and the loop goes on.
        if (silent && sounded) {
            return;
        }
        sounded = sounded || !silent;
        // Samples past the end of the audio are dropped rather than appended, so the alert cannot
        // shift the caller ID that make_call places there.
        for (int i = 0; i < n && at < audio.size(); ++i) {
            audio[at++] = block[i];
        }
    }
}

void make_call(const settings& s) {
    // The ring exists only as a line event: nothing is written into the audio for it.
    const size_t ring = static_cast<size_t>(to_sample(0.1));
    std::vector<int16_t> audio(static_cast<size_t>(to_sample(s.cid_at)));
    size_t end = audio.size();
    if (s.alert) {
        // Must run before add_caller_id: end still marks where the caller ID will start, and the
        // audio still stops there. With the default start of 1.5 s the alert begins at 1.3 s.
        add_alert(audio, end - static_cast<size_t>(to_sample(0.2)));
    }
    if (s.message != "none") {
        end = add_caller_id(s, audio, end);
    }
    // The caller ID can end inside a frame, so the sum is rounded to the grid again. An end at
    // sample 25000 is 3.125 s; 0.8 s later is 3.925 s, which becomes 3.92 s.
    const size_t off_hook = static_cast<size_t>(to_sample(static_cast<double>(end) / rate + 0.8));
    end = add_keys(s.keys, audio, off_hook + static_cast<size_t>(to_sample(0.5)));
    // The closing half second is added before the noise, so the noise covers it too.
    audio.resize(end + static_cast<size_t>(to_sample(0.5)));
    if (s.noise_dbm0) {
        add_noise(*s.noise_dbm0, audio);
    }
    write_audio(s, audio);
    if (!s.events_path.empty()) {
        std::ofstream events(s.events_path);
        // A path without a slash works as well: find_last_of then returns npos, and adding 1 wraps
        // it to 0, which keeps the whole name.
        events << "# Line events of " << s.out_path.substr(s.out_path.find_last_of('/') + 1)
               << ", for kivo-decode --events\n"
               << seconds_text(ring) << ":ringing\n"
               << seconds_text(off_hook) << ":off-hook\n";
        // One test after the writes also catches a failed open, since output to a stream in a
        // failed state does nothing.
        if (!events) {
            throw std::runtime_error("cannot write " + s.events_path);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        make_call(parse(argc, argv));
        return 0;
    } catch (const usage_error& e) {
        std::fprintf(stderr, "call-synth: %s\n%s", e.what(), usage);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "call-synth: %s\n", e.what());
    }
    return 1;
}
