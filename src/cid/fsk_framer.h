// Characters from the demodulator's correlations: a start bit, eight bits least significant
// first, a stop bit. Each character is timed from its start bit (the mark-to-space crossing,
// placed to a third of a sample) and the transmitter's bit clock, which characters in a row
// share: once two of them agree with it, a start bit lands where the clock says, nudged by its
// crossing, and noise or an echo that moves or hides a crossing moves nothing. Every bit is
// decided once, in its middle, where the seven-sample window holds that bit and nothing else;
// crossings inside a character move nothing. With every bit the framer keeps its margin, the
// signed share of the correlation power that decided it, for the caller's retries. It also notes
// where the run of marks before a character began and where the last channel seizure
// (alternating bits) lay. Whether a character belongs to a message is the caller's business.
#ifndef VORNAK_CID_FSK_FRAMER_H
#define VORNAK_CID_FSK_FRAMER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cid/fsk_demodulator.h"

namespace vornak_cid::detail {

struct fsk_character {
    uint8_t value = 0;   // the eight bits after the start bit, the first the least significant
    bool framed = true;  // the stop bit was a mark
    int64_t start = 0;   // sample where the start bit begins
    int64_t end = 0;     // sample where the stop bit ends
    // Each data bit's margin in Q15: (mark - space) / (mark + space) at its middle, positive for
    // a mark (1). Small magnitudes are the doubtful decisions.
    std::array<int16_t, 8> margins{};
    // The run of marks before the start bit: where it began; and the last channel seizure
    // (alternating bits) before it, where it began and where its last bit ended (-1: none yet).
    int64_t marks_start = 0;
    int64_t seizure_start = -1;
    int64_t seizure_end = -1;
};

class fsk_framer {
public:
    // Bit period in thirds of a sample: 8000 / 1200 = 20 / 3.
    static constexpr int64_t bit_thirds = 20;
    // Ten bits in 1/64 of a third of a sample, the unit of the character clock's period.
    static constexpr int64_t period_nominal = 10 * bit_thirds * 64;

    fsk_framer();
    void reset();

    // The demodulator's points for samples first, first + 1, ...; the characters they complete
    // go to out, at most max_out of them (a block of up to 256 samples completes fewer).
    static constexpr size_t max_out = 8;
    struct characters {
        std::array<fsk_character, max_out> list;
        size_t count = 0;
    };
    void process(std::span<const fsk_point> points, int64_t first, characters& out);

    // Nothing under way: no character, no bit clock to keep. Then a quiet stretch need not be
    // demodulated at all; skip stands for it (as if it had held no carrier).
    bool idle() const { return phase_ == phase::hunting && !grid_; }
    void skip();

private:
    void hunt(int64_t n, float d, characters& out);
    void hunt_on_clock(int64_t n, bool crossed, int64_t measured, characters& out);
    void begin(int64_t edge_thirds, bool on_clock);
    void next_slot(int64_t bits);
    int64_t clock_edge(int64_t bits) const;
    void note_seizure();
    // The runs of marks and the last point, as at the start or after a quiet stretch.
    void forget_runs();
    void track_runs(int64_t n, float d, bool in_band, bool mark_like);
    void sample_bit(int64_t n, characters& out);
    void restart_within_stop(int64_t n);
    void schedule();

    enum class phase { hunting, in_character };
    phase phase_ = phase::hunting;
    float previous_d_ = 0;
    bool previous_in_band_ = false;
    // The last points, for decisions between two samples and for a second look.
    struct point {
        float d;
        float band;
        bool in_band;
        bool carrier;
    };
    static constexpr size_t history_mask = 15;
    std::array<point, 16> history_{};
    // The run of marks under way (marks_start_ < 0: none), and its length in samples.
    int64_t marks_start_ = -1;
    int64_t marks_length_ = 0;
    int32_t marks_misses_ = 0;
    // The last run that ended: where it began, its length, where it ended.
    int64_t ended_start_ = -1;
    int64_t ended_length_ = 0;
    int64_t ended_at_ = 0;
    // Alternations: crossings about one bit apart, in thirds of a sample.
    int64_t last_crossing_ = 0;
    int32_t alternations_ = 0;
    int64_t alternations_start_ = 0;
    int64_t seizure_start_ = -1;
    int64_t seizure_end_ = -1;
    // A character under way.
    fsk_character current_;
    int64_t edge_thirds_ = 0;
    int64_t next_bit_sample_ = 0;
    int64_t bit_fraction_ = 0;  // thirds past the sample before the middle
    int32_t bit_ = 0;
    // The bit clock of the last character: its start, in thirds of a sample, and the period of
    // ten bits.
    bool grid_ = false;
    int64_t grid_edge_ = 0;
    int64_t period_ = period_nominal;
    int64_t period_weight_ = 0;  // how many spacings the period holds, up to 32
    // Locked: the last character started where the clock said, so a crossing off the clock is
    // noise and a start bit is looked for at each whole bit (slot_ bits after the last start,
    // checked at slot_sample_) even without one.
    bool locked_ = false;
    bool strayed_ = false;   // a crossing off the clock came since the last character
    bool on_clock_ = false;  // the character under way started on the clock
    int64_t slot_ = 10;
    int64_t slot_sample_ = 0;
    // Just after a framed character the next start bit may follow at once.
    int64_t stop_sample_ = -1;
    // The stop bit just taken was a space: the next character's start is looked for in it.
    bool restart_ = false;
};

}  // namespace vornak_cid::detail

#endif
