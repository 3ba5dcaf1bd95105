// Query plans: the statement that asks each engine for a plan, the one plan
// model every engine's answer is read into, and the readers that do it.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "db/result.h"
#include "dialect.h"

namespace explain {

// The script that asks the dialect for the statement's plan, or the text
// that says why there is none.
std::expected<std::string, std::string> script(Dialect dialect, std::string_view statement, bool analyze);
// The second form tried when the first is rejected (MySQL dialect only).
std::optional<std::string> fallback_script(Dialect dialect, std::string_view statement, bool analyze);
// Explain Analyze when the console's session already has a transaction
// open: the script's own BEGIN ... ROLLBACK would throw away the user's
// uncommitted work, so the statement is undone to a savepoint instead, or
// refused where the engine has no savepoints. Nothing for the forms that
// open no transaction.
struct InTransaction {
    std::expected<std::string, std::string> script;  // or why it can't run there
    std::string cleanup;                              // after a failure: back to the savepoint
};
std::optional<InTransaction> in_transaction(Dialect dialect, std::string_view statement, bool analyze);
// Whether MySQL may analyze the statement: its first word is SELECT, TABLE or WITH.
bool starts_with_select(std::string_view statement);

// One operator of a plan. Rows and times are totals over all executions;
// an absent figure is unknown, not zero.
struct PlanNode {
    std::string label;
    std::optional<std::string> detail;
    std::optional<double> est_rows;
    std::optional<double> cost;
    std::optional<double> actual_rows;
    std::optional<double> actual_ms;
    std::optional<double> loops;
    std::vector<std::pair<std::string, std::string>> props;  // an empty key shows the value alone
    std::vector<PlanNode> children;
};

struct Plan {
    std::optional<double> planning_ms;
    std::optional<double> execution_ms;
    std::vector<PlanNode> roots;
    std::string raw;
    bool analyzed = false;

    // Every node, a node before its children, roots in order.
    std::vector<const PlanNode*> all() const;
    // The part of the whole plan spent in this node alone (times when
    // analyzed, else costs); nothing when that can't be told.
    std::optional<double> share(const PlanNode& node) const;
};

// Reads what the explain statement returned into a plan, or says why not.
std::expected<Plan, std::string> parse(Dialect dialect, const db::ResultSet& rows, bool analyze);

// A plan figure in a few characters: 42, 2.50, 15.0K, -2.50M, 1.20G.
std::string short_number(double x);

namespace parse_postgres {
// One object of PostgreSQL's JSON plan, with its children.
PlanNode node(const nlohmann::ordered_json& object);
}  // namespace parse_postgres

namespace parse_duckdb {
// One DuckDB operator object, with its children.
PlanNode node(const nlohmann::ordered_json& object);
}  // namespace parse_duckdb

// The readers of the answers that are not JSON.

// A row of a plan table before the rows are joined into a tree.
struct PlanRow {
    std::string id;
    std::optional<std::string> parent;
    PlanNode node;
};

struct TreeText {
    std::vector<PlanNode> roots;
    std::optional<double> execution_ms;
};
// MySQL's tree text (EXPLAIN FORMAT=TREE, EXPLAIN ANALYZE).
TreeText parse_tree_text(std::string_view text);
// One row of the classic MySQL/MariaDB explain table.
PlanNode parse_table(const db::ResultSet& rows, std::size_t row);

struct Showplan {
    std::vector<PlanNode> roots;
    std::string raw;
    bool analyzed = false;
};
// SQL Server's showplan XML.
std::expected<Showplan, std::string> parse_showplan(std::string_view xml);

PlanRow parse_sqlite(const db::ResultSet& rows, std::size_t row);
PlanRow parse_oracle(const db::ResultSet& rows, std::size_t row);
// Nothing for a row without an operation.
std::optional<PlanRow> parse_snowflake(const db::ResultSet& rows, std::size_t row);
// Joins rows into trees by their parent ids; rows in a cycle are left out.
std::vector<PlanNode> tree_from_rows(std::vector<PlanRow> rows);
// The result as text: a header line and one line per row, cells between " | ".
std::string raw_table(const db::ResultSet& rows);

// A cell or attribute read as a decimal number; nothing when it isn't one.
std::optional<double> number(std::string_view text);

}  // namespace explain
