// The one SQL lexer: flat tokens per dialect, and statement and batch
// splitting on top of them. Never fails; unterminated tokens run to the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialect.h"

namespace sql_lex {

// The numbers are fixed: colouring, formatting, completion and the safety
// reader match on them.
enum class Kind : std::uint8_t {
    Word = 0,
    QuotedIdent = 1,
    String = 2,
    Number = 3,
    Param = 4,
    Operator = 5,
    Open = 6,
    Close = 7,
    Comma = 8,
    Semicolon = 9,
    Dot = 10,
    LineComment = 11,
    BlockComment = 12,
    BatchSeparator = 13,
};

struct Token {
    std::size_t start = 0;
    std::size_t end = 0;
    Kind kind = Kind::Word;
    bool unterminated = false;

    std::string_view text(std::string_view source) const { return source.substr(start, end - start); }
    bool is_comment() const { return kind == Kind::LineComment || kind == Kind::BlockComment; }
    friend bool operator==(const Token&, const Token&) = default;
};

struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

// How a semicolon is treated while splitting a statement.
enum class Block : std::uint8_t {
    None,        // a semicolon ends the statement
    Procedural,  // Oracle PL/SQL, SQL Server modules: only a separator line or the end ends it
    Trigger,     // a body (SQLite trigger, SQL routine, script block): a semicolon ends it only outside BEGIN ... END
    Declared,    // a Snowflake DECLARE section: as Trigger, but only once its BEGIN ... END has closed
};

// A MySQL or MariaDB session as far as reading its text goes: the lexer
// flags of its sql_mode, and the server and version that decide which
// versioned comments (/*!50700 ... */, MariaDB's /*M!100500 ... */) run.
struct MySqlSession {
    bool mariadb = true;
    std::uint32_t version = 0;  // as the server compares them: 100611 for 10.6.11
    bool ansi_quotes = false;
    bool no_backslash_escapes = false;
};

// One way a guard reads a text: the dialect with its flags, and the text
// with the versioned comments that server skips blanked out.
struct Reading {
    Dialect dialect;
    std::string text;
};

std::vector<Token> tokens(std::string_view text, Dialect dialect);
// The same into `out` (cleared first), so a caller that lexes again and
// again keeps one buffer.
void tokens(std::string_view text, Dialect dialect, std::vector<Token>& out);

// Statement ranges (at_semicolons) or batch ranges, trimmed, without their
// separators; ranges holding only comments are dropped.
std::vector<Range> split(std::string_view text, Dialect dialect, bool at_semicolons);

std::vector<std::string_view> statements(std::string_view text, Dialect dialect);
std::vector<std::string_view> batches(std::string_view text, Dialect dialect);

// The text as the server runs it: each versioned comment it skips turned
// into blanks (same length), so the versioned comments left are all code.
// Other dialects' texts come back unchanged.
std::string blank_skipped(std::string_view text, Dialect dialect, const MySqlSession& server);

// The readings a guard must all pass for text meant for `dialect`: the
// session's own when it is known, else every sql_mode with all versioned
// comments run and with none run. PostgreSQL text is read with and without
// standard_conforming_strings. Other dialects read one way.
std::vector<Reading> readings(std::string_view text, Dialect dialect, bool mariadb,
                              const std::optional<MySqlSession>& session);

// Block state from a statement's leading words; `first` indexes its first token.
Block block_starting(std::string_view text, const std::vector<Token>& toks, std::size_t first, Dialect dialect);

// The name inside a quoted identifier or string. A PostgreSQL
// Unicode-escape name (U&"..." and its UESCAPE clause, one token) comes
// back decoded, as the server looks it up.
std::string unquote(std::string_view text);

// Length of a leading dollar-quote delimiter ("$$" gives 2, "$tag$" 5).
std::optional<std::size_t> dollar_tag_len(std::string_view text);

// The terminator a MySQL DELIMITER line (a BatchSeparator token) sets from
// there on, or none for any other token text. Statements end at Semicolon
// tokens whose text is the terminator in force.
std::optional<std::string_view> delimiter_set(std::string_view token_text);

// The refusal of a text holding a NUL byte, naming its line and column
// (both from 1, columns in characters): PostgreSQL, SQLite and DuckDB stop
// reading there, so what a guard reads past it is not what runs. Nothing
// when the text has none.
std::optional<std::string> nul_refusal(std::string_view text);

// ASCII case-insensitive comparison of a word with an upper- or lower-case keyword.
bool word_is(std::string_view word, std::string_view keyword);

}  // namespace sql_lex
