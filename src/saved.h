// Saved queries: the record and the library the application holds. Only
// reading the program's own JSON file is here so far.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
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
};

struct Library {
    std::vector<SavedQuery> queries;
    std::optional<std::filesystem::path> folder;  // none: the program's JSON file

    // $QUILVANE_QUERIES, else saved_queries.json in the program's folder.
    static std::filesystem::path json_path();
    // The JSON file's queries; a missing file is an empty library, a
    // damaged one an error text.
    static std::optional<std::string> read_json(const std::filesystem::path& path, Library& into);
};

// The queries sorted by `updated`, newest first (equal times keep library
// order), at most `limit` of them.
std::vector<const SavedQuery*> recent(const std::vector<SavedQuery>& queries, std::size_t limit);

}  // namespace saved

using saved::SavedQuery;
