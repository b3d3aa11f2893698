// One line's caller IDs from its two receivers as one timeline: the tool's findings (from its
// finding recorder) and the line receiver's results (made findings here), each message on the
// line reported once. Two readings are of one message when their times overlap; with the same
// bytes (or keys) it is found by both, otherwise the one whose check passes stands (the tool's
// when both or neither pass) with the other's reading beside it. To meet its twin, a caller-ID
// finding of either receiver waits at most twin_wait_frames of the session's clock, never wall
// time, so that a run gives the same output every time. What comes after it waits behind it: the
// tool's findings keep their order, a message both found takes the place of the tool's, and one
// the line receiver alone found comes where it became known, or where its wait ran out. With the
// tool alone everything passes straight through, as it always has. One per line, on one thread.
#ifndef VORNAK_DECODE_CALLER_ID_MERGE_H
#define VORNAK_DECODE_CALLER_ID_MERGE_H

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "decode/finding_recorder.h"
#include "decode/findings.h"
#include "vornak_cid.h"

namespace vornak_decode {

// Which receivers find caller IDs: the tool (through vornak_cid's receiver, as any host has
// it), the line receiver on the line's own audio, or both. The tool always runs: it levels the
// audio and finds the keys.
enum class receiver_choice : uint8_t { tool, line, both };

// "tool", "line" or "both", in lower case; nullopt for another name.
std::optional<receiver_choice> find_receiver_choice(std::string_view name);
const char* name_of(receiver_choice choice);
const char* name_of(found_by source);

// A caller-ID finding waits this long for its twin: 30 frames (0.6 s). The tool's receiver
// closes a message that was cut short byte_gap_frames (25) after its last byte, the line
// receiver one that fails its check 10 frames after its last character (its byte gap of 200 ms);
// the rest covers a frame or two of either's own delay.
inline constexpr int64_t twin_wait_frames = 30;
static_assert(twin_wait_frames >= byte_gap_frames + 3, "a message cut short meets its twin");

// Two readings overlap when they lie within this of each other (2 frames): the tool reports a
// byte or a key in the frame where it is complete, at most a frame after its end.
inline constexpr int64_t twin_slack_samples = 2 * vornak_cid::frame_samples;

// A line receiver's result as a finding: found by it, with its span in the audio.
finding line_finding(vornak_cid::line_result&& r);

class caller_id_merge {
public:
    caller_id_merge(receiver_choice choice, finding_listener& out);

    // The session's clock: the frame about to be handed over, or that an event comes before.
    // Lets go of what has waited long enough.
    void advance_to(int64_t frame);
    void tool(const finding& f);
    void line(vornak_cid::line_result&& r);
    // The input has ended and both receivers have said all: everything goes.
    void finish();

private:
    struct entry {
        finding f;
        bool from_tool;
        std::optional<int64_t> deadline;  // while it waits for its twin
    };
    void push(finding f, bool from_tool, bool waits);
    void release();

    receiver_choice choice_;
    finding_listener& out_;
    int64_t now_ = 0;
    std::deque<entry> queue_;
};

}  // namespace vornak_decode

#endif
