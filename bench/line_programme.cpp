/*
 * Builds a repeatable stretch of 8000 Hz line audio, with the host events and sink-fault spans
 * that go with it. make_programme draws one kind of segment after another and has a builder append
 * the samples to a single growing buffer. The length of that buffer is the clock: events and
 * faults are stamped from it as they are recorded, so the order of the calls sets the timing. The
 * draws come from one seeded generator, so adding, dropping or reordering one changes what follows
 * it.
 */
#include "line_programme.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <string>

#include "testkit/dtmf_signal.h"
#include "testkit/fsk_signals.h"
#include "testkit/programme_signals.h"
#include "testkit/spandsp_caller_id.h"
#include "testkit/spandsp_keys.h"

namespace bench {

namespace {

constexpr double rate_hz = 8000.0;

// Rounds to the nearest integer and clips before narrowing, so 40000 becomes 32767 instead of
// wrapping to a negative sample.
int16_t saturate(double v) {
    return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
}

// RMS of a sine at dbm0.
double rms_at(double dbm0) {
    return test::dbm0_amplitude(dbm0) / std::numbers::sqrt2;
}

// Good for one programme, since finish() moves the buffers out. with_events gates only what is
// recorded and skips no draw, so a seed gives the same audio with events on or off.
class builder {
public:
    builder(uint32_t seed, bool with_events) : rng_(seed), with_events_(with_events) {}

    double seconds() const { return static_cast<double>(audio_.size()) / rate_hz; }

    double uniform(double lo, double hi) { return std::uniform_real_distribution<>(lo, hi)(rng_); }
    // Both ends are included, so a table of six entries is indexed with pick(0, 5).
    int pick(int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(rng_); }
    bool chance(double p) { return uniform(0.0, 1.0) < p; }
    // Noise seeds are themselves drawn from rng_, which ties the noise to the programme's seed;
    // zero is never drawn.
    int seed() { return pick(1, 1 << 30); }
    size_t samples(double secs) const { return static_cast<size_t>(secs * rate_hz); }

    // Events fall between frames: before the first frame that starts at or after the audio so far.
    void event(uint32_t code, int32_t bypass = 0) {
        if (!with_events_) {
            return;
        }
        // Division rounded up: at 160 samples the event goes before frame 1, and at 161 samples
        // before frame 2, because frame 1 has already begun.
        const int64_t frame =
            (static_cast<int64_t>(audio_.size()) + frame_samples - 1) / frame_samples;
        events_.push_back({frame, code, bypass});
    }
    // Rounded down, so the span takes in the frame where the fault begins. One start is held at a
    // time, so spans cannot nest.
    void begin_fault() { fault_start_ = static_cast<int64_t>(audio_.size()) / frame_samples; }
    void end_fault() {
        if (with_events_) {
            // The end is exclusive, and the added 1 keeps the frame being filled inside the span:
            // a fault from sample 1000 to sample 5000 gives [6, 32).
            faulty_.push_back(
                {fault_start_, static_cast<int64_t>(audio_.size()) / frame_samples + 1});
        }
    }

    void append(std::span<const int16_t> s) { audio_.insert(audio_.end(), s.begin(), s.end()); }
    // Silence, or line noise when noise_dbm0 is given.
    void quiet(double secs, double noise_dbm0 = -200) {
        std::vector<int16_t> s(samples(secs), 0);
        // The default of -200 falls below this threshold, so the samples stay zero and no seed is
        // drawn.
        if (noise_dbm0 > -100) {
            test::add_noise(s, static_cast<float>(noise_dbm0), seed());
        }
        append(s);
    }

    std::string digits(int n, const char* alphabet) {
        std::string s;
        const int size = static_cast<int>(std::char_traits<char>::length(alphabet));
        for (int i = 0; i < n; ++i) {
            s += alphabet[pick(0, size - 1)];
        }
        return s;
    }

    // One caller-ID transmission from spandsp's transmitter, with line noise under it or none.
    void caller_id(double level_dbm0) {
        const test::cid_standard standard =
            chance(0.6) ? test::cid_standard::bell202 : test::cid_standard::v23;
        const std::string when = digits(8, "0123456789");
        const std::string number = digits(pick(0, 15), "0123456789");
        std::vector<uint8_t> body;
        // The second chance is drawn only for Bell 202, so about 24 % of messages (0.6 times 0.4)
        // take the SDMF form, which is given no name.
        if (standard == test::cid_standard::bell202 && chance(0.4)) {
            body = test::spandsp_sdmf_body(when, number);
        } else {
            body = test::spandsp_mdmf_body(standard, when, number,
                                           digits(pick(0, 24), "ABCDEFGHIJKLMNOPQRSTUVWXYZ .-"));
        }
        std::vector<int16_t> burst =
            test::adsi_signal(standard, body, static_cast<float>(level_dbm0));
        if (chance(0.7)) {
            // The noise is set relative to the burst, 8 to 45 dB below it, so quiet and loud
            // messages meet the same range of signal-to-noise ratios.
            test::add_noise(burst, static_cast<float>(level_dbm0 - uniform(8, 45)), seed());
        }
        append(burst);
    }

    // An over-long or off-frequency message from our own generator: a seizure, marks and up to
    // 330 characters, tones up to 1.5 % off and mark and space at different levels.
    void own_fsk() {
        test::fsk_tone_plan plan =
            test::tone_plan(chance(0.5) ? test::cid_standard::bell202 : test::cid_standard::v23);
        plan.offset = uniform(-0.015, 0.015);
        plan.level_dbm0 = uniform(-36, -4);
        plan.twist_db = uniform(-6, 10);
        plan.start_phase = uniform(0, 2 * std::numbers::pi);
        // The bytes are plain random values, not a message body built from fields as in
        // caller_id().
        std::vector<uint8_t> bytes(static_cast<size_t>(pick(1, 330)));
        for (uint8_t& b : bytes) {
            b = static_cast<uint8_t>(pick(0, 255));
        }
        const std::vector<uint8_t> bits = test::caller_id_bits(bytes, pick(60, 300), pick(10, 180));
        std::vector<int16_t> s = test::fsk_signal(plan, bits);
        if (chance(0.5)) {
            test::add_noise(s, static_cast<float>(plan.level_dbm0 - uniform(10, 40)), seed());
        }
        append(s);
    }

    std::string keys() { return digits(pick(1, 12), "0123456789ABCD*#"); }

    // Keys from spandsp's generator at any level and twist, with noise.
    void keys_on_line() {
        std::vector<int16_t> s =
            test::spandsp_keys(keys(), pick(30, 120), pick(30, 150), pick(-36, -2), pick(-10, 10));
        // This noise level is absolute and drawn apart from the key level, so faint keys can end
        // up under heavy noise.
        test::add_noise(s, static_cast<float>(uniform(-70, -35)), seed());
        append(s);
    }

    // Voiced syllables (a pulse-like harmonic series shaped by three formants) and unvoiced
    // noise bursts, with pauses between words; keys may be laid over the speech.
    void conversation(double secs) {
        const size_t n = samples(secs);
        test::mix v(n, 0.0);
        size_t pos = 0;
        // One base pitch serves the whole conversation and each voiced syllable strays from it by
        // a factor of 0.8 to 1.25, so the pitch stays between 68 and 300 Hz.
        const double f0_base = uniform(85, 240);
        while (pos < n) {
            const size_t len = std::min(n - pos, samples(uniform(0.08, 0.35)));
            if (chance(0.75)) {
                voiced(v, pos, len, f0_base * uniform(0.8, 1.25));
            } else {
                test::add_unvoiced(v, pos, len, rng_);
            }
            pos += len;
            // A pause may carry pos past n. The loop condition then ends the loop before n - pos
            // could wrap around.
            if (chance(0.3)) {
                pos += samples(uniform(0.05, 0.5));
            }
        }
        // Measured over the whole stretch, pauses included, so the syllables themselves lie above
        // the drawn level. An all-zero mix gets a gain of 0 instead of a division by zero.
        const double rms = test::rms_of(v);
        const double gain = rms > 0 ? rms_at(uniform(-38, -6)) / rms : 0;
        std::vector<int16_t> s(n);
        for (size_t i = 0; i < n; ++i) {
            s[i] = saturate(v[i] * gain);
        }
        test::add_noise(s, static_cast<float>(uniform(-75, -40)), seed());
        const int overlays = pick(0, 3);
        for (int k = 0; k < overlays; ++k) {
            const std::vector<int16_t> tones = test::spandsp_keys(
                keys(), pick(40, 100), pick(40, 100), pick(-30, -4), pick(-8, 8));
            // Keys may start anywhere, even at n, where nothing is added; tones that run past the
            // end are cut off.
            const size_t at = static_cast<size_t>(pick(0, static_cast<int>(n)));
            for (size_t i = 0; i < tones.size() && at + i < n; ++i) {
                // Summed as double and clipped, since speech and tones together can exceed 16
                // bits.
                s[at + i] = saturate(static_cast<double>(s[at + i]) + tones[i]);
            }
        }
        append(s);
    }

    // Signals at and beyond the limits of the arithmetic.
    void extremes() {
        const size_t n = samples(uniform(0.1, 0.6));
        std::vector<int16_t> s(n);
        // One kind holds for the whole segment. The frequency below is drawn for every kind,
        // including those that ignore it.
        const int kind = pick(0, 8);
        const double hz = uniform(200, 3800);
        for (size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / rate_hz;
            const double sine = std::sin(2 * std::numbers::pi * hz * t);
            switch (kind) {
                case 0:
                    s[i] = sine >= 0 ? int16_t{32767} : int16_t{-32768};
                    break;
                // Constant negative full scale, the one 16-bit value whose negation does not fit
                // in 16 bits.
                case 1:
                    s[i] = -32768;
                    break;
                // Full-scale alternation on every sample, which is a 4000 Hz signal, the highest
                // this rate can carry.
                case 2:
                    s[i] = (i % 2) == 0 ? int16_t{32767} : int16_t{-32768};
                    break;
                case 3:
                    s[i] = static_cast<int16_t>(pick(-32768, 32767));
                    break;
                case 4:
                    s[i] = static_cast<int16_t>(pick(-1, 1));
                    break;
                // A tone on a constant offset: it swings between 1000 and 5000 and never crosses
                // zero.
                case 5:
                    s[i] = saturate(3000 + 2000 * sine);
                    break;
                case 6:
                    s[i] = saturate(40000 * sine);
                    break;  // clipped tone
                // The amplitude is drawn afresh for every sample, so the tone's envelope jumps at
                // random.
                case 7:
                    s[i] = saturate(uniform(0.1, 12000) * sine);
                    break;
                default:
                    s[i] = 32767;
                    break;
            }
        }
        append(s);
    }

    // Steady FSK tones and a sweep: long mark runs, long space runs.
    void steady_tones() {
        const size_t n = samples(uniform(0.3, 2.5));
        std::vector<int16_t> s(n);
        // rms_at() gives an RMS value, and the factor turns it back into the peak that the sine
        // needs.
        const double a = rms_at(uniform(-40, -3)) * std::numbers::sqrt2;
        const double start = chance(0.5) ? (chance(0.5) ? 1200.0 : 2200.0) : 300.0;
        // A quarter of the segments hold 1200 Hz, a quarter hold 2200 Hz, and half climb from 300
        // Hz to just under 3400 Hz, 3100 / n Hz per sample.
        const double sweep = start == 300.0 ? 3100.0 / static_cast<double>(n) : 0.0;
        double phase = 0;
        for (size_t i = 0; i < n; ++i) {
            // The phase is summed step by step so that the sweep follows the intended frequency.
            // Multiplying the current frequency by the elapsed time would make it climb twice as
            // fast.
            phase += 2 * std::numbers::pi * (start + sweep * static_cast<double>(i)) / rate_hz;
            s[i] = saturate(a * std::sin(phase));
        }
        append(s);
    }

    programme finish() {
        // Drops the unfinished last frame: 1000 samples become 960, or 6 frames.
        audio_.resize(audio_.size() - audio_.size() % frame_samples);
        programme p;
        p.audio = std::move(audio_);
        const int64_t frames = p.frames();
        for (const line_event& e : events_) {
            // An event stamped at or after the end has no frame to precede. With 1000 samples, an
            // event recorded last carries frame 7 while only frames 0 to 5 remain.
            if (e.frame < frames) {
                p.events.push_back(e);
            }
        }
        // Spans are not trimmed as the events are, so the last one may end beyond frames().
        p.faulty = std::move(faulty_);
        return p;
    }

private:
    // Of the first six vowels only: the benchmark figures rest on this very audio.
    void voiced(test::mix& v, size_t pos, size_t len, double f0) {
        const test::formants& vowel = test::vowels[static_cast<size_t>(pick(0, 5))];
        test::add_voiced(v, pos, len, f0, uniform(-0.3, 0.3), vowel);
    }

    // Also handed to test::add_unvoiced, so the draws made there advance the same sequence.
    std::mt19937 rng_;
    bool with_events_;
    std::vector<int16_t> audio_;
    std::vector<line_event> events_;
    std::vector<faulty_span> faulty_;
    int64_t fault_start_ = 0;
};

}  // namespace

programme make_programme(double seconds, uint32_t seed, bool with_events) {
    builder b(seed, with_events);
    b.event(1, 0);
    int calls = 0;
    // Checked only between segments, so the last one runs to its end and the result can be well
    // over the requested length. With zero seconds the loop never runs and the programme is empty,
    // without even the first plug-in.
    while (b.seconds() < seconds) {
        const int kind = b.pick(0, 9);
        switch (kind) {
            case 0:
            case 1:
            case 2: {  // an incoming call
                ++calls;
                // Counted, not drawn: calls 7, 14, 21 and so on are faulty, from before the first
                // event to the end of the call.
                const bool faulty = calls % 7 == 0;
                if (faulty) {
                    b.begin_fault();
                }
                b.event(4);
                b.quiet(b.uniform(0.2, 1.5), b.chance(0.5) ? b.uniform(-75, -45) : -200);
                const double level = b.uniform(-38, -4);
                const bool cancelled = b.chance(0.15);
                b.caller_id(level);
                if (cancelled) {
                    // Ring cancelled at the frame after the burst's end, which resets the
                    // demodulator.
                    b.event(7);
                }
                b.quiet(b.uniform(0.05, 1.0), b.uniform(-75, -45));
                if (b.chance(0.6)) {
                    b.event(5);
                    b.conversation(b.uniform(2, 25));
                    b.keys_on_line();
                    b.conversation(b.uniform(1, 10));
                    b.event(3);
                } else if (b.chance(0.5)) {
                    // Reached by about 20 % of calls (0.4 times 0.5), after the quiet stretch. A
                    // call already cancelled right after its burst can get this code a second
                    // time.
                    b.event(7);
                }
                if (faulty) {
                    b.end_fault();
                }
                break;
            }
            case 3:
                b.keys_on_line();
                break;
            case 4:
                b.own_fsk();
                b.quiet(b.uniform(0.01, 0.5), b.uniform(-75, -45));
                break;
            case 5:
                b.extremes();
                break;
            case 6:
                b.steady_tones();
                break;
            case 7:
                b.conversation(b.uniform(1, 12));
                break;
            case 8: {  // the device replugged: levelling on or off until the next plug-in
                const int32_t bypass = b.chance(0.3) ? 1 : 0;
                // In the other 70 % of cases the plug-in below arrives with no code 2 before it.
                if (b.chance(0.3)) {
                    b.event(2);
                    b.quiet(b.uniform(0.02, 0.3));
                }
                b.event(1, bypass);
                b.conversation(b.uniform(0.5, 4));
                // A caller ID is sent while levelling is off, then a plug-in answered with 0 ends
                // the bypass, so it does not last into the segments that follow.
                if (bypass != 0) {
                    b.caller_id(b.uniform(-30, -6));
                    b.event(1, 0);
                }
                break;
            }
            default: {  // codes the tool ignores or that only move the line state
                // 0, 8 and 99 lie outside the 1 to 7 range of line_event codes. The pick below
                // must match the number of entries.
                const uint32_t codes[] = {6, 0, 8, 99, 3, 2};
                b.event(codes[b.pick(0, 5)]);
                b.quiet(b.uniform(0.05, 2.0), b.uniform(-80, -40));
                break;
            }
        }
    }
    return b.finish();
}

}  // namespace bench
