// A deterministic programme of recorded-line audio for the benchmarks and the old-against-new
// comparison: incoming calls with caller ID (spandsp's transmitter, both standards, levels from
// -4 to -38 dBm0, with and without noise), conversations of synthetic voiced speech with keys
// under and between the words, keys on hook at every level and twist, over-long messages from our
// own FSK generator, loud and clipped signals, silence, and the line events a host reports
// around them (ringing, off hook, line reset, plug-in with either answer, pull-out, ring cancel).
// The same seed gives the same programme on every run of the same build.
#ifndef VORNAK_BENCH_LINE_PROGRAMME_H
#define VORNAK_BENCH_LINE_PROGRAMME_H

#include <cstdint>
#include <vector>

namespace bench {

inline constexpr int frame_samples = 160;

struct line_event {
    int64_t frame;          // delivered before this frame
    uint32_t code;          // 1 plug-in ... 7 ring cancel
    int32_t bypass_answer;  // for a plug-in: what the sink answers
};

// Frames in [first, last) during which the host's sink throws from every call it receives.
struct faulty_span {
    int64_t first;
    int64_t last;
};

struct programme {
    std::vector<int16_t> audio;  // whole frames
    std::vector<line_event> events;
    std::vector<faulty_span> faulty;
    int64_t frames() const { return static_cast<int64_t>(audio.size()) / frame_samples; }
};

// At least `seconds` of audio, cut to whole frames. with_events false: audio alone, the kinds of
// signal as with events but no line events and no faulty sink (for the per-stage costs, where
// every frame reaches every stage).
programme make_programme(double seconds, uint32_t seed, bool with_events);

}  // namespace bench

#endif
