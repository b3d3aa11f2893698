// A scratch folder for settings-file tests, with the file's path in it and ways to put text
// there and read it back byte for byte.
#ifndef VORNAK_TESTS_UNIT_SETTINGS_FILE_FIXTURE_H
#define VORNAK_TESTS_UNIT_SETTINGS_FILE_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "testkit/scratch_folder.h"

namespace test {

inline constexpr const char* default_settings_file = "[device]\r\ndtmf_thr_rowrel=2600\r\n";

class SettingsFile : public ::testing::Test {
protected:
    void write(const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }
    std::optional<std::string> read() const { return file_bytes_if_any(path); }
    size_t entries() const {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
    }

    test::scratch_folder scratch{"vornak-settings-"};
    const std::filesystem::path& folder = scratch.path();
    const std::string path = (folder / "kivo.ini").string();
};

}  // namespace test

#endif
