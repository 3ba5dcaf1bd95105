// Saved queries: the record, the library the application holds, and its two
// places: the program's JSON file, or a folder of .sql files that may be a
// git working tree. Reading and writing block: the first load and saves run
// where the caller is, the folder check on a blocking task. git runs only
// in git_status and git_commit, never from load_from or save.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace saved {

struct SavedQuery {
    std::string id;
    std::string name;
    std::string description;
    std::vector<std::string> tags;
    std::string sql;
    std::string conn_id;   // empty: none
    std::string database;  // empty: the connection's default
    std::uint64_t created = 0;
    std::uint64_t updated = 0;  // Unix seconds of the last save

    // A fresh random id, both times now.
    static SavedQuery make_default();
    bool operator==(const SavedQuery&) const = default;
};

// One query's file in folder mode as last read or written.
struct Stored {
    std::filesystem::path path;
    SavedQuery query;
    std::string text;  // the file's exact bytes
    bool operator==(const Stored&) const = default;
};

// The folder's git status: state '?' untracked, 'A' added, 'R' renamed,
// 'D' deleted, 'M' any other change; paths absolute under the work tree.
struct GitStatus {
    std::string branch;
    std::vector<std::pair<std::filesystem::path, char>> files;
    bool operator==(const GitStatus&) const = default;
};

struct FolderCheck;

struct Library {
    std::vector<SavedQuery> queries;
    std::optional<std::filesystem::path> folder;  // none: the program's JSON file
    std::optional<GitStatus> git;                 // none: JSON mode, no work tree or no git
    std::map<std::string, Stored> stored;         // folder mode: by query id
    std::uint64_t signature = 0;                  // folder mode: see saved::signature

    // $QUILVANE_QUERIES, else saved_queries.json in the program's folder.
    static std::filesystem::path json_path();
    // The place the settings name. Never fails.
    static Library load();
    // None reads the JSON file, a folder its .sql files. Never fails; runs no git.
    static Library load_from(const std::optional<std::filesystem::path>& folder);
    // Writes what changed; in folder mode a file edited outside is never
    // overwritten or deleted (the note comes back as the error). Runs no git.
    std::expected<void, std::string> save();

    // Puts q first (updated = now), dropping every query with its id.
    void upsert(SavedQuery q);
    void remove(std::string_view id);
    // Every tag once (first spelling, ASCII case ignored), sorted ignoring case.
    std::vector<std::string> tags() const;

    // For a blocking task: reloads when the folder's signature moved from
    // `signature`, else reads the git status. Touches no library.
    static FolderCheck check(const std::filesystem::path& folder, std::uint64_t signature);
    // Takes a check's result unless a save or another folder overtook it;
    // true when the whole library was replaced.
    bool apply(const std::filesystem::path& folder, std::uint64_t signature, FolderCheck result);
    // The git state of that query's file, none when committed and unchanged.
    std::optional<char> git_change(std::string_view id) const;
};

struct FolderCheck {
    struct Unchanged {
        std::optional<GitStatus> git;
    };
    struct Reloaded {
        Library library;
    };
    std::variant<Unchanged, Reloaded> result;
};

// The queries sorted by `updated`, newest first (equal times keep library
// order), at most `limit` of them.
std::vector<const SavedQuery*> recent(const std::vector<SavedQuery>& queries, std::size_t limit);

// Whole Unix seconds now, 0 before 1970.
std::uint64_t now();

// The JSON file's text and its reader.
std::string queries_json(const std::vector<SavedQuery>& queries);
std::expected<std::vector<SavedQuery>, std::string> parse_queries(std::string_view bytes);

// A query's .sql file: "-- key: value" header lines, a blank line, the SQL.
std::string to_file(const SavedQuery& q, const std::optional<std::string>& connection_name);
// Reads a file's text (the relative path names queries without an id).
struct ParsedFile {
    SavedQuery query;
    std::optional<std::string> connection_name;
};
ParsedFile from_file(std::string_view bytes, std::string_view relative, std::uint64_t modified);
std::string file_stem(std::string_view name);
// Every *.sql below folder (hidden entries skipped, links followed once), by path.
std::vector<std::filesystem::path> sql_files(const std::filesystem::path& folder);
std::vector<std::string> parse_tags(std::string_view text);
std::string suggest_name(std::string_view sql);

// A hash of the query files' paths, sizes and modification times.
std::uint64_t signature(const std::filesystem::path& folder);
// None outside a work tree or when git can't run.
std::optional<GitStatus> git_status(const std::filesystem::path& folder);
// `git status --porcelain=v1 -b -z` output read against the work tree's top.
GitStatus parse_status(std::string_view output, const std::filesystem::path& top);
// git -C folder args...: trimmed standard output, or standard error. An add
// or a commit is refused while a folder below `folder` holds a repository
// of its own.
std::expected<std::string, std::string> git_commit(const std::filesystem::path& folder,
                                                   const std::vector<std::string>& args);

}  // namespace saved

using saved::SavedQuery;
