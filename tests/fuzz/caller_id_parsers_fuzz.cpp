// Fuzz target for the caller-ID library: the input is taken whole as an FSK message, whole as
// DTMF keys, and as a script for a receiver (each byte one step: a caller-ID byte, a key, a
// carrier notice, a line event or time passing). Beyond not crashing or reading out of bounds,
// every result must keep what it was given.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vornak_cid.h"

namespace {

void check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

void parse_whole(std::span<const uint8_t> data) {
    const vornak_cid::fsk_message m = vornak_cid::parse_fsk_message(data);
    check(m.bytes.size() == data.size());
    size_t body_bytes = 0;
    for (const vornak_cid::field& f : m.fields) {
        body_bytes += f.body.size();
    }
    check(body_bytes <= data.size());
    check(m.complete || m.outcome == vornak_cid::verdict::incomplete);

    const std::string_view keys(reinterpret_cast<const char*>(data.data()), data.size());
    const vornak_cid::dtmf_message d = vornak_cid::parse_dtmf_message(keys);
    check(d.keys == keys);
}

// Bytes 0x00-0x7F are caller-ID bytes of that value, 0x80-0x8F keys, 0x90-0x97 line events 0
// to 7, 0x98 a carrier notice, 0x99 the end of a frame, 0x9A the next byte as a caller-ID byte
// whatever its value, 0x9B-0xFF time passing in steps of 50 samples.
void run_receiver(std::span<const uint8_t> data) {
    vornak_cid::timing limits;
    limits.dtmf_max_keys = 24;
    vornak_cid::receiver r(limits);
    size_t taken = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        const uint8_t op = data[i];
        if (op < 0x80) {
            r.byte(op);
        } else if (op < 0x90) {
            r.key(op - 0x80u);
        } else if (op < 0x98) {
            r.line_event(op - 0x90u);
        } else if (op == 0x98) {
            r.carrier();
        } else if (op == 0x99) {
            r.end_frame();
        } else if (op == 0x9A) {
            if (++i < data.size()) {
                r.byte(data[i]);
            }
        } else {
            r.advance_to(r.now() + (op - 0x9A) * 50);
        }
        while (auto got = r.next()) {
            check(got->first_sample <= got->last_sample && got->last_sample <= r.now());
            ++taken;
        }
    }
    r.finish();
    while (r.next()) {
        ++taken;
    }
    check(r.waiting() == 0);
    check(taken <= data.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    parse_whole(input);
    run_receiver(input);
    return 0;
}
