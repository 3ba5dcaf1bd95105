// Folders inside a shared folder reached for a change: from the shared
// folder's descriptor one name at a time, never through a link, each
// folder on the way judged by its device and inode. A link swapped into
// the path after it was resolved, or another name for a guarded folder (a
// bind mount), then leads nowhere: what a change makes, renames or removes
// is named relative to a folder that was judged.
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

std::expected<Dir, WalkError> open_folder(const fs::path& root, const fs::path& folder, const Guard& guard,
                                          bool make) {
    if (!inside(folder, root)) return std::unexpected(WalkError{EXDEV, {}});
    Dir at(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (at.fd < 0) return std::unexpected(WalkError{errno, {}});
    fs::path so_far = root;
    auto judged = [&]() -> std::optional<WalkError> {
        struct stat st{};
        if (::fstat(at.fd, &st) != 0) return WalkError{errno, {}};
        if (auto why = guard.refusal(st, so_far, true)) return WalkError{0, std::move(*why)};
        return std::nullopt;
    };
    if (auto bad = judged()) return std::unexpected(std::move(*bad));
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    for (const auto& name : folder.lexically_relative(root)) {
        if (name == ".") continue;
        so_far /= name;
        int next = ::openat(at.fd, name.c_str(), flags);
        if (next < 0 && errno == ENOENT && make) {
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

}  // namespace files::detail
