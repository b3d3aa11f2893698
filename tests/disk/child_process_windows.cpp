#include <windows.h>

#include "disk/child_process.h"

namespace test {

namespace {

// One argument as the C runtime's command-line parser reads it back: in double quotes, with a
// quote escaped by a backslash and backslashes doubled where they come before a quote.
void append_quoted(std::string& line, const std::string& arg) {
    line += '"';
    size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, '\\');
    line += '"';
}

}  // namespace

int run_child_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& folder, const child_limits& limits) {
    std::string line;
    for (const std::string& a : args) {
        if (!line.empty()) {
            line += ' ';
        }
        append_quoted(line, a);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!::CreateProcessA(program.string().c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                          nullptr, folder.string().c_str(), &startup, &child)) {
        return -1;
    }
    ::CloseHandle(child.hThread);
    DWORD code = 0;
    const auto timeout_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(limits.timeout).count();
    const bool ended =
        ::WaitForSingleObject(child.hProcess, static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0 &&
        ::GetExitCodeProcess(child.hProcess, &code);
    if (!ended) {
        ::TerminateProcess(child.hProcess, 1);
        ::WaitForSingleObject(child.hProcess, INFINITE);
    }
    ::CloseHandle(child.hProcess);
    // A process that crashes ends with its exception code, 0xC0000005 and the like.
    if (!ended || code >= 0xC0000000u) {
        return -1;
    }
    return static_cast<int>(code);
}

}  // namespace test
