// The detector on key tones from spandsp's generator, an outside one beside ours.
#include <gtest/gtest.h>

#include <vector>

#include "support/dtmf_probe.h"
#include "support/dtmf_signal.h"
#include "support/frames.h"
#include "support/spandsp_keys.h"

namespace {

TEST(DtmfDecoderSpandsp, KeysAreEachReportedOnce) {
    std::vector<int> all;
    for (int i = 0; i < 16; ++i) {
        all.push_back(i);
    }
    // Two silent frames first: a key already sounding when the detector starts is not taken.
    const std::vector<int16_t> keys =
        test::concat(test::silence(2 * test::frame_samples), test::spandsp_keys(test::dtmf_keys));
    for (const uint8_t mode : {uint8_t{0}, uint8_t{1}}) {  // on hook, off hook
        test::dtmf_probe d;
        d.init();
        EXPECT_EQ(d.run(keys, mode), all) << int{mode};
    }
}

}  // namespace
