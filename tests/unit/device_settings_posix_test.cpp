// What the Linux settings-file code promises beyond the file format: permissions and symbolic
// links survive a rewrite, a value beyond 32 bits counts as unusable, an edit saved during a
// repair is never undone, and a file that is no text is neither read nor written. On Windows the
// system's own function reads the value (Wine wraps such a value to 32 bits and reads past NUL
// bytes), and the rest needs what Windows lacks or runs too slowly under Wine to time, so these
// tests are built for Linux only.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/device_settings.h"
#include "unit/settings_file_fixture.h"

namespace {

using std::string_literals::operator""s;

namespace fs = std::filesystem;
using test::SettingsFile;
using vornak::read_thr_rowrel;
constexpr const char* default_file = test::default_settings_file;

// 4294969896 is 2^32 + 2600: read as a whole it is far above the range, so it is replaced.
TEST_F(SettingsFile, ValueBeyond32BitsIsReplaced) {
    write("[device]\r\ndtmf_thr_rowrel=4294969896\r\n");
    EXPECT_EQ(read_thr_rowrel(path), 8519);
    EXPECT_EQ(read(), default_file);
}

TEST_F(SettingsFile, RewriteKeepsTheFilesPermissions) {
    write("[device]\r\ndtmf_thr_rowrel=1\r\n");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(read_thr_rowrel(path), 8519);
    EXPECT_EQ(read(), default_file);
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(SettingsFile, LinkedFileIsRewrittenThroughTheLink) {
    const fs::path target = folder / "shared.ini";
    std::ofstream(target, std::ios::binary) << "[device]\r\ndtmf_thr_rowrel=1\r\n";
    fs::create_symlink(target, path);
    EXPECT_EQ(read_thr_rowrel(path), 8519);
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(read(), default_file);
}

// An editor saves its copy (a new file renamed over the old one, as most editors save) while a
// tool repairs the old one. Whatever the timing, the edit stands: it came first and holds a
// usable value, or it came last and replaced the repaired file, or it came in between and the
// repair gave way. The editor's moment sweeps across the repair's whole duration.
TEST_F(SettingsFile, EditSavedDuringARepairIsNeverUndone) {
    const std::string unusable = "[device]\ndtmf_thr_rowrel=999\n";
    const auto repair_duration = [&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 10; ++i) {
            write(unusable);
            read_thr_rowrel(path);
        }
        return (std::chrono::steady_clock::now() - start) / 10;
    }();
    constexpr int rounds = 300;
    int undone = 0;
    for (int round = 0; round < rounds; ++round) {
        write(unusable);
        const std::string edit =
            "[device]\r\ndtmf_thr_rowrel=5000\r\n; edit " + std::to_string(round) + "\r\n";
        const std::string copy = (folder / "kivo.ini.edit").string();
        std::ofstream(copy, std::ios::binary) << edit;
        const auto delay = repair_duration * 3 * round / (2 * rounds);
        std::atomic<bool> go{false};
        std::thread tool([&] {
            while (!go.load()) {
            }
            read_thr_rowrel(path);
        });
        std::thread editor([&] {
            while (!go.load()) {
            }
            const auto until = std::chrono::steady_clock::now() + delay;
            while (std::chrono::steady_clock::now() < until) {
            }
            fs::rename(copy, path);
        });
        go.store(true);
        tool.join();
        editor.join();
        if (read() != edit) {
            ++undone;
        }
    }
    EXPECT_EQ(undone, 0) << "of " << rounds << " edits";
}

// Text the reader cannot take for what it is: never written, so never corrupted.
TEST_F(SettingsFile, FileWithNulBytesIsLeftAlone) {
    for (const std::string& text : {"[\0d\0e\0v\0i\0c\0e\0]\0\r\0\n\0"s,
                                    std::string("[device]\r\ndtmf_thr_rowrel=5000\r\n\0", 33)}) {
        write(text);
        EXPECT_EQ(read_thr_rowrel(path), 8519);
        EXPECT_EQ(read(), text);
    }
}

}  // namespace
