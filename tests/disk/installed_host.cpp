#include "disk/installed_host.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace test {

namespace fs = std::filesystem;

installed_host::installed_host(const std::string& host_name) {
    std::string pattern = (fs::temp_directory_path() / "vornak-host-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    folder_ = pattern;
    host_ = folder_ / host_name;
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
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder_.c_str()) == 0) {
            ::execv(host_.c_str(), argv.data());
        }
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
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
