// The two tools that look inside files: read_file, one page of lines at a
// time without loading the whole file, and search_files, by name pattern
// and optionally by text.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <ranges>
#include <utility>

#include "complete.h"
#include "files.h"
#include "strutil.h"

namespace files {

namespace fs = std::filesystem;
using detail::os_error;
using detail::shown;

namespace {

constexpr std::size_t chunk_size = 65536;
constexpr std::uint64_t count_limit = 67108864;  // past a full page, lines are counted this far
constexpr int search_levels = 12;
constexpr std::uint64_t search_file_limit = 5242880;
constexpr std::size_t matches_per_file = 5;
constexpr std::size_t match_chars = 200;
constexpr std::size_t search_cap = 250;

// Back to the start of a UTF-8 character when n falls inside one.
std::size_t char_start(std::string_view s, std::size_t n) {
    while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

// The first n characters of valid UTF-8 text.
std::string first_chars(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < s.size(); ++k) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return std::string(s.substr(0, i));
}

std::u32string chars_of(std::string_view s) {
    std::string valid = strutil::lossy_utf8(s);
    std::u32string out;
    for (std::size_t i = 0; i < valid.size();) {
        auto b = static_cast<unsigned char>(valid[i]);
        std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        char32_t cp = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
        out += cp;
        i += len;
    }
    return out;
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// An open file's content; none when reading fails or the file has grown
// past the size searched since its status was read.
std::optional<std::string> read_whole(int fd, std::uint64_t size) {
    std::string out;
    out.reserve(static_cast<std::size_t>(std::min(size, search_file_limit)));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > search_file_limit) return std::nullopt;
    }
}

}  // namespace

void Part::add(std::uint64_t index, std::string_view kept, std::uint64_t length) {
    const std::uint64_t number = index + 1;
    const bool whole = kept.size() == length;
    if (whole && !kept.empty() && kept.back() == '\r') kept.remove_suffix(1);
    std::string line = strutil::lossy_utf8(kept);
    if (whole && text.size() + line.size() <= max_text) {
        text += line;
        text += '\n';
        last_line = number;
        if (number - skip >= max_lines) full = true;
        return;
    }
    full = true;
    if (!text.empty()) return;  // the next page starts with it
    text.append(line, 0, char_start(line, std::min(line.size(), max_text)));
    text += '\n';
    last_line = number;
    note = "Line " + std::to_string(number) + " is " + std::to_string(length) + " bytes; only its first " +
           std::to_string(max_text) + " are shown";
}

namespace tool {

Outcome read_file(const std::vector<SharedFolder>& folders, const Json& args) {
    const Guard guard = Guard::process();
    auto r = detail::path_arg(folders, args, "path", false, guard);
    if (!r) return std::unexpected(r.error());
    auto failed = [&](int err) { return std::unexpected(shown(r->path) + ": " + os_error(err)); };

    // O_NONBLOCK: opening a FIFO must not wait for a writer. Reached from
    // the shared folder one name at a time: a link put anywhere in the path
    // since it was resolved is not followed, and the file itself is judged,
    // whatever name reached it.
    auto opened = detail::open_to_read(r->root, r->path, guard, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (!opened) {
        if (!opened.error().refusal.empty()) return std::unexpected(std::move(opened.error().refusal));
        return failed(opened.error().err);
    }
    Fd f{std::exchange(opened->fd, -1)};
    struct stat st{};
    if (::fstat(f.fd, &st) != 0) return failed(errno);
    const auto size = static_cast<std::uint64_t>(st.st_size);

    std::uint64_t start = std::max<std::uint64_t>(detail::count_arg(args, "start_line").value_or(1), 1);
    std::uint64_t max_lines = std::max<std::uint64_t>(detail::count_arg(args, "max_lines").value_or(2000), 1);
    Part page;
    page.skip = start - 1;
    page.max_lines = max_lines;
    page.last_line = start - 1;

    auto buf = std::make_unique<char[]>(chunk_size);
    std::uint64_t index = 0, length = 0, total = 0;
    std::string kept;
    bool stopped = false;
    for (;;) {
        ssize_t n = ::read(f.fd, buf.get(), chunk_size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(errno);
        }
        if (n == 0) break;
        std::string_view chunk(buf.get(), static_cast<std::size_t>(n));
        total += chunk.size();
        if (chunk.find('\0') != std::string_view::npos)
            return std::unexpected(shown(r->path) + " is a binary file (" + std::to_string(size) +
                                   " bytes) and can't be read as text");
        while (!chunk.empty()) {
            std::size_t nl = chunk.find('\n');
            std::string_view part = chunk.substr(0, nl);
            bool wanted = !page.full && index >= page.skip;
            if (wanted && kept.size() < Part::max_kept)
                kept.append(part.substr(0, Part::max_kept - kept.size()));
            length += part.size();
            if (nl == std::string_view::npos) break;
            if (wanted) page.add(index, kept, length);
            kept.clear();
            length = 0;
            ++index;
            chunk.remove_prefix(nl + 1);
        }
        if (page.full && total >= count_limit && size > total) {
            stopped = true;
            break;
        }
    }
    if (!stopped && length > 0) {
        if (!page.full && index >= page.skip) page.add(index, kept, length);
        ++index;
    }

    Json out;
    out["path"] = shown(r->path);
    out["content"] = page.text;
    out["first_line"] = start;
    out["last_line"] = page.last_line;
    if (stopped) out["total_lines"] = nullptr;
    else out["total_lines"] = index;
    out["more"] = stopped || page.last_line < index;
    if (page.note) out["note"] = *page.note;
    return out;
}

Outcome search_files(const std::vector<SharedFolder>& folders, const Json& args) {
    const Guard guard = Guard::process();
    auto r = resolve(folders, detail::text_arg(args, "path").value_or("."), false, guard);
    if (!r) return std::unexpected(r.error());
    const auto rs = roots(folders);
    const std::u32string pattern = chars_of(detail::text_arg(args, "name").value_or("*"));
    std::optional<std::string> contains;
    if (auto c = detail::text_arg(args, "contains")) contains = complete::lower_utf8(*c);

    Json results = Json::array();
    auto answer = [&](bool truncated) {
        Json out;
        out["results"] = std::move(results);
        out["truncated"] = truncated;
        return out;
    };

    // The file an entry stands for, opened for its content when that is
    // searched, with its status: a file of the folder by its own status,
    // or what a link leads to when that is in a shared folder, reached
    // from that folder's descriptor; none for anything else.
    struct Found {
        struct stat st{};
        detail::Dir f;
    };
    auto reach = [&](const detail::Dir& dir, const fs::path& entry, const std::string& name,
                     const struct stat& own) -> std::optional<Found> {
        std::optional<Found> out;
        const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
        if (S_ISREG(own.st_mode)) {
            if (guard.refusal(entry, false)) return std::nullopt;
            out.emplace();
            out->st = own;
            // The file read must be the file judged.
            if (contains) {
                out->f = detail::Dir(::openat(dir.fd, name.c_str(), flags));
                if (out->f.fd < 0 || ::fstat(out->f.fd, &out->st) != 0 || out->st.st_dev != own.st_dev ||
                    out->st.st_ino != own.st_ino)
                    return std::nullopt;
            }
        } else if (S_ISLNK(own.st_mode)) {
            char* real = ::realpath(entry.c_str(), nullptr);
            if (!real) return std::nullopt;
            fs::path canonical(real);
            std::free(real);
            const Root* holder = nullptr;
            for (const auto& root : rs)
                if (detail::inside(canonical, root.path) &&
                    (!holder || root.path.native().size() > holder->path.native().size()))
                    holder = &root;
            if (!holder || guard.refusal(canonical, false)) return std::nullopt;
            auto opened = detail::open_to_read(holder->path, canonical, guard, flags);
            if (!opened) return std::nullopt;
            out.emplace();
            out->f = std::move(*opened);
            if (::fstat(out->f.fd, &out->st) != 0) return std::nullopt;
        } else {
            return std::nullopt;
        }
        if (!S_ISREG(out->st.st_mode) || guard.refusal(out->st, entry, false)) return std::nullopt;
        return out;
    };

    // Tests one entry; the result object when it counts.
    auto test = [&](const detail::Dir& dir, const fs::path& entry, const std::string& name,
                    const struct stat& own) -> std::optional<Json> {
        auto found = reach(dir, entry, name, own);
        if (!found) return std::nullopt;
        const struct stat& st = found->st;
        Json e;
        e["path"] = shown(entry);
        e["size"] = static_cast<std::uint64_t>(st.st_size);
        if (!contains) return e;
        if (static_cast<std::uint64_t>(st.st_size) > search_file_limit) return std::nullopt;
        auto text = read_whole(found->f.fd, static_cast<std::uint64_t>(st.st_size));
        if (!text || !strutil::valid_utf8(*text)) return std::nullopt;
        Json matches = Json::array();
        std::string_view rest = *text;
        for (std::uint64_t number = 1; !rest.empty() && matches.size() < matches_per_file; ++number) {
            std::size_t nl = rest.find('\n');
            std::string_view line = rest.substr(0, nl);
            if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
            rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
            if (complete::lower_utf8(line).find(*contains) == std::string::npos) continue;
            Json m;
            m["line"] = number;
            m["text"] = first_chars(line, match_chars);
            matches.push_back(std::move(m));
        }
        if (matches.empty()) return std::nullopt;
        e["matches"] = std::move(matches);
        return e;
    };

    // The folders are walked by descriptor, each opened from the one that
    // holds it without following a link; a folder waiting on the stack
    // keeps the one that holds it open, so few are open at a time.
    auto start = detail::open_to_read(r->root, r->path, guard, O_RDONLY | O_DIRECTORY);
    if (!start) {
        if (!start.error().refusal.empty()) return std::unexpected(std::move(start.error().refusal));
        return answer(false);
    }
    struct Pending {
        std::shared_ptr<detail::Dir> holder;  // none for the folder searched
        std::string name;
        fs::path path;
        int level = 0;
    };
    auto first = std::make_shared<detail::Dir>(std::move(*start));
    std::vector<Pending> stack{{nullptr, {}, r->path, 0}};
    while (!stack.empty()) {
        Pending at = std::move(stack.back());
        stack.pop_back();
        std::shared_ptr<detail::Dir> dir = first;
        if (at.holder) {
            dir = std::make_shared<detail::Dir>(
                ::openat(at.holder->fd, at.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat st{};
            if (dir->fd < 0 || ::fstat(dir->fd, &st) != 0 || guard.refusal(st, at.path, false)) continue;
        }
        at.holder.reset();
        const auto names = detail::entries(dir->fd);
        // Highest name first: the stack then takes the lowest subfolder next.
        for (const auto& name : std::views::reverse(names)) {
            fs::path p = at.path / name;
            struct stat st{};
            if (::fstatat(dir->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                if (name[0] != '.' && at.level + 1 <= search_levels) stack.push_back({dir, name, p, at.level + 1});
                continue;
            }
            if (!glob::go(pattern, chars_of(name))) continue;
            auto found = test(*dir, p, name, st);
            if (!found) continue;
            results.push_back(std::move(*found));
            if (results.size() >= search_cap) return answer(true);
        }
    }
    return answer(false);
}

}  // namespace tool

namespace glob {

bool go(std::u32string_view pattern, std::u32string_view name) {
    auto fold = [](char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; };
    // The usual backtracking over the last star: the same answers as trying
    // every split, without the exponential cost.
    std::size_t p = 0, n = 0, star = std::u32string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == U'*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == U'?' || fold(pattern[p]) == fold(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::u32string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    return p == pattern.size();
}

}  // namespace glob

}  // namespace files
