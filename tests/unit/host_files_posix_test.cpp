// Linux's view of a host's folder and of the user's folders: a folder nobody may write is not
// the host's own, for root either; the XDG variables and HOME are read from the environment.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "testkit/scratch_folder.h"

namespace vornak::platform {
namespace {

namespace fs = std::filesystem;

TEST(HostFolder, OwnWhenWritableAndNoSystemFolder) {
    const test::scratch_folder scratch("vornak-host-folder-");
    const std::string host = (scratch.path() / "host").string();
    EXPECT_TRUE(executable_folder_is_own(host));
    fs::permissions(scratch.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                        fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    EXPECT_FALSE(executable_folder_is_own(host));
    EXPECT_FALSE(executable_folder_is_own((scratch.path() / "missing" / "host").string()));
    EXPECT_FALSE(executable_folder_is_own("/usr/bin/true"));  // root may write it: still not own
}

// Sets (or, for none, unsets) an environment variable for one test.
class scoped_variable {
public:
    scoped_variable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = ::getenv(name)) {
            old_ = old;
        }
        set(value);
    }
    ~scoped_variable() { set(old_); }
    scoped_variable(const scoped_variable&) = delete;
    scoped_variable& operator=(const scoped_variable&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

TEST(HostFolder, UserFoldersComeFromTheEnvironment) {
    struct Case {
        std::optional<std::string> config;
        std::optional<std::string> state;
        std::string config_folder;  // "~" for the home folder
        std::string state_folder;
    };
    const Case cases[] = {
        {"/srv/c", "/srv/s", "/srv/c", "/srv/s"},
        {std::nullopt, std::nullopt, "~/.config", "~/.local/state"},
        {"c", "", "~/.config", "~/.local/state"},
    };
    // The home folder must exist: a scratch folder stands for it.
    const test::scratch_folder user("vornak-home-");
    const auto at_home = [&](const std::string& folder) {
        return folder.starts_with("~") ? user.path().string() + folder.substr(1) : folder;
    };
    for (const Case& c : cases) {
        const scoped_variable config("XDG_CONFIG_HOME", c.config);
        const scoped_variable state("XDG_STATE_HOME", c.state);
        const scoped_variable home("HOME", user.path().string());
        EXPECT_EQ(user_folder_path(user_folder::config), at_home(c.config_folder));
        EXPECT_EQ(user_folder_path(user_folder::state), at_home(c.state_folder));
    }
    // Without a usable HOME, the user database's home folder of the user the process acts as.
    const scoped_variable config("XDG_CONFIG_HOME", std::nullopt);
    {
        const scoped_variable home("HOME", "relative");
        const std::optional<std::string> folder = user_folder_path(user_folder::config);
        ASSERT_TRUE(folder);
        EXPECT_TRUE(folder->starts_with("/") && folder->ends_with("/.config")) << *folder;
    }
    // A home folder that does not exist gives no default, and an absolute value still serves.
    const scoped_variable home("HOME", "/nonexistent/vornak");
    EXPECT_EQ(user_folder_path(user_folder::config), std::nullopt);
    const scoped_variable state("XDG_STATE_HOME", "/srv/s");
    EXPECT_EQ(user_folder_path(user_folder::state), "/srv/s");
}

}  // namespace
}  // namespace vornak::platform
