// Which result columns can be written back to a table, and why the others
// can't: from the query's text and the catalog (resolve), or, for engines
// that trace columns to tables themselves, how often the text reads a table.
#pragma once
#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "complete.h"
#include "db/result.h"
#include "db/session.h"
#include "dialect.h"

namespace db::edit {

// One element of the select list.
struct Item {
    enum Kind : std::uint8_t { Star, QualifiedStar, Column, Other };
    Kind kind = Other;
    std::string name;  // QualifiedStar: the qualifier; Column: the column

    bool operator==(const Item&) const = default;
};

// What the query text says about where its rows come from.
struct Plan {
    std::string table;
    std::vector<Item> items;
    std::optional<std::string> database;
    std::optional<std::string> schema;
    std::optional<std::string> alias;

    bool operator==(const Plan&) const = default;
};

// Fills rs.edit for every column (and on success rs.key_positions). Never
// fails: a refusal is a reason text per column.
asio::awaitable<void> resolve(SessionHandle session, std::string script, ResultSet& rs);

std::optional<std::string> last_statement(std::string_view script, Dialect dialect);
std::expected<Plan, std::string> plan(std::string_view statement, Dialect dialect);
Item item(std::string_view statement, Dialect dialect, const std::vector<complete::Token>& tokens, std::size_t first,
          std::size_t end);
// A word token as a name: quoted names unquoted, plain words as typed
// (upper-cased where unquoted names are upper case).
std::optional<std::string> name(std::string_view statement, const complete::Token& token, Dialect dialect);
std::vector<std::size_t> top(const std::vector<complete::Token>& tokens, std::size_t first, std::size_t end,
                             const std::function<bool(const complete::Token&)>& test);
// An exact match wins; else the single match ignoring ASCII case.
std::optional<std::string> pick(const std::vector<std::string>& candidates, std::string_view wanted);

// Every table reference the text reads, one entry per occurrence, each the
// name parts as written (plain words lower-cased, quoted names unquoted).
// Function calls after FROM are not references.
std::vector<std::vector<std::string>> table_reads(std::string_view text, Dialect dialect);
// Nothing when the references read the table exactly once, else the reason.
std::optional<std::string> read_once(const std::vector<std::vector<std::string>>& reads, std::string_view schema,
                                     std::string_view table);

// What a write on a read-only connection is refused with, and the reason
// each column of its results gives instead of an edit target.
inline constexpr std::string_view kReadOnlyRefusal = "This connection is read-only";
inline constexpr std::string_view kReadOnlyReason = "the connection is read-only";
// Every column of the result gets the reason, so nothing of it is staged.
void refuse_all(ResultSet& rs, std::string_view reason);

// An edit finds its row by an exact condition on each key value; targets
// whose key has a column of a kind the dialect can't match exactly become
// a reason instead.
void refuse_inexact_keys(Dialect dialect, const std::vector<ValueKind>& kinds, std::vector<EditEntry>& edit);

}  // namespace db::edit
