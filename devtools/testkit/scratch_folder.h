// A new, empty folder in the system's temporary folder for one test, removed with everything in
// it when the object goes, whatever permissions a test took away; and what a test reads back
// from such a folder: the names in it, a file's bytes.
#ifndef VORNAK_TESTKIT_SCRATCH_FOLDER_H
#define VORNAK_TESTKIT_SCRATCH_FOLDER_H

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// The names of the entries in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// Everything in a file; empty when it cannot be opened.
std::string file_bytes(const std::filesystem::path& file);
// Everything in a file, or nothing when it cannot be opened.
std::optional<std::string> file_bytes_if_any(const std::filesystem::path& file);

}  // namespace test

#endif
