// Where the settings file lies, which values of the row threshold are used, and when the file is
// written back: on real files in a scratch folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "dsp/device_settings.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using vornak::read_thr_rowrel;
using vornak::settings_path;

TEST(SettingsPath, BesideTheExecutableWithEitherSeparator) {
    struct Case {
        std::string module;
        char separator;
        std::string expected;
    };
    const Case cases[] = {
        {"D:\\apps\\rec.exe", '\\', "D:\\apps\\kivo.ini"},
        {"D:\\apps.old\\rec", '\\', "D:\\apps.old\\kivo.ini"},
        {"rec.exe", '\\', ".\\kivo.ini"},
        {"", '\\', ".\\kivo.ini"},
        {"/opt/rec/host", '\\', ".\\kivo.ini"},  // a slash is no separator there
        {"/opt/rec/host", '/', "/opt/rec/kivo.ini"},
        {"/opt/rec.d/host.bin", '/', "/opt/rec.d/kivo.ini"},
        {"/host", '/', "/kivo.ini"},
        {"/opt/rec/", '/', "/opt/rec/kivo.ini"},
        {"host", '/', "./kivo.ini"},
        {"", '/', "./kivo.ini"},
        {"C:\\a\\b/c", '/', "C:\\a\\b/kivo.ini"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settings_path(c.module, c.separator), c.expected) << c.module;
    }
}

TEST(SettingsPath, ThisProcessUsesItsExecutablesFolder) {
    const fs::path exe = vornak::platform::module_path();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(settings_path(exe.string(), vornak::platform::path_separator),
              (exe.parent_path() / "kivo.ini").string());
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vornak-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        path = (folder / "kivo.ini").string();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folder, ignored);
    }
    void write(const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }
    std::optional<std::string> read() const {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t entries() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
    }

    fs::path folder;
    std::string path;
};

constexpr const char* default_file = "[device]\r\ndtmf_thr_rowrel=2600\r\n";

TEST_F(SettingsFile, UsableValuesAreKeptAndTheRestGiveTheWrittenDefault) {
    struct Case {
        std::optional<std::string> file;  // none: no file at all
        int16_t q15;
        std::optional<std::string> file_after;  // none: exactly as before
    };
    // The files that stay have LF line ends: a rewrite would have made them CR LF.
    const Case cases[] = {
        {std::nullopt, 8519, default_file},
        {"[device]\ndtmf_thr_rowrel=2600\n", 8519, std::nullopt},
        {"[device]\ndtmf_thr_rowrel=1000\n", 3276, std::nullopt},
        {"[device]\ndtmf_thr_rowrel=9999\n", 32764, std::nullopt},
        {"[device]\ndtmf_thr_rowrel=5000 tenths\n", 16384, std::nullopt},
        {"[DEVICE]\n DTMF_THR_ROWREL = +1234\n", 4043, std::nullopt},
        {"[device]\ndtmf_thr_rowrel=999\n", 8519, default_file},
        {"[device]\ndtmf_thr_rowrel=10000\n", 8519, default_file},
        {"[device]\ndtmf_thr_rowrel=100000\n", 8519, default_file},
        {"[device]\ndtmf_thr_rowrel=4294969896\n", 8519, default_file},
        {"[device]\ndtmf_thr_rowrel=0\n", 8519, default_file},
        {"[device]\ndtmf_thr_rowrel=-2600\n", 8519, default_file},
        {"[device]\ndtmf_thr_rowrel=abc\n", 8519, default_file},
        {"[device]\ndtmf_thr_rowrel=\n", 8519, default_file},
        {"", 8519, default_file},
        {"[device]\nother=1\n", 8519, "[device]\r\nother=1\r\ndtmf_thr_rowrel=2600\r\n"},
        {"[other]\ndtmf_thr_rowrel=3000\n", 8519,
         "[other]\r\ndtmf_thr_rowrel=3000\r\n[device]\r\ndtmf_thr_rowrel=2600\r\n"},
    };
    for (const Case& c : cases) {
        fs::remove(path);
        if (c.file) {
            write(*c.file);
        }
        EXPECT_EQ(read_thr_rowrel(path), c.q15) << c.file.value_or("(no file)");
        EXPECT_EQ(read(), c.file_after ? c.file_after : c.file) << c.file.value_or("(no file)");
        EXPECT_EQ(entries(), 1u) << "only the settings file is left in the folder";
    }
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

TEST_F(SettingsFile, PlaceThatCannotHoldTheFileGivesTheDefault) {
    // A folder where the file should be, and a path through a folder that does not exist.
    fs::create_directory(path);
    EXPECT_EQ(read_thr_rowrel(path), 8519);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(read_thr_rowrel((folder / "missing" / "kivo.ini").string()), 8519);
    EXPECT_FALSE(fs::exists(folder / "missing"));
    EXPECT_EQ(entries(), 1u);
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
