#include <sys/wait.h>
#include <unistd.h>

#include "disk/child_process.h"

namespace test {

int run_child_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& folder) {
    std::vector<std::string> copies(args);
    std::vector<char*> argv;
    for (std::string& a : copies) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.c_str()) == 0) {
            ::execv(program.c_str(), argv.data());
        }
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace test
