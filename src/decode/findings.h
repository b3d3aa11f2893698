// What decoding a line finds. Times are frame numbers: finding N happened in the 20 ms frame that
// starts at N / 50 seconds.
#ifndef VORNAK_DECODE_FINDINGS_H
#define VORNAK_DECODE_FINDINGS_H

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "vornak_cid.h"

namespace vornak_decode {

struct event_finding {
    uint32_t code;
};

struct carrier_finding {};

struct key_finding {
    char key;  // 0-9, A-D, *, #
    uint32_t code;
};

// Keys pressed one after another, gathered into a string; frame is the first key's.
struct keys_finding {
    std::string keys;
    int64_t last_frame;
};

// frame is where the first byte arrived.
struct message_finding {
    vornak_cid::fsk_message message;
    int64_t last_frame;
};

// A caller ID sent as keys; frame is its first key's.
struct dtmf_caller_id_finding {
    vornak_cid::dtmf_message message;
    int64_t last_frame;
};

// Characters decoded outside any message (line noise after a message, before its end is heard).
struct stray_finding {
    std::vector<uint8_t> bytes;
    int64_t last_frame;
};

struct finding {
    int64_t frame;
    std::variant<event_finding, carrier_finding, key_finding, keys_finding, message_finding,
                 dtmf_caller_id_finding, stray_finding>
        what;
};

// Takes each finding as soon as it is known, in the order they become known: a caller-ID
// message when its last byte has arrived, a key string when it has ended.
class finding_listener {
public:
    virtual void on_finding(const finding& f) = 0;

protected:
    ~finding_listener() = default;
};

inline double frame_seconds(int64_t frame) {
    return static_cast<double>(frame) / 50.0;
}

}  // namespace vornak_decode

#endif
