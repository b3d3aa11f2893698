#include "platform/profile_file.h"

#include <algorithm>

#include "platform/platform.h"

namespace vornak::platform {

namespace {

// A file of the steps, closed when it goes.
class open_file {
public:
    explicit open_file(file_steps& steps) : steps_(steps) {}
    ~open_file() { close(); }
    open_file(const open_file&) = delete;
    open_file& operator=(const open_file&) = delete;

    file_handle handle = no_file;
    void close() {
        if (handle != no_file) {
            steps_.close(handle);
            handle = no_file;
        }
    }

private:
    file_steps& steps_;
};

constexpr std::string_view journal_magic = "vornak_ktool settings journal 1\n";
constexpr size_t journal_overhead = journal_magic.size() + 4 + 4 + 8;
constexpr size_t journal_size_limit = journal_overhead + 2 * profile_size_limit;
static_assert(profile_size_limit <= UINT32_MAX, "content sizes are stored in 32 bits");

void put_u32(std::string& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
}

uint64_t get_le(std::string_view bytes, size_t at, int count) {
    uint64_t v = 0;
    for (int i = count - 1; i >= 0; --i) {
        v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    }
    return v;
}

// FNV-1a, 64 bits: it only has to tell a journal whose writing stopped from a whole one.
uint64_t checksum(std::string_view bytes) {
    uint64_t hash = 0xCBF29CE484222325;
    for (const char c : bytes) {
        hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3;
    }
    return hash;
}

// What lies under the journal's name while the settings file is locked for a change.
enum class left_over { none, journal, other, unusable };

left_over look_for_journal(file_steps& steps, const std::string& journal,
                           std::optional<profile_journal>& found) {
    open_file j(steps);
    const open_result opened =
        steps.open(journal.c_str(), file_access::read, journal_size_limit, j.handle);
    if (opened == open_result::missing) {
        return left_over::none;
    }
    std::string bytes;
    if (opened == open_result::unusable || !steps.read(j.handle, journal_size_limit, bytes)) {
        return left_over::unusable;
    }
    found = journal_decode(bytes);
    // Not a journal: a new file's content whose maker stopped before it was named, or one cut
    // short. Either way nothing of it reached the settings file.
    return found ? left_over::journal : left_over::other;
}

bool write_whole(file_steps& steps, file_handle file, std::string_view bytes) {
    return steps.write(file, bytes) && steps.truncate(file, bytes.size()) && steps.sync(file);
}

// A journal found beside the file holds the content our readers take, and the next writer
// completes: it fits what a stopped write can have left, and the file does not hold it yet.
bool journal_stands(const profile_journal& found, const std::string& bytes) {
    return bytes != found.new_bytes && journal_applies(found, bytes);
}

// Under the settings file's exclusive lock: a change that stopped is completed (bytes then
// hold what the file holds now), and the journal goes.
bool settle_journal(file_steps& steps, file_handle file, const std::string& journal,
                    std::string& bytes) {
    std::optional<profile_journal> found;
    switch (look_for_journal(steps, journal, found)) {
        case left_over::none:
            return true;
        case left_over::unusable:
            return false;  // a folder or a device under our name: not ours to remove
        case left_over::journal:
            if (journal_stands(*found, bytes)) {
                if (!write_whole(steps, file, found->new_bytes)) {
                    return false;
                }
                bytes = found->new_bytes;
            }
            break;
        case left_over::other:
            break;
    }
    return steps.remove(journal.c_str());
}

// Removes the journal's name if it still leads to the open file: a name that went to another
// writer's journal meanwhile is that writer's.
void remove_if_ours(file_steps& steps, file_handle file, const std::string& journal) {
    if (steps.is_named(file, journal.c_str())) {
        steps.remove(journal.c_str());
    }
}

// The change of a file from old_bytes to new_bytes, in place. Until the journal is whole and
// durable (with its name), the file is untouched; from then on the journal completes it. The
// journal stays locked while it lasts, so that nobody takes it for a leftover.
bool replace_in_place(file_steps& steps, file_handle file, const std::string& journal,
                      const std::string& old_bytes, const std::string& new_bytes) {
    open_file j(steps);
    bool exists = false;
    if (!steps.create(journal.c_str(), j.handle, exists)) {
        return false;
    }
    if (!steps.lock(j.handle, file_lock::exclusive) ||
        !steps.write(j.handle, journal_encode({old_bytes, new_bytes})) || !steps.sync(j.handle) ||
        !steps.sync_folder(journal.c_str())) {
        remove_if_ours(steps, j.handle, journal);
        return false;
    }
    if (write_whole(steps, file, new_bytes)) {
        // Should the name stay after all, it names what the file holds, and goes next time.
        steps.remove(journal.c_str());
        return true;
    }
    // Stopped half-way (a full disk): the old content back. Only once it is whole again may the
    // journal go; until then it stands for the new content.
    if (write_whole(steps, file, old_bytes)) {
        steps.remove(journal.c_str());
    }
    return false;
}

// A journal name found taken by one about to make a new file: the leftover of a maker that
// stopped, removed once its lock shows nobody holds it; a maker at work keeps it locked.
bool clear_leftover(file_steps& steps, const std::string& journal) {
    open_file j(steps);
    const open_result opened =
        steps.open(journal.c_str(), file_access::read, journal_size_limit, j.handle);
    if (opened != open_result::opened) {
        return opened == open_result::missing;
    }
    return steps.lock(j.handle, file_lock::exclusive) &&
           steps.is_named(j.handle, journal.c_str()) && steps.remove(journal.c_str());
}

enum class creation { made, name_taken, failed };

// A new file appears whole or not at all: made under the journal's name, then given its own.
creation create_whole(file_steps& steps, const char* path, const std::string& journal,
                      std::string_view bytes) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        open_file j(steps);
        bool exists = false;
        if (!steps.create(journal.c_str(), j.handle, exists)) {
            if (!exists || !clear_leftover(steps, journal)) {
                return creation::failed;
            }
            continue;
        }
        // Another maker may have taken the name for a leftover and removed it before the lock.
        if (!steps.lock(j.handle, file_lock::exclusive) ||
            !steps.is_named(j.handle, journal.c_str())) {
            return creation::failed;
        }
        bool taken = false;
        bool from_remains = true;
        if (!steps.write(j.handle, bytes) || !steps.sync(j.handle) ||
            !steps.publish(journal.c_str(), path, taken, from_remains)) {
            remove_if_ours(steps, j.handle, journal);
            return taken ? creation::name_taken : creation::failed;
        }
        // The second name goes while the file is still locked, so that no change of the new
        // file can have put its own journal there yet.
        if (from_remains) {
            steps.remove(journal.c_str());
        }
        steps.sync_folder(path);
        return creation::made;
    }
    return creation::failed;
}

// A change of a settings file's text, decided on the text as the file holds it under the lock.
class profile_edit {
public:
    profile_edit() = default;
    virtual ~profile_edit() = default;
    profile_edit(const profile_edit&) = delete;
    profile_edit& operator=(const profile_edit&) = delete;
    // The new text for the current one (null: there is no file), or nothing to leave it be.
    virtual std::optional<std::string> edit(const profile_text* current) = 0;
};

enum class update_result { stored, unchanged, failed };

// The change of a file that exists, open for update.
update_result change_existing(file_steps& steps, file_handle file, const char* path,
                              const std::string& journal, profile_edit& change) {
    // The name may have gone to another file meanwhile (an editor saving its copy under it):
    // that one is not ours to change.
    std::string bytes;
    if (!steps.may_write(file) || !steps.lock(file, file_lock::exclusive) ||
        !steps.is_named(file, path) || !steps.read(file, profile_size_limit, bytes) ||
        !settle_journal(steps, file, journal, bytes)) {
        return update_result::failed;
    }
    std::optional<profile_text> current = profile_decode(bytes);
    if (!current) {
        return update_result::failed;
    }
    std::optional<std::string> text = change.edit(&*current);
    if (!text) {
        return update_result::unchanged;
    }
    current->text = std::move(*text);
    const std::optional<std::string> new_bytes = profile_encode(*current);
    // A file too big for the reader would never be read again.
    if (!new_bytes || new_bytes->size() > profile_size_limit) {
        return update_result::failed;
    }
    if (*new_bytes == bytes) {
        return update_result::unchanged;
    }
    return replace_in_place(steps, file, journal, bytes, *new_bytes) ? update_result::stored
                                                                     : update_result::failed;
}

update_result update_profile(file_steps& steps, const char* path, profile_edit& change) {
    const std::string journal = journal_path(path);
    // Twice: a file that appears between finding none and making one is changed instead.
    for (int attempt = 0; attempt < 2; ++attempt) {
        open_file file(steps);
        const open_result opened =
            steps.open(path, file_access::read_write, profile_size_limit, file.handle);
        if (opened == open_result::opened) {
            return change_existing(steps, file.handle, path, journal, change);
        }
        if (opened == open_result::unusable) {
            return update_result::failed;
        }
        const std::optional<std::string> text = change.edit(nullptr);
        if (!text) {
            return update_result::unchanged;
        }
        if (text->size() > profile_size_limit) {
            return update_result::failed;
        }
        const creation made = create_whole(steps, path, journal, *text);
        if (made != creation::name_taken) {
            return made == creation::made ? update_result::stored : update_result::failed;
        }
    }
    return update_result::failed;
}

struct value_read {
    open_result result = open_result::unusable;
    int32_t value = 0;
    bool journal_left = false;  // something lies under the journal's name
};

// The value as our readers see it, read while no writer of ours changes the file: the file's,
// or the one a change that stopped half-way was writing.
value_read read_value(file_steps& steps, const char* section, const char* key,
                      int32_t default_value, const char* path) {
    value_read read;
    open_file file(steps);
    read.result = steps.open(path, file_access::read, profile_size_limit, file.handle);
    if (read.result != open_result::opened) {
        return read;
    }
    std::string bytes;
    if (!steps.lock(file.handle, file_lock::shared) ||
        !steps.read(file.handle, profile_size_limit, bytes)) {
        read.result = open_result::unusable;
        return read;
    }
    // A writer of ours keeps its journal only while it holds the exclusive lock: one found now
    // was left by a change that stopped.
    std::optional<profile_journal> found;
    const left_over left = look_for_journal(steps, journal_path(path), found);
    read.journal_left = left != left_over::none;
    const bool from_journal = left == left_over::journal && journal_stands(*found, bytes);
    // Bytes that are no text to us (NUL bytes) hold no value for our reader, but may for the
    // system's own. They are never written.
    const std::optional<profile_text> text =
        profile_decode(from_journal ? found->new_bytes : bytes);
    read.value = steps.value_in(path, text ? *text : profile_text{}, !from_journal, section, key,
                                default_value);
    return read;
}

class set_value : public profile_edit {
public:
    set_value(const char* section, const char* key, const char* value)
        : section_(section), key_(key), value_(value) {}
    std::optional<std::string> edit(const profile_text* current) override {
        return profile_set_value(current != nullptr ? current->text : "", section_, key_, value_);
    }

private:
    const char* section_;
    const char* key_;
    const char* value_;
};

// Writes the replacement only when the value is unusable in the file as it is under the lock:
// a value another writer made usable since the first reading stays.
class repair_value : public profile_edit {
public:
    repair_value(file_steps& steps, const char* path, const char* section, const char* key,
                 int32_t default_value, int32_t low, int32_t high, const char* replacement)
        : steps_(steps),
          path_(path),
          section_(section),
          key_(key),
          default_value_(default_value),
          low_(low),
          high_(high),
          replacement_(section, key, replacement) {}

    std::optional<int32_t> found;

    std::optional<std::string> edit(const profile_text* current) override {
        // Decided on the text in hand: the file is open for writing here, which a system reader
        // might not share.
        found = current != nullptr
                    ? steps_.value_in(path_, *current, false, section_, key_, default_value_)
                    : default_value_;
        if (*found >= low_ && *found <= high_) {
            return std::nullopt;
        }
        return replacement_.edit(current);
    }

private:
    file_steps& steps_;
    const char* path_;
    const char* section_;
    const char* key_;
    int32_t default_value_;
    int32_t low_;
    int32_t high_;
    set_value replacement_;
};

}  // namespace

int32_t file_steps::value_in(const char* /*path*/, const profile_text& text, bool /*on_disk*/,
                             const char* section, const char* key, int32_t default_value) {
    const std::optional<std::string_view> value = profile_find_value(text.text, section, key);
    return value ? profile_parse_int(*value) : default_value;
}

std::string journal_path(const char* path) {
    return std::string(path) + "-journal";
}

std::string journal_encode(const profile_journal& journal) {
    std::string out(journal_magic);
    out.reserve(journal_overhead + journal.old_bytes.size() + journal.new_bytes.size());
    put_u32(out, static_cast<uint32_t>(journal.old_bytes.size()));
    put_u32(out, static_cast<uint32_t>(journal.new_bytes.size()));
    out.append(journal.old_bytes).append(journal.new_bytes);
    const uint64_t sum = checksum(out);
    put_u32(out, static_cast<uint32_t>(sum & 0xFFFFFFFF));
    put_u32(out, static_cast<uint32_t>(sum >> 32));
    return out;
}

std::optional<profile_journal> journal_decode(std::string_view bytes) {
    if (bytes.size() < journal_overhead || !bytes.starts_with(journal_magic)) {
        return std::nullopt;
    }
    const size_t sizes = journal_magic.size();
    const uint64_t old_size = get_le(bytes, sizes, 4);
    const uint64_t new_size = get_le(bytes, sizes + 4, 4);
    if (bytes.size() != journal_overhead + old_size + new_size) {
        return std::nullopt;
    }
    const size_t sum_at = bytes.size() - 8;
    if (get_le(bytes, sum_at, 8) != checksum(bytes.substr(0, sum_at))) {
        return std::nullopt;
    }
    const size_t old_at = sizes + 8;
    return profile_journal{std::string(bytes.substr(old_at, old_size)),
                           std::string(bytes.substr(old_at + old_size, new_size))};
}

bool journal_applies(const profile_journal& journal, std::string_view bytes) {
    const std::string& a = journal.old_bytes;
    const std::string& b = journal.new_bytes;
    if (bytes.size() < std::min(a.size(), b.size()) ||
        bytes.size() > std::max(a.size(), b.size())) {
        return false;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\0' && !(i < a.size() && c == a[i]) && !(i < b.size() && c == b[i])) {
            return false;
        }
    }
    return true;
}

int32_t profile_read_int(file_steps& steps, const char* section, const char* key,
                         int32_t default_value, const char* path) {
    if (section == nullptr || key == nullptr || path == nullptr) {
        return default_value;
    }
    const value_read read = read_value(steps, section, key, default_value, path);
    return read.result == open_result::opened ? read.value : default_value;
}

bool profile_write_string(file_steps& steps, const char* section, const char* key,
                          const char* value, const char* path) {
    if (section == nullptr || key == nullptr || value == nullptr || path == nullptr ||
        !profile_can_store(section, key, value)) {
        return false;
    }
    set_value change(section, key, value);
    return update_profile(steps, path, change) != update_result::failed;
}

int32_t profile_read_int_repairing(file_steps& steps, const char* section, const char* key,
                                   int32_t default_value, int32_t low, int32_t high,
                                   const char* replacement, const char* path) {
    if (section == nullptr || key == nullptr || path == nullptr) {
        return default_value;
    }
    // Reading alone needs no write access and serves every file whose value is usable.
    const value_read read = read_value(steps, section, key, default_value, path);
    if (read.result == open_result::unusable) {
        return default_value;  // and nothing would be written either
    }
    const int32_t value = read.result == open_result::opened ? read.value : default_value;
    const bool usable = value >= low && value <= high;
    if ((usable && !read.journal_left) || replacement == nullptr ||
        !profile_can_store(section, key, replacement)) {
        return value;
    }
    // A change that stopped is completed first, even when no repair is due.
    repair_value repair(steps, path, section, key, default_value, low, high, replacement);
    update_profile(steps, path, repair);
    return repair.found.value_or(value);
}

int32_t profile_read_int(const char* section, const char* key, int32_t default_value,
                         const char* path) {
    return profile_read_int(system_file_steps(), section, key, default_value, path);
}

bool profile_write_string(const char* section, const char* key, const char* value,
                          const char* path) {
    return profile_write_string(system_file_steps(), section, key, value, path);
}

int32_t profile_read_int_repairing(const char* section, const char* key, int32_t default_value,
                                   int32_t low, int32_t high, const char* replacement,
                                   const char* path) {
    return profile_read_int_repairing(system_file_steps(), section, key, default_value, low, high,
                                      replacement, path);
}

}  // namespace vornak::platform
