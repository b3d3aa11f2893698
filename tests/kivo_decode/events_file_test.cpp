// The --events file: a regular file of bounded size, or a clear refusal without reading or
// waiting on anything else.
#include "events_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "scratch.h"

namespace kivo_decode {
namespace {

TEST(EventsFile, OnlyARegularFileOfBoundedSizeIsRead) {
    const test::scratch_dir dir;
    const std::string events = "0.1:ringing\n2.9:off-hook\n";
    // A file of exactly the limit: the events and comments filling it up.
    const auto of_size = [&](size_t size) {
        return [&, size](const std::string& path) {
            std::ofstream out(path, std::ios::binary);
            out << events << "#" << std::string(size - events.size() - 2, '-') << "\n";
        };
    };
    struct Case {
        std::string what;
        std::function<void(const std::string&)> make;  // makes it at the path, if at all
        std::string error;                             // empty: read
    };
    const std::string path = dir.path("call.events");
    const Case cases[] = {
        {"a file", [&](const std::string& p) { std::ofstream(p) << events; }, ""},
        {"a file of the limit", of_size(events_file_limit), ""},
        {"a file past the limit", of_size(events_file_limit + 1),
         "the event file " + path + " is larger than 1 MiB"},
        {"no file", [](const std::string&) {}, "cannot read the event file " + path},
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); },
         "the event file " + path + " is not a regular file"},
        {"a FIFO without a writer",
         [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         "the event file " + path + " is not a regular file"},
        {"a device that never ends",
         [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
         "the event file " + path + " is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path);
        c.make(path);
        try {
            const std::vector<line_event> read = read_events_file(path);
            EXPECT_EQ(c.error, "");
            EXPECT_EQ(read, (std::vector<line_event>{{5, 4, 0.1}, {145, 5, 2.9}}));
        } catch (const usage_error& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
}

TEST(EventsFile, CommandLineRefusesAFolder) {
    const test::scratch_dir dir;
    EXPECT_THROW(parse_command_line({"--events", dir.path(""), "a.wav"}), usage_error);
}

}  // namespace
}  // namespace kivo_decode
