// PostgreSQL catalog queries: schemas, databases, the objects of a schema,
// relation details, DDL text, the completion catalog and the version. Every
// query binds its arguments as parameters.
#include <algorithm>

#include "db/postgres.h"
#include "db/postgres_io.h"

namespace db::postgres {

namespace {

using Row = std::vector<std::optional<std::string>>;

// A null cell and an index past the end of the row both become an empty string. Where null has a
// meaning of its own, such as no default or no comment, use opt instead.
std::string text(const Row& r, std::size_t i) { return i < r.size() && r[i] ? *r[i] : std::string(); }
std::optional<std::string> opt(const Row& r, std::size_t i) { return i < r.size() ? r[i] : std::nullopt; }
// Booleans arrive in PostgreSQL's text form, "t" or "f", so null, "f" and a missing cell all read
// as false.
bool flag(const Row& r, std::size_t i) { return text(r, i) == "t"; }
// A null or missing cell gives 0, since strtoul finds no digits in the empty string. The temporary
// string lives to the end of the full expression, which keeps c_str() valid during the call.
Oid oid_of(const Row& r, std::size_t i) { return static_cast<Oid>(std::strtoul(text(r, i).c_str(), nullptr, 10)); }

constexpr const char* kNoRow = "query returned an unexpected number of rows (expected 1, got 0)";

// Runs the queries of one operation on one held request.
class Reader {
public:
    // Begins one request on the session's connection and hands it to the Reader, so the queries of
    // an operation share it. The caller has to call finish() once the last query is done, directly
    // or through done().
    static asio::awaitable<std::expected<Reader, std::string>> open(PgSession s) {
        auto req = co_await Request::begin(s.conn);
        if (!req) co_return std::unexpected(req.error().message);
        co_return Reader(std::move(*req));
    }
    // The SQL is taken by reference and this is a coroutine, so the string must live until the
    // result is there. Callers await the call in the same expression, which keeps temporaries such
    // as cols_head + "false" + cols_tail alive; storing the awaitable and awaiting it later would
    // leave a dangling reference.
    asio::awaitable<std::expected<Table, std::string>> rows(const std::string& sql,
                                                            std::vector<std::optional<std::string>> params) {
        auto r = co_await req_->rows(sql, params);
        if (!r) co_return std::unexpected(r.error().text);
        co_return std::move(*r);
    }
    // For queries that must give exactly one row: another row count is an error, even though the
    // query itself succeeded. The first cell is returned, and a null there comes back as an empty
    // string, not as an error.
    asio::awaitable<std::expected<std::string, std::string>> one(const std::string& sql,
                                                                 std::vector<std::optional<std::string>> params) {
        auto r = co_await rows(sql, std::move(params));
        if (!r) co_return std::unexpected(r.error());
        if (r->size() != 1) co_return std::unexpected(std::string(kNoRow));
        co_return text(r->front(), 0);
    }
    void finish() { req_->finish(); }

private:
    explicit Reader(std::unique_ptr<Request> r) : req_(std::move(r)) {}
    std::unique_ptr<Request> req_;
};

// Finishes the request on every way out that is not an abandoned task.
template <class T>
T done(Reader& r, T value) {
    // The value was computed before the call, so the queries of the operation have ended by now,
    // whether they succeeded or failed. A coroutine destroyed while it waits for a query does not
    // get here.
    r.finish();
    return value;
}

// $1 is the show_system switch: when true, the "or" lets the system schemas through. The backslash
// makes LIKE take the underscore literally instead of as a wildcard. Ordering by the comparison
// with 'public' in descending order puts that schema first, because true sorts after false.
const char* kSchemas =
    "select nspname::text from pg_namespace where has_schema_privilege(oid, 'USAGE') and ($1 or (nspname not in "
    "('pg_catalog', 'information_schema') and nspname not like 'pg\\_toast%' and nspname not like 'pg\\_temp\\_%')) "
    "order by nspname = 'public' desc, nspname";

// Works on a Reader the caller has already opened and leaves finish() to it, so load_catalog can
// run this between its own queries on the same request.
asio::awaitable<std::expected<std::vector<std::string>, std::string>> schemas_in(Reader& r, bool show_system) {
    auto rows = co_await r.rows(kSchemas, arg(show_system ? "true" : "false"));
    if (!rows) co_return std::unexpected(rows.error());
    std::vector<std::string> out;
    for (auto& row : *rows) out.push_back(text(row, 0));
    co_return out;
}

// Collects columns, indexes, checks and keys with one query after another on the caller's Reader.
// The first failure ends it and drops what was read so far. The cells are read by position, so a
// change to a select list has to be matched in the loop below it.
asio::awaitable<std::expected<RelationDetails, std::string>> details_in(Reader& r, Oid relation) {
    std::string oid = std::to_string(relation);
    const std::string cols_head =
        "select a.attname::text, format_type(a.atttypid, a.atttypmod), a.attnotnull, pg_get_expr(d.adbin, d.adrelid), "
        "exists (select 1 from pg_index i where i.indrelid = a.attrelid and i.indisprimary and a.attnum = any(i.indkey)), "
        "col_description(a.attrelid, a.attnum), ";
    // Positive attribute numbers leave out system columns such as ctid. Dropped columns keep their
    // row in pg_attribute and have to be filtered out. facts_in uses the same filter and order,
    // and table_ddl relies on that to pair the two results by index.
    const std::string cols_tail =
        " from pg_attribute a left join pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum "
        "where a.attrelid = $1 and a.attnum > 0 and not a.attisdropped order by a.attnum";
    auto cols = co_await r.rows(cols_head + "a.attidentity in ('a', 'd') or a.attgenerated = 's'" + cols_tail, arg(oid));
    // The second try puts a constant false in the place of the identity and generated test, so a
    // server whose pg_attribute lacks those columns (attgenerated came with PostgreSQL 12) can
    // still answer. Cell 6 exists either way. If this fails too, its error is the one reported.
    if (!cols) cols = co_await r.rows(cols_head + "false" + cols_tail, arg(oid));
    if (!cols) co_return std::unexpected(cols.error());
    RelationDetails d;
    d.dialect = Dialect::Postgres;
    for (auto& row : *cols)
        d.columns.push_back(ColumnInfo{text(row, 0), text(row, 1), flag(row, 2), opt(row, 3), flag(row, 4), opt(row, 5),
                                       flag(row, 6)});

    // The series stops at indnkeyatts, so INCLUDE columns stay out of the list. Asking
    // pg_get_indexdef for one position also covers expressions: an index on (lower(email)) INCLUDE
    // (id) gives the single element lower(email). The predicate is null unless the index is
    // partial.
    auto idx = co_await r.rows(
        "select c.relname::text, pg_get_indexdef(i.indexrelid), i.indisprimary, i.indisunique, "
        "array(select pg_get_indexdef(i.indexrelid, k, true) from generate_series(1, i.indnkeyatts) k)::text[], "
        "pg_get_expr(i.indpred, i.indrelid, true) from pg_index i join pg_class c on c.oid = i.indexrelid "
        "where i.indrelid = $1 order by i.indisprimary desc, c.relname", arg(oid));
    if (!idx) co_return std::unexpected(idx.error());
    for (auto& row : *idx)
        d.indexes.push_back(IndexInfo{text(row, 0), text(row, 1), parse_array(text(row, 4)), opt(row, 5), flag(row, 2),
                                      flag(row, 3)});

    // Contype 'c' is a check and 'x' an exclusion constraint. Both go into the same list, checks
    // first.
    auto checks = co_await r.rows(
        "select conname::text, pg_get_constraintdef(oid) from pg_constraint where conrelid = $1 and contype in ('c','x') "
        "order by contype, conname", arg(oid));
    if (!checks) co_return std::unexpected(checks.error());
    for (auto& row : *checks) d.checks.emplace_back(text(row, 0), text(row, 1));

    // Conkey and confkey hold attribute numbers in key order. WITH ORDINALITY and the ordering by
    // k.o keep that order when the numbers are turned into names; without it, the columns of a
    // composite foreign key could pair up with the wrong referenced ones. Primary keys sort first,
    // then unique, then foreign.
    auto keys = co_await r.rows(
        "select c.conname::text, c.contype::text, pg_get_constraintdef(c.oid), array(select a.attname::text from "
        "unnest(c.conkey) with ordinality k(n, o) join pg_attribute a on a.attrelid = c.conrelid and a.attnum = k.n "
        "order by k.o), case when c.contype = 'f' then c.confrelid::regclass::text end, array(select a.attname::text "
        "from unnest(c.confkey) with ordinality k(n, o) join pg_attribute a on a.attrelid = c.confrelid and a.attnum = "
        "k.n order by k.o), (select n.nspname::text from pg_class rc join pg_namespace n on n.oid = rc.relnamespace "
        "where rc.oid = c.confrelid), (select rc.relname::text from pg_class rc where rc.oid = c.confrelid) from "
        "pg_constraint c where c.conrelid = $1 and c.contype in ('p','u','f') order by case c.contype when 'p' then 0 "
        "when 'u' then 1 else 2 end, c.conname", arg(oid));
    if (!keys) co_return std::unexpected(keys.error());
    for (auto& row : *keys) {
        KeyInfo k;
        k.name = text(row, 0);
        std::string kind = text(row, 1);
        k.kind = kind == "p" ? KeyKind::Primary : kind == "u" ? KeyKind::Unique : KeyKind::Foreign;
        k.definition = text(row, 2);
        k.columns = parse_array(text(row, 3));
        auto ref_cols = parse_array(text(row, 5));
        // Null unless the key is a foreign one, so references stays unset for the others. A key on
        // (a, b) that refers to columns x and y of table t gives "t (x, y)".
        if (auto ref = opt(row, 4)) {
            std::string joined;
            for (std::size_t i = 0; i < ref_cols.size(); ++i) joined += (i ? ", " : "") + ref_cols[i];
            k.references = *ref + " (" + joined + ")";
        }
        // The regclass text above is made for reading: it is quoted where needed and has a schema
        // only when the table is not found through the search path. The target therefore takes the
        // plain schema and table names from cells 6 and 7.
        if (auto table = opt(row, 7)) k.target = FkTarget{text(row, 6), *table, ref_cols};
        d.keys.push_back(std::move(k));
    }
    co_return d;
}

// What relation details don't carry but a CREATE statement needs.
struct TableFacts {
    std::string partition_by;                     // pg_get_partkeydef, for partitioned tables
    std::string server, options;                  // foreign tables
    // The three vectors from here on run parallel to RelationDetails::columns: entry i describes
    // column i.
    std::vector<std::string> identity;            // per column: "", "a" or "d"
    std::vector<bool> stored;                     // per column: a stored generated column
    std::vector<std::string> column_options;      // per column, foreign tables
};

std::string options_text(const std::string& array_text) {
    // "{key=value,...}" as "key 'value', ..."
    std::string out;
    for (auto& item : parse_array(array_text)) {
        // Splits at the first '=', so a value may contain more of them: "filter=a=b" gives the key
        // filter and the value 'a=b'. An item without '=' becomes a key with an empty value.
        auto eq = item.find('=');
        if (!out.empty()) out += ", ";
        out += Dialect(Dialect::Postgres).quote_ident(item.substr(0, eq)) + " " +
               quote_literal(eq == std::string::npos ? "" : item.substr(eq + 1));
    }
    return out;
}

asio::awaitable<std::expected<TableFacts, std::string>> facts_in(Reader& r, Oid relation) {
    std::string oid = std::to_string(relation);
    TableFacts f;
    // The left joins keep the row of a relation that is not a foreign table, with server and
    // options null. Those become empty strings, which table_ddl takes as "no such clause".
    auto rel = co_await r.rows(
        "select case when c.relkind = 'p' then pg_get_partkeydef(c.oid) end, s.srvname::text, ft.ftoptions::text[] "
        "from pg_class c left join pg_foreign_table ft on ft.ftrelid = c.oid left join pg_foreign_server s on "
        "s.oid = ft.ftserver where c.oid = $1", arg(oid));
    if (!rel) co_return std::unexpected(rel.error());
    // No row means that the relation is gone; the fields then stay empty and this is not an error.
    if (!rel->empty()) {
        f.partition_by = text(rel->front(), 0);
        f.server = text(rel->front(), 1);
        f.options = options_text(text(rel->front(), 2));
    }
    // Same filter and order as the column query in details_in. Changing one without the other
    // would attach identity or options to the wrong column.
    auto cols = co_await r.rows(
        "select a.attidentity::text, a.attgenerated::text = 's', a.attfdwoptions::text[] from pg_attribute a "
        "where a.attrelid = $1 and a.attnum > 0 and not a.attisdropped order by a.attnum", arg(oid));
    if (!cols) co_return std::unexpected(cols.error());
    for (auto& row : *cols) {
        f.identity.push_back(text(row, 0));
        f.stored.push_back(flag(row, 1));
        f.column_options.push_back(options_text(text(row, 2)));
    }
    co_return f;
}

// Identity, stored generated columns, partitioning and foreign-table options
// go into the shared writer's extra clauses; column comments follow it.
std::string table_ddl(const DbObject& o, const RelationDetails& d, const TableFacts& f) {
    Dialect pg(Dialect::Postgres);
    std::string q = pg.quote_ident(o.schema) + "." + pg.quote_ident(o.name);
    bool foreign = o.kind == ObjKind::ForeignTable;
    TableExtras x;
    if (foreign) x.head = "CREATE FOREIGN TABLE";
    for (std::size_t i = 0; i < d.columns.size(); ++i) {
        auto& c = d.columns[i];
        // The size checks cover the case where the two column queries returned different counts,
        // for example because a column was added between them. Such a column is written without
        // its extra clauses.
        std::string identity = i < f.identity.size() ? f.identity[i] : "";
        bool stored = i < f.stored.size() && f.stored[i];
        std::string options;
        if (foreign && i < f.column_options.size() && !f.column_options[i].empty())
            options = " OPTIONS (" + f.column_options[i] + ")";
        // One entry is pushed per column, empty when there is nothing to add, so positions keep
        // matching d.columns.
        x.column_options.push_back(std::move(options));
        std::string own;
        if (identity == "a") own = " GENERATED ALWAYS AS IDENTITY";
        else if (identity == "d") own = " GENERATED BY DEFAULT AS IDENTITY";
        else if (stored && c.default_) own = " GENERATED ALWAYS AS (" + *c.default_ + ") STORED";
        x.column_defaults.push_back(std::move(own));
    }
    // The text from pg_get_partkeydef starts with the strategy, as in "RANGE (created_at)", so it
    // fits straight after PARTITION BY.
    if (!f.partition_by.empty()) x.table_clauses = " PARTITION BY " + f.partition_by;
    if (foreign && !f.server.empty()) {
        x.table_clauses += "\nSERVER " + pg.quote_ident(f.server);
        if (!f.options.empty()) x.table_clauses += "\nOPTIONS (" + f.options + ")";
    }
    bool first = true;
    for (auto& c : d.columns) {
        if (!c.comment) continue;
        // The first comment is set off from the CREATE statement by a blank line; later ones
        // follow on the next line.
        x.tail += (first ? "\n\n" : "\n");
        first = false;
        x.tail += "COMMENT ON COLUMN " + q + "." + pg.quote_ident(c.name) + " IS " + quote_literal(*c.comment) + ";";
    }
    return create_table_text(pg, o.schema, o, d, x);
}

}  // namespace

asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_schemas(PgSession s, bool show_system) {
    auto r = co_await Reader::open(s);
    if (!r) co_return std::unexpected(r.error());
    co_return done(*r, co_await schemas_in(*r, show_system));
}

asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_databases(PgSession s, bool show_all,
                                                                                     bool show_templates) {
    auto r = co_await Reader::open(s);
    if (!r) co_return std::unexpected(r.error());
    // Without show_all the answer is just the connected database, and show_templates has no
    // effect.
    if (!show_all) {
        auto one = co_await r->one("select current_database()::text", no_args());
        // Finished before the result is looked at, so the error path releases the request too.
        r->finish();
        if (!one) co_return std::unexpected(one.error());
        co_return std::vector<std::string>{*one};
    }
    // datallowconn leaves out databases that accept no connections, which by default includes
    // template0 even when templates are asked for. template1 depends on $1.
    auto rows = co_await r->rows(
        "select datname::text from pg_database where datallowconn and ($1 or not datistemplate) and "
        "has_database_privilege(datname, 'CONNECT') order by datname", arg(show_templates ? "true" : "false"));
    r->finish();
    if (!rows) co_return std::unexpected(rows.error());
    std::vector<std::string> out;
    for (auto& row : *rows) out.push_back(text(row, 0));
    co_return out;
}

asio::awaitable<std::expected<SchemaObjects, std::string>> list_objects(PgSession s, std::string schema) {
    auto r = co_await Reader::open(s);
    if (!r) co_return std::unexpected(r.error());
    // The lambda is a coroutine that reaches r, schema and its own captures by reference. Keeping
    // it in a named local and awaiting it below ensures they outlive it. It also lets the early
    // error returns inside pass through the one done() call.
    auto body = [&]() -> asio::awaitable<std::expected<SchemaObjects, std::string>> {
        SchemaObjects groups;
        // The order of the labels is what the numbers passed to add() refer to: 0 is tables, 5
        // functions, 6 procedures, 7 types. A group inserted in the middle shifts them. All groups
        // are created up front, so empty ones are in the result too.
        for (auto label : {group::tables, group::views, group::mat_views, group::foreign_tables, group::sequences,
                           group::functions, group::procedures, group::types})
            groups.push_back(ObjectGroup{std::string(label), {}});
        auto add = [&](std::size_t g, DbObject o) { groups[g].objects.push_back(std::move(o)); };

        // Partitions are left out by relispartition; their partitioned parent stands for them.
        auto rels = co_await r->rows(
            "select c.oid, c.relname::text, c.relkind::text, c.reltuples::float8, obj_description(c.oid, 'pg_class') "
            "from pg_class c join pg_namespace n on n.oid = c.relnamespace where n.nspname = $1 and c.relkind in "
            "('r','p','v','m','f','S') and not c.relispartition order by c.relname", arg(schema));
        if (!rels) co_return std::unexpected(rels.error());
        for (auto& row : *rels) {
            // The kind starts as Sequence, which is why the last branch below, reached for relkind
            // 'S', sets nothing.
            DbObject o{schema, text(row, 1), "", opt(row, 4), oid_of(row, 0), ObjKind::Sequence};
            std::string kind = text(row, 2);
            double estimate = std::strtod(text(row, 3).c_str(), nullptr);
            // The comma operator runs left to right, so kind and detail are set before the object
            // is moved into its group.
            if (kind == "r") o.kind = ObjKind::Table, o.detail = estimate_detail(estimate), add(0, std::move(o));
            else if (kind == "p") o.kind = ObjKind::PartitionedTable, o.detail = "partitioned", add(0, std::move(o));
            else if (kind == "v") o.kind = ObjKind::View, add(1, std::move(o));
            else if (kind == "m") o.kind = ObjKind::MatView, o.detail = estimate_detail(estimate), add(2, std::move(o));
            else if (kind == "f") o.kind = ObjKind::ForeignTable, add(3, std::move(o));
            else add(4, std::move(o));
        }

        // Prokind 'f' and 'p' leave out aggregates and window functions; pg_get_functiondef, which
        // object_ddl calls for these objects, rejects aggregates. Ordering by output column 4, the
        // argument list, gives overloads of one name a steady order.
        auto procs = co_await r->rows(
            "select p.oid, p.proname::text, p.prokind::text, pg_get_function_identity_arguments(p.oid), "
            "coalesce(pg_get_function_result(p.oid), ''), obj_description(p.oid, 'pg_proc') from pg_proc p join "
            "pg_namespace n on n.oid = p.pronamespace where n.nspname = $1 and p.prokind in ('f','p') order by "
            "p.proname, 4", arg(schema));
        if (!procs) co_return std::unexpected(procs.error());
        for (auto& row : *procs) {
            std::string result = text(row, 4);
            // A function taking "a integer" and returning text shows as "(a integer) → text". A
            // procedure has no result type, so the arrow is dropped.
            std::string detail = "(" + text(row, 3) + ")" + (result.empty() ? "" : " → " + result);
            bool proc = text(row, 2) == "p";
            add(proc ? 6 : 5, DbObject{schema, text(row, 1), detail, opt(row, 5), oid_of(row, 0),
                                       proc ? ObjKind::Procedure : ObjKind::Function});
        }

        // Each table and view has a composite row type of its own in pg_type. The test for relkind
        // 'c' keeps just the composites made with CREATE TYPE.
        auto types = co_await r->rows(
            "select t.oid, t.typname::text, t.typtype::text, obj_description(t.oid, 'pg_type') from pg_type t join "
            "pg_namespace n on n.oid = t.typnamespace where n.nspname = $1 and t.typtype in ('e','c','d','r') and "
            "(t.typtype <> 'c' or exists (select 1 from pg_class c where c.oid = t.typrelid and c.relkind = 'c')) "
            "order by t.typname", arg(schema));
        if (!types) co_return std::unexpected(types.error());
        for (auto& row : *types) {
            std::string t = text(row, 2);
            std::string detail = t == "c" ? "composite" : t == "d" ? "domain" : t == "e" ? "enum" : t == "r" ? "range" : "";
            add(7, DbObject{schema, text(row, 1), detail, opt(row, 3), oid_of(row, 0), ObjKind::Type});
        }
        co_return groups;
    };
    co_return done(*r, co_await body());
}

asio::awaitable<std::expected<RelationDetails, std::string>> relation_details(PgSession s, Oid relation) {
    auto r = co_await Reader::open(s);
    if (!r) co_return std::unexpected(r.error());
    co_return done(*r, co_await details_in(*r, relation));
}

// Sequences and types get a query that looks the object up instead of a CREATE statement, and
// indexes and triggers get an empty text. Those cases return before a request is opened; the rest
// read the definition from the server.
asio::awaitable<std::expected<std::string, std::string>> object_ddl(PgSession s, DbObject o) {
    Dialect pg(Dialect::Postgres);
    std::string q = pg.quote_ident(o.schema) + "." + pg.quote_ident(o.name);
    std::string oid = std::to_string(o.oid);
    switch (o.kind) {
    case ObjKind::Sequence:
        co_return "SELECT * FROM pg_sequences WHERE schemaname = " + quote_literal(o.schema) +
            " AND sequencename = " + quote_literal(o.name) + ";";
    case ObjKind::Type: co_return "SELECT format_type(" + oid + ", NULL), * FROM pg_type WHERE oid = " + oid + ";";
    case ObjKind::Index:
    case ObjKind::Trigger: co_return std::string();
    default: break;
    }
    auto r = co_await Reader::open(s);
    if (!r) co_return std::unexpected(r.error());
    auto body = [&]() -> asio::awaitable<std::expected<std::string, std::string>> {
        switch (o.kind) {
        case ObjKind::View:
        case ObjKind::MatView: {
            // pg_get_viewdef also has a form that takes a name as text, so the cast is needed to
            // pick the one for an oid.
            auto def = co_await r->one("select pg_get_viewdef($1::oid, true)", arg(oid));
            if (!def) co_return def;
            // PostgreSQL has no OR REPLACE for materialized views, hence the two different heads.
            co_return (o.kind == ObjKind::View ? "CREATE OR REPLACE VIEW " : "CREATE MATERIALIZED VIEW ") + q + " AS\n" + *def;
        }
        case ObjKind::Function:
        case ObjKind::Procedure: co_return co_await r->one("select pg_get_functiondef($1::oid)", arg(oid));
        // Tables, partitioned tables and foreign tables end up here. Both reads run on the same
        // Reader, and their results are combined by column position.
        default: {
            auto d = co_await details_in(*r, o.oid);
            if (!d) co_return std::unexpected(d.error());
            auto f = co_await facts_in(*r, o.oid);
            if (!f) co_return std::unexpected(f.error());
            co_return table_ddl(o, *d, *f);
        }
        }
    };
    co_return done(*r, co_await body());
}

asio::awaitable<std::expected<complete::Catalog, std::string>> load_catalog(PgSession s, bool show_system) {
    auto r = co_await Reader::open(s);
    if (!r) co_return std::unexpected(r.error());
    auto body = [&]() -> asio::awaitable<std::expected<complete::Catalog, std::string>> {
        complete::Catalog cat;
        cat.dialect = Dialect::Postgres;
        // Gives one row per column, sorted by schema, table and attribute number. The left join
        // keeps a table without columns, as a single row whose column cells are null.
        auto rows = co_await r->rows(
            "select n.nspname::text, c.relname::text, c.relkind::text, a.attname::text, format_type(a.atttypid, "
            "a.atttypmod) from pg_class c join pg_namespace n on n.oid = c.relnamespace left join pg_attribute a on "
            "a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped where c.relkind in ('r','p','v','m','f') and "
            "not c.relispartition and has_schema_privilege(n.oid, 'USAGE') and ($1 or (n.nspname not in "
            "('pg_catalog', 'information_schema') and n.nspname not like 'pg\\_%')) order by 1, 2, a.attnum", arg(show_system ? "true" : "false"));
        if (!rows) co_return std::unexpected(rows.error());
        for (auto& row : *rows) {
            std::string schema = text(row, 0), name = text(row, 1);
            // The sort puts the rows of a table next to each other, so comparing with the last
            // table added is enough to start a new one. Two rows for public.a and then one for
            // public.b give two tables, with two columns and one.
            if (cat.tables.empty() || cat.tables.back().schema != schema || cat.tables.back().name != name) {
                std::string kind = text(row, 2);
                cat.tables.push_back(complete::Table{schema, name, {}, kind.empty() ? 'r' : kind[0]});
            }
            // The null cells of a table without columns are skipped here, so it is listed with an
            // empty column list.
            if (row.size() > 4 && row[3] && row[4]) cat.tables.back().columns.emplace_back(*row[3], *row[4]);
        }
        auto schemas = co_await schemas_in(*r, show_system);
        if (!schemas) co_return std::unexpected(schemas.error());
        cat.schemas = std::move(*schemas);
        // Passing false leaves out schemas that are searched implicitly, such as pg_catalog.
        // Schemas that are named in search_path but don't exist are missing as well.
        auto path = co_await r->one("select current_schemas(false)::text[]", no_args());
        if (!path) co_return std::unexpected(path.error());
        cat.search_path = parse_array(*path);
        co_return cat;
    };
    co_return done(*r, co_await body());
}

asio::awaitable<std::expected<std::string, std::string>> server_version(PgSession s) {
    auto r = co_await Reader::open(s);
    if (!r) co_return std::unexpected(r.error());
    co_return done(*r, co_await r->one("select version()", no_args()));
}

}  // namespace db::postgres
