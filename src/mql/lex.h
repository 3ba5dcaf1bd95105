// Tokens of the MongoDB shell language, and the quoting of names and strings
// written into shell text. The lexer never fails: any text, half-typed or not,
// yields tokens that cover every byte once, in order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mql::lex {

enum class TokenKind : std::uint8_t {
    Space = 0,
    LineComment = 1,
    BlockComment = 2,
    Ident = 3,
    Str = 4,
    Number = 5,
    Regex = 6,
    Punct = 7,
};

// White space and comments: what the parser, formatter and regex rule skip.
inline bool is_trivia(TokenKind k) { return k == TokenKind::Space || k == TokenKind::LineComment || k == TokenKind::BlockComment; }

struct Token {
    std::size_t start = 0;
    std::size_t end = 0;
    TokenKind kind = TokenKind::Space;

    std::string_view text(std::string_view src) const { return src.substr(start, end - start); }
    // A Punct token whose text is exactly `s`.
    bool is(std::string_view src, std::string_view s) const { return kind == TokenKind::Punct && text(src) == s; }
};

std::vector<Token> tokens(std::string_view text);

// JSON string literal of the text (RFC 8259 escaping, lower-case hex).
std::string quote(std::string_view text);
// Value of a string token's text: quotes dropped, escapes decoded.
std::string unquote(std::string_view text);

// Internal steps of `tokens`, public for tests.
bool regex_allowed(std::string_view src, std::span<const Token> so_far);
std::optional<std::size_t> regex_end(std::string_view src, std::size_t slash);

// One character of UTF-8 text. A byte that starts no valid sequence counts
// as a character of its own, so any bytes split into characters.
struct Char {
    char32_t cp = 0;        // U+FFFD for an invalid byte
    std::size_t len = 1;    // bytes
};
Char char_at(std::string_view text, std::size_t pos);
// Number of characters in the text.
std::size_t char_count(std::string_view text);
// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);

// JavaScript's line terminators (line feed, carriage return, U+2028 and
// U+2029): the length of the one at pos, or 0. They end a line comment and
// a line of statements alike.
std::size_t line_terminator_len(std::string_view text, std::size_t pos);
bool has_line_break(std::string_view text);
// Line breaks in the text; a carriage return and line feed count once.
std::size_t line_breaks(std::string_view text);

bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);
// Identifier classes; completion walks words backwards with `is_ident_part`.
inline bool is_ident_start(char32_t c) { return c == '$' || c == '_' || is_alphabetic(c); }
inline bool is_ident_part(char32_t c) { return c == '$' || c == '_' || is_alphabetic(c) || is_numeric(c); }

}  // namespace mql::lex
