// The settings file as an installed host leaves it: created beside the host executable, repaired
// when its value is unusable, left alone when it cannot be written, read again at every plug-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "disk/installed_host.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* default_file = "[device]\r\ndtmf_thr_rowrel=2600\r\n";

std::set<std::string> folder_entries(const test::installed_host& host) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(host.folder())) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(SettingsFileOnDisk, FirstToolCreatesTheFileBesideTheHost) {
    test::installed_host host("rec.host");
    ASSERT_EQ(host.run({"create", "release"}), 0);
    EXPECT_EQ(host.read("kivo.ini"), default_file);
    EXPECT_EQ(folder_entries(host),
              (std::set<std::string>{host.program_name(), host.module_name(), "kivo.ini"}));
}

TEST(SettingsFileOnDisk, UnusableValuesAreRepairedAndOthersLeftAlone) {
    struct Case {
        std::string before;
        std::string after;
    };
    const std::string lf_default = "[device]\ndtmf_thr_rowrel=2600\n";
    const Case cases[] = {
        {"[device]\ndtmf_thr_rowrel=2600\n", "[device]\ndtmf_thr_rowrel=2600\n"},
        {"[device]\ndtmf_thr_rowrel=1000\n", "[device]\ndtmf_thr_rowrel=1000\n"},
        {"[device]\ndtmf_thr_rowrel=9999\n", "[device]\ndtmf_thr_rowrel=9999\n"},
        {"[device]\ndtmf_thr_rowrel=999\n", lf_default},
        {"[device]\r\ndtmf_thr_rowrel=10000\r\n", default_file},
        {"[device]\ndtmf_thr_rowrel=twenty\n", lf_default},
        // Comments, blank lines, other sections and keys survive the repair byte for byte, with
        // the file's own line breaks: LF, CR LF or mixed.
        {"; line 3, front desk\n[line]\nname=desk\n\n[device]\nmodel=4\ndtmf_thr_rowrel=0\n"
         "; tuned\n[audio]\ngain=3\n",
         "; line 3, front desk\n[line]\nname=desk\n\n[device]\nmodel=4\ndtmf_thr_rowrel=2600\n"
         "; tuned\n[audio]\ngain=3\n"},
        {"[line]\r\nname=desk\r\n\r\n[device]\r\nmodel=4\n\n[audio]\r\n",
         "[line]\r\nname=desk\r\n\r\n[device]\r\nmodel=4\ndtmf_thr_rowrel=2600\n\n[audio]\r\n"},
        {"[line]\nname=desk\n", "[line]\nname=desk\n[device]\ndtmf_thr_rowrel=2600\n"},
    };
    for (const Case& c : cases) {
        test::installed_host host;
        host.write("kivo.ini", c.before);
        ASSERT_EQ(host.run({"create", "event:1", "release"}), 0);
        EXPECT_EQ(host.read("kivo.ini"), c.after) << c.before;
        EXPECT_EQ(folder_entries(host).size(), 3u) << "no new file is left behind";
    }
}

TEST(SettingsFileOnDisk, PlaceThatCannotHoldTheFileLeavesTheHostUndisturbed) {
    test::installed_host host;
    fs::create_directory(host.folder() / "kivo.ini");
    EXPECT_EQ(host.run({"create", "event:1", "keys:2580", "save-digits", "release"}), 0);
    EXPECT_TRUE(fs::is_directory(host.folder() / "kivo.ini"));
    EXPECT_EQ(host.read("digits.txt"), "2580");  // detected with the default all the same
}

TEST(SettingsFileOnDisk, EveryPlugInReadsTheFileAgain) {
    test::installed_host host;
    // A key with a second row tone at 0.18 of its energy: refused at 1000, taken at 2600. The
    // edit takes effect at the next plug-in, not before.
    ASSERT_EQ(host.run({"threshold:1000", "create", "key+row:5", "threshold:2600", "key+row:5",
                        "event:1", "key+row:5", "save-digits", "release"}),
              0);
    EXPECT_EQ(host.read("digits.txt"), "5");
    ASSERT_EQ(host.run({"create", "key+row:6", "threshold:1000", "key+row:6", "event:1",
                        "key+row:6", "save-digits", "release"}),
              0);
    EXPECT_EQ(host.read("digits.txt"), "66");

    // An unusable edit is repaired at the next plug-in, not before.
    ASSERT_EQ(host.run({"create", "threshold:999", "frames:3"}), 0);
    EXPECT_EQ(host.read("kivo.ini"), "[device]\r\ndtmf_thr_rowrel=999\r\n");
    ASSERT_EQ(host.run({"create", "threshold:999", "event:1"}), 0);
    EXPECT_EQ(host.read("kivo.ini"), default_file);
}

TEST(SettingsFileOnDisk, ReadOnlyFileLeavesTheHostUndisturbed) {
    test::installed_host host;
    host.write("kivo.ini", "[device]\ndtmf_thr_rowrel=999\n");
    fs::permissions(host.folder() / "kivo.ini",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(host.run({"create", "event:1", "keys:147", "save-digits", "release"}), 0);
    EXPECT_EQ(host.read("kivo.ini"), "[device]\ndtmf_thr_rowrel=999\n");
    EXPECT_EQ(host.read("digits.txt"), "147");  // detected with the default all the same
}

}  // namespace
