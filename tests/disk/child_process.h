// Starts a program in a chosen folder and waits for it, as a shell or a service manager starts
// an installed host.
#ifndef VORNAK_TESTS_DISK_CHILD_PROCESS_H
#define VORNAK_TESTS_DISK_CHILD_PROCESS_H

#include <filesystem>
#include <string>
#include <vector>

namespace test {

// Runs program with args (args[0] is the name it sees for itself) in folder; returns its exit
// status, or -1 when it could not be started or did not end normally (a crash).
int run_child_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& folder);

}  // namespace test

#endif
