// Expression trees of the MongoDB shell language, statement ranges of a
// console script, and the one-value reader behind value editing.
#pragma once
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "mql/lex.h"

namespace mql::parse {

struct Expr;

// A copyable owning pointer: expressions own their children and copy deeply.
class Box {
public:
    Box() = default;
    explicit Box(Expr e);
    Box(const Box& o);
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& o);
    Box& operator=(Box&&) noexcept = default;
    ~Box();
    Expr& operator*() const { return *p_; }
    Expr* operator->() const { return p_.get(); }
    Expr* get() const { return p_.get(); }

private:
    std::unique_ptr<Expr> p_;
};

enum class ExprKind : std::uint8_t {
    Ident = 0,
    Str = 1,
    Number = 2,
    Bool = 3,
    Null = 4,
    Undefined = 5,
    Regex = 6,
    Object = 7,
    Array = 8,
    Member = 9,
    Index = 10,
    Call = 11,
    New = 12,
    Unary = 13,
    Binary = 14,
};

struct Entry;

struct Ident { std::string name; };
struct Str { std::string value; };
struct Number { std::string text; };  // as written: the consumers tell int from double
struct Bool { bool value = false; };
struct Null {};
struct Undefined {};
struct Regex { std::string pattern, flags; };
struct Object { std::vector<Entry> entries; };  // keys keep order and duplicates
struct Array { std::vector<Expr> items; };
struct Member { Box object; std::string name; };
struct Index { Box object, index; };
struct Call { Box callee; std::vector<Expr> args; };
struct New { Box callee; std::vector<Expr> args; };
struct Unary { char op = '-'; Box operand; };
struct Binary { char op = '+'; Box left, right; };

using Node = std::variant<Ident, Str, Number, Bool, Null, Undefined, Regex, Object, Array, Member, Index, Call, New,
                          Unary, Binary>;

struct Expr {
    Node node;
    std::size_t start = 0;
    std::size_t end = 0;  // exclusive

    ExprKind kind() const { return static_cast<ExprKind>(node.index()); }
    template <class T> const T* as() const { return std::get_if<T>(&node); }
};

struct Entry {
    std::string key;
    Expr value;
};

struct ParseError {
    std::string message;
    std::size_t start = 0;
    std::size_t end = 0;

    // "message (line L, column C)", the column counted in characters.
    std::string located(std::string_view text) const;
};

template <class T> using Result = std::expected<T, ParseError>;

class Parser {
public:
    explicit Parser(std::string_view text);

    Result<Expr> expr();
    Result<void> end_statement();
    bool done() const { return pos >= tokens.size(); }

    // Statements end before a line that starts with "+" or "-" outside
    // brackets; one value read on its own (parse_value) runs on.
    bool signs_start_lines = true;
    std::vector<lex::Token> tokens;   // significant tokens only
    std::vector<bool> newline_before;  // a line break in the trivia before each token
    // A line feed among them: only that keeps a "(" or "[" from calling or
    // indexing what stands before it (a lone carriage return doesn't).
    std::vector<bool> feed_before;
    std::string_view text;
    std::size_t pos = 0;

    std::string_view tok_text(std::size_t i) const { return tokens[i].text(text); }
    bool cur_is(std::string_view p) const { return pos < tokens.size() && tokens[pos].is(text, p); }
    // The error position at the end: after the last significant token, or
    // the text length when there is none.
    std::size_t end_offset() const { return tokens.empty() ? text.size() : tokens.back().end; }
    ParseError error_here(std::string message) const;

    // Trees deeper than this are refused: parsing, copying and freeing them
    // recurse, and a pasted run of brackets must not exhaust the stack.
    static constexpr std::size_t kMaxDepth = 500;

private:
    Result<Expr> fold(std::string_view ops, Result<Expr> (Parser::*operand)());
    Result<Expr> term();
    Result<void> deeper();
    std::size_t depth_ = 0;
    std::size_t brackets_ = 0;  // open brackets around the current token
    Result<Expr> unary();
    Result<Expr> primary();
    Result<std::pair<std::vector<Expr>, std::size_t>> list(std::string_view open, std::string_view close, std::string_view what);
    Result<std::pair<std::vector<Expr>, std::size_t>> args();
    Result<Expr> array();
    Result<Expr> object();
    Result<std::size_t> expect(std::string_view p);
    ParseError close_error(std::string_view what) const;
    bool at() const { return cur_is("("); }
    char binary_op(std::string_view ops);
};

// Combines an operator and two operands into a binary node.
Expr binary(char op, Expr left, Expr right);

// Exactly one expression: "There's no value" / "Expected the value to end here".
Result<Expr> parse_value(std::string_view text);

// Byte ranges of the statements of a script, from tokens alone. Never fails.
std::vector<std::pair<std::size_t, std::size_t>> statement_ranges(std::string_view text);
// The same from tokens the caller already has (a leading part of the text's tokens).
std::vector<std::pair<std::size_t, std::size_t>> statement_ranges(std::string_view text, std::span<const lex::Token> tokens);

}  // namespace mql::parse
