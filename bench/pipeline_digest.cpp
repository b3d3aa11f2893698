// Records everything a host sees from one tool over a long line programme: every levelled
// frame and every sink call, each with its frame number. The module is loaded by path, so one
// build of this program runs an old and a new build of the library on the same programme;
// scripts/compare-old-new runs both and compares the two records byte for byte.
//
//   pipeline_digest MODULE OUT [--hours H] [--seed S]   writes the record, prints its counts
//   pipeline_digest --diff A B                           the first record in which A and B differ
//
// Record format, little-endian: kind (1 byte), frame number (4 bytes), then for 'F' the 160
// levelled samples, for 'B' and 'D' one byte (the caller-ID byte, the digit); 'C' (carrier) and
// 'Q' (the plug-in question) carry nothing more.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "line_programme.h"
#include "vornak_ktool.h"

namespace {

// Owns the output file. Copying is disabled because two owners would both close it, and the last
// buffered records reach the disk only when the destructor runs.
class record_writer {
public:
    explicit record_writer(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
        if (file_ == nullptr) {
            // Throwing from the constructor means the destructor does not run, so fclose is not
            // reached with a null file.
            throw std::runtime_error("cannot write " + path);
        }
        // The buffer has to be set before the first write to the stream.
        std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    }
    ~record_writer() { std::fclose(file_); }
    record_writer(const record_writer&) = delete;
    record_writer& operator=(const record_writer&) = delete;

    void put(char kind, uint32_t frame, const void* payload = nullptr, size_t size = 0) {
        // The frame number is split by shifts, so the bytes do not depend on the host's byte
        // order: frame 258 is written as 2, 1, 0, 0.
        unsigned char head[5] = {
            static_cast<unsigned char>(kind), static_cast<unsigned char>(frame),
            static_cast<unsigned char>(frame >> 8), static_cast<unsigned char>(frame >> 16),
            static_cast<unsigned char>(frame >> 24)};
        std::fwrite(head, 1, sizeof head, file_);
        if (size != 0) {
            std::fwrite(payload, 1, size, file_);
        }
        ++counts[kind];
    }

    // Records written so far by kind. run() reads it for the summary, where a kind that did not
    // occur shows as 0.
    std::map<char, int64_t> counts;

private:
    std::FILE* file_;
};

// Derives from std::runtime_error, so if one gets out of the tool and through run(), the handler
// in main reports it and the program returns 1.
struct sink_failure : std::runtime_error {
    sink_failure() : std::runtime_error("sink failure") {}
};

// Writes each call the tool makes to the record, then possibly throws. Writing comes first, so a
// call that fails is still on record. run() sets the three public fields before it calls the tool.
class recording_sink final : public IKivoToolSink {
public:
    explicit recording_sink(record_writer& out) : out_(out) {}

    uint32_t frame = 0;
    bool faulty = false;
    int32_t bypass_answer = 0;

    int32_t query_gain_bypass() override {
        out_.put('Q', frame);
        // When this throws, the question is recorded but the tool gets no answer.
        fail();
        return bypass_answer;
    }
    void on_dtmf_digit(uint32_t digit) override {
        // One byte is kept, as the record format allows; higher bits of the value are dropped.
        const auto d = static_cast<unsigned char>(digit);
        out_.put('D', frame, &d, 1);
        fail();
    }
    void on_cid_carrier() override {
        out_.put('C', frame);
        fail();
    }
    void on_cid_byte(uint32_t byte) override {
        const auto b = static_cast<unsigned char>(byte);
        out_.put('B', frame, &b, 1);
        fail();
    }

private:
    // A faulty host throws from every other call it receives.
    void fail() {
        // The counter moves only while faulty is set and is not reset between spans. If the first
        // span sees 3 calls, the second of them throws, and the next span's first call, the
        // fourth, throws as well.
        if (faulty && (++calls_ % 2) == 0) {
            throw sink_failure();
        }
    }

    // Not owned; the writer must outlive the sink, which the order of declarations in run()
    // ensures.
    record_writer& out_;
    int64_t calls_ = 0;
};

int run(const std::string& module, const std::string& out_path, double hours, uint32_t seed) {
    // RTLD_NOW resolves the module's undefined symbols here, so a missing function fails at
    // loading rather than in the middle of a run. RTLD_LOCAL keeps its symbols out of the lookups
    // of modules loaded later.
    void* lib = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        std::fprintf(stderr, "pipeline_digest: %s\n", dlerror());
        return 1;
    }
    auto create = reinterpret_cast<create_vornak_ktool_fn>(dlsym(lib, "create_vornak_ktool"));
    if (create == nullptr) {
        std::fprintf(stderr, "pipeline_digest: %s has no entry point\n", module.c_str());
        return 1;
    }

    // Two records can be compared only if both runs used the same hours and seed.
    const bench::programme p = bench::make_programme(hours * 3600.0, seed, true);
    {
        // The inner scope closes the record and ends the sink before dlclose unmaps the module's
        // code.
        record_writer out(out_path);
        recording_sink sink(out);
        IKivoTool* tool = create(&sink, 0);
        size_t next_event = 0;
        size_t next_fault = 0;
        int16_t frame[bench::frame_samples];
        for (int64_t f = 0; f < p.frames(); ++f) {
            sink.frame = static_cast<uint32_t>(f);
            // Spans are in ascending order and exclude their last frame, so one index is enough.
            // For [6, 13) the sink is faulty from frame 6 to 12, and at 13 the index moves on.
            while (next_fault < p.faulty.size() && p.faulty[next_fault].last <= f) {
                ++next_fault;
            }
            sink.faulty = next_fault < p.faulty.size() && p.faulty[next_fault].first <= f;
            // Several events may share a frame and are delivered in the order they were raised.
            // The test for equality relies on the list being sorted by frame.
            while (next_event < p.events.size() && p.events[next_event].frame == f) {
                // Set before handle_event, because the tool may ask its question during that call.
                sink.bypass_answer = p.events[next_event].bypass_answer;
                tool->handle_event(p.events[next_event].code);
                ++next_event;
            }
            // The tool gets a copy, since it changes the samples in place and the programme is
            // const.
            std::memcpy(frame, &p.audio[static_cast<size_t>(f) * bench::frame_samples],
                        sizeof frame);
            tool->handle_record_wave(frame, sizeof frame);
            unsigned char le[sizeof frame];
            for (int i = 0; i < bench::frame_samples; ++i) {
                // Going through uint16_t gives defined bit patterns for negative samples: -2 is
                // 0xFFFE and is stored as FE FF.
                const auto u = static_cast<uint16_t>(frame[i]);
                le[2 * i] = static_cast<unsigned char>(u);
                le[2 * i + 1] = static_cast<unsigned char>(u >> 8);
            }
            // Written after the tool returns, so a frame's sink calls stand before its samples in
            // the record.
            out.put('F', static_cast<uint32_t>(f), le, sizeof le);
        }
        tool->release();
        // Dividing by 50 frames a second turns the frame count into seconds.
        std::printf(
            "%lld frames (%.2f h), %zu line events, %zu faulty-sink spans; sink calls: "
            "%lld caller-ID bytes, %lld carriers, %lld digits, %lld plug-in questions\n",
            static_cast<long long>(p.frames()), static_cast<double>(p.frames()) / 50.0 / 3600.0,
            p.events.size(), p.faulty.size(), static_cast<long long>(out.counts['B']),
            static_cast<long long>(out.counts['C']), static_cast<long long>(out.counts['D']),
            static_cast<long long>(out.counts['Q']));
    }
    dlclose(lib);
    return 0;
}

std::vector<unsigned char> slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Total length including the 5-byte head, which must match what put() writes: 325 for a frame, 6
// with a one-byte value, otherwise 5.
size_t record_size(unsigned char kind) {
    switch (kind) {
        case 'F':
            return 5 + 2 * bench::frame_samples;
        case 'B':
        case 'D':
            return 6;
        default:
            return 5;
    }
}

std::string describe(const std::vector<unsigned char>& r, size_t at) {
    // Reached when one file stops where the other goes on; diff() passes the same offset for both.
    if (at >= r.size()) {
        return "(end of record)";
    }
    const uint32_t frame =
        r[at + 1] | (r[at + 2] << 8) | (r[at + 3] << 16) | (static_cast<uint32_t>(r[at + 4]) << 24);
    std::string s =
        std::string("'") + static_cast<char>(r[at]) + "' at frame " + std::to_string(frame);
    if (r[at] == 'B' || r[at] == 'D') {
        s += " value " + std::to_string(r[at + 5]);
    }
    return s;
}

// Walks both files with one offset, which works because everything before it has already proved
// equal. Returns 0 for identical files and 1 at the first difference.
int diff(const std::string& a_path, const std::string& b_path) {
    const std::vector<unsigned char> a = slurp(a_path);
    const std::vector<unsigned char> b = slurp(b_path);
    size_t pos = 0;
    int64_t records = 0;
    while (pos < a.size() && pos < b.size()) {
        const size_t n = record_size(a[pos]);
        // The kinds are compared first, so n holds for both files, and the length checks come
        // before memcmp so that it cannot read past a cut-off last record.
        if (a[pos] != b[pos] || pos + n > a.size() || pos + n > b.size() ||
            std::memcmp(&a[pos], &b[pos], n) != 0) {
            std::printf("records differ at record %lld: %s against %s\n",
                        static_cast<long long>(records), describe(a, pos).c_str(),
                        describe(b, pos).c_str());
            if (a[pos] == 'F' && b[pos] == 'F') {
                for (int i = 0; i < bench::frame_samples; ++i) {
                    // Skips the 5-byte head, then two bytes per sample: sample 3 starts at pos +
                    // 11.
                    const size_t s = pos + 5 + 2 * static_cast<size_t>(i);
                    if (a[s] != b[s] || a[s + 1] != b[s + 1]) {
                        std::printf("first differing sample: %d\n", i);
                        break;
                    }
                }
            }
            return 1;
        }
        pos += n;
        ++records;
    }
    // Here the shorter file is an exact beginning of the longer one. Two empty files pass as
    // identical with 0 records.
    if (a.size() != b.size()) {
        std::printf("one record ends after %lld records: %s against %s\n",
                    static_cast<long long>(records), describe(a, pos).c_str(),
                    describe(b, pos).c_str());
        return 1;
    }
    std::printf("identical: %lld records\n", static_cast<long long>(records));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Tested before the general form, which would otherwise take "--diff" for the module's
        // path. The exit status is 0 for success or identical files, 1 for a difference or
        // failure, and 2 for wrong usage.
        if (argc == 4 && std::string(argv[1]) == "--diff") {
            return diff(argv[2], argv[3]);
        }
        if (argc < 3) {
            std::fprintf(stderr,
                         "usage: pipeline_digest MODULE OUT [--hours H] [--seed S]\n"
                         "       pipeline_digest --diff A B\n");
            return 2;
        }
        double hours = 1.0;
        uint32_t seed = 12;
        // Options come in pairs of name and value after the two paths, hence the step of 2.
        for (int i = 3; i + 1 < argc; i += 2) {
            const std::string opt = argv[i];
            if (opt == "--hours") {
                hours = std::strtod(argv[i + 1], nullptr);
            } else if (opt == "--seed") {
                seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
            } else {
                std::fprintf(stderr, "pipeline_digest: unknown option %s\n", opt.c_str());
                return 2;
            }
        }
        return run(argv[1], argv[2], hours, seed);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pipeline_digest: %s\n", e.what());
        return 1;
    }
}
