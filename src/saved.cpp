// The saved-query record and library, the JSON file, and choosing the place.
#include "saved.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "complete.h"
#include "config.h"
#include "db/credentials.h"
#include "persist.h"
#include "settings.h"
#include "strutil.h"

namespace saved {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

std::uint64_t now() {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    // A clock set before 1970 gives a negative count, which the cast would wrap to a huge number,
    // so the query would sort as the newest.
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// read_query starts from this record, so a JSON entry without an id or times gets a fresh id and
// the current time.
SavedQuery SavedQuery::make_default() {
    SavedQuery q;
    q.id = persist::new_uuid();
    q.created = q.updated = now();
    return q;
}

fs::path Library::json_path() {
    // A variable that is set but empty counts as unset.
    if (const char* p = std::getenv("QUILVANE_QUERIES"); p && *p) return p;
    return config::app_file("saved_queries.json");
}

Library Library::load() {
    const settings::Settings s = settings::Settings::load();
    if (s.queries_folder && !strutil::is_blank(*s.queries_folder))
        return load_from(db::credentials::expand_home(*s.queries_folder));
    return load_from(std::nullopt);
}

// q is taken by value, so an element of `queries` can be passed even though erase_if may drop that
// element. Once the time has moved, q differs from its Stored copy, and save_folder rewrites its
// file even when nothing else changed.
void Library::upsert(SavedQuery q) {
    q.updated = now();
    std::erase_if(queries, [&](const SavedQuery& o) { return o.id == q.id; });
    queries.insert(queries.begin(), std::move(q));
}

// Changes only the list in memory. In folder mode `stored` keeps the id until the next save, which
// is how save_folder finds the file to delete.
void Library::remove(std::string_view id) {
    std::erase_if(queries, [&](const SavedQuery& q) { return q.id == id; });
}

std::vector<std::string> Library::tags() const {
    std::vector<std::string> out;
    for (const auto& q : queries)
        for (const auto& t : q.tags)
            if (std::none_of(out.begin(), out.end(), [&](const std::string& o) { return strutil::iequals_ascii(o, t); }))
                out.push_back(t);
    std::vector<std::pair<std::string, std::string>> keyed;
    // The lowered key is computed once per tag, not in each comparison, and the original spelling
    // travels with it to be returned.
    for (auto& t : out) keyed.emplace_back(complete::lower_utf8(t), std::move(t));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out.clear();
    for (auto& [key, t] : keyed) out.push_back(std::move(t));
    return out;
}

// The pointers lead into `queries`, so an upsert, a removal or a reload of that vector leaves them
// dangling.
std::vector<const SavedQuery*> recent(const std::vector<SavedQuery>& queries, std::size_t limit) {
    std::vector<const SavedQuery*> out;
    for (auto& q : queries) out.push_back(&q);
    std::stable_sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->updated > b->updated; });
    if (out.size() > limit) out.resize(limit);
    return out;
}

// ---- the JSON file ---------------------------------------------------------

namespace {

using Field = std::variant<std::string SavedQuery::*, std::vector<std::string> SavedQuery::*,
                           std::uint64_t SavedQuery::*>;
// Ties a JSON name to a member. The writer and the reader both walk the table below, so a new
// field needs one row; a new field type also needs an alternative in Field and a read_field
// overload.
struct Key {
    const char* name;
    Field field;
};
using Q = SavedQuery;
const Key keys[] = {
    {"id", &Q::id},         {"name", &Q::name},       {"description", &Q::description},
    {"tags", &Q::tags},     {"sql", &Q::sql},         {"conn_id", &Q::conn_id},
    {"database", &Q::database}, {"created", &Q::created}, {"updated", &Q::updated},
};

std::expected<void, std::string> read_field(const json& v, std::string& out) {
    if (!v.is_string()) return std::unexpected(persist::invalid_type(v, "a string"));
    out = v.get<std::string>();
    return {};
}

std::expected<void, std::string> read_field(const json& v, std::uint64_t& out) {
    // 1700000000 passes; -1 and 1.5 are refused instead of being converted to something else.
    if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
        return std::unexpected(persist::invalid_type(v, "u64"));
    out = v.get<std::uint64_t>();
    return {};
}

std::expected<void, std::string> read_field(const json& v, std::vector<std::string>& out) {
    if (!v.is_array()) return std::unexpected(persist::invalid_type(v, "a sequence"));
    // A bad element leaves `out` partly filled; read_query then drops the whole record.
    out.clear();
    for (const auto& t : v) {
        if (!t.is_string()) return std::unexpected(persist::invalid_type(t, "a string"));
        out.push_back(t.get<std::string>());
    }
    return {};
}

std::expected<SavedQuery, std::string> read_query(const persist::StrictJson& doc, const json& v,
                                                  const persist::JsonPath& path) {
    if (!v.is_object()) return std::unexpected(doc.located(path, persist::invalid_type(v, "struct SavedQuery")));
    // Returns on the first repeated key, so the body runs at most once.
    for (const auto& k : doc.repeated(v))
        return std::unexpected(doc.located(path, "duplicate field `" + k + "`"));
    SavedQuery q = SavedQuery::make_default();
    // Looks up known names only: an absent key keeps its default, and an unknown key is ignored
    // and so missing from the next save.
    for (const Key& k : keys) {
        auto it = v.find(k.name);
        if (it == v.end()) continue;
        // The member pointer's type picks the read_field overload.
        auto st = std::visit([&](auto member) { return read_field(*it, q.*member); }, k.field);
        if (!st) return std::unexpected(doc.located(path.key(k.name), st.error()));
    }
    return q;
}

}  // namespace

std::string queries_json(const std::vector<SavedQuery>& queries) {
    json list = json::array();
    for (const auto& q : queries) {
        json o = json::object();
        for (const Key& k : keys) std::visit([&](auto member) { o[k.name] = q.*member; }, k.field);
        list.push_back(std::move(o));
    }
    // Invalid UTF-8 is written as the replacement character; the default handler would throw and
    // the save would fail.
    return list.dump(2, ' ', false, json::error_handler_t::replace);
}

// All or nothing: one bad entry fails the whole list, and the error names its index.
std::expected<std::vector<SavedQuery>, std::string> parse_queries(std::string_view bytes) {
    auto doc = persist::StrictJson::parse(bytes);
    if (!doc) return std::unexpected(doc.error());
    const json& list = doc->value();
    if (!list.is_array()) return std::unexpected(persist::invalid_type(list, "a sequence"));
    std::vector<SavedQuery> out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto q = read_query(*doc, list[i], persist::JsonPath().index(i));
        if (!q) return std::unexpected(std::move(q.error()));
        out.push_back(std::move(*q));
    }
    return out;
}

// Declared by hand here and not in saved.h, so a parameter changed on one side only shows up when
// linking.
Library load_folder(const fs::path& folder);                 // saved_folder.cpp
std::expected<void, std::string> save_folder(Library& lib);  // saved_folder.cpp

Library Library::load_from(const std::optional<fs::path>& folder) {
    if (folder) return load_folder(*folder);
    Library lib;
    auto list = persist::load_json<std::vector<SavedQuery>>(json_path(), "Saved queries", parse_queries);
    // Without a list the library starts empty.
    if (list) lib.queries = std::move(*list);
    return lib;
}

std::expected<void, std::string> Library::save() {
    if (folder) return save_folder(*this);
    std::string bytes;
    // An exception while building the text becomes the returned error, before the file is touched.
    try {
        bytes = queries_json(queries);
    } catch (const std::exception& e) {
        return std::unexpected(persist::json_error(e));
    }
    auto written = persist::write_atomic(json_path(), bytes, true);
    if (!written) return std::unexpected(written.error());
    return {};
}

}  // namespace saved
