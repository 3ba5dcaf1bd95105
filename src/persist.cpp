// Crash-safe file replacement and damaged-file recovery. The order of steps in
// write_atomic is what keeps either the old or the new content under the
// target's name at every moment: new bytes are durable before the backup is
// taken, and the backup is taken before the rename.
#include "persist.h"

#include "strutil.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <atomic>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unordered_set>

namespace fs = std::filesystem;

namespace persist {

namespace {

// Replaces files through synced temporaries, recovers damaged ones from a backup copy, and parses
// JSON while noting repeated keys. Loading hands the content to the caller's accept function; if
// that refuses it, the file is set aside and the .bak beside it is tried and put back. Problems
// met on the way go to standard error and into a shared list that take_problems empties.
// StrictJson keeps the text with the parsed value and walks it a second time when a message needs
// a line and column.
std::mutex problems_mutex;
std::vector<std::string> problems;
// Atomic because it is read and set without problems_mutex.
std::atomic<bool> reading_only{false};
std::set<std::string> told;  // read-only: problems already reported, under problems_mutex

// Cleanup calls can change errno, so callers with cleanup to do save it first and pass the saved
// value.
std::string os_error(int err) { return std::strerror(err); }

std::string fmt2(const fs::path& p, const std::string& err) { return shown(p) + ": " + err; }

// 32 lower-case hex digits of a fresh version-4 UUID.
std::string uuid_hex() {
    std::string u = new_uuid();
    std::erase(u, '-');
    return u;
}

// write may take only part of the bytes, so the rest is offered again; an interrupted call is
// simply repeated. After false, errno still holds the cause, which write_temp reads.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A bare file name has an empty parent, which open and mkdir can't use, so it becomes ".".
fs::path folder_of(const fs::path& target) {
    fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// Creates ".<name>.<uuid>.tmp" beside target exclusively and owner-only,
// writes and syncs bytes. On failure nothing is left behind and the OS error
// is returned.
std::expected<fs::path, std::string> write_temp(const fs::path& target, std::string_view bytes) {
    // The temporary lies in the target's own folder because rename can't cross file systems.
    fs::path tmp = folder_of(target) / ("." + display(target.filename()) + "." + uuid_hex() + ".tmp");
    // O_EXCL refuses a name that already exists, even a symlink, and the mode applies from
    // creation, so the content is never readable by others.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(os_error(errno));
    // A failed write skips fsync, so errno belongs to whichever of the two failed.
    if (!write_all(fd, bytes) || ::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return std::unexpected(os_error(err));
    }
    // close can be the first to report a delayed write error, so it counts as a failed write.
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(os_error(err));
    }
    return tmp;
}

// Puts bytes under target's name through a temporary file; the OS error on failure.
std::expected<void, std::string> replace(const fs::path& target, std::string_view bytes) {
    // Does not sync the folder or make a backup. It serves the .bak and .damaged copies;
    // write_atomic does its own rename so that the backup can go in between.
    auto tmp = write_temp(target, bytes);
    if (!tmp) return std::unexpected(tmp.error());
    if (::rename(tmp->c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp->c_str());
        return std::unexpected(os_error(err));
    }
    return {};
}

struct ReadResult {
    std::optional<std::string> bytes;
    std::error_code err;  // when bytes is empty
};

ReadResult read_file(const fs::path& path) {
    auto r = strutil::read_file(path);
    if (!r) return {std::nullopt, r.error()};
    return {std::move(*r), {}};
}

void sync_folder(const fs::path& folder) {
    // The rename is recorded in the folder, which syncing the file itself doesn't cover. Failure
    // is ignored, as the new content is already under its name.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

std::uint64_t epoch_seconds() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                 .count();
    // A clock set before 1970 gives 0 rather than a huge unsigned number.
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// A failed backup never stops the write: it is said on standard error and
// returned for the caller to show.
std::string back_up(const fs::path& target) {
    auto fail = [&](const std::string& err) {
        std::string text = "could not back up " + shown(target) + ": " + err;
        std::string line = "Quilvane: " + text + "\n";
        std::fputs(line.c_str(), stderr);
        return text;
    };
    ReadResult old = read_file(target);
    if (!old.bytes) return fail(old.err.message());
    // The backup is a fresh copy, not a rename, so the target never leaves its name. Going through
    // replace, the previous .bak also stays whole until the new one is complete.
    if (auto r = replace(with_suffix(target, ".bak"), *old.bytes); !r) return fail(r.error());
    return {};
}

// Sets a damaged file aside under the name damaged, owner-only like every
// file written here; bytes are its content when it could be read. False
// with the error when it could be neither copied nor moved.
std::expected<void, std::string> keep_damaged(const fs::path& target, const std::optional<std::string>& bytes,
                                              const fs::path& damaged, bool copy) {
    // After a successful copy the target still exists. Without copy or bytes, or when copying
    // fails, the rename below takes the target away from its name.
    if (copy && bytes && replace(damaged, *bytes)) return {};
    // A renamed file keeps its old permissions, unlike a copy made by replace, so they are
    // tightened afterwards.
    if (::rename(target.c_str(), damaged.c_str()) != 0) return std::unexpected(os_error(errno));
    (void)make_private(damaged);
    return {};
}

}  // namespace

std::string new_uuid() {
    unsigned char b[16];
    std::size_t got = 0;
    while (got < sizeof b) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // asks for the remainder.
        ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR) break;
    }
    // Version 4 goes in the high half of byte 6 and the variant bits 10 at the top of byte 8: AB
    // becomes 4B, FF becomes BF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // Dashes before these bytes give the usual groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

std::string display(const fs::path& path) { return strutil::lossy_utf8(path.native()); }

std::string shown(const fs::path& path) { return strutil::escape_invalid(path.native()); }

// Folders that already exist keep their permissions; only the ones created here are made private.
std::expected<void, std::string> create_private_folder(const fs::path& folder) {
    // Ancestors first, so each folder made here is 0700 from its creation on.
    std::vector<fs::path> missing;
    std::error_code ec;
    // Climbs until a folder exists. For a/b/c with only a present it collects a/b/c, then a/b, and
    // the loop below creates them in reverse.
    for (fs::path p = folder; !p.empty() && !fs::is_directory(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        // The root is its own parent, so without this the climb might not end.
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) == 0) continue;
        int err = errno;
        // Someone else may have created the folder since the check above; that is fine as long as
        // it is a folder.
        if (err == EEXIST && fs::is_directory(*it, ec)) continue;
        return std::unexpected(fmt2(folder, os_error(err)));
    }
    return {};
}

std::expected<void, std::string> make_private(const fs::path& file) {
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) {
        // A file that doesn't exist has nothing to protect, so this is success.
        if (errno == ENOENT) return {};
        return std::unexpected(fmt2(file, os_error(errno)));
    }
    if ((st.st_mode & 077) == 0) return {};
    // Drops group and other permissions and keeps the rest: 0644 becomes 0600, 0755 becomes 0700.
    if (::chmod(file.c_str(), st.st_mode & 07700) != 0) return std::unexpected(fmt2(file, os_error(errno)));
    return {};
}

// Renaming onto a symlink would replace the link itself, so writers follow it to the real file
// first. A dangling link gives the name it points to, which can then be created.
fs::path resolve(const fs::path& path) {
    fs::path cur = path;
    // The limit ends a cycle of links; the path reached by then is returned.
    for (int hop = 0; hop < 32; ++hop) {
        std::error_code ec;
        auto st = fs::symlink_status(cur, ec);
        if (ec || !fs::is_symlink(st)) break;
        fs::path link = fs::read_symlink(cur, ec);
        if (ec) break;
        if (link.is_absolute()) {
            cur = link;
        } else {
            fs::path parent = cur.parent_path();
            // A relative link counts from the folder that holds it: /etc/a pointing to b/c gives
            // /etc/b/c.
            cur = (parent.empty() ? fs::path(".") : parent) / link;
        }
    }
    return cur;
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    // "dir/name/" names "name", as "dir/name" does.
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    fs::path p(text);
    fs::path name = p.filename();
    // These paths have no file name to extend, so the suffix becomes a name inside them: ".." with
    // ".bak" gives "../.bak".
    if (name.empty() || name == "." || name == ".." || p == p.root_path()) return p / std::string(suffix);
    // The suffix is added after the extension, not in its place: dir/a.json becomes
    // dir/a.json.bak.
    return p.parent_path() / (name.native() + std::string(suffix));
}

std::expected<Written, std::string> write_atomic(const fs::path& path, std::string_view bytes, bool backup) {
    // Both the temporary and the backup are placed next to the resolved file, not next to a link
    // to it.
    fs::path target = resolve(path);
    fs::path folder = folder_of(target);
    if (auto made = create_private_folder(folder); !made) return std::unexpected(made.error());

    auto tmp = write_temp(target, bytes);
    if (!tmp) return std::unexpected(fmt2(target, tmp.error()));

    Written out;
    std::error_code ec;
    // On a first write there is nothing to back up. A failed backup is only passed on in the
    // result, and the write goes ahead.
    if (backup && fs::is_regular_file(target, ec)) out.backup_error = back_up(target);

    if (::rename(tmp->c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp->c_str());
        return std::unexpected(fmt2(target, os_error(err)));
    }
    sync_folder(folder);
    return out;
}

std::expected<std::string, std::string> read_bytes(const fs::path& path) {
    auto r = strutil::read_file(path);
    if (!r) return std::unexpected(r.error().message());
    return std::move(*r);
}

void restore(const fs::path& target, std::string_view bytes, const fs::path& backup, std::string& message) {
    // backup must be false here: the target may still hold the damaged content, and backing it up
    // would overwrite the good copy.
    auto w = write_atomic(target, bytes, false);
    if (w) {
        message += " Quilvane restored the previous copy from " + shown(backup) +
                   "; the most recent changes may be missing.";
    } else {
        message += " Quilvane is using the previous copy from " + shown(backup) + ", but could not put it back (" +
                   w.error() + ").";
    }
}

void report(std::string message) {
    std::string line = "Quilvane: " + message + "\n";
    std::fputs(line.c_str(), stderr);
    // Locks the mutex itself, so it must not be called with problems_mutex held.
    std::lock_guard lock(problems_mutex);
    problems.push_back(std::move(message));
}

void set_read_only(bool on) { reading_only = on; }
bool read_only() { return reading_only; }

std::vector<std::string> take_problems() {
    std::lock_guard lock(problems_mutex);
    std::vector<std::string> out;
    // Swapping under the lock empties the list, so each problem is handed out once.
    out.swap(problems);
    return out;
}

StrictJson::StrictJson() : value_(std::make_unique<nlohmann::ordered_json>()) {}
// Moving passes on the pointer and leaves the parsed objects where they are, so the addresses that
// key repeats_ stay valid.
StrictJson::StrictJson(StrictJson&&) noexcept = default;
StrictJson& StrictJson::operator=(StrictJson&&) noexcept = default;
StrictJson::~StrictJson() = default;

namespace {

using json = nlohmann::ordered_json;

// Counts lines and columns as the JSON reader consumes the text, so a value
// can be placed for messages.
struct TextPos {
    // Lines count from 1. The column is the number of bytes consumed since the last newline, so it
    // is 0 at the start of a line.
    std::size_t line = 1, column = 0;
    std::string text() const { return "line " + std::to_string(line) + " column " + std::to_string(column); }
};

struct CountingIt {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    const char* p = nullptr;
    // Shared by all copies of the iterator: advancing two copies over the same text would count it
    // twice.
    TextPos* pos = nullptr;
    reference operator*() const { return *p; }
    CountingIt& operator++() {
        // Looks at the character being left, so a newline is counted once the reader has passed
        // it.
        if (*p == '\n') {
            ++pos->line;
            pos->column = 0;
        } else {
            ++pos->column;
        }
        ++p;
        return *this;
    }
    CountingIt operator++(int) {
        CountingIt t = *this;
        ++*this;
        return t;
    }
    // Compares only the text position, as the end iterator carries the same counter as the first.
    bool operator==(const CountingIt& o) const { return p == o.p; }
};

// Thrown out of the parser callback to abandon the parse at once, and caught in StrictJson::parse.
// It holds a copy of the position.
struct TooDeep {
    TextPos pos;
};

// Walks the text again to find where the value at a path ends. Only an error
// message asks, so reading pays nothing for places it never reports.
struct Step {
    // Tells which of the next two fields counts.
    bool is_index;
    std::string_view key;
    std::size_t index;
};

// Matches open containers to path steps by depth. For a[1] in {"a":[5,7]}, the key a marks the
// array as on the path, 5 is passed at index 0, and 7 is found at index 1 with two containers open
// for two steps. An empty path finds the outermost value.
class Locator {
 public:
    Locator(std::vector<Step> steps, const TextPos* pos) : steps_(std::move(steps)), pos_(pos) {}
    std::optional<TextPos> found;

    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    bool number_integer(json::number_integer_t) { return scalar(); }
    bool number_unsigned(json::number_unsigned_t) { return scalar(); }
    bool number_float(json::number_float_t, const json::string_t&) { return scalar(); }
    bool string(json::string_t&) { return scalar(); }
    bool binary(json::binary_t&) { return scalar(); }
    bool start_object(std::size_t) { return open(false); }
    bool start_array(std::size_t) { return open(true); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(json::string_t& k) {
        Frame& f = frames_.back();
        std::size_t depth = frames_.size();
        // Only remembered here; the value that follows the key asks for it in starts_on_path.
        f.next_on_path =
            f.on_path && depth <= steps_.size() && !steps_[depth - 1].is_index && steps_[depth - 1].key == k;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
    struct Frame {
        bool array = false;
        bool on_path = false;       // this container is on the path
        bool next_on_path = false;  // the member whose key was just read is
        std::size_t index = 0;
        bool target = false;
    };

    // Whether the value starting now is on the path.
    bool starts_on_path() const {
        if (frames_.empty()) return true;
        const Frame& f = frames_.back();
        std::size_t depth = frames_.size();
        // Nothing inside a container that is off the path can be on it, even when a key or index
        // matches.
        if (!f.on_path || depth > steps_.size()) return false;
        if (!f.array) return f.next_on_path;
        return steps_[depth - 1].is_index && steps_[depth - 1].index == f.index;
    }
    bool is_target(bool on_path) const { return on_path && frames_.size() == steps_.size(); }
    // Runs when a value has ended: arrays move on to the next index, and objects forget the key
    // just matched.
    void next() {
        if (!frames_.empty()) {
            ++frames_.back().index;
            frames_.back().next_on_path = false;
        }
    }
    // A key given twice places its last value, the one the parsed value keeps,
    // so the walk goes on to the end.
    bool scalar() {
        if (is_target(starts_on_path())) found = *pos_;
        next();
        return true;
    }
    bool open(bool array) {
        bool on = starts_on_path();
        // The match is stored with the frame because the position wanted is the container's end,
        // which only close() sees.
        frames_.push_back({array, on, false, 0, is_target(on)});
        return true;
    }
    bool close() {
        if (frames_.back().target) found = *pos_;
        // Popped before next(), since the closed container counts as one value in its parent.
        frames_.pop_back();
        next();
        return true;
    }

    std::vector<Step> steps_;
    const TextPos* pos_;
    std::vector<Frame> frames_;
};

}  // namespace

std::string JsonPath::text() const {
    if (!parent_) return {};
    // Builds from the root down by recursion, the root adding nothing: key a, index 1 and key b
    // give "a[1].b".
    std::string out = parent_->text();
    if (is_index_) return out + "[" + std::to_string(index_) + "]";
    if (!out.empty()) out += '.';
    out.append(key_);
    return out;
}

std::expected<StrictJson, std::string> StrictJson::parse(std::string_view text) {
    StrictJson out;
    struct Frame {
        std::unordered_set<std::string> seen;
        std::vector<std::string> repeated;
    };
    std::vector<Frame> stack;
    TextPos pos;
    // Only observes: it returns true for each event, so the parser drops no value. The stack has
    // one frame per open container, arrays included.
    json::parser_callback_t cb = [&](int, json::parse_event_t ev, json& v) {
        switch (ev) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start:
                // Tested before the push, so exactly max_json_depth levels may be open and the
                // next one is refused.
                if (stack.size() >= max_json_depth) throw TooDeep{pos};
                stack.emplace_back();
                break;
            case json::parse_event_t::key: {
                if (stack.empty()) break;
                auto& f = stack.back();
                const auto& k = v.get_ref<const std::string&>();
                // The first use of a key is not listed but each later one is: a key given three
                // times appears here twice.
                if (!f.seen.insert(k).second) f.repeated.push_back(k);
                break;
            }
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                if (!stack.empty()) {
                    // The object's storage stays put when the value moves, so
                    // it names the object after parsing.
                    if (!stack.back().repeated.empty() && v.is_object())
                        out.repeats_[v.get_ptr<const json::object_t*>()] = std::move(stack.back().repeated);
                    stack.pop_back();
                }
                break;
            case json::parse_event_t::value: break;
        }
        return true;
    };
    try {
        CountingIt first{text.data(), &pos}, last{text.data() + text.size(), &pos};
        *out.value_ = json::parse(first, last, cb);
    } catch (const TooDeep& e) {
        return std::unexpected("nesting deeper than " + std::to_string(max_json_depth) + " levels at " +
                               e.pos.text());
    } catch (const std::exception& e) {
        return std::unexpected(json_error(e));
    }
    // where() needs the same text again to find positions.
    out.text_ = text;
    return out;
}

std::string StrictJson::where(const JsonPath& path) const {
    std::vector<Step> steps;
    // Runs from the value up to the root, so the steps come out deepest first and are reversed
    // below. The root has no parent and adds no step.
    for (const JsonPath* p = &path; p->parent_; p = p->parent_) steps.push_back({p->is_index_, p->key_, p->index_});
    std::reverse(steps.begin(), steps.end());
    TextPos pos;
    Locator loc(std::move(steps), &pos);
    CountingIt first{text_.data(), &pos}, last{text_.data() + text_.size(), &pos};
    // The return value isn't needed: found stays empty when the path isn't in the text, and the
    // caller gets an empty string.
    json::sax_parse(first, last, &loc);
    return loc.found ? loc.found->text() : std::string();
}

std::string StrictJson::located(const JsonPath& path, std::string msg) const {
    std::string at = path.text();
    std::string place = where(path);
    if (!at.empty()) msg += " at " + at;
    if (!place.empty()) msg += (at.empty() ? " at " : ", ") + place;
    return msg;
}

std::span<const std::string> StrictJson::repeated(const nlohmann::ordered_json& object) const {
    if (!object.is_object()) return {};
    // Looks up by address, so object must be the one inside this StrictJson; a copy of it finds
    // nothing. The span points into repeats_.
    auto it = repeats_.find(object.get_ptr<const nlohmann::ordered_json::object_t*>());
    if (it == repeats_.end()) return {};
    return it->second;
}

std::string json_error(const std::exception& e) {
    std::string s = e.what();
    if (s.starts_with("[json.exception.")) {
        auto close = s.find("] ");
        // Cuts the library's "[json.exception...] " tag, which tells a user nothing.
        if (close != std::string::npos) s.erase(0, close + 2);
    }
    // The reader quotes the text it stopped in, which may be a password or a
    // connection string: keep what it expected, drop what it read.
    static constexpr std::string_view read_mark = "; last read: '";
    if (auto at = s.find(read_mark); at != std::string::npos) {
        static constexpr std::string_view expected_mark = "'; expected ";
        // Searched from the end because the quoted text might itself contain this mark.
        auto tail = s.rfind(expected_mark);
        // "bad literal; last read: 'abc'; expected '}'" becomes "bad literal; expected '}'". The +
        // 1 drops the quote that closed the removed text; without an expected part, everything
        // from the mark on goes.
        s = s.substr(0, at) + (tail != std::string::npos && tail >= at ? s.substr(tail + 1) : std::string());
    }
    return s;
}

// Numbers and booleans are quoted, so 3 gives "invalid type: integer `3`, expected ..."; strings,
// arrays and objects are named by kind only.
std::string invalid_type(const nlohmann::ordered_json& v, std::string_view expected) {
    using vt = nlohmann::ordered_json::value_t;
    std::string what;
    switch (v.type()) {
        case vt::null: what = "null"; break;
        case vt::boolean: what = std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`"; break;
        case vt::number_integer:
        case vt::number_unsigned: what = "integer `" + v.dump() + "`"; break;
        case vt::number_float: what = "floating point `" + v.dump() + "`"; break;
        case vt::string: what = "string"; break;  // its text may be a secret
        case vt::array: what = "array"; break;
        case vt::object: what = "object"; break;
        default: what = "value"; break;
    }
    return "invalid type: " + what + ", expected " + std::string(expected);
}

namespace detail {

// A backup that is missing, unreadable or refused gives the same empty result, and the caller
// words the message.
std::optional<std::string> read_accepted(const fs::path& path, const Accept& accept) {
    ReadResult r = read_file(path);
    if (!r.bytes) return std::nullopt;
    if (!accept(*r.bytes)) return std::nullopt;
    return std::move(r.bytes);
}

// True means accept has taken either the file or its backup; false means it took neither and the
// caller starts empty. accept can run twice, first on a file it refuses and then on the backup.
bool load(const fs::path& path, std::string_view label, const Accept& accept) {
    fs::path target = resolve(path);
    fs::path bak = with_suffix(target, ".bak");
    std::string message;
    bool got = false;

    ReadResult r = read_file(target);
    // Stays empty when the target is merely missing, which leads to the last branch below.
    std::string reason;
    if (r.bytes) {
        auto ok = accept(*r.bytes);
        if (ok) return true;
        reason = "is damaged (" + ok.error() + ")";
    } else if (r.err != std::errc::no_such_file_or_directory) {
        reason = "could not be read (" + r.err.message() + ")";
    }

    // In read-only mode nothing is moved, copied or restored; the backup only serves this load.
    if (!reason.empty() && read_only()) {
        message = std::string(label) + " file " + shown(target) + " " + reason + ". It was left as it is.";
        auto backup_bytes = read_accepted(bak, accept);
        got = backup_bytes.has_value();
        if (got) message += " Quilvane is using the previous copy from " + shown(bak) + " for now.";
        else message += " There was no usable backup, so Quilvane started without it.";
    } else if (!reason.empty()) {
        message = std::string(label) + " file " + shown(target) + " " + reason + ".";
        // The time in the name keeps a later damaged file from replacing one set aside earlier.
        fs::path damaged = with_suffix(target, ".damaged-" + std::to_string(epoch_seconds()));
        // Tried before the damaged file is touched, because the result decides between copying and
        // moving it.
        auto backup_bytes = read_accepted(bak, accept);
        if (backup_bytes) {
            got = true;
            // A copy leaves the target in place for the restore to replace.
            auto kept = keep_damaged(target, r.bytes, damaged, true);
            if (kept) {
                message += " It was kept as " + shown(damaged) + ".";
                // Restoring replaces the target, so it happens only once the damaged content is
                // kept elsewhere.
                restore(target, *backup_bytes, bak, message);
            } else {
                message += " It could not be kept (" + kept.error() +
                           "), so it was left in place; copy it somewhere safe before changing anything. Quilvane "
                           "is using the previous copy from " +
                           shown(bak) + " for now.";
            }
        } else {
            // Moved, not copied, so that the next load finds no file and starts quietly instead of
            // reporting the same damage again.
            if (auto kept = keep_damaged(target, r.bytes, damaged, false)) {
                message += " It was kept as " + shown(damaged) + ".";
            } else {
                message += " It could not be moved aside (" + kept.error() +
                           "); copy it somewhere safe before changing anything.";
            }
            message += " There was no usable backup, so Quilvane started without it.";
        }
    } else {
        auto backup_bytes = read_accepted(bak, accept);
        if (!backup_bytes) return false;  // first start: nothing to say
        got = true;
        message = std::string(label) + " file " + shown(target) + " was missing, but its backup " + shown(bak) +
                  " was there.";
        if (read_only()) message += " Quilvane is using it for now.";
        else restore(target, *backup_bytes, bak, message);
        // Both files are named because deleting the main one alone would bring the backup back at
        // the next load.
        message += " To start over without it, quit Quilvane and delete both files.";
    }
    // The lock has to end with this block, since report takes the same mutex and std::mutex can't
    // be locked twice by one thread.
    if (read_only()) {
        // Every call reads the files again: one line per problem, not per call.
        std::lock_guard lock(problems_mutex);
        // Problems are told apart by their full text, so a changed reason or path is reported
        // anew.
        if (!told.insert(message).second) return got;
    }
    report(std::move(message));
    return got;
}

}  // namespace detail

}  // namespace persist
