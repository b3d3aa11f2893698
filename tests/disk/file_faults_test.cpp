// Settings files as other programs leave them, met by an installed host: saved with a byte-order
// mark or in UTF-16 by a Windows editor, far too big, or linked under a second name. Each is read
// and repaired in its own form, or left alone; the host is never disturbed. (Linux-only faults
// are in file_faults_posix_test.cpp.)
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "disk/installed_host.h"

namespace {

namespace fs = std::filesystem;

// ASCII text as UTF-16 with its byte-order mark.
std::string utf16(std::string_view ascii, bool big_endian) {
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : ascii) {
        bytes += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return bytes;
}

constexpr std::string_view bom = "\xEF\xBB\xBF";
constexpr const char* default_file = "[device]\r\ndtmf_thr_rowrel=2600\r\n";
// A key with a second row tone at 0.18 of its energy: refused with a threshold of 1000, taken
// with the default 2600. Whether "5" comes out shows which threshold the tool read.
const std::vector<std::string> steps{"create", "key+row:5", "save-digits", "release"};
constexpr const char* read_1000 = "";
constexpr const char* used_default = "5";

TEST(FileFaults, SettingsFilesFromOtherProgramsAreReadOrLeftAlone) {
    struct Case {
        std::string what;
        std::function<void(const test::installed_host&)> setup;
        std::string digits;
        std::function<void(const test::installed_host&)> check;
    };
    const auto file_is = [](const std::string& expected) {
        return [expected](const test::installed_host& host) {
            EXPECT_EQ(host.read("kivo.ini"), expected);
        };
    };
    const auto written = [](const std::string& text) {
        return [text](const test::installed_host& host) { host.write("kivo.ini", text); };
    };
    const std::string padding = "; " + std::string(64 * 1024, '-') + "\r\n";
    const Case cases[] = {
        {"UTF-8 with a byte-order mark",
         written(std::string(bom) + "[device]\r\n"
                                    "dtmf_thr_rowrel=1000\r\n"),
         read_1000, file_is(std::string(bom) + "[device]\r\ndtmf_thr_rowrel=1000\r\n")},
        {"UTF-8 with a byte-order mark, repaired",
         written(std::string(bom) + "[device]\r\ndtmf_thr_rowrel=999\r\n"), used_default,
         file_is(std::string(bom) + default_file)},
        {"UTF-16LE", written(utf16("[device]\r\ndtmf_thr_rowrel=1000\r\n", false)), read_1000,
         file_is(utf16("[device]\r\ndtmf_thr_rowrel=1000\r\n", false))},
        {"UTF-16LE, repaired", written(utf16("[line]\r\nname=d\r\n[device]\r\n", false)),
         used_default,
         file_is(utf16("[line]\r\nname=d\r\n[device]\r\ndtmf_thr_rowrel=2600\r\n", false))},
        {"UTF-16BE, repaired", written(utf16("[device]\r\ndtmf_thr_rowrel=12\r\n", true)),
         used_default, file_is(utf16(default_file, true))},
        // Too big to be a settings file: not read (not even its first lines), never written.
        {"64 KiB and more", written("[device]\r\ndtmf_thr_rowrel=1000\r\n" + padding), used_default,
         file_is("[device]\r\ndtmf_thr_rowrel=1000\r\n" + padding)},
        {"1 GiB",
         [](const test::installed_host& host) {
             host.write("kivo.ini", "[device]\r\ndtmf_thr_rowrel=999\r\n");
             fs::resize_file(host.folder() / "kivo.ini", uintmax_t{1} << 30);
         },
         used_default,
         [](const test::installed_host& host) {
             EXPECT_EQ(fs::file_size(host.folder() / "kivo.ini"), uintmax_t{1} << 30);
         }},
        // A repair keeps a second name for the file: both still name the one, repaired file.
        // (Wine counts one link whatever the file has, so the count is not asked.)
        {"hard link",
         [](const test::installed_host& host) {
             host.write("shared.ini", "[device]\r\ndtmf_thr_rowrel=999\r\n");
             fs::create_hard_link(host.folder() / "shared.ini", host.folder() / "kivo.ini");
         },
         used_default,
         [](const test::installed_host& host) {
             EXPECT_EQ(host.read("kivo.ini"), default_file);
             EXPECT_EQ(host.read("shared.ini"), default_file);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::installed_host host;
        c.setup(host);
        ASSERT_EQ(host.run(steps), 0);
        EXPECT_EQ(host.read("digits.txt"), c.digits);
        c.check(host);
    }
}

}  // namespace
