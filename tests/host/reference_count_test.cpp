/*
 * Checks the tool's reference count through the built module: create gives the caller the first
 * reference, add_ref and release return the new count, and the release that returns 0 ends the
 * tool's life. The fixture stops a test whose module did not load, since create would then call a
 * null pointer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "host/module_loader.h"

namespace {

class null_findings_sink final : public IKivoToolSink {
public:
    int32_t query_gain_bypass() override { return 0; }
    void on_dtmf_digit(uint32_t) override {}
    void on_cid_carrier() override {}
    void on_cid_byte(uint32_t) override {}
};

class HostReferenceCount : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host::built_module().loaded()) << host::built_module().error();
    }
    IKivoTool* create(IKivoToolSink* s, int32_t mode = 0) {
        return host::built_module().create(s, mode);
    }
    null_findings_sink sink;
};

TEST_F(HostReferenceCount, CountsUpAndDownToRelease) {
    IKivoTool* tool = create(&sink);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->ref_count(), 1);
    EXPECT_EQ(tool->add_ref(), 2);
    EXPECT_EQ(tool->add_ref(), 3);
    EXPECT_EQ(tool->ref_count(), 3);
    EXPECT_EQ(tool->release(), 2);
    EXPECT_EQ(tool->release(), 1);
    EXPECT_EQ(tool->release(), 0);  // the tool is gone; the leak check of the sanitizer run sees it
}

TEST_F(HostReferenceCount, SingleReleaseDestroys) {
    IKivoTool* tool = create(&sink);
    EXPECT_EQ(tool->release(), 0);
}

TEST_F(HostReferenceCount, NullSinkAndAnyModeGiveWorkingTools) {
    for (int32_t mode : {0, 1, -1, INT32_MIN, INT32_MAX}) {
        for (IKivoToolSink* s :
             {static_cast<IKivoToolSink*>(&sink), static_cast<IKivoToolSink*>(nullptr)}) {
            IKivoTool* tool = create(s, mode);
            ASSERT_NE(tool, nullptr);
            EXPECT_EQ(tool->ref_count(), 1);
            int16_t frame[vornak::frame_samples] = {};
            tool->handle_record_wave(frame, sizeof frame);
            // The plug-in event makes the tool ask its sink about gain bypass, so with a null sink
            // this covers the question that has nobody to answer it.
            tool->handle_event(vornak::event_plug_in);
            tool->handle_record_wave(frame, sizeof frame);
            EXPECT_EQ(tool->release(), 0);
        }
    }
}

TEST_F(HostReferenceCount, ThreadsSharingReferences) {
    IKivoTool* tool = create(&sink);
    constexpr int threads = 6;
    // With the reference from create this makes six, one for each worker to give up.
    for (int i = 0; i < threads - 1; ++i) {
        tool->add_ref();
    }
    std::atomic<int> zeros{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
            // The worker still holds its own reference here, so no release inside the loop can
            // reach 0.
            for (int r = 0; r < 10000; ++r) {
                tool->add_ref();
                tool->release();
            }
            // The last worker to let go must be the only one to see 0, whatever the order.
            if (tool->release() == 0) {
                zeros.fetch_add(1);
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    EXPECT_EQ(zeros.load(), 1);
}

}  // namespace
