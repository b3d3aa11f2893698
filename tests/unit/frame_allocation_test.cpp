#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "testkit/dtmf_signal.h"
#include "testkit/fsk_signals.h"
#include "vornak_ktool.h"

// Every allocation of this test program goes through here; those made on a thread while it
// counts are counted.
namespace {
std::atomic<long> allocations{0};
thread_local bool counting = false;
}  // namespace

void* operator new(std::size_t size) {
    if (counting) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
// GCC takes the replacement pair for a mismatch of new with free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace test {
namespace {

// Counts what it hears, without storing (and so without allocating).
class counting_sink final : public IKivoToolSink {
public:
    int32_t query_gain_bypass() override { return 0; }
    void on_dtmf_digit(uint32_t) override { ++digits; }
    void on_cid_carrier() override { ++carriers; }
    void on_cid_byte(uint32_t) override { ++bytes; }
    int digits = 0;
    int carriers = 0;
    int bytes = 0;
};

// Frames through every path: a caller-ID message (seizure, DC estimate, carrier, bytes, the end
// of the message partway through a frame), keys, full-scale noise, silence, on hook and off.
TEST(FrameAllocations, NoFrameAllocates) {
    std::vector<int16_t> audio;
    const std::vector<uint8_t> message = mdmf_message("03141926", "2015550123", "JORDAN EXAMPLE");
    for (int round = 0; round < 3; ++round) {
        const std::vector<int16_t> burst =
            between_silences(fsk_signal(tone_plan(cid_standard::bell202), caller_id_bits(message)));
        audio.insert(audio.end(), burst.begin(), burst.end());
        const std::vector<int16_t> keys = keys_samples("1234567890*#ABCD", 60, 60, -8);
        audio.insert(audio.end(), keys.begin(), keys.end());
        for (int i = 0; i < 4000; ++i) {
            audio.push_back(static_cast<int16_t>((i * 7919) % 65536 - 32768));
        }
    }
    audio.resize(audio.size() - audio.size() % 160);

    counting_sink sink;
    IKivoTool* tool = create_vornak_ktool(&sink, 0);
    tool->handle_event(1);
    long frames = 0;
    for (int mode : {0, 1}) {
        tool->handle_event(mode == 0 ? 4u : 5u);  // ringing, then off hook
        for (size_t start = 0; start < audio.size(); start += 160) {
            int16_t frame[160];
            std::copy_n(audio.begin() + static_cast<std::ptrdiff_t>(start), 160, frame);
            counting = true;
            tool->handle_record_wave(frame, sizeof frame);
            counting = false;
            ++frames;
        }
    }
    tool->release();

    EXPECT_GT(sink.bytes, 3 * static_cast<int>(message.size()) - 1);
    EXPECT_GT(sink.carriers, 2);
    EXPECT_GT(sink.digits, 30);
    EXPECT_EQ(allocations.load(), 0) << "over " << frames << " frames";
}

}  // namespace
}  // namespace test
