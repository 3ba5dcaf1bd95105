// The file tools that list, describe, write, make, move and delete. Changes
// act on the resolved path without following a link in its last name, so a
// link put there after resolution can't lead out of the shared folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "db/credentials.h"
#include "files.h"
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

void walk(const fs::path& folder, const std::string& prefix, std::uint64_t levels, const Guard& guard, Json& list,
          bool& truncated) {
    for (const auto& name : detail::entries(folder)) {
        if (list.size() >= listing_cap) {
            truncated = true;
            continue;
        }
        fs::path p = folder / name;
        struct stat st{};
        if (::lstat(p.c_str(), &st) != 0) continue;
        std::string rel = prefix.empty() ? name : prefix + "/" + name;
        Json e;
        e["name"] = strutil::lossy_utf8(rel);
        e["type"] = type_name(st.st_mode);
        if (S_ISREG(st.st_mode)) e["size"] = static_cast<std::uint64_t>(st.st_size);
        if (auto m = modified(st)) e["modified"] = *m;
        list.push_back(std::move(e));
        // The program's own folder is named but never opened.
        if (levels > 1 && S_ISDIR(st.st_mode) && !guard.refusal(p, false))
            walk(p, rel, levels - 1, guard, list, truncated);
    }
}

// mkdir of every missing folder down to p; existing folders are fine, but
// the last name must be a folder itself, never a link to one.
std::expected<void, int> make_folders(const fs::path& p) {
    std::string sofar;
    for (const auto& part : p) {
        if (part == "/") {
            sofar = "/";
            continue;
        }
        if (!sofar.empty() && sofar.back() != '/') sofar += '/';
        sofar += part.native();
        bool last = sofar.size() == p.native().size();
        auto folder = [&] {
            struct stat st{};
            int r = last ? ::lstat(sofar.c_str(), &st) : ::stat(sofar.c_str(), &st);
            return r == 0 && S_ISDIR(st.st_mode);
        };
        if (folder()) continue;
        if (::mkdir(sofar.c_str(), 0777) == 0) continue;
        int err = errno;
        if (err == EEXIST && folder()) continue;  // made meanwhile
        return std::unexpected(err);
    }
    return {};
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
    if (!is_folder(r->path)) return std::unexpected(shown(r->path) + " isn't a folder");
    Json list = Json::array();
    bool truncated = false;
    walk(r->path, "", depth, guard, list, truncated);
    Json out;
    out["path"] = shown(r->path);
    out["entries"] = std::move(list);
    out["truncated"] = truncated;
    return out;
}

Outcome file_info(const std::vector<SharedFolder>& folders, const Json& args) {
    auto r = path_arg(folders, args, "path", false);
    if (!r) return std::unexpected(r.error());
    struct stat st{};
    if (::stat(r->path.c_str(), &st) != 0) return std::unexpected(shown(r->path) + ": " + os_error(errno));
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

Outcome write_file(const std::vector<SharedFolder>& folders, const Json& args) {
    auto r = path_arg(folders, args, "path", true);
    if (!r) return std::unexpected(r.error());
    auto content = detail::text_arg(args, "content");
    if (!content) return std::unexpected(std::string("content is required"));
    std::string mode = detail::text_arg(args, "mode").value_or("create");
    if (is_folder(r->path)) return std::unexpected(shown(r->path) + " is a folder");
    if (r->path.has_parent_path())
        if (auto made = make_folders(r->path.parent_path()); !made) return std::unexpected(os_error(made.error()));

    // O_NONBLOCK: a FIFO put in the file's place can't hold the call.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    if (mode == "create") flags |= O_EXCL;
    else if (mode == "overwrite") flags |= O_TRUNC;
    else if (mode == "append") flags |= O_APPEND;
    else return std::unexpected("mode must be create, overwrite or append, not " + mode);

    int fd = ::open(r->path.c_str(), flags, 0666);
    if (fd < 0) {
        int err = errno;
        if (err == EEXIST && mode == "create")
            return std::unexpected(shown(r->path) +
                                   " already exists: use mode \"overwrite\" to replace it or \"append\" to add to it");
        return std::unexpected(shown(r->path) + ": " + os_error(err));
    }
    std::size_t done = 0;
    while (done < content->size()) {
        ssize_t n = ::write(fd, content->data() + done, content->size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return std::unexpected(os_error(err));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(os_error(errno));
    Json out;
    out["path"] = shown(r->path);
    out["bytes"] = static_cast<std::uint64_t>(done);
    out["mode"] = mode;
    return out;
}

Outcome create_folder(const std::vector<SharedFolder>& folders, const Json& args) {
    auto r = path_arg(folders, args, "path", true);
    if (!r) return std::unexpected(r.error());
    if (auto made = make_folders(r->path); !made) return std::unexpected(os_error(made.error()));
    Json out;
    out["created"] = shown(r->path);
    return out;
}

Outcome move_path(const std::vector<SharedFolder>& folders, const Json& args) {
    auto from = path_arg(folders, args, "from", true);
    if (!from) return std::unexpected(from.error());
    auto to = path_arg(folders, args, "to", true);
    if (!to) return std::unexpected(to.error());
    if (from->path == from->root) return std::unexpected(std::string("A shared folder itself can't be moved"));
    struct stat st{};
    if (::lstat(from->path.c_str(), &st) != 0) return std::unexpected(shown(from->path) + " doesn't exist");
    if (::stat(to->path.c_str(), &st) == 0) return std::unexpected(shown(to->path) + " already exists");
    // NOREPLACE: whatever appeared at the target since the check stays.
    if (::renameat2(AT_FDCWD, from->path.c_str(), AT_FDCWD, to->path.c_str(), RENAME_NOREPLACE) != 0) {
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
    auto r = path_arg(folders, args, "path", true);
    if (!r) return std::unexpected(r.error());
    if (r->path == r->root) return std::unexpected(std::string("A shared folder itself can't be deleted"));
    struct stat st{};
    if (::fstatat(AT_FDCWD, r->path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(shown(r->path) + ": " + os_error(errno));
    // unlinkat never follows a link in the last name.
    if (S_ISDIR(st.st_mode)) {
        if (::unlinkat(AT_FDCWD, r->path.c_str(), AT_REMOVEDIR) != 0) {
            int err = errno;
            if (err == ENOTEMPTY || err == EEXIST)
                return std::unexpected(shown(r->path) + " isn't empty: delete what's in it first");
            return std::unexpected(os_error(err));
        }
    } else if (::unlinkat(AT_FDCWD, r->path.c_str(), 0) != 0) {
        return std::unexpected(os_error(errno));
    }
    Json out;
    out["deleted"] = shown(r->path);
    return out;
}

}  // namespace tool

}  // namespace files
