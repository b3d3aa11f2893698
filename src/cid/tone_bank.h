// The narrow-band view of the line: blocks of 102 samples (12.75 ms), each through a Goertzel
// filter per tone that the receiver looks for (the eight DTMF tones, 440 Hz, 2130 Hz and
// 2750 Hz, and the two mark tones, which tell Bell 202 from V.23), in single precision, side by
// side. A block whose energy stays below that of a -50 dBm0 sine is not analysed at all:
// nothing there can pass any detector, and most of a line's time is quiet.
#ifndef VORNAK_CID_TONE_BANK_H
#define VORNAK_CID_TONE_BANK_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vornak_cid::detail {

enum class tone : uint8_t {
    row_697,
    row_770,
    row_852,
    row_941,
    col_1209,
    col_1336,
    col_1477,
    col_1633,
    sas_440,
    alert_2130,
    alert_2750,
    mark_1200,
    mark_1300,
};
inline constexpr size_t tone_count = 13;

struct tone_block {
    int64_t start = 0;                        // the block's first sample
    int64_t energy = 0;                       // sum of x^2
    bool measured = false;                    // false: under the gate, every power 0
    std::array<int64_t, tone_count> power{};  // |X|^2 of each tone over the block
    // X itself for 440 Hz, whose phase from one block to the next tells its frequency to a few
    // hertz (a block is too short for that by its power alone).
    float sas_re = 0;
    float sas_im = 0;

    int64_t of(tone t) const { return power[static_cast<size_t>(t)]; }
    // A tone's share of the block's energy, as a fraction scaled by 2^16: 65536 for a pure sine
    // on its frequency (2 |X|^2 / (n energy) is one there).
    int64_t share_q16(tone t) const;
};

class tone_bank {
public:
    static constexpr int32_t block = 102;

    // Analyses one block that starts at sample start.
    static void analyse(std::span<const int16_t> samples, int64_t start, tone_block& out);
};

}  // namespace vornak_cid::detail

#endif
