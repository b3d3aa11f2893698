// Per-frame cost of the whole tool (FSK demodulation, DTMF detection, levelling) against
// spandsp's caller-ID receiver and DTMF receiver run side by side on the same frames.
// `make bench` runs it with repetitions and reports medians and their ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "vornak_ktool.h"

extern "C" {
#include <spandsp.h>
}

namespace {

using vornak::frame_samples;

class quiet_sink final : public IKivoToolSink {
public:
    int32_t query_gain_bypass() override { return 0; }
    void on_dtmf_digit(uint32_t) override {}
    void on_cid_carrier() override {}
    void on_cid_byte(uint32_t) override {}
};

// Two seconds of line audio: a key tone pair, then FSK-like tone switching, over noise.
std::vector<int16_t> line_audio() {
    std::vector<int16_t> audio(16000);
    uint32_t lcg = 1;
    for (size_t i = 0; i < audio.size(); ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        lcg = lcg * 1664525u + 1013904223u;
        const double noise = static_cast<double>(static_cast<int32_t>(lcg >> 16) - 32768) / 64.0;
        double v = noise;
        if (i < 8000) {
            v += 6000 * std::sin(2 * M_PI * 852 * t) + 6000 * std::sin(2 * M_PI * 1477 * t);
        } else {
            const bool mark = ((i * 3 / 20) % 2) == 0;  // 1200 bit/s alternation
            v += 8000 * std::sin(2 * M_PI * (mark ? 1200.0 : 2200.0) * t);
        }
        audio[i] = static_cast<int16_t>(v);
    }
    return audio;
}

void BM_Tool(benchmark::State& state) {
    const std::vector<int16_t> audio = line_audio();
    quiet_sink sink;
    IKivoTool* tool = create_vornak_ktool(&sink, 0);
    std::vector<int16_t> frame(frame_samples);
    size_t pos = 0;
    for (auto _ : state) {
        std::copy_n(audio.begin() + static_cast<long>(pos), frame_samples, frame.begin());
        tool->handle_record_wave(frame.data(), 320);
        benchmark::DoNotOptimize(frame.data());
        pos = (pos + frame_samples) % audio.size();
    }
    tool->release();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Tool);

void ignore_digits(void*, const char*, int) {}
void ignore_message(void*, const uint8_t*, int) {}

void BM_SpandspPeer(benchmark::State& state) {
    const std::vector<int16_t> audio = line_audio();
    adsi_rx_state_t* cid = adsi_rx_init(nullptr, ADSI_STANDARD_CLASS, ignore_message, nullptr);
    dtmf_rx_state_t* dtmf = dtmf_rx_init(nullptr, ignore_digits, nullptr);
    std::vector<int16_t> frame(frame_samples);
    size_t pos = 0;
    for (auto _ : state) {
        std::copy_n(audio.begin() + static_cast<long>(pos), frame_samples, frame.begin());
        adsi_rx(cid, frame.data(), frame_samples);
        dtmf_rx(dtmf, frame.data(), frame_samples);
        benchmark::DoNotOptimize(frame.data());
        pos = (pos + frame_samples) % audio.size();
    }
    dtmf_rx_free(dtmf);
    adsi_rx_free(cid);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpandspPeer);

}  // namespace

BENCHMARK_MAIN();
