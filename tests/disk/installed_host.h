// Runs the test host program from a fresh temporary folder with the library module beside it,
// as an installed host runs, so that files the library keeps beside the host executable can be
// inspected from outside.
#ifndef VORNAK_TESTS_DISK_INSTALLED_HOST_H
#define VORNAK_TESTS_DISK_INSTALLED_HOST_H

#include <filesystem>
#include <string>
#include <vector>

#include "disk/child_process.h"
#include "testkit/scratch_folder.h"

namespace test {

class installed_host {
public:
    // Copies the host program and the module into a new folder. The program is named
    // host_name there, with ".exe" added on Windows (where programs need it) unless host_name
    // ends with it already: "host.old.exe" is that name on every system.
    explicit installed_host(const std::string& host_name = "host");
    installed_host(const installed_host&) = delete;
    installed_host& operator=(const installed_host&) = delete;

    const std::filesystem::path& folder() const { return scratch_.path(); }
    // The file names of the program and the module there.
    std::string program_name() const { return host_.filename().string(); }
    std::string module_name() const { return module_.filename().string(); }
    // Runs the host with the given steps (see test_host.cpp) in its folder; returns its exit
    // status (-1 for a crash or a hang).
    int run(const std::vector<std::string>& steps, const child_limits& limits = {}) const;
    // The whole content of a file below the folder, byte for byte; empty when missing.
    std::string read(const std::filesystem::path& relative) const;
    bool exists(const std::filesystem::path& relative) const;
    void write(const std::filesystem::path& relative, const std::string& content) const;

private:
    scratch_folder scratch_;
    std::filesystem::path host_;
    std::filesystem::path module_;
};

}  // namespace test

#endif
