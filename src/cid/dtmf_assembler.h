// Gathers the confirmed keys of a DTMF caller ID. A caller ID opens with A, B or D while the
// line is not off hook; C or # closes it whole. It ends early, incomplete, when the next key does
// not come within the key gap, when it grows past the longest caller ID, when a line event comes
// (the exchange sends the keys in one piece, before the first ring or between two rings) or at
// the end of the input. Other keys outside a caller ID, and every key while the line is off hook
// (the keys of a conversation), are ignored. Memory is taken once. parse_piece makes the message
// both receivers report from what it cuts out.
#ifndef VORNAK_CID_DTMF_ASSEMBLER_H
#define VORNAK_CID_DTMF_ASSEMBLER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "vornak_cid.h"

namespace vornak_cid::detail {

class dtmf_assembler {
public:
    struct piece {
        std::string keys;
        dtmf_end end = dtmf_end::end_key;
        int64_t first_sample = 0;
        int64_t last_sample = 0;
    };

    dtmf_assembler(int64_t key_gap, size_t max_keys);

    // A key that was confirmed at the given time. A key after the gap ends the open caller ID
    // first, which is then returned in ended; the key itself may complete one.
    struct pushed {
        std::optional<piece> ended;
        std::optional<piece> completed;
    };
    pushed push(char key, int64_t sample);
    // The time is now: ends the open caller ID when its last key is older than the gap.
    std::optional<piece> expire(int64_t now);
    // A line event the tool acts on (1 to 7); off_hook tells the line state after it.
    std::optional<piece> line_event(bool off_hook);
    // The input has ended.
    std::optional<piece> finish();

private:
    std::optional<piece> close(dtmf_end end);

    int64_t key_gap_;
    size_t max_keys_;
    bool off_hook_ = false;
    bool open_ = false;
    piece pending_;
};

// The caller ID a piece holds, parsed; one that did not end with its end key is incomplete,
// ended as the piece says.
dtmf_message parse_piece(const dtmf_assembler::piece& p);

}  // namespace vornak_cid::detail

#endif
