// Line events at their times: the text of one, the lines of an events file, and the file itself:
// a regular file of bounded size, or a clear refusal without reading or waiting on anything
// else.
#include "decode/events_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "scratch.h"

namespace vornak_decode {
namespace {

// Pins how TIME:CODE text becomes a frame number and a code, first for single events, then for
// lines in a stream, then for a file on disk. Tables of cases run in loops, with SCOPED_TRACE
// naming the case that failed. The expected frames fix a rate of 50 a second with rounding up:
// 4.51 s is 225.5 frames and gives 226. Refusals must come as events_error, and where a message is
// compared it must match to the letter.
TEST(Events, EventTimesGoToTheFirstFrameAtOrAfterThem) {
    struct Case {
        std::string request;
        int64_t frame;
        uint32_t code;
    };
    const Case cases[] = {
        {"4.5:5", 225, 5},
        {"0:plug-in", 0, 1},
        {"4.51:off-hook", 226, 5},
        {"4.54:4", 227, 4},
        {" 2 : ring-cancel ", 100, 7},
        {"0.001:line-reset", 1, 3},
        {"1:pull-out", 50, 2},
        {"1:state-3", 50, 6},
        {"3:9", 150, 9},
        {"0.02:ringing", 1, 4},
        {"7:4294967295", 350, 4294967295u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const timed_event e = parse_event(c.request);
        EXPECT_EQ(e.frame, c.frame);
        EXPECT_EQ(e.code, c.code);
    }
}

// 4294967296 is one more than a uint32_t holds; the largest code, 4294967295, is accepted above.
// nan and inf are listed because common number parsers take them, yet neither has a frame.
TEST(Events, MalformedEventsAreRefused) {
    for (const char* request : {"4.5", "x:5", "-1:5", "nan:5", "inf:4", "4.5:", "4.5:hook", "1e7:4",
                                "4.5:-1", "4.5:4294967296", ":4", "4.5:5:5"}) {
        SCOPED_TRACE(request);
        EXPECT_THROW(parse_event(request), events_error);
    }
}

TEST(Events, EventLinesSkipCommentsAndNameTheFaultyLine) {
    std::istringstream good("# a call\n\n0.1:ringing   # first ring\r\n  2.9:5\n");
    const std::vector<timed_event> events = parse_event_lines(good, "call.events");
    ASSERT_EQ(events.size(), 2u);
    // The fields are frame, code and seconds: 0.1 s times 50 is frame 5, and ringing is code 4.
    EXPECT_EQ(events[0], (timed_event{5, 4, 0.1}));
    EXPECT_EQ(events[1], (timed_event{145, 5, 2.9}));

    std::istringstream bad("0.1:ringing\n\n2.9 off-hook\n");
    try {
        parse_event_lines(bad, "call.events");
        FAIL();
    } catch (const events_error& e) {
        EXPECT_EQ(std::string(e.what()), "call.events:3: event '2.9 off-hook' is not TIME:CODE");
    }
}

TEST(Events, EventNames) {
    EXPECT_EQ(event_name(1), "plug-in");
    EXPECT_EQ(event_name(5), "off-hook");
    EXPECT_EQ(event_name(7), "ring-cancel");
    // Codes 1 to 7 have names; the neighbours on both sides fall back to the number.
    EXPECT_EQ(event_name(0), "event 0");
    EXPECT_EQ(event_name(8), "event 8");
}

TEST(EventsFile, OnlyARegularFileOfBoundedSizeIsRead) {
    const kivo_decode::test::scratch_dir dir;
    const std::string events = "0.1:ringing\n2.9:off-hook\n";
    // A file of exactly the limit: the events and comments filling it up.
    const auto of_size = [&](size_t size) {
        // size is copied because the parameter is gone once of_size returns, while events outlives
        // the calls. The 2 taken off is for the # and the last newline, so size must be at least
        // 27 here or the unsigned subtraction wraps.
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
        {"no file", [](const std::string&) {},
         "cannot read the event file " + path + ": No such file or directory"},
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
        // The cases share one path, so what the last one made must go first. remove_all takes away
        // the link itself, not the /dev/zero behind it.
        std::filesystem::remove_all(path);
        c.make(path);
        try {
            const std::vector<timed_event> read = read_events_file(path);
            // Reached only when the read succeeded, so a case that expected a refusal fails here.
            EXPECT_EQ(c.error, "");
            EXPECT_EQ(read, (std::vector<timed_event>{{5, 4, 0.1}, {145, 5, 2.9}}));
        } catch (const events_error& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
}

TEST(EventsFile, AFolderIsRefusedUnread) {
    const kivo_decode::test::scratch_dir dir;
    EXPECT_THROW(read_events_file(dir.path("")), events_error);
}

}  // namespace
}  // namespace vornak_decode
