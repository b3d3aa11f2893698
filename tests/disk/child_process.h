// Starts a program in a chosen folder and waits for it, as a shell or a service manager starts
// an installed host.
#ifndef VORNAK_TESTS_DISK_CHILD_PROCESS_H
#define VORNAK_TESTS_DISK_CHILD_PROCESS_H

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test {

struct child_limits {
    // A program still running then is killed: a hang fails the test instead of stopping it.
    std::chrono::seconds timeout{60};
    // The most bytes the program may write into any one file; beyond it writes fail as on a full
    // disk. Linux only (the Windows half ignores it).
    std::optional<uint64_t> file_size_limit;
    // Environment variables set to a value, or unset (none), for the program. Linux only.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
};

// Runs program with args (args[0] is the name it sees for itself) in folder; returns its exit
// status, or -1 when it could not be started, did not end normally (a crash) or was killed at
// the timeout.
int run_child_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& folder, const child_limits& limits = {});

}  // namespace test

#endif
