// Run safety: reading a statement before it runs (what it changes, whether
// it filters rows), the reasons to confirm it on a production connection,
// and how a dry run of it is planned and reported.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/result.h"
#include "dialect.h"
#include "sql_lex.h"

namespace config {
enum class Driver : std::uint8_t;
}

namespace safety {

enum class TokenKind : std::uint8_t { Bare, Quoted, Literal, Symbol };

// One significant token of a statement; comments and separator lines are gone.
struct Token {
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint32_t depth = 0;  // parenthesis depth, 0 at the top level
    TokenKind kind = TokenKind::Bare;
    char symbol = 0;  // the character of a Symbol token
};

enum class Kind : std::uint8_t { Read = 0, Insert = 1, Update = 2, Delete = 3, Merge = 4, SchemaChange = 5, Other = 6 };

struct Statement {
    std::string text;
    std::string verb;  // upper-cased; empty when the first token after WITH is no word
    Kind kind = Kind::Other;
    std::optional<std::string> target;   // the written table, as written
    std::optional<std::string> preview;  // SELECT of the rows a single-table UPDATE/DELETE touches
    bool has_where = false;
    bool has_returning = false;
    bool writes_in_with = false;  // a read whose WITH clause changes data
    // What runs inside it and changes something: the writes in its WITH
    // clause and in parenthesised statements, and the statements of the
    // code it runs (a DO body, a block, dynamic SQL given as a literal).
    std::vector<Statement> nested;
    // Code it runs that can't be read before it runs (a procedure call,
    // dynamic SQL from a variable): what that is, for the prompt.
    std::optional<std::string> unread;
    // What it does besides the rows it names, for the prompt: Snowflake's
    // INSERT OVERWRITE empties its table, COPY ... PROGRAM runs a command
    // on the server.
    std::optional<std::string> effect;
    // Byte offset in `text` of the statement that really runs: EXPLAIN
    // ANALYZE (and MariaDB's ANALYZE) execute the statement they explain,
    // so that statement is what is read, and what a dry run sends.
    std::size_t runs_from = 0;
};

std::vector<Token> tokenize(std::string_view text, Dialect dialect);
// SQLite's and DuckDB's pragmas that only report (table_info, database_list
// ...), by their lower-case name.
bool reporting_pragma(std::string_view name);
std::optional<Statement> read_statement(std::string_view text, Dialect dialect);
std::vector<Statement> statements(const std::vector<std::string_view>& texts, Dialect dialect);
// A script's statements as the engine runs them: `sql_lex::statements`, and
// on SQL Server also the statements written one after another without
// semicolons, and those inside BEGIN ... END, IF and WHILE.
std::vector<std::string_view> script_statements(std::string_view text, Dialect dialect);
std::vector<std::string> name_parts(std::string_view name, Dialect dialect);

// ---- confirmation concerns ----

struct NoWhere {
    std::string verb;
    std::optional<std::string> target;
    friend bool operator==(const NoWhere&, const NoWhere&) = default;
};

struct SchemaChange {
    std::string description;
    friend bool operator==(const SchemaChange&, const SchemaChange&) = default;
};

// A statement that runs code the reader can't see: a procedure call,
// dynamic SQL, a server command it doesn't know.
struct Unreadable {
    std::string description;
    friend bool operator==(const Unreadable&, const Unreadable&) = default;
};

// A statement that does more than its shape says; the description names it.
struct Effect {
    std::string description;
    friend bool operator==(const Effect&, const Effect&) = default;
};

using Concern = std::variant<NoWhere, SchemaChange, Unreadable, Effect>;

// On MySQL and MariaDB the text is read as `session` reads it; without a
// session, in every way it could be (see sql_lex::readings). `dialect` is
// the one the server reads (an ODBC source on MySQL or MariaDB reads as
// MySQL); without it, the driver's.
std::vector<Concern> concerns(std::string_view text, config::Driver driver, Dialect dialect,
                              const std::optional<sql_lex::MySqlSession>& session = std::nullopt);
std::vector<Concern> concerns(std::string_view text, config::Driver driver,
                              const std::optional<sql_lex::MySqlSession>& session = std::nullopt);
std::string describe(const Concern& concern);

// ---- dry run ----

struct Plan {
    std::optional<std::size_t> before;  // index of the preview query in `statements`
    std::string verb;
    std::string text;
    std::vector<std::string> statements;
    std::optional<std::string> target;
    std::optional<std::string> precheck;  // MySQL and MariaDB: the storage-engine query
    std::size_t main = 0;
    Kind kind = Kind::Other;
    config::Driver driver{};
};

struct RowCount {
    enum class Kind : std::uint8_t { Exactly, MoreThan, Unknown };
    Kind kind = Kind::Unknown;
    std::uint64_t n = 0;
    friend bool operator==(const RowCount&, const RowCount&) = default;
};

// How the dry run's transaction ended, as the runner saw it.
struct Ending {
    bool rolled_back = false;       // the rollback succeeded
    bool transaction_open = false;  // the transaction was still open after the last statement
};

struct Report {
    RowCount count;
    std::string verb;
    std::string text;
    std::optional<std::string> target;
    Kind kind = Kind::Other;
    std::vector<std::string> lines;
    std::vector<std::string> notes;
    std::optional<db::ResultSet> before;
    std::optional<db::ResultSet> after;
    std::chrono::nanoseconds elapsed{0};

    std::string headline() const;
};

// On MySQL and MariaDB the text is read as `session` reads it; without a
// session, with the lexer's defaults (the dry run plans again on its own
// session before it runs).
std::expected<Plan, std::string> plan(std::string_view text, config::Driver driver, Dialect dialect,
                                      const std::optional<sql_lex::MySqlSession>& session = std::nullopt);
std::expected<Plan, std::string> plan(std::string_view text, config::Driver driver,
                                      const std::optional<sql_lex::MySqlSession>& session = std::nullopt);
std::string engine_query(std::string_view schema_expr, std::string_view table);
// Whether a MySQL or MariaDB storage engine (ENGINE of the query above) undoes
// a rolled-back transaction's rows.
bool engine_rolls_back(std::string_view engine);
// Nothing when the table can roll back, else the refusal text.
std::optional<std::string> check_precheck(const Plan& plan, const db::QueryOutcome& outcome);
bool is_count_row(std::string_view first_column, bool has_column);
Report report(const Plan& plan, const std::vector<std::optional<db::QueryOutcome>>& outcomes,
              std::chrono::nanoseconds elapsed, Ending ending);

// The engine's name in messages: PostgreSQL, MariaDB, SQL Server ...
std::string_view engine_name(config::Driver driver);
// The affected-row count in a status line as the engine writes it; nothing
// when the line holds no count.
std::optional<std::uint64_t> status_count(std::string_view line, config::Driver driver);

}  // namespace safety
