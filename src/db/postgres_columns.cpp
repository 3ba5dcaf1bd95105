// Where the columns of a PostgreSQL result come from: value kinds by type
// (domains unwrapped), and for columns the server traces to a table, the
// table, the column and the key that lets a grid edit find its row. The
// trace is the result's own row description (table oid and attribute
// number per column), so no statement is matched up or prepared again.
#include <algorithm>
#include <map>
#include <set>

#include "db/postgres.h"
#include "db/postgres_io.h"
#include "db/edit.h"

namespace db::postgres {

namespace {

constexpr const char* kComputed = "it's computed, not a table column";
constexpr const char* kNoKey = "its table's primary key isn't in the result";
constexpr const char* kKeyless = "its table has no primary key";

std::string oid_array(const std::vector<Oid>& oids) {
    std::string out = "{";
    for (std::size_t i = 0; i < oids.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(oids[i]);
    }
    return out + "}";
}

Oid to_oid(const std::optional<std::string>& v) { return v ? static_cast<Oid>(std::strtoul(v->c_str(), nullptr, 10)) : 0; }

// Kinds of the types no built-in rule knows: one catalog query that
// unwraps domains (over domains) to their base type.
asio::awaitable<std::map<Oid, ValueKind>> catalog_kinds(Request& req, const std::vector<Oid>& types) {
    std::map<Oid, ValueKind> out;
    auto rows = co_await req.rows(
        "with recursive d(start, cur, depth) as (select o, o, 0 from unnest($1::oid[]) o union all "
        "select d.start, t.typbasetype, d.depth + 1 from d join pg_type t on t.oid = d.cur "
        "where t.typtype = 'd' and d.depth < 100) "
        "select d.start, t.oid, t.typtype::text, t.typname::text from d join pg_type t on t.oid = d.cur "
        "where t.typtype <> 'd'", arg(oid_array(types)));
    if (!rows) co_return out;
    for (auto& r : *rows) {
        if (r.size() < 4) continue;
        Oid start = to_oid(r[0]), base = to_oid(r[1]);
        ValueKind k = ValueKind::Other;
        if (r[2] == "e" || r[3] == "citext") k = ValueKind::Text;
        else if (auto b = builtin_kind(base)) k = *b;
        out[start] = k;
    }
    co_return out;
}

}  // namespace

// ---- column metadata ----

asio::awaitable<ColumnMeta> column_meta_in(Request& req, const std::string& statement,
                                           const std::vector<ColumnSource>& columns) {
    ColumnMeta meta;
    std::size_t n = columns.size();

    std::vector<Oid> unknown;
    for (auto& c : columns)
        if (!builtin_kind(c.type) && std::find(unknown.begin(), unknown.end(), c.type) == unknown.end())
            unknown.push_back(c.type);
    std::map<Oid, ValueKind> looked_up;
    if (!unknown.empty()) looked_up = co_await catalog_kinds(req, unknown);
    for (auto& c : columns) {
        if (auto b = builtin_kind(c.type)) meta.kinds.push_back(*b);
        else if (auto it = looked_up.find(c.type); it != looked_up.end()) meta.kinds.push_back(it->second);
        else meta.kinds.push_back(ValueKind::Other);
    }

    auto has_source = [&](std::size_t i) { return columns[i].table != 0 && columns[i].column > 0; };
    std::vector<EditEntry> edit;
    std::vector<std::optional<std::uint32_t>> marks(n);
    std::vector<Oid> tables;
    for (std::size_t i = 0; i < n; ++i) {
        edit.emplace_back(std::string(has_source(i) ? kNoKey : kComputed));
        if (has_source(i) && std::find(tables.begin(), tables.end(), columns[i].table) == tables.end())
            tables.push_back(columns[i].table);
    }
    if (tables.empty()) {
        meta.key_positions = std::move(marks);
        meta.edit = std::move(edit);
        co_return meta;
    }

    std::string arr = oid_array(tables);
    auto rels = co_await req.rows(
        "select c.oid, format('%I.%I', n.nspname, c.relname), c.relkind::text, n.nspname::text, c.relname::text "
        "from pg_class c join pg_namespace n on n.oid = c.relnamespace where c.oid = any($1::oid[])", arg(arr));
    if (!rels) co_return meta;
    auto atts = co_await req.rows(
        "select attrelid, attnum, quote_ident(attname) from pg_attribute where attrelid = any($1::oid[]) and attnum > 0", arg(arr));
    if (!atts) co_return meta;
    auto keys = co_await req.rows("select indrelid, indkey::int2[] from pg_index where indisprimary and indrelid = any($1::oid[])", arg(arr));
    if (!keys) co_return meta;

    struct Rel {
        std::string qualified, kind, schema, name;
    };
    std::map<Oid, Rel> rel_map;
    for (auto& r : *rels)
        if (r.size() >= 5) rel_map[to_oid(r[0])] = Rel{r[1].value_or(""), r[2].value_or(""), r[3].value_or(""), r[4].value_or("")};
    std::map<std::pair<Oid, int>, std::string> att_map;
    for (auto& r : *atts)
        if (r.size() >= 3 && r[2]) att_map[{to_oid(r[0]), std::atoi(r[1].value_or("0").c_str())}] = *r[2];
    auto reads = edit::table_reads(statement, Dialect::Postgres);

    // A table that declares no key can't be helped by adding columns to the
    // query, so it says so rather than asking for its key.
    std::set<Oid> keyed;
    for (auto& k : *keys)
        if (!k.empty()) keyed.insert(to_oid(k[0]));
    for (auto& [oid, rel] : rel_map) {
        if (keyed.contains(oid) || (rel.kind != "r" && rel.kind != "p")) continue;
        for (std::size_t i = 0; i < n; ++i)
            if (has_source(i) && columns[i].table == oid) edit[i] = std::string(kKeyless);
    }

    for (auto& k : *keys) {
        if (k.size() < 2 || !k[1]) continue;
        Oid table = to_oid(k[0]);
        std::vector<int> key_cols;
        for (auto& e : parse_array(*k[1])) key_cols.push_back(std::atoi(e.c_str()));
        std::vector<std::size_t> found;
        for (int kc : key_cols) {
            for (std::size_t i = 0; i < n; ++i)
                if (has_source(i) && columns[i].table == table && columns[i].column == kc) {
                    found.push_back(i);
                    break;
                }
        }
        if (found.size() != key_cols.size() || key_cols.empty()) continue;
        auto index = static_cast<std::uint32_t>(std::find(tables.begin(), tables.end(), table) - tables.begin());
        for (std::size_t p = 0; p < found.size(); ++p) marks[found[p]] = 1000 * index + static_cast<std::uint32_t>(p);
        auto rel = rel_map.find(table);
        if (rel == rel_map.end()) continue;
        if (rel->second.kind != "r" && rel->second.kind != "p") continue;
        if (auto reason = edit::read_once(reads, rel->second.schema, rel->second.name)) {
            for (std::size_t i = 0; i < n; ++i)
                if (has_source(i) && columns[i].table == table) edit[i] = *reason;
            continue;
        }
        std::vector<std::pair<std::string, std::size_t>> key;
        bool named = true;
        for (std::size_t p = 0; p < key_cols.size() && named; ++p) {
            auto a = att_map.find({table, key_cols[p]});
            if (a == att_map.end()) named = false;
            else key.emplace_back(a->second, found[p]);
        }
        if (!named) continue;
        for (std::size_t i = 0; i < n; ++i) {
            if (!has_source(i) || columns[i].table != table) continue;
            auto a = att_map.find({table, columns[i].column});
            if (a == att_map.end()) continue;
            edit[i] = std::make_shared<const EditTarget>(EditTarget{rel->second.qualified, a->second, key});
        }
    }
    edit::refuse_inexact_keys(Dialect::Postgres, meta.kinds, edit);
    meta.key_positions = std::move(marks);
    meta.edit = std::move(edit);
    co_return meta;
}

asio::awaitable<ColumnMeta> column_meta(PgSession s, std::string statement, std::vector<ColumnSource> columns) {
    auto req = co_await Request::begin(s.conn);
    if (!req) co_return ColumnMeta{};
    auto meta = co_await column_meta_in(**req, statement, columns);
    (*req)->finish();
    co_return meta;
}

// ---- arrays ----

std::vector<std::string> parse_array(std::string_view text) {
    std::vector<std::string> out;
    // Arrays not based at 1 carry their bounds first: "[0:1]={1,2}".
    if (!text.empty() && text.front() == '[') {
        auto eq = text.find('=');
        text = eq == std::string_view::npos ? std::string_view{} : text.substr(eq + 1);
    }
    if (text.size() < 2 || text.front() != '{') return out;
    std::size_t i = 1;
    while (i < text.size() && text[i] != '}') {
        std::string item;
        bool quoted = false;
        if (text[i] == '"') {
            quoted = true;
            ++i;
            while (i < text.size() && text[i] != '"') {
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                item += text[i++];
            }
            ++i;  // closing quote
        } else {
            while (i < text.size() && text[i] != ',' && text[i] != '}') item += text[i++];
        }
        if (!quoted && item == "NULL") item.clear();
        out.push_back(std::move(item));
        if (i < text.size() && text[i] == ',') ++i;
    }
    return out;
}

}  // namespace db::postgres
