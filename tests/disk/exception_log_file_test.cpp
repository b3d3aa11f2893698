#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "disk/installed_host.h"

namespace {

// One record as it stands in the file, after the empty line it starts with.
std::string record_pattern(const std::string& func) {
    return R"(\r\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d   except at:\r\n)"
           R"(    file: line_events\.cpp\r\n)"
           R"(    line: [1-9]\d*\r\n)"
           "    func: " +
           func +
           "\\r\\n"
           R"(    build on (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3]\d \d{4} )"
           R"(\d\d:\d\d:\d\d\r\n)";
}
const std::string exit_pattern = R"(\r\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d   exit\r\n)";

TEST(ExceptionLogFile, RecordsThenExitLineByteForByte) {
    test::installed_host host("host.old.bin");
    // Two plug-ins whose gain question throws: one record each, and the host goes on.
    ASSERT_EQ(host.run({"throw:query", "create", "event:1", "event:1", "release"}), 0);
    const std::string log = host.read("kivo-log/host.old.seh");
    const std::string rec = record_pattern("CKivoTool::on_plug_in");
    EXPECT_TRUE(std::regex_match(log, std::regex(rec + rec + exit_pattern))) << log;

    // A second run appends to the same file, with its own exit line.
    ASSERT_EQ(host.run({"throw:query", "create", "event:1"}), 0);
    const std::string twice = host.read("kivo-log/host.old.seh");
    EXPECT_TRUE(std::regex_match(twice, std::regex(rec + rec + exit_pattern + rec + exit_pattern)))
        << twice;
}

TEST(ExceptionLogFile, RunWithoutExceptionsLeavesNothing) {
    test::installed_host host;
    ASSERT_EQ(host.run({"create", "event:1", "event:4", "frames:20", "event:5", "release"}), 0);
    EXPECT_FALSE(host.exists("kivo-log"));
}

// A plain file where the log folder belongs: the folder cannot be made and the record is lost,
// but the host is not disturbed (this holds for root too, unlike a read-only folder).
TEST(ExceptionLogFile, FolderThatCannotBeMadeLeavesHostUndisturbed) {
    test::installed_host host;
    host.write("kivo-log", "not a folder");
    EXPECT_EQ(host.run({"throw:query", "create", "event:1", "event:1", "release"}), 0);
    EXPECT_EQ(host.read("kivo-log"), "not a folder");
}

}  // namespace
