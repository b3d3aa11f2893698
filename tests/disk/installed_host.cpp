/*
 * Builds a throwaway installation by copying the host program and its module into one scratch
 * folder, then starts the copy there and reaches its files by relative path.
 */
#include "disk/installed_host.h"

#include <fstream>
#include <sstream>

namespace test {

namespace fs = std::filesystem;

installed_host::installed_host(const std::string& host_name) : scratch_("vornak-host-") {
    const std::string suffix = VORNAK_EXECUTABLE_SUFFIX;
    // The size test comes first: for a name shorter than the suffix the subtraction would wrap
    // around.
    const bool has_suffix =
        host_name.size() >= suffix.size() &&
        host_name.compare(host_name.size() - suffix.size(), suffix.size(), suffix) == 0;
    host_ = folder() / (has_suffix ? host_name : host_name + suffix);
    module_ = folder() / fs::path(VORNAK_KTOOL_MODULE).filename();
    fs::copy_file(VORNAK_TEST_HOST, host_);
    fs::copy_file(VORNAK_KTOOL_MODULE, module_);
}

int installed_host::run(const std::vector<std::string>& steps, const child_limits& limits) const {
    // The host finds its module and files through argv[0], so the full path goes first.
    std::vector<std::string> args{host_.string()};
    args.insert(args.end(), steps.begin(), steps.end());
    return run_child_process(host_, args, folder(), limits);
}

std::string installed_host::read(const fs::path& relative) const {
    return file_bytes(folder() / relative);
}

bool installed_host::exists(const fs::path& relative) const {
    return fs::exists(folder() / relative);
}

void installed_host::write(const fs::path& relative, const std::string& content) const {
    // Replaces earlier content; a subfolder must already exist. Binary mode keeps line breaks as
    // given.
    std::ofstream out(folder() / relative, std::ios::binary);
    out << content;
}

}  // namespace test
