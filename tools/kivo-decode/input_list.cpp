/*
 * Turns the inputs of a command line into one flat list in which each entry can be decoded by
 * itself. list_inputs passes devices, standard input and whatever is not a folder straight
 * through; a folder goes to walk, which gathers its files recursively into one shared vector that
 * is sorted afterwards. A folder that cannot be read becomes an entry with a failure text instead
 * of an exception, so the rest of the listing goes on.
 */
#include "input_list.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "decode/audio_input.h"

namespace kivo_decode {
namespace {

namespace fs = std::filesystem;

struct member {
    // Empty when the entry stands for the given folder itself, which happens when that folder
    // cannot be read.
    fs::path below;  // the path below the folder given
    std::string failure;
};

void walk(const fs::path& folder, const fs::path& below, const std::set<std::string>& extensions,
          std::vector<member>& found) {
    std::error_code ec;
    fs::directory_iterator it(folder / below, ec);
    if (ec) {
        found.push_back({below, "cannot read the folder: " + ec.message()});
        return;
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const fs::path name = below / entry.path().filename();
        // Kept apart from ec: an entry whose type cannot be found out, such as a broken link,
        // answers false to both tests and is skipped.
        std::error_code kind;
        // Regular files only (or links to them): a FIFO or a device named like a recording is
        // never opened, where it could wait for ever.
        if (entry.is_directory(kind) && !entry.is_symlink(kind)) {
            walk(folder, name, extensions, found);
        } else if (entry.is_regular_file(kind) &&
                   extensions.contains(vornak_decode::type_of_name(name.string()))) {
            found.push_back({name, ""});
        }
    }
    // A failed increment turns the iterator into the end one, so only ec tells a broken listing
    // from a finished one. Files found before the failure stay in the list.
    if (ec) {
        found.push_back({below, "cannot read the folder: " + ec.message()});
    }
}

// The folder's own name, which its files' output names begin with; "." and ".." name the folder
// they stand for, and the root has none.
fs::path folder_name(const fs::path& folder) {
    std::error_code ec;
    fs::path name = folder.lexically_normal().filename();
    // "calls/" has an empty last element, so the name has to come from the resolved path; if
    // resolving fails, the name stays empty.
    if (name.empty() || name == "." || name == "..") {
        name = fs::weakly_canonical(folder, ec).filename();
    }
    return name;
}

std::string extension_list(const std::vector<std::string>& extensions) {
    std::string list;
    for (const std::string& e : extensions) {
        list += (list.empty() ? "." : " or .") + e;
    }
    return list;
}

}  // namespace

std::vector<input_file> list_inputs(const options& o) {
    const std::vector<std::string> extensions =
        !o.extensions.empty() ? o.extensions
                              : vornak_decode::audio_file_extensions(o.raw.type == "raw");
    const std::set<std::string> wanted(extensions.begin(), extensions.end());
    std::vector<input_file> inputs;
    for (size_t i = 0; i < o.inputs.size(); ++i) {
        const std::string& given = o.inputs[i];
        // Devices are known by their place, not their text, so a file that shares a device's name
        // is still a file.
        if (std::find(o.devices.begin(), o.devices.end(), i) != o.devices.end()) {
            std::string name = given;
            std::replace(name.begin(), name.end(), '/', '_');
            inputs.push_back({given, name, true, ""});
            continue;
        }
        std::error_code ec;
        if (given == "-" || !fs::is_directory(given, ec)) {
            inputs.push_back(
                {given, given == "-" ? "stdin" : fs::path(given).stem().string(), false, ""});
            continue;
        }
        std::vector<member> found;
        walk(given, {}, wanted, found);
        // Paths compare by element: "a/x.wav" comes before "a-b.wav", while plain strings would
        // put it after.
        std::sort(found.begin(), found.end(),
                  [](const member& a, const member& b) { return a.below < b.below; });
        const fs::path own_name = folder_name(given);
        for (const member& m : found) {
            const std::string path = m.below.empty() ? given : (fs::path(given) / m.below).string();
            inputs.push_back(
                {path, m.failure.empty() ? (own_name / m.below).string() : "", false, m.failure});
        }
        // Failures count as found, so an unreadable folder is not also reported as one without
        // audio files.
        if (found.empty()) {
            inputs.push_back({given, "", false,
                              o.extensions.empty()
                                  ? "no audio files in the folder or below it (--extensions "
                                    "says which files to take)"
                                  : "no files ending in " + extension_list(extensions) +
                                        " in the folder or below it"});
        }
    }
    return inputs;
}

}  // namespace kivo_decode
