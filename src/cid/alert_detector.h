// The alerting tones from the tone bank's blocks: 2130 Hz with 2750 Hz (ETSI's DT-AS, the UK's
// tone alert, the CAS of North America's call-waiting caller ID) and 440 Hz (SAS). A block
// belongs to a signal when its tones carry most of the block's energy (half for the pair, four
// fifths for 440 Hz), which keeps speech and music out; a run of such blocks is one signal. For
// 440 Hz, which the pitch of voices and instruments passes through, the phase of the tone from
// each block to the next must also put it within 1.5 % of 440 Hz.
// Its start and length come from how full the first and last blocks are (a tone that fills part
// of a block leaves that part of the full amplitude), its levels from the fullest block's power.
// Runs outside the standards' limits (see vornak_cid.h) are dropped.
#ifndef VORNAK_CID_ALERT_DETECTOR_H
#define VORNAK_CID_ALERT_DETECTOR_H

#include <array>
#include <cstdint>
#include <optional>

#include "cid/tone_bank.h"
#include "vornak_cid.h"

namespace vornak_cid::detail {

struct detected_alert {
    alert_kind kind = alert_kind::dual_tone;
    int64_t start = 0;
    int64_t end = 0;
    std::array<double, 2> dbm0{};  // 2130 and 2750 Hz, or 440 Hz in the first
};

class alert_detector {
public:
    void reset();
    // One block; a signal that ended with the block before it (at most one of each kind ends
    // with any block, and never both: their blocks exclude each other).
    std::optional<detected_alert> push(const tone_block& b);
    std::optional<detected_alert> finish();

private:
    // A run of blocks of one signal.
    struct run {
        bool open = false;
        int64_t start = 0;  // the first block's start
        int32_t blocks = 0;
        std::array<double, 2> before{};        // amplitudes of the block before the run
        std::array<double, 2> first{};         // ... of the first block
        std::array<double, 2> last{};          // ... of the last
        std::array<double, 2> peak{};          // ... the largest
        std::array<double, 2> sum{};           // sums of the amplitudes
        int64_t energy = 0;                    // of the fullest block
        std::array<double, 2> energy_split{};  // the tones' amplitudes there
        // 440 Hz: X of the last block, and whether the tone turned, from one block to the
        // next, as a tone more than 1.5 % off 440 Hz does.
        double x_re = 0;
        double x_im = 0;
        bool off_440 = false;
    };
    static std::array<double, 2> amplitudes(const tone_block& b, tone first, tone second, bool two);
    static void extend(run& r, const std::array<double, 2>& amplitude, int64_t start,
                       int64_t energy, const std::array<double, 2>& before);
    static std::optional<detected_alert> close(run& r, alert_kind kind, bool two,
                                               const std::array<double, 2>& after);

    static void turn(run& r, const tone_block& b);
    static bool near_440(double re, double im);

    run dual_;
    run sas_;
    std::array<double, 2> previous_pair_{};
    std::array<double, 2> previous_single_{};
};

}  // namespace vornak_cid::detail

#endif
