// A new, empty folder in the system's temporary folder for one test, removed with everything in
// it when the object goes, whatever permissions a test took away.
#ifndef VORNAK_TESTKIT_SCRATCH_FOLDER_H
#define VORNAK_TESTKIT_SCRATCH_FOLDER_H

#include <filesystem>
#include <string>

namespace test {

class scratch_folder {
public:
    // The folder's name starts with prefix; the rest makes it one no other test (or run) uses.
    explicit scratch_folder(const std::string& prefix);
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace test

#endif
