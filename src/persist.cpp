// Crash-safe file replacement and damaged-file recovery. The order of steps in
// write_atomic is what keeps either the old or the new content under the
// target's name at every moment: new bytes are durable before the backup is
// taken, and the backup is taken before the rename.
#include "persist.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

namespace fs = std::filesystem;

namespace persist {

namespace {

std::mutex problems_mutex;
std::vector<std::string> problems;

std::string os_error(int err) { return std::strerror(err); }

std::string fmt2(const fs::path& p, const std::string& err) { return display(p) + ": " + err; }

// 32 lower-case hex digits of a fresh version-4 UUID.
std::string uuid_hex() {
    std::string u = new_uuid();
    std::erase(u, '-');
    return u;
}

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

fs::path folder_of(const fs::path& target) {
    fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// Creates ".<name>.<uuid>.tmp" beside target exclusively, writes and syncs
// bytes. On failure nothing is left behind and the OS error is returned.
std::expected<fs::path, std::string> write_temp(const fs::path& target, std::string_view bytes) {
    fs::path tmp = folder_of(target) / ("." + display(target.filename()) + "." + uuid_hex() + ".tmp");
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(os_error(errno));
    if (!write_all(fd, bytes) || ::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return std::unexpected(os_error(err));
    }
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(os_error(err));
    }
    return tmp;
}

struct ReadResult {
    std::optional<std::string> bytes;
    int err = 0;  // errno when bytes is empty
};

ReadResult read_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {std::nullopt, errno};
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return {std::nullopt, err};
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return {std::move(out), 0};
}

void sync_folder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

std::uint64_t epoch_seconds() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                 .count();
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// A failed backup never stops the write; it is only said on standard error.
void back_up(const fs::path& target) {
    auto fail = [&](const std::string& err) {
        std::string line = "Quilvane: could not back up " + display(target) + ": " + err + "\n";
        std::fputs(line.c_str(), stderr);
    };
    ReadResult old = read_file(target);
    if (!old.bytes) return fail(os_error(old.err));
    fs::path bak = with_suffix(target, ".bak");
    auto tmp = write_temp(bak, *old.bytes);
    if (!tmp) return fail(tmp.error());
    if (::rename(tmp->c_str(), bak.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp->c_str());
        return fail(os_error(err));
    }
}

}  // namespace

std::string new_uuid() {
    unsigned char b[16];
    std::size_t got = 0;
    while (got < sizeof b) {
        ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR) break;
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    static const char repl[] = "\xEF\xBF\xBD";
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Expected length and the allowed range of the second byte.
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c == 0xE0) len = 3, lo = 0xA0;
        else if (c >= 0xE1 && c <= 0xEC) len = 3;
        else if (c == 0xED) len = 3, hi = 0x9F;
        else if (c >= 0xEE && c <= 0xEF) len = 3;
        else if (c == 0xF0) len = 4, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) len = 4;
        else if (c == 0xF4) len = 4, hi = 0x8F;
        if (len == 0) {
            out += repl;
            ++i;
            continue;
        }
        // Replace the longest valid prefix of a broken sequence by one U+FFFD.
        std::size_t j = 1;
        while (j < len && i + j < n) {
            unsigned char b = p[i + j];
            unsigned char l = j == 1 ? lo : 0x80, h = j == 1 ? hi : 0xBF;
            if (b < l || b > h) break;
            ++j;
        }
        if (j == len) out.append(s.substr(i, len));
        else out += repl;
        i += j;
    }
    return out;
}

std::string display(const fs::path& path) { return lossy_utf8(path.native()); }

fs::path resolve(const fs::path& path) {
    fs::path cur = path;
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
    if (name.empty() || name == "." || name == ".." || p == p.root_path()) return p / std::string(suffix);
    return p.parent_path() / (name.native() + std::string(suffix));
}

std::expected<void, std::string> write_atomic(const fs::path& path, std::string_view bytes, bool backup) {
    fs::path target = resolve(path);
    fs::path folder = folder_of(target);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(fmt2(folder, ec.message()));

    auto tmp = write_temp(target, bytes);
    if (!tmp) return std::unexpected(fmt2(target, tmp.error()));

    if (backup && fs::is_regular_file(target, ec)) back_up(target);

    if (::rename(tmp->c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp->c_str());
        return std::unexpected(fmt2(target, os_error(err)));
    }
    sync_folder(folder);
    return {};
}

std::expected<std::string, std::string> read_bytes(const fs::path& path) {
    ReadResult r = read_file(path);
    if (!r.bytes) return std::unexpected(os_error(r.err));
    return std::move(*r.bytes);
}

void restore(const fs::path& target, std::string_view bytes, const fs::path& backup, std::string& message) {
    auto w = write_atomic(target, bytes, false);
    if (w) {
        message += " Quilvane restored the previous copy from " + display(backup) +
                   "; the most recent changes may be missing.";
    } else {
        message += " Quilvane is using the previous copy from " + display(backup) + ", but could not put it back (" +
                   w.error() + ").";
    }
}

void report(std::string message) {
    std::string line = "Quilvane: " + message + "\n";
    std::fputs(line.c_str(), stderr);
    std::lock_guard lock(problems_mutex);
    problems.push_back(std::move(message));
}

std::vector<std::string> take_problems() {
    std::lock_guard lock(problems_mutex);
    std::vector<std::string> out;
    out.swap(problems);
    return out;
}

StrictJson::StrictJson() : value_(std::make_unique<nlohmann::ordered_json>()) {}
StrictJson::StrictJson(StrictJson&&) noexcept = default;
StrictJson& StrictJson::operator=(StrictJson&&) noexcept = default;
StrictJson::~StrictJson() = default;

namespace {

// Counts lines and columns as the JSON reader consumes the text, so a value
// can be placed for messages after parsing.
struct TextPos {
    std::size_t line = 1, column = 0;
};

struct CountingIt {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    const char* p = nullptr;
    TextPos* pos = nullptr;
    reference operator*() const { return *p; }
    CountingIt& operator++() {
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
    bool operator==(const CountingIt& o) const { return p == o.p; }
};

}  // namespace

std::expected<StrictJson, std::string> StrictJson::parse(std::string_view text) {
    using json = nlohmann::ordered_json;
    StrictJson out;
    struct Frame {
        bool array = false;
        std::size_t index = 0;
        std::string key, path;
        std::vector<std::string> seen, repeated;
    };
    std::vector<Frame> stack;
    TextPos pos;
    auto element_path = [&]() -> std::string {
        if (stack.empty()) return {};
        const Frame& f = stack.back();
        if (f.array) return f.path + "[" + std::to_string(f.index) + "]";
        return f.path.empty() ? f.key : f.path + "." + f.key;
    };
    auto mark = [&](std::string path) { out.ends_[std::move(path)] = {pos.line, pos.column}; };
    auto next_element = [&]() {
        if (!stack.empty() && stack.back().array) ++stack.back().index;
    };
    json::parser_callback_t cb = [&](int, json::parse_event_t ev, json& v) {
        switch (ev) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start: {
                Frame f;
                f.array = ev == json::parse_event_t::array_start;
                f.path = element_path();
                stack.push_back(std::move(f));
                break;
            }
            case json::parse_event_t::key: {
                if (stack.empty()) break;
                auto& f = stack.back();
                const auto& k = v.get_ref<const std::string&>();
                f.key = k;
                bool seen = false;
                for (const auto& s : f.seen) seen = seen || s == k;
                if (seen) f.repeated.push_back(k);
                else f.seen.push_back(k);
                break;
            }
            case json::parse_event_t::value:
                mark(element_path());
                next_element();
                break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                if (!stack.empty()) {
                    // The object's storage stays put when the value moves, so
                    // it names the object after parsing.
                    if (!stack.back().repeated.empty() && v.is_object())
                        out.repeats_[v.get_ptr<const json::object_t*>()] = std::move(stack.back().repeated);
                    mark(stack.back().path);
                    stack.pop_back();
                    next_element();
                }
                break;
        }
        return true;
    };
    try {
        CountingIt first{text.data(), &pos}, last{text.data() + text.size(), &pos};
        *out.value_ = json::parse(first, last, cb);
    } catch (const std::exception& e) {
        return std::unexpected(json_error(e));
    }
    return out;
}

std::string StrictJson::where(std::string_view path) const {
    auto it = ends_.find(path);
    if (it == ends_.end()) return {};
    return "line " + std::to_string(it->second.first) + " column " + std::to_string(it->second.second);
}

std::span<const std::string> StrictJson::repeated(const nlohmann::ordered_json& object) const {
    if (!object.is_object()) return {};
    auto it = repeats_.find(object.get_ptr<const nlohmann::ordered_json::object_t*>());
    if (it == repeats_.end()) return {};
    return it->second;
}

std::string json_error(const std::exception& e) {
    std::string s = e.what();
    if (s.starts_with("[json.exception.")) {
        auto close = s.find("] ");
        if (close != std::string::npos) s.erase(0, close + 2);
    }
    return s;
}

std::string invalid_type(const nlohmann::ordered_json& v, std::string_view expected) {
    using vt = nlohmann::ordered_json::value_t;
    std::string what;
    switch (v.type()) {
        case vt::null: what = "null"; break;
        case vt::boolean: what = std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`"; break;
        case vt::number_integer:
        case vt::number_unsigned: what = "integer `" + v.dump() + "`"; break;
        case vt::number_float: what = "floating point `" + v.dump() + "`"; break;
        case vt::string: what = "string " + v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace); break;
        case vt::array: what = "array"; break;
        case vt::object: what = "object"; break;
        default: what = "value"; break;
    }
    return "invalid type: " + what + ", expected " + std::string(expected);
}

namespace detail {

std::optional<std::string> read_accepted(const fs::path& path, const Accept& accept) {
    ReadResult r = read_file(path);
    if (!r.bytes) return std::nullopt;
    if (!accept(*r.bytes)) return std::nullopt;
    return std::move(r.bytes);
}

bool load(const fs::path& path, std::string_view label, const Accept& accept) {
    fs::path target = resolve(path);
    fs::path bak = with_suffix(target, ".bak");
    std::string message;
    bool got = false;

    ReadResult r = read_file(target);
    std::string reason;
    if (r.bytes) {
        auto ok = accept(*r.bytes);
        if (ok) return true;
        reason = "is damaged (" + ok.error() + ")";
    } else if (r.err != ENOENT) {
        reason = "could not be read (" + os_error(r.err) + ")";
    }

    if (!reason.empty()) {
        message = std::string(label) + " file " + display(target) + " " + reason + ".";
        fs::path damaged = with_suffix(target, ".damaged-" + std::to_string(epoch_seconds()));
        auto backup_bytes = read_accepted(bak, accept);
        if (backup_bytes) {
            got = true;
            std::error_code ec;
            bool kept = fs::copy_file(target, damaged, fs::copy_options::overwrite_existing, ec);
            std::string move_err;
            if (!kept) {
                if (::rename(target.c_str(), damaged.c_str()) == 0) kept = true;
                else move_err = os_error(errno);
            }
            if (kept) {
                message += " It was kept as " + display(damaged) + ".";
                restore(target, *backup_bytes, bak, message);
            } else {
                message += " It could not be kept (" + move_err +
                           "), so it was left in place; copy it somewhere safe before changing anything. Quilvane "
                           "is using the previous copy from " +
                           display(bak) + " for now.";
            }
        } else {
            if (::rename(target.c_str(), damaged.c_str()) == 0) {
                message += " It was kept as " + display(damaged) + ".";
            } else {
                message += " It could not be moved aside (" + os_error(errno) +
                           "); copy it somewhere safe before changing anything.";
            }
            message += " There was no usable backup, so Quilvane started without it.";
        }
    } else {
        auto backup_bytes = read_accepted(bak, accept);
        if (!backup_bytes) return false;  // first start: nothing to say
        got = true;
        message = std::string(label) + " file " + display(target) + " was missing, but its backup " + display(bak) +
                  " was there.";
        restore(target, *backup_bytes, bak, message);
        message += " To start over without it, quit Quilvane and delete both files.";
    }
    report(std::move(message));
    return got;
}

}  // namespace detail

}  // namespace persist
