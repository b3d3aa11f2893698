/*
 * Works out where the host's settings and log files go and makes the folders they need.
 * this_host_places gathers the facts from the platform layer, and host_places_for turns them into
 * anchors from its arguments alone, with no system call. A caller then derives a file's path from
 * an anchor and passes it to make_directories, with the operations folder_ops picks for the same
 * places. No state is kept between calls.
 */
#include "platform/host_files.h"

#include <algorithm>
#include <array>

namespace vornak {

namespace {

// In "C:\logs\a.ini" the first prefix is "C:", which names a drive and not a folder that could be
// created.
bool bare_drive(const std::string& prefix) {
    return prefix.size() == 2 && prefix[1] == ':';
}

std::string joined(const std::string& folder, const std::string& name, char separator) {
    return !folder.empty() && folder.back() == separator ? folder + name
                                                         : folder + separator + name;
}

}  // namespace

host_places host_places_for(platform::module_path_status status, const std::string& module_path,
                            char separator, bool own_folder,
                            const std::optional<std::string>& config_folder,
                            const std::optional<std::string>& state_folder) {
    switch (status) {
        case platform::module_path_status::too_long:
            // A path cut short could name another folder: no place is safe.
            return host_places{};
        case platform::module_path_status::unavailable:
            // Empty anchors differ from absent ones: settings_path turns "" into the current
            // folder's file, while std::nullopt makes read_thr_rowrel skip the file.
            return host_places{"", "", false};
        case platform::module_path_status::ok:
            break;
    }
    if (own_folder) {
        return host_places{module_path, module_path, false};
    }
    // The host's own folder among the user's, named like the executable, holds the files as the
    // executable's folder would: an executable of that name inside it is the anchor.
    const size_t last = module_path.rfind(separator);
    const std::string name = last == std::string::npos ? module_path : module_path.substr(last + 1);
    // With folder "/home/u/.config" and module "/opt/x/host" this gives
    // "/home/u/.config/host/host"; settings_path cuts the last part and puts the settings file in
    // ".config/host/".
    const auto anchor =
        [&](const std::optional<std::string>& folder) -> std::optional<std::string> {
        // An empty name would leave just the folder and a separator, so the files would land
        // directly in the shared folder.
        if (!folder || name.empty()) {
            return std::nullopt;
        }
        return joined(joined(*folder, name, separator), name, separator);
    };
    return host_places{anchor(config_folder), anchor(state_folder), true};
}

host_places this_host_places() {
    std::string module;
    const platform::module_path_status status = platform::module_path(module);
    // The folder is asked about only when the path is whole; otherwise the status alone decides in
    // host_places_for.
    if (status != platform::module_path_status::ok || platform::executable_folder_is_own(module)) {
        return host_places_for(status, module, platform::path_separator, true, std::nullopt,
                               std::nullopt);
    }
    return host_places_for(status, module, platform::path_separator, false,
                           platform::user_folder_path(platform::user_folder::config),
                           platform::user_folder_path(platform::user_folder::state));
}

bool is_system_folder(std::string_view folder) {
    constexpr std::array<std::string_view, 7> system_trees = {"/usr",   "/bin",   "/sbin",  "/lib",
                                                              "/lib32", "/lib64", "/libx32"};
    // The character after the match must be a separator: "/usr/bin" counts, "/usrdata" does not.
    // The size test comes first to keep the index in range.
    return folder == "/" || std::ranges::any_of(system_trees, [folder](std::string_view tree) {
               return folder.starts_with(tree) &&
                      (folder.size() == tree.size() || folder[tree.size()] == '/');
           });
}

std::optional<std::string> xdg_folder(const char* value, const char* home,
                                      std::string_view below_home) {
    const auto without_trailing = [](std::string path) {
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        return path;
    };
    if (value != nullptr && value[0] == '/') {
        return without_trailing(value);
    }
    if (home != nullptr && home[0] == '/') {
        return joined(without_trailing(home), std::string(below_home), '/');
    }
    return std::nullopt;
}

// For "/a/b/f.ini" the prefixes are "" (skipped), "/a" and "/a/b". Parents come before children,
// since each create call makes one level.
void make_directories(const std::string& path, char separator, const directory_ops& ops) {
    for (size_t end = path.find(separator); end != std::string::npos;
         end = path.find(separator, end + 1)) {
        const std::string prefix = path.substr(0, end);
        if (prefix.empty() || bare_drive(prefix)) {
            continue;
        }
        if (!ops.exists(prefix.c_str()) && !ops.create(prefix.c_str())) {
            return;
        }
    }
}

directory_ops folder_ops(const host_places& places) {
    return directory_ops{&platform::is_directory, places.in_user_folders
                                                      ? &platform::create_private_directory
                                                      : &platform::create_directory};
}

}  // namespace vornak
