// What decoding a line finds. Times are frame numbers: finding N happened in the 20 ms frame that
// starts at N / 50 seconds. The tool's findings come through the finding recorder; the line
// receiver's (alerts, acknowledgements, Japan's messages, and its own readings of the caller IDs
// the tool finds too) through the caller-ID merge, which also says which receiver found what.
#ifndef VORNAK_DECODE_FINDINGS_H
#define VORNAK_DECODE_FINDINGS_H

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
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

// frame is where the first byte arrived (the tool) or where the signal begins (the line
// receiver). reception: how it came, where the line receiver found it.
struct message_finding {
    vornak_cid::fsk_message message;
    int64_t last_frame;
    std::optional<vornak_cid::fsk_reception> reception = {};
};

// A caller ID sent as keys; frame is its first key's. form: where the line receiver found it.
struct dtmf_caller_id_finding {
    vornak_cid::dtmf_message message;
    int64_t last_frame;
    std::optional<vornak_cid::dtmf_form> form = {};
};

// Characters decoded outside any message (line noise after a message, before its end is heard).
struct stray_finding {
    std::vector<uint8_t> bytes;
    int64_t last_frame;
};

// The line receiver's alone: an alerting signal, the terminal's acknowledgement of one, a
// caller ID of Japan's layout. frame is where each begins.
struct alert_finding {
    vornak_cid::alert_signal signal;
    int64_t last_frame;
};

struct acknowledgement_finding {
    vornak_cid::acknowledgement ack;
    int64_t last_frame;
};

struct japanese_message_finding {
    vornak_cid::japanese_message message;
    int64_t last_frame;
    vornak_cid::fsk_reception reception;
};

// Which caller-ID receiver found a finding.
enum class found_by : uint8_t { tool, line, both };

// Where a finding lies in the audio, to the sample, from the first sample decoded: from where
// its signal begins (an FSK message: its channel seizure or its marks) to where it ends.
struct audio_span {
    int64_t first_sample;
    int64_t last_sample;
};

struct finding {
    int64_t frame;
    std::variant<event_finding, carrier_finding, key_finding, keys_finding, message_finding,
                 dtmf_caller_id_finding, stray_finding, alert_finding, acknowledgement_finding,
                 japanese_message_finding>
        what;
    // Set on the caller-ID findings (carrier, messages, stray bytes, alerts, acknowledgements)
    // when the line receiver runs; unset with the tool alone, whose findings then are as they
    // always were.
    std::optional<found_by> source = {};
    // Known where the line receiver found it.
    std::optional<audio_span> audio = {};
    // Where the two receivers read one message differently: the other's reading, beside the
    // one that stands (its own source, times and span).
    std::shared_ptr<const finding> other = {};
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

inline double sample_seconds(int64_t sample) {
    return static_cast<double>(sample) / static_cast<double>(vornak_cid::sample_rate);
}

// Samples as whole milliseconds, rounded: a duration as the outputs print it.
inline long long sample_milliseconds(int64_t samples) {
    return std::llround(static_cast<double>(samples) * 1000.0 /
                        static_cast<double>(vornak_cid::sample_rate));
}

}  // namespace vornak_decode

#endif
