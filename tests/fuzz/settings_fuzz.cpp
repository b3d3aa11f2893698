// The settings file's reader and writer. The text functions must agree with themselves: bytes
// that decode come back the same when encoded, a stored key reads back as stored, storing one key
// changes no other key's value, and no line but the key's own is changed or lost. The file
// functions must do on disk what the text functions say: the value read, and the file after a
// repair; and a repair that a power cut stopped (its journal beside the file, the file untouched
// or half-written) must read as repaired and be completed by the next repair.
//
// Input: section, key and value (each a length byte and its bytes), a second section and key to
// look up, then the file's bytes.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/platform.h"
#include "platform/private_profile.h"
#include "platform/profile_file.h"

namespace {

namespace platform = vornak::platform;
using fuzz::check;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

bool same_name(std::string_view a, std::string_view b) {
    a = trim(a);
    b = trim(b);
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> found(std::string_view text, std::string_view section,
                                 std::string_view key) {
    const auto v = platform::profile_find_value(text, section, key);
    return v ? std::optional<std::string>(*v) : std::nullopt;
}

// The system's steps without making anything durable, which only a power cut would show and
// which costs most of the time of a run.
class unsynced_steps final : public platform::file_steps {
public:
    platform::open_result open(const char* path, platform::file_access access, size_t max_size,
                               platform::file_handle& file) override {
        return real_.open(path, access, max_size, file);
    }
    bool create(const char* path, platform::file_handle& file, bool& exists) override {
        return real_.create(path, file, exists);
    }
    bool lock(platform::file_handle file, platform::file_lock kind) override {
        return real_.lock(file, kind);
    }
    bool is_named(platform::file_handle file, const char* path) override {
        return real_.is_named(file, path);
    }
    bool may_write(platform::file_handle file) override { return real_.may_write(file); }
    bool read(platform::file_handle file, size_t max_size, std::string& bytes) override {
        return real_.read(file, max_size, bytes);
    }
    bool write(platform::file_handle file, std::string_view bytes) override {
        return real_.write(file, bytes);
    }
    bool truncate(platform::file_handle file, uint64_t size) override {
        return real_.truncate(file, size);
    }
    bool sync(platform::file_handle) override { return true; }
    bool sync_folder(const char*) override { return true; }
    bool publish(const char* from, const char* to, bool& taken, bool& from_remains) override {
        return real_.publish(from, to, taken, from_remains);
    }
    bool remove(const char* path) override { return real_.remove(path); }
    void close(platform::file_handle file) override { real_.close(file); }

private:
    platform::file_steps& real_ = platform::system_file_steps();
};

unsynced_steps steps;

std::string file_path() {
    static const std::string path =
        (std::filesystem::temp_directory_path() /
         ("vornak-settings-fuzz-" + std::to_string(::getpid()) + ".ini"))
            .string();
    return path;
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a text with their breaks, as a writer must keep them.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size() - 1) + 1;
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return lines;
}

// Between the lines both texts start with and those both end with, the change may replace one
// line (the key's) or add at most three (a break for a last line, the section, the key).
bool only_the_keys_lines_differ(std::string_view before, std::string_view after) {
    const std::vector<std::string_view> a = lines_of(before);
    const std::vector<std::string_view> b = lines_of(after);
    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) {
        ++head;
    }
    size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
        ++tail;
    }
    return a.size() - head - tail <= 1 && b.size() - head - tail <= 3;
}

void check_text(const std::string& bytes, const std::string& section, const std::string& key,
                const std::string& value, const std::string& other_section,
                const std::string& other_key) {
    const std::optional<platform::profile_text> decoded = platform::profile_decode(bytes);
    if (!decoded) {
        return;
    }
    check(platform::profile_encode(*decoded) == bytes, "decoded bytes encode back unchanged");
    if (!platform::profile_can_store(section, key, value)) {
        return;
    }
    const std::string updated = platform::profile_set_value(decoded->text, section, key, value);
    check(found(updated, section, key) == value, "a stored key reads back as stored");
    check(only_the_keys_lines_differ(decoded->text, updated), "no other line changes");
    if (!(same_name(section, other_section) && same_name(key, other_key))) {
        check(found(updated, other_section, other_key) ==
                  found(decoded->text, other_section, other_key),
              "storing one key leaves every other key's value");
    }
    if (decoded->encoding == platform::profile_encoding::plain ||
        decoded->encoding == platform::profile_encoding::utf8_bom) {
        check(platform::profile_encode({decoded->encoding, updated}).has_value(),
              "8-bit text always encodes");
    }
}

// The repair on disk, against the text functions' account of it.
void check_file(const std::string& bytes) {
    const std::string path = file_path();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const char* section = "device";
    const char* key = "dtmf_thr_rowrel";
    const int32_t value = platform::profile_read_int_repairing(steps, section, key, -1, 1000, 9999,
                                                               "2600", path.c_str());

    const std::optional<platform::profile_text> decoded =
        bytes.size() <= platform::profile_size_limit ? platform::profile_decode(bytes)
                                                     : std::nullopt;
    std::optional<std::string> expected_file = bytes;
    int32_t expected_value = -1;
    if (decoded) {
        const auto text_value = platform::profile_find_value(decoded->text, section, key);
        expected_value = text_value ? platform::profile_parse_int(*text_value) : -1;
        if (expected_value < 1000 || expected_value > 9999) {
            const std::optional<std::string> repaired = platform::profile_encode(
                {decoded->encoding,
                 platform::profile_set_value(decoded->text, section, key, "2600")});
            if (repaired) {
                expected_file = repaired;
            }
        }
    }
    check(value == expected_value, "the value read is the text's");
    check(read_file(path) == expected_file, "the file holds what the text functions made");
    check(!std::filesystem::exists(platform::journal_path(path.c_str())), "no journal is left");
}

// A repair from bytes that a power cut stopped after its journal was whole: before the file was
// written, or half-way through.
void check_stopped_repair(const std::string& bytes) {
    const std::optional<platform::profile_text> decoded =
        bytes.size() <= platform::profile_size_limit ? platform::profile_decode(bytes)
                                                     : std::nullopt;
    if (!decoded) {
        return;
    }
    const std::optional<std::string> repaired = platform::profile_encode(
        {decoded->encoding,
         platform::profile_set_value(decoded->text, "device", "dtmf_thr_rowrel", "2600")});
    if (!repaired || *repaired == bytes || repaired->size() > platform::profile_size_limit) {
        return;
    }
    const std::string path = file_path();
    const std::string journal = platform::journal_path(path.c_str());
    const std::string half =
        repaired->substr(0, repaired->size() / 2) +
        (bytes.size() > repaired->size() / 2 ? bytes.substr(repaired->size() / 2) : std::string());
    for (const std::string& left : {bytes, half}) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << left;
        std::ofstream(journal, std::ios::binary | std::ios::trunc)
            << platform::journal_encode({bytes, *repaired});
        check(platform::profile_read_int(steps, "device", "dtmf_thr_rowrel", -1, path.c_str()) ==
                  2600,
              "a stopped repair reads as done");
        check(platform::profile_read_int_repairing(steps, "device", "dtmf_thr_rowrel", -1, 1000,
                                                   9999, "2600", path.c_str()) == 2600,
              "the next repair finds it done");
        check(read_file(path) == repaired, "the next repair completes the file");
        check(!std::filesystem::exists(journal), "and removes the journal");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The path is made before the handler is registered, so that it is destroyed after the
    // handler has run.
    file_path();
    std::atexit([] {
        std::remove(file_path().c_str());
        std::remove(platform::journal_path(file_path().c_str()).c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::input in(data, size);
    const std::string section = in.text();
    const std::string key = in.text();
    const std::string value = in.text();
    const std::string other_section = in.text();
    const std::string other_key = in.text();
    const std::span<const uint8_t> rest = in.rest();
    const std::string bytes(rest.begin(), rest.end());
    check_text(bytes, section, key, value, other_section, other_key);
    check_file(bytes);
    check_stopped_repair(bytes);
    if (const std::optional<platform::profile_journal> journal = platform::journal_decode(bytes)) {
        check(platform::journal_encode(*journal) == bytes, "a journal encodes back unchanged");
    }
    return 0;
}
