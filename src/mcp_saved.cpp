// The tools an MCP client starts with: the shared connections, and the
// saved queries. A query names its connection whether that connection is
// shared or not: its text is the user's, not the database's. Every call
// reads the files afresh, so a change in the desktop window shows at the
// next call.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "complete.h"
#include "mcp.h"
#include "saved.h"
#include "strutil.h"

namespace mcp {

std::vector<saved::SavedQuery> load_saved_queries() {
    return saved::Library::load().queries;
}

namespace {

using Owners = std::unordered_map<std::string, std::string>;

// Connection id -> its display name; the listing lets a later connection of
// the same id win, a lookup the first.
Owners owners(bool first_wins) {
    Owners out;
    for (auto& c : config::load_connections()) {
        if (first_wins) out.emplace(c.id, c.display_name());
        else out.insert_or_assign(c.id, c.display_name());
    }
    return out;
}

Json connection_name(const saved::SavedQuery& q, const Owners& own) {
    auto it = q.conn_id.empty() ? own.end() : own.find(q.conn_id);
    return it == own.end() ? Json(nullptr) : Json(it->second);
}

Json head(const saved::SavedQuery& q, const Owners& own) {
    Json o;
    o["name"] = q.name;
    o["description"] = q.description;
    o["tags"] = q.tags;
    o["connection"] = connection_name(q, own);
    o["database"] = q.database;
    return o;
}

}  // namespace

Json list_connections(const db::Pool& pool) {
    Json list = Json::array();
    for (auto& c : config::load_connections()) {
        if (!c.mcp_enabled) continue;
        Json o;
        o["name"] = c.display_name();
        o["type"] = std::string(config::engine_label(c.driver));
        o["default_database"] = c.default_database();
        // A connection the user made read-only stays so whatever assistants are allowed.
        o["read_only"] = !c.mcp_allow_writes || c.read_only;
        o["connected"] = pool.is_connected(c.id);
        list.push_back(std::move(o));
    }
    Json r;
    bool none = list.empty();
    r["connections"] = std::move(list);
    if (none)
        r["note"] = "No connections are shared yet. In Quilvane, edit a connection and turn on \"Available to AI "
                    "assistants (MCP)\" on its Options tab.";
    return r;
}

Json list_saved_queries(const Json& args) {
    auto queries = load_saved_queries();
    std::optional<std::string> filter;
    if (auto s = arg(args, "search")) filter = complete::lower_utf8(*s);
    auto own = owners(false);

    std::vector<const saved::SavedQuery*> picked;
    for (auto& q : queries) {
        if (filter) {
            auto has = [&](const std::string& text) {
                return complete::lower_utf8(text).find(*filter) != std::string::npos;
            };
            if (!has(q.name) && !has(q.description) && std::none_of(q.tags.begin(), q.tags.end(), has)) continue;
        }
        picked.push_back(&q);
    }
    std::stable_sort(picked.begin(), picked.end(), [](auto* a, auto* b) { return a->updated > b->updated; });

    Json list = Json::array();
    for (auto* q : picked) list.push_back(head(*q, own));
    Json r;
    r["queries"] = std::move(list);
    return r;
}

ToolOutcome get_saved_query(const Json& args) {
    auto key = arg(args, "name");
    if (!key) return std::unexpected(std::string("name is required"));
    auto queries = load_saved_queries();
    auto own = owners(true);

    auto pick = [&](auto fits) -> const saved::SavedQuery* {
        for (auto& q : queries)
            if (fits(q)) return &q;
        return nullptr;
    };
    auto* q = pick([&](const saved::SavedQuery& s) { return s.id == *key || s.name == *key; });
    if (!q) q = pick([&](const saved::SavedQuery& s) { return strutil::iequals_ascii(s.name, *key); });
    if (!q) return std::unexpected("no saved query named \"" + *key + "\"");

    Json r = head(*q, own);
    r["sql"] = q->sql;
    return r;
}

}  // namespace mcp
