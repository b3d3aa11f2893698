/*
 * Checks a frame that opens with DLE SOH, closes its text with DLE ETX and ends in a two-byte CRC.
 * japanese_frame_passes tests the opening, find_layout locates the delimiters, and frame_crcs
 * computes from that layout the two CRC values the received one may match. A layout holds indices
 * into the characters it was found in, so both must be passed on together.
 */
#include "cid/japanese_frame.h"

#include <bit>

namespace vornak_cid::detail {

bool even_parity(uint8_t c) {
    return std::popcount(c) % 2 == 0;
}

// The result is the bare running value, so a range may be fed in pieces by passing it back in as
// crc, as frame_crcs does.
uint16_t crc16(std::span<const uint8_t> bytes, uint16_t crc) {
    for (const uint8_t b : bytes) {
        crc = static_cast<uint16_t>(crc ^ b);
        for (int i = 0; i < 8; ++i) {
            // 0x8408: the polynomial's bits reversed, for bits sent least significant first.
            crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0x8408)
                                 : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

japanese_layout find_layout(std::span<const uint8_t> characters) {
    japanese_layout out;
    // DLE STX after the header: DLE SOH takes 0 and 1, the header 2.
    size_t i = 2;
    for (; i + 1 < characters.size(); ++i) {
        if (seven_bits(characters[i]) == dle && seven_bits(characters[i + 1]) == stx) {
            out.stx = i;
            i += 2;
            break;
        }
    }
    if (!out.stx) {
        i = 2;
    }
    for (; i + 1 < characters.size(); ++i) {
        if (seven_bits(characters[i]) != dle) {
            continue;
        }
        const uint8_t next = seven_bits(characters[i + 1]);
        if (next == etx) {
            out.etx = i;
            break;
        }
        if (next != dle) {
            out.stray_dle = true;
        }
        // Stepping over the pair keeps the second DLE of DLE DLE ETX from being taken for the
        // start of the closing DLE ETX.
        ++i;  // a doubled DLE, or a stray one with the character after it
    }
    // DLE, ETX and two CRC bytes: with etx at 10, at least 14 characters are needed.
    out.crc_came = out.etx && *out.etx + 4 <= characters.size();
    return out;
}

// The zeros returned without an ETX or a CRC are placeholders, so check the layout first.
japanese_crcs frame_crcs(std::span<const uint8_t> characters, const japanese_layout& layout) {
    japanese_crcs out{0, 0};
    if (!layout.etx || !layout.crc_came) {
        return out;
    }
    const size_t end = *layout.etx + 2;  // through ETX
    const size_t body = layout.stx ? *layout.stx + 2 : 2;
    out.as_sent = crc16(characters.subspan(2, end - 2));
    uint16_t crc = crc16(characters.subspan(2, body - 2));
    for (size_t i = body; i < end; ++i) {
        crc = crc16(characters.subspan(i, 1), crc);
        // The bound keeps the closing DLE out of the pairing. With DLEs at 8 and 9 and etx at 10,
        // 9 is skipped while 10 and 11 are counted.
        if (i + 1 < *layout.etx && seven_bits(characters[i]) == dle &&
            seven_bits(characters[i + 1]) == dle) {
            ++i;  // the DLE added before a DLE of the message
        }
    }
    out.unstuffed = crc;
    return out;
}

bool japanese_frame_passes(std::span<const uint8_t> characters) {
    if (characters.size() < 2 || seven_bits(characters[0]) != dle ||
        seven_bits(characters[1]) != soh) {
        return false;
    }
    const japanese_layout layout = find_layout(characters);
    if (layout.frame_length() == 0 || !layout.stx || layout.stray_dle) {
        return false;
    }
    // Parity is checked through ETX only; the CRC bytes after it use all eight bits.
    for (size_t i = 0; i < *layout.etx + 2; ++i) {
        if (!even_parity(characters[i])) {
            return false;
        }
    }
    const size_t at = *layout.etx + 2;
    // Low byte first: 0x34 then 0x12 is 0x1234.
    const auto received = static_cast<uint16_t>(characters[at] | characters[at + 1] << 8);
    const japanese_crcs crcs = frame_crcs(characters, layout);
    return received == crcs.as_sent || received == crcs.unstuffed;
}

}  // namespace vornak_cid::detail
