// Comparing the structure of two tables: columns, indexes and keys paired by
// name (then by signature) and judged the same, changed or one-sided. Pure
// computation over two RelationDetails; the compare window runs it every
// frame and the MCP server's compare_tables tool reuses it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/catalog.h"
#include "dialect.h"

namespace compare {

// One table on one connection: what the explorer marks for comparison and
// what both compare windows are opened for.
struct TableRef {
    std::string conn_id;
    std::string database;
    std::string schema;  // the schema SQL is written with
    db::DbObject table;
    std::string label;  // shown in the compare windows' headers

    // Same connection, database and table identity; schema and label are not compared.
    bool same(const TableRef& other) const;
};

enum class Diff : std::uint8_t { Same, Changed, OnlyLeft, OnlyRight };
// "Same", "Changed", "OnlyLeft", "OnlyRight": the MCP tool reports these.
std::string_view to_string(Diff d);

struct Side {
    std::string name;  // as the catalog gives it
    std::string text;  // one line
    bool operator==(const Side&) const = default;
};

struct Row {
    std::optional<Side> left;
    std::optional<Side> right;
    Diff diff = Diff::Same;
    bool operator==(const Row&) const = default;
};

struct Comparison {
    std::vector<Row> columns;
    std::vector<Row> indexes;
    std::vector<Row> keys;

    // Rows that are not Same, over the three lists.
    std::size_t differences() const;
};

Comparison compare(const db::RelationDetails& left, const db::RelationDetails& right);

// One item of a list as the pairing sees it: its name, its signature (worked
// out once, with its own side's dialect) and what its row shows.
struct Item {
    std::string name;
    std::string sig;
    Side side;
};

// Pairs by lower-cased name, then (with by_signature) the leftovers by equal
// signature; left rows in left order first, then the right-only items.
std::vector<Row> pair(const std::vector<Item>& left, const std::vector<Item>& right, bool by_signature);

std::string column_sig(const db::ColumnInfo& c, Dialect d);
std::string index_sig(const db::IndexInfo& i, Dialect d);
std::string key_sig(const db::KeyInfo& k);

Side column_side(const db::ColumnInfo& c);
Side index_side(const db::IndexInfo& i);
Side key_side(const db::KeyInfo& k);

// Spacing and the case of keywords and plain names dropped; quoted names,
// string literals and block comments kept as written.
std::string normalize_expr(std::string_view text, Dialect d);

}  // namespace compare
