// Re-lays out MongoDB shell text from its tokens alone: token texts are kept
// and only white space and line breaks change, with one exception: a comma
// right before a closing bracket (a trailing comma) is dropped. Either the
// whole text is formatted or, with an unclosed bracket, string, block
// comment or regex or a stray closing bracket, nothing is.
#pragma once
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "mql/lex.h"

namespace mql::format {

struct Tok {
    std::string text;          // a line comment loses trailing white space
    std::size_t newlines = 0;  // line breaks in the white space before it
    bool feed = false;         // one of them is a line feed
    lex::TokenKind kind = lex::TokenKind::Punct;
};

struct Item;

struct TokNode {
    lex::TokenKind kind;
    std::string text;
};
struct Group {
    char open = '(';
    char close = ')';
    std::vector<Item> items;
};
using Node = std::variant<TokNode, Group>;

struct Item {
    std::vector<Node> nodes;
    std::optional<std::string> comment;  // a line comment right after the separator
    bool blank_before = false;
};

constexpr std::size_t kWidth = 80;

// The formatted text, or "Unclosed (: nothing was formatted" (also for an
// open string, its quote, an open block comment, /*, and a slash that
// opens a regex with no end on its line, /) /
// "Unmatched ): nothing was formatted".
std::expected<std::string, std::string> format(std::string_view text);

// The tokens formatting keeps, white space aside: line comments lose their
// trailing blanks, and a comma goes when only a closing bracket, or a line
// comment on its line and then a closing bracket, follows it. The result of
// `format` lexes to the same list as its input.
std::vector<std::pair<lex::TokenKind, std::string>> kept_tokens(std::string_view text);

// Internal steps, public for tests.
std::optional<std::string> flat(const std::vector<Node>& nodes);
bool has_line_comment(const Node& n);

}  // namespace mql::format
