// The DTMF caller ID of parts of Denmark and the Netherlands: the number and # with no start
// key. On their own such keys could be anyone's, so the form is taken only where the line shows
// it as a caller ID: digits that came while the line was quiet (not off hook, no ringing for
// the last 6 s), at most the key gap apart, closed by #, and then a ringing event within 3 s.
// Anything else between them (another key, another event, the time running out) drops it, and
// the keys of a caller ID that opened with A, B or D are never taken for one.
#ifndef VORNAK_CID_NUMBER_HASH_ASSEMBLER_H
#define VORNAK_CID_NUMBER_HASH_ASSEMBLER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vornak_cid.h"

namespace vornak_cid::detail {

// The message of such keys: the digits as the calling number, whole and ok when they are digits
// and end with #.
dtmf_message number_then_hash_message(std::string_view keys);

class number_hash_assembler {
public:
    // A ringing event must follow the # within this many samples: 3 s.
    static constexpr int64_t ring_wait = int64_t{3} * 8000;
    // The line counts as quiet this long after a ringing event: 6 s, more than any pause
    // between two rings.
    static constexpr int64_t quiet_after_ring = int64_t{6} * 8000;

    number_hash_assembler(int64_t key_gap, size_t max_keys);

    struct piece {
        std::string keys;  // the digits and #
        int64_t first_sample = 0;
        int64_t last_sample = 0;
    };

    // A key from start to end; quiet: the line was quiet when it began.
    void push(char key, int64_t start, int64_t end, bool quiet);
    // A line event; the caller ID it confirms, when it is a ringing event in time.
    std::optional<piece> line_event(bool ringing, int64_t now);
    void expire(int64_t now);
    void finish();

private:
    enum class state { idle, collecting, waiting, other_form };
    int64_t key_gap_;
    size_t max_keys_;
    state state_ = state::idle;
    piece pending_;
};

}  // namespace vornak_cid::detail

#endif
