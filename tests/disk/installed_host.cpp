#include "disk/installed_host.h"

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "disk/child_process.h"

namespace test {

namespace fs = std::filesystem;

installed_host::installed_host(const std::string& host_name) {
    // A folder no other test (or test run) uses: create_directory fails when the name is taken.
    std::random_device seed;
    std::mt19937_64 names(seed());
    const fs::path temp = fs::temp_directory_path();
    for (int attempt = 0; folder_.empty(); ++attempt) {
        const fs::path candidate = temp / ("vornak-host-" + std::to_string(names()));
        if (fs::create_directory(candidate)) {
            folder_ = candidate;
        } else if (attempt == 100) {
            throw std::runtime_error("cannot create a folder in " + temp.string());
        }
    }
    const std::string suffix = VORNAK_EXECUTABLE_SUFFIX;
    const bool has_suffix =
        host_name.size() >= suffix.size() &&
        host_name.compare(host_name.size() - suffix.size(), suffix.size(), suffix) == 0;
    host_ = folder_ / (has_suffix ? host_name : host_name + suffix);
    fs::copy_file(VORNAK_TEST_HOST, host_);
    fs::copy_file(VORNAK_KTOOL_MODULE, folder_ / fs::path(VORNAK_KTOOL_MODULE).filename());
}

installed_host::~installed_host() {
    std::error_code ignored;
    // A test may have taken permissions away; give them back so the folder can go.
    for (const auto& entry : fs::recursive_directory_iterator(folder_, ignored)) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder_, ignored);
}

int installed_host::run(const std::vector<std::string>& steps) const {
    std::vector<std::string> args{host_.string()};
    args.insert(args.end(), steps.begin(), steps.end());
    return run_child_process(host_, args, folder_);
}

std::string installed_host::read(const fs::path& relative) const {
    std::ifstream in(folder_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool installed_host::exists(const fs::path& relative) const {
    return fs::exists(folder_ / relative);
}

void installed_host::write(const fs::path& relative, const std::string& content) const {
    std::ofstream out(folder_ / relative, std::ios::binary);
    out << content;
}

}  // namespace test
