// The values the object menu hands to the tools it opens: a table picked
// for the compare tools, what a delete removes and its statement, the scope
// of a diagram. Pure data and text; no drawing.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/catalog.h"
#include "dialect.h"

namespace app::later {

// A table on a connection, as the compare tools name it.
struct TableRef {
    std::string connection, database, schema;
    db::DbObject object;
    std::string title;

    // Same connection, database and object identity; the title is not compared.
    static bool same(const TableRef& a, const TableRef& b);
};

enum class DropKind : std::uint8_t { Table, Column, Index, Key };

// Where a drop happens: the table's schema and name, in the engine's dialect.
struct DropTarget {
    std::string schema, table;
    Dialect dialect;
};

// What a delete entry removes: the table itself, or one of its columns,
// indexes or keys by name.
struct DropItem {
    DropKind kind = DropKind::Table;
    std::string name;
    bool as_constraint = false;  // an index that backs a primary or unique key
    db::KeyKind key = db::KeyKind::Primary;

    static DropItem table() { return {}; }
    static DropItem column(std::string name) { return {DropKind::Column, std::move(name)}; }
    static DropItem index(std::string name, bool backs_key) {
        return {DropKind::Index, std::move(name), backs_key};
    }
    static DropItem key_of(std::string name, db::KeyKind kind) {
        return {DropKind::Key, std::move(name), false, kind};
    }

    // "Table", "Column", "Index", "Key".
    std::string_view kind_name() const;
    // The statement that drops the item, or why it can't be dropped.
    std::expected<std::string, std::string> sql(const DropTarget& target) const;
};

// A diagram's scope: the whole schema (no tables), or the listed tables.
struct ErScope {
    bool whole_schema = true;
    std::vector<std::string> tables;
};

}  // namespace app::later

namespace app::explorer {

// The two tables to compare: the one other pick on the left, the clicked
// table on the right; otherwise why not.
std::expected<std::pair<later::TableRef, later::TableRef>, std::string> compare_pair(
    const std::vector<std::shared_ptr<later::TableRef>>& picks, const later::TableRef& clicked);

}  // namespace app::explorer
