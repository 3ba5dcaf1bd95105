// One schema change on one table and the statement it makes per dialect: a
// key to add, an index to create, something to drop. Also the column type
// suggestions every type drop-down offers. Pure text; no I/O.
#pragma once
#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/catalog.h"
#include "dialect.h"

namespace ddl {

// A statement, or the sentence that says why it can't be made.
using Sql = std::expected<std::string, std::string>;

// The referential actions a foreign key may name. Keys hold views of these
// texts; "NO ACTION" leaves the clause out.
inline constexpr std::string_view no_action = "NO ACTION";
inline constexpr std::array<std::string_view, 5> actions = {no_action, "RESTRICT", "CASCADE", "SET NULL",
                                                             "SET DEFAULT"};

// The table a statement works on.
struct Target {
    std::string schema, table;
    Dialect dialect;

    std::string table_sql() const;
    // Each name quoted (as held, not trimmed), joined with ", ".
    std::string cols(const std::vector<std::string>& names) const;
};

// A key to add.
struct KeySpec {
    std::string name;
    db::KeyKind kind = db::KeyKind::Primary;
    std::vector<std::string> columns;
    std::optional<std::pair<std::string, std::string>> ref_table;  // schema, table
    std::vector<std::string> ref_columns;
    std::string_view on_delete = no_action, on_update = no_action;
    bool name_edited = false;  // the user typed the name: the dialog stops proposing one

    // The clause inside CREATE TABLE and after ADD CONSTRAINT.
    Sql body(const Target& t) const;
    Sql sql(const Target& t) const;
};

// An index to create.
struct IndexSpec {
    std::string name;
    std::vector<std::string> columns;  // names or expressions, in index order
    std::string method;                // empty: the engine's default
    std::string predicate;             // empty: not partial
    bool name_edited = false;
    bool unique = false, concurrently = false, if_not_exists = false;

    Sql sql(const Target& t) const;
};

// One thing to drop: the table itself, or one of its columns, indexes or keys.
struct DropItem {
    struct Table {};
    struct Column {
        std::string name;
    };
    struct Index {
        std::string name;
        bool as_constraint = false;  // it backs a primary or unique key
    };
    struct Key {
        std::string name;
        db::KeyKind kind = db::KeyKind::Primary;
    };
    std::variant<Table, Column, Index, Key> item;

    static DropItem table() { return {Table{}}; }
    static DropItem column(std::string name) { return {Column{std::move(name)}}; }
    static DropItem index(std::string name, bool as_constraint) { return {Index{std::move(name), as_constraint}}; }
    static DropItem key(std::string name, db::KeyKind kind) { return {Key{std::move(name), kind}}; }

    bool is_table() const { return std::holds_alternative<Table>(item); }
    // "Table", "Column", "Index", "Key".
    std::string_view kind_name() const;
    // The dropped column's, index's or key's name; empty for the table.
    const std::string& name() const;
    Sql sql(const Target& t) const;
};

// The SQL Server batch that drops the default constraint of a column of
// `table` (a qualified name) when it has one; no terminator after its last line.
std::string mssql_drop_default(const std::string& table, std::string_view column);

// The types offered for a column of the dialect, in order.
std::span<const std::string_view> type_suggestions(Dialect d);
// The type of a newly added column: the first suggested varchar or text.
std::string_view default_text_type(Dialect d);

}  // namespace ddl
