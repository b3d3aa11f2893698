// Japan's caller-ID framing, the parts that the parser and the receiver's retries share:
// characters of 7 bits with even parity in the eighth, DLE SOH header DLE STX, then the message
// with every DLE in it doubled, DLE ETX, and a CRC-16 of two 8-bit characters, low first.
#ifndef VORNAK_CID_JAPANESE_FRAME_H
#define VORNAK_CID_JAPANESE_FRAME_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vornak_cid::detail {

inline constexpr uint8_t dle = 0x10;
inline constexpr uint8_t soh = 0x01;
inline constexpr uint8_t stx = 0x02;
inline constexpr uint8_t etx = 0x03;

inline constexpr uint8_t seven_bits(uint8_t c) {
    return c & 0x7F;
}
bool even_parity(uint8_t c);

// CRC-16 with x^16 + x^12 + x^5 + 1, the bits taken in the order they are sent (least
// significant first), from crc.
uint16_t crc16(std::span<const uint8_t> bytes, uint16_t crc = 0);

// The positions that frame a message in its characters.
struct japanese_layout {
    std::optional<size_t> stx;  // index of the DLE of DLE STX
    std::optional<size_t> etx;  // index of the DLE of DLE ETX
    bool crc_came = false;      // both CRC characters after it
    bool stray_dle = false;     // a DLE inside the message followed by neither DLE nor ETX
    // The characters through the CRC, when they are all there.
    size_t frame_length() const { return etx && crc_came ? *etx + 4 : 0; }
};
japanese_layout find_layout(std::span<const uint8_t> characters);

// The CRC over the header to DLE ETX, as sent and with the added DLEs left out.
struct japanese_crcs {
    uint16_t as_sent;
    uint16_t unstuffed;
};
japanese_crcs frame_crcs(std::span<const uint8_t> characters, const japanese_layout& layout);

// Complete, every character's parity right and the CRC right (either form).
bool japanese_frame_passes(std::span<const uint8_t> characters);

}  // namespace vornak_cid::detail

#endif
