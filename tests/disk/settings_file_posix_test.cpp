// A settings file that cannot be written, as an installed host meets it. Linux only: there the
// library refuses a file without write permission even to root, while on Windows the system's
// own functions decide (and Wine run by root writes a read-only file all the same).
#include <gtest/gtest.h>

#include <filesystem>

#include "disk/installed_host.h"

namespace {

namespace fs = std::filesystem;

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
