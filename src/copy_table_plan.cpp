// The plan of one copy: its columns, the copy's table design, the checks
// that block a start, paging of the source and the statements of the copy.
#include <algorithm>
#include "copy_table_text.h"

#include "copy_table.h"
#include "db/error.h"
#include "strutil.h"

namespace copy_table {

using namespace strutil;

using table_designer::Design;

namespace {

// The match is exact, case included, so names must come as the catalog spells them.
bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

// The first `max` characters (not bytes) of a UTF-8 text.
std::string cut_chars(std::string s, std::size_t max) {
    // i counts bytes and chars counts characters. Bytes of the form 10xxxxxx continue a character
    // and are skipped along with its first byte, so the cut never splits one: with max 1, "éa"
    // keeps both bytes of "é" and drops the "a".
    std::size_t i = 0, chars = 0;
    while (i < s.size() && chars < max) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ++chars;
    }
    s.resize(i);
    return s;
}

// An index's column as the catalog lists it: a name the engine quotes
// ("dec" on PostgreSQL) comes in its quotes, and stands for the bare name.
std::string index_column(std::string_view entry) {
    const std::string_view e = trim(entry);
    // A single character can't be both an opening and a closing quote, so it is returned as it is.
    if (e.size() < 2) return std::string(e);
    const char open = e.front(), close = open == '[' ? ']' : open;
    // An entry that isn't wrapped in a matching pair comes back unchanged apart from the trim.
    // index_specs relies on this: an unchanged entry may be an expression, while a changed one was
    // a quoted name.
    if ((open != '"' && open != '`' && open != '[') || e.back() != close) return std::string(e);
    std::string out;
    // Walks what lies between the outer quotes. "a""b" gives a"b, while "a" || "b" also starts and
    // ends with a quote but meets a lone one after the a, so it is returned whole.
    for (std::size_t i = 1; i + 1 < e.size(); ++i) {
        if (e[i] == close) {
            // Inside, the closing quote comes doubled; anything else is no
            // single name.
            if (i + 2 >= e.size() || e[i + 1] != close) return std::string(e);
            ++i;
        }
        out += e[i];
    }
    return out;
}

// Compares the action exactly with the list; one that isn't in it becomes ddl::no_action.
std::string_view no_action_unless(std::string_view action, std::initializer_list<std::string_view> kept) {
    return std::ranges::find(kept, action) != kept.end() ? action : ddl::no_action;
}

}  // namespace

// Starts with a copy inside the same engine and schema, with the table "orders" proposed as
// "orders_copy". Foreign keys start switched off for ODBC and MongoDB sources.
CopyPlan CopyPlan::make(Dialect source, std::string schema, std::string table, std::string comment,
                        db::RelationDetails details) {
    CopyPlan p{.source_schema = schema,
               .source_table = table,
               .target_schema = schema,
               .target_table = fill("{}_copy", table),
               .comment = std::move(comment),
               .details = std::move(details),
               .copy_foreign_keys = source != Dialect::Odbc && source != Dialect::Mongo,
               .source_dialect = source,
               .target_dialect = source};
    // Comes last because translated_columns reads the details and both dialects from p. The result
    // is stored, so a later change of target_dialect doesn't reach the columns until they are
    // translated again.
    p.columns = p.translated_columns();
    return p;
}

std::string CopyPlan::target_trimmed() const { return std::string(trim(target_table)); }

ddl::Target CopyPlan::target() const { return {target_schema, target_trimmed(), target_dialect}; }

std::string CopyPlan::table_sql() const { return mock_data::qualified(target_dialect, target_schema, target_trimmed()); }

// The pointers lead into columns and die when that vector is changed or reallocated. The order
// given here is shared by the SELECT list, the INSERT list, the literal rules and the key position
// from paging, so these must keep using this method.
std::vector<const CopyColumn*> CopyPlan::inserted() const {
    std::vector<const CopyColumn*> out;
    for (const auto& c : columns)
        if (!c.generated) out.push_back(&c);
    return out;
}

// Works from the catalog details, not from the current columns, and returns a fresh list, so edits
// made to columns are not carried into it.
std::vector<CopyColumn> CopyPlan::translated_columns() const {
    const Dialect src = source_dialect, tgt = target_dialect;
    const std::vector<std::string> pk = details.primary_key_columns();
    std::vector<CopyColumn> out;
    for (const auto& info : details.columns) {
        CopyColumn c{.source_name = info.name, .source_type = strip_identity(info.data_type)};
        // Tells translate_type that a key or index uses the column, which matters for the choice
        // of type: MySQL, for one, can't index a TEXT column without a prefix length.
        bool keyed = std::ranges::any_of(details.keys, [&](const db::KeyInfo& k) { return contains(k.columns, info.name); }) ||
                     std::ranges::any_of(details.indexes,
                                         [&](const db::IndexInfo& i) { return contains(i.columns, info.name); });
        c.target_type = translate_type(c.source_type, src, tgt, keyed);
        const std::string def = info.default_ ? *info.default_ : "";
        const std::string def_lower = ascii_lower(def);
        // An auto-numbered key must be the table's whole primary key and an integer, with a
        // default drawn from a sequence or a generated flag in the catalog. An id with
        // nextval('orders_id_seq') qualifies; the same column inside a key of (id, line) does not.
        const bool auto_key = (def_lower.contains("nextval") || def_lower.contains("iseq$$") || info.generated) &&
                              pk.size() == 1 && pk[0] == info.name &&
                              mock_data::class_of(c.source_type) == Class::Integer;
        if (auto_key) {
            if (tgt == Dialect::Postgres || tgt == Dialect::MySql || tgt == Dialect::Oracle || tgt == Dialect::MsSql)
                c.auto_number = true;
            else if (tgt == Dialect::Sqlite)
                c.target_type = "INTEGER";
        }
        // SQL Server fills rowversion and computed columns itself and refuses inserted values, so
        // they are marked generated and inserted() leaves them out. For other pairs of engines the
        // flag stays unset and the values are copied like ordinary data.
        if (src == Dialect::MsSql && tgt == Dialect::MsSql) {
            std::string b = base(c.source_type);
            c.generated = b == "timestamp" || b == "rowversion" ||
                          ascii_lower(trim(info.data_type)).starts_with("as ");
        }
        // A default that can't be translated becomes empty. notes() finds it by comparing this
        // empty text with the source's default.
        if (info.default_)
            c.default_ = translate_default(*info.default_, src, tgt, mock_data::class_of(c.target_type)).value_or("");
        // MySQL takes a default on a TEXT, BLOB or JSON column only as an expression in
        // parentheses, so 'x' becomes ('x'). Defaults that already come from MySQL are left alone.
        if (tgt == Dialect::MySql && src != Dialect::MySql && !c.default_.empty()) {
            std::string b = base(c.target_type);
            if (b.ends_with("text") || b.ends_with("blob") || b == "json") c.default_ = fill("({})", c.default_);
        }
        if (tgt == Dialect::Mongo) {
            // A primary key of one column becomes MongoDB's _id. The columns of a longer key keep
            // their own folded names, since _id is a single field.
            c.target_name = pk.size() == 1 && pk[0] == info.name ? "_id" : fold_name(info.name, src, tgt);
            c.default_.clear();
        } else {
            c.target_name = fold_name(info.name, src, tgt);
        }
        c.comment = info.comment.value_or("");
        c.not_null = info.not_null && !c.generated;
        c.primary_key = contains(pk, info.name);
        out.push_back(std::move(c));
    }
    return out;
}

// All or nothing: one name without a column gives nullopt, and the callers then skip that key or
// index instead of building it on fewer columns. The result keeps the order of the names, which
// matters for composite keys and indexes.
std::optional<std::vector<std::string>> CopyPlan::mapped_all(const std::vector<std::string>& names) const {
    std::vector<std::string> out;
    for (const auto& n : names) {
        auto it = std::ranges::find(columns, n, &CopyColumn::source_name);
        if (it == columns.end()) return std::nullopt;
        out.push_back(it->target_name);
    }
    return out;
}

// Derives names for the copy's indexes and constraints so that they don't collide with the
// source's. With folding that changes nothing, copying orders to orders_copy turns orders_date_idx
// into orders_copy_date_idx, and by_date, which lacks the table's name, into orders_copy_by_date.
std::string CopyPlan::object_name(std::string_view name) const {
    const std::string folded = fold_name(name, source_dialect, target_dialect);
    const std::string table = fold_name(source_table, source_dialect, target_dialect);
    const std::string target = target_trimmed();
    // The copy bears the source's own name, which problem() allows in another place, so the names
    // of its objects can stay too.
    if (iequals_ascii(target, table)) return folded;
    std::string out;
    // The search ignores case, but the pieces are cut from the folded name itself. That works
    // because lowering ASCII letters keeps byte positions. An empty table name would match at 0,
    // so it is ruled out first.
    auto at = table.empty() ? std::string::npos : ascii_lower(folded).find(ascii_lower(table));
    if (at != std::string::npos)
        out = fill("{}{}{}", folded.substr(0, at), target, folded.substr(at + table.size()));
    else
        out = fill("{}_{}", target, folded);
    std::size_t limit = target_dialect == Dialect::Postgres ? 63 : target_dialect == Dialect::MySql ? 64 : 128;
    return cut_chars(std::move(out), limit);
}

Design CopyPlan::design() const {
    Design d = Design::new_table(target_dialect, target_schema);
    d.name = target_trimmed();
    d.comment = comment;
    // Clears whatever columns a new design starts with, so that it holds just those of the plan.
    d.columns.clear();
    for (const auto& c : columns) {
        table_designer::Col col;
        col.name = c.target_name;
        col.data_type = c.target_type;
        // The engine numbers this column itself, so a default translated from the source, such as
        // a call on its sequence, must not stand beside that.
        col.default_ = c.auto_number ? "" : c.default_;
        col.comment = c.comment;
        col.not_null = c.not_null;
        col.primary_key = c.primary_key;
        col.auto_number = c.auto_number;
        d.columns.push_back(std::move(col));
    }
    // Reads the source table as a design too, to get its keys and checks in the form that the
    // copy's design takes.
    const Design source = Design::from_table(source_dialect, source_schema, source_table, std::nullopt, details);
    for (const auto& k : source.keys) {
        // Primary keys travel as flags on the columns, and foreign keys are added separately, so
        // this loop takes the unique ones.
        if (k.def.kind != db::KeyKind::Unique) continue;
        auto cols = mapped_all(k.def.columns);
        if (!cols) continue;
        table_designer::KeyDef def = k.def;
        def.name = object_name(k.def.name);
        def.columns = std::move(*cols);
        d.keys.push_back({std::move(def), std::nullopt, false});
    }
    // SQLite can't add a foreign key to an existing table, so the keys must be part of CREATE
    // TABLE. For other engines steps() adds them afterwards.
    if (target_dialect == Dialect::Sqlite && copy_foreign_keys) {
        for (auto& spec : foreign_keys_specs()) {
            table_designer::KeyDef def{.name = spec.name,
                                       .kind = db::KeyKind::Foreign,
                                       .columns = spec.columns,
                                       .ref_table = spec.ref_table,
                                       .ref_columns = spec.ref_columns,
                                       .on_delete = spec.on_delete,
                                       .on_update = spec.on_update};
            d.keys.push_back({std::move(def), std::nullopt, false});
        }
    }
    if (copy_checks) {
        for (const auto& c : source.checks) {
            // The expression goes over as written, without translation, and a check without a name
            // stays without one.
            table_designer::CheckDef def{c.def.name.empty() ? "" : object_name(c.def.name), c.def.expr};
            d.checks.push_back({std::move(def), std::nullopt, false});
        }
    }
    return d;
}

// Gives the first reason not to start, or nullopt when there is none. steps() and script() call it
// before they build statements.
std::optional<std::string> CopyPlan::problem() const {
    const std::string name = target_trimmed();
    if (name.empty()) return "Enter a name for the copy";
    // Case is ignored, so "Orders" beside "orders" in the same schema is refused too.
    if (same_place && iequals_ascii(target_schema, source_schema) && iequals_ascii(name, source_table))
        return "The copy needs a name of its own";
    // With same_place set the script copies rows by INSERT ... SELECT, so values needn't be read
    // out over ODBC and this check doesn't apply.
    if (copy_rows && source_dialect == Dialect::Odbc && !same_place &&
        std::ranges::any_of(columns, [](const CopyColumn& c) { return mock_data::class_of(c.source_type) == Class::Binary; }))
        return "Binary columns can't be read whole over ODBC; copy the structure only";
    // MongoDB has its own rules for names and types, so this branch returns without asking the
    // table design.
    if (target_dialect == Dialect::Mongo) {
        if (name.starts_with("system.") || name.contains('$') || name.contains('\0'))
            return fill("MongoDB doesn't allow a collection named {}", name);
        if (source_dialect == Dialect::Mongo) return std::nullopt;
        static constexpr std::string_view types[] = {"string", "int",  "long",   "double", "decimal",
                                                     "bool",   "date", "object", "binData"};
        std::vector<std::string> seen;
        for (const auto& c : columns) {
            // Names are compared after trimming but with their case: "a" and "a " are duplicates,
            // "a" and "A" are two fields.
            std::string field(trim(c.target_name));
            if (field.empty()) return "Every field needs a name";
            if (field.starts_with('$') || field.contains('.'))
                return fill("{}: field names can't start with $ or hold a .", field);
            if (contains(seen, field)) return fill("There are two fields named {}", field);
            seen.push_back(field);
            if (std::ranges::find(types, trim(c.target_type)) == std::end(types))
                return fill("{}: choose a type MongoDB has ({})", field,
                                   "string, int, long, double, decimal, bool, date, object, binData");
        }
        return std::nullopt;
    }
    return design().problem();
}

namespace {

// A default that is NULL alone (MariaDB names it so for every nullable
// column without one): a column without a default gives the same.
bool null_default(std::string_view def) {
    // Peels off outer parentheses and a PostgreSQL cast: (NULL::text) becomes NULL::text, then
    // NULL, and counts as no default. Without a "::", find gives npos and substr keeps the whole
    // text.
    std::string_view t = trim(def);
    while (t.size() >= 2 && t.front() == '(' && t.back() == ')') t = trim(t.substr(1, t.size() - 2));
    return ascii_lower(trim(t.substr(0, t.find("::")))) == "null";
}

}  // namespace

// Compares the source's details with the plan's columns and lists what the copy won't carry over.
// It blocks nothing.
Notes CopyPlan::notes() const {
    Notes n;
    for (const auto& info : details.columns) {
        auto it = std::ranges::find(columns, info.name, &CopyColumn::source_name);
        // A source column that is not among the plan's columns has nothing to report.
        if (it == columns.end()) continue;
        // The source computes this column, but the copy neither numbers nor computes it, so it
        // will hold plain values.
        if (info.generated && !it->auto_number && !it->generated) n.computed.push_back(info.name);
        // Reports a real default that ended up empty. Blank and NULL defaults lose nothing, and an
        // auto-numbered column has its numbering in place of the default.
        if (info.default_ && !is_blank(*info.default_) && !null_default(*info.default_) && it->default_.empty() &&
            !it->auto_number)
            n.dropped_defaults.push_back(info.name);
        const Class cls = mock_data::class_of(it->target_type);
        if (cls == Class::DateTime && has_tz(it->source_type) && !has_tz(it->target_type))
            n.zone_dropped.push_back(info.name);
    }
    return n;
}

// ---- Paging ----

Paging CopyPlan::paging() const {
    // Mode 0 reads the table in one statement, mode 1 continues after the last key seen, and mode
    // 2 counts rows with an offset. The second number is used in mode 1: it is the key's position
    // within inserted(), and so within a row that was read, not within columns.
    auto cols = inserted();
    std::vector<std::size_t> keys;
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (cols[i]->primary_key) keys.push_back(i);
    if (keys.empty() || source_dialect == Dialect::Odbc) return {0, 0};
    if (keys.size() == 1 && mock_data::class_of(cols[keys[0]]->source_type) == Class::Integer) return {1, keys[0]};
    return {2, 0};
}

// The key is placed in the statement as it comes, without quoting, so it must be the text of the
// integer key from the last row read. Without a key the first page is read. Other modes ignore it.
std::string CopyPlan::page_sql(std::optional<std::string_view> key, std::uint64_t offset) const {
    std::string list;
    for (const auto* c : inserted()) {
        if (!list.empty()) list += ", ";
        list += read_expr(source_dialect, c->source_name, c->source_type);
    }
    std::string sql = fill("SELECT {} FROM {}", list, mock_data::qualified(source_dialect, source_schema, source_table));
    const Paging p = paging();
    if (p.mode == 0) return sql;
    std::vector<std::string> order;
    // The order covers the whole primary key, which makes it unique. With ties, rows could change
    // places between two statements and be read twice or missed.
    for (const auto& name : details.primary_key_columns()) order.push_back(mock_data::ident(source_dialect, name));
    if (p.mode == 1) {
        // The WHERE clause already passes over the rows that were read, so an offset on top would
        // skip unread ones. After key 500 the page starts at the first key above 500, whatever
        // gaps there are.
        offset = 0;
        if (key && !order.empty()) sql += fill(" WHERE {} > {}", order[0], *key);
    }
    sql += fill(" ORDER BY {}", join(order, ", "));
    // Oracle and SQL Server have no LIMIT. SQL Server also accepts OFFSET only after an ORDER BY,
    // so the order above must come first.
    if (source_dialect == Dialect::Oracle || source_dialect == Dialect::MsSql)
        sql += fill(" OFFSET {} ROWS FETCH NEXT {} ROWS ONLY", offset, kPageRows);
    else
        sql += fill(" LIMIT {} OFFSET {}", kPageRows, offset);
    return sql;
}

// ---- Statements ----

std::vector<ddl::IndexSpec> CopyPlan::index_specs() const {
    std::vector<ddl::IndexSpec> out;
    if (!copy_indexes || target_dialect == Dialect::Snowflake) return out;
    for (const auto& ix : details.indexes) {
        // Indexes that belong to the primary key or share a constraint's name are skipped, since
        // the key itself brings an index and a second one would double it.
        if (ix.primary) continue;
        if (std::ranges::any_of(details.keys, [&](const db::KeyInfo& k) { return k.name == ix.name; })) continue;
        // SQLite makes these itself for primary key and unique constraints, and reserves names
        // starting with sqlite_ for its own use.
        if (ix.name.starts_with("sqlite_autoindex_")) continue;
        if (source_dialect == Dialect::Sqlite && !ascii_upper(trim(ix.definition)).starts_with("CREATE")) continue;
        std::vector<std::string> names;
        for (const auto& c : ix.columns) names.push_back(index_column(c));
        // Skips indexes on expressions, which have no column to map. lower(name) comes back
        // unchanged from index_column and holds a parenthesis, so it counts as an expression; a
        // quoted "a(b)" loses its quotes, differs from the entry and passes as a name.
        if (std::ranges::any_of(ix.columns, [](const std::string& c) {
                const std::string n = index_column(c);
                return n == c && (c.contains('(') || c.starts_with('<'));
            }))
            continue;
        // The filter's text isn't translated, so a partial index is copied only within one engine.
        // Dropping the filter instead would change the index, and a unique one could then refuse
        // valid rows.
        if (ix.filter && source_dialect != target_dialect) continue;
        auto cols = mapped_all(names);
        if (!cols) continue;
        out.push_back({.name = object_name(ix.name),
                       .columns = std::move(*cols),
                       .predicate = ix.filter.value_or(""),
                       .name_edited = true,
                       .unique = ix.unique});
    }
    return out;
}

// Used in two places: design() puts these keys in the table for SQLite, and steps() turns them
// into statements for other engines. A key is left out when one of its columns has no counterpart
// in the copy.
std::vector<ddl::KeySpec> CopyPlan::foreign_keys_specs() const {
    std::vector<ddl::KeySpec> out;
    const Design source = Design::from_table(source_dialect, source_schema, source_table, std::nullopt, details);
    for (const auto& item : source.keys) {
        const auto& k = item.def;
        if (k.kind != db::KeyKind::Foreign || !k.ref_table) continue;
        auto cols = mapped_all(k.columns);
        if (!cols) continue;
        ddl::KeySpec spec{.name = object_name(k.name), .kind = db::KeyKind::Foreign, .columns = std::move(*cols)};
        const auto& [ref_schema, ref_table] = *k.ref_table;
        // A table that refers to itself must refer to its copy: a manager_id that points to
        // employees.id becomes, in employees_copy, a key on employees_copy.id. The referenced
        // columns are the copy's own, so they go through mapped_all.
        if (iequals_ascii(ref_schema, source_schema) && ref_table == source_table) {
            auto refs = mapped_all(k.ref_columns);
            if (!refs) continue;
            spec.ref_table = std::pair{target_schema, target_trimmed()};
            spec.ref_columns = std::move(*refs);
        } else if (same_place) {
            spec.ref_table = k.ref_table;
            spec.ref_columns = k.ref_columns;
        } else {
            // In another place the key expects the referenced table in the target schema, under
            // its folded name. Its columns are not part of this plan, so their names are folded
            // rather than mapped.
            spec.ref_table = std::pair{target_schema, fold_name(ref_table, source_dialect, target_dialect)};
            for (const auto& c : k.ref_columns) spec.ref_columns.push_back(fold_name(c, source_dialect, target_dialect));
        }
        spec.on_delete = k.on_delete;
        spec.on_update = k.on_update;
        if (target_dialect == Dialect::MsSql) {
            // SQL Server has no RESTRICT; NO ACTION likewise refuses to remove a row that is still
            // referred to.
            if (spec.on_delete == "RESTRICT") spec.on_delete = ddl::no_action;
            if (spec.on_update == "RESTRICT") spec.on_update = ddl::no_action;
        } else if (target_dialect == Dialect::Oracle) {
            // Oracle knows just these two actions for ON DELETE and has no ON UPDATE clause.
            spec.on_delete = no_action_unless(spec.on_delete, {"CASCADE", "SET NULL"});
            spec.on_update = ddl::no_action;
        }
        spec.name_edited = true;
        out.push_back(std::move(spec));
    }
    return out;
}

namespace {

using mock_data::ident;

std::string mysql_names(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + ident(Dialect::MySql, n);
    return out;
}

// COMMENT takes a plain '...' literal only.
std::string mysql_comment(std::string_view text) {
    // Quotes and backslashes are doubled, because MySQL by default reads a backslash as an escape:
    // it's becomes 'it''s', and a\b becomes 'a\\b'.
    std::string out = "'";
    for (char c : trim(text)) {
        out.push_back(c);
        if (c == '\'' || c == '\\') out.push_back(c);
    }
    return out + "'";
}

std::string constraint(std::string_view name) {
    // Without a name the prefix is empty and MySQL names the constraint. Otherwise it ends in a
    // space, so the caller can put the definition right behind it.
    const std::string_view n = trim(name);
    return n.empty() ? "" : fill("CONSTRAINT {} ", ident(Dialect::MySql, n));
}

// The copy's table on MySQL and MariaDB with every name in backquotes (the
// design's statements leave names bare that the server may reserve), in
// utf8mb4 whatever the database's default.
std::string mysql_create(const Design& d, const std::string& table) {
    std::vector<std::string> lines;
    std::vector<std::string> pk;
    for (const auto& c : d.columns) {
        if (c.removed) continue;
        std::string line = fill("{} {}", ident(Dialect::MySql, trim(c.name)), trim(c.data_type));
        if (c.auto_number) line += " AUTO_INCREMENT";
        // MySQL rejects a DEFAULT on an AUTO_INCREMENT column, so the two exclude each other here.
        if (auto def = trim(c.default_); !def.empty() && !c.auto_number) line += fill(" DEFAULT {}", def);
        if (c.not_null || c.primary_key) line += " NOT NULL";
        if (!trim(c.comment).empty()) line += fill(" COMMENT {}", mysql_comment(c.comment));
        if (c.primary_key) pk.emplace_back(trim(c.name));
        lines.push_back(std::move(line));
    }
    // The key is written as a clause of the table and not on a column, so that it can span several
    // columns.
    if (!pk.empty()) lines.push_back(fill("PRIMARY KEY ({})", mysql_names(pk)));
    for (const auto& k : d.keys)
        if (!k.removed && k.def.kind == db::KeyKind::Unique)
            lines.push_back(fill("{}UNIQUE ({})", constraint(k.def.name), mysql_names(k.def.columns)));
    for (const auto& ck : d.checks)
        if (!ck.removed) lines.push_back(fill("{}CHECK ({})", constraint(ck.def.name), trim(ck.def.expr)));
    std::string out = fill("CREATE TABLE {} (\n    {}\n)", table, join(lines, ",\n    "));
    if (!trim(d.comment).empty()) out += fill(" COMMENT = {}", mysql_comment(d.comment));
    return out + " DEFAULT CHARSET=utf8mb4";
}

std::string mysql_index(const ddl::IndexSpec& ix, const std::string& table) {
    return fill("CREATE {}INDEX {} ON {} ({})", ix.unique ? "UNIQUE " : "", ident(Dialect::MySql, trim(ix.name)), table,
                mysql_names(ix.columns));
}

// Reads ref_table without checking it, so the caller must make sure that it is set, as steps()
// does.
std::string mysql_foreign_key(const ddl::KeySpec& k, const std::string& table) {
    std::string out = fill("ALTER TABLE {} ADD CONSTRAINT {} FOREIGN KEY ({}) REFERENCES {} ({})", table,
                           ident(Dialect::MySql, trim(k.name)), mysql_names(k.columns),
                           mock_data::qualified(Dialect::MySql, k.ref_table->first, k.ref_table->second),
                           mysql_names(k.ref_columns));
    // NO ACTION is what MySQL does without a clause, so it isn't written out.
    if (k.on_delete != ddl::no_action) out += fill(" ON DELETE {}", k.on_delete);
    if (k.on_update != ddl::no_action) out += fill(" ON UPDATE {}", k.on_update);
    return out;
}

}  // namespace

// Splits the copy into statements that make the table, statements to run once the rows are in, and
// one that drops the table. Any failure returns its message and no steps.
std::expected<Steps, std::string> CopyPlan::steps() const {
    if (auto p = problem()) return std::unexpected(*p);
    const Design d = design();
    auto create = d.statements();
    if (!create) return std::unexpected(create.error());
    const bool mysql = target_dialect == Dialect::MySql;
    // MySQL's design makes the table in one statement, which is made again
    // with every name quoted.
    if (mysql && create->size() == 1) create->front() = mysql_create(d, table_sql());
    Steps s{.create = std::move(*create)};
    const ddl::Target t = target();
    for (const auto& ix : index_specs()) {
        // This runs for MySQL as well, although its text is then replaced, so an error found here
        // still stops the copy.
        auto sql = ix.sql(t);
        if (!sql) return std::unexpected(sql.error());
        s.after.push_back(mysql ? mysql_index(ix, table_sql()) : std::move(*sql));
    }
    if (copy_foreign_keys && target_dialect != Dialect::Sqlite) {
        for (const auto& k : foreign_keys_specs()) {
            auto sql = k.sql(t);
            if (!sql) return std::unexpected(sql.error());
            s.after.push_back(mysql && k.ref_table ? mysql_foreign_key(k, table_sql()) : std::move(*sql));
        }
    }
    const std::string table = table_sql();
    // The rows bring their own key values, so the numbering has to be told about them. How this is
    // done, and whether before or after the rows, depends on the engine.
    if (auto it = std::ranges::find_if(columns, &CopyColumn::auto_number); it != columns.end()) {
        const std::string col = mock_data::ident(target_dialect, it->target_name);
        switch (target_dialect) {
        case Dialect::Postgres:
            // The false makes the next number exactly the one given: after a highest key of 41 the
            // next is 42, and in an empty table COALESCE gives 0, so it is 1. The function parses
            // its first argument as an identifier, hence the quoted table name inside a literal,
            // but takes the column as plain text.
            s.after.push_back(fill(
                "SELECT setval(pg_get_serial_sequence({}, {}), COALESCE(MAX({}), 0) + 1, false) FROM {}",
                db::quote_literal(table), db::quote_literal(it->target_name), col, table));
            break;
        case Dialect::Oracle:
            // LIMIT VALUE makes Oracle look up the highest number present and go on from there, so
            // this must run after the rows are in.
            s.after.push_back(fill(
                "ALTER TABLE {} MODIFY ({} GENERATED BY DEFAULT AS IDENTITY (START WITH LIMIT VALUE))", table, col));
            break;
        case Dialect::MsSql:
            // The pair holds the statements for before and after the inserts. SQL Server refuses
            // explicit values for an identity column unless this is ON, and allows it for one
            // table per session at a time.
            s.identity_insert = std::pair{fill("SET IDENTITY_INSERT {} ON", table),
                                          fill("SET IDENTITY_INSERT {} OFF", table)};
            break;
        default: break;
        }
    }
    // Strips closing semicolons and spaces, since script() adds its own terminator and Oracle
    // rejects a semicolon at the end of a single statement.
    for (auto& a : s.after) {
        std::string_view v = a;
        while (!v.empty() && (v.back() == ';' || is_space(v.back()))) v.remove_suffix(1);
        a = std::string(v);
    }
    // PURGE keeps the dropped table out of Oracle's recycle bin.
    s.drop = fill("DROP TABLE {}{}", table, target_dialect == Dialect::Oracle ? " PURGE" : "");
    return s;
}

// Gives the text form of the copy. For SQL targets it keeps the order of steps(): the table, then
// the rows, then the indexes, keys and numbering.
std::expected<std::string, std::string> CopyPlan::script() const {
    if (target_dialect == Dialect::Mongo) {
        if (auto p = problem()) return std::unexpected(*p);
        return mongo_script();
    }
    auto s = steps();
    if (!s) return std::unexpected(s.error());
    std::vector<std::string> lines = s->create;
    if (copy_rows)
        lines.push_back(same_place ? insert_select()
                                   : fill("-- The rows of {}, read from the source a page at a time",
                                                 mock_data::qualified(source_dialect, source_schema, source_table)));
    lines.insert(lines.end(), s->after.begin(), s->after.end());
    std::string out;
    for (const auto& l : lines) {
        out += l;
        // A comment line needs no terminator. For SQL Server, GO must stand on a line of its own
        // to end the batch.
        out += l.starts_with("--") ? "\n" : target_dialect == Dialect::MsSql ? ";\nGO\n\n" : ";\n\n";
    }
    return out;
}

// Columns are read by their bare names, without the read_expr that page_sql uses, as the values
// stay in the server. Both lists grow together, so testing one for emptiness is enough to place
// the commas in both.
std::string CopyPlan::insert_select() const {
    std::string targets, sources;
    for (const auto* c : inserted()) {
        if (!targets.empty()) targets += ", ", sources += ", ";
        targets += mock_data::ident(target_dialect, c->target_name);
        sources += mock_data::ident(source_dialect, c->source_name);
    }
    return fill("INSERT INTO {} ({}) SELECT {} FROM {}", table_sql(), targets, sources,
                       mock_data::qualified(source_dialect, source_schema, source_table));
}

std::vector<std::string> CopyPlan::insert_columns() const {
    std::vector<std::string> out;
    for (const auto* c : inserted()) out.push_back(c->target_name);
    return out;
}

LiteralRules CopyPlan::literal_rules() const {
    LiteralRules rules{.target = target_dialect, .columns = {}};
    for (const auto* c : inserted()) {
        // MongoDB field types are first turned into PostgreSQL type names, which class_of can then
        // sort.
        Class from = source_dialect == Dialect::Mongo ? mock_data::class_of(pg_type_of_field(c->source_type))
                                                      : read_class(source_dialect, c->source_type);
        // A BIT(n) column of several bits takes the number its bits make.
        const auto bits = bit_width(target_dialect, c->target_type);
        const Class to = bits && *bits > 1 ? Class::Integer : mock_data::class_of(c->target_type);
        rules.columns.push_back({c->source_name, c->target_type, from, to});
    }
    return rules;
}

std::expected<std::vector<std::string>, std::string> CopyPlan::row_literals(
    const std::vector<std::optional<std::string>>& row) const {
    // The rules are built anew on each call. For many rows, get literal_rules() once and call its
    // row().
    return literal_rules().row(row);
}

namespace {

// cell(i) gives the row's i-th value; n is the number of values it has.
template <class Cell>
std::expected<std::vector<std::string>, std::string> literals_of(const LiteralRules& rules, std::size_t n, Cell cell) {
    std::vector<std::string> out;
    // Stops at the shorter of the two, so a row with more or fewer values than there are rules is
    // never read past its end.
    const std::size_t width = std::min(rules.columns.size(), n);
    out.reserve(width);
    for (std::size_t i = 0; i < width; ++i) {
        const std::optional<std::string_view> value = cell(i);
        // A missing value becomes the keyword NULL and skips the conversion, which keeps it apart
        // from an empty text.
        if (!value) {
            out.emplace_back("NULL");
            continue;
        }
        const auto& c = rules.columns[i];
        auto lit = literal_typed(rules.target, c.target_class, c.target_type, *value, c.source_class);
        // The first value that can't be written fails the whole row, and the message starts with
        // the source column's name.
        if (!lit) return std::unexpected(fill("{}: {}", c.source_name, lit.error()));
        out.push_back(std::move(*lit));
    }
    return out;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> LiteralRules::row(
    const std::vector<std::optional<std::string>>& row) const {
    // The views point into the given row, which outlives them because the literals are built
    // before this call returns.
    return literals_of(*this, row.size(), [&](std::size_t i) -> std::optional<std::string_view> {
        if (!row[i]) return std::nullopt;
        return std::string_view(*row[i]);
    });
}

std::expected<std::vector<std::string>, std::string> LiteralRules::row(const db::Rows& rows, std::size_t at) const {
    return literals_of(*this, rows.width(), [&](std::size_t i) { return rows.cell(at, i); });
}

// Tells whether rows may go through cells() rather than row(). The width must match exactly, since
// cells() reads one value per rule without checking the row's width. A column that is binary on
// both sides rules it out.
bool LiteralRules::cells_fit(std::size_t width) const {
    // These engines' literals of a text are the text in plain quotes.
    if (target != Dialect::DuckDb && target != Dialect::Sqlite && target != Dialect::Postgres) return false;
    if (width != columns.size()) return false;
    return std::ranges::none_of(columns, [](const Column& c) {
        return c.source_class == Class::Binary && c.target_class == Class::Binary;
    });
}

// Appends one row's cells to out. They may view the text in rows or in held, so both must outlive
// out. When a value fails, the cells appended before it stay in out, and the caller has to discard
// them.
std::expected<void, std::string> LiteralRules::cells(const db::Rows& rows, std::size_t at,
                                                     std::vector<db::Cell>& out, std::deque<std::string>& held) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        std::optional<std::string_view> value = rows.cell(at, i);
        if (!value) {
            // An empty cell stands for NULL.
            out.emplace_back();
            continue;
        }
        const auto& c = columns[i];
        // Held where no later one moves it, while the page's cells view it.
        if (c.source_class != Class::Binary)
            if (auto utc = utc_text(target, c.target_class, c.target_type, *value))
                value = held.emplace_back(std::move(*utc));
        auto cell = cell_typed(target, c.target_class, c.target_type, *value, c.source_class);
        if (!cell) return std::unexpected(fill("{}: {}", c.source_name, cell.error()));
        // The conversion worked but gave no cell, meaning that this value can't be passed as one.
        // That is reported as an error, not sent as NULL.
        if (!*cell) return std::unexpected(fill("{}: {}", c.source_name, "the value needs a literal"));
        out.push_back(**cell);
    }
    return {};
}

// Builds a query that counts the rows with a BLOB longer than 2000 bytes: one of 2000 isn't
// counted, one of 2001 is. A NULL BLOB has a NULL length and doesn't count. Without BLOB columns,
// or with a source other than Oracle, there is nothing to ask.
std::optional<std::string> CopyPlan::oracle_blob_check() const {
    if (source_dialect != Dialect::Oracle) return std::nullopt;
    std::vector<std::string> conditions;
    for (const auto* c : inserted())
        if (base(c->source_type) == "blob")
            conditions.push_back(fill("DBMS_LOB.GETLENGTH({}) > 2000", mock_data::ident(source_dialect, c->source_name)));
    if (conditions.empty()) return std::nullopt;
    return fill("SELECT COUNT(*) FROM {} WHERE {}", mock_data::qualified(source_dialect, source_schema, source_table),
                       join(conditions, " OR "));
}

}  // namespace copy_table
