// Files and folders inside a shared folder reached for a change or a read:
// from the shared folder's descriptor one name at a time, never through a
// link, each folder on the way judged by its device and inode. A link
// swapped into the path after it was resolved, or another name for a
// guarded folder (a bind mount), then leads nowhere: what a change makes,
// renames or removes is named relative to a folder that was judged, and
// what a read opens lies in the shared folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "files.h"

namespace files::detail {

namespace fs = std::filesystem;

Dir::Dir(Dir&& o) noexcept : fd(std::exchange(o.fd, -1)) {}

Dir::~Dir() {
    if (fd >= 0) ::close(fd);
}

namespace {

// The walk of open_folder and open_to_read; `change` is how each folder is judged.
std::expected<Dir, WalkError> walk(const fs::path& root, const fs::path& folder, const Guard& guard, bool make,
                                   bool change) {
    if (!inside(folder, root)) return std::unexpected(WalkError{EXDEV, {}});
    Dir at(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (at.fd < 0) return std::unexpected(WalkError{errno, {}});
    fs::path so_far = root;
    auto judged = [&]() -> std::optional<WalkError> {
        struct stat st{};
        if (::fstat(at.fd, &st) != 0) return WalkError{errno, {}};
        if (auto why = guard.refusal(st, so_far, change)) return WalkError{0, std::move(*why)};
        return std::nullopt;
    };
    if (auto bad = judged()) return std::unexpected(std::move(*bad));
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    for (const auto& name : folder.lexically_relative(root)) {
        if (name == ".") continue;
        so_far /= name;
        int next = ::openat(at.fd, name.c_str(), flags);
        if (next < 0 && errno == ENOENT && make) {
            if (auto why = guard.made(at.fd, name.native(), so_far))
                return std::unexpected(WalkError{0, std::move(*why)});
            // Made meanwhile by another is as good.
            if (::mkdirat(at.fd, name.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(WalkError{errno, {}});
            next = ::openat(at.fd, name.c_str(), flags);
        }
        if (next < 0) {
            // What stands at the name isn't a folder (a file, a link): it can't be made there.
            const int err = errno;
            return std::unexpected(WalkError{make && (err == ENOTDIR || err == ELOOP) ? EEXIST : err, {}});
        }
        at = Dir(next);
        if (auto bad = judged()) return std::unexpected(std::move(*bad));
    }
    return at;
}

}  // namespace

std::expected<Dir, WalkError> open_folder(const fs::path& root, const fs::path& folder, const Guard& guard,
                                          bool make) {
    return walk(root, folder, guard, make, true);
}

std::expected<Dir, WalkError> open_to_read(const fs::path& root, const fs::path& path, const Guard& guard,
                                           int flags) {
    // The shared folder itself is the walk's start.
    if (path == root) return walk(root, root, guard, false, false);
    auto folder = walk(root, path.parent_path(), guard, false, false);
    if (!folder) return folder;
    Dir opened(::openat(folder->fd, path.filename().c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    if (opened.fd < 0) return std::unexpected(WalkError{errno, {}});
    struct stat st{};
    if (::fstat(opened.fd, &st) != 0) return std::unexpected(WalkError{errno, {}});
    // O_PATH opens a link itself rather than failing: a link is still not followed.
    if (S_ISLNK(st.st_mode)) return std::unexpected(WalkError{ELOOP, {}});
    if (auto why = guard.refusal(st, path, false)) return std::unexpected(WalkError{0, std::move(*why)});
    return opened;
}

}  // namespace files::detail
