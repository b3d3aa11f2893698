// What the FSK message parser (parse_fsk_message in vornak_cid.h) knows, for the line
// receiver, which must tell a message's first byte from line noise before any parsing.
#ifndef VORNAK_CID_FSK_MESSAGE_H
#define VORNAK_CID_FSK_MESSAGE_H

#include <cstdint>

namespace vornak_cid::detail {

// A type byte of the SDMF or MDMF layout that the parser decodes.
bool known_fsk_type(uint8_t type);

}  // namespace vornak_cid::detail

#endif
