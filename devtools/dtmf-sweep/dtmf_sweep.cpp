// Measures the DTMF detector against the usual receiver criteria, on hook and off hook, with
// spandsp's dtmf_rx run on the very same signals for comparison: frequency offsets, twist, level,
// tone and pause durations, white noise, and false keys on speech. Prints Markdown tables.
//
// Usage: dtmf_sweep [SPEECH_FOLDER]   (the .wav files there are resampled to 8000 Hz)
//
// Every trial is one key between two stretches of silence (100 ms plus a random 0-19.9 ms, so
// that the key falls anywhere against the 20 ms frames), with random tone phases; a trial
// succeeds when the receiver reports exactly the keys sent. The random numbers have a fixed seed.
#include <sndfile.h>
#include <spandsp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "dsp/dtmf_decoder.h"
#include "testkit/dtmf_signal.h"
#include "testkit/samplerate_speed.h"

namespace {

using audio = std::vector<int16_t>;
constexpr int rate = 8000;
constexpr int repeats = 8;  // trials per key and condition: 128 per table cell

// Rounds to the nearest sample: 23 ms is 184 samples.
size_t ms(double milliseconds) {
    return static_cast<size_t>(std::lround(milliseconds * rate / 1000));
}

// --- receivers -----------------------------------------------------------------------------

std::string run_ours(const audio& a, uint8_t offhook) {
    vornak::dtmf_decoder d;
    d.init();
    std::string keys;
    int16_t frame[vornak::frame_samples];
    for (size_t start = 0; start < a.size(); start += vornak::frame_samples) {
        // The frame is cleared first so that a short last piece is filled up with silence, not
        // with samples of the frame before.
        std::fill(std::begin(frame), std::end(frame), int16_t{0});
        std::copy_n(a.begin() + static_cast<std::ptrdiff_t>(start),
                    std::min<size_t>(vornak::frame_samples, a.size() - start), frame);
        uint16_t code = 0;
        if (d.detect_frame(frame, &code, offhook)) {
            // The code the decoder reports is an index into test::dtmf_keys, the string that row
            // also takes its expected keys from.
            keys += test::dtmf_keys[code];
        }
    }
    return keys;
}

// spandsp's digit callback. The user pointer is the string given to dtmf_rx_init; digits are
// appended by length, because one run can deliver them in several calls.
void collect(void* user, const char* digits, int len) {
    static_cast<std::string*>(user)->append(digits, static_cast<size_t>(len));
}

std::string run_spandsp(const audio& a) {
    std::string keys;
    // The receiver keeps the address of keys, so the string must stay in place until dtmf_rx_free.
    dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, collect, &keys);
    for (size_t start = 0; start < a.size(); start += vornak::frame_samples) {
        // Fed in pieces of the same size as ours, except that a short last piece is passed as it
        // is, without padding.
        dtmf_rx(rx, a.data() + start,
                static_cast<int>(std::min<size_t>(vornak::frame_samples, a.size() - start)));
    }
    dtmf_rx_free(rx);
    return keys;
}

struct receiver {
    const char* name;
    std::function<std::string(const audio&)> run;
};
// The order here is the order of the columns: header, row and speech all walk this array, so a new
// entry gets its column in every table without other changes.
const receiver receivers[] = {
    {"ours on hook", [](const audio& a) { return run_ours(a, 0); }},
    {"ours off hook", [](const audio& a) { return run_ours(a, 1); }},
    {"spandsp", run_spandsp},
};

// --- signals -------------------------------------------------------------------------------

std::mt19937 rng(20240611);

double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

// One key press and the pause behind it. A pause of 0 is enough for the last press, as build adds
// 100 ms of silence at the end.
struct burst {
    test::key_tone tone;
    double on_ms;
    double off_ms;
};

// Silence, the bursts, silence; with white noise of the given level over all of it when
// noise_dbm0 is above -100.
audio build(const std::vector<burst>& bursts, double noise_dbm0 = -200) {
    // The extra 0 to 159 samples cover one frame of 160, up to 19.9 ms, in steps of a single
    // sample.
    test::mix m(ms(100) + std::uniform_int_distribution<size_t>(0, 159)(rng));
    // Taken by copy, because the phases are filled in here; values that the caller put in them are
    // overwritten.
    for (burst b : bursts) {
        b.tone.row_phase = uniform(0, 2 * std::numbers::pi);
        b.tone.col_phase = uniform(0, 2 * std::numbers::pi);
        // The present end of the mix is the start of the tone, so the presses follow one another
        // without overlap.
        test::add_key(m, m.size(), ms(b.on_ms), b.tone);
        m.resize(m.size() + ms(b.off_ms));
    }
    m.resize(m.size() + ms(100));
    if (noise_dbm0 > -100) {
        // The noise seed, 1 to 100000, is drawn from rng: it differs from trial to trial yet
        // repeats from run to run. Without noise nothing is drawn.
        awgn_state_t* noise = awgn_init_dbm0(nullptr, static_cast<int>(rng() % 100000) + 1,
                                             static_cast<float>(noise_dbm0));
        for (double& v : m) {
            // Added while the mix is still in doubles, so that key and noise are turned into 16
            // bits together, once.
            v += awgn(noise);
        }
        awgn_free(noise);
    }
    return test::to_pcm(m);
}

// --- tables --------------------------------------------------------------------------------

struct score {
    int right = 0, trials = 0;
};

// Needs at least one trial, since it divides by their number. Rounding is to whole percent: 127 of
// 128 prints as 99 %, so 100 % at 128 trials means no miss.
std::string percent(const score& s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f %%", 100.0 * s.right / s.trials);
    return text;
}

void header(const char* title, const char* first_column, const char* note) {
    std::printf("\n### %s\n\n%s\n\n| %s |", title, note, first_column);
    for (const receiver& r : receivers) {
        std::printf(" %s |", r.name);
    }
    // The first rule belongs to the label column; the loop adds one for each receiver, which
    // Markdown needs to match the heading.
    std::printf("\n|---|");
    for (size_t i = 0; i < std::size(receivers); ++i) {
        std::printf("---|");
    }
    std::printf("\n");
}

// One table row: the share of trials, over all sixteen keys, in which each receiver reports
// exactly what make_expected says for the signals that make_bursts gives.
void row(const std::string& label, const std::function<std::vector<burst>(char)>& make_bursts,
         double noise_dbm0 = -200, int count = 1) {
    score scores[std::size(receivers)];
    for (int rep = 0; rep < repeats; ++rep) {
        for (const char* k = test::dtmf_keys; *k != '\0'; ++k) {
            // Built once for each trial and handed to all receivers, so differences between
            // columns come from the receivers and not from other phases or noise.
            const audio a = build(make_bursts(*k), noise_dbm0);
            // With a count of 2 the key 5 must come out as "55". A single "5", when both presses
            // are taken for one, fails, and so does any additional key.
            const std::string expected(static_cast<size_t>(count), *k);
            for (size_t i = 0; i < std::size(receivers); ++i) {
                scores[i].right += receivers[i].run(a) == expected ? 1 : 0;
                scores[i].trials += 1;
            }
        }
    }
    std::printf("| %s |", label.c_str());
    for (const score& s : scores) {
        std::printf(" %s |", percent(s).c_str());
    }
    std::printf("\n");
}

test::key_tone tone(char k, double row_dbm0 = -10, double col_dbm0 = -10) {
    return {.key = k, .row_dbm0 = row_dbm0, .col_dbm0 = col_dbm0};
}

void frequency_offsets() {
    header("Frequency offset", "offset of both tones",
           "Keys at -10 dBm0 a tone, 100 ms on. A receiver should take +-1.5 % and refuse "
           "+-3.5 %: the higher the figure at 3.5 %, the worse.");
    for (double pct : {-5.0, -3.5, -2.5, -2.0, -1.5, 0.0, 1.5, 2.0, 2.5, 3.5, 5.0}) {
        char label[32];
        std::snprintf(label, sizeof label, "%+.1f %%", pct);
        row(label, [pct](char k) {
            test::key_tone t = tone(k);
            // The offset is a fraction, so 1.5 % becomes 0.015, and both tones move the same way
            // by the same share. The 0 % row shows the result without any shift.
            t.row_offset = t.col_offset = pct / 100;
            return std::vector<burst>{{t, 100, 0}};
        });
    }
}

void twist() {
    header("Twist", "high group minus low group",
           "The louder tone at -8 dBm0, 100 ms on. Negative: the low (row) tone is louder.");
    for (double db : {-14.0, -12.0, -11.0, -10.0, -9.0, -8.0, -6.0, -4.0, 0.0, 4.0, 6.0, 8.0, 9.0,
                      10.0, 11.0, 12.0, 14.0}) {
        char label[32];
        std::snprintf(label, sizeof label, "%+.0f dB", db);
        row(label, [db](char k) {
            // The louder tone stays at -8 dBm0 and the other is lowered. At +6 dB the column has
            // -8 and the row -14; at -6 dB the row has -8 and the column -14; at 0 both have -8.
            const double row_level = db > 0 ? -8 - db : -8;
            const double col_level = db > 0 ? -8 : -8 + db;
            return std::vector<burst>{{tone(k, row_level, col_level), 100, 0}};
        });
    }
}

void levels() {
    header("Level", "level of each tone", "100 ms on, no twist.");
    for (double dbm0 : {3.0, 0.0, -5.0, -10.0, -20.0, -25.0, -27.0, -28.0, -29.0, -30.0, -32.0,
                        -35.0, -40.0, -45.0}) {
        char label[32];
        std::snprintf(label, sizeof label, "%+.0f dBm0", dbm0);
        row(label, [dbm0](char k) { return std::vector<burst>{{tone(k, dbm0, dbm0), 100, 0}}; });
    }
}

void tone_durations() {
    header("Tone duration", "tone on",
           "Keys at -10 dBm0 a tone. A receiver should refuse 23 ms (or less) and take 40 ms.");
    for (double on : {20.0, 23.0, 30.0, 35.0, 40.0, 45.0, 50.0, 55.0, 60.0, 70.0}) {
        char label[32];
        std::snprintf(label, sizeof label, "%.0f ms", on);
        row(label, [on](char k) { return std::vector<burst>{{tone(k), on, 0}}; });
    }
}

void pause_durations() {
    header("Pause duration", "tone / pause",
           "The same key twice at -10 dBm0 a tone; right means both presses reported. A "
           "receiver should tell the presses apart at a 40 ms pause.");
    struct timing {
        double on, off;
    };
    for (const timing t : std::vector<timing>{{60, 10},
                                              {60, 20},
                                              {60, 23},
                                              {60, 30},
                                              {60, 40},
                                              {60, 50},
                                              {60, 60},
                                              {40, 40},
                                              {50, 50},
                                              {70, 70}}) {
        char label[32];
        std::snprintf(label, sizeof label, "%.0f / %.0f ms", t.on, t.off);
        // The count of 2 makes row expect both presses. The noise level before it has to be
        // written out to reach that argument; -200 is build's value for no noise.
        row(
            label,
            [t](char k) {
                return std::vector<burst>{{tone(k), t.on, t.off}, {tone(k), t.on, 0}};
            },
            -200, 2);
    }
}

void white_noise() {
    header("White noise", "signal to noise",
           "Keys at -10 dBm0 a tone (-7 dBm0 together), 100 ms on, white noise over the whole "
           "band and the whole signal; the ratio is of the key's power to the noise power.");
    for (double snr : {30.0, 24.0, 20.0, 18.0, 15.0, 12.0, 10.0, 8.0, 6.0, 3.0}) {
        char label[32];
        std::snprintf(label, sizeof label, "%.0f dB", snr);
        // Two tones of equal power are 3 dB above one, hence -7 from -10 each. For a ratio of 20
        // dB the noise is set to -7 - 20 = -27 dBm0.
        row(
            label,
            [](char k) {
                return std::vector<burst>{{tone(k), 100, 0}};
            },
            -7 - snr);
    }
}

// --- speech --------------------------------------------------------------------------------

audio read_speech(const std::filesystem::path& file) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (f == nullptr) {
        // A file that cannot be opened gives empty audio, not an error: its row shows 0 s and no
        // keys, and the run goes on. Failed resampling below ends the same way.
        return {};
    }
    std::vector<float> in(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, in.data(), info.frames);
    sf_close(f);
    std::vector<float> mono(static_cast<size_t>(info.frames));
    for (size_t i = 0; i < mono.size(); ++i) {
        // Samples are interleaved by channel, and the first channel alone is kept: in a stereo
        // file, sample 2 is read from index 4.
        mono[i] = in[i * static_cast<size_t>(info.channels)];
    }
    std::vector<float> out;
    try {
        out = test::resampled(mono, static_cast<double>(rate) / info.samplerate);
    } catch (const std::runtime_error&) {
        return {};
    }
    // Peaks to -3 dB of full scale: a loud talker; the detector scales frames to one level
    // anyway, so only the quiet-frame and confirmation sums see the level.
    float peak = 1e-9f;
    for (float v : out) {
        peak = std::max(peak, std::fabs(v));
    }
    audio pcm(out.size());
    // With a peak of 0.5 the gain is about 46339, which brings that peak to about 23170. No sample
    // exceeds the peak, so the rounding below stays within 16 bits without a clamp.
    const double gain = 0.7071 * 32767 / peak;
    for (size_t i = 0; i < out.size(); ++i) {
        pcm[i] = static_cast<int16_t>(std::lround(out[i] * gain));
    }
    return pcm;
}

void speech(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    // A missing folder is treated like an empty one: a note is printed in place of the table, and
    // the measurements before it stand.
    if (std::filesystem::is_directory(folder)) {
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            if (e.path().extension() == ".wav") {
                files.push_back(e.path());
            }
        }
    }
    // Directory order is unspecified; sorting keeps the rows in the same order from run to run.
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::printf("\n(no speech in %s: talk-off not measured)\n", folder.c_str());
        return;
    }
    header("False keys on speech", "voice (length)",
           "Synthetic speech (espeak-ng), peaks at -3 dBFS; keys reported, which are all false.");
    size_t total_samples = 0;
    size_t totals[std::size(receivers)] = {};
    for (const auto& file : files) {
        const audio a = read_speech(file);
        total_samples += a.size();
        std::printf("| %s (%.0f s) |", file.stem().c_str(), static_cast<double>(a.size()) / rate);
        for (size_t i = 0; i < std::size(receivers); ++i) {
            const std::string keys = receivers[i].run(a);
            totals[i] += keys.size();
            // The figure counts every key reported, while the text after it is cut to the first
            // twelve, which keeps a bad row readable.
            std::printf(" %zu%s%s |", keys.size(), keys.empty() ? "" : ": ",
                        keys.substr(0, 12).c_str());
        }
        std::printf("\n");
    }
    std::printf("| all (%.1f min) |", static_cast<double>(total_samples) / rate / 60);
    for (size_t t : totals) {
        std::printf(" %zu |", t);
    }
    std::printf("\n");
}

}  // namespace

// Prints figures and returns 0 whatever they are, so a poor result has to be read from the tables.
// The order of the calls decides which random numbers each table gets; speech draws none.
int main(int argc, char** argv) {
    std::printf(
        "## DTMF receiver measurements\n\nShare of trials with exactly the keys sent, "
        "%d trials a row (every key %d times).\n",
        16 * repeats, repeats);
    frequency_offsets();
    twist();
    levels();
    tone_durations();
    pause_durations();
    white_noise();
    // Without an argument the folder "speech" is looked for in the current directory.
    speech(argc > 1 ? argv[1] : "speech");
    return 0;
}
