// Runs the test host program from a fresh temporary folder with the library module beside it,
// as an installed host runs, so that files the library keeps beside the host executable can be
// inspected from outside.
#ifndef VORNAK_TESTS_DISK_INSTALLED_HOST_H
#define VORNAK_TESTS_DISK_INSTALLED_HOST_H

#include <filesystem>
#include <string>
#include <vector>

namespace test {

class installed_host {
public:
    // Copies the host program (named host_name there) and the module into a new folder.
    explicit installed_host(const std::string& host_name = "host");
    ~installed_host();
    installed_host(const installed_host&) = delete;
    installed_host& operator=(const installed_host&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    // Runs the host with the given steps (see test_host.cpp); returns its exit status.
    int run(const std::vector<std::string>& steps) const;
    // The whole content of a file below the folder, byte for byte; empty when missing.
    std::string read(const std::filesystem::path& relative) const;
    bool exists(const std::filesystem::path& relative) const;
    void write(const std::filesystem::path& relative, const std::string& content) const;

private:
    std::filesystem::path folder_;
    std::filesystem::path host_;
};

}  // namespace test

#endif
