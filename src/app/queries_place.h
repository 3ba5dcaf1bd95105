// Where the saved queries live and moving them when the settings name
// another place: a folder of .sql files, or none (the program's own file).
#pragma once
#include <algorithm>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "db/credentials.h"
#include "strutil.h"

namespace app {

// The settings' folder trimmed, with a leading "~/" taken from home; none
// when absent or blank.
inline std::optional<std::filesystem::path> wanted_queries_folder(const std::optional<std::string>& setting,
                                                                  const db::credentials::Env& env =
                                                                      db::credentials::Env::process()) {
    if (!setting) return std::nullopt;
    const std::string_view t = strutil::trim(*setting);
    if (t.empty()) return std::nullopt;
    return db::credentials::expand_home(t, env);
}

// Moves the library to the place the settings ask for and returns the
// status text, or nothing when the place did not change. Lib is the
// saved-query library: `folder` (optional path), `queries` (each with `id`
// and `updated`), `static Lib load_from(optional path)` and
// `save() -> expected<void, string>`.
//
// A failed save leaves everything where it was: the application keeps the
// library it had, and the setting names the old place again, so the file
// never points at a place that does not hold the queries.
template <class Lib>
std::optional<std::string> move_queries(Lib& library, std::optional<std::string>& setting,
                                        const db::credentials::Env& env = db::credentials::Env::process()) {
    const auto wanted = wanted_queries_folder(setting, env);
    if (wanted == library.folder) return std::nullopt;
    Lib moved = Lib::load_from(wanted);
    std::set<std::string> there;
    for (const auto& q : moved.queries) there.insert(q.id);
    std::size_t count = 0;
    for (const auto& q : library.queries) {
        if (there.contains(q.id)) continue;
        moved.queries.push_back(q);
        ++count;
    }
    std::stable_sort(moved.queries.begin(), moved.queries.end(),
                     [](const auto& a, const auto& b) { return a.updated > b.updated; });
    if (auto r = moved.save(); !r) {
        if (library.folder) setting = library.folder->string();
        else setting.reset();
        return "Could not move the saved queries: " + r.error();
    }
    library = std::move(moved);
    if (!wanted) return "Saved queries are kept in Quilvane again (" + std::to_string(count) + " moved back)";
    return "Saved queries are now .sql files in " + db::credentials::tilde(*wanted, env) + " (" +
           std::to_string(count) + " moved there)";
}

}  // namespace app
