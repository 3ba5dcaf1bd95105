// Folders the user shares with AI assistants, and the file tools that work
// inside them for MCP clients and the in-app assistant alike. `resolve` is
// the one gate between a tool's path and the disk. Every call is blocking:
// callers run it on the runtime's blocking pool.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings.h"

struct stat;

namespace files {

using Json = nlohmann::ordered_json;
using SharedFolder = settings::SharedFolder;
// A tool's result object, or its error text.
using Outcome = std::expected<Json, std::string>;

// A shared folder as found on disk: its canonical path.
struct Root {
    std::filesystem::path path;
    bool allow_changes = false;
};

// The shared folders with a non-blank path, in stored order, read afresh
// from the settings file; nothing when it can't be read.
std::vector<SharedFolder> shared();
// The listed folders that exist, trimmed, "~/" expanded and made canonical.
std::vector<Root> roots(const std::vector<SharedFolder>& folders);

struct Resolved {
    std::filesystem::path path;  // what to act on
    std::filesystem::path root;  // the canonical shared folder that holds it
};

// What the tools never reach, whatever is shared, in canonical form: the
// program's own folder and the files named by its environment (never read
// or changed), and the credential files it reads (never changed).
struct Guard {
    struct Own {
        std::filesystem::path path;
        bool companions = false;  // a file whose backup and temporary copies beside it count too
    };
    std::vector<Own> own;
    std::vector<std::filesystem::path> credentials;
    // Folders where git's own names (".git", ".gitattributes",
    // ".gitmodules") count as the program's files at any depth: the
    // saved-queries folder, whose git runs would read them.
    std::vector<std::filesystem::path> git_folders;
    // The guarded files and folders themselves, and what the guarded
    // folders hold, by device and inode: another name for one of them (a
    // hard link, a bind mount) is still that file.
    struct Node {
        std::uint64_t dev = 0;
        std::uint64_t ino = 0;
        bool own = false;  // else a credential: read, never changed
    };
    std::vector<Node> nodes;
    // A guarded file or folder that isn't there yet, known by the folder
    // that exists on its way and the name that would be made in it: a name
    // made there through any other name for that folder (a bind mount) is
    // judged as the guarded path itself.
    struct Missing {
        std::uint64_t dev = 0;
        std::uint64_t ino = 0;
        std::string name;
        bool companions = false;  // the name's backup and temporary copies count too
        bool own = false;
    };
    std::vector<Missing> missing;

    // From the process's environment, the settings and the saved
    // connections, afresh.
    static Guard process();
    // Why a resolved path may not be read, or changed (a change also may
    // not carry a guarded path along); none when it may.
    std::optional<std::string> refusal(const std::filesystem::path& path, bool change) const;
    // The same judgement of the file itself, from the status of what was
    // opened (or of the name, not following a last link); `path` is the
    // name the message shows.
    std::optional<std::string> refusal(const struct stat& st, const std::filesystem::path& path, bool change) const;
    // Why moving `from` to `to` may not be done though neither is guarded:
    // a folder that holds git's own names carried into a saved-queries
    // folder. None when it may.
    std::optional<std::string> moved_in(const std::filesystem::path& from, const std::filesystem::path& to) const;
    // Why `name` may not be made in the open folder `folder_fd`; `path` is
    // the name the message shows. None when it may.
    std::optional<std::string> made(int folder_fd, const std::string& name, const std::filesystem::path& path) const;
    // Adds path and, for a folder, what it holds (`levels` down).
    void add_nodes(const std::filesystem::path& path, bool own, int levels = 3);
    // Adds the name that would be made first on the way to path, when path
    // (or, with companions, a copy beside it) isn't there.
    void add_missing(const std::filesystem::path& path, bool own, bool companions);
};

// What a path's last name stands for when it is a symbolic link: the
// link's target (reading and writing through it), or the link itself
// (moving or deleting it).
enum class Last : std::uint8_t { Follow, Keep };

// Maps a tool's path into a shared folder, or says why it can't.
std::expected<Resolved, std::string> resolve(const std::vector<SharedFolder>& folders, std::string_view path,
                                             bool change);
std::expected<Resolved, std::string> resolve(const std::vector<SharedFolder>& folders, std::string_view path,
                                             bool change, const Guard& guard, Last last = Last::Follow);

// One file tool as offered to callers.
struct FileToolSpec {
    std::string name;
    std::string title;
    std::string description;
    Json input_schema;
    bool writes = false;
};
std::vector<FileToolSpec> specs();

// JSON Schema pieces, members in the order tool listings show them.
namespace schema {
// {"type": "string", "description": …}; no description when none is given.
Json text(const char* description = nullptr);
// {"type": "object", "properties": {…}, "required": […]}; no "required" when empty.
Json object(std::vector<std::pair<const char*, Json>> props, std::vector<const char*> required);
}  // namespace schema

// Runs the named file tool; none when the name is no file tool.
std::optional<Outcome> call_with(const std::vector<SharedFolder>& folders, std::string_view name, const Json& args);
// Same, with the folders read from the settings file (only for file tools).
std::optional<Outcome> call(std::string_view name, const Json& args);
// The one-line activity text of a call; none for other tools.
std::optional<std::string> describe(std::string_view name, const Json& args);
// "2024-05-01 13:45 UTC"; none before 1970.
std::optional<std::string> modified(const struct stat& st);

// One page of read_file.
struct Part {
    static constexpr std::size_t max_text = 262144;  // page bytes before a line's feed
    static constexpr std::size_t max_kept = 262148;  // bytes of one line held

    std::string text;
    std::optional<std::string> note;
    std::uint64_t skip = 0;
    std::uint64_t max_lines = 0;
    std::uint64_t last_line = 0;
    bool full = false;

    // Offers line `index` (from 0): its first bytes and its whole length.
    void add(std::uint64_t index, std::string_view kept, std::uint64_t length);
};

namespace glob {
// Whether the whole name matches: "*" any run, "?" one character, ASCII
// letters without case.
bool go(std::u32string_view pattern, std::u32string_view name);
}  // namespace glob

// The tools, each given arguments already known to be the call's.
namespace tool {
Outcome list_shared_folders(const std::vector<SharedFolder>& folders);
Outcome list_directory(const std::vector<SharedFolder>& folders, const Json& args);
Outcome read_file(const std::vector<SharedFolder>& folders, const Json& args);
Outcome file_info(const std::vector<SharedFolder>& folders, const Json& args);
Outcome search_files(const std::vector<SharedFolder>& folders, const Json& args);
Outcome write_file(const std::vector<SharedFolder>& folders, const Json& args);
Outcome create_folder(const std::vector<SharedFolder>& folders, const Json& args);
Outcome move_path(const std::vector<SharedFolder>& folders, const Json& args);
Outcome delete_path(const std::vector<SharedFolder>& folders, const Json& args);
}  // namespace tool

// Shared by the tools' files.
namespace detail {
// A text argument: only a JSON string counts.
std::optional<std::string> text_arg(const Json& args, std::string_view key);
// A whole number from 0 up; anything else counts as not given.
std::optional<std::uint64_t> count_arg(const Json& args, std::string_view key);
// A required path argument ("{} is required"), resolved.
std::expected<Resolved, std::string> path_arg(const std::vector<SharedFolder>& folders, const Json& args,
                                              std::string_view key, bool change, const Guard& guard,
                                              Last last = Last::Follow);
// A folder's entry names sorted by their bytes; none when it can't be read.
std::vector<std::string> entries(const std::filesystem::path& folder);
// The same of an open folder.
std::vector<std::string> entries(int folder_fd);
// "No such file or directory (os error 2)".
std::string os_error(int err);
// The path as text, invalid UTF-8 shown as U+FFFD.
std::string shown(const std::filesystem::path& p);
// Whether `path` is `root` or lies below it, name by name.
bool inside(const std::filesystem::path& path, const std::filesystem::path& root);

// An open folder (or file), closed with it.
struct Dir {
    int fd = -1;
    Dir() = default;
    explicit Dir(int f) : fd(f) {}
    Dir(Dir&& o) noexcept;
    Dir& operator=(Dir&& o) noexcept {
        std::swap(fd, o.fd);
        return *this;
    }
    ~Dir();
};
// Why a folder could not be reached: the system's error, or the guard's
// refusal (err 0).
struct WalkError {
    int err = 0;
    std::string refusal;
};
// `folder` (resolved, inside the shared folder `root`) opened from root's
// descriptor one name at a time without following a link, every folder on
// the way (root too) refused when the guard keeps it from changes; with
// `make`, the missing ones are made on the way.
std::expected<Dir, WalkError> open_folder(const std::filesystem::path& root, const std::filesystem::path& folder,
                                          const Guard& guard, bool make);
// `path` (resolved, inside `root`) opened with `flags` for reading, reached
// the same way and never through a link in its last name either: every
// folder on the way, and what was opened, refused when the guard keeps it
// from being read.
std::expected<Dir, WalkError> open_to_read(const std::filesystem::path& root, const std::filesystem::path& path,
                                           const Guard& guard, int flags);
}  // namespace detail

}  // namespace files
