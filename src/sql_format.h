// The SQL pretty-printer: re-lays out statements clause by clause, changing
// only whitespace and the letter case of keywords, and refuses any result
// whose tokens differ from the input's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dialect.h"
#include "sql_lex.h"

namespace sql_format {

enum class KeywordCase : std::uint8_t { Upper, Lower, AsTyped };
enum class Indent : std::uint8_t { Two, Four, Tab };

// Stored under "format" in the user's settings.
struct FormatSettings {
    KeywordCase keyword_case = KeywordCase::Upper;
    Indent indent = Indent::Four;
};

// Variant names as stored ("Upper", "Two", ...) and labels as shown.
std::string_view to_string(KeywordCase c);
std::string_view to_string(Indent i);
std::string_view label(KeywordCase c);
std::string_view label(Indent i);

// The stored JSON form: {"keyword_case": ..., "indent": ...}. The reader
// also takes a two-element array in field order; missing keys default,
// unknown keys are ignored. Errors are the settings reader's texts.
nlohmann::ordered_json settings_to_json(const FormatSettings& s);
std::expected<FormatSettings, std::string> settings_from_json(const nlohmann::json& j);
std::expected<FormatSettings, std::string> settings_from_json(const nlohmann::ordered_json& j);
// Reading from text also catches a key given twice, which a parsed value
// can no longer show.
std::expected<FormatSettings, std::string> parse_settings(std::string_view json_text);

// Token kinds, numbered as the lexer numbers them.
enum class Kind : std::uint8_t {
    Word, QuotedIdent, String, Number, Param, Operator, Open, Close, Comma, Semicolon, Dot,
    LineComment, BlockComment, BatchSeparator
};

struct Tok {
    std::string_view text;
    std::size_t start = 0;
    std::size_t newlines = 0;  // line feeds between the previous token and this one
    Kind kind = Kind::Word;    // a parameter is laid out like a word
    bool keyword = false;
    bool glued = false;        // it began exactly where the previous token ended
    bool name = false;         // a qualifier, qualified name, or a table name or alias whose case counts: no keyword, no clause head
    bool as_typed = false;     // the space before it stays as typed (none when glued)

    std::string upper() const;
    bool is_word(std::string_view w) const;
    bool is_comment() const { return kind == Kind::LineComment || kind == Kind::BlockComment; }
};

// A statement tree element: a single token, or a bracket group whose
// opening bracket is `tok` and whose closing bracket may be missing.
struct Node {
    Tok tok;
    bool group = false;
    std::vector<Node> children;
    std::optional<Tok> close;

    bool is_word(std::string_view w) const { return !group && tok.is_word(w); }
    bool is_tok(Kind k) const { return !group && tok.kind == k; }
    bool is_comment() const { return !group && tok.is_comment(); }
};

using Nodes = std::span<const Node>;

std::vector<Tok> lex(std::string_view text, Dialect dialect);
// The same over tokens already made from the text.
std::vector<Tok> lex(std::string_view text, Dialect dialect, const std::vector<sql_lex::Token>& raw);

struct Part {
    Nodes items;
    Nodes trailing_comments;
};
std::vector<Part> split_commas(Nodes nodes);
bool is_subquery(Nodes nodes);

// Whether the statement starting at toks[first] is procedural code, copied
// as typed, and whether it runs on past semicolons.
struct Procedural {
    bool procedural = false;
    bool holds_across_semicolons = false;
};
Procedural is_procedural(std::span<const Tok> toks, std::size_t first, Dialect dialect);

// The spacing state of the previous token.
struct Last {
    bool spacing = false;
    bool unary = false;
    bool colon = false;
    bool double_colon = false;
    bool loose = false;  // a space beside it never changes what an engine reads (see spacing_is_neutral)
    bool sign = false;   // the operator "-" or "+"
    bool star = false;   // the operator "*", which may stand for all columns
    Kind kind = Kind::Word;
};

// Whether a space between two tokens that touched in the input is known to
// change nothing for any engine; otherwise they are kept touching.
bool spacing_is_neutral(const Tok& a, const Tok& b);

struct Writer {
    std::string out;
    FormatSettings settings;
    std::size_t col = 0;
    std::size_t level = 0;
    std::optional<Last> last;
    std::optional<Last> last_code;
    bool at_line_start = true;
    bool newline_pending = false;
    bool broken = false;
    bool paren_space = false;
    // A measuring writer keeps no text and gives up past `limit` columns.
    bool measuring = false;
    std::size_t limit = 0;

    explicit Writer(FormatSettings s = {}) : settings(s) {}
    void tok(const Tok& t);
    void newline(std::size_t lvl);
    bool fits(Nodes nodes) const;
    Writer scratch() const;
};

void flat(Writer& w, Nodes nodes);
void list(Writer& w, Nodes nodes, std::size_t level);
void expr(Writer& w, Nodes nodes, std::size_t level);
void cond(Writer& w, Nodes nodes, std::size_t level);
void block(Writer& w, Nodes nodes, std::size_t level, bool query);

inline constexpr std::string_view refused = "This SQL couldn't be formatted safely, so it was left as it is";

std::expected<std::string, std::string> format(std::string_view text, Dialect dialect, const FormatSettings& settings);

// For a session whose text settings aren't known here (MySQL's sql_mode
// and PostgreSQL's standard_conforming_strings may change with any
// statement): the text formatted under each way the session could read it,
// given only when all of them agree, so that it runs as the input whatever
// the settings are; otherwise the refusal naming the settings.
std::expected<std::string, std::string> format_any_session(std::string_view text, Dialect dialect,
                                                           const FormatSettings& settings);

}  // namespace sql_format
