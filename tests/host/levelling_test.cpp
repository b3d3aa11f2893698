#include <gtest/gtest.h>

#include <vector>

#include "host/module_loader.h"
#include "testkit/frames.h"
#include "testkit/recording_sink.h"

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

namespace {

// The plug-in answer switches levelling off and on; a bypassed frame comes back bit for bit and
// leaves the gain state where it was, so levelling resumes from the fresh plug-in state.
TEST(HostLevelling, PlugInAnswerBypassesLevelling) {
    ASSERT_TRUE(host::built_module().loaded()) << host::built_module().error();
    test::recording_sink sink;
    IKivoTool* tool = host::built_module().create(&sink, 0);
    sink.bypass_answer = 1;
    tool->handle_event(1);
    std::vector<int16_t> varied(480);
    for (size_t i = 0; i < varied.size(); ++i) {
        varied[i] = static_cast<int16_t>((i * 7919) % 40000 - 20000);
    }
    EXPECT_EQ(test::feed(*tool, varied), varied);

    sink.bypass_answer = 0;
    tool->handle_event(1);
    const std::vector<int16_t> out = test::feed(*tool, std::vector<int16_t>(160, 16384));
    EXPECT_EQ(out[0], 9958);
    EXPECT_EQ(out[16], 9206);
    tool->release();
}

}  // namespace
