#include <gtest/gtest.h>

#include <iterator>
#include <regex>
#include <string>
#include <vector>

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
    test::installed_host host("host.old.exe");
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

// How many records of `record` bytes, then an exit line of `exit` bytes, a log of `limit` bytes
// and its older copy hold at the end: the rule, simulated.
struct log_files {
    size_t log_records = 0;
    size_t older_records = 0;
};
log_files after_appends(size_t records, size_t record, size_t exit, size_t limit) {
    log_files files;
    size_t size = 0;
    for (size_t i = 0; i < records; ++i) {
        if (size > 0 && size + record > limit) {
            files.older_records = files.log_records;
            files.log_records = 0;
            size = 0;
        }
        size += record;
        ++files.log_records;
    }
    if (size + exit > limit) {
        files.older_records = files.log_records;
        files.log_records = 0;
    }
    return files;
}

// A limit of 4 KiB in the settings file: the log moves to its one older copy whenever the next
// record would take it past the limit, and each file holds whole records (the exit line last).
// A limit out of range gives the default of 1 MiB. The settings file is never written for it.
TEST(ExceptionLogFile, LogMovesToOneOlderCopyAtTheSizeLimitInTheSettingsFile) {
    constexpr size_t records = 60;
    std::vector<std::string> steps{"throw:query", "create"};
    steps.insert(steps.end(), records, "event:1");
    const std::string rec = record_pattern("CKivoTool::on_plug_in");
    const auto count = [&](const std::string& text) {
        const std::regex one(rec);
        return static_cast<size_t>(
            std::distance(std::sregex_iterator(text.begin(), text.end(), one), {}));
    };
    for (const std::string limit : {"4", "3", "1048577"}) {
        SCOPED_TRACE(limit);
        test::installed_host host;
        const std::string settings =
            "[device]\ndtmf_thr_rowrel=2600\n[exception_log]\nsize_limit_kib=" + limit + "\n";
        host.write("kivo.ini", settings);
        ASSERT_EQ(host.run(steps), 0);
        EXPECT_EQ(host.read("kivo.ini"), settings);
        const std::string log = host.read("kivo-log/host.seh");
        const std::string older = host.read("kivo-log/host.seh.old");
        EXPECT_TRUE(std::regex_match(log, std::regex("(" + rec + ")*" + exit_pattern))) << log;
        if (limit != "4") {
            EXPECT_FALSE(host.exists("kivo-log/host.seh.old"));
            EXPECT_EQ(count(log), records);
            continue;
        }
        ASSERT_TRUE(std::regex_match(older, std::regex("(" + rec + ")+"))) << older;
        const size_t record_size = older.size() / count(older);
        const size_t exit_size = log.size() - count(log) * record_size;
        const log_files expected = after_appends(records, record_size, exit_size, 4096);
        EXPECT_EQ(count(log), expected.log_records);
        EXPECT_EQ(count(older), expected.older_records);
        EXPECT_LE(log.size(), 4096u);
        EXPECT_LE(older.size(), 4096u);
    }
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
