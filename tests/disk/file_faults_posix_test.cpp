// Faults of the files beside an installed host that only Linux can stage: a FIFO where a file
// belongs, a full disk, links, text that is not text, an executable path longer than the system
// hands over. Each has a defined outcome, and the host is never disturbed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>

#include "disk/child_process.h"
#include "disk/installed_host.h"
#include "testkit/scratch_folder.h"

namespace {

using std::string_literals::operator""s;

namespace fs = std::filesystem;

constexpr const char* default_file = "[device]\r\ndtmf_thr_rowrel=2600\r\n";

TEST(FileFaults, FilesThatAreNoPlainFilesOrDoNotFitLeaveTheHostUndisturbed) {
    struct Case {
        std::string what;
        std::function<void(const test::installed_host&)> setup;
        std::vector<std::string> steps;
        std::function<test::child_limits(const test::installed_host&)> limits;
        std::function<void(const test::installed_host&)> check;
    };
    const auto within = [](std::chrono::seconds timeout) {
        return [timeout](const test::installed_host&) {
            test::child_limits limits;
            limits.timeout = timeout;
            return limits;
        };
    };
    const auto no_limits = [](const test::installed_host&) { return test::child_limits{}; };
    // Writes beyond this many bytes more than a file holds now fail, as on a full disk.
    const auto room_for = [](const std::string& name, uint64_t bytes) {
        return [name, bytes](const test::installed_host& host) {
            test::child_limits limits;
            limits.file_size_limit =
                static_cast<uint64_t>(fs::file_size(host.folder() / name)) + bytes;
            return limits;
        };
    };
    const std::vector<std::string> keys{"create", "event:1", "keys:147", "save-digits", "release"};
    const std::vector<std::string> two_records{"throw:query", "create", "event:1", "release"};
    const auto log_path = "kivo-log/host.seh";
    // The log of one earlier run: two records and the exit line.
    const auto earlier_log = [&](const test::installed_host& host) {
        ASSERT_EQ(host.run({"throw:query", "create", "event:1", "event:1"}), 0);
        ASSERT_TRUE(host.exists(log_path));
    };
    const std::regex exit_line(R"(\r\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d   exit\r\n)");
    const std::string short_repair = "[device]\r\ndtmf_thr_rowrel=999\r\n";
    std::string log_before;

    const Case cases[] = {
        // Opening a FIFO for reading waits for a writer: it is never opened.
        {"settings file is a FIFO",
         [](const test::installed_host& host) {
             ASSERT_EQ(::mkfifo((host.folder() / "kivo.ini").c_str(), 0644), 0);
         },
         keys, within(std::chrono::seconds(20)),
         [](const test::installed_host& host) {
             EXPECT_EQ(fs::status(host.folder() / "kivo.ini").type(), fs::file_type::fifo);
             EXPECT_EQ(host.read("digits.txt"), "147");
         }},
        {"settings file is a device",
         [](const test::installed_host& host) {
             fs::create_symlink("/dev/zero", host.folder() / "kivo.ini");
         },
         keys, within(std::chrono::seconds(20)),
         [](const test::installed_host& host) {
             EXPECT_EQ(fs::read_symlink(host.folder() / "kivo.ini"), "/dev/zero");
             EXPECT_EQ(host.read("digits.txt"), "147");
         }},
        // A symbolic link stays, and the file it names is repaired.
        {"settings file is a symbolic link",
         [&](const test::installed_host& host) {
             fs::create_directory(host.folder() / "etc");
             host.write("etc/kivo.ini", short_repair);
             fs::create_symlink("etc/kivo.ini", host.folder() / "kivo.ini");
         },
         keys, no_limits,
         [](const test::installed_host& host) {
             EXPECT_EQ(fs::read_symlink(host.folder() / "kivo.ini"), "etc/kivo.ini");
             EXPECT_EQ(host.read("etc/kivo.ini"), default_file);
             EXPECT_EQ(host.read("digits.txt"), "147");
         }},
        // NUL bytes: UTF-16 without its mark, or no text at all. Not read, never written.
        {"settings file holds NUL bytes",
         [](const test::installed_host& host) {
             host.write("kivo.ini", "[\0d\0e\0v\0i\0c\0e\0]\0\r\0\n\0"s);
         },
         keys, no_limits,
         [](const test::installed_host& host) {
             EXPECT_EQ(host.read("kivo.ini"), "[\0d\0e\0v\0i\0c\0e\0]\0\r\0\n\0"s);
             EXPECT_EQ(host.read("digits.txt"), "147");
         }},
        // The repair would make the file one byte longer than the disk takes: it stays as it was.
        {"disk full while the settings file is repaired",
         [&](const test::installed_host& host) { host.write("kivo.ini", short_repair); }, keys,
         room_for("kivo.ini", 0),
         [&](const test::installed_host& host) {
             EXPECT_EQ(host.read("kivo.ini"), short_repair);
             EXPECT_EQ(host.read("digits.txt"), "147");
         }},
        {"exception log is a FIFO",
         [](const test::installed_host& host) {
             fs::create_directory(host.folder() / "kivo-log");
             ASSERT_EQ(::mkfifo((host.folder() / "kivo-log/host.seh").c_str(), 0644), 0);
         },
         two_records, within(std::chrono::seconds(20)),
         [](const test::installed_host& host) {
             EXPECT_EQ(fs::status(host.folder() / "kivo-log/host.seh").type(), fs::file_type::fifo);
         }},
        // Room for a few bytes more: nothing of the record gets in, nor of the exit line.
        {"disk full while the exception log is written",
         [&](const test::installed_host& host) {
             earlier_log(host);
             log_before = host.read(log_path);
         },
         two_records, room_for(log_path, 10),
         [&](const test::installed_host& host) { EXPECT_EQ(host.read(log_path), log_before); }},
        // Room for the exit line but not for the record: the exit line alone gets in, whole.
        {"disk full while the exception log is written, room for the exit line",
         [&](const test::installed_host& host) {
             earlier_log(host);
             log_before = host.read(log_path);
         },
         two_records, room_for(log_path, 40),
         [&](const test::installed_host& host) {
             const std::string log = host.read(log_path);
             ASSERT_TRUE(log.starts_with(log_before)) << log;
             EXPECT_TRUE(std::regex_match(log.substr(log_before.size()), exit_line))
                 << log.substr(log_before.size());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::installed_host host;
        c.setup(host);
        EXPECT_EQ(host.run(c.steps, c.limits(host)), 0);
        c.check(host);
    }
}

// A folder so deep that its path is longer than Linux hands over (4096 bytes): made, filled,
// inspected and removed through descriptors, since no path to it fits in a system call. The
// program is started by a path relative to a folder half-way down, which does fit.
class deep_folder {
public:
    explicit deep_folder(const fs::path& upper) {
        int fd = ::open(upper.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < components && fd >= 0; ++i) {
            ::mkdirat(fd, name.c_str(), 0755);
            const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (i == 0) {
                top_ = fd;
            } else {
                ::close(fd);
            }
            fd = next;
        }
        fd_ = fd;
    }
    ~deep_folder() {
        if (top_ >= 0) {
            remove_below(top_, name);
            ::close(top_);
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    deep_folder(const deep_folder&) = delete;
    deep_folder& operator=(const deep_folder&) = delete;

    bool made() const { return fd_ >= 0; }
    // The folder's path relative to the one it was made in.
    static std::string relative() {
        std::string path;
        for (int i = 0; i < components; ++i) {
            path += name + "/";
        }
        return path;
    }
    void copy_in(const fs::path& source, const std::string& as, mode_t mode) const {
        const std::string bytes = test::file_bytes(source);
        const int out = ::openat(fd_, as.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
        ASSERT_GE(out, 0);
        ASSERT_EQ(::write(out, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(out);
    }
    bool holds(const std::string& entry) const {
        struct stat info {};
        return ::fstatat(fd_, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    }

    static constexpr int components = 10;
    static inline const std::string name = std::string(210, 'd');

private:
    static void remove_below(int parent, const std::string& entry) {
        const int fd = ::openat(parent, entry.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            if (DIR* dir = ::fdopendir(::dup(fd))) {
                while (const dirent* e = ::readdir(dir)) {
                    const std::string child = e->d_name;
                    if (child != "." && child != ".." && ::unlinkat(fd, child.c_str(), 0) != 0) {
                        remove_below(fd, child);
                    }
                }
                ::closedir(dir);
            }
            ::close(fd);
        }
        ::unlinkat(parent, entry.c_str(), AT_REMOVEDIR);
    }

    int top_ = -1;
    int fd_ = -1;
};

// The path that comes back from the system is not the host's: nothing is written anywhere, not
// beside the host (which the library cannot name) and not in the current folder.
TEST(FileFaults, ExecutablePathLongerThanTheSystemHandsOver) {
    const test::scratch_folder scratch("vornak-deep-");
    const fs::path upper = scratch.path() / deep_folder::relative();
    fs::create_directories(upper);
    const deep_folder deep(upper);
    ASSERT_TRUE(deep.made());
    ASSERT_GT(fs::absolute(upper).string().size() + deep_folder::relative().size(), 4096u);
    deep.copy_in(VORNAK_TEST_HOST, "host", 0755);
    deep.copy_in(VORNAK_KTOOL_MODULE, fs::path(VORNAK_KTOOL_MODULE).filename().string(), 0644);

    const std::string program = deep_folder::relative() + "host";
    EXPECT_EQ(test::run_child_process(program,
                                      {program, "throw:query", "create", "event:1", "keys:147",
                                       "save-digits", "release"},
                                      upper),
              0);
    EXPECT_TRUE(deep.holds("digits.txt"));  // the host ran to its end
    EXPECT_FALSE(deep.holds("kivo.ini"));
    EXPECT_FALSE(deep.holds("kivo-log"));
    EXPECT_FALSE(fs::exists(upper / "kivo.ini"));
    EXPECT_FALSE(fs::exists(upper / "kivo-log"));
}

}  // namespace
