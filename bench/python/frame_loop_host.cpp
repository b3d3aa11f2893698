// The C++ side of the Python module's per-frame overhead: a host that hands the tool every frame
// of a recording (headerless 16-bit, 8000 Hz) with a sink that counts what it is told, as the
// benchmark's Python callbacks do. Prints the nanoseconds per frame of each repetition, each on a
// fresh tool with plug-in and a fresh copy of the audio; only the frame loop is timed.
//   frame_loop_host FILE.raw REPETITIONS
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "vornak_ktool.h"

namespace {

constexpr size_t frame_samples = vornak::frame_samples;

class counting_sink final : public IKivoToolSink {
public:
    int32_t query_gain_bypass() override { return 0; }
    void on_dtmf_digit(uint32_t) override { ++keys; }
    void on_cid_carrier() override { ++carriers; }
    void on_cid_byte(uint32_t) override { ++bytes; }
    long keys = 0;
    long carriers = 0;
    long bytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: frame_loop_host FILE.raw REPETITIONS\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> raw((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
    const size_t frames = raw.size() / (frame_samples * sizeof(int16_t));
    const int repetitions = std::atoi(argv[2]);
    if (!in || frames == 0 || repetitions < 1) {
        std::fprintf(stderr, "frame_loop_host: cannot use %s\n", argv[1]);
        return 2;
    }
    std::vector<int16_t> audio(frames * frame_samples);
    for (int r = 0; r < repetitions; ++r) {
        std::copy_n(raw.data(), audio.size() * sizeof(int16_t),
                    reinterpret_cast<char*>(audio.data()));
        counting_sink sink;
        IKivoTool* tool = create_vornak_ktool(&sink, 0);
        tool->handle_event(1);
        const auto start = std::chrono::steady_clock::now();
        for (size_t f = 0; f < frames; ++f) {
            tool->handle_record_wave(audio.data() + f * frame_samples, vornak::frame_bytes);
        }
        const auto end = std::chrono::steady_clock::now();
        tool->release();
        const double ns = std::chrono::duration<double, std::nano>(end - start).count();
        std::printf("%.1f %ld %ld %ld\n", ns / static_cast<double>(frames), sink.keys,
                    sink.carriers, sink.bytes);
    }
    return 0;
}
