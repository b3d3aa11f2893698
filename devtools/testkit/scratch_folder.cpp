#include "testkit/scratch_folder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace test {

namespace fs = std::filesystem;

scratch_folder::scratch_folder(const std::string& prefix) {
    std::random_device seed;
    std::mt19937_64 names(seed());
    const fs::path temp = fs::temp_directory_path();
    // create_directory is false when the name is taken already.
    for (int attempt = 0; path_.empty(); ++attempt) {
        const fs::path candidate = temp / (prefix + std::to_string(names()));
        if (fs::create_directory(candidate)) {
            path_ = candidate;
        } else if (attempt == 100) {
            throw std::runtime_error("cannot create a folder in " + temp.string());
        }
    }
}

scratch_folder::~scratch_folder() {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string file_bytes(const fs::path& file) {
    return file_bytes_if_any(file).value_or(std::string());
}

std::optional<std::string> file_bytes_if_any(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace test
