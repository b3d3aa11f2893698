// Cuts the stream of caller-ID bytes into messages. A message starts with the first byte after a
// flush (the receiver flushes at a carrier notice and at the events that reset the tool's
// demodulator) and ends with its checksum, its length byte saying where that is. Bytes after it
// and before the next flush are stray: line noise decoded as characters. A message or a run of
// stray bytes also ends when no byte comes for longer than the byte gap. Memory is taken once.
#ifndef VORNAK_CID_FSK_ASSEMBLER_H
#define VORNAK_CID_FSK_ASSEMBLER_H

#include <cstdint>
#include <optional>
#include <vector>

namespace vornak_cid::detail {

class fsk_assembler {
public:
    struct piece {
        std::vector<uint8_t> bytes;
        bool stray = false;  // bytes outside any message
        int64_t first_sample = 0;
        int64_t last_sample = 0;
    };

    // The longest message: type, length, 255 data bytes, checksum. Runs of stray bytes are cut
    // into pieces of this size too, so that noise cannot grow one without end.
    static constexpr size_t longest_piece = 258;

    explicit fsk_assembler(int64_t byte_gap);

    // One byte that arrived at the given time. A byte after the gap ends what was pending first,
    // which is then returned in ended; the byte itself may complete a message.
    struct pushed {
        std::optional<piece> ended;
        std::optional<piece> completed;
    };
    pushed push(uint8_t byte, int64_t sample);
    // The time is now: ends what has waited for longer than the gap.
    std::optional<piece> expire(int64_t now);
    // Ends what is pending; the next byte starts a message.
    std::optional<piece> flush();

private:
    enum class state { idle, in_message, after_message };
    std::optional<piece> take();

    int64_t byte_gap_;
    state state_ = state::idle;
    piece pending_;
};

}  // namespace vornak_cid::detail

#endif
