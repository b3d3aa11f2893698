// The fuzz targets' input, read from the front: numbers little-endian, zeros once it runs out,
// so that any input is a valid one and a seed can be written by hand (make_seed_corpus.cpp).
#ifndef VORNAK_TESTS_FUZZ_FUZZ_INPUT_H
#define VORNAK_TESTS_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace fuzz {

class input {
public:
    input(const uint8_t* data, size_t size) : rest_(data, size) {}

    bool empty() const { return rest_.empty(); }
    size_t remaining() const { return rest_.size(); }

    uint8_t u8() {
        if (rest_.empty()) {
            return 0;
        }
        const uint8_t b = rest_.front();
        rest_ = rest_.subspan(1);
        return b;
    }
    uint16_t u16() {
        const uint8_t low = u8();  // two statements: the order of reading matters
        return static_cast<uint16_t>(low | u8() << 8);
    }
    uint32_t u32() {
        const uint16_t low = u16();
        return low | static_cast<uint32_t>(u16()) << 16;
    }
    int16_t i16() { return static_cast<int16_t>(u16()); }

    // Up to n bytes (fewer at the end).
    std::span<const uint8_t> bytes(size_t n) {
        const std::span<const uint8_t> taken = rest_.first(n < rest_.size() ? n : rest_.size());
        rest_ = rest_.subspan(taken.size());
        return taken;
    }
    // A string of up to 255 bytes, its length first.
    std::string text() {
        const std::span<const uint8_t> b = bytes(u8());
        return std::string(b.begin(), b.end());
    }
    std::span<const uint8_t> rest() { return bytes(rest_.size()); }

private:
    std::span<const uint8_t> rest_;
};

// A fuzz target's own checks end the run as a crash does, so that libFuzzer keeps the input.
[[noreturn]] void fail(const char* what);
inline void check(bool holds, const char* what) {
    if (!holds) {
        fail(what);
    }
}

// A file in memory, named by a path as any other file: for the targets that read files.
class memory_file {
public:
    explicit memory_file(std::span<const uint8_t> bytes);
    ~memory_file();
    memory_file(const memory_file&) = delete;
    memory_file& operator=(const memory_file&) = delete;
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

}  // namespace fuzz

#endif
