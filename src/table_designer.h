// The model of one table being designed (a new one, or an existing one with
// what the catalog reported kept beside every edit), its checks and the
// statements that create, change or (SQLite) rebuild it. Pure code run every
// frame; no I/O.
#pragma once
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/catalog.h"
#include "ddl.h"
#include "dialect.h"

namespace table_designer {

// The definition part of a column.
struct ColumnDef {
    std::string name;
    std::string data_type;  // as DDL shows it
    std::string default_;   // an SQL expression; empty = none
    std::string comment;
    bool not_null = false;
    bool primary_key = false;
    bool auto_number = false;

    bool operator==(const ColumnDef&) const = default;
};

struct Col : ColumnDef {
    std::optional<ColumnDef> stored;  // absent for a column added here
    bool removed = false;
    bool generated = false;  // the database fills it in: type, nullability and default stay
};

// A key, index or check entry.
template <class T>
struct Item {
    T def;
    std::optional<T> stored;  // absent for an entry added here
    bool removed = false;

    static Item existing(T d) {
        Item i{d, std::move(d), false};
        return i;
    }
};

struct KeyDef {
    std::string name;
    db::KeyKind kind = db::KeyKind::Unique;
    std::vector<std::string> columns;
    std::optional<std::pair<std::string, std::string>> ref_table;  // schema, table
    std::vector<std::string> ref_columns;
    std::string_view on_delete = ddl::no_action, on_update = ddl::no_action;

    bool operator==(const KeyDef&) const = default;
};

struct IndexDef {
    std::string name;
    // A column name, or an expression (holds "(") or a part the catalog
    // couldn't name (starts with "<").
    std::vector<std::string> columns;
    std::optional<std::string> definition;
    bool unique = false;

    bool operator==(const IndexDef&) const = default;
};

struct CheckDef {
    std::string name;  // empty: unnamed
    std::string expr;  // without CHECK and the enclosing parentheses

    bool operator==(const CheckDef&) const = default;
};

using Statements = std::expected<std::vector<std::string>, std::string>;

struct Design {
    Dialect dialect;
    // MySQL: the session's sql_mode has NO_BACKSLASH_ESCAPES, so a backslash
    // in a comment's literal is itself rather than an escape.
    bool no_backslash_escapes = false;
    std::string schema;
    std::string name;
    std::string comment;
    std::string stored_comment;
    std::vector<Col> columns;
    std::vector<Item<KeyDef>> keys;  // unique and foreign; the primary key is the columns' flag
    std::vector<Item<IndexDef>> indexes;
    std::vector<Item<CheckDef>> checks;
    std::vector<std::pair<std::string, std::string>> triggers;  // name, SQL text
    std::optional<std::string> stored_name;                     // absent: a new table
    std::optional<std::string> stored_pk_name;

    static Design new_table(Dialect dialect, std::string schema);
    static Design from_table(Dialect dialect, std::string schema, std::string table,
                             const std::optional<std::string>& comment, const db::RelationDetails& details);

    // ---- derived views ----
    std::vector<const Col*> live() const;
    std::vector<std::string> column_names() const;
    std::vector<std::string> pk_columns() const;
    std::vector<std::string> orig_pk_columns() const;
    std::map<std::string, std::string> renames() const;  // stored name -> current name
    std::vector<std::string> mapped(const std::vector<std::string>& names) const;
    std::vector<std::string> cols(const std::vector<std::string>& names) const;

    // ---- checks: the first problem, as a sentence for the user ----
    std::optional<std::string> problem() const;
    std::optional<std::string> trigger_problem() const;
    // A SQLite change that ALTER TABLE can't make, so the table is rebuilt.
    bool sqlite_needs_rebuild() const;

    // ---- statements ----
    // The design with what a removed column takes along removed too: the
    // keys and indexes that list it and the checks that use it alone. A
    // check that also uses a column that stays refuses, naming it.
    std::expected<Design, std::string> without_dependents() const;
    // The removed column that a key or index goes with (one it lists, as
    // stored or as edited), so the window can say that it goes.
    std::optional<std::string> goes_with(const Item<KeyDef>& key) const;
    std::optional<std::string> goes_with(const Item<IndexDef>& index) const;
    // Checked, then the statements without terminators.
    Statements statements() const;
    Statements create_statements(std::string_view table) const;
    // An existing table changed in place: what changed is dropped first,
    // then the rename, the column changes, and what is new.
    Statements alter_statements() const;
    // SQLite: a new table under a temporary name, the rows copied, the old
    // table dropped, triggers and indexes made again.
    Statements rebuild_statements() const;
    std::string column_sql(const Col& col, bool inline_pk) const;
    std::string mysql_comment(std::string_view text) const;
    static std::string pk_name(Dialect dialect, std::string_view table);
    static std::string constraint_name(Dialect dialect, std::string_view name);
    static std::string table_comment(std::string_view comment, const ddl::Target& target);
    static std::string column_comment(Dialect dialect, const ddl::Target& target, const Col& col);
    static ddl::Sql create_index(const ddl::Target& target, const Item<IndexDef>& index);
    static ddl::KeySpec key_spec(const Item<KeyDef>& key);
    // Joined into one script, each statement terminated.
    std::string script(const std::vector<std::string>& statements) const;
};

// The dialect's name as users know it ("PostgreSQL", "SQL Server", ...).
std::string_view d_name(Dialect d);

// The text without parentheses that enclose all of it (quote-aware), trimmed.
std::string strip_parens(std::string_view text);

}  // namespace table_designer
