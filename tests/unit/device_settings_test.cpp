// Where the settings file lies, which values of the row threshold are used, and when the file is
// written back: on real files in a scratch folder, the same on every system (what only the Linux
// code promises is in device_settings_posix_test.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/device_settings.h"
#include "platform/platform.h"
#include "platform/profile_file.h"
#include "unit/settings_file_fixture.h"

namespace {

namespace fs = std::filesystem;
using test::SettingsFile;
using vornak::read_thr_rowrel;
using vornak::settings_path;
constexpr const char* default_file = test::default_settings_file;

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

TEST_F(SettingsFile, UsableValuesAreKeptAndTheRestGiveTheWrittenDefault) {
    struct Case {
        std::optional<std::string> file;  // none: no file at all
        int16_t q15;
        std::optional<std::string> file_after;  // none: not written at all
    };
    const std::string lf_default = "[device]\ndtmf_thr_rowrel=2600\n";
    const Case cases[] = {
        {std::nullopt, 8519, default_file},
        {"[device]\ndtmf_thr_rowrel=2600\n", 8519, std::nullopt},
        {"[device]\ndtmf_thr_rowrel=1000\n", 3276, std::nullopt},
        {"[device]\ndtmf_thr_rowrel=9999\n", 32764, std::nullopt},
        {"[device]\ndtmf_thr_rowrel=5000 tenths\n", 16384, std::nullopt},
        {"[DEVICE]\n DTMF_THR_ROWREL = +1234\n", 4043, std::nullopt},
        {"[device]\ndtmf_thr_rowrel=999\n", 8519, lf_default},
        {"[device]\ndtmf_thr_rowrel=10000\n", 8519, lf_default},
        {"[device]\ndtmf_thr_rowrel=100000\n", 8519, lf_default},
        {"[device]\ndtmf_thr_rowrel=0\n", 8519, lf_default},
        {"[device]\ndtmf_thr_rowrel=-2600\n", 8519, lf_default},
        {"[device]\ndtmf_thr_rowrel=abc\n", 8519, lf_default},
        {"[device]\ndtmf_thr_rowrel=\n", 8519, lf_default},
        {"[device]\r\ndtmf_thr_rowrel=12\r\n", 8519, default_file},
        {"", 8519, default_file},
        {"[device]\nother=1\n", 8519, "[device]\nother=1\ndtmf_thr_rowrel=2600\n"},
        {"[other]\ndtmf_thr_rowrel=3000\n", 8519,
         "[other]\ndtmf_thr_rowrel=3000\n[device]\ndtmf_thr_rowrel=2600\n"},
    };
    // A file that is written gets a new modification time. Each file gets a time of its own, in
    // whole seconds (Windows keeps tenths of microseconds), and Wine's reader, which keeps files
    // it has read by name and time, sees each one afresh.
    auto long_ago = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() -
                                                             std::chrono::hours(24 * 365));
    for (const Case& c : cases) {
        fs::remove(path);
        long_ago += std::chrono::seconds(1);
        if (c.file) {
            write(*c.file);
            fs::last_write_time(path, long_ago);
        }
        EXPECT_EQ(read_thr_rowrel(path), c.q15) << c.file.value_or("(no file)");
        EXPECT_EQ(read(), c.file_after ? c.file_after : c.file) << c.file.value_or("(no file)");
        if (!c.file_after) {
            EXPECT_EQ(fs::last_write_time(path), long_ago) << *c.file;
        }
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

// A settings file holds a few lines: beyond 64 KiB a file is something else, and neither read
// nor written.
TEST_F(SettingsFile, FileOfMoreThan64KiBIsLeftAlone) {
    const std::string head = "[device]\r\ndtmf_thr_rowrel=1000\r\n; ";
    const size_t limit = 64 * 1024;
    for (const size_t size : {limit, limit + 1}) {
        const std::string text = head + std::string(size - head.size() - 2, '-') + "\r\n";
        write(text);
        EXPECT_EQ(read_thr_rowrel(path), size == limit ? 3276 : 8519) << size;
        EXPECT_EQ(read(), text) << size;
    }
}

// What the writer stores must read back as the same key: a key "[x]" would read as a section,
// so it is refused and the file stays as it was.
TEST_F(SettingsFile, WriterRefusesWhatWouldNotReadBack) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case refused[] = {
        {"device", "[x]", "1"},   {"device", " [x", "1"},        {"device", "k=ey", "1"},
        {"dev]ice", "key", "1"},  {"device", "key", "1\r\n[x]"}, {"device", "", "1"},
        {"device", "key", " 1 "},
    };
    const std::string before = "[device]\r\nother=1\r\n";
    for (const Case& c : refused) {
        write(before);
        EXPECT_FALSE(
            vornak::platform::profile_write_string(c.section, c.key, c.value, path.c_str()))
            << c.section << " " << c.key << " " << c.value;
        EXPECT_EQ(read(), before) << c.key;
    }
    EXPECT_TRUE(vornak::platform::profile_write_string("device", "x]", "[y]", path.c_str()));
    EXPECT_EQ(vornak::platform::profile_read_int("device", "x]", -1, path.c_str()), 0);
}

// Two hosts repairing one file exclude each other by the file's lock, on every system: while
// another writer holds it, a repair leaves the file alone, and the next one does the work.
TEST_F(SettingsFile, RepairGivesWayToAnotherWritersLock) {
    namespace platform = vornak::platform;
    const std::string unusable = "[device]\r\ndtmf_thr_rowrel=999\r\n";
    write(unusable);
    platform::file_steps& steps = platform::system_file_steps();
    platform::file_handle other = platform::no_file;
    ASSERT_EQ(steps.open(path.c_str(), platform::file_access::read_write,
                         platform::profile_size_limit, other),
              platform::open_result::opened);
    ASSERT_TRUE(steps.lock(other, platform::file_lock::exclusive));
    EXPECT_EQ(read_thr_rowrel(path), 8519);
    EXPECT_EQ(read(), unusable);
    steps.close(other);
    EXPECT_EQ(read_thr_rowrel(path), 8519);
    EXPECT_EQ(read(), default_file);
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

}  // namespace
