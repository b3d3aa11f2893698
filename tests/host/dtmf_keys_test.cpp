// DTMF keys from spandsp's generator and ours through the public interface, as a host hands
// them over.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/module_loader.h"
#include "testkit/dtmf_signal.h"
#include "testkit/frames.h"
#include "testkit/recording_sink.h"
#include "testkit/spandsp_keys.h"

namespace {

TEST(HostDtmf, SpandspKeysAreEachReportedOnceOnAndOffHook) {
    skip_without_spandsp();
    ASSERT_TRUE(host::built_module().loaded()) << host::built_module().error();
    std::vector<uint32_t> all;
    for (uint32_t code = 0; code < 16; ++code) {
        all.push_back(code);
    }
    // The detector takes a key only after a pause, so the recording starts with silence.
    const std::vector<int16_t> keys =
        test::concat(test::silence(2 * test::frame_samples), test::spandsp_keys(test::dtmf_keys));
    for (const bool off_hook : {false, true}) {
        test::recording_sink sink;
        IKivoTool* tool = host::built_module().create(&sink, 0);
        tool->handle_event(1);
        if (off_hook) {
            tool->handle_event(5);
        }
        test::feed(*tool, keys);
        EXPECT_EQ(sink.digits(), all) << (off_hook ? "off hook" : "on hook");
        tool->release();
    }
}

// Off hook, ringing with loud audio and no pause in it, off hook again: the keys of the second
// call are still reported.
TEST(HostDtmf, KeysAfterASecondHookOffAreReported) {
    ASSERT_TRUE(host::built_module().loaded()) << host::built_module().error();
    test::mix ring;
    test::add_sine(ring, 0, 10 * test::frame_samples, 425, -10);
    test::recording_sink sink;
    IKivoTool* tool = host::built_module().create(&sink, 0);
    tool->handle_event(5);
    test::feed(*tool, test::silence(3 * test::frame_samples));
    tool->handle_event(4);
    test::feed(*tool, test::to_pcm(ring));
    tool->handle_event(5);
    test::feed(*tool,
               test::concat(test::silence(2 * test::frame_samples), test::keys_samples("159#")));
    EXPECT_EQ(sink.digits(), (std::vector<uint32_t>{1, 5, 9, 15}));
    tool->release();
}

}  // namespace
