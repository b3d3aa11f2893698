// The v1 layout of both tables is frozen: a host built against any earlier header reaches the
// tool's operations, and the tool reaches the host's, by their slot numbers alone. These tests
// call every slot by its number, as such compiled code does, through the object's table pointer
// (the layout of the compilers this library is built with: GCC and clang, on Linux and MinGW).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/module_loader.h"
#include "testkit/recording_sink.h"

namespace {

using test::sink_call;
using test::sink_op;

using any_fn = void (*)();

// Entry i of the table that the object's first word points to, as a function taking the object.
template <class Fn>
Fn slot(const void* object, int i) {
    const any_fn* table = *static_cast<const any_fn* const*>(object);
    return reinterpret_cast<Fn>(table[i]);
}

TEST(InterfaceTables, ToolOperationsSitInTheirSlots) {
    ASSERT_TRUE(host::built_module().loaded()) << host::built_module().error();
    test::recording_sink sink;
    IKivoTool* tool = host::built_module().create(&sink, 0);
    using count_op = int32_t (*)(IKivoTool*);
    const auto add_ref = slot<count_op>(tool, 0);
    const auto release = slot<count_op>(tool, 1);
    const auto ref_count = slot<count_op>(tool, 2);
    const auto handle_record_wave = slot<void (*)(IKivoTool*, int16_t*, uint32_t)>(tool, 3);
    const auto handle_event = slot<void (*)(IKivoTool*, uint32_t)>(tool, 4);

    EXPECT_EQ(add_ref(tool), 2);
    EXPECT_EQ(ref_count(tool), 2);
    EXPECT_EQ(release(tool), 1);
    handle_event(tool, vornak::event_plug_in);
    EXPECT_EQ(sink.calls, (std::vector<sink_call>{{sink_op::query_gain_bypass, 0}}));
    // A new tool levels a steady half-scale frame: its first sample comes back as 9958.
    std::vector<int16_t> frame(vornak::frame_samples, 16384);
    handle_record_wave(tool, frame.data(), vornak::frame_bytes);
    EXPECT_EQ(frame[0], 9958);
    EXPECT_EQ(release(tool), 0);
}

TEST(InterfaceTables, SinkOperationsSitInTheirSlots) {
    test::recording_sink sink;
    sink.bypass_answer = 5;
    IKivoToolSink* s = &sink;
    using plain_op = void (*)(IKivoToolSink*);
    using value_op = void (*)(IKivoToolSink*, uint32_t);

    EXPECT_EQ(slot<int32_t (*)(IKivoToolSink*)>(s, 0)(s), 5);
    slot<plain_op>(s, 1)(s);  // reserved: does nothing
    slot<plain_op>(s, 2)(s);
    slot<value_op>(s, 3)(s, 9);
    slot<plain_op>(s, 4)(s);
    slot<value_op>(s, 5)(s, 0x42);
    slot<plain_op>(s, 6)(s);
    EXPECT_EQ(sink.calls, (std::vector<sink_call>{{sink_op::query_gain_bypass, 0},
                                                  {sink_op::on_dtmf_digit, 9},
                                                  {sink_op::on_cid_carrier, 0},
                                                  {sink_op::on_cid_byte, 0x42}}));
}

}  // namespace
