// The file tools that list, describe, write, make, move and delete. Changes
// act relative to the folder that holds the name, reached from the shared
// folder's descriptor without following a link (open_folder), and never
// follow a link in the last name, so a link put anywhere in the path after
// resolution can't lead out of the shared folder (listings and info reach
// what they show the same way); the guarded files and folders are known by
// their inode, whatever name reaches them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "db/credentials.h"
#include "files.h"
#include "persist.h"
#include "strutil.h"

namespace files {

namespace fs = std::filesystem;
using detail::os_error;
using detail::path_arg;
using detail::shown;

namespace {

constexpr std::size_t listing_cap = 500;

std::string type_name(mode_t m) {
    if (S_ISDIR(m)) return "folder";
    if (S_ISLNK(m)) return "link";
    return "file";
}

bool is_folder(const fs::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder is open; a folder in it is opened from it, never through a link.
void walk(const detail::Dir& dir, const fs::path& folder, const std::string& prefix, std::uint64_t levels,
          const Guard& guard, Json& list, bool& truncated) {
    for (const auto& name : detail::entries(dir.fd)) {
        if (list.size() >= listing_cap) {
            truncated = true;
            continue;
        }
        fs::path p = folder / name;
        struct stat st{};
        if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        std::string rel = prefix.empty() ? name : prefix + "/" + name;
        Json e;
        e["name"] = strutil::lossy_utf8(rel);
        e["type"] = type_name(st.st_mode);
        if (S_ISREG(st.st_mode)) e["size"] = static_cast<std::uint64_t>(st.st_size);
        if (auto m = modified(st)) e["modified"] = *m;
        list.push_back(std::move(e));
        // The program's own folder is named but never opened.
        if (levels <= 1 || !S_ISDIR(st.st_mode) || guard.refusal(p, false) || guard.refusal(st, p, false)) continue;
        detail::Dir sub(::openat(dir.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat now{};
        if (sub.fd < 0 || ::fstat(sub.fd, &now) != 0 || guard.refusal(now, p, false)) continue;
        walk(sub, p, rel, levels - 1, guard, list, truncated);
    }
}

std::unexpected<std::string> walk_failed(detail::WalkError e) {
    if (!e.refusal.empty()) return std::unexpected(std::move(e.refusal));
    return std::unexpected(os_error(e.err));
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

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

std::expected<std::string, int> read_all(int fd) {
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (n == 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace

namespace tool {

Outcome list_shared_folders(const std::vector<SharedFolder>& folders) {
    Json list = Json::array();
    for (const auto& f : folders) {
        Json e;
        e["path"] = shown(db::credentials::expand_home(strutil::trim(f.path)));
        e["allow_changes"] = f.allow_changes;
        list.push_back(std::move(e));
    }
    Json r;
    r["folders"] = std::move(list);
    return r;
}

Outcome list_directory(const std::vector<SharedFolder>& folders, const Json& args) {
    const Guard guard = Guard::process();
    auto r = resolve(folders, detail::text_arg(args, "path").value_or("."), false, guard);
    if (!r) return std::unexpected(r.error());
    std::uint64_t depth = std::clamp<std::uint64_t>(detail::count_arg(args, "depth").value_or(1), 1, 4);
    auto dir = detail::open_to_read(r->root, r->path, guard, O_RDONLY | O_DIRECTORY);
    if (!dir) {
        if (!dir.error().refusal.empty()) return std::unexpected(std::move(dir.error().refusal));
        return std::unexpected(shown(r->path) + " isn't a folder");
    }
    Json list = Json::array();
    bool truncated = false;
    walk(*dir, r->path, "", depth, guard, list, truncated);
    Json out;
    out["path"] = shown(r->path);
    out["entries"] = std::move(list);
    out["truncated"] = truncated;
    return out;
}

Outcome file_info(const std::vector<SharedFolder>& folders, const Json& args) {
    const Guard guard = Guard::process();
    auto r = path_arg(folders, args, "path", false, guard);
    if (!r) return std::unexpected(r.error());
    // The status of what was opened from the shared folder, name by name.
    auto opened = detail::open_to_read(r->root, r->path, guard, O_PATH);
    if (!opened) {
        if (!opened.error().refusal.empty()) return std::unexpected(std::move(opened.error().refusal));
        return std::unexpected(shown(r->path) + ": " + os_error(opened.error().err));
    }
    struct stat st{};
    if (::fstat(opened->fd, &st) != 0) return std::unexpected(shown(r->path) + ": " + os_error(errno));
    bool can_change = false;
    for (const auto& root : roots(folders))
        if (root.path == r->root && root.allow_changes) can_change = true;
    Json out;
    out["path"] = shown(r->path);
    out["type"] = S_ISDIR(st.st_mode) ? "folder" : "file";
    out["size"] = static_cast<std::uint64_t>(st.st_size);
    if (auto m = modified(st)) out["modified"] = *m;
    else out["modified"] = nullptr;
    out["can_change"] = can_change;
    return out;
}

// The file gets its new content under a temporary name beside it, renamed
// into place: the name then holds a file of its own, so a write never lands
// in an inode that another name (a hard link) shares. Only an append to a
// file with no other name is made in place.
Outcome write_file(const std::vector<SharedFolder>& folders, const Json& args) {
    const Guard guard = Guard::process();
    auto r = path_arg(folders, args, "path", true, guard);
    if (!r) return std::unexpected(r.error());
    auto content = detail::text_arg(args, "content");
    if (!content) return std::unexpected(std::string("content is required"));
    std::string mode = detail::text_arg(args, "mode").value_or("create");
    if (is_folder(r->path) || r->path == r->root) return std::unexpected(shown(r->path) + " is a folder");
    auto failed = [&](int err) { return std::unexpected(shown(r->path) + ": " + os_error(err)); };
    auto walked = detail::open_folder(r->root, r->path.parent_path(), guard, true);
    if (!walked) {
        if (!walked.error().refusal.empty()) return std::unexpected(std::move(walked.error().refusal));
        return std::unexpected(os_error(walked.error().err));
    }
    const detail::Dir& dir = *walked;
    if (mode != "create" && mode != "overwrite" && mode != "append")
        return std::unexpected("mode must be create, overwrite or append, not " + mode);

    const std::string exists_text =
        shown(r->path) + " already exists: use mode \"overwrite\" to replace it or \"append\" to add to it";
    const std::string name = r->path.filename().native();

    struct stat st{};
    const bool exists = ::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && mode == "create") return std::unexpected(exists_text);
    if (auto why = guard.made(dir.fd, name, r->path); why && !exists) return std::unexpected(std::move(*why));
    if (exists) {
        if (auto why = guard.refusal(st, r->path, true)) return std::unexpected(std::move(*why));
        // Resolution left no link in the last name; one put there since is not followed.
        if (S_ISLNK(st.st_mode)) return failed(ELOOP);
        if (S_ISDIR(st.st_mode)) return std::unexpected(shown(r->path) + " is a folder");
        // Replacing the name needs only the folder's permission: a file the
        // user can't write stays as it is, as an open for writing would leave it.
        if (::faccessat(dir.fd, name.c_str(), W_OK, AT_EACCESS) != 0) return failed(errno);
    }
    Json res;
    res["path"] = shown(r->path);
    res["bytes"] = static_cast<std::uint64_t>(content->size());
    res["mode"] = mode;

    std::string old;
    if (exists && mode == "append") {
        // O_NONBLOCK: a FIFO put in the file's place can't hold the call.
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
        auto open_same = [&](int how) -> std::expected<int, int> {
            int fd = ::openat(dir.fd, name.c_str(), how | flags);
            if (fd < 0) return std::unexpected(errno);
            struct stat now{};
            int err = 0;
            if (::fstat(fd, &now) != 0) err = errno;
            else if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) err = EAGAIN;  // replaced meanwhile
            else if (!S_ISREG(now.st_mode)) err = EINVAL;
            else if (how != O_RDONLY && now.st_nlink != 1) err = EMLINK;
            if (err != 0) {
                ::close(fd);
                return std::unexpected(err);
            }
            return fd;
        };
        // A file no other name shares takes the bytes at its end, however
        // long it is; one that another name shares is copied.
        auto out = open_same(O_WRONLY | O_APPEND);
        if (out) {
            Fd f{*out};
            if (!write_all(f.fd, *content)) return std::unexpected(os_error(errno));
            if (::close(std::exchange(f.fd, -1)) != 0 && errno != EINTR) return std::unexpected(os_error(errno));
            return res;
        }
        if (out.error() != EMLINK) return failed(out.error());
        auto in_fd = open_same(O_RDONLY);
        if (!in_fd) return failed(in_fd.error());
        Fd in{*in_fd};
        auto bytes = read_all(in.fd);
        if (!bytes) return failed(bytes.error());
        old = std::move(*bytes);
    }

    std::string temp = persist::new_uuid();
    std::erase(temp, '-');
    temp = "." + temp + ".tmp";
    // A new file's bits are 0666 less the mask; a replaced file keeps its own.
    Fd out{::openat(dir.fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
    if (out.fd < 0) return failed(errno);
    auto drop = [&](int err) {
        ::unlinkat(dir.fd, temp.c_str(), 0);
        return std::unexpected(os_error(err));
    };
    if (exists && S_ISREG(st.st_mode) && ::fchmod(out.fd, st.st_mode & 0777) != 0) return drop(errno);
    if (!write_all(out.fd, old) || !write_all(out.fd, *content)) return drop(errno);
    if (::close(std::exchange(out.fd, -1)) != 0 && errno != EINTR) return drop(errno);
    if (mode == "create") {
        // NOREPLACE: a file made at the name meanwhile stays.
        if (::renameat2(dir.fd, temp.c_str(), dir.fd, name.c_str(), RENAME_NOREPLACE) != 0) {
            int err = errno;
            ::unlinkat(dir.fd, temp.c_str(), 0);
            if (err == EEXIST) return std::unexpected(exists_text);
            return std::unexpected(os_error(err));
        }
    } else if (::renameat(dir.fd, temp.c_str(), dir.fd, name.c_str()) != 0) {
        return drop(errno);
    }
    return res;
}

Outcome create_folder(const std::vector<SharedFolder>& folders, const Json& args) {
    const Guard guard = Guard::process();
    auto r = path_arg(folders, args, "path", true, guard);
    if (!r) return std::unexpected(r.error());
    // Made one name at a time; the last must be a folder itself, never a link to one.
    auto made = detail::open_folder(r->root, r->path, guard, true);
    if (!made) {
        if (!made.error().refusal.empty()) return std::unexpected(std::move(made.error().refusal));
        return std::unexpected(os_error(made.error().err));
    }
    Json out;
    out["created"] = shown(r->path);
    return out;
}

// Moving and deleting act on the name given: a link is moved or removed
// itself, never what it leads to.
Outcome move_path(const std::vector<SharedFolder>& folders, const Json& args) {
    const Guard guard = Guard::process();
    auto from = path_arg(folders, args, "from", true, guard, Last::Keep);
    if (!from) return std::unexpected(from.error());
    auto to = path_arg(folders, args, "to", true, guard, Last::Keep);
    if (!to) return std::unexpected(to.error());
    if (from->path == from->root) return std::unexpected(std::string("A shared folder itself can't be moved"));
    struct stat st{};
    if (::lstat(from->path.c_str(), &st) != 0) return std::unexpected(shown(from->path) + " doesn't exist");
    if (auto why = guard.moved_in(from->path, to->path)) return std::unexpected(std::move(*why));
    if (to->path == to->root || ::stat(to->path.c_str(), &st) == 0)
        return std::unexpected(shown(to->path) + " already exists");
    auto from_dir = detail::open_folder(from->root, from->path.parent_path(), guard, false);
    if (!from_dir) return walk_failed(from_dir.error());
    auto to_dir = detail::open_folder(to->root, to->path.parent_path(), guard, false);
    if (!to_dir) return walk_failed(to_dir.error());
    const std::string from_name = from->path.filename().native(), to_name = to->path.filename().native();
    if (::fstatat(from_dir->fd, from_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(shown(from->path) + " doesn't exist");
    if (auto why = guard.refusal(st, from->path, true)) return std::unexpected(std::move(*why));
    if (auto why = guard.made(to_dir->fd, to_name, to->path)) return std::unexpected(std::move(*why));
    // NOREPLACE: whatever appeared at the target since the check stays.
    if (::renameat2(from_dir->fd, from_name.c_str(), to_dir->fd, to_name.c_str(), RENAME_NOREPLACE) != 0) {
        int err = errno;
        if (err == EEXIST) return std::unexpected(shown(to->path) + " already exists");
        return std::unexpected(os_error(err));
    }
    Json out;
    out["from"] = shown(from->path);
    out["to"] = shown(to->path);
    return out;
}

Outcome delete_path(const std::vector<SharedFolder>& folders, const Json& args) {
    const Guard guard = Guard::process();
    auto r = path_arg(folders, args, "path", true, guard, Last::Keep);
    if (!r) return std::unexpected(r.error());
    if (r->path == r->root) return std::unexpected(std::string("A shared folder itself can't be deleted"));
    auto dir = detail::open_folder(r->root, r->path.parent_path(), guard, false);
    if (!dir) {
        if (!dir.error().refusal.empty()) return std::unexpected(std::move(dir.error().refusal));
        return std::unexpected(shown(r->path) + ": " + os_error(dir.error().err));
    }
    const std::string name = r->path.filename().native();
    struct stat st{};
    if (::fstatat(dir->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(shown(r->path) + ": " + os_error(errno));
    if (auto why = guard.refusal(st, r->path, true)) return std::unexpected(std::move(*why));
    // unlinkat never follows a link in the last name.
    if (S_ISDIR(st.st_mode)) {
        if (::unlinkat(dir->fd, name.c_str(), AT_REMOVEDIR) != 0) {
            int err = errno;
            if (err == ENOTEMPTY || err == EEXIST)
                return std::unexpected(shown(r->path) + " isn't empty: delete what's in it first");
            return std::unexpected(os_error(err));
        }
    } else if (::unlinkat(dir->fd, name.c_str(), 0) != 0) {
        return std::unexpected(os_error(errno));
    }
    Json out;
    out["deleted"] = shown(r->path);
    return out;
}

}  // namespace tool

}  // namespace files
