// Writing caller-ID bytes for people: printable ASCII as it is and everything else escaped, so
// that no byte is lost or mistaken for another; single bytes in hex for messages about them.
#ifndef VORNAK_CID_TEXT_H
#define VORNAK_CID_TEXT_H

#include <cstdint>
#include <span>
#include <string>

#include "vornak_cid.h"

namespace vornak_cid::detail {

// "JORDAN", "M\xfcller", "a\\b".
std::string readable(std::span<const uint8_t> bytes);
// "0x07".
std::string hex_byte(uint8_t b);
// "unavailable", "private", "international"; empty for none.
std::string absence_text(absence_reason reason);

}  // namespace vornak_cid::detail

#endif
