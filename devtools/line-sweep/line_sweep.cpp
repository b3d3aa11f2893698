// The line receiver's decode table beside spandsp's caller-ID receiver (adsi_rx), minimodem
// (multimon-ng for DTMF) and the tool with vornak_cid's receiver, on the same files; then the
// long count of false caller IDs and false alerts over programmes of speech, music, keys and
// noise. Prints Markdown tables.
//
// Usage: line_sweep [--trials N] [--hours H] [--jobs J] [--speech DIR] [--work DIR] [--keep]
// (--keep: the files of the trials the line receiver misses stay in the work folder, named on
// standard error)
//
// Each trial is one call from spandsp's transmitter (a different number each time) between
// silences (100 ms plus a random 0-19 ms before, 300 ms after), written as a WAV file and then
// impaired by sox as the row says: an echo 6 dB down (sox's echo), a speed offset (sox's speed)
// or 20 dB of gain into the clipper (sox's vol), and on top white noise at a signal-to-noise
// ratio (sox's whitenoise, against the level of one tone of the call, over the whole file). Every
// receiver reads the same impaired file. A receiver counts when it delivers exactly what was sent:
// the line receiver a message that passes its check with every byte; spandsp the message without
// its checksum (Japan: the frame without parity bits and CRC; DTMF: the keys); minimodem and
// multimon-ng the bytes or keys in order somewhere in what they print; the tool with vornak_cid's
// receiver, which it is told the ringing event before the file, a message whose checksum holds.
//
// The programmes: espeak-ng's speech from DIR (WAV files, resampled by sox to 8000 Hz, played at
// three levels), and the tests' synthetic speech, music, keys and noise, each for H hours.
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testkit/programme_signals.h"
#include "testkit/spandsp_line_caller_id.h"
#include "vornak_cid.h"
#include "vornak_ktool.h"

namespace {

namespace fs = std::filesystem;
using test::adsi_form;
using audio = std::vector<int16_t>;
using bytes = std::vector<uint8_t>;

constexpr int rate = 8000;

// --- files and processes -----------------------------------------------------------------

void write_wav(const fs::path& path, const audio& a) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) {
        throw std::runtime_error("cannot write " + path.string());
    }
    sf_write_short(f, a.data(), static_cast<sf_count_t>(a.size()));
    sf_close(f);
}

audio read_wav(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) {
        return {};
    }
    audio a(static_cast<size_t>(info.frames * info.channels));
    sf_read_short(f, a.data(), static_cast<sf_count_t>(a.size()));
    sf_close(f);
    if (info.channels > 1) {
        for (size_t i = 0; i < a.size() / static_cast<size_t>(info.channels); ++i) {
            a[i] = a[i * static_cast<size_t>(info.channels)];
        }
        a.resize(a.size() / static_cast<size_t>(info.channels));
    }
    return a;
}

bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

std::string output_of(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) {
        out.append(buffer, n);
    }
    pclose(p);
    return out;
}

std::string quoted(const fs::path& p) {
    std::string out(1, '\'');
    out += p.string();
    out += '\'';
    return out;
}

// --- the calls ------------------------------------------------------------------------------

struct call {
    audio samples;
    bytes sent;
    float level_dbm0;
};

call make_call(adsi_form form, int trial, float level, std::mt19937& rng) {
    const std::string number = std::to_string(2015500000 + 7919 * trial % 100000);
    bytes body;
    if (form == adsi_form::japan) {
        body = test::japan_body("03" + number.substr(2));
    } else if (form == adsi_form::dtmf) {
        body = test::dtmf_body('A', number, 'C');
    } else {
        body = test::mdmf_body(form, "03140926", number, "JORDAN EXAMPLE");
    }
    test::adsi_transmission t = test::adsi_transmit(form, body, level);
    call c;
    c.sent = t.sent;
    c.level_dbm0 = level;
    c.samples.assign(800 + std::uniform_int_distribution<size_t>(0, 159)(rng), 0);
    c.samples.insert(c.samples.end(), t.samples.begin(), t.samples.end());
    c.samples.resize(c.samples.size() + 2400, 0);
    return c;
}

// A row of the table: the level of the call and what sox does to the file.
struct condition {
    std::string name;
    float level_dbm0 = -20;
    float snr_db = 0;  // 0: no noise
    int echo_ms = 0;
    double speed = 1.0;
    bool clipped = false;
};

std::vector<condition> conditions() {
    std::vector<condition> out;
    for (const float level : {-4.0F, -12.0F, -20.0F, -30.0F, -40.0F}) {
        out.push_back({std::to_string(static_cast<int>(level)) + " dBm0", level});
    }
    for (const float snr : {20.0F, 12.0F, 8.0F, 6.0F}) {
        out.push_back({"-20 dBm0, S/N " + std::to_string(static_cast<int>(snr)) + " dB", -20, snr});
    }
    for (const int echo : {10, 20, 40, 60}) {
        out.push_back({"echo 6 dB down, " + std::to_string(echo) + " ms", -20, 0, echo});
    }
    out.push_back({"echo 20 ms and S/N 12 dB", -20, 12, 20});
    out.push_back({"-40 dBm0, S/N 20 dB", -40, 20});
    out.push_back({"2 % fast", -20, 0, 0, 1.02});
    out.push_back({"2 % slow", -20, 0, 0, 0.98});
    out.push_back({"20 dB into the clipper", -20, 0, 0, 1.0, true});
    return out;
}

// The sox command that turns clean.wav into line.wav for the condition: the echo, the speed
// and the clipper act on the call, and the line's noise comes on top of what they leave.
std::string impair(const condition& c, const fs::path& clean, const fs::path& noise,
                   double noise_rms, double noise_offset, size_t samples, const fs::path& line) {
    std::string effects;
    if (c.echo_ms > 0) {
        effects += " echo 1 1 " + std::to_string(c.echo_ms) + " 0.5";
    }
    if (c.speed != 1.0) {
        effects += " speed " + std::to_string(c.speed) + " rate 8000";
    }
    if (c.clipped) {
        effects += " vol 20dB";
    }
    if (c.snr_db <= 0) {
        return "sox -V1 -D " + quoted(clean) + " -b 16 " + quoted(line) + effects;
    }
    // The noise file scaled from its own RMS to the burst's level less the S/N (the level of a
    // tone: each FSK tone, each DTMF tone), as long as the call after its effects.
    const double signal_rms = 22826.36 * std::pow(10.0, c.level_dbm0 / 20.0) / std::sqrt(2.0);
    const double vol = signal_rms * std::pow(10.0, -c.snr_db / 20.0) / noise_rms;
    const double seconds = static_cast<double>(samples) / rate + c.echo_ms / 1000.0 + 0.1;
    char noise_part[512];
    std::snprintf(noise_part, sizeof noise_part, "\"|sox -V1 %s -p trim %.4f %.4f vol %.6f\"",
                  quoted(noise).c_str(), noise_offset, seconds, vol);
    const std::string call_part = "\"|sox -V1 -D " + quoted(clean) + " -p" + effects + "\"";
    // -v 1 for each input: sox -m would halve both otherwise.
    return "sox -V1 -D -m -v 1 " + call_part + " -v 1 " + noise_part + " -b 16 " + quoted(line);
}

// --- the receivers --------------------------------------------------------------------------

bool ours(const audio& a, const call& c, adsi_form form) {
    vornak_cid::line_receiver r;
    r.samples(a);
    r.finish();
    while (auto x = r.next()) {
        if (vornak_cid::outcome_of(*x) != vornak_cid::verdict::ok) {
            continue;
        }
        if (const auto* f = std::get_if<vornak_cid::line_fsk_message>(&x->what)) {
            if (f->message.bytes == c.sent) {
                return true;
            }
        } else if (const auto* j = std::get_if<vornak_cid::line_japanese_message>(&x->what)) {
            if (j->message.bytes == c.sent) {
                return true;
            }
        } else if (const auto* d = std::get_if<vornak_cid::line_dtmf_message>(&x->what)) {
            if (form == adsi_form::dtmf &&
                d->message.keys == std::string(c.sent.begin(), c.sent.end())) {
                return true;
            }
        }
    }
    return false;
}

bytes spandsp_expects(adsi_form form, const bytes& sent) {
    if (form == adsi_form::dtmf) {
        return sent;
    }
    if (form == adsi_form::japan) {
        bytes out;
        for (size_t i = 0; i + 2 < sent.size(); ++i) {
            out.push_back(static_cast<uint8_t>(sent[i] & 0x7F));
        }
        return out;
    }
    return bytes(sent.begin(), sent.end() - 1);  // its receiver drops the checksum
}

bool spandsp(const audio& a, const call& c, adsi_form form) {
    const bytes expected = spandsp_expects(form, c.sent);
    for (const bytes& m : test::adsi_receive_form(form, a)) {
        if (m == expected) {
            return true;
        }
    }
    return false;
}

bool contains(const std::string& haystack, const bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                       [](char h, uint8_t n) { return static_cast<uint8_t>(h) == n; }) !=
           haystack.end();
}

bool peer(const fs::path& line, const call& c, adsi_form form) {
    if (form == adsi_form::dtmf) {
        const std::string out = output_of("sox -V1 " + quoted(line) +
                                          " -t raw -r 22050 -e signed -b 16 -c 1 - | "
                                          "multimon-ng -q -t raw -a DTMF - 2>/dev/null");
        std::string keys;
        for (size_t at = out.find("DTMF: "); at != std::string::npos;
             at = out.find("DTMF: ", at + 1)) {
            keys += out[at + 6];
        }
        return contains(keys, c.sent);
    }
    const std::string tones = form == adsi_form::bell202 ? "" : " -M 1300 -S 2100";
    return contains(
        output_of("minimodem --rx -q" + tones + " -f " + quoted(line) + " 1200 2>/dev/null"),
        c.sent);
}

// The tool through its public interface, its sink feeding vornak_cid's receiver, told of the
// ringing before the call as a host would be.
class tool_sink final : public IKivoToolSink {
public:
    vornak_cid::receiver ids;
    int32_t query_gain_bypass() override { return 1; }
    void on_dtmf_digit(uint32_t d) override { ids.key(d); }
    void on_cid_carrier() override { ids.carrier(); }
    void on_cid_byte(uint32_t b) override { ids.byte(b); }
};

bool tool(const audio& a, const call& c, adsi_form form) {
    tool_sink sink;
    IKivoTool* t = create_vornak_ktool(&sink, 0);
    sink.ids.line_event(vornak::event_plug_in);
    t->handle_event(vornak::event_plug_in);
    sink.ids.line_event(vornak::event_ringing);
    t->handle_event(vornak::event_ringing);
    int16_t frame[vornak::frame_samples];
    for (size_t at = 0; at + vornak::frame_samples <= a.size(); at += vornak::frame_samples) {
        std::copy_n(a.begin() + static_cast<std::ptrdiff_t>(at), vornak::frame_samples, frame);
        t->handle_record_wave(frame, vornak::frame_bytes);
        sink.ids.end_frame();
    }
    sink.ids.finish();
    t->release();
    while (auto r = sink.ids.next()) {
        if (const auto* f = std::get_if<vornak_cid::fsk_message>(&r->what)) {
            if (f->outcome == vornak_cid::verdict::ok && f->bytes == c.sent) {
                return true;
            }
        } else if (const auto* d = std::get_if<vornak_cid::dtmf_message>(&r->what)) {
            if (form == adsi_form::dtmf && d->outcome == vornak_cid::verdict::ok &&
                d->keys == std::string(c.sent.begin(), c.sent.end())) {
                return true;
            }
        }
    }
    return false;
}

// --- the decode table -----------------------------------------------------------------------

struct tally {
    std::atomic<int> ours{0};
    std::atomic<int> spandsp{0};
    std::atomic<int> peer{0};
    std::atomic<int> tool{0};
};

void parallel(int jobs, int count, const std::function<void(int)>& work) {
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j) {
        threads.emplace_back([&] {
            for (int i = next++; i < count; i = next++) {
                work(i);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
}

// --keep: the files of the trials the line receiver misses stay in the work folder.
bool keep_misses = false;

void decode_table(int trials, int jobs, const fs::path& work) {
    fs::create_directories(work);
    const fs::path noise = work / "noise.wav";
    if (!fs::exists(noise) &&
        !run("sox -V1 -R -n -r 8000 -c 1 -b 16 " + quoted(noise) + " synth 600 whitenoise")) {
        throw std::runtime_error("sox could not make the noise");
    }
    double noise_rms = 0;
    for (const int16_t v : read_wav(noise)) {
        noise_rms += static_cast<double>(v) * v;
    }
    noise_rms = std::sqrt(noise_rms / (600.0 * rate));
    const std::vector<condition> rows = conditions();
    for (const adsi_form form :
         {adsi_form::bell202, adsi_form::v23, adsi_form::japan, adsi_form::dtmf}) {
        std::printf("\n### %s%s, %d trials a cell\n\n", test::form_name(form),
                    form == adsi_form::dtmf ? " (A number C)" : "", trials);
        const char* peer_name = form == adsi_form::dtmf ? "multimon-ng" : "minimodem";
        std::printf("| condition | line receiver | spandsp adsi_rx | %s | the tool |\n", peer_name);
        std::printf("|---|---|---|---|---|\n");
        for (size_t index = 0; index < rows.size(); ++index) {
            const condition& row = rows[index];
            tally t;
            parallel(jobs, trials, [&](int trial) {
                std::mt19937 rng(static_cast<unsigned>(1000 * trial + 7));
                const call c = make_call(form, trial, row.level_dbm0, rng);
                const std::string stem = std::to_string(static_cast<int>(form)) + "-" +
                                         std::to_string(index) + "-" + std::to_string(trial);
                const fs::path clean = work / (stem + "-clean.wav");
                const fs::path line = work / (stem + "-line.wav");
                write_wav(clean, c.samples);
                const double offset = std::uniform_real_distribution<>(0, 590)(rng);
                if (!run(impair(row, clean, noise, noise_rms, offset, c.samples.size(), line))) {
                    return;
                }
                const audio a = read_wav(line);
                const bool found = ours(a, c, form);
                t.ours += found ? 1 : 0;
                t.spandsp += spandsp(a, c, form) ? 1 : 0;
                t.peer += peer(line, c, form) ? 1 : 0;
                t.tool += tool(a, c, form) ? 1 : 0;
                fs::remove(clean);
                if (found || !keep_misses) {
                    fs::remove(line);
                } else {
                    std::fprintf(stderr, "line_sweep: the line receiver missed %s (%s)\n",
                                 line.c_str(), row.name.c_str());
                }
            });
            std::printf("| %s | %d/%d | %d/%d | %d/%d | %d/%d |\n", row.name.c_str(), t.ours.load(),
                        trials, t.spandsp.load(), trials, t.peer.load(), trials, t.tool.load(),
                        trials);
            std::fflush(stdout);
        }
    }
}

// --- the programmes -------------------------------------------------------------------------

struct false_counts {
    long caller_ids_ok = 0;  // messages or DTMF caller IDs that pass their checks: false
    long failed_checks = 0;  // messages that fail them
    long stray = 0;
    long dual_tone = 0;
    long sas = 0;
    long acknowledgements = 0;
    long spandsp_messages = 0;  // delivered by adsi_rx (Bell 202, V.23, Japan together)
    double seconds = 0;
};

void count(const audio& a, false_counts& n) {
    vornak_cid::line_receiver r;
    r.samples(a);
    r.finish();
    while (auto x = r.next()) {
        if (const auto* al = std::get_if<vornak_cid::alert_signal>(&x->what)) {
            (al->kind == vornak_cid::alert_kind::dual_tone ? n.dual_tone : n.sas) += 1;
        } else if (std::holds_alternative<vornak_cid::acknowledgement>(x->what)) {
            ++n.acknowledgements;
        } else if (std::holds_alternative<vornak_cid::stray_bytes>(x->what)) {
            ++n.stray;
        } else if (vornak_cid::outcome_of(*x) == vornak_cid::verdict::ok) {
            ++n.caller_ids_ok;
        } else {
            ++n.failed_checks;
        }
    }
    for (const adsi_form form : {adsi_form::bell202, adsi_form::v23, adsi_form::japan}) {
        n.spandsp_messages += static_cast<long>(test::adsi_receive_form(form, a).size());
    }
    n.seconds += static_cast<double>(a.size()) / rate;
}

std::vector<audio> espeak_speech(const fs::path& folder, const fs::path& work) {
    std::vector<audio> out;
    if (!fs::is_directory(folder)) {
        return out;
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().extension() == ".wav") {
            files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        // Three levels: a quiet, a normal and a loud talker (peaks at -18, -8 and -1 dBFS).
        for (const int peak : {-18, -8, -1}) {
            const fs::path at8k =
                work / ("speech-" + std::to_string(-peak) + "-" + f.stem().string() + ".wav");
            if (run("sox -V1 " + quoted(f) + " -r 8000 -c 1 -b 16 " + quoted(at8k) + " norm " +
                    std::to_string(peak))) {
                out.push_back(read_wav(at8k));
                fs::remove(at8k);
            }
        }
    }
    return out;
}

void programmes(double hours, int jobs, const fs::path& speech_folder, const fs::path& work) {
    struct programme {
        std::string name;
        std::function<audio(double, unsigned)> make;
    };
    const std::vector<programme> synthetic = {
        {"speech (synthetic voiced)", test::speech_programme},
        {"music (synthetic)", test::music_programme},
        {"keys (digits, *, #)", test::keys_programme},
        {"noise", test::noise_programme},
    };
    std::printf("\n### False caller IDs and alerts\n\n");
    std::printf(
        "| programme | hours | caller IDs passing their check | failed checks | stray "
        "| CAS / DT-AS | SAS | acknowledgements | spandsp adsi_rx messages |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    const auto print = [](const std::string& name, const false_counts& n) {
        std::printf("| %s | %.2f | %ld | %ld | %ld | %ld | %ld | %ld | %ld |\n", name.c_str(),
                    n.seconds / 3600, n.caller_ids_ok, n.failed_checks, n.stray, n.dual_tone, n.sas,
                    n.acknowledgements, n.spandsp_messages);
        std::fflush(stdout);
    };
    // espeak-ng's speech: its files played again and again until the hours are full.
    const std::vector<audio> spoken = espeak_speech(speech_folder, work);
    if (!spoken.empty()) {
        false_counts n;
        for (size_t i = 0; n.seconds < hours * 3600; ++i) {
            count(spoken[i % spoken.size()], n);
        }
        print("speech (espeak-ng, " + std::to_string(spoken.size()) + " files)", n);
    }
    // The synthetic programmes in ten-minute parts, side by side.
    constexpr double part = 600;
    const int parts = std::max(1, static_cast<int>(std::ceil(hours * 3600 / part)));
    for (const programme& p : synthetic) {
        std::vector<false_counts> counts(static_cast<size_t>(parts));
        parallel(jobs, parts, [&](int i) {
            count(p.make(part, static_cast<unsigned>(7001 + i)), counts[static_cast<size_t>(i)]);
        });
        false_counts total;
        for (const false_counts& c : counts) {
            total.caller_ids_ok += c.caller_ids_ok;
            total.failed_checks += c.failed_checks;
            total.stray += c.stray;
            total.dual_tone += c.dual_tone;
            total.sas += c.sas;
            total.acknowledgements += c.acknowledgements;
            total.spandsp_messages += c.spandsp_messages;
            total.seconds += c.seconds;
        }
        print(p.name, total);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int trials = 20;
    double hours = 1;
    int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 2));
    fs::path speech = "build/dtmf-sweep/speech";
    fs::path work = "build/line-sweep/work";
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--keep") {
            keep_misses = true;
            --i;
        } else if (i + 1 >= argc) {
            std::fprintf(stderr, "line_sweep: %s without its value\n", a.c_str());
            return 2;
        } else if (a == "--trials") {
            trials = std::atoi(argv[i + 1]);
        } else if (a == "--hours") {
            hours = std::atof(argv[i + 1]);
        } else if (a == "--jobs") {
            jobs = std::max(1, std::atoi(argv[i + 1]));
        } else if (a == "--speech") {
            speech = argv[i + 1];
        } else if (a == "--work") {
            work = argv[i + 1];
        } else {
            std::fprintf(stderr, "line_sweep: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    try {
        std::printf("## The line receiver beside spandsp, minimodem and the tool\n");
        decode_table(trials, jobs, work);
        programmes(hours, jobs, speech, work);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "line_sweep: %s\n", e.what());
        return 1;
    }
}
