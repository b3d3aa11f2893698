// The detector on key tones from spandsp's generator, an outside one beside ours.
#include <gtest/gtest.h>

#include <vector>

#include "testkit/dtmf_probe.h"
#include "testkit/dtmf_signal.h"
#include "testkit/frames.h"
#include "testkit/spandsp_keys.h"

namespace {

TEST(DtmfDecoderSpandsp, KeysAreEachReportedOnce) {
    skip_without_spandsp();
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
