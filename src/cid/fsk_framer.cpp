#include "cid/fsk_framer.h"

#include <algorithm>
#include <cmath>

#include "cid/tones.h"

namespace vornak_cid::detail {
namespace {

constexpr int64_t delay = fsk_demodulator::delay;

// A run of marks survives this many samples that are not marks (noise, a slip of the window).
constexpr int32_t run_misses = 4;
// A start bit ends a run of at least this many samples of marks (or follows a stop bit); a run
// that broke up counts for this many samples after.
constexpr int64_t run_before_start = 5;
constexpr int64_t run_memory = 8;
// After a framed stop bit, the next start bit may come within this many samples.
constexpr int64_t after_stop = 14;
// A channel seizure: this many crossings in a row, each 0.5 to 1.5 bits after the last.
constexpr int32_t seizure_crossings = 24;
constexpr int64_t crossing_gap_min = fsk_framer::bit_thirds / 2;
constexpr int64_t crossing_gap_max = fsk_framer::bit_thirds * 3 / 2;
// The bit clock from one start bit to the next: at most this many bits apart, the start within
// this many thirds of a sample (0.45 bit) of where the clock puts it, the character period
// within 5 % of ten bits.
constexpr int64_t grid_bits = 30;
constexpr int64_t grid_slack = 9;
// The character period in 1/64 of a third of a sample.
constexpr int64_t ten_bits = int64_t{10} * 64;
constexpr int64_t period_min = int64_t{190} * 64;
constexpr int64_t period_max = int64_t{210} * 64;
// The clock's period: the nominal one counts as this many spacings, and the start bits are
// placed by the clock once it holds this many (before that, as measured).
constexpr int64_t period_prior = 4;
constexpr int64_t period_settled = period_prior + 3;
// A start bit is looked for again this many samples back from a failed stop bit (1.5 bits).
constexpr int64_t rewind = 10;

int64_t floor_div3(int64_t v) {
    return v >= 0 ? v / 3 : -((-v + 2) / 3);
}

// The sample nearest to a time in thirds of a sample.
int64_t nearest_sample(int64_t thirds) {
    return floor_div3(thirds + 1);
}

// Where a crossing between the points n - 1 (value before) and n (after, of the other sign, or
// zero) lies, in thirds of a sample, rounded.
int64_t crossing_thirds(int64_t n, float before, float after) {
    const float span = before - after;
    const float part = span != 0 ? 3.0F * before / span : 0.0F;  // 0 to 3
    return 3 * (n - 1) + std::lround(std::clamp(part, 0.0F, 3.0F));
}

// (mark - space) / (mark + space) in Q15.
int16_t margin_q15(float d, float band) {
    if (!(band > 0)) {
        return 0;
    }
    const float q = std::clamp(d / band, -1.0F, 1.0F) * 32767.0F;
    return static_cast<int16_t>(q >= 0 ? q + 0.5F : q - 0.5F);
}

}  // namespace

fsk_framer::fsk_framer() {
    reset();
}

void fsk_framer::reset() {
    phase_ = phase::hunting;
    restart_ = false;
    forget_runs();
    history_.fill({});
    last_crossing_ = 0;
    alternations_ = 0;
    alternations_start_ = 0;
    seizure_start_ = -1;
    seizure_end_ = -1;
    period_weight_ = 0;
    current_ = {};
    edge_thirds_ = 0;
    next_bit_sample_ = 0;
    bit_ = 0;
    stop_sample_ = -1;
    bit_fraction_ = 0;
    grid_ = false;
    locked_ = false;
    strayed_ = false;
    on_clock_ = false;
    grid_edge_ = 0;
    period_ = fsk_framer::period_nominal;
    slot_ = 10;
    slot_sample_ = 0;
}

void fsk_framer::forget_runs() {
    previous_d_ = 0;
    previous_in_band_ = false;
    marks_start_ = -1;
    marks_length_ = 0;
    marks_misses_ = 0;
    ended_start_ = -1;
    ended_length_ = 0;
    ended_at_ = 0;
}

void fsk_framer::track_runs(int64_t n, float d, bool in_band, bool mark_like) {
    if (mark_like) {
        if (marks_start_ < 0) {
            marks_start_ = n - delay;
        }
        marks_misses_ = 0;
        marks_length_ = n - delay - marks_start_ + 1;
    } else if (marks_start_ >= 0 && ++marks_misses_ > run_misses) {
        // Noise near the start bit's edge can end a run a few samples early: it is kept as
        // the run a start bit may follow for a while.
        ended_start_ = marks_start_;
        ended_length_ = marks_length_;
        ended_at_ = n;
        marks_start_ = -1;
        marks_length_ = 0;
    }
    if (in_band && previous_in_band_ && (previous_d_ > 0) != (d > 0)) {
        const int64_t crossing = crossing_thirds(n, previous_d_, d);
        const int64_t gap = crossing - last_crossing_;
        if (gap < crossing_gap_min) {
            return;  // a glitch inside a bit: the alternation goes on from the last real one
        }
        if (gap <= crossing_gap_max) {
            ++alternations_;
        } else {
            note_seizure();
            alternations_ = 1;
            alternations_start_ = crossing;
        }
        last_crossing_ = crossing;
    }
}

int64_t fsk_framer::clock_edge(int64_t bits) const {
    return grid_edge_ + (bits * period_ + ten_bits / 2) / ten_bits;
}

void fsk_framer::note_seizure() {
    if (alternations_ >= seizure_crossings) {
        // The first crossing ends the seizure's first bit; the window's middle lies delay
        // samples before the crossing was seen.
        seizure_start_ = floor_div3(alternations_start_ - bit_thirds) - delay;
        seizure_end_ = floor_div3(last_crossing_) - delay;
    }
}

void fsk_framer::hunt(int64_t n, float d, characters& out) {
    const bool crossed = previous_d_ > 0 && d <= 0 && previous_in_band_;
    const int64_t measured = crossed ? crossing_thirds(n, previous_d_, d) - 3 * delay : 0;
    if (grid_) {
        hunt_on_clock(n, crossed, measured, out);
        return;
    }
    if (!crossed) {
        return;
    }
    const bool follows_stop = stop_sample_ >= 0 && n - stop_sample_ <= after_stop;
    const bool follows_marks = marks_start_ >= 0 && marks_length_ >= run_before_start;
    const bool follows_ended = ended_length_ >= run_before_start && n - ended_at_ <= run_memory;
    if (follows_stop || follows_marks || follows_ended) {
        if (!follows_marks && follows_ended) {
            marks_start_ = ended_start_;  // the run the start bit ends, for the message's start
        }
        begin(measured, false);
    }
}

void fsk_framer::hunt_on_clock(int64_t n, bool crossed, int64_t measured, characters& out) {
    // A transmitter keeps its bit clock from one character to the next: a start bit whole
    // bits after the last one that lands near where that clock puts it is placed a third of
    // the way from the clock to the crossing, which takes most of the jitter that noise and
    // echo give a single crossing. The clock's period is measured from the starts, so that a
    // line running fast or slow is followed.
    if (crossed) {
        const int64_t bits = (ten_bits * (measured - grid_edge_) + period_ / 2) / period_;
        const int64_t off = measured - clock_edge(bits);
        if (bits >= 10 && bits <= grid_bits && off >= -grid_slack && off <= grid_slack) {
            // The period: the mean of the spacings so far, then a running mean of the last
            // thirty-two or so (the weight of a new spacing falls to a thirty-second).
            const int64_t spacing = (ten_bits * (measured - grid_edge_) + bits / 2) / bits;
            period_weight_ = std::min<int64_t>(period_weight_ + 1, 32);
            period_ =
                std::clamp(period_ + (spacing - period_) / period_weight_, period_min, period_max);
            // The edge: while the period is young, the crossing as measured.
            begin(period_weight_ >= period_settled ? clock_edge(bits) + off / 3 : measured, true);
            return;
        }
        if (!locked_) {
            begin(measured, false);
            return;
        }
        strayed_ = true;  // off the clock: noise, while the clock has held
    }
    if (locked_ && n >= slot_sample_) {
        // No crossing where the clock put a start bit: the crossing may have been lost to
        // noise or moved off by an echo. The clock's own edge stands in, and the start bit's
        // middle, which is now, decides as for any character.
        begin(clock_edge(slot_), !strayed_);
        if (next_bit_sample_ <= n) {
            sample_bit(n, out);
        }
    }
}

void fsk_framer::next_slot(int64_t bits) {
    slot_ = bits;
    if (slot_ > grid_bits) {
        grid_ = false;
        locked_ = false;
        period_ = period_nominal;
        return;
    }
    // Checked at the middle of that slot's start bit (the sample at or after it).
    const int64_t middle = clock_edge(slot_) + bit_thirds / 2 + 3 * delay;
    slot_sample_ = floor_div3(middle + 2);
}

void fsk_framer::begin(int64_t edge_thirds, bool on_clock) {
    edge_thirds_ = edge_thirds;
    on_clock_ = on_clock;
    current_ = {};
    current_.start = nearest_sample(edge_thirds_);
    current_.marks_start =
        marks_start_ >= 0 ? std::min(marks_start_, current_.start) : current_.start;
    note_seizure();
    current_.seizure_start = seizure_start_;
    current_.seizure_end = seizure_end_;
    bit_ = 0;
    schedule();
    phase_ = phase::in_character;
    stop_sample_ = -1;
}

void fsk_framer::schedule() {
    // The middle of bit bit_, where the window that ends delay samples later holds that bit
    // alone; between two samples the decision is taken from both, weighted by nearness.
    const int64_t middle =
        edge_thirds_ + (bit_ * period_ + period_ / 2 + ten_bits / 2) / ten_bits + 3 * delay;
    const int64_t before = floor_div3(middle);
    bit_fraction_ = middle - 3 * before;
    next_bit_sample_ = bit_fraction_ == 0 ? before : before + 1;
}

void fsk_framer::sample_bit(int64_t n, characters& out) {
    const point& now = history_[static_cast<size_t>(n) & history_mask];
    float d = now.d;
    float band = now.band;
    bool in_band = now.in_band;
    bool carrier = now.carrier;
    if (bit_fraction_ != 0) {
        const point& before = history_[static_cast<size_t>(n - 1) & history_mask];
        const auto late = static_cast<float>(bit_fraction_);
        d = ((3.0F - late) * before.d + late * d) / 3.0F;
        band = ((3.0F - late) * before.band + late * band) / 3.0F;
        in_band = in_band && before.in_band;
        carrier = carrier && before.carrier;
    }
    // The start bit must be a space in band; later bits only need a carrier, since noise takes
    // a bit's purity down more often than its decision.
    if (!carrier || (bit_ == 0 && !in_band)) {
        phase_ = phase::hunting;  // the carrier is gone (or was never there): no character
        grid_ = false;
        locked_ = false;
        return;
    }
    const int16_t margin = margin_q15(d, band);
    if (bit_ == 0) {
        if (d > 0) {
            phase_ = phase::hunting;  // no start bit after all
            if (grid_) {
                const int64_t bits =
                    (ten_bits * (edge_thirds_ - grid_edge_) + period_ / 2) / period_;
                next_slot(std::max(slot_, bits) + 1);
            }
            return;
        }
    } else if (bit_ <= 8) {
        if (d > 0) {
            current_.value = static_cast<uint8_t>(current_.value | (1u << (bit_ - 1)));
        }
        current_.margins[static_cast<size_t>(bit_ - 1)] = margin;
    } else {
        current_.framed = d > 0;
        current_.end = nearest_sample(edge_thirds_ + (10 * period_ + ten_bits / 2) / ten_bits);
        if (out.count < out.list.size()) {
            out.list[out.count++] = current_;
        }
        phase_ = phase::hunting;
        // A stop bit that noise turned is no reason to lose the bit clock. The clock holds
        // (locks) once a framed character has started where it said.
        stop_sample_ = n;
        if (!grid_) {
            // A new clock starts from the nominal period, held as if measured four times: a
            // line 2 % fast or slow moves it within a few characters, noise on the first
            // spacings much less.
            period_ = period_nominal;
            period_weight_ = period_prior;
        }
        grid_ = true;
        locked_ = on_clock_ && current_.framed;
        strayed_ = false;
        grid_edge_ = edge_thirds_;
        next_slot(10);
        restart_ = !current_.framed;
        return;
    }
    ++bit_;
    schedule();
}

void fsk_framer::restart_within_stop(int64_t n) {
    // A space where the stop bit should be is most often the next start bit, the character
    // having been taken a bit late: the latest crossing into a space in the last bit and a half
    // starts a character again, its first bits taken from the history.
    for (int64_t i = n; i > n - rewind; --i) {
        const point& after = history_[static_cast<size_t>(i) & history_mask];
        const point& before = history_[static_cast<size_t>(i - 1) & history_mask];
        if (before.d > 0 && after.d <= 0 && before.in_band) {
            begin(crossing_thirds(i, before.d, after.d) - 3 * delay, false);
            // A character's first bits, never its last: nothing completes here.
            characters none;
            while (phase_ == phase::in_character && next_bit_sample_ <= n) {
                sample_bit(next_bit_sample_, none);
            }
            return;
        }
    }
}

void fsk_framer::skip() {
    forget_runs();
    note_seizure();
    alternations_ = 0;
    stop_sample_ = -1;
    history_.fill({});
}

void fsk_framer::process(std::span<const fsk_point> points, int64_t first, characters& out) {
    out.count = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const fsk_point& p = points[i];
        const int64_t n = first + static_cast<int64_t>(i);
        const float d = p.d;
        history_[static_cast<size_t>(n) & history_mask] = {
            d, p.band, p.in_band, p.band >= fsk_demodulator::carrier_floor};
        // A start bit is judged by the run of marks as it stood before this point: the
        // window's slide into the space ends the run a few samples before the crossing.
        if (phase_ == phase::in_character) {
            if (n == next_bit_sample_) {
                sample_bit(n, out);
                if (restart_) {
                    restart_ = false;
                    restart_within_stop(n);
                }
            }
        } else {
            hunt(n, d, out);
        }
        track_runs(n, d, p.in_band, p.mark);
        previous_d_ = d;
        previous_in_band_ = p.in_band;
    }
}

}  // namespace vornak_cid::detail
