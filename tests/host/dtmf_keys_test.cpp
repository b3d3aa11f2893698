// DTMF keys from spandsp's generator through the public interface, as a host hands them over.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/module_loader.h"
#include "support/dtmf_signal.h"
#include "support/frames.h"
#include "support/recording_sink.h"

namespace {

TEST(HostDtmf, SpandspKeysAreEachReportedOnceOnAndOffHook) {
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

}  // namespace
