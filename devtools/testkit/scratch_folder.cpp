#include "testkit/scratch_folder.h"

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

}  // namespace test
