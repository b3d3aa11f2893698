#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <thread>

#include "disk/child_process.h"

namespace test {

namespace {

// A cross-built program runs under the emulator named at build time (its arguments separated by
// ';'), which is given the program and the arguments after args[0].
std::vector<std::string> launcher() {
    std::vector<std::string> words;
    const std::string text = VORNAK_TEST_LAUNCHER;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find(';', start), text.size());
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// This process's environment with the given variables set or unset.
std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v) {
        const std::string variable(*v);
        const std::string name = variable.substr(0, variable.find('='));
        if (std::none_of(changes.begin(), changes.end(),
                         [&](const auto& change) { return change.first == name; })) {
            variables.push_back(variable);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            variables.push_back(name + "=" + *value);
        }
    }
    return variables;
}

}  // namespace

int run_child_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& folder, const child_limits& limits) {
    std::vector<std::string> copies = launcher();
    const bool launched = !copies.empty();
    if (launched) {
        copies.push_back(program.string());
        copies.insert(copies.end(), args.begin() + (args.empty() ? 0 : 1), args.end());
    } else {
        copies = args;
    }
    std::vector<char*> argv;
    for (std::string& a : copies) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // Made before the fork: the child may only call what is safe between fork and exec.
    std::vector<std::string> variables = environment_with(limits.environment);
    std::vector<char*> envp;
    for (std::string& v : variables) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (limits.file_size_limit) {
            // Writes beyond the limit then fail with EFBIG (taking what fits first, as a full
            // disk does) instead of ending the program with SIGXFSZ.
            const rlimit size{*limits.file_size_limit, *limits.file_size_limit};
            if (::setrlimit(RLIMIT_FSIZE, &size) != 0 || std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) {
                ::_exit(126);
            }
        }
        if (::chdir(folder.c_str()) == 0) {
            if (launched) {
                ::execvpe(argv[0], argv.data(), envp.data());
            } else {
                ::execve(program.c_str(), argv.data(), envp.data());
            }
        }
        ::_exit(127);
    }
    if (pid < 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + limits.timeout;
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            break;
        }
        if (ended < 0) {
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace test
