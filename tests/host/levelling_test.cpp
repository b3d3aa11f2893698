#include <gtest/gtest.h>

#include <vector>

#include "host/module_loader.h"
#include "support/frames.h"
#include "support/recording_sink.h"

namespace {

// A new tool levels at once: a steady half-scale frame comes back falling while the level
// factor applies, then jumps when the input power leaves its window at the 17th sample.
TEST(HostLevelling, NewToolLevelsASteadyFrameInPlace) {
    ASSERT_TRUE(host::built_module().loaded()) << host::built_module().error();
    test::recording_sink sink;
    IKivoTool* tool = host::built_module().create(&sink, 0);
    const std::vector<int16_t> steady(160, 16384);
    const std::vector<int16_t> out = test::feed(*tool, steady);
    const std::vector<int16_t> first_seventeen{9958, 9775, 9601, 9433, 9269, 9110, 8954, 8801, 8652,
                                               8506, 8364, 8225, 8088, 7955, 7826, 7699, 9206};
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 17), first_seventeen);
    EXPECT_EQ(out[159], 10582);
    tool->release();
}

}  // namespace
