// DTMF keys from the tone bank's blocks. A block holds a key when one row tone and one column
// tone stand out: each at -42 dBm0 or more and 6 dB over the others of its group, neither more
// than 12 dB over the other (an echo twists keys), and the pair carrying at least 60 % of the
// block's energy, which speech and music seldom do. Three blocks of the same key
// in a row (38 ms; one block without it among them is borne) confirm it; two blocks without it end
// it, and so does one where it falls 4 dB under its strongest (an echo 6 dB down fills the pause
// after a key, and would join two presses of one key). The same key at under half the power, before
// the line falls quiet or another key comes, is that echo and no key. A key comes out once, when it
// ends, with the start of its first block and the end of its last.
#ifndef VORNAK_CID_DTMF_DETECTOR_H
#define VORNAK_CID_DTMF_DETECTOR_H

#include <cstdint>
#include <optional>

#include "cid/tone_bank.h"

namespace vornak_cid::detail {

struct dtmf_key {
    char key = '?';
    int64_t start = 0;  // samples
    int64_t end = 0;
};

class dtmf_detector {
public:
    void reset();
    // One block; a key that ended with the block before it.
    std::optional<dtmf_key> push(const tone_block& b);
    // The input ended: a key still held ends with the last block.
    std::optional<dtmf_key> finish();

    // The key a block holds (0: none) and its two tones' power.
    struct block_key {
        char key = 0;
        int64_t power = 0;
    };
    static block_key key_of(const tone_block& b);

private:
    char candidate_ = 0;  // the key of the last block
    int64_t candidate_start_ = 0;
    int64_t candidate_power_ = 0;
    int32_t candidate_blocks_ = 0;  // blocks in a row with it
    int32_t candidate_misses_ = 0;  // a block without it, borne once
    char held_ = 0;                 // a confirmed key
    int64_t held_start_ = 0;
    int64_t held_end_ = 0;
    int64_t held_power_ = 0;  // its strongest block's
    int32_t absent_ = 0;      // blocks in a row without the held key
    // The last key that ended, its power and when: its echo is not a key.
    char echo_key_ = 0;
    int64_t echo_power_ = 0;
    int64_t echo_since_ = 0;

    void end(int64_t now, std::optional<dtmf_key>& ended);
};

}  // namespace vornak_cid::detail

#endif
