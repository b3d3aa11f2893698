// Many tools on many threads for a while, as a recorder with many lines drives them: frames of
// calls, keys, noise and junk, random line events, references taken and dropped, tools destroyed
// and made anew, sinks that throw now and then. Frames and events of one tool may overlap each
// other (never two frames, never two events). Checked: the heap the library holds stays flat once
// warm, and at the end every tool still decodes a known call (caller ID and keys) exactly.
// Usage: soak [--seconds S] [--tools N] [--threads T] [--seed X]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testkit/dtmf_signal.h"
#include "testkit/frames.h"
#include "testkit/fsk_signals.h"
#include "vornak_ktool.h"

// Every C++ allocation of the process (the library's among them, where the system lets the
// program's operator new serve the library, as on Linux) is counted, so that a leak shows as
// heap that keeps growing.
namespace {

std::atomic<int64_t> live_bytes{0};
constexpr size_t header = alignof(std::max_align_t);

void* counted_new(size_t n) {
    void* block = std::malloc(n + header);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    std::memcpy(block, &n, sizeof n);
    live_bytes.fetch_add(static_cast<int64_t>(n), std::memory_order_relaxed);
    return static_cast<char*>(block) + header;
}

void counted_delete(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    void* block = static_cast<char*>(p) - header;
    size_t n = 0;
    std::memcpy(&n, block, sizeof n);
    live_bytes.fetch_sub(static_cast<int64_t>(n), std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

void* operator new(size_t n) {
    return counted_new(n);
}
void* operator new[](size_t n) {
    return counted_new(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted_new(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted_new(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    counted_delete(p);
}
void operator delete[](void* p) noexcept {
    counted_delete(p);
}
void operator delete(void* p, size_t) noexcept {
    counted_delete(p);
}
void operator delete[](void* p, size_t) noexcept {
    counted_delete(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    counted_delete(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    counted_delete(p);
}

namespace {

constexpr size_t frame_samples = vornak::frame_samples;

struct settings {
    double seconds = 60;
    int tools = 500;
    int threads = 8;
    uint64_t seed = 1;
};

settings parse(int argc, char** argv) {
    settings s;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--seconds") {
            s.seconds = std::atof(value);
        } else if (name == "--tools") {
            s.tools = std::max(1, std::atoi(value));
        } else if (name == "--threads") {
            s.threads = std::max(1, std::atoi(value));
        } else if (name == "--seed") {
            s.seed = std::strtoull(value, nullptr, 10);
        } else {
            std::fprintf(stderr,
                         "usage: soak [--seconds S] [--tools N] [--threads T] [--seed X]\n");
            std::exit(2);
        }
    }
    return s;
}

struct sink_failure : std::runtime_error {
    sink_failure() : std::runtime_error("sink failure") {}
};

// Keeps what the final check needs; throws when told to (changed from other threads).
class soak_sink : public IKivoToolSink {
public:
    std::atomic<bool> throwing{false};
    std::atomic<int32_t> bypass{0};
    std::atomic<uint64_t> thrown{0};

    int32_t query_gain_bypass() override {
        maybe_throw();
        return bypass.load();
    }
    void on_dtmf_digit(uint32_t digit) override {
        record(digits_, digit);
        maybe_throw();
    }
    void on_cid_carrier() override {
        carriers_.fetch_add(1);
        maybe_throw();
    }
    void on_cid_byte(uint32_t byte) override {
        record(bytes_, byte);
        maybe_throw();
    }

    // For the final check, on one thread: forget everything so far.
    void clear() {
        throwing.store(false);
        bypass.store(0);
        digits_.clear();
        bytes_.clear();
        carriers_.store(0);
    }
    const std::vector<uint32_t>& digits() const { return digits_; }
    const std::vector<uint32_t>& bytes() const { return bytes_; }
    int carriers() const { return carriers_.load(); }

private:
    void maybe_throw() {
        if (throwing.load(std::memory_order_relaxed)) {
            thrown.fetch_add(1, std::memory_order_relaxed);
            throw sink_failure();
        }
    }
    // Frames of one tool never overlap, and only frames report findings; the record is kept
    // short so that the heap stays flat (it is capacity reserved up front).
    void record(std::vector<uint32_t>& to, uint32_t value) {
        if (to.size() < to.capacity()) {
            to.push_back(value);
        }
    }

    std::vector<uint32_t> digits_ = reserved();
    std::vector<uint32_t> bytes_ = reserved();
    std::atomic<int> carriers_{0};
    static std::vector<uint32_t> reserved() {
        std::vector<uint32_t> v;
        v.reserve(512);
        return v;
    }
};

// One line: its tool, its sink, and who is using it. A worker takes the frame lane or the event
// lane by flag; making the tool anew takes both.
struct line {
    std::unique_ptr<soak_sink> sink = std::make_unique<soak_sink>();
    IKivoTool* tool = nullptr;
    std::atomic<bool> in_frames{false};
    std::atomic<bool> in_events{false};
};

// Audio the workers cut frames from.
struct clip_library {
    std::vector<std::vector<int16_t>> clips;
};

std::vector<int16_t> with_silence(std::vector<int16_t> burst) {
    return test::between_silences(burst);
}

const std::vector<uint8_t> known_message =
    test::mdmf_message("03140926", "2015550123", "JORDAN EXAMPLE");
const char known_keys[] = "1234#";

std::vector<int16_t> known_call() {
    std::vector<int16_t> call = with_silence(test::fsk_signal(
        test::tone_plan(test::cid_standard::bell202), test::caller_id_bits(known_message)));
    const std::vector<int16_t> keys = test::keys_samples(known_keys);
    call.insert(call.end(), keys.begin(), keys.end());
    call.resize(call.size() + 4 * frame_samples);
    return call;
}

clip_library make_clips(std::mt19937_64& random) {
    clip_library lib;
    lib.clips.push_back(known_call());
    lib.clips.push_back(with_silence(
        test::fsk_signal(test::tone_plan(test::cid_standard::v23),
                         test::caller_id_bits(test::sdmf_message("12250101", "5550123")))));
    lib.clips.push_back(test::keys_samples("0123456789ABCD*#", 60, 50, -5));
    std::vector<int16_t> noise(16000);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    for (int16_t& s : noise) {
        s = static_cast<int16_t>(sample(random));
    }
    lib.clips.push_back(noise);
    std::vector<int16_t> clipped(8000);
    for (size_t i = 0; i < clipped.size(); ++i) {
        clipped[i] = (i / 7) % 2 == 0 ? int16_t{32767} : int16_t{-32768};
    }
    lib.clips.push_back(clipped);
    lib.clips.push_back(std::vector<int16_t>(8000));
    return lib;
}

struct counters {
    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> events{0};
    std::atomic<uint64_t> references{0};
    std::atomic<uint64_t> remade{0};
};

bool take(std::atomic<bool>& lane) {
    bool expected = false;
    return lane.compare_exchange_strong(expected, true, std::memory_order_acquire);
}
void give(std::atomic<bool>& lane) {
    lane.store(false, std::memory_order_release);
}

void work(std::vector<line>& lines, const clip_library& lib, counters& count, uint64_t seed,
          const std::atomic<bool>& stop) {
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<size_t> pick_line(0, lines.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    int16_t frame[frame_samples];
    while (!stop.load(std::memory_order_relaxed)) {
        line& l = lines[pick_line(random)];
        const int what = percent(random);
        if (what < 60) {
            if (!take(l.in_frames)) {
                continue;
            }
            const std::vector<int16_t>& clip = lib.clips[random() % lib.clips.size()];
            const size_t frames = 1 + random() % 50;
            size_t at = random() % clip.size();
            for (size_t f = 0; f < frames; ++f) {
                for (size_t i = 0; i < frame_samples; ++i) {
                    frame[i] = clip[(at + i) % clip.size()];
                }
                at = (at + frame_samples) % clip.size();
                l.tool->handle_record_wave(frame, sizeof frame);
            }
            count.frames.fetch_add(frames, std::memory_order_relaxed);
            give(l.in_frames);
        } else if (what < 90) {
            if (!take(l.in_events)) {
                continue;
            }
            l.sink->throwing.store(random() % 500 == 0);
            l.sink->bypass.store(random() % 8 == 0 ? 1 : 0);
            const int n = 1 + static_cast<int>(random() % 3);
            for (int e = 0; e < n; ++e) {
                const uint32_t code = random() % 16 == 0 ? static_cast<uint32_t>(random())
                                                         : static_cast<uint32_t>(1 + random() % 7);
                l.tool->handle_event(code);
            }
            count.events.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
            give(l.in_events);
        } else if (what < 97) {
            // A reference held for a while by a thread of its own: the tool may be made anew
            // meanwhile, and then this release is the one that destroys the old one.
            if (!take(l.in_events)) {
                continue;
            }
            IKivoTool* tool = l.tool;
            tool->add_ref();
            give(l.in_events);
            std::this_thread::yield();
            tool->release();
            count.references.fetch_add(1, std::memory_order_relaxed);
        } else {
            if (!take(l.in_frames)) {
                continue;
            }
            if (!take(l.in_events)) {
                give(l.in_frames);
                continue;
            }
            l.tool->release();
            l.tool = create_vornak_ktool(l.sink.get(), static_cast<int32_t>(random()));
            count.remade.fetch_add(1, std::memory_order_relaxed);
            give(l.in_events);
            give(l.in_frames);
        }
    }
}

int64_t resident_kib() {
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0;
    int64_t resident = 0;
    if (!(statm >> pages >> resident)) {
        return -1;
    }
    return resident * 4;  // 4 KiB pages on the systems this runs on
}

// The known call through one tool, fresh from a plug-in: exactly the message and the keys.
bool decodes_known_call(line& l, const std::vector<int16_t>& call) {
    l.sink->clear();
    l.tool->handle_event(1);
    test::feed(*l.tool, call);
    const std::vector<uint32_t> message(known_message.begin(), known_message.end());
    std::vector<uint32_t> keys;
    for (const char k : std::string(known_keys)) {
        keys.push_back(static_cast<uint32_t>(test::dtmf_code(k)));
    }
    return l.sink->carriers() == 1 && l.sink->bytes() == message && l.sink->digits() == keys;
}

}  // namespace

int main(int argc, char** argv) {
    const settings s = parse(argc, argv);
    std::mt19937_64 random(s.seed);
    const clip_library lib = make_clips(random);
    const std::vector<int16_t> call = known_call();

    std::vector<line> lines(static_cast<size_t>(s.tools));
    const int64_t before_tools = live_bytes.load();
    for (line& l : lines) {
        l.tool = create_vornak_ktool(l.sink.get(), 0);
    }
    // Where the library's allocations go through the program's operator new, they show.
    const bool heap_visible = live_bytes.load() - before_tools >= s.tools * 1024;

    counters count;
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < s.threads; ++t) {
        workers.emplace_back(work, std::ref(lines), std::cref(lib), std::ref(count),
                             s.seed * 1000 + static_cast<uint64_t>(t), std::cref(stop));
    }

    // The heap once warm (a fifth of the time, at least a second) against the heap afterwards.
    const auto start = std::chrono::steady_clock::now();
    const auto seconds_since = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const double warm_at = std::min(s.seconds, std::max(1.0, s.seconds / 5));
    int64_t warm_heap = -1;
    int64_t warm_rss = -1;
    int64_t max_heap = 0;
    int64_t max_rss = 0;
    while (seconds_since() < s.seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int64_t heap = live_bytes.load();
        const int64_t rss = resident_kib();
        if (warm_heap < 0 && seconds_since() >= warm_at) {
            warm_heap = heap;
            warm_rss = rss;
        }
        if (warm_heap >= 0) {
            max_heap = std::max(max_heap, heap);
            max_rss = std::max(max_rss, rss);
        }
    }
    stop.store(true);
    for (std::thread& w : workers) {
        w.join();
    }
    const int64_t end_heap = live_bytes.load();
    const int64_t end_rss = resident_kib();

    int decoding = 0;
    uint64_t thrown = 0;
    for (line& l : lines) {
        decoding += decodes_known_call(l, call) ? 1 : 0;
        thrown += l.sink->thrown.load();
    }
    for (line& l : lines) {
        l.tool->release();
    }

    std::printf("soak: %.0f s, %d tools, %d threads\n", s.seconds, s.tools, s.threads);
    std::printf(
        "  frames %llu, events %llu, reference pairs %llu, tools made anew %llu, sink "
        "exceptions %llu\n",
        static_cast<unsigned long long>(count.frames.load()),
        static_cast<unsigned long long>(count.events.load()),
        static_cast<unsigned long long>(count.references.load()),
        static_cast<unsigned long long>(count.remade.load()),
        static_cast<unsigned long long>(thrown));
    bool heap_flat = true;
    if (heap_visible && warm_heap >= 0) {
        // Whatever the tools hold (the demodulator's history is bounded) is there once warm.
        const int64_t allowed = 64 * 1024;
        heap_flat = end_heap - warm_heap <= allowed;
        std::printf("  heap: %lld bytes warm, %lld at most after, %lld at the end (%+lld)\n",
                    static_cast<long long>(warm_heap), static_cast<long long>(max_heap),
                    static_cast<long long>(end_heap), static_cast<long long>(end_heap - warm_heap));
    } else {
        std::printf("  heap: the library's allocations are not visible here\n");
    }
    if (end_rss >= 0 && warm_rss >= 0) {
        std::printf("  resident: %lld KiB warm, %lld KiB at most after, %lld KiB at the end\n",
                    static_cast<long long>(warm_rss), static_cast<long long>(max_rss),
                    static_cast<long long>(end_rss));
    }
    std::printf("  %d of %d tools decode the known call afterwards\n", decoding, s.tools);
    const bool ok = heap_flat && decoding == s.tools;
    std::printf("%s\n", ok ? "soak: ok" : "soak: FAILED");
    return ok ? 0 : 1;
}
