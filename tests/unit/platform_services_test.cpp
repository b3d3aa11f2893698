// The operating-system services behind platform.h, checked against the C and C++ runtimes'
// own view of the same things, on every system the library builds for.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "testkit/scratch_folder.h"

namespace vornak::platform {
namespace {

namespace fs = std::filesystem;

TEST(PlatformServices, ModulePathNamesThisTestProgram) {
    const std::string path = module_path();
    ASSERT_FALSE(path.empty());
    const fs::path self(path);
    EXPECT_TRUE(self.is_absolute()) << path;
    EXPECT_EQ(self.stem(), "unit_tests") << path;
    EXPECT_TRUE(fs::is_regular_file(self)) << path;
    // Paths the library builds from it split at the system's own separator.
    EXPECT_EQ(path.find_last_of("/\\"), path.rfind(path_separator)) << path;
}

// A field taken from the wrong place (month for day of week, say) gives a different date.
TEST(PlatformServices, LocalTimeAgreesWithTheCRuntime) {
    const auto as_fields = [](std::time_t t) {
        std::tm parts = *std::localtime(&t);
        return local_time{
            static_cast<uint16_t>(parts.tm_year + 1900), static_cast<uint16_t>(parts.tm_mon + 1),
            static_cast<uint16_t>(parts.tm_mday),        static_cast<uint16_t>(parts.tm_hour),
            static_cast<uint16_t>(parts.tm_min),         static_cast<uint16_t>(parts.tm_sec)};
    };
    const auto same = [](const local_time& a, const local_time& b) {
        return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
               a.minute == b.minute && a.second == b.second;
    };
    // Both clocks count the same system time; the second may turn between the readings.
    const std::time_t before = std::time(nullptr);
    const local_time now = local_now();
    const std::time_t after = std::time(nullptr);
    bool matched = false;
    for (std::time_t t = before; t <= after && !matched; ++t) {
        matched = same(now, as_fields(t));
    }
    EXPECT_TRUE(matched) << now.year << "-" << now.month << "-" << now.day << " " << now.hour << ":"
                         << now.minute << ":" << now.second;
}

class PlatformDirectories : public ::testing::Test {
protected:
    std::string in_folder(const std::string& name) const {
        return (scratch.path() / name).string();
    }

    test::scratch_folder scratch{"vornak-platform-"};
};

TEST_F(PlatformDirectories, CreatesAndRecognisesDirectories) {
    const std::string made = in_folder("made");
    EXPECT_FALSE(is_directory(made.c_str()));
    EXPECT_TRUE(create_directory(made.c_str()));
    EXPECT_TRUE(is_directory(made.c_str()));
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_FALSE(create_directory(made.c_str()));  // exists already
}

TEST_F(PlatformDirectories, FilesAndMissingPathsAreNoDirectories) {
    const std::string file = in_folder("file");
    std::ofstream(file) << "x";
    EXPECT_FALSE(is_directory(file.c_str()));
    EXPECT_FALSE(create_directory(file.c_str()));
    const std::string missing_parent = in_folder("missing") + path_separator + "child";
    EXPECT_FALSE(is_directory(missing_parent.c_str()));
    EXPECT_FALSE(create_directory(missing_parent.c_str()));  // one level at a time
    EXPECT_FALSE(fs::exists(in_folder("missing")));
}

// Records of ten bytes under a limit of 35: three fit, the fourth moves them to the one older
// copy (replacing the copy before), and a record larger than the limit goes alone into a new file.
TEST_F(PlatformDirectories, AppendedFileMovesToOneOlderCopyAtItsLimit) {
    const std::string log = in_folder("host.seh");
    const std::string older = log + ".old";
    const auto record = [](char c) { return std::string(9, c) + "\n"; };
    const auto contents = [](const std::string& path) { return test::file_bytes(path); };
    for (const char c : std::string("abcdefg")) {
        EXPECT_TRUE(append_whole(log.c_str(), record(c), older.c_str(), 35)) << c;
    }
    EXPECT_EQ(contents(log), record('g'));
    EXPECT_EQ(contents(older), record('d') + record('e') + record('f'));
    const std::string large(50, 'L');
    EXPECT_TRUE(append_whole(log.c_str(), large, older.c_str(), 35));
    EXPECT_TRUE(append_whole(log.c_str(), record('h'), older.c_str(), 35));
    EXPECT_EQ(contents(log), record('h'));
    EXPECT_EQ(contents(older), large);
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), {}), 2);
}

// Threads add to a plain counter under the lock; a lock that lets two in loses increments.
template <class Lock>
int count_under_lock(Lock& lock, int threads, int rounds) {
    int counter = 0;
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
            for (int r = 0; r < rounds; ++r) {
                std::lock_guard<Lock> hold(lock);
                counter = counter + 1;
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    return counter;
}

TEST(PlatformLocks, ExcludeEachOther) {
    mutex plain;
    EXPECT_EQ(count_under_lock(plain, 4, 20000), 80000);
    recursive_mutex recursive;
    EXPECT_EQ(count_under_lock(recursive, 4, 20000), 80000);
}

TEST(PlatformLocks, RecursiveMutexMayBeTakenAgainByItsOwner) {
    recursive_mutex lock;
    std::lock_guard<recursive_mutex> outer(lock);
    std::lock_guard<recursive_mutex> inner(lock);
    SUCCEED();
}

TEST(PlatformReferenceCount, ReturnsTheValueItProduced) {
    ref_counter count;
    EXPECT_EQ(count.value(), 0);
    EXPECT_EQ(count.increment(), 1);
    EXPECT_EQ(count.increment(), 2);
    EXPECT_EQ(count.decrement(), 1);
    EXPECT_EQ(count.decrement(), 0);
    EXPECT_EQ(count.decrement(), -1);  // signed: a fault in the caller shows as a negative count
    EXPECT_EQ(count.value(), -1);
}

}  // namespace
}  // namespace vornak::platform
