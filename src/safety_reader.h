// Token access for reading one statement, shared by the statement reader
// and the reader of the code a statement runs.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "safety.h"
#include "sql_lex.h"

namespace safety::detail {

struct Reader {
    std::string_view text;
    const std::vector<Token>& toks;

    bool has(std::size_t i) const { return i < toks.size(); }
    std::string_view at(std::size_t i) const { return text.substr(toks[i].start, toks[i].end - toks[i].start); }
    bool word(std::size_t i, std::string_view kw) const {
        return has(i) && toks[i].kind == TokenKind::Bare && sql_lex::word_is(at(i), kw);
    }
    bool top_word(std::size_t i, std::string_view kw) const { return word(i, kw) && toks[i].depth == 0; }
    // A name as the engine looks it up: bare or quoted ("import_database").
    bool name_is(std::size_t i, std::string_view name) const {
        if (word(i, name)) return true;
        return has(i) && toks[i].kind == TokenKind::Quoted && sql_lex::word_is(sql_lex::unquote(at(i)), name);
    }
    bool symbol(std::size_t i, char c) const { return has(i) && toks[i].kind == TokenKind::Symbol && toks[i].symbol == c; }
    bool name_token(std::size_t i) const {
        return has(i) && (toks[i].kind == TokenKind::Bare || toks[i].kind == TokenKind::Quoted);
    }
    // The closing parenthesis matching the opening one at i, if any.
    std::optional<std::size_t> close_of(std::size_t i) const {
        for (std::size_t k = i + 1; k < toks.size(); ++k) {
            if (symbol(k, ')') && toks[k].depth == toks[i].depth) return k;
        }
        return std::nullopt;
    }
    // A possibly qualified name starting at i: index one past its last token.
    std::optional<std::size_t> name_end(std::size_t i) const {
        if (!name_token(i)) return std::nullopt;
        std::size_t k = i + 1;
        while (symbol(k, '.') && name_token(k + 1)) k += 2;
        return k;
    }
    std::string span(std::size_t first, std::size_t last) const {
        return std::string(text.substr(toks[first].start, toks[last].end - toks[first].start));
    }
    // The text from token i to the end.
    std::string_view rest(std::size_t i) const { return text.substr(toks[i].start); }
};

bool writes_rows(Kind k);

// Adds what an inner statement changes to the outer one's `nested`: the
// inner statement itself when it changes something, and its own nested
// statements, so the list stays flat at any depth.
void absorb(Statement& outer, Statement inner);

// Reads the code a statement of kind other runs: a procedure call, dynamic
// SQL, a PREPARE, a DO body, an anonymous block. `verb` indexes the verb
// token. False when the statement runs no such code.
bool read_code(const Reader& r, std::size_t verb, Dialect dialect, Statement& st);

}  // namespace safety::detail
