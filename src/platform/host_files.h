// Where the host's files go: the settings file and the exception log. Beside the host executable
// when its folder is the host's own (on Linux: no system folder, and one the host may write;
// always on Windows). Otherwise in the user's folders by the XDG base-directory rules, in a folder
// named after the executable: $XDG_CONFIG_HOME/NAME/kivo.ini, $XDG_STATE_HOME/NAME/kivo-log/.
// Each place is given as an anchor: the path of an executable beside which the files would lie,
// so that the rules for the executable's own folder serve both. Also: making a file's folders.
#ifndef VORNAK_PLATFORM_HOST_FILES_H
#define VORNAK_PLATFORM_HOST_FILES_H

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vornak {

struct host_places {
    // Anchors for the settings file and the log; none: there is no such file (the executable's
    // path could not be told whole, or the user has no such folder). Empty: the executable's
    // path is unknown, and the files go in the current folder as it specifies.
    std::optional<std::string> settings_anchor;
    std::optional<std::string> log_anchor;
    // The anchors lie in the user's folders, where the folders made are the user's alone.
    bool in_user_folders = false;
};

// The places for an executable at module_path (as module_path() gave it with status), whose
// folder is its own or not, with the user's folders for settings and for state (none: unknown).
host_places host_places_for(platform::module_path_status status, const std::string& module_path,
                            char separator, bool own_folder,
                            const std::optional<std::string>& config_folder,
                            const std::optional<std::string>& state_folder);

// The places for this process: its executable, the system's view of its folder, the user's
// folders from the environment.
host_places this_host_places();

// True for the folders of the system's programs and libraries, which belong to packages and the
// administrator: the root folder, /usr and everything below it (/usr/bin, /usr/local/bin,
// /usr/lib/..., /usr/libexec), and /bin, /sbin, /lib, /lib32, /lib64, /libx32 and below. folder
// is absolute and canonical (no "." or "..", no link), as the system names an executable's.
bool is_system_folder(std::string_view folder);

// A user's folder by the XDG rules: the variable's value when it is an absolute path (a relative
// or empty one is ignored), else the home folder (when absolute) and below_home; none without
// either. Trailing separators are dropped, except from the root folder.
std::optional<std::string> xdg_folder(const char* value, const char* home,
                                      std::string_view below_home);

// Creates the missing directories along a path; the text after the last separator is a file
// name and is never created. Stops at the first directory that can be neither found nor made.
struct directory_ops {
    bool (*exists)(const char* path);
    bool (*create)(const char* path);
};
void make_directories(const std::string& path, char separator, const directory_ops& ops);

// The operations for the folders of a place: private ones in the user's folders.
directory_ops folder_ops(const host_places& places);

}  // namespace vornak

#endif
