// The code a statement runs: a DO body, an anonymous block, dynamic SQL
// given as a literal, a prepared statement. What can be read is read, so a
// DELETE inside gets its own concern; what can't (a procedure call, SQL
// built in a variable) marks the statement as running unread code.
#include <algorithm>
#include <array>

#include "safety_reader.h"
#include "strutil.h"

namespace safety::detail {
namespace {

using sql_lex::word_is;

std::vector<Statement> code_statements(std::string_view text, Dialect d);

// The text of a string literal at i (quoted, N'…', E'…' or dollar-quoted);
// nothing for any other token.
std::optional<std::string> literal_text(const Reader& r, std::size_t i, Dialect d) {
    if (!r.has(i) || r.toks[i].kind != TokenKind::Literal) return std::nullopt;
    std::string_view t = r.at(i);
    if (t.starts_with('$')) {
        std::optional<std::size_t> n = sql_lex::dollar_tag_len(t);
        if (!n || t.size() < 2 * *n || t.substr(t.size() - *n) != t.substr(0, *n)) return std::nullopt;
        return std::string(t.substr(*n, t.size() - 2 * *n));
    }
    bool escapes = (d == Dialect::MySql && !d.no_backslash_escapes) || d == Dialect::Snowflake ||
                   (d == Dialect::Postgres && d.escape_strings);
    if (t.size() > 1 && (t[0] == 'N' || t[0] == 'n' || t[0] == 'E' || t[0] == 'e') && t[1] == '\'') {
        escapes = escapes || ((t[0] == 'E' || t[0] == 'e') && (d == Dialect::Postgres || d == Dialect::DuckDb));
        t.remove_prefix(1);
    }
    if (t.size() < 2 || (t[0] != '\'' && t[0] != '"') || t.back() != t[0]) return std::nullopt;
    char quote = t[0];
    std::string_view in = t.substr(1, t.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (escapes && in[i] == '\\' && i + 1 < in.size()) {
            char c = in[++i];
            out.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c);
        } else {
            out.push_back(in[i]);
            if (in[i] == quote && i + 1 < in.size() && in[i + 1] == quote) ++i;
        }
    }
    return out;
}

void absorb_code(Statement& st, std::string_view code, Dialect d) {
    for (Statement& s : code_statements(code, d)) absorb(st, std::move(s));
}

// EXEC / EXECUTE [IMMEDIATE]: a literal is read; a name, a variable or an
// expression is code that can't be read.
void read_execute(const Reader& r, std::size_t v, Dialect d, Statement& st) {
    std::size_t k = v + 1;
    std::string label = st.verb;
    if (r.word(k, "IMMEDIATE")) {
        label += " IMMEDIATE";
        ++k;
    } else if (d == Dialect::MsSql && r.word(k, "AS")) {
        return;  // EXECUTE AS USER changes the login, it runs nothing
    }
    bool paren = d == Dialect::MsSql && r.symbol(k, '(');
    std::size_t lit = paren ? k + 1 : k;
    if (std::optional<std::string> body = literal_text(r, lit, d)) {
        std::size_t after = lit + 1;
        bool closed = !paren || r.symbol(after, ')');
        if (paren) ++after;
        bool ends = !r.has(after) || (d != Dialect::MsSql && (r.word(after, "INTO") || r.word(after, "USING")));
        if (closed && ends) {
            absorb_code(st, *body, d);
            return;
        }
    }
    st.unread = label;
}

// PostgreSQL and DuckDB PREPARE name [(types)] AS statement; MySQL PREPARE
// name FROM 'text' (or FROM @variable, which can't be read).
void read_prepare(const Reader& r, std::size_t v, Dialect d, Statement& st) {
    if (r.word(v + 1, "TRANSACTION")) return;  // two-phase commit
    std::optional<std::size_t> name = r.name_end(v + 1);
    std::size_t k = name ? *name : v + 1;
    if (name && r.symbol(k, '(')) {
        std::optional<std::size_t> close = r.close_of(k);
        k = close ? *close + 1 : r.toks.size();
    }
    if (name && r.word(k, "AS") && r.has(k + 1)) {
        if (std::optional<Statement> s = read_statement(r.rest(k + 1), d)) absorb(st, std::move(*s));
        return;
    }
    if (name && r.word(k, "FROM") && !r.has(k + 2)) {
        if (std::optional<std::string> body = literal_text(r, k + 1, d)) {
            absorb_code(st, *body, d);
            return;
        }
    }
    st.unread = "PREPARE";
}

// PostgreSQL DO [LANGUAGE name] body: PL/pgSQL bodies are read.
void read_do(const Reader& r, std::size_t v, Dialect d, Statement& st) {
    std::string language = "plpgsql";
    std::optional<std::string> body;
    std::size_t k = v + 1;
    while (r.has(k)) {
        if (r.word(k, "LANGUAGE") && r.has(k + 1)) {
            language = strutil::ascii_lower(sql_lex::unquote(r.at(k + 1)));
            k += 2;
        } else if (std::optional<std::string> b = literal_text(r, k, d)) {
            body = std::move(b);
            ++k;
        } else {
            break;
        }
    }
    if (!body || language != "plpgsql" || r.has(k)) {
        st.unread = "DO";
        return;
    }
    absorb_code(st, *body, d);
}

// Anonymous blocks that run at once: Oracle BEGIN / DECLARE / <<label>>,
// Snowflake DECLARE and BEGIN (not BEGIN TRANSACTION), MariaDB BEGIN NOT
// ATOMIC.
bool starts_block(const Reader& r, std::size_t v, Dialect d) {
    switch (d) {
    case Dialect::Oracle:
        return r.word(v, "BEGIN") || r.word(v, "DECLARE") || (r.symbol(v, '<') && r.symbol(v + 1, '<'));
    case Dialect::Snowflake:
        if (r.word(v, "DECLARE")) return true;
        return r.word(v, "BEGIN") && r.has(v + 1) && !r.symbol(v + 1, ';') && !r.word(v + 1, "TRANSACTION") &&
               !r.word(v + 1, "WORK") && !r.word(v + 1, "NAME");
    case Dialect::MySql: return r.word(v, "BEGIN") && r.word(v + 1, "NOT") && r.word(v + 1 + 1, "ATOMIC");
    default: return false;
    }
}

// The first word at the depth of token `from` in (from, end) that is one of
// `words`, skipping any CASE ... END in between.
template <std::size_t N>
std::optional<std::size_t> next_word(const Reader& r, std::size_t from, std::size_t end,
                                     const std::array<std::string_view, N>& words) {
    std::uint32_t depth = r.toks[from].depth;
    int cases = 0;
    for (std::size_t j = from + 1; j < end; ++j) {
        if (r.toks[j].depth != depth || r.toks[j].kind != TokenKind::Bare) continue;
        if (r.word(j, "CASE")) ++cases;
        if (r.word(j, "END") && cases > 0) --cases;
        if (cases > 0) continue;
        for (std::string_view w : words)
            if (word_is(r.at(j), w)) return j;
    }
    return std::nullopt;
}

// Oracle runs a procedure by naming it: `p;`, `pkg.p(1);`. Printing
// through DBMS_OUTPUT changes nothing.
std::optional<std::string> called_procedure(const Reader& r, std::size_t k, std::size_t end) {
    static constexpr std::array<std::string_view, 10> kStatements = {
        "NULL", "RETURN", "EXIT", "CONTINUE", "COMMIT", "ROLLBACK", "RAISE", "CLOSE", "GOTO", "SAVEPOINT"};
    std::optional<std::size_t> name = r.name_end(k);
    if (!name) return std::nullopt;
    bool call = *name == end || (r.symbol(*name, '(') && r.close_of(*name) == end - 1);
    if (!call) return std::nullopt;
    std::string text = r.span(k, *name - 1);
    if (*name == k + 1 &&
        std::any_of(kStatements.begin(), kStatements.end(), [&](std::string_view w) { return word_is(text, w); }))
        return std::nullopt;
    if (strutil::ascii_lower(text).starts_with("dbms_output.")) return std::nullopt;
    return text;
}

// One statement of a body, as it runs there.
std::optional<Statement> body_statement(const Reader& r, std::size_t k, std::size_t end, Dialect d) {
    std::string_view text = r.text.substr(r.toks[k].start, r.toks[end - 1].end - r.toks[k].start);
    std::optional<Statement> s = read_statement(text, d);
    if (!s) return s;
    // In code, SELECT ... INTO fills variables.
    if (s->verb == "SELECT" && s->kind == Kind::SchemaChange) s->kind = Kind::Read;
    if (d == Dialect::Oracle && s->kind == Kind::Other && !s->unread) s->unread = called_procedure(r, k, end);
    return s;
}

// The statement in one semicolon-ended piece of a body, past the control
// words in front of it (BEGIN, IF ... THEN, FOR ... LOOP, labels ...).
void read_piece(const Reader& r, std::size_t a, std::size_t b, Dialect d, std::vector<Statement>& out) {
    static constexpr std::array<std::string_view, 1> kThen = {"THEN"};
    static constexpr std::array<std::string_view, 2> kLoop = {"LOOP", "DO"};
    static constexpr std::array<std::string_view, 1> kIn = {"IN"};
    static constexpr std::array<std::string_view, 5> kBulk = {"INSERT", "UPDATE", "DELETE", "MERGE", "EXECUTE"};
    static constexpr std::array<std::string_view, 5> kOpeners = {"DECLARE", "ELSE", "LOOP", "REPEAT", "EXCEPTION"};
    std::size_t k = a;
    while (k < b) {
        std::string_view w = r.toks[k].kind == TokenKind::Bare ? r.at(k) : std::string_view{};
        if (r.symbol(k, '<') && r.symbol(k + 1, '<')) {
            std::size_t j = k + 2;
            while (j + 1 < b && !(r.symbol(j, '>') && r.symbol(j + 1, '>'))) ++j;
            k = j + 2;
        } else if (d == Dialect::MySql && r.name_token(k) && r.symbol(k + 1, ':') && !r.symbol(k + 2, '=')) {
            k += 2;  // label:
        } else if (word_is(w, "BEGIN")) {
            k += r.word(k + 1, "NOT") && r.word(k + 2, "ATOMIC") ? 3 : 1;
        } else if (std::any_of(kOpeners.begin(), kOpeners.end(), [&](std::string_view o) { return word_is(w, o); })) {
            ++k;
        } else if (word_is(w, "END") || word_is(w, "UNTIL")) {
            return;
        } else if (word_is(w, "IF") || word_is(w, "ELSIF") || word_is(w, "ELSEIF") || word_is(w, "WHEN") ||
                   word_is(w, "CASE")) {
            std::optional<std::size_t> then = next_word(r, k, b, kThen);
            if (!then) return;
            k = *then + 1;
        } else if (word_is(w, "FORALL")) {
            std::optional<std::size_t> dml = next_word(r, k, b, kBulk);
            if (!dml) return;
            k = *dml;
        } else if (word_is(w, "FOR") || word_is(w, "FOREACH") || word_is(w, "WHILE")) {
            std::optional<std::size_t> loop = next_word(r, k, b, kLoop);
            if (!loop) return;
            // FOR r IN <query> LOOP: the query runs too.
            std::optional<std::size_t> in = word_is(w, "WHILE") ? std::nullopt : next_word(r, k, *loop, kIn);
            if (in && *in + 1 < *loop) {
                if (std::optional<Statement> s = body_statement(r, *in + 1, *loop, d)) out.push_back(std::move(*s));
            }
            k = *loop + 1;
        } else {
            break;
        }
    }
    if (k >= b) return;
    if (std::optional<Statement> s = body_statement(r, k, b, d)) out.push_back(std::move(*s));
}

// The statements of a body or of dynamic SQL, as they run.
std::vector<Statement> code_statements(std::string_view text, Dialect d) {
    if (d == Dialect::MsSql) return statements(script_statements(text, d), d);
    std::vector<Token> toks = tokenize(text, d);
    Reader r{text, toks};
    std::vector<Statement> out;
    std::size_t a = 0;
    for (std::size_t i = 0; i <= toks.size(); ++i) {
        if (i < toks.size() && !r.symbol(i, ';')) continue;
        read_piece(r, a, i, d, out);
        a = i + 1;
    }
    return out;
}

}  // namespace

void absorb(Statement& outer, Statement inner) {
    for (Statement& n : inner.nested) outer.nested.push_back(std::move(n));
    inner.nested.clear();
    bool changes = (writes_rows(inner.kind) && !inner.writes_in_with) || inner.kind == Kind::SchemaChange ||
                   inner.unread.has_value() || inner.effect.has_value();
    if (changes) outer.nested.push_back(std::move(inner));
}

bool read_code(const Reader& r, std::size_t v, Dialect d, Statement& st) {
    if (!r.has(v)) return false;
    const std::string& verb = st.verb;
    if (verb == "CALL") {
        st.unread = "CALL";
    } else if (verb == "EXEC" || verb == "EXECUTE") {
        read_execute(r, v, d, st);
    } else if (verb == "PREPARE") {
        read_prepare(r, v, d, st);
    } else if (verb == "DO" && d == Dialect::Postgres) {
        read_do(r, v, d, st);
    } else if (starts_block(r, v, d)) {
        absorb_code(st, r.rest(v), d);
    } else {
        return false;
    }
    return true;
}

}  // namespace safety::detail
