// The tool's cost per 20 ms frame, stage by stage and whole, beside spandsp's DTMF receiver
// (dtmf_rx) and FSK receiver (fsk_rx, Bell 202 tones, 10-bit characters) on the same frames.
// The frames come from a raw file of line audio (signed 16-bit, host order) that
// `stage_bench --write-audio FILE SECONDS` makes from the bench's line programme.
//
//   stage_bench --audio FILE [Google Benchmark flags]  wall clock, one iteration a frame
//   stage_bench --audio FILE --count STAGE             runs STAGE once over every frame with
//                                                      callgrind's instrumentation on for that
//                                                      loop alone (run it under callgrind)
//
// Stages: whole (levelling on), bypass (levelling off), fsk, dtmf, agc, spandsp (both
// receivers), spandsp_dtmf, spandsp_fsk; line_receiver (vornak_cid's, every standard at once)
// beside spandsp's adsi_rx for one standard: spandsp_adsi (Bell 202), spandsp_adsi_clip (V.23),
// spandsp_adsi_jclip (Japan), spandsp_adsi_dtmf. `whole_threads` runs N tools on N threads.
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "line_programme.h"
#include "stages.h"

namespace {

std::vector<int16_t> g_audio;

std::vector<int16_t> read_audio(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() || bytes.size() < bench::frame_samples * sizeof(int16_t)) {
        throw std::runtime_error("cannot read audio from " + path);
    }
    std::vector<int16_t> audio(bytes.size() / sizeof(int16_t));
    audio.resize(audio.size() - audio.size() % bench::frame_samples);
    std::memcpy(audio.data(), bytes.data(), audio.size() * sizeof(int16_t));
    return audio;
}

size_t frame_count() {
    return g_audio.size() / bench::frame_samples;
}

// One iteration per frame, the frames taken in order and round again.
void run_stage(benchmark::State& state, const std::string& name) {
    std::unique_ptr<bench::stage> stage = bench::make_stage(name);
    int16_t frame[bench::frame_samples];
    size_t f = 0;
    const size_t frames = frame_count();
    for (auto _ : state) {
        std::memcpy(frame, &g_audio[f * bench::frame_samples], sizeof frame);
        stage->frame(frame);
        benchmark::DoNotOptimize(frame);
        benchmark::ClobberMemory();
        f = f + 1 == frames ? 0 : f + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void register_benchmarks() {
    for (const std::string& name : bench::stage_names()) {
        benchmark::RegisterBenchmark(("stage/" + name).c_str(),
                                     [name](benchmark::State& s) { run_stage(s, name); });
    }
    // N tools on N threads, each on its own copy of the frames' order (offset per thread).
    auto* threads = benchmark::RegisterBenchmark("whole_threads", [](benchmark::State& s) {
        std::unique_ptr<bench::stage> stage = bench::make_stage("whole");
        int16_t frame[bench::frame_samples];
        const size_t frames = frame_count();
        size_t f = (static_cast<size_t>(s.thread_index()) * 997) % frames;
        for (auto _ : s) {
            std::memcpy(frame, &g_audio[f * bench::frame_samples], sizeof frame);
            stage->frame(frame);
            benchmark::DoNotOptimize(frame);
            f = f + 1 == frames ? 0 : f + 1;
        }
        s.SetItemsProcessed(s.iterations());
    });
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int n = 1; n < cores; n *= 2) {
        threads->Threads(n);
    }
    threads->Threads(cores)->UseRealTime();
}

int count(const std::string& name) {
    std::unique_ptr<bench::stage> stage = bench::make_stage(name);
    int16_t frame[bench::frame_samples];
    const size_t frames = frame_count();
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_TOGGLE_COLLECT;
    for (size_t f = 0; f < frames; ++f) {
        std::memcpy(frame, &g_audio[f * bench::frame_samples], sizeof frame);
        stage->frame(frame);
        benchmark::DoNotOptimize(frame);
    }
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_STOP_INSTRUMENTATION;
    std::printf("%s %zu frames\n", name.c_str(), frames);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::vector<char*> rest{argv[0]};
        std::string audio_path;
        std::string count_stage;
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--write-audio" && i + 2 < argc) {
                const bench::programme p =
                    bench::make_programme(std::strtod(argv[i + 2], nullptr), 10, false);
                std::ofstream out(argv[i + 1], std::ios::binary);
                out.write(reinterpret_cast<const char*>(p.audio.data()),
                          static_cast<std::streamsize>(p.audio.size() * sizeof(int16_t)));
                return out ? 0 : 1;
            }
            if (a == "--audio" && i + 1 < argc) {
                audio_path = argv[++i];
            } else if (a == "--count" && i + 1 < argc) {
                count_stage = argv[++i];
            } else {
                rest.push_back(argv[i]);
            }
        }
        if (audio_path.empty()) {
            std::fprintf(stderr, "usage: stage_bench --audio FILE [--count STAGE | flags]\n");
            return 2;
        }
        g_audio = read_audio(audio_path);
        if (!count_stage.empty()) {
            return count(count_stage);
        }
        register_benchmarks();
        int rest_argc = static_cast<int>(rest.size());
        benchmark::Initialize(&rest_argc, rest.data());
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stage_bench: %s\n", e.what());
        return 1;
    }
}
