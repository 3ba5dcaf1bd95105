#include "saved.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "config.h"
#include "strutil.h"

namespace saved {

std::filesystem::path Library::json_path() {
    if (const char* p = std::getenv("QUILVANE_QUERIES"); p && *p) return p;
    return config::app_file("saved_queries.json");
}

std::optional<std::string> Library::read_json(const std::filesystem::path& path, Library& into) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    auto text = strutil::read_file(path);
    if (!text) return "Could not read " + path.string() + ": " + text.error().message();
    auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) return path.string() + " is not a list of saved queries";
    for (auto& o : doc) {
        if (!o.is_object()) return path.string() + ": expected struct SavedQuery";
        SavedQuery q;
        auto str = [&](const char* k, std::string& f) {
            if (auto it = o.find(k); it != o.end() && it->is_string()) f = it->get<std::string>();
        };
        auto num = [&](const char* k, std::uint64_t& f) {
            if (auto it = o.find(k); it != o.end() && it->is_number_unsigned()) f = it->get<std::uint64_t>();
        };
        str("id", q.id);
        str("name", q.name);
        str("description", q.description);
        str("sql", q.sql);
        str("conn_id", q.conn_id);
        str("database", q.database);
        num("created", q.created);
        num("updated", q.updated);
        if (auto it = o.find("tags"); it != o.end() && it->is_array())
            for (auto& t : *it)
                if (t.is_string()) q.tags.push_back(t.get<std::string>());
        into.queries.push_back(std::move(q));
    }
    return std::nullopt;
}

std::vector<const SavedQuery*> recent(const std::vector<SavedQuery>& queries, std::size_t limit) {
    std::vector<const SavedQuery*> out;
    for (auto& q : queries) out.push_back(&q);
    std::stable_sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->updated > b->updated; });
    if (out.size() > limit) out.resize(limit);
    return out;
}

}  // namespace saved
