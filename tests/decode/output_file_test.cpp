// The one rule for written files: what each kind of path becomes, a whole file that appears only
// complete (and nothing left beside it when it fails), links followed, FIFOs and devices written
// straight through, and stops that end a wait for a FIFO's reader or for it to read.
#include "decode/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "scratch.h"
#include "testkit/scratch_folder.h"

namespace vornak_decode {
namespace {

namespace fs = std::filesystem;
using kivo_decode::test::make_socket;
using kivo_decode::test::scratch_dir;
using kivo_decode::test::seconds_since;
using test::file_bytes;
using test::names_in;

void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Requests the stop from another thread after 200 ms, while the test waits in a call.
std::thread stop_soon(std::stop_source& stop) {
    return std::thread([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
}

// A FIFO in a scratch folder of its own.
class OutputFifo : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0); }

    const scratch_dir dir;
    const std::string fifo = dir.path("fifo");
};

TEST(OutputFile, EachKindOfPathHasItsPlan) {
    const scratch_dir dir;
    const auto at = [&](const std::string& name) { return dir.path(name); };
    struct path_case {
        const char* what;
        std::string path;
        std::function<void()> make;
        std::optional<output_way> way;  // none: refused
        std::string target_or_reason;   // the target when written, the reason when refused
    };
    const std::vector<path_case> cases = {
        {"a new name", at("new.html"), [] {}, output_way::whole, at("new.html")},
        {"a regular file", at("old.html"), [&] { put(at("old.html"), "old"); }, output_way::whole,
         at("old.html")},
        {"a link to a file, followed", at("link.html"),
         [&] { fs::create_symlink("old.html", at("link.html")); }, output_way::whole,
         at("old.html")},
        {"links to links, followed", at("link2.html"),
         [&] { fs::create_symlink(at("link.html"), at("link2.html")); }, output_way::whole,
         at("old.html")},
        {"a link to nothing yet", at("dangling.html"),
         [&] { fs::create_symlink("later.html", at("dangling.html")); }, output_way::whole,
         at("later.html")},
        {"a FIFO", at("fifo"), [&] { ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0); },
         output_way::straight_through, at("fifo")},
        {"a character device", "/dev/null", [] {}, output_way::straight_through, "/dev/null"},
        {"a link to a character device", at("null.wav"),
         [&] { fs::create_symlink("/dev/null", at("null.wav")); }, output_way::straight_through,
         at("null.wav")},
        {"a folder", at("folder"), [&] { fs::create_directory(at("folder")); }, std::nullopt,
         "it is a folder"},
        {"a socket", at("socket"), [&] { make_socket(at("socket")); }, std::nullopt,
         "it is a socket"},
        {"a read-only file (even to root)", at("ro.html"),
         [&] {
             put(at("ro.html"), "keep");
             fs::permissions(at("ro.html"), fs::perms::owner_read | fs::perms::group_read);
         },
         std::nullopt, "it is read-only"},
        {"a name in a folder that is not there", at("none/x.html"), [] {}, std::nullopt,
         "there is no folder " + at("none")},
        {"a name under a file", at("old.html/x.html"), [] {}, std::nullopt, "Not a directory"},
        {"a link in a loop", at("loop.html"),
         [&] { fs::create_symlink("loop.html", at("loop.html")); }, std::nullopt,
         "Too many levels of symbolic links"},
    };
    for (const path_case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        if (c.way) {
            const output_plan plan = plan_output(c.path);
            EXPECT_EQ(plan.way, *c.way);
            EXPECT_EQ(plan.target, c.target_or_reason);
            EXPECT_FALSE(plan.standard_output);
        } else {
            try {
                plan_output(c.path);
                ADD_FAILURE() << "not refused";
            } catch (const output_error& e) {
                EXPECT_EQ(std::string(e.what()), c.target_or_reason);
            }
        }
    }
    // Standard output by the name that leads to it, whatever it is (here the test's own).
    const output_plan out = plan_output("/dev/stdout");
    EXPECT_EQ(out.way, output_way::straight_through);
    EXPECT_TRUE(out.standard_output);
    // A folder that cannot be written; root may write any, so only others see the refusal.
    if (::geteuid() != 0) {
        fs::create_directory(at("locked"));
        fs::permissions(at("locked"), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_THROW(plan_output(at("locked/x.html")), output_error);
    }
}

TEST(OutputFile, AWholeFileTakesTheNameOnlyOnceCommitted) {
    const scratch_dir dir;
    const std::string path = dir.path("page.html");
    put(path, "old page");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_hard_link(path, dir.path("other-name.html"));
    fs::create_symlink("page.html", dir.path("link.html"));
    {
        output_file file(dir.path("link.html"));
        file.write("new ");
        file.write("page");
        EXPECT_EQ(file_bytes(path), "old page");  // a reader meanwhile sees the old file whole
        file.commit();
    }
    EXPECT_EQ(file_bytes(path), "new page");
    EXPECT_TRUE(fs::is_symlink(dir.path("link.html")));
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The other name of the old file keeps the old content: the name given is what is replaced.
    EXPECT_EQ(file_bytes(dir.path("other-name.html")), "old page");
    {
        output_file dropped(path);
        dropped.write("never");
    }  // not committed
    EXPECT_EQ(file_bytes(path), "new page");
    EXPECT_EQ(names_in(dir.path("")),
              (std::vector<std::string>{"link.html", "other-name.html", "page.html"}));
}

// A file size limit stands in for a full disk: the write fails part-way.
TEST(OutputFile, AWriteThatFailsLeavesTheOldFileAndNoTemporaryFile) {
    const scratch_dir dir;
    const std::string path = dir.path("page.html");
    put(path, "old page");
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string reason;
    try {
        output_file file(path);
        file.write(std::string(10000, 'x'));
        file.commit();
    } catch (const output_error& e) {
        reason = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(reason, "File too large");
    EXPECT_EQ(file_bytes(path), "old page");
    EXPECT_EQ(names_in(dir.path("")), std::vector<std::string>{"page.html"});

    EXPECT_THROW(write_output_file("/dev/full", "page"), output_error);

    // A program about to end at once takes its temporary files with it.
    output_file unfinished(path);
    unfinished.write("half a page");
    EXPECT_EQ(names_in(dir.path("")).size(), 2u);
    remove_unfinished_outputs();
    EXPECT_EQ(names_in(dir.path("")), std::vector<std::string>{"page.html"});
}

TEST_F(OutputFifo, IsWrittenStraightToItsReader) {
    std::string got;
    std::thread reader([&] { got = file_bytes(fifo); });
    write_output_file(fifo, "straight through");
    reader.join();
    EXPECT_EQ(got, "straight through");
    EXPECT_EQ(names_in(dir.path("")), std::vector<std::string>{"fifo"});
}

TEST_F(OutputFifo, AStopEndsTheWaitForItsReader) {
    std::stop_source stop;
    std::thread stopper = stop_soon(stop);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(output_file(fifo, stop.get_token()), output_stopped);
    stopper.join();
    EXPECT_GE(seconds_since(start), 0.15);
    EXPECT_LT(seconds_since(start), 5.0);
    // Opened after the stop: a FIFO is taken only if its reader is there already.
    EXPECT_THROW(output_file(fifo, stop.get_token()), output_stopped);
}

TEST_F(OutputFifo, AStopEndsAWriteThatItsReaderDoesNotTake) {
    // A reader that opens the FIFO and never reads.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::stop_source stop;
    output_file file(fifo, stop.get_token());
    std::thread stopper = stop_soon(stop);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(file.write(std::string(1 << 20, 'x')), output_stopped);  // more than a pipe holds
    stopper.join();
    EXPECT_LT(seconds_since(start), 5.0);
    EXPECT_THROW(file.commit(), output_stopped);
    ::close(reader);
}

}  // namespace
}  // namespace vornak_decode
