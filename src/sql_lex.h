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

std::vector<Token> tokens(std::string_view text, Dialect dialect);
// The same into `out` (cleared first), so a caller that lexes again and
// again keeps one buffer.
void tokens(std::string_view text, Dialect dialect, std::vector<Token>& out);

// Statement ranges (at_semicolons) or batch ranges, trimmed, without their
// separators; ranges holding only comments are dropped.
std::vector<Range> split(std::string_view text, Dialect dialect, bool at_semicolons);

std::vector<std::string_view> statements(std::string_view text, Dialect dialect);
std::vector<std::string_view> batches(std::string_view text, Dialect dialect);

// Block state from a statement's leading words; `first` indexes its first token.
Block block_starting(std::string_view text, const std::vector<Token>& toks, std::size_t first, Dialect dialect);

// The name inside a quoted identifier or string.
std::string unquote(std::string_view text);

// Length of a leading dollar-quote delimiter ("$$" gives 2, "$tag$" 5).
std::optional<std::size_t> dollar_tag_len(std::string_view text);

// The terminator a MySQL DELIMITER line (a BatchSeparator token) sets from
// there on, or none for any other token text. Statements end at Semicolon
// tokens whose text is the terminator in force.
std::optional<std::string_view> delimiter_set(std::string_view token_text);

// ASCII case-insensitive comparison of a word with an upper- or lower-case keyword.
bool word_is(std::string_view word, std::string_view keyword);

}  // namespace sql_lex
