#include "platform/device_settings.h"

#include "platform/host_files.h"
#include "platform/platform.h"

namespace vornak {

namespace {

constexpr int32_t thr_rowrel_min = 1000;
// 10000 would be 1.0, which Q15 cannot hold.
constexpr int32_t thr_rowrel_max = 9999;
constexpr int32_t missing = -1;
constexpr const char* thr_rowrel_default_text = "2600";  // thr_rowrel_default as stored

constexpr int16_t to_q15(int32_t ten_thousandths) {
    return static_cast<int16_t>(ten_thousandths * 32768 / 10000);
}
static_assert(to_q15(thr_rowrel_max) == 32764);
static_assert(to_q15(thr_rowrel_default) == 8519);

}  // namespace

std::string settings_path(std::string_view module_path, char separator) {
    const size_t last = module_path.rfind(separator);
    std::string path = last == std::string_view::npos
                           ? std::string{'.', separator}
                           : std::string(module_path.substr(0, last + 1));
    path += settings_file_name;
    return path;
}

int16_t read_thr_rowrel(const std::string& path) {
    // A file that cannot be written changes nothing: the default serves this time, and the next
    // read tries again.
    int32_t value = platform::profile_read_int_repairing(settings_section, thr_rowrel_key, missing,
                                                         thr_rowrel_min, thr_rowrel_max,
                                                         thr_rowrel_default_text, path.c_str());
    if (value < thr_rowrel_min || value > thr_rowrel_max) {
        value = thr_rowrel_default;
    }
    return to_q15(value);
}

int16_t read_thr_rowrel() {
    const host_places places = this_host_places();
    if (!places.settings_anchor) {
        return to_q15(thr_rowrel_default);
    }
    const std::string path = settings_path(*places.settings_anchor, platform::path_separator);
    // Beside the executable the folder is there; among the user's folders it may have to be made
    // first (a missing file is always written).
    if (places.in_user_folders) {
        make_directories(path, platform::path_separator, folder_ops(places));
    }
    return read_thr_rowrel(path);
}

}  // namespace vornak
