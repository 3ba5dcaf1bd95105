// The design model, its derived views, its checks and CREATE statements.
#include "table_designer.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "sql_lex.h"
#include "strutil.h"

namespace table_designer {

namespace {

std::string trimmed(std::string_view s) { return std::string(strutil::trim(s)); }

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && strutil::iequals_ascii(text.substr(0, prefix.size()), prefix);
}

bool contains(const std::vector<std::string>& list, std::string_view name) {
    return std::ranges::find(list, name) != list.end();
}

// The referential action the definition text names after `phrase`; none
// named, or one not known, is NO ACTION.
std::string_view action_after(const std::string& upper, std::string_view phrase) {
    const auto at = upper.find(phrase);
    if (at == std::string::npos) return ddl::no_action;
    std::string_view rest = std::string_view(upper).substr(at + phrase.size());
    rest = rest.substr(0, rest.find(phrase));
    for (std::string_view a : ddl::actions)
        if (rest.starts_with(a)) return a;
    return ddl::no_action;
}

// `name` as a whole word of `text`, ignoring case: no letter, digit or "_"
// on either side.
bool mentions(std::string_view text, std::string_view name) {
    if (name.empty()) return false;
    const std::string t = strutil::ascii_lower(text), n = strutil::ascii_lower(name);
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (auto at = t.find(n); at != std::string::npos; at = t.find(n, at + 1)) {
        const bool before = at > 0 && word(t[at - 1]);
        const bool after = at + n.size() < t.size() && word(t[at + n.size()]);
        if (!before && !after) return true;
    }
    return false;
}

bool is_expression(std::string_view column) { return column.find('(') != std::string_view::npos || column.starts_with('<'); }

}  // namespace

std::string strip_parens(std::string_view text) {
    std::string_view t = strutil::trim(text);
    while (!t.empty() && t.front() == '(' && t.back() == ')') {
        int depth = 0;
        bool quoted = false;
        for (std::size_t i = 0; i < t.size(); ++i) {
            const char c = t[i];
            if (c == '\'') quoted = !quoted;
            if (quoted) continue;
            if (c == '(') ++depth;
            if (c == ')' && --depth == 0 && i + 1 < t.size()) return std::string(t);
        }
        t = strutil::trim(t.substr(1, t.size() - 2));
    }
    return std::string(t);
}

// ---- building a design ----

Design Design::new_table(Dialect dialect, std::string schema) {
    Design d{.dialect = dialect, .schema = std::move(schema)};
    Col id;
    id.name = "id";
    switch (dialect) {
    case Dialect::Postgres: id.data_type = "bigint"; break;
    case Dialect::Sqlite: id.data_type = "INTEGER"; break;
    case Dialect::Snowflake: id.data_type = "NUMBER(38,0)"; break;
    case Dialect::MySql: id.data_type = "BIGINT"; break;
    case Dialect::Oracle:
        id.name = "ID";
        id.data_type = "NUMBER(19)";
        break;
    case Dialect::MsSql: id.data_type = "bigint"; break;
    case Dialect::Odbc: id.data_type = "INTEGER"; break;
    case Dialect::DuckDb: id.data_type = "BIGINT"; break;
    case Dialect::Mongo: break;
    }
    id.not_null = id.primary_key = true;
    // Plain ODBC has no portable way to number rows.
    id.auto_number = dialect != Dialect::Odbc;
    d.columns.push_back(std::move(id));
    return d;
}

Design Design::from_table(Dialect dialect, std::string schema, std::string table,
                          const std::optional<std::string>& comment, const db::RelationDetails& details) {
    Design d{.dialect = dialect, .schema = std::move(schema), .name = table};
    std::vector<std::string> pk;
    for (const auto& k : details.keys)
        if (k.kind == db::KeyKind::Primary) pk.insert(pk.end(), k.columns.begin(), k.columns.end());

    for (const auto& c : details.columns) {
        Col col;
        col.name = c.name;
        col.data_type = c.data_type;
        col.default_ = c.default_.value_or("");
        col.comment = c.comment.value_or("");
        col.not_null = c.not_null;
        col.primary_key = contains(pk, c.name);
        col.stored = static_cast<const ColumnDef&>(col);
        col.generated = c.generated;
        d.columns.push_back(std::move(col));
    }

    for (const auto& k : details.keys) {
        if (k.kind == db::KeyKind::Primary) continue;
        KeyDef def{.name = k.name, .kind = k.kind, .columns = k.columns};
        if (k.target) {
            def.ref_table = std::pair{k.target->schema, k.target->table};
            def.ref_columns = k.target->columns;
        }
        const std::string upper = strutil::ascii_upper(k.definition);
        def.on_delete = action_after(upper, "ON DELETE ");
        def.on_update = action_after(upper, "ON UPDATE ");
        d.keys.push_back(Item<KeyDef>::existing(std::move(def)));
    }

    for (const auto& ix : details.indexes) {
        // Indexes that back a key, or that the engine made itself, go with their key.
        if (ix.primary) continue;
        if (std::ranges::any_of(details.keys, [&](const db::KeyInfo& k) { return k.name == ix.name; })) continue;
        if (ix.name.size() > 16 && ix.name.starts_with("sqlite_autoindex_")) continue;
        if (dialect == Dialect::Sqlite && !starts_with_ci(ix.definition, "CREATE")) continue;
        IndexDef def{.name = ix.name, .columns = ix.columns, .unique = ix.unique};
        if (!ix.definition.empty()) def.definition = ix.definition;
        d.indexes.push_back(Item<IndexDef>::existing(std::move(def)));
    }

    for (const auto& [cname, clause] : details.checks) {
        const std::string_view c = strutil::trim(clause);
        if (!starts_with_ci(c, "CHECK")) continue;
        CheckDef def{.name = cname, .expr = strip_parens(c.substr(5))};
        // The SQLite reader makes these names up; they aren't in the database.
        if (dialect == Dialect::Sqlite && cname.size() > 5 && cname.starts_with("check_")) def.name.clear();
        d.checks.push_back(Item<CheckDef>::existing(std::move(def)));
    }

    d.comment = d.stored_comment = comment.value_or("");
    d.stored_name = std::move(table);
    d.triggers = details.triggers;
    for (const auto& k : details.keys)
        if (k.kind == db::KeyKind::Primary) {
            d.stored_pk_name = k.name;
            break;
        }
    return d;
}

// ---- derived views ----

std::vector<const Col*> Design::live() const {
    std::vector<const Col*> out;
    for (const auto& c : columns)
        if (!c.removed) out.push_back(&c);
    return out;
}

std::vector<std::string> Design::column_names() const {
    std::vector<std::string> out;
    for (const Col* c : live()) out.push_back(c->name);
    return out;
}

std::vector<std::string> Design::pk_columns() const {
    std::vector<std::string> out;
    for (const Col* c : live())
        if (c->primary_key) out.push_back(c->name);
    return out;
}

std::vector<std::string> Design::orig_pk_columns() const {
    std::vector<std::string> out;
    for (const auto& c : columns)
        if (c.stored && c.stored->primary_key) out.push_back(c.stored->name);
    return out;
}

std::map<std::string, std::string> Design::renames() const {
    std::map<std::string, std::string> out;
    for (const Col* c : live())
        if (c->stored) out[c->stored->name] = c->name;
    return out;
}

std::vector<std::string> Design::mapped(const std::vector<std::string>& names) const {
    const auto r = renames();
    std::vector<std::string> out;
    for (const auto& n : names)
        if (auto it = r.find(n); it != r.end()) out.push_back(it->second);
    return out;
}

std::vector<std::string> Design::cols(const std::vector<std::string>& names) const {
    std::vector<std::string> out;
    for (const auto& n : names) out.push_back(dialect.quote_ident(n));
    return out;
}

// ---- checks ----

std::optional<std::string> Design::problem() const {
    if (strutil::trim(name).empty()) return "Enter a table name";
    const auto cols = live();
    if (cols.empty()) return "A table needs at least one column";

    std::set<std::string> seen;
    for (const Col* c : cols) {
        const std::string n = trimmed(c->name);
        if (n.empty()) return "Every column needs a name";
        if (strutil::trim(c->data_type).empty()) return n + ": choose a data type";
        if (!seen.insert(strutil::ascii_lower(n)).second) return "There are two columns named " + n;
    }

    const auto numbered = std::ranges::count_if(cols, [](const Col* c) { return c->auto_number; });
    if (numbered > 1) return "Only one column can be numbered automatically";
    if (numbered == 1 && dialect == Dialect::Sqlite) {
        const Col* c = *std::ranges::find_if(cols, [](const Col* c) { return c->auto_number; });
        if (!c->primary_key || pk_columns().size() != 1 || !strutil::iequals_ascii(strutil::trim(c->data_type), "integer"))
            return "SQLite numbers rows automatically only for an INTEGER column that is the whole primary key";
    }

    const auto names = column_names();
    for (const auto& k : keys) {
        if (k.removed || (k.stored && k.def == *k.stored)) continue;
        const KeyDef& d = k.def;
        const std::string label = (d.kind == db::KeyKind::Foreign ? "Foreign key " : "Unique key ") + d.name;
        if (d.columns.empty()) return label + ": choose its columns";
        for (const auto& c : d.columns)
            if (!contains(names, c)) return label + ": there's no column " + c;
        if (d.kind != db::KeyKind::Foreign) continue;
        if (!d.ref_table) return label + ": choose the table it refers to";
        const bool sqlite_default = dialect == Dialect::Sqlite && d.ref_columns.empty();
        if (!sqlite_default && d.ref_columns.size() != d.columns.size())
            return label + ": choose " + std::to_string(d.columns.size()) + " referenced column(s)";
    }

    for (const auto& ix : indexes) {
        if (ix.removed || ix.stored) continue;
        if (strutil::trim(ix.def.name).empty()) return "Every index needs a name";
        if (ix.def.columns.empty()) return "Index " + ix.def.name + ": choose its columns";
    }

    for (const auto& ck : checks)
        if (!ck.removed && strutil::trim(ck.def.expr).empty()) return "Check " + ck.def.name + ": enter a condition";

    if (sqlite_needs_rebuild()) return trigger_problem();
    return std::nullopt;
}

std::optional<std::string> Design::trigger_problem() const {
    std::vector<std::vector<std::string>> words;
    for (const auto& [tname, text] : triggers) {
        std::vector<std::string> list;
        for (const auto& t : sql_lex::tokens(text, Dialect::Sqlite)) {
            if (t.unterminated)
                return "Trigger " + tname +
                       " couldn't be read, and these changes rebuild the table. Drop the trigger, or make the changes "
                       "another way.";
            using sql_lex::Kind;
            if (t.kind == Kind::Word || t.kind == Kind::Number || t.kind == Kind::Param)
                list.emplace_back(t.text(text));
            else if (t.kind == Kind::QuotedIdent || t.kind == Kind::String)
                list.push_back(sql_lex::unquote(t.text(text)));
        }
        words.push_back(std::move(list));
    }
    for (const auto& c : columns) {
        if (!c.stored || (!c.removed && c.name == c.stored->name)) continue;
        for (std::size_t i = 0; i < triggers.size(); ++i) {
            const bool used = std::ranges::any_of(
                words[i], [&](const std::string& w) { return strutil::iequals_ascii(w, c.stored->name); });
            if (!used) continue;
            const std::string head = "Trigger " + triggers[i].first + " uses column " + c.stored->name;
            if (c.removed) return head + ", which is removed. Change or drop the trigger first.";
            return head +
                   ", which is renamed, and these changes rebuild the table. Save the rename on its own first, or drop "
                   "the trigger.";
        }
    }
    return std::nullopt;
}

bool Design::sqlite_needs_rebuild() const {
    if (!stored_name || dialect != Dialect::Sqlite) return false;
    auto changed = [](const auto& item) { return item.removed || !item.stored || !(item.def == *item.stored); };
    if (std::ranges::any_of(keys, changed) || std::ranges::any_of(checks, changed)) return true;
    if (pk_columns() != mapped(orig_pk_columns())) return true;

    const auto orig_pk = orig_pk_columns();
    auto in_keys = [&](const std::string& n) {
        return std::ranges::any_of(keys, [&](const auto& k) { return k.stored && contains(k.stored->columns, n); }) ||
               std::ranges::any_of(indexes, [&](const auto& i) { return i.stored && contains(i.stored->columns, n); }) ||
               std::ranges::any_of(checks, [&](const auto& ck) { return ck.stored && mentions(ck.stored->expr, n); });
    };
    for (const auto& c : columns) {
        if (!c.stored) {
            if (c.primary_key || c.auto_number || (c.not_null && strutil::trim(c.default_).empty())) return true;
            continue;
        }
        if (c.removed) {
            if (contains(orig_pk, c.stored->name) || in_keys(c.stored->name)) return true;
            continue;
        }
        if (c.data_type != c.stored->data_type || c.not_null != c.stored->not_null ||
            c.default_ != c.stored->default_)
            return true;
    }
    return false;
}

// ---- statements ----

Statements Design::statements() const {
    if (auto p = problem()) return std::unexpected(*p);
    if (stored_name) return std::unexpected("Changing an existing table isn't available yet");
    auto list = create_statements(name);
    if (!list) return list;
    std::vector<std::string> out;
    for (auto& s : *list) {
        while (!s.empty() && (s.back() == ';' || strutil::is_space(s.back()))) s.pop_back();
        if (!s.empty()) out.push_back(std::move(s));
    }
    return out;
}

Statements Design::create_statements(std::string_view table) const {
    const ddl::Target target{schema, std::string(table), dialect};
    const auto cols_live = live();
    const bool inline_pk =
        dialect == Dialect::Sqlite && std::ranges::any_of(cols_live, [](const Col* c) { return c->auto_number; });

    std::vector<std::string> lines;
    for (const Col* c : cols_live) lines.push_back(column_sql(*c, inline_pk && c->auto_number));
    if (const auto pk = pk_columns(); !pk.empty() && !inline_pk) lines.push_back("PRIMARY KEY (" + target.cols(pk) + ")");
    for (const auto& k : keys) {
        if (k.removed) continue;
        auto body = key_spec(k).body(target);
        if (!body) return std::unexpected(body.error());
        lines.push_back(constraint_name(dialect, k.def.name) + *body);
    }
    for (const auto& ck : checks)
        if (!ck.removed) lines.push_back(constraint_name(dialect, ck.def.name) + "CHECK (" + trimmed(ck.def.expr) + ")");

    std::string create = "CREATE TABLE " + target.table_sql() + " (\n    " + strutil::join(lines, ",\n    ") + "\n)";
    const std::string note = trimmed(comment);
    if (dialect == Dialect::MySql && !note.empty()) create += " COMMENT = " + dialect.string_literal(note);

    std::vector<std::string> out{std::move(create)};
    for (const auto& ix : indexes) {
        if (ix.removed) continue;
        auto sql = create_index(target, ix);
        if (!sql) return std::unexpected(sql.error());
        out.push_back(std::move(*sql));
    }
    const bool comment_statements = dialect == Dialect::Postgres || dialect == Dialect::Snowflake ||
                                    dialect == Dialect::Oracle || dialect == Dialect::DuckDb;
    if (comment_statements) {
        if (!note.empty()) out.push_back(table_comment(note, target));
        for (const Col* c : cols_live)
            if (!strutil::trim(c->comment).empty()) out.push_back(column_comment(dialect, target, *c));
    }
    return out;
}

std::string Design::column_sql(const Col& col, bool inline_pk) const {
    std::string out = dialect.quote_ident(strutil::trim(col.name)) + " " + trimmed(col.data_type);
    if (col.auto_number) switch (dialect) {
        case Dialect::Postgres:
        case Dialect::Oracle: out += " GENERATED BY DEFAULT AS IDENTITY"; break;
        case Dialect::Snowflake: out += " AUTOINCREMENT"; break;
        case Dialect::MySql: out += " AUTO_INCREMENT"; break;
        case Dialect::MsSql: out += " IDENTITY(1,1)"; break;
        default: break;  // SQLite numbers through its inline primary key
        }
    if (const auto def = trimmed(col.default_); !def.empty() && !col.auto_number) out += " DEFAULT " + def;
    if (col.not_null || col.primary_key) out += " NOT NULL";
    if (inline_pk) out += " PRIMARY KEY AUTOINCREMENT";
    if (const auto note = trimmed(col.comment); dialect == Dialect::MySql && !note.empty())
        out += " COMMENT " + dialect.string_literal(note);
    return out;
}

std::string Design::pk_name(Dialect dialect, std::string_view table) {
    switch (dialect) {
    case Dialect::MySql: return "PRIMARY";
    case Dialect::Oracle: return strutil::ascii_upper(std::string(table) + "_PK");
    case Dialect::MsSql: return "PK_" + std::string(table);
    default: return std::string(table) + "_pkey";
    }
}

std::string Design::constraint_name(Dialect dialect, std::string_view name) {
    const std::string_view n = strutil::trim(name);
    // Names starting "sqlite_" are SQLite's own and can't be given.
    if (n.empty() || n.starts_with("sqlite_")) return "";
    return "CONSTRAINT " + dialect.quote_ident(n) + " ";
}

namespace {

// COMMENT ON takes a plain literal on every engine that has it.
std::string comment_literal(std::string_view comment) {
    std::string out = "'";
    for (char c : strutil::trim(comment)) {
        out.push_back(c);
        if (c == '\'') out.push_back(c);
    }
    return out + "'";
}

}  // namespace

std::string Design::table_comment(std::string_view comment, const ddl::Target& target) {
    return "COMMENT ON TABLE " + target.table_sql() + " IS " + comment_literal(comment);
}

std::string Design::column_comment(Dialect dialect, const ddl::Target& target, const Col& col) {
    return "COMMENT ON COLUMN " + target.table_sql() + "." + dialect.quote_ident(strutil::trim(col.name)) + " IS " +
           comment_literal(col.comment);
}

ddl::Sql Design::create_index(const ddl::Target& target, const Item<IndexDef>& index) {
    const IndexDef& d = index.def;
    // An expression can't be rebuilt from its parts: the catalog's statement is.
    if (d.definition && std::ranges::any_of(d.columns, is_expression)) return *d.definition;
    ddl::IndexSpec spec{.name = d.name, .columns = d.columns, .name_edited = true, .unique = d.unique};
    return spec.sql(target);
}

ddl::KeySpec Design::key_spec(const Item<KeyDef>& key) {
    const KeyDef& d = key.def;
    return ddl::KeySpec{.name = d.name,
                        .kind = d.kind,
                        .columns = d.columns,
                        .ref_table = d.ref_table,
                        .ref_columns = d.ref_columns,
                        .on_delete = d.on_delete,
                        .on_update = d.on_update,
                        .name_edited = true};
}

std::string Design::script(const std::vector<std::string>& statements) const {
    return strutil::join(statements, dialect == Dialect::MsSql ? ";\nGO\n\n" : ";\n\n") + ";\n";
}

}  // namespace table_designer
