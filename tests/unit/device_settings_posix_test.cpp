// What the Linux settings-file code promises beyond the file format: blank lines, permissions and
// links survive a rewrite, a file without write permission is never written (not even by root),
// and a value beyond 32 bits counts as unusable. On Windows the system's own private-profile
// functions decide all of these (Wine, for one, drops blank lines, wraps such a value to 32
// bits and lets root write a read-only file), so these tests are built for Linux only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dsp/device_settings.h"
#include "unit/settings_file_fixture.h"

namespace {

namespace fs = std::filesystem;
using test::SettingsFile;
using vornak::read_thr_rowrel;
constexpr const char* default_file = test::default_settings_file;

// 4294969896 is 2^32 + 2600: read as a whole it is far above the range, so it is replaced.
TEST_F(SettingsFile, ValueBeyond32BitsIsReplaced) {
    write("[device]\ndtmf_thr_rowrel=4294969896\n");
    EXPECT_EQ(read_thr_rowrel(path), 8519);
    EXPECT_EQ(read(), default_file);
}

TEST_F(SettingsFile, RewriteKeepsCommentsAndOtherSections) {
    write(
        "; recorder settings\r\n[line]\r\nname=front desk\r\n\r\n[device]\r\n"
        "model=4\r\ndtmf_thr_rowrel=12\r\n; tuned by hand\r\n\r\n[audio]\r\ngain=3\r\n");
    EXPECT_EQ(read_thr_rowrel(path), 8519);
    EXPECT_EQ(read(),
              "; recorder settings\r\n[line]\r\nname=front desk\r\n\r\n[device]\r\n"
              "model=4\r\ndtmf_thr_rowrel=2600\r\n; tuned by hand\r\n\r\n[audio]\r\n"
              "gain=3\r\n");
}

TEST_F(SettingsFile, RewriteKeepsTheFilesPermissions) {
    write("[device]\ndtmf_thr_rowrel=1\n");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(read_thr_rowrel(path), 8519);
    EXPECT_EQ(read(), default_file);
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(SettingsFile, ReadOnlyFileIsReadButNeverWritten) {
    for (const std::string text :
         {"[device]\ndtmf_thr_rowrel=999\n", "[device]\ndtmf_thr_rowrel=5000\n"}) {
        write(text);
        fs::permissions(path,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        EXPECT_EQ(read_thr_rowrel(path), text.find("999") != std::string::npos ? 8519 : 16384);
        EXPECT_EQ(read(), text);
        EXPECT_EQ(entries(), 1u);
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    }
}

TEST_F(SettingsFile, LinkedFileIsRewrittenThroughTheLink) {
    const fs::path target = folder / "shared.ini";
    std::ofstream(target, std::ios::binary) << "[device]\ndtmf_thr_rowrel=1\n";
    fs::create_symlink(target, path);
    EXPECT_EQ(read_thr_rowrel(path), 8519);
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(read(), default_file);
}

}  // namespace
