/*
 * Synthesizes long stretches of speech-like sound, music, key presses and noise from a seed. Each
 * programme creates its own random generator and draws from it levels, lengths, pitches and
 * pauses, lays the sounds into a floating-point buffer and converts that to 16-bit samples at the
 * end. Speech and music are scaled to a drawn level by their RMS, while keys and noise get their
 * level as they are generated. Since the draws share one engine, adding, removing or reordering
 * one changes the audio that follows it.
 */
#include "testkit/programme_signals.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "testkit/dtmf_signal.h"

namespace test {
namespace {

constexpr double rate = 8000.0;

// Distributions are made anew for each draw, so the engine is the only state carried along. pick
// includes both of its ends.
class generator {
public:
    explicit generator(unsigned seed) : rng_(seed) {}
    double uniform(double lo, double hi) { return std::uniform_real_distribution<>(lo, hi)(rng_); }
    int pick(int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(rng_); }
    bool chance(double p) { return uniform(0, 1) < p; }
    double normal() { return std::normal_distribution<>(0, 1)(rng_); }
    std::mt19937& engine() { return rng_; }

private:
    std::mt19937 rng_;
};

size_t samples_of(double seconds) {
    return static_cast<size_t>(seconds * rate);
}

// Scales the audio to an RMS of a sine at dbm0.
void to_level(mix& audio, double dbm0) {
    const double rms = rms_of(audio);
    // dbm0_amplitude gives a peak, and dividing by the square root of 2 turns it into an RMS.
    // Silent audio gets gain 0 instead of a division by zero.
    const double gain = rms > 0 ? dbm0_amplitude(dbm0) / std::numbers::sqrt2 / rms : 0;
    for (double& v : audio) {
        v *= gain;
    }
}

void voiced(generator& g, mix& v, size_t pos, size_t len, double f0) {
    const formants& vowel = vowels[static_cast<size_t>(g.pick(0, 7))];
    add_voiced(v, pos, len, f0, g.uniform(-0.3, 0.3), vowel);
}

// One sentence-long stretch of speech at one level.
mix utterance(generator& g, double seconds) {
    mix v(samples_of(seconds), 0.0);
    // Drawn once, so the voiced sounds of an utterance stay within 0.8 to 1.25 times one base
    // pitch.
    const double f0_base = g.uniform(85, 260);
    size_t pos = 0;
    while (pos < v.size()) {
        const size_t len = samples_of(g.uniform(0.06, 0.4));
        if (g.chance(0.75)) {
            voiced(g, v, pos, len, f0_base * g.uniform(0.8, 1.25));
        } else {
            // Draws from the same engine, so the length of an unvoiced sound also decides where
            // the later draws continue.
            add_unvoiced(v, pos, len, g.engine());
        }
        pos += len;
        if (g.chance(0.3)) {
            // This may carry pos past the end, as a sound's length may; the functions that add
            // sound stop at the end of the buffer.
            pos += samples_of(g.uniform(0.05, 0.5));
        }
    }
    // The RMS takes in the pauses too, so the sounds themselves lie above the drawn level.
    to_level(v, g.uniform(-38, -6));
    return v;
}

// A note of an instrument: harmonics falling off as 1/k^brightness (a large brightness is
// nearly a sine), vibrato, an attack and a decay.
void note(generator& g, mix& v, size_t pos, size_t len, double hz, double amplitude,
          double brightness) {
    const double vibrato_hz = g.uniform(4, 7);
    const double vibrato = g.chance(0.5) ? g.uniform(0.002, 0.01) : 0.0;
    // Harmonics up to 3800 Hz: a 440 Hz note gets 8. A note above 3800 Hz still keeps its
    // fundamental.
    const int harmonics = std::max(1, static_cast<int>(3800.0 / hz));
    const double decay = g.uniform(0.3, 3.0);  // per second
    double phase = g.uniform(0, 2 * std::numbers::pi);
    // Slot 0 is unused so that the index is the harmonic's number. Computing the powers here
    // spares one pow per harmonic and sample.
    std::vector<double> falloff(static_cast<size_t>(harmonics) + 1);  // harmonic k's divisor
    for (int k = 1; k <= harmonics; ++k) {
        falloff[static_cast<size_t>(k)] = std::pow(k, brightness);
    }
    for (size_t i = 0; i < len && pos + i < v.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // A linear rise over 20 ms multiplied by an exponential decay; 10 ms in, the rise is at
        // one half.
        const double env = std::min(1.0, t / 0.02) * std::exp(-t * decay);
        // Summing up the momentary frequency bends the pitch without jumps, and the harmonics
        // follow it because they use multiples of this one phase.
        phase += 2 * std::numbers::pi * hz *
                 (1 + vibrato * std::sin(2 * std::numbers::pi * vibrato_hz * t)) / rate;
        double x = 0;
        for (int k = 1; k <= harmonics; ++k) {
            x += std::sin(k * phase) / falloff[static_cast<size_t>(k)];
        }
        v[pos + i] += amplitude * env * x;
    }
}

}  // namespace

void add_voiced(mix& audio, size_t pos, size_t len, double f0, double glide,
                const formants& vowel) {
    const int harmonics = static_cast<int>(3800.0 / f0);
    std::vector<double> weight(static_cast<size_t>(harmonics) + 1);
    for (int k = 1; k <= harmonics; ++k) {
        double w = 0;
        for (size_t i = 0; i < vowel.size(); ++i) {
            const auto n = static_cast<double>(i);
            // Each formant is a resonance curve with its peak at vowel[i]. The half-widths grow as
            // 60, 100, 140 Hz and the heights fall as 1, 1/2, 1/3; a harmonic 60 Hz away from the
            // first formant has d = 1 and gets half its weight.
            const double d = (k * f0 - vowel[i]) / (60.0 + 40.0 * n);
            w += 1.0 / (1.0 + d * d) / (1 + n);
        }
        weight[static_cast<size_t>(k)] = w / k;
    }
    double phase = 0;
    for (size_t i = 0; i < len && pos + i < audio.size(); ++i) {
        const double u = static_cast<double>(i) / static_cast<double>(len);
        // Half a sine over the sound's length, so it starts at zero and fades out towards the end
        // without a click.
        const double env = std::sin(std::numbers::pi * u);
        // u runs from 0 towards 1, so a glide of -0.3 ends about 30 % below f0.
        phase += 2 * std::numbers::pi * f0 * (1 + glide * u) / rate;
        double x = 0;
        for (int k = 1; k <= harmonics; ++k) {
            x += weight[static_cast<size_t>(k)] * std::sin(k * phase);
        }
        audio[pos + i] += env * x;
    }
}

void add_unvoiced(mix& audio, size_t pos, size_t len, std::mt19937& rng) {
    double prev = 0;
    for (size_t i = 0; i < len && pos + i < audio.size(); ++i) {
        const double u = static_cast<double>(i) / static_cast<double>(len);
        const double white = std::uniform_real_distribution<>(-1.0, 1.0)(rng);
        // The difference of neighbouring random values weakens low frequencies and leaves a hiss.
        audio[pos + i] += 0.3 * std::sin(std::numbers::pi * u) * (white - prev);
        prev = white;
    }
}

double rms_of(const mix& audio) {
    double power = 0;
    for (const double v : audio) {
        power += v * v;
    }
    // The lower limit of 1 makes empty audio give 0 instead of 0 / 0.
    return std::sqrt(power / static_cast<double>(std::max<size_t>(audio.size(), 1)));
}

std::vector<int16_t> speech_programme(double seconds, unsigned seed) {
    generator g(seed);
    mix out;
    while (static_cast<double>(out.size()) < seconds * rate) {
        const mix u = utterance(g, g.uniform(1, 8));
        out.insert(out.end(), u.begin(), u.end());
        out.resize(out.size() + samples_of(g.uniform(0.1, 1.5)), 0.0);
    }
    // The loop adds whole utterances and pauses and so overshoots; the excess is cut here.
    out.resize(samples_of(seconds));
    return to_pcm(out);
}

std::vector<int16_t> music_programme(double seconds, unsigned seed) {
    generator g(seed);
    mix out(samples_of(seconds), 0.0);
    size_t pos = 0;
    while (pos < out.size()) {
        // A phrase: a key, an instrument, a tempo; a melody over held chords.
        const int root = g.pick(-21, 3);  // semitones from A4 (440 Hz)
        const double brightness = g.chance(0.3) ? g.uniform(2.5, 4.0) : g.uniform(0.7, 1.8);
        const double beat = g.uniform(0.12, 0.6);
        const size_t phrase = samples_of(g.uniform(2, 8));
        static constexpr int scale[] = {0, 2, 4, 5, 7, 9, 11, 12};
        // Only the start of a note has to lie inside the phrase, so the last one may sound on into
        // the pause or the next phrase, where the two add up.
        for (size_t at = pos; at < pos + phrase && at < out.size();) {
            const size_t len = samples_of(beat * g.pick(1, 4));
            // A step of the major scale in semitones, raised by up to two octaves, so 0 to 36
            // above the root.
            const int degree = scale[g.pick(0, 7)] + 12 * g.pick(0, 2);
            note(g, out, at, len, 440.0 * std::pow(2.0, (root + degree) / 12.0), 1.0, brightness);
            if (g.chance(0.4)) {  // a chord under it
                // Three notes an octave, eight and five semitones below the melody note, each at
                // half its amplitude.
                for (const int interval : {-12, -8, -5}) {
                    note(g, out, at, len, 440.0 * std::pow(2.0, (root + degree + interval) / 12.0),
                         0.5, brightness);
                }
            }
            if (g.chance(0.2)) {  // a drum
                for (size_t i = 0; i < samples_of(0.05) && at + i < out.size(); ++i) {
                    // The burst lasts 400 samples and falls by a factor e every 80, which is 10
                    // ms.
                    out[at + i] += 0.8 * g.normal() * std::exp(-static_cast<double>(i) / 80.0);
                }
            }
            at += len;
        }
        pos += phrase + samples_of(g.chance(0.3) ? g.uniform(0.1, 1.0) : 0.0);
    }
    // Level by stretches of about two seconds, as a recording's loud and quiet passages.
    for (size_t at = 0; at < out.size(); at += samples_of(2)) {
        // Works on a copy, since to_level scales a whole buffer; the last stretch may be shorter
        // than two seconds.
        mix part(
            out.begin() + static_cast<std::ptrdiff_t>(at),
            out.begin() + static_cast<std::ptrdiff_t>(std::min(out.size(), at + samples_of(2))));
        to_level(part, g.uniform(-36, -8));
        std::copy(part.begin(), part.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return to_pcm(out);
}

std::vector<int16_t> keys_programme(double seconds, unsigned seed) {
    generator g(seed);
    static constexpr char pressed[] = "0123456789*#";
    mix out;
    while (static_cast<double>(out.size()) < seconds * rate) {
        key_tone t;
        // The twelve characters have indexes 0 to 11, so the terminating zero is never drawn.
        t.key = pressed[g.pick(0, 11)];
        t.row_dbm0 = g.uniform(-36, -4);
        // Drawn relative to the row level, which keeps the twist within 4 dB either way.
        t.col_dbm0 = t.row_dbm0 + g.uniform(-4, 4);
        t.row_phase = g.uniform(0, 6.3);
        t.col_phase = g.uniform(0, 6.3);
        const size_t start = out.size();
        const size_t len = samples_of(g.uniform(0.04, 0.3));
        add_key(out, start, len, t);
        out.resize(out.size() + samples_of(g.uniform(0.04, 1.5)), 0.0);
    }
    // Runs after the keys are laid out, so tones and gaps alike get noise.
    for (double& v : out) {
        v += g.normal() * dbm0_amplitude(-55);
    }
    out.resize(samples_of(seconds));
    return to_pcm(out);
}

std::vector<int16_t> noise_programme(double seconds, unsigned seed) {
    generator g(seed);
    mix out(samples_of(seconds), 0.0);
    double dbm0 = -40;
    for (size_t i = 0; i < out.size(); ++i) {
        if (i % 800 == 0) {
            // Every 100 ms the level moves by up to 3 dB, held between -60 and -20 dBm0, so the
            // noise swells and fades gradually.
            dbm0 = std::clamp(dbm0 + g.uniform(-3, 3), -60.0, -20.0);
        }
        out[i] = g.normal() * dbm0_amplitude(dbm0) / std::numbers::sqrt2;
        // At 8000 samples a second this comes to about four clicks a second on average.
        if (g.chance(0.0005)) {
            out[i] += g.uniform(-20000, 20000);  // a click
        }
    }
    return to_pcm(out);
}

}  // namespace test
