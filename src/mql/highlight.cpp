// Shell highlighting: colours follow the token kind and, for names and
// strings, whether a colon follows (an object key) or a "(" (a call).
#include "mql/highlight.h"

#include <algorithm>
#include <array>

#include "mql/command.h"
#include "mql/lex.h"

namespace mql::highlight {

using editor_theme::Color;
using lex::TokenKind;

namespace {

// Names match whole and case-sensitively, so "Use" is no keyword. token_color tries this list
// before kTypes and before the call check, which is why "print(" gets the keyword colour.
constexpr std::array<std::string_view, 12> kKeywords = {"db",   "use",  "new",   "NaN",   "show",      "true",
                                                        "null", "false", "print", "Infinity", "undefined", "printjson"};
constexpr std::array<std::string_view, 16> kTypes = {"ObjectId",  "ISODate", "Date",    "NumberLong", "NumberInt", "NumberDecimal",
                                                     "Decimal128", "Timestamp", "BinData", "HexData",    "UUID",      "MinKey",
                                                     "MaxKey",     "RegExp",    "Code",    "DBRef"};

template <std::size_t N>
bool in(const std::array<std::string_view, N>& set, std::string_view s) {
    return std::find(set.begin(), set.end(), s) != set.end();
}

// Returns null when only spaces and comments follow. The search restarts at each call, so asking
// for each token of a long run of comments costs quadratic time; highlight_marked carries the
// pointer along instead.
const lex::Token* next_significant(const std::vector<lex::Token>& toks, std::size_t i) {
    for (std::size_t k = i + 1; k < toks.size(); ++k)
        if (!lex::is_trivia(toks[k].kind)) return &toks[k];
    return nullptr;
}

// Each channel times 0.55, rounded.
Color tint(Color c) {
    // The cast truncates, so the added 0.5 does the rounding: 101 gives 55.55 + 0.5 = 56.05,
    // stored as 56. Alpha shrinks with the colours.
    auto f = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(255.0, v * 0.55 + 0.5)); };
    return {f(c.r), f(c.g), f(c.b), f(c.a)};
}

// Both spans are half-open, so ones that merely touch don't overlap: range 3 to 5 misses a token
// at 5 to 8, since 5 < 5 fails.
bool overlaps(const std::vector<sql_lex::Range>& ranges, std::size_t start, std::size_t end) {
    return std::any_of(ranges.begin(), ranges.end(), [&](const sql_lex::Range& r) { return r.start < end && start < r.end; });
}

}  // namespace

Color token_color(std::string_view text, const std::vector<lex::Token>& toks, std::size_t i, const Theme& theme) {
    return token_color(text, toks[i], next_significant(toks, i), theme);
}

Color token_color(std::string_view text, const lex::Token& t, const lex::Token* next, const Theme& theme) {
    // A following string or name is passed on as empty text, so it can't be taken for a colon or a
    // bracket.
    return token_color(text, t, next && next->kind == TokenKind::Punct ? next->text(text) : std::string_view(), theme);
}

Color token_color(std::string_view text, const lex::Token& t, std::string_view next, const Theme& theme) {
    std::string_view s = t.text(text);
    bool before_colon = next == ":";
    switch (t.kind) {
    case TokenKind::Space: return theme.foreground;
    case TokenKind::LineComment:
    case TokenKind::BlockComment: return theme.comment;
    case TokenKind::Number: return theme.number;
    case TokenKind::Regex: return theme.string;
    case TokenKind::Str:
        // The token still has its quotes, so s[1] is the first character inside them: "$set" in
        // quotes is coloured as a name even when no colon follows.
        if (before_colon || (s.size() > 2 && s[1] == '$')) return theme.quoted_name;
        return theme.string;
    case TokenKind::Ident:
        // The order decides: a "$" name stays a keyword even as a key, and a key such as "show:"
        // is a name although the word is in kKeywords.
        if (s.starts_with('$')) return theme.keyword;
        if (before_colon) return theme.quoted_name;
        if (in(kKeywords, s)) return theme.keyword;
        if (in(kTypes, s)) return theme.type;
        if (next == "(") return theme.function.value_or(theme.foreground);
        return theme.foreground;
    case TokenKind::Punct:
        // Brackets, commas, dots and semicolons stay plain. Anything else, including ":" and the
        // three-byte "...", takes the operator colour, or the foreground if the theme sets none.
        if (s.size() == 1 && std::string_view("()[]{},.;").find(s[0]) != std::string_view::npos) return theme.foreground;
        return theme.operator_.value_or(theme.foreground);
    }
    return theme.foreground;
}

sql_highlight::LayoutJob highlight_marked(std::string_view text, sql_highlight::Font font, const Theme& theme,
                                          const sql_highlight::Marks& marks) {
    sql_highlight::LayoutJob job;
    job.text = std::string(text);
    auto toks = lex::tokens(text);
    // Sections are sized up front because the backward loop fills them by index; section i belongs
    // to token i in both loops.
    job.sections.resize(toks.size());
    Color marked_bg = tint(theme.selection);
    // Backwards, so the token after each is known without a search: a run
    // of comments stays linear.
    const lex::Token* next = nullptr;
    for (std::size_t i = toks.size(); i-- > 0;) {
        job.sections[i].format.color = token_color(text, toks[i], next, theme);
        // Updated only after token i is coloured, so a token never sees itself as its neighbour.
        // Spaces and comments leave the pointer alone.
        if (!lex::is_trivia(toks[i].kind)) next = &toks[i];
    }
    for (std::size_t i = 0; i < toks.size(); ++i) {
        sql_highlight::Section& sec = job.sections[i];
        sec.start = toks[i].start;
        sec.end = toks[i].end;
        sec.format.font = font;
        // A range that covers part of a token underlines or tints the whole token, and one token
        // can get both.
        if (overlaps(marks.problems, sec.start, sec.end))
            sec.format.underline = sql_highlight::Underline{sql_highlight::kProblemWidth, sql_highlight::kProblemColor};
        if (overlaps(marks.marked, sec.start, sec.end)) sec.format.background = marked_bg;
    }
    return job;
}

std::vector<sql_lex::Range> problems(std::string_view text) {
    auto r = command::commands(text);
    if (r) return {};
    const auto& e = r.error();
    // Unfinished input is recognised by the wording of the error, so these two phrases must stay
    // in step with the messages that command::commands produces.
    if (e.message.find("the text ended") != std::string::npos || e.message.find("isn't closed") != std::string::npos) return {};
    std::size_t start = e.start, end = e.end;
    // An error without width gets one byte, but not past the end of the text: 5 to 5 in a text of
    // 10 becomes 5 to 6.
    if (end <= start) end = std::min(start + 1, text.size());
    // An error at the very end moves back to the last byte: start 5 in a text of 5 gives 4 to 5.
    // For empty text the result is the empty range 0 to 0.
    std::size_t from = std::min(end > 0 ? end - 1 : 0, start);
    return {sql_lex::Range{from, end}};
}

}  // namespace mql::highlight
