// Which findings a decoding reports, chosen by decoder: "cid" (caller ID) and "dtmf" (keys), as
// a user names them. The tool runs every stage whatever is chosen; the choice drops the findings
// of the decoders not chosen before they are reported or counted, so what is reported is exactly
// that part of a full decoding. Line events are the host's own and always reported. Two tables:
// the decoders by name, and each kind of finding with the decoder it belongs to; a new decoder
// or a new kind of finding is a new row.
#ifndef VORNAK_DECODE_DECODER_CHOICE_H
#define VORNAK_DECODE_DECODER_CHOICE_H

#include <cstdint>
#include <string>
#include <string_view>

#include "decode/findings.h"

namespace vornak_decode {

struct decoder {
    std::string_view name;  // in lower case; taken in any case
    std::string_view what;  // for people: what it finds
    uint32_t kinds;         // a bit per kind of finding: per alternative of finding::what
};

// The decoder of that name, in any case; null for none.
const decoder* find_decoder(std::string_view name);

// "cid (caller ID: ...), dtmf (...)": the decoders with what each finds, for messages.
std::string decoder_list();

class decoder_choice {
public:
    // Every decoder: a full decoding.
    static decoder_choice all();
    // None yet; add() chooses.
    decoder_choice() = default;

    void add(const decoder& d) { kinds_ |= d.kinds; }
    bool reports(const finding& f) const;
    bool operator==(const decoder_choice&) const = default;

private:
    uint32_t kinds_ = 0;
};

// Whether f is of the decoder "cid": a caller-ID receiver's finding, which says its source.
bool is_caller_id(const finding& f);

}  // namespace vornak_decode

#endif
