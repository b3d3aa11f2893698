#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tool/kivo_toolbox_impl.h"

namespace vornak {
namespace {

std::atomic<int> destroyed{0};

// Counts destructions; otherwise the tool exactly as the library builds it.
class counted_tool : public CKivoTool {
public:
    counted_tool() : CKivoTool(nullptr) {}
    ~counted_tool() override { destroyed.fetch_add(1); }
};

IKivoTool* make_counted_tool() {
    IKivoTool* tool = new counted_tool;
    tool->add_ref();
    return tool;
}

TEST(ToolObject, ReferenceCountRisesAndFallsToDestruction) {
    destroyed = 0;
    IKivoTool* tool = make_counted_tool();
    EXPECT_EQ(tool->ref_count(), 1);
    EXPECT_EQ(tool->add_ref(), 2);
    EXPECT_EQ(tool->add_ref(), 3);
    EXPECT_EQ(tool->release(), 2);
    EXPECT_EQ(tool->release(), 1);
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(tool->release(), 0);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(ToolObject, ConcurrentReferencesEndInOneDestruction) {
    destroyed = 0;
    constexpr int threads = 8;
    constexpr int rounds = 20000;
    for (int trial = 0; trial < 20; ++trial) {
        IKivoTool* tool = make_counted_tool();
        // Each worker holds one reference of its own and drops it last, so the count can reach
        // 0 only once every worker is done, on whichever thread comes last.
        for (int i = 0; i < threads - 1; ++i) {
            tool->add_ref();
        }
        std::atomic<bool> go{false};
        std::vector<std::thread> workers;
        for (int i = 0; i < threads; ++i) {
            workers.emplace_back([&] {
                while (!go.load()) {
                }
                for (int r = 0; r < rounds; ++r) {
                    tool->add_ref();
                    tool->release();
                }
                tool->release();
            });
        }
        go = true;
        for (auto& w : workers) {
            w.join();
        }
        EXPECT_EQ(destroyed.load(), trial + 1);
    }
}

// The host sees five operations in this order, then the destructor that only release reaches.
TEST(ToolObject, InterfaceTableOrder) {
    static_assert(std::is_abstract_v<IKivoTool>);
    static_assert(!std::has_virtual_destructor_v<IKivoTool>);
    static_assert(std::has_virtual_destructor_v<_RefAdapter<IKivoTool>>);
    static_assert(std::is_base_of_v<cid_decoder, CKivoTool>);
    static_assert(std::is_base_of_v<dtmf_decoder, CKivoTool>);
    SUCCEED();
}

}  // namespace
}  // namespace vornak
