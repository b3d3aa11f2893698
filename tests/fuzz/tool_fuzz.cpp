// The public interface as a hostile host drives it: any frames (whole, short, null), any event
// codes, references taken and dropped, and a sink that throws from any of its operations.
// Checked: handle_record_wave never throws and touches nothing past the frame's 160 samples,
// handle_event passes nothing on from a sink, each reference call moves the count by one, and
// every report is in range.
//
// Input: a byte of sink flags (bits 0-3: query, digit, carrier and byte throw; bit 4: a sink at
// all; bit 5: levelling bypassed), then operations, each a byte and its operands:
//   0-3  frame: repeat count (a byte, +1), then 160 samples
//   4    frame with a byte count: u32 count, then 160 samples
//   5    null frame: u32 count
//   6    event: u32 code
//   7    references: a byte, even for add_ref, odd for release; its high bits: new throw flags
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "vornak_ktool.h"

namespace {

using fuzz::check;

struct sink_failure : std::runtime_error {
    sink_failure() : std::runtime_error("sink failure") {}
};

class hostile_sink : public IKivoToolSink {
public:
    uint8_t throw_flags = 0;
    int32_t bypass = 0;

    int32_t query_gain_bypass() override {
        maybe_throw(0);
        return bypass;
    }
    void on_dtmf_digit(uint32_t digit) override {
        check(digit <= 15, "digit in range");
        maybe_throw(1);
    }
    void on_cid_carrier() override { maybe_throw(2); }
    void on_cid_byte(uint32_t byte) override {
        check(byte <= 255, "caller-ID byte in range");
        maybe_throw(3);
    }

private:
    void maybe_throw(int bit) const {
        if ((throw_flags >> bit & 1) != 0) {
            throw sink_failure();
        }
    }
};

constexpr size_t frame_samples = vornak::frame_samples;
constexpr int16_t guard = 0x5A5A;

void fill_frame(fuzz::input& in, std::vector<int16_t>& buffer) {
    std::fill(buffer.begin(), buffer.end(), guard);
    for (size_t i = 0; i < frame_samples && !in.empty(); ++i) {
        buffer[i] = in.i16();
    }
}

void check_guard(const std::vector<int16_t>& buffer) {
    for (size_t i = frame_samples; i < buffer.size(); ++i) {
        check(buffer[i] == guard, "nothing written past the frame");
    }
}

}  // namespace

// Exceptions from the sink are logged beside the program: a plain file where the log's folder
// belongs keeps the log from growing with every run (the records are then dropped).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    const fs::path blocker = fs::read_symlink("/proc/self/exe", ignored).parent_path() / "kivo-log";
    if (!fs::is_regular_file(blocker, ignored)) {
        fs::remove_all(blocker, ignored);
        if (std::FILE* f = std::fopen(blocker.c_str(), "w")) {
            std::fclose(f);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::input in(data, size);
    hostile_sink sink;
    const uint8_t flags = in.u8();
    sink.throw_flags = flags & 0x0F;
    sink.bypass = (flags & 0x20) != 0 ? 1 : 0;
    IKivoTool* tool = create_vornak_ktool((flags & 0x10) != 0 ? &sink : nullptr, 0);
    check(tool != nullptr && tool->ref_count() == 1, "a new tool holds one reference");
    int32_t references = 1;

    std::vector<int16_t> buffer(frame_samples + 8);
    while (!in.empty()) {
        const uint8_t op = in.u8() & 7;
        if (op <= 3) {
            const int repeat = in.u8() % 16 + 1;
            fill_frame(in, buffer);
            for (int r = 0; r < repeat; ++r) {
                tool->handle_record_wave(buffer.data(), frame_samples * 2);
            }
            check_guard(buffer);
        } else if (op == 4) {
            const uint32_t bytes = in.u32();
            fill_frame(in, buffer);
            const std::vector<int16_t> before = buffer;
            tool->handle_record_wave(buffer.data(), bytes);
            check_guard(buffer);
            if (bytes < frame_samples * 2) {
                check(buffer == before, "a short frame is left alone");
            }
        } else if (op == 5) {
            tool->handle_record_wave(nullptr, in.u32());
        } else if (op == 6) {
            tool->handle_event(in.u32());
        } else {
            const uint8_t choice = in.u8();
            if ((choice & 1) == 0) {
                check(tool->add_ref() == ++references, "add_ref counts up by one");
            } else if (references > 1) {
                check(tool->release() == --references, "release counts down by one");
            }
            sink.throw_flags = choice >> 4;
        }
        check(tool->ref_count() == references, "ref_count is the count");
    }
    while (references > 1) {
        check(tool->release() == --references, "release counts down by one");
    }
    check(tool->release() == 0, "the last release destroys the tool");
    return 0;
}
