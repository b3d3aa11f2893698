// Short stretches of a recording that arrives piece by piece, cut out for the findings made in
// it. The cutter keeps the last stretch of audio (its history), so a clip may start before the
// moment it is asked for, as the finding that asks is reported after its audio has passed; a clip
// that reaches beyond the audio so far is completed as the audio comes in. Audio older than the
// history is gone: a clip asked for too late starts with the oldest sample still held, or is
// empty. One cutter belongs to one thread.
#ifndef KIVO_DECODE_CALL_PAGE_CLIP_CUTTER_H
#define KIVO_DECODE_CALL_PAGE_CLIP_CUTTER_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kivo_decode {

class clip_cutter {
public:
    struct clip {
        int64_t first = 0;  // the sample the clip starts with, counted from the recording's start
        std::vector<int16_t> samples;
    };

    // history: the samples kept behind the newest one.
    explicit clip_cutter(size_t history);

    void add(std::span<const int16_t> samples);
    // Asks for the samples [first, end) and returns the clip's number in clips().
    size_t request(int64_t first, int64_t end);
    // The input has ended: clips that reach beyond it end with it.
    void finish() { open_.clear(); }

    const std::vector<clip>& clips() const { return clips_; }
    int64_t samples_seen() const { return seen_; }

private:
    struct open_clip {
        size_t index;
        int64_t end;
    };

    std::vector<int16_t> ring_;  // sample n sits at n % ring_.size()
    int64_t seen_ = 0;
    std::vector<clip> clips_;
    std::vector<open_clip> open_;  // clips still waiting for audio
};

}  // namespace kivo_decode

#endif
