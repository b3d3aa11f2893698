// Where a host's files go: the system folders, the user's folders by the XDG rules, and the
// places that follow for a host in its own folder or not, with either separator.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "diag/exception_log.h"
#include "platform/device_settings.h"
#include "platform/host_files.h"

namespace vornak {
namespace {

using platform::module_path_status;

// Names are compared from the root, one whole component at a time: /srv/usr/bin has usr too deep
// to count. The lib variants /lib64 and /libx32 count, yet /library does not, so a plain test for
// a leading /lib would be wrong.
TEST(HostFiles, SystemFoldersAreThoseOfTheSystemsProgramsAndLibraries) {
    struct Case {
        const char* folder;
        bool system;
    };
    const Case cases[] = {
        {"/", true},
        {"/usr", true},
        {"/usr/bin", true},
        {"/usr/sbin", true},
        {"/usr/local/bin", true},
        {"/usr/lib/x86_64-linux-gnu", true},
        {"/usr/libexec/rec", true},
        {"/bin", true},
        {"/sbin", true},
        {"/lib64", true},
        {"/libx32/x", true},
        {"/opt/rec/bin", false},  // a vendor's own tree
        {"/home/rec/bin", false},
        {"/usrlocal/bin", false},  // whole names only
        {"/binaries", false},
        {"/library", false},
        {"/srv/usr/bin", false},
        {"/tmp", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_system_folder(c.folder), c.system) << c.folder;
    }
}

// An absolute value wins and needs no home folder; otherwise the default name is appended to an
// absolute home. Trailing slashes are dropped before joining, so /home/ann/ gives
// /home/ann/.config with a single slash, but the root itself stays "/".
TEST(HostFiles, UserFoldersFollowTheXdgRules) {
    struct Case {
        // Null stands for an unset variable and leads to the same default as an empty or relative
        // value.
        const char* value;
        const char* home;
        // Empty when neither the value nor the home is absolute, which callers must tell apart
        // from a usable folder.
        std::optional<std::string> folder;
    };
    const Case cases[] = {
        {"/srv/conf", "/home/ann", "/srv/conf"},
        {"/srv/conf//", "/home/ann", "/srv/conf"},
        {"/", "/home/ann", "/"},
        {nullptr, "/home/ann", "/home/ann/.config"},
        {"", "/home/ann", "/home/ann/.config"},
        {"conf", "/home/ann", "/home/ann/.config"},  // relative: ignored
        {"./conf", "/home/ann/", "/home/ann/.config"},
        {nullptr, "/", "/.config"},
        {nullptr, "home/ann", std::nullopt},  // a relative home is none
        {nullptr, nullptr, std::nullopt},
        {"/srv/conf", nullptr, "/srv/conf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xdg_folder(c.value, c.home, ".config"), c.folder)
            << (c.value ? c.value : "(unset)") << " " << (c.home ? c.home : "(no home)");
    }
}

// The status is decided first. Only a complete module path lets the own flag choose between the
// module's folder and the user's folders; there, settings go by the config folder and the log by
// the state folder, each on its own, so a missing one takes away just its own file.
TEST(HostFiles, PlacesBesideAnOwnFolderOrInTheUsersFolders) {
    struct Case {
        module_path_status status;
        std::string module;
        char separator;
        // Has no effect unless the status is ok: the unavailable rows pass both false and true and
        // get the current folder either way.
        bool own;
        // Base folders, used only for a host outside its own folder. The /opt/rec/host row
        // supplies both and still gets its files beside the module.
        std::optional<std::string> config;
        std::optional<std::string> state;
        // The final file paths, not the anchors that host_places_for returns; the loop derives
        // them from the anchors before comparing.
        std::optional<std::string> settings;
        std::optional<std::string> log;
    };
    const std::string conf = "/home/ann/.config";
    const std::string state = "/home/ann/.local/state";
    const Case cases[] = {
        {module_path_status::ok, "/opt/rec/host", '/', true, conf, state, "/opt/rec/kivo.ini",
         "/opt/rec/kivo-log/host.seh"},
        {module_path_status::ok, "/usr/bin/kivo-decode", '/', false, conf, state,
         "/home/ann/.config/kivo-decode/kivo.ini",
         "/home/ann/.local/state/kivo-decode/kivo-log/kivo-decode.seh"},
        // The folder keeps the executable's whole name; the log its name without the extension.
        {module_path_status::ok, "/usr/bin/python3.11", '/', false, "/", state,
         "/python3.11/kivo.ini", "/home/ann/.local/state/python3.11/kivo-log/python3.seh"},
        {module_path_status::ok, "/usr/bin/host", '/', false, std::nullopt, state, std::nullopt,
         "/home/ann/.local/state/host/kivo-log/host.seh"},
        {module_path_status::ok, "/usr/bin/host", '/', false, conf, std::nullopt,
         "/home/ann/.config/host/kivo.ini", std::nullopt},
        {module_path_status::ok, "D:\\rec\\host.exe", '\\', true, std::nullopt, std::nullopt,
         "D:\\rec\\kivo.ini", "D:\\rec\\kivo-log\\host.seh"},
        // No path at all: the current folder, as specified. A path cut short: nowhere, since it
        // could name another folder.
        {module_path_status::unavailable, "", '/', false, conf, state, "./kivo.ini",
         "kivo-log/.seh"},
        {module_path_status::unavailable, "", '\\', true, std::nullopt, std::nullopt, ".\\kivo.ini",
         "kivo-log\\.seh"},
        {module_path_status::too_long, "/usr/bi", '/', false, conf, state, std::nullopt,
         std::nullopt},
        {module_path_status::too_long, "D:\\apps\\re", '\\', true, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        const host_places places =
            host_places_for(c.status, c.module, c.separator, c.own, c.config, c.state);
        // An anchor takes the place of a module path, so the same path builders serve both kinds
        // of location. It has to be tested before use: no anchor means no file at all, while the
        // unavailable rows do have one and yield ./kivo.ini.
        EXPECT_EQ(places.settings_anchor
                      ? std::optional(settings_path(*places.settings_anchor, c.separator))
                      : std::nullopt,
                  c.settings);
        EXPECT_EQ(places.log_anchor ? std::optional(build_log_path(*places.log_anchor, c.separator))
                                    : std::nullopt,
                  c.log);
        // Follows from the status and the own flag alone. It stays true for /usr/bin/host without
        // a config folder, although that row has no settings path.
        EXPECT_EQ(places.in_user_folders, c.status == module_path_status::ok && !c.own);
    }
}

}  // namespace
}  // namespace vornak
