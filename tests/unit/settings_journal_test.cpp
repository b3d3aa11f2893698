// A settings repair stopped at each of its steps, by a power cut (that step and every later one
// leave the disk as it is, a write having got all but its last byte in) or by an error (that
// step alone fails, a write as far, and the repair carries on): every reader of ours then sees the
// old value or the new one, never a mix, and the next repair leaves the new content whole, with no
// journal and the file's second name still on it. Then the journal itself: what decodes, and when a
// journal found beside a file stands for its content.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/device_settings.h"
#include "platform/platform.h"
#include "platform/profile_file.h"
#include "unit/settings_file_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace platform = vornak::platform;
using platform::file_handle;
using test::SettingsFile;

enum class stop { power_cut, error };

// The system's steps, counting those that change the disk and stopping at the chosen one.
class stopping_steps final : public platform::file_steps {
public:
    stopping_steps(int stop_at, stop how) : stop_at_(stop_at), how_(how) {}
    int changes() const { return changes_; }

    platform::open_result open(const char* path, platform::file_access access, size_t max_size,
                               file_handle& file) override {
        return real_.open(path, access, max_size, file);
    }
    bool create(const char* path, file_handle& file, bool& exists) override {
        return go() && real_.create(path, file, exists);
    }
    bool lock(file_handle file, platform::file_lock kind) override {
        return real_.lock(file, kind);
    }
    bool is_named(file_handle file, const char* path) override {
        return real_.is_named(file, path);
    }
    bool may_write(file_handle file) override { return real_.may_write(file); }
    bool read(file_handle file, size_t max_size, std::string& bytes) override {
        return real_.read(file, max_size, bytes);
    }
    bool write(file_handle file, std::string_view bytes) override {
        if (go()) {
            return real_.write(file, bytes);
        }
        if (changes_ == stop_at_) {
            real_.write(file, bytes.substr(0, bytes.size() - 1));
        }
        return false;
    }
    bool truncate(file_handle file, uint64_t size) override {
        return go() && real_.truncate(file, size);
    }
    bool sync(file_handle file) override { return go() && real_.sync(file); }
    bool sync_folder(const char* path) override { return go() && real_.sync_folder(path); }
    bool publish(const char* from, const char* to, bool& taken, bool& from_remains) override {
        return go() && real_.publish(from, to, taken, from_remains);
    }
    bool remove(const char* path) override { return go() && real_.remove(path); }
    void close(file_handle file) override { real_.close(file); }
    int32_t value_in(const char* path, const platform::profile_text& text, bool on_disk,
                     const char* section, const char* key, int32_t default_value) override {
        return real_.value_in(path, text, on_disk, section, key, default_value);
    }

private:
    // True when this change may happen.
    bool go() {
        ++changes_;
        return changes_ < stop_at_ || (how_ == stop::error && changes_ > stop_at_) || stop_at_ == 0;
    }

    platform::file_steps& real_ = platform::system_file_steps();
    int changes_ = 0;
    int stop_at_;  // 0: never
    stop how_;
};

int32_t repair(platform::file_steps& steps, const std::string& path) {
    return platform::profile_read_int_repairing(steps, "device", "dtmf_thr_rowrel", -1, 1000, 9999,
                                                "2600", path.c_str());
}

class SettingsJournal : public SettingsFile {
protected:
    const fs::path journal = folder / "kivo.ini-journal";
    const fs::path second_name = folder / "shared.ini";
};

TEST_F(SettingsJournal, RepairStoppedAtAnyStepLeavesOldOrNewWhole) {
    struct Case {
        std::string what;
        std::optional<std::string> before;  // none: no file
        int32_t value_before;               // as read from it
        std::string after;
    };
    // The value grows by two digits, so a write that stops short leaves a true mix.
    const Case cases[] = {
        {"LF",
         "[line]\nname=front desk\n\n[device]\nmodel=4\ndtmf_thr_rowrel=12\n[audio]\ngain=3\n", 12,
         "[line]\nname=front desk\n\n[device]\nmodel=4\ndtmf_thr_rowrel=2600\n[audio]\ngain=3\n"},
        {"CR LF", "[line]\r\nname=front desk\r\n[device]\r\ndtmf_thr_rowrel=12\r\n[audio]\r\n", 12,
         "[line]\r\nname=front desk\r\n[device]\r\ndtmf_thr_rowrel=2600\r\n[audio]\r\n"},
        {"mixed, key added", "[line]\r\nname=front desk\n[device]\nmodel=4\r\n\r\n[audio]\n", -1,
         "[line]\r\nname=front desk\n[device]\nmodel=4\r\ndtmf_thr_rowrel=2600\r\n\r\n[audio]\n"},
        {"no file", std::nullopt, -1, test::default_settings_file},
    };
    for (const Case& c : cases) {
        const int steps_of_a_repair = [&] {
            fs::remove(path);
            if (c.before) {
                write(*c.before);
            }
            stopping_steps counting(0, stop::error);
            repair(counting, path);
            EXPECT_EQ(read(), c.after) << c.what;
            return counting.changes();
        }();
        ASSERT_GE(steps_of_a_repair, 5) << c.what;
        for (const stop how : {stop::power_cut, stop::error}) {
            for (int n = 1; n <= steps_of_a_repair; ++n) {
                SCOPED_TRACE(c.what + (how == stop::power_cut ? ", power cut" : ", error") +
                             " at step " + std::to_string(n));
                fs::remove(path);
                fs::remove(journal);
                fs::remove(second_name);
                if (c.before) {
                    write(*c.before);
                    fs::create_hard_link(path, second_name);
                }
                stopping_steps stopping(n, how);
                repair(stopping, path);

                // A file neither old nor new has the journal beside it. Once the journal is whole
                // the change stands, and readers see the new value through it.
                const std::optional<std::string> now = read();
                const bool whole = now == c.before || now == c.after;
                const std::optional<std::string> left = test::file_bytes_if_any(journal);
                EXPECT_TRUE(whole || left) << now.value_or("(no file)");
                const bool changed = now == c.after || (left && platform::journal_decode(*left));
                EXPECT_EQ(platform::profile_read_int("device", "dtmf_thr_rowrel", -1, path.c_str()),
                          changed ? 2600 : c.value_before);

                // The next repair completes it: the new content under both names, nothing else.
                EXPECT_EQ(vornak::read_thr_rowrel(path), 8519);
                EXPECT_EQ(read(), c.after);
                EXPECT_FALSE(fs::exists(journal));
                if (c.before) {
                    EXPECT_EQ(test::file_bytes_if_any(second_name), c.after);
                }
                EXPECT_EQ(entries(), c.before ? 2u : 1u);
            }
        }
    }
}

TEST(SettingsJournalFormat, OnlyAWholeJournalDecodes) {
    const platform::profile_journal journal{"[device]\r\ndtmf_thr_rowrel=1\r\n",
                                            "[device]\r\ndtmf_thr_rowrel=2600\r\n"};
    const std::string bytes = platform::journal_encode(journal);
    const std::optional<platform::profile_journal> decoded = platform::journal_decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->old_bytes, journal.old_bytes);
    EXPECT_EQ(decoded->new_bytes, journal.new_bytes);
    EXPECT_TRUE(platform::journal_decode(platform::journal_encode({"", ""})));
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_FALSE(platform::journal_decode(bytes.substr(0, cut))) << cut;
        std::string flipped = bytes;
        flipped[cut] = static_cast<char>(flipped[cut] ^ 0x20);
        EXPECT_FALSE(platform::journal_decode(flipped)) << cut;
    }
    EXPECT_FALSE(platform::journal_decode(bytes + "x"));
}

TEST(SettingsJournalFormat, StandsForWhatAStoppedWriteCanLeaveAndNothingElse) {
    const platform::profile_journal journal{"[a]\nk=12\nz=1\n", "[a]\nk=2600\nz=1\n"};
    struct Case {
        std::string file;
        bool applies;
    };
    const Case cases[] = {
        {"[a]\nk=12\nz=1\n", true},                         // not yet written
        {"[a]\nk=2600\nz=1\n", true},                       // written, not yet removed
        {"[a]\nk=26\nz=1\n", true},                         // half of the new over the old
        {"[a]\nk=2600\nz=1", true},                         // written, the size not yet whole
        {std::string("[a]\nk=\0\0\0\0\nz=1\n", 15), true},  // a block of zeros
        {"[a]\nk=12\nz=2\n", false},                        // an edit saved since
        {"[a]\nk=1", false},                                // shorter than either
        {"[a]\nk=2600\nz=1\n\n", false},                    // longer than either
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::journal_applies(journal, c.file), c.applies) << c.file;
    }
}

// A journal beside a file that it stands for gives readers the new value and is completed by
// the next repair; beside a file edited since, it is removed and the edit stays.
TEST_F(SettingsJournal, LeftJournalIsCompletedUnlessTheFileWasEditedSince) {
    const std::string old_text = "[device]\ndtmf_thr_rowrel=12\n";
    const std::string new_text = "[device]\ndtmf_thr_rowrel=5000\n";
    const auto leave_journal = [&] {
        std::ofstream(journal, std::ios::binary) << platform::journal_encode({old_text, new_text});
    };
    write(old_text);
    leave_journal();
    EXPECT_EQ(platform::profile_read_int("device", "dtmf_thr_rowrel", -1, path.c_str()), 5000);
    EXPECT_EQ(read(), old_text);  // a plain reader writes nothing
    EXPECT_EQ(vornak::read_thr_rowrel(path), 16384);
    EXPECT_EQ(read(), new_text);
    EXPECT_FALSE(fs::exists(journal));

    const std::string edit = "[device]\ndtmf_thr_rowrel=3000\n";
    write(edit);
    leave_journal();
    EXPECT_EQ(platform::profile_read_int("device", "dtmf_thr_rowrel", -1, path.c_str()), 3000);
    EXPECT_EQ(vornak::read_thr_rowrel(path), 9830);
    EXPECT_EQ(read(), edit);
    EXPECT_FALSE(fs::exists(journal));

    // Whatever else lies under the journal's name (a new file's content that was never named) goes.
    write(old_text);
    std::ofstream(journal, std::ios::binary) << "[device]\r\n";
    EXPECT_EQ(vornak::read_thr_rowrel(path), 8519);
    EXPECT_EQ(read(), "[device]\ndtmf_thr_rowrel=2600\n");
    EXPECT_FALSE(fs::exists(journal));
}

}  // namespace
