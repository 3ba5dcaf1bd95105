#include "er.h"

#include <algorithm>
#include <map>

#include "complete.h"
#include "strutil.h"

namespace er {

std::string xml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

std::string_view label(Detail d) {
    switch (d) {
    case Detail::AllColumns: return "All columns";
    case Detail::KeyColumns: return "Key columns";
    case Detail::TableNames: return "Table names";
    }
    return "";
}

namespace {

using strutil::iequals_ascii;

bool is_table(db::ObjKind k) { return k == db::ObjKind::Table || k == db::ObjKind::PartitionedTable; }

std::vector<db::DbObject> tables_of(const db::SchemaObjects& groups) {
    std::vector<db::DbObject> out;
    for (const auto& g : groups)
        for (const auto& o : g.objects)
            if (is_table(o.kind)) out.push_back(o);
    return out;
}

// Another schema than the window's, as the diagram tells them apart.
bool other(std::string_view schema, std::string_view window) {
    return !schema.empty() && !iequals_ascii(schema, window);
}

}  // namespace

Catalog Catalog::of(db::SessionHandle session) {
    // Plain (not coroutine) lambdas: the catalog calls take their own copies.
    return {[session](std::string schema) { return db::list_objects(session, std::move(schema), false); },
            [session](std::string schema, db::DbObject object) {
                return db::relation_details(session, std::move(schema), std::move(object));
            }};
}

asio::awaitable<LoadResult> load(db::SessionHandle session, std::string schema, Scope scope,
                                 std::shared_ptr<Progress> progress) {
    co_return co_await load(Catalog::of(std::move(session)), std::move(schema), std::move(scope),
                            std::move(progress));
}

asio::awaitable<LoadResult> load(Catalog catalog, std::string schema, Scope scope, std::shared_ptr<Progress> progress) {
    auto groups = co_await catalog.list(schema);
    if (!groups) co_return std::unexpected(groups.error());
    std::vector<db::DbObject> objects = tables_of(*groups);
    if (auto* t = std::get_if<Scope::Tables>(&scope.what))
        std::erase_if(objects, [&](const db::DbObject& o) {
            return std::ranges::none_of(t->names, [&](const std::string& n) { return iequals_ascii(n, o.name); });
        });
    progress->total.store(objects.size(), std::memory_order_relaxed);

    std::vector<Loaded> out;
    for (auto& o : objects) {
        auto d = co_await catalog.details(schema, o);
        if (!d) co_return std::unexpected(o.name + ": " + d.error());
        out.push_back({schema, o.name, std::move(*d)});
        progress->done.fetch_add(1, std::memory_order_relaxed);
    }

    // Referenced tables of other schemas, spelled as first seen.
    std::vector<std::pair<std::string, std::string>> wanted;
    for (const auto& l : out)
        for (const auto& k : l.details.keys) {
            if (k.kind != db::KeyKind::Foreign || !k.target || !other(k.target->schema, schema)) continue;
            const bool noted = std::ranges::any_of(wanted, [&](const auto& w) {
                return iequals_ascii(w.first, k.target->schema) && iequals_ascii(w.second, k.target->table);
            });
            if (!noted) wanted.emplace_back(k.target->schema, k.target->table);
        }
    progress->total.fetch_add(wanted.size(), std::memory_order_relaxed);

    std::vector<std::string> schemas;
    for (const auto& w : wanted) schemas.push_back(w.first);
    std::ranges::sort(schemas);
    schemas.erase(std::unique(schemas.begin(), schemas.end()), schemas.end());
    for (const auto& s : schemas) {
        auto listed = co_await catalog.list(s);
        if (!listed) continue;
        for (auto& o : tables_of(*listed)) {
            const bool asked = std::ranges::any_of(
                wanted, [&](const auto& w) { return w.first == s && iequals_ascii(w.second, o.name); });
            if (!asked) continue;
            auto d = co_await catalog.details(s, o);
            if (d) out.push_back({s, o.name, std::move(*d)});
            progress->done.fetch_add(1, std::memory_order_relaxed);
        }
    }
    co_return out;
}

Diagram Diagram::make(const std::vector<Loaded>& loaded, std::string_view schema) {
    auto key = [&](std::string_view s, std::string_view name) {
        return std::pair{complete::lower_utf8(s.empty() ? schema : s), complete::lower_utf8(name)};
    };
    std::map<std::pair<std::string, std::string>, std::size_t> index;
    for (std::size_t i = 0; i < loaded.size(); ++i) index[key(loaded[i].schema, loaded[i].name)] = i;

    Diagram d;
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        const Loaded& l = loaded[i];
        std::vector<std::string_view> fk_columns;
        for (const auto& k : l.details.keys)
            if (k.kind == db::KeyKind::Foreign) fk_columns.insert(fk_columns.end(), k.columns.begin(), k.columns.end());
        Table t{.schema = l.schema, .name = l.name, .other_schema = other(l.schema, schema)};
        for (const auto& c : l.details.columns) {
            const bool fk = std::ranges::any_of(fk_columns, [&](std::string_view f) { return iequals_ascii(f, c.name); });
            t.columns.push_back({c.name, c.data_type, c.primary_key, fk});
        }
        d.tables.push_back(std::move(t));
        for (const auto& k : l.details.keys) {
            if (k.kind != db::KeyKind::Foreign || !k.target) continue;
            const std::string& s = !k.target->schema.empty() ? k.target->schema
                                   : !l.schema.empty()       ? l.schema
                                                             : std::string(schema);
            auto j = index.find(key(s, k.target->table));
            if (j == index.end()) continue;
            d.relations.push_back({k.name, k.columns, k.target->columns, i, j->second});
        }
    }
    return d;
}

void Diagram::keep(const Scope& scope) {
    if (std::holds_alternative<Scope::WholeSchema>(scope.what)) return;
    // A table of the window's schema by name: the exact spelling first.
    auto find = [&](std::string_view name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < tables.size(); ++i)
            if (!tables[i].other_schema && tables[i].name == name) return i;
        for (std::size_t i = 0; i < tables.size(); ++i)
            if (!tables[i].other_schema && iequals_ascii(tables[i].name, name)) return i;
        return std::nullopt;
    };
    std::vector<bool> marked(tables.size(), false);
    if (auto* l = std::get_if<Scope::Linked>(&scope.what)) {
        auto i = find(l->table);
        if (!i) return;
        marked[*i] = true;
        for (const auto& r : relations) {
            if (r.from == *i) marked[r.to] = true;
            if (r.to == *i) marked[r.from] = true;
        }
    } else {
        for (const auto& n : std::get<Scope::Tables>(scope.what).names)
            if (auto i = find(n)) marked[*i] = true;
        for (const auto& r : relations)
            if (marked[r.from] && tables[r.to].other_schema) marked[r.to] = true;
    }
    std::vector<std::size_t> renumber(tables.size(), 0);
    std::vector<Table> kept;
    for (std::size_t i = 0; i < tables.size(); ++i)
        if (marked[i]) {
            renumber[i] = kept.size();
            kept.push_back(std::move(tables[i]));
        }
    std::vector<Relation> links;
    for (auto& r : relations)
        if (marked[r.from] && marked[r.to]) {
            r.from = renumber[r.from];
            r.to = renumber[r.to];
            links.push_back(std::move(r));
        }
    tables = std::move(kept);
    relations = std::move(links);
    routes.clear();
}

Model::Model(std::string conn_id, std::string database, std::string schema, Scope scope)
    : conn_id(std::move(conn_id)), database(std::move(database)), schema(std::move(schema)), scope(std::move(scope)) {}

bool Model::is_for(std::string_view c, std::string_view d, std::string_view s, const Scope& sc) const {
    return conn_id == c && database == d && schema == s && scope == sc;
}

void Model::loaded(std::uint64_t t, LoadResult result) {
    if (t != token) return;
    if (!result) state = Failed{std::move(result.error())};
    else {
        Diagram d = Diagram::make(*result, schema);
        d.keep(scope);
        state = std::move(d);
    }
    needs_layout = true;
    needs_fit = true;
    selected.reset();
}

void Model::reload() {
    ++token;
    load_started = false;
    progress = std::make_shared<Progress>();
    state = Loading{};
}

}  // namespace er
