// Clips cut from audio that arrives piece by piece: from the history when asked late, completed
// when they reach ahead, cut short where the history or the input ends.
#include "call_page/clip_cutter.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace kivo_decode {
namespace {

// Sample n of the recording has the value n, so a clip shows where it was cut.
std::vector<int16_t> counting(int64_t first, size_t n) {
    std::vector<int16_t> out(n);
    std::iota(out.begin(), out.end(), static_cast<int16_t>(first));
    return out;
}

TEST(ClipCutter, CutsFromTheHistoryAndCompletesAheadAsAudioArrives) {
    struct Case {
        const char* what;
        int64_t first, end;  // asked for after 1000 samples, with 300 held
        int64_t cut_first;   // where the clip starts
        size_t cut_size;     // its length after the input has ended at 1500
    };
    const std::vector<Case> cases{
        {"within the history", 800, 900, 800, 100},
        {"reaching ahead", 950, 1100, 950, 150},
        {"partly older than the history", 600, 800, 700, 100},
        {"wholly older than the history", 100, 200, 700, 0},
        {"wholly ahead", 1200, 1250, 1200, 50},
        {"past the end of the input", 1400, 1800, 1400, 100},
        {"before the recording", -50, 20, 700, 0},
    };
    for (const Case& c : cases) {
        clip_cutter cutter(300);
        cutter.add(counting(0, 600));
        cutter.add(counting(600, 400));
        const size_t index = cutter.request(c.first, c.end);
        cutter.add(counting(1000, 250));
        cutter.add(counting(1250, 250));
        cutter.finish();
        const clip_cutter::clip& clip = cutter.clips()[index];
        EXPECT_EQ(clip.first, c.cut_first) << c.what;
        ASSERT_EQ(clip.samples.size(), c.cut_size) << c.what;
        EXPECT_EQ(clip.samples, counting(c.cut_first, c.cut_size)) << c.what;
    }
}

TEST(ClipCutter, OpenClipsEndWithTheInput) {
    clip_cutter cutter(100);
    cutter.add(counting(0, 50));
    cutter.request(40, 500);
    cutter.add(counting(50, 30));
    cutter.finish();
    cutter.add(counting(80, 30));  // after the end: no longer part of the clip
    EXPECT_EQ(cutter.clips()[0].samples, counting(40, 40));
    EXPECT_EQ(cutter.samples_seen(), 110);
}

}  // namespace
}  // namespace kivo_decode
