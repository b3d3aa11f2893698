/*
 * Backs the targets' checks with an abort, and a file named by path with an anonymous memory
 * descriptor that lives exactly as long as its object.
 */
#include "fuzz_input.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

void fail(const char* what) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

memory_file::memory_file(std::span<const uint8_t> bytes)
    : fd_(::memfd_create("fuzz-input", MFD_CLOEXEC)) {
    check(fd_ >= 0, "memfd_create");
    check(::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write");
}

memory_file::~memory_file() {
    ::close(fd_);
}

}  // namespace fuzz
