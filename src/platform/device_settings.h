// The device settings file "kivo.ini" beside the host executable (or in the user's folders, see
// host_files.h). It holds the DTMF row relative threshold (section "device", key
// "dtmf_thr_rowrel", 1000-9999 in ten-thousandths), and gets its default written back whenever it
// holds no usable value. Read afresh on every call; never fails and raises nothing of its own
// (only std::bad_alloc).
#ifndef VORNAK_PLATFORM_DEVICE_SETTINGS_H
#define VORNAK_PLATFORM_DEVICE_SETTINGS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace vornak {

inline constexpr const char* settings_file_name = "kivo.ini";
inline constexpr const char* settings_section = "device";
inline constexpr const char* thr_rowrel_key = "dtmf_thr_rowrel";
inline constexpr int32_t thr_rowrel_default = 2600;  // 0.26

// The settings file in the directory of the executable at module_path: everything up to and
// including the last separator, or "." and the separator when there is none.
std::string settings_path(std::string_view module_path, char separator);

// The row relative threshold in Q15 (value * 32768 / 10000, truncated; 8519 for 2600) from the
// settings file at path. A value outside 1000-9999, or none at all, gives the default, which is
// then written to the file; a file that cannot be read or written gives the default too.
int16_t read_thr_rowrel(const std::string& path);

// The same for the settings file of this process: beside its executable, or in the user's
// folders (host_files.h); with none, the default, and no file is touched.
int16_t read_thr_rowrel();

}  // namespace vornak

#endif
