// Hosts whose folder is not their own keep their files in the user's folders by the XDG rules:
// one run from a folder that nobody may write (root included), and one whose executable lies in
// a system folder (the dynamic loader in /usr/lib, starting the test host as its program). With
// the XDG variables set, unset, and relative (ignored). Nothing is left beside either host, and
// the folders made are the user's alone.
#include <link.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "disk/child_process.h"
#include "disk/installed_host.h"
#include "testkit/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using test::file_bytes;
using test::names_in;

constexpr const char* default_file = "[device]\r\ndtmf_thr_rowrel=2600\r\n";
const std::regex record_then_exit(
    R"(\r\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d   except at:\r\n(    .*\r\n){4})"
    R"(\r\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d   exit\r\n)");

// The dynamic loader of this test program, as its program header names it: the one that runs
// the test host too.
std::string dynamic_loader() {
    std::string path;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type == PT_INTERP) {
                    *static_cast<std::string*>(found) =
                        reinterpret_cast<const char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                    return 1;
                }
            }
            return 0;
        },
        &path);
    return path;
}

bool private_folder(const fs::path& folder) {
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           (info.st_mode & 0777) == 0700;
}

// The user's folders for each way of giving them, and where the files must land.
struct user_case {
    std::string what;
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    fs::path config;  // below the scratch folder
    fs::path state;
};

std::vector<user_case> user_cases(const fs::path& user) {
    const std::string home = (user / "home").string();
    return {
        {"XDG variables set",
         {{"XDG_CONFIG_HOME", (user / "conf").string()},
          {"XDG_STATE_HOME", (user / "state").string()},
          {"HOME", home}},
         "conf",
         "state"},
        {"XDG variables unset",
         {{"XDG_CONFIG_HOME", std::nullopt}, {"XDG_STATE_HOME", std::nullopt}, {"HOME", home}},
         "home/.config",
         "home/.local/state"},
        {"XDG variables relative",
         {{"XDG_CONFIG_HOME", "conf"}, {"XDG_STATE_HOME", "state"}, {"HOME", home}},
         "home/.config",
         "home/.local/state"},
    };
}

// The files of a host named name (log stem) in the user's folders after a run that created a
// tool, logged one fault and repaired the settings file there.
void expect_files_in_user_folders(const fs::path& user, const user_case& c, const std::string& name,
                                  const std::string& stem) {
    const fs::path config = user / c.config / name;
    const fs::path log_folder = user / c.state / name / "kivo-log";
    EXPECT_EQ(file_bytes(config / "kivo.ini"), default_file);
    const std::string log = file_bytes(log_folder / (stem + ".seh"));
    EXPECT_TRUE(std::regex_match(log, record_then_exit)) << log;
    for (const fs::path& made : {config, log_folder.parent_path(), log_folder}) {
        EXPECT_TRUE(private_folder(made)) << made;
    }
}

// Folders of the user's for one case, made afresh: the home folder only.
void fresh_user_folders(const fs::path& user) {
    for (const char* folder : {"conf", "state", "home"}) {
        fs::remove_all(user / folder);
    }
    fs::create_directory(user / "home");
}

// For each case, from fresh folders and a fresh host: run(host, the user's config folder,
// limits with the case's environment) runs the host once and returns its exit status. Nothing
// may be left beside the host, and its files (as name, the log as stem) are in the user's
// folders.
template <typename Run>
void expect_each_case_in_user_folders(const std::string& name, const std::string& stem, Run run) {
    const test::scratch_folder scratch("vornak-user-");
    for (const user_case& c : user_cases(scratch.path())) {
        SCOPED_TRACE(c.what);
        fresh_user_folders(scratch.path());
        test::installed_host host;
        const std::vector<std::string> before = names_in(host.folder());
        test::child_limits limits;
        limits.environment = c.environment;
        EXPECT_EQ(run(host, scratch.path() / c.config, limits), 0);
        EXPECT_EQ(names_in(host.folder()), before);
        expect_files_in_user_folders(scratch.path(), c, name, stem);
    }
}

TEST(UserFolders, HostInAFolderNobodyMayWrite) {
    expect_each_case_in_user_folders(
        "host", "host",
        [](const test::installed_host& host, const fs::path& user_config,
           const test::child_limits& limits) {
            // The settings file there is read: its unusable value is repaired.
            const fs::path config = user_config / "host";
            fs::create_directories(config);
            fs::permissions(config, fs::perms::owner_all, fs::perm_options::replace);
            std::ofstream(config / "kivo.ini", std::ios::binary)
                << "[device]\r\ndtmf_thr_rowrel=999\r\n";
            fs::permissions(host.folder(), fs::perms::owner_read | fs::perms::owner_exec |
                                               fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec);
            return host.run({"throw:query", "create", "event:1", "release"}, limits);
        });
}

TEST(UserFolders, HostWhoseExecutableIsInASystemFolder) {
    if (!std::string(VORNAK_TEST_LAUNCHER).empty()) {
        GTEST_SKIP() << "under an emulator the executable is the emulator's business";
    }
    const fs::path loader = fs::canonical(dynamic_loader());
    ASSERT_TRUE(loader.parent_path().string().starts_with("/usr/")) << loader;
    const std::string name = loader.filename().string();
    const std::string stem = name.substr(0, name.rfind('.'));
    const fs::path beside_loader = loader.parent_path() / "kivo.ini";
    ASSERT_FALSE(fs::exists(beside_loader));
    ASSERT_FALSE(fs::exists(loader.parent_path() / "kivo-log"));

    // Had the library taken the loader's folder for the host's (root may write it), its files
    // would be there: they go again, and the test fails.
    struct remove_beside_loader {
        fs::path folder;
        ~remove_beside_loader() {
            std::error_code ignored;
            fs::remove(folder / "kivo.ini", ignored);
            fs::remove_all(folder / "kivo-log", ignored);
        }
    } cleanup{loader.parent_path()};

    expect_each_case_in_user_folders(
        name, stem,
        [&](const test::installed_host& host, const fs::path&, const test::child_limits& limits) {
            const std::string program = (host.folder() / host.program_name()).string();
            return test::run_child_process(
                loader, {loader.string(), program, "throw:query", "create", "event:1", "release"},
                host.folder(), limits);
        });
    EXPECT_FALSE(fs::exists(beside_loader));
    EXPECT_FALSE(fs::exists(loader.parent_path() / "kivo-log"));
}

}  // namespace
