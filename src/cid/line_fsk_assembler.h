// Messages from the framer's characters. A message starts with a framed character that holds a
// type byte and follows blocks of pure mark tone (the tone bank's word on them, which also names
// the modem), and takes the characters that follow it closely: by its length byte (SDMF, MDMF) or
// up to DLE ETX and the CRC (Japan, whose messages open with DLE). A message that passes its check
// comes out at once. One that fails waits for the end of its burst, and then the weakest bit
// decisions are turned over, the cheapest combinations first (at most 15 for the 8-bit checksum,
// 255 for parity and CRC-16), each only among decisions weaker than half the full margin; one
// is kept only if the message then passes and has nothing else wrong. Characters after a message
// are stray, at most 32 of them per burst. Memory is taken once, at construction.
#ifndef VORNAK_CID_LINE_FSK_ASSEMBLER_H
#define VORNAK_CID_LINE_FSK_ASSEMBLER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "cid/fsk_framer.h"
#include "vornak_cid.h"

namespace vornak_cid::detail {

class line_fsk_assembler {
public:
    explicit line_fsk_assembler(int64_t byte_gap);

    // A block of pure mark tone, [start, end), of either modem.
    void mark_block(int64_t start, int64_t end, fsk_modem modem);

    // What a call completes: at most a message and a run of stray bytes.
    struct results {
        std::array<std::optional<line_result>, 3> list;
        size_t count = 0;
        void add(line_result r);
    };
    // A character as the framer found it; off_hook: the line's state now.
    void push(const fsk_character& c, bool off_hook, results& out);
    // The clock has reached now: ends a burst that has waited longer than the gap.
    void expire(int64_t now, results& out);
    void finish(results& out);

private:
    enum class layout { none, length_byte, dle_framed };
    // Blocks of pure mark tone in a row.
    struct mark_chain {
        int64_t start;
        int64_t end;
        fsk_modem modem;
    };
    const mark_chain* marks_before(const fsk_character& c) const;
    void open(const fsk_character& c, const mark_chain& marks, bool off_hook);
    void check_complete(results& out);
    void close(results& out);
    line_result result(std::span<const uint8_t> bytes, size_t count, uint32_t retries,
                       uint32_t corrected) const;
    void stray(size_t from, size_t to, results& out) const;
    std::optional<size_t> frame_length(std::span<const uint8_t> bytes) const;
    // The frame's own check: the CRC and parity (Japan), or the sum modulo 256 (SDMF, MDMF).
    bool check_passes(std::span<const uint8_t> frame) const;
    bool passes(std::span<const uint8_t> bytes, size_t& count) const;
    bool retry(results& out);

    // A doubtful bit decision, and a combination of them to turn over.
    struct doubt {
        int32_t margin;
        uint16_t character;
        uint8_t bit;
    };
    static constexpr size_t most_flips = 8;
    using doubts = std::array<doubt, most_flips>;
    struct combination {
        int32_t cost;
        uint16_t mask;
    };
    using combinations = std::array<combination, (1u << most_flips) - 1>;
    size_t weakest_doubts(doubts& weakest) const;
    static size_t cheapest_first(const doubts& weakest, size_t flips, combinations& order);

    std::array<mark_chain, 4> chains_{};
    size_t chains_next_ = 0;

    int64_t byte_gap_;
    bool open_ = false;
    layout layout_ = layout::none;
    fsk_reception reception_;
    int64_t first_sample_ = 0;
    std::vector<fsk_character> chars_;  // capacity taken once
    std::vector<uint8_t> bytes_;        // their values, for the parsers
    std::vector<uint8_t> trial_;        // a retry's values
    // Once the message came out: how many characters it took.
    std::optional<size_t> reported_;
    // The message is complete as received but fails its check: waits for the end of the burst.
    bool failed_ = false;
    uint32_t tried_ = 0;  // the retries of the last close that found nothing
};

}  // namespace vornak_cid::detail

#endif
