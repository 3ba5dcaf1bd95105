// One left-to-right pass over the bytes with a few bytes of lookahead.
// Per-dialect rules are resolved once per call into plain flags so the
// inner loop is byte comparisons only.
#include "sql_lex.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

#include "mql/parse.h"

namespace sql_lex {
namespace {

struct Rules {
    bool backslash = false;   // backslash escapes inside quotes
    bool escape_strings = false;  // PostgreSQL without standard_conforming_strings: in '...' and N'...' too
    bool e_strings = false;   // E'...' holds backslash escapes (PostgreSQL, DuckDB)
    bool nest = false;        // nested block comments
    bool dollar = false;      // dollar quoting
    bool brackets = false;    // [ ] identifiers
    bool separators = false;  // GO / slash lines
    bool hash_ident = false;  // # is an identifier character
    bool at_ident = false;    // @ is an identifier character after the first (SQL Server: b@nanas)
    bool at_word = false;     // @ may begin a word
    bool mysql = false;
    bool double_quoted_string = false;  // "..." is a string (MySQL without ANSI_QUOTES)
    bool oracle = false;
    bool mssql = false;
    bool postgres = false;
    bool pg_ops = false;         // operators extend as PostgreSQL's do (DuckDB's parser shares them)
    bool slash_comment = false;  // "//" starts a line comment (Snowflake)
    bool named_params = false;   // ?NNN, :name, @name, $name are parameters (SQLite)
    bool dollar_param = false;   // $name is a parameter (DuckDB)
    bool dollar_word = false;    // $name is a variable or pseudo-column (Snowflake, SQL Server)
    bool snowflake = false;
    bool duckdb = false;
    // What the engine's scanner skips besides space, tab, newline, carriage
    // return and form feed, and where its "--" comment ends.
    bool vtab_blank = false;     // a vertical tab is white space (MySQL, MariaDB)
    bool bom_blank = true;       // a byte-order mark where a token would start is skipped
    bool unicode_blank = false;  // DuckDB: no-break and other Unicode spaces, anywhere outside quotes
    bool cr_ends_comment = false;  // a bare carriage return ends a "--" comment (PostgreSQL, DuckDB)
    // MySQL versioned comments (/*!50700 ... */, MariaDB's /*M!100500 ... */)
    // are code when the server's version reaches their number; the others
    // are comments. The highest version stands for no server at all: every
    // one is code.
    bool mariadb = true;
    std::uint32_t version = UINT32_MAX;
};

// An ODBC source on a MySQL or MariaDB server is read as that server reads
// it (backslash escapes, backquoted names, "#" comments), in its default
// sql_mode; the guard's readings try the others.
Dialect read_as(Dialect d) {
    if (d == Dialect::Odbc && d.mysql_server) return Dialect(Dialect::MySql);
    return d;
}

Rules rules_for(Dialect d) {
    d = read_as(d);
    Rules r;
    switch (d) {
    case Dialect::Postgres:
        r.nest = r.dollar = r.postgres = r.pg_ops = r.cr_ends_comment = r.e_strings = true;
        r.escape_strings = d.escape_strings;
        r.bom_blank = false;  // a byte-order mark is a letter of the word it stands in
        break;
    case Dialect::Sqlite: r.brackets = r.named_params = true; break;
    case Dialect::Snowflake:
        r.backslash = r.dollar = r.at_word = r.slash_comment = r.dollar_word = r.snowflake = true;
        break;
    case Dialect::MySql:
        r.at_word = r.mysql = r.vtab_blank = true;
        r.bom_blank = false;
        r.backslash = !d.no_backslash_escapes;
        r.double_quoted_string = !d.ansi_quotes;
        break;
    case Dialect::Oracle: r.separators = r.hash_ident = r.oracle = true; break;
    case Dialect::MsSql:
        r.nest = r.brackets = r.separators = r.hash_ident = r.at_ident = r.at_word = r.mssql = r.dollar_word = true;
        break;
    // The servers behind a data source here (PostgreSQL, MariaDB) read a
    // byte-order mark as a letter.
    case Dialect::Odbc: r.brackets = true; r.bom_blank = false; break;
    case Dialect::DuckDb:
        r.nest = r.dollar = r.pg_ops = r.dollar_param = r.duckdb = r.e_strings = true;
        r.unicode_blank = r.cr_ends_comment = true;
        break;
    case Dialect::Mongo: break;
    }
    return r;
}

bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_word_start(unsigned char c) { return is_alpha(c) || c == '_' || c >= 0x80; }
bool is_tag_char(unsigned char c) { return is_alpha(c) || is_digit(c) || c == '_'; }

bool is_ident(unsigned char c, const Rules& r) {
    return is_alpha(c) || is_digit(c) || c == '_' || c == '$' || c >= 0x80 || (c == '#' && r.hash_ident) ||
           (c == '@' && r.at_ident);
}

// The Unicode spaces DuckDB's parser skips wherever they stand outside
// quotes, even inside a word: U+00A0, U+2000 to U+200B, U+202F, U+205F,
// U+2060, U+3000 and the byte-order mark. Their length in bytes, or 0.
std::size_t unicode_space(std::string_view s, std::size_t i) {
    std::size_t n = s.size();
    auto u = [&](std::size_t k) { return k < n ? static_cast<unsigned char>(s[k]) : 0u; };
    unsigned char c = u(i);
    if (c == 0xC2) return u(i + 1) == 0xA0 ? 2 : 0;
    if (c != 0xE2 && c != 0xE3 && c != 0xEF) return 0;
    unsigned a = u(i + 1), b = u(i + 2);
    if (c == 0xE2 && a == 0x80 && (b <= 0x8B || b == 0xAF)) return b >= 0x80 ? 3 : 0;
    if (c == 0xE2 && a == 0x81 && (b == 0x9F || b == 0xA0)) return 3;
    if (c == 0xE3 && a == 0x80 && b == 0x80) return 3;
    if (c == 0xEF && a == 0xBB && b == 0xBF) return 3;
    return 0;
}

// Whether the character ending just before i is one of those spaces.
bool unicode_space_before(std::string_view s, std::size_t i) {
    return (i >= 2 && unicode_space(s, i - 2) == 2) || (i >= 3 && unicode_space(s, i - 3) == 3);
}

bool is_pg_op_char(unsigned char c) {
    switch (c) {
    case '+': case '-': case '*': case '/': case '<': case '>': case '=': case '~': case '!':
    case '@': case '#': case '%': case '^': case '&': case '|': case '`': case '?':
        return true;
    default:
        return false;
    }
}

bool starts(std::string_view s, std::size_t i, std::string_view what) {
    return s.size() - i >= what.size() && s.compare(i, what.size(), what) == 0;
}

// The end of a quoted run opened by `quote` at `open`; n + 1 when unterminated.
std::size_t skip_quoted(std::string_view s, std::size_t open, bool escapes, char quote = '\'') {
    std::size_t n = s.size();
    std::size_t j = open + 1;
    while (j < n) {
        char c = s[j];
        if (escapes && c == '\\') {
            j += 2;
        } else if (c == quote) {
            if (j + 1 < n && s[j + 1] == quote) {
                j += 2;
            } else {
                return j + 1;
            }
        } else {
            ++j;
        }
    }
    return n + 1;
}

// A dollar-quoted string at `i`: whether it is one, and its end (n + 1 when
// the closing delimiter is missing).
std::pair<bool, std::size_t> dollar_quote(std::string_view s, std::size_t i) {
    std::size_t n = s.size();
    std::size_t j = i + 1;
    while (j < n && is_tag_char(static_cast<unsigned char>(s[j]))) ++j;
    if (j >= n || s[j] != '$') return {false, 0};
    if (j > i + 1 && is_digit(static_cast<unsigned char>(s[i + 1]))) return {false, 0};
    std::string_view delim = s.substr(i, j + 1 - i);
    std::size_t close = s.find(delim, j + 1);
    if (close == std::string_view::npos) return {true, n + 1};
    return {true, close + delim.size()};
}

std::size_t pg_operator(std::string_view s, std::size_t start) {
    std::size_t n = s.size();
    std::size_t j = start;
    bool special = false;
    while (j < n && is_pg_op_char(static_cast<unsigned char>(s[j]))) {
        if (j > start && (starts(s, j, "--") || starts(s, j, "/*"))) break;
        switch (s[j]) {
        case '~': case '!': case '@': case '#': case '%': case '^': case '&': case '|': case '`': case '?':
            special = true;
            break;
        default:
            break;
        }
        ++j;
    }
    if (!special) {
        while (j - start >= 2 && (s[j - 1] == '+' || s[j - 1] == '-')) --j;
    }
    return j;
}

// PostgreSQL's white space and comments from i on: where they end.
std::size_t pg_gap_end(std::string_view s, std::size_t i) {
    std::size_t n = s.size();
    while (i < n) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
        } else if (starts(s, i, "--")) {
            i = std::min(s.find_first_of("\n\r", i), n);
        } else if (starts(s, i, "/*")) {
            std::size_t depth = 0;
            while (i < n) {
                if (starts(s, i, "/*")) {
                    ++depth;
                    i += 2;
                } else if (starts(s, i, "*/")) {
                    i += 2;
                    if (--depth == 0) break;
                } else {
                    ++i;
                }
            }
        } else {
            break;
        }
    }
    return i;
}

// A Unicode-escape name closed at `end`: one past its UESCAPE clause
// (UESCAPE and a one-character string) when one follows, else `end`.
std::size_t uescape_end(std::string_view s, std::size_t end) {
    std::size_t k = pg_gap_end(s, end);
    if (s.size() - k < 7 || !word_is(s.substr(k, 7), "UESCAPE")) return end;
    k += 7;
    if (k < s.size() && is_tag_char(static_cast<unsigned char>(s[k]))) return end;
    k = pg_gap_end(s, k);
    if (k >= s.size() || s[k] != '\'') return end;
    std::size_t close = skip_quoted(s, k, false);
    return close > s.size() ? end : close;
}

constexpr std::array<std::string_view, 29> kOperators = {
    "->>", "#>>", "<=>", "::", ":=", "->", "#>", "<>", "<=", ">=", "!=", "||", "&&", "<<", ">>",
    "@>",  "<@",  "=>",  "**", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "!<", "!>",
};

// A whole GO or slash line starting at `i`; returns its end or 0.
std::size_t separator_line(std::string_view s, std::size_t i, const Rules& r) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (r.mssql ? (c | 0x20) != 'g' : c != '/') return 0;
    std::size_t eol = s.find('\n', i);
    if (eol == std::string_view::npos) eol = s.size();
    std::string_view line = s.substr(i, eol - i);
    if (r.oracle) {
        std::size_t last = line.find_last_not_of(" \t\r\f\v");
        return last == 0 ? eol : 0;
    }
    // GO, an optional repeat count, an optional trailing comment.
    std::string_view body = line.substr(0, line.find("--"));
    auto next_word = [&](std::size_t& p) {
        while (p < body.size() && is_blank(static_cast<unsigned char>(body[p]))) ++p;
        std::size_t b = p;
        while (p < body.size() && !is_blank(static_cast<unsigned char>(body[p]))) ++p;
        return body.substr(b, p - b);
    };
    std::size_t p = 0;
    std::string_view go = next_word(p);
    if (go.size() != 2 || (go[1] | 0x20) != 'o') return 0;
    std::string_view count = next_word(p);
    for (char d : count) {
        if (!is_digit(static_cast<unsigned char>(d))) return 0;
    }
    if (!next_word(p).empty()) return 0;
    return eol;
}

// The terminator a mysql-client DELIMITER line names: the first run of
// non-blank characters after the word, on the same line.
std::string_view delimiter_arg(std::string_view line) {
    if (line.size() < 11 || !word_is(line.substr(0, 9), "DELIMITER") || (line[9] != ' ' && line[9] != '\t')) return {};
    std::size_t a = 9;
    while (a < line.size() && (line[a] == ' ' || line[a] == '\t')) ++a;
    std::size_t b = a;
    while (b < line.size() && !is_blank(static_cast<unsigned char>(line[b]))) ++b;
    return line.substr(a, b - a);
}

// Kinds that stop where the terminator begins: a word, number or
// operator may run into it (END$$), a quote or a comment may not.
bool runs_into_terminator(Kind k) {
    return k == Kind::Word || k == Kind::Number || k == Kind::Param || k == Kind::Operator;
}

}  // namespace

std::optional<std::string_view> delimiter_set(std::string_view token_text) {
    std::string_view d = delimiter_arg(token_text);
    if (d.empty()) return std::nullopt;
    return d;
}

std::optional<std::string> nul_refusal(std::string_view text) {
    std::size_t at = text.find('\0');
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < at; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }
    return "The text holds a NUL character at line " + std::to_string(line) + ", column " + std::to_string(column) +
           ": the database would stop reading there, so nothing was run";
}

bool word_is(std::string_view word, std::string_view keyword) {
    if (word.size() != keyword.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(word[i]);
        unsigned char b = static_cast<unsigned char>(keyword[i]);
        if (a != b && !(is_alpha(a) && (a | 0x20) == (b | 0x20))) return false;
    }
    return true;
}

namespace {

// The end of a versioned comment the server skips, scanning from `from`:
// the server allows one comment nested inside it. n + 1 when unterminated.
std::size_t skipped_comment_end(std::string_view s, std::size_t from) {
    std::size_t n = s.size();
    bool nested = false;
    for (std::size_t j = from; j + 1 < n; ++j) {
        if (!nested && s[j] == '/' && s[j + 1] == '*') {
            nested = true;
            ++j;
        } else if (s[j] == '*' && s[j + 1] == '/') {
            if (!nested) return j + 2;
            nested = false;
            ++j;
        }
    }
    return n + 1;
}

// The lexer proper; `skipped` gathers the versioned comments the server
// skips.
void lex(std::string_view s, const Rules& r, std::vector<Token>& out, std::vector<Range>* skipped) {
    const std::size_t n = s.size();
    out.clear();
    // About one token per three bytes in typical SQL; untouched capacity costs
    // no memory, a regrowth copies everything.
    out.reserve(n / 3 + 16);
    std::size_t i = 0;
    bool line_empty = true;  // nothing but blanks since the last skipped newline
    bool in_exec = false;    // inside a MySQL /*! ... */ comment
    // MySQL scripts may change the statement terminator with a DELIMITER
    // line between statements; a changed one ends statements wherever it
    // stands outside quotes and comments, even inside a word.
    std::string_view terminator = ";";
    bool custom = false;         // the terminator is not ";"
    std::size_t next_term = n;   // where it next occurs at or after i
    bool in_statement = false;   // code since the last terminator

    auto at = [&](std::size_t k) -> unsigned char { return k < n ? static_cast<unsigned char>(s[k]) : 0; };
    // An identifier character, where DuckDB's Unicode spaces end a word.
    auto ident_at = [&](std::size_t k) {
        unsigned char d = at(k);
        return is_ident(d, r) && !(d >= 0x80 && r.unicode_blank && unicode_space(s, k));
    };
    auto push = [&](std::size_t start, std::size_t end, Kind kind) {
        if (custom && next_term > start && next_term < end && runs_into_terminator(kind)) end = next_term;
        bool open = end > n;
        out.push_back(Token{start, open ? n : end, kind, open});
        i = open ? n : end;
        line_empty = false;
        if (!r.mysql) return;
        if (kind != Kind::LineComment && kind != Kind::BlockComment)
            in_statement = !(kind == Kind::Semicolon && s.substr(start, i - start) == terminator);
        if (custom && next_term < i) {
            next_term = s.find(terminator, i);
            if (next_term == std::string_view::npos) next_term = n;
        }
    };

    while (i < n) {
        unsigned char c = at(i);
        if (is_blank(c) || (c == '\v' && r.vtab_blank)) {
            if (c == '\n') line_empty = true;
            ++i;
            continue;
        }
        if (c >= 0x80 && r.unicode_blank) {
            if (std::size_t k = unicode_space(s, i)) {
                i += k;
                continue;
            }
        }
        // A byte-order mark where a token would start is skipped by the
        // engines that accept it there (SQLite); inside a word it is a letter.
        if (r.bom_blank && c == 0xEF && at(i + 1) == 0xBB && at(i + 2) == 0xBF) {
            i += 3;
            continue;
        }
        if (r.separators && line_empty) {
            if (std::size_t e = separator_line(s, i, r)) {
                push(i, e, Kind::BatchSeparator);
                continue;
            }
        }
        if (r.mysql && line_empty && !in_statement && !in_exec && (c | 0x20) == 'd') {
            std::size_t eol = std::min(s.find('\n', i), n);
            if (std::string_view d = delimiter_arg(s.substr(i, eol - i)); !d.empty()) {
                custom = false;  // the line itself is never cut
                push(i, eol, Kind::BatchSeparator);
                terminator = d;
                custom = d != ";";
                next_term = custom ? std::min(s.find(d, i), n) : n;
                in_statement = false;
                continue;
            }
        }
        if (custom && i == next_term) {
            push(i, i + terminator.size(), Kind::Semicolon);
            continue;
        }
        unsigned char c1 = at(i + 1);
        // Most tokens are plain words: two identifier characters cannot
        // start a quote prefix, a parameter or a comment. Oracle's nq'...'
        // and Snowflake's file:// take the long way.
        if (is_alpha(c) && ident_at(i + 1) && !r.snowflake &&
            !(r.oracle && ((c | 0x20) == 'n' || (c | 0x20) == 'q'))) {
            std::size_t e = i + 2;
            while (e < n && ident_at(e)) ++e;
            push(i, e, Kind::Word);
            continue;
        }
        bool prev_ident = i > 0 && is_ident(at(i - 1), r) && !(r.unicode_blank && unicode_space_before(s, i));

        // MySQL reads user@host as one account name, quoted or not.
        if (r.mysql && c == '@' && !out.empty() && out.back().end == i && !out.back().unterminated &&
            s[out.back().start] != '@' &&
            (out.back().kind == Kind::String || out.back().kind == Kind::QuotedIdent || out.back().kind == Kind::Word)) {
            std::size_t e = i + 1;
            if (c1 == '\'' || c1 == '`' || c1 == '"') {
                e = skip_quoted(s, i + 1, c1 != '`' && r.backslash, static_cast<char>(c1));
            } else {
                while (e < n && (ident_at(e) || at(e) == '.' || at(e) == '%' || at(e) == '-')) ++e;
            }
            if (e > i + 1) {
                bool open = e > n;
                out.back().end = open ? n : e;
                out.back().unterminated = open;
                i = open ? n : e;
                continue;
            }
        }
        if (r.slash_comment && c == '/' && c1 == '/') {
            std::size_t e = s.find('\n', i);
            push(i, e == std::string_view::npos ? n : e, Kind::LineComment);
            continue;
        }

        if (c == '-' && c1 == '-') {
            // MySQL and MariaDB want a space or any control character after
            // the dashes.
            unsigned char c2 = at(i + 2);
            if (!r.mysql || i + 2 == n || c2 <= ' ' || c2 == 0x7F) {
                std::size_t e = r.cr_ends_comment ? s.find_first_of("\n\r", i) : s.find('\n', i);
                push(i, e == std::string_view::npos ? n : e, Kind::LineComment);
                continue;
            }
        }
        if (r.mysql && !in_exec && c == '/' && c1 == '*') {
            std::size_t bang = at(i + 2) == '!' ? i + 2 : ((at(i + 2) | 0x20) == 'm' && at(i + 3) == '!') ? i + 3 : 0;
            if (bang) {
                // The server reads five digits as the version, six when a
                // sixth follows; fewer digits are code.
                std::size_t digits = 0;
                while (digits < 6 && is_digit(at(bang + 1 + digits))) ++digits;
                if (digits < 5) digits = 0;
                std::uint64_t version = 0;
                for (std::size_t k = 0; k < digits; ++k) version = version * 10 + (at(bang + 1 + k) - '0');
                bool maria_form = bang == i + 3;
                // MariaDB skips MySQL 5.7's and later plain ones (50700 to 99999).
                bool mysql_only = r.mariadb && r.version != UINT32_MAX && !maria_form && version >= 50700 &&
                                  version <= 99999;
                bool runs = (!maria_form || r.mariadb) && version <= r.version && !mysql_only;
                std::size_t e = bang + 1 + digits;
                if (!runs) {
                    std::size_t end = skipped_comment_end(s, e);
                    if (skipped) skipped->push_back({i, std::min(end, n)});
                    push(i, end, Kind::BlockComment);
                    continue;
                }
                in_exec = true;
                push(i, e, Kind::BlockComment);
                continue;
            }
        }
        if (in_exec && c == '*' && c1 == '/') {
            in_exec = false;
            push(i, i + 2, Kind::BlockComment);
            continue;
        }
        if (r.mysql && c == '#') {
            std::size_t e = s.find('\n', i);
            push(i, e == std::string_view::npos ? n : e, Kind::LineComment);
            continue;
        }
        if (c == '\'') {
            push(i, skip_quoted(s, i, r.backslash || r.escape_strings), Kind::String);
            continue;
        }
        if (c == '/' && c1 == '*') {
            std::size_t j = i, depth = 0, end = n + 1;
            while (j < n) {
                if (s[j] == '/' && at(j + 1) == '*') {
                    if (depth == 0 || r.nest) {
                        ++depth;
                        j += 2;
                    } else {
                        j += 1;
                    }
                } else if (s[j] == '*' && at(j + 1) == '/') {
                    j += 2;
                    if (--depth == 0) {
                        end = j;
                        break;
                    }
                } else {
                    ++j;
                }
            }
            push(i, end, Kind::BlockComment);
            continue;
        }
        if (r.oracle && !prev_ident) {
            std::size_t q = (c | 0x20) == 'n' ? i + 1 : i;
            if ((at(q) | 0x20) == 'q' && at(q + 1) == '\'' && q + 2 < n) {
                char open = s[q + 2];
                char close = open == '(' ? ')' : open == '<' ? '>' : open == '[' ? ']' : open == '{' ? '}' : open;
                std::size_t end = n + 1;
                for (std::size_t j = q + 3; j + 1 < n; ++j) {
                    if (s[j] == close && s[j + 1] == '\'') {
                        end = j + 2;
                        break;
                    }
                }
                push(i, end, Kind::String);
                continue;
            }
        }
        if (c == '"') {
            if (r.double_quoted_string) push(i, skip_quoted(s, i, r.backslash, '"'), Kind::String);
            else push(i, skip_quoted(s, i, r.backslash && !r.mysql, '"'), Kind::QuotedIdent);
            continue;
        }
        if (c == '`') {
            push(i, skip_quoted(s, i, false, '`'), Kind::QuotedIdent);
            continue;
        }
        if (!prev_ident && c1 == '\'') {
            unsigned char l = c | 0x20;
            // Only PostgreSQL and DuckDB have E'...'; elsewhere e is a name
            // and the quote a plain string after it.
            if (l == 'b' || (l == 'e' && r.e_strings) || l == 'n' || l == 'x') {
                bool escapes = l == 'e' || r.backslash || (l == 'n' && r.escape_strings);
                push(i, skip_quoted(s, i + 1, escapes), Kind::String);
                continue;
            }
        }
        if (r.postgres && !prev_ident && (c | 0x20) == 'u' && c1 == '&' && (at(i + 2) == '\'' || at(i + 2) == '"')) {
            char q = s[i + 2];
            std::size_t e = skip_quoted(s, i + 2, false, q);
            // The name's UESCAPE clause belongs to it: without it the name
            // is not known.
            if (q == '"' && e <= n) e = uescape_end(s, e);
            push(i, e, q == '\'' ? Kind::String : Kind::QuotedIdent);
            continue;
        }
        if (r.brackets && c == '[') {
            push(i, skip_quoted(s, i, false, ']'), Kind::QuotedIdent);
            continue;
        }
        if (c == '$') {
            if (r.dollar) {
                auto [is_quote, end] = dollar_quote(s, i);
                if (is_quote) {
                    push(i, end, Kind::String);
                    continue;
                }
            }
            if (is_digit(c1)) {
                std::size_t e = i + 1;
                while (e < n && is_digit(at(e))) ++e;
                push(i, e, Kind::Param);
                continue;
            }
            if ((r.named_params || r.dollar_param || r.dollar_word) && is_word_start(c1)) {
                std::size_t e = i + 1;
                while (e < n && ident_at(e)) ++e;
                push(i, e, r.dollar_word ? Kind::Word : Kind::Param);
                continue;
            }
        }
        if (r.named_params) {
            // ?NNN, :name and @name
            std::size_t e = 0;
            if (c == '?' && is_digit(c1)) {
                e = i + 1;
                while (e < n && is_digit(at(e))) ++e;
            } else if ((c == ':' || c == '@') && is_word_start(c1)) {
                e = i + 1;
                while (e < n && ident_at(e)) ++e;
            }
            if (e) {
                push(i, e, Kind::Param);
                continue;
            }
        }
        // Snowflake stage references (@stage/path, @~/files, @%table) are one name.
        if (r.snowflake && c == '@' && (c1 == '~' || c1 == '%' || is_ident(c1, r))) {
            std::size_t e = i + 1;
            while (e < n) {
                unsigned char d = at(e);
                if (is_blank(d) || d == ';' || d == ',' || d == '(' || d == ')' || d == '\'') break;
                ++e;
            }
            push(i, e, Kind::Word);
            continue;
        }
        // SQL Server, DuckDB, Oracle and Snowflake end a number where a letter
        // that can't continue it comes: 1DELETE is 1 and then DELETE. The
        // others take the whole run as one token (an error, or MySQL's name).
        if ((r.mssql || r.duckdb || r.oracle || r.snowflake) &&
            (is_digit(c) || (c == '.' && is_digit(c1) && !prev_ident))) {
            std::size_t e = i;
            auto digits = [&](bool hex_digits) {
                while (e < n && (is_digit(at(e)) || (hex_digits && std::isxdigit(at(e))) ||
                                 (r.duckdb && at(e) == '_' && e > i && is_digit(at(e - 1)) && e + 1 < n &&
                                  is_digit(at(e + 1)))))
                    ++e;
            };
            if (c == '0' && (c1 | 0x20) == 'x' && (r.mssql || r.duckdb)) {
                e = i + 2;
                digits(true);
            } else {
                digits(false);
                if (e < n && at(e) == '.') {
                    ++e;
                    digits(false);
                }
                if (e < n && (at(e) | 0x20) == 'e') {
                    std::size_t k = e + 1;
                    if (k < n && (at(k) == '+' || at(k) == '-')) ++k;
                    if (k < n && is_digit(at(k))) {
                        e = k;
                        digits(false);
                    }
                }
                // Oracle's BINARY_FLOAT and BINARY_DOUBLE literals: 1.5f, 2d.
                if (r.oracle && e < n && ((at(e) | 0x20) == 'f' || (at(e) | 0x20) == 'd') &&
                    !(e + 1 < n && ident_at(e + 1)))
                    ++e;
            }
            push(i, e, Kind::Number);
            continue;
        }
        if (is_digit(c) || (c == '.' && is_digit(c1) && !prev_ident)) {
            bool hex = c == '0' && c1 == 'x';
            std::size_t e = i + 1;
            while (e < n) {
                unsigned char d = at(e);
                if (ident_at(e) || d == '.') {
                    ++e;
                } else if ((d == '+' || d == '-') && !hex && (at(e - 1) | 0x20) == 'e' && is_digit(at(e + 1))) {
                    ++e;
                } else {
                    break;
                }
            }
            push(i, e, Kind::Number);
            continue;
        }
        bool word = is_word_start(c);
        if (!word && r.mssql && c == '#') word = c1 == '#' || is_ident(c1, r);
        if (!word && r.oracle && c == ':') word = is_word_start(c1);
        if (!word && r.at_word && c == '@') word = is_ident(c1, r) || c1 == '@' || (r.mssql && c1 == '#');
        if (word) {
            std::size_t e = i + 1;
            // @@name: the second at sign belongs to the word. After a letter
            // it does not (b@>c is an operator between names).
            if (c == '@' && at(e) == '@') ++e;
            while (e < n && ident_at(e)) ++e;
            if (r.mysql && c == '_' && at(e) == '\'') {
                push(i, skip_quoted(s, e, r.backslash), Kind::String);
            } else if (r.snowflake && e - i == 4 && word_is(s.substr(i, 4), "file") && starts(s, e, "://")) {
                // A file URL (PUT, GET) is one name; its slashes are no comment.
                while (e < n && !is_blank(at(e)) && at(e) != ';' && at(e) != '\'') ++e;
                push(i, e, Kind::Word);
            } else {
                push(i, e, Kind::Word);
            }
            continue;
        }
        if (r.pg_ops && is_pg_op_char(c)) {
            push(i, pg_operator(s, i), Kind::Operator);
            continue;
        }
        switch (c) {
        case '(': case '[': push(i, i + 1, Kind::Open); continue;
        case ')': case ']': push(i, i + 1, Kind::Close); continue;
        case ',': push(i, i + 1, Kind::Comma); continue;
        case ';': push(i, i + 1, Kind::Semicolon); continue;
        case '.': push(i, i + 1, Kind::Dot); continue;
        default: break;
        }
        std::size_t len = 1;
        for (std::string_view op : kOperators) {
            if (op[0] == static_cast<char>(c) && starts(s, i, op)) {
                len = op.size();
                break;
            }
        }
        push(i, i + len, Kind::Operator);
    }
}

}  // namespace

std::vector<Token> tokens(std::string_view s, Dialect dialect) {
    std::vector<Token> out;
    tokens(s, dialect, out);
    return out;
}

void tokens(std::string_view s, Dialect dialect, std::vector<Token>& out) { lex(s, rules_for(dialect), out, nullptr); }

std::string blank_skipped(std::string_view text, Dialect dialect, const MySqlSession& server) {
    dialect = read_as(dialect);
    std::string out(text);
    if (dialect != Dialect::MySql) return out;
    Rules r = rules_for(dialect);
    r.mariadb = server.mariadb;
    r.version = server.version;
    std::vector<Token> toks;
    std::vector<Range> skipped;
    lex(text, r, toks, &skipped);
    for (const Range& g : skipped) std::fill(out.begin() + g.start, out.begin() + g.end, ' ');
    return out;
}

std::vector<Reading> readings(std::string_view text, Dialect dialect, bool mariadb,
                              const std::optional<MySqlSession>& session) {
    dialect = read_as(dialect);
    if (dialect == Dialect::Postgres) {
        std::vector<Reading> out{Reading{dialect, std::string(text)}};
        // PostgreSQL 16 and later skip a vertical tab as white space, the
        // servers before read it as a character of its own.
        if (text.find('\v') != std::string_view::npos) {
            std::string spaced(text);
            std::replace(spaced.begin(), spaced.end(), '\v', ' ');
            out.push_back(Reading{dialect, std::move(spaced)});
        }
        // standard_conforming_strings may be off (a SET, the role's, the
        // database's or the server's setting): a backslash in '...' then
        // escapes the quote after it.
        if (text.find('\\') != std::string_view::npos) {
            for (std::size_t k = 0, n = out.size(); k < n; ++k) {
                Reading escaped = out[k];
                escaped.dialect.escape_strings = true;
                out.push_back(std::move(escaped));
            }
        }
        return out;
    }
    if (dialect != Dialect::MySql) return {Reading{dialect, std::string(text)}};
    auto with_flags = [&](bool ansi, bool plain) {
        Dialect d = dialect;
        d.ansi_quotes = ansi;
        d.no_backslash_escapes = plain;
        return d;
    };
    if (session) {
        Dialect d = with_flags(session->ansi_quotes, session->no_backslash_escapes);
        return {Reading{d, blank_skipped(text, d, *session)}};
    }
    // Without the session: every mode, with every versioned comment run
    // and with none run.
    std::vector<Reading> out;
    for (bool ansi : {false, true}) {
        for (bool plain : {false, true}) {
            Dialect d = with_flags(ansi, plain);
            for (std::uint32_t version : {UINT32_MAX, 0u}) {
                Reading one{d, blank_skipped(text, d, MySqlSession{mariadb, version, ansi, plain})};
                if (!out.empty() && out.back().dialect.ansi_quotes == ansi &&
                    out.back().dialect.no_backslash_escapes == plain && out.back().text == one.text)
                    continue;
                out.push_back(std::move(one));
            }
        }
    }
    return out;
}

namespace {

// Leading words of a statement, upper-cased comparisons without copies.
struct Leading {
    std::array<std::string_view, 6> words{};
    std::size_t count = 0;
    bool is(std::size_t k, std::string_view kw) const { return k < count && word_is(words[k], kw); }
};

// Unicode white space at a byte offset: its length, or 0.
std::size_t space_len(std::string_view s, std::size_t i, bool backwards) {
    auto u = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    if (!backwards) {
        unsigned char c = u(i);
        if (is_blank(c) || c == '\v') return 1;
        if (c == 0xC2 && i + 1 < s.size() && (u(i + 1) == 0x85 || u(i + 1) == 0xA0)) return 2;
        if (i + 2 < s.size()) {
            unsigned a = u(i + 1), b = u(i + 2);
            if (c == 0xE1 && a == 0x9A && b == 0x80) return 3;
            // U+200B and U+2060, format characters DuckDB skips, count too.
            if (c == 0xE2 && a == 0x80 && (b <= 0x8B || b == 0xA8 || b == 0xA9 || b == 0xAF)) return 3;
            if (c == 0xE2 && a == 0x81 && (b == 0x9F || b == 0xA0)) return 3;
            if (c == 0xE3 && a == 0x80 && b == 0x80) return 3;
            if (c == 0xEF && a == 0xBB && b == 0xBF) return 3;  // a byte-order mark
        }
        return 0;
    }
    // i is one past the character
    unsigned char c = u(i - 1);
    if (is_blank(c) || c == '\v') return 1;
    if (i >= 2 && u(i - 2) == 0xC2 && (c == 0x85 || c == 0xA0)) return 2;
    if (i >= 3 && space_len(s, i - 3, false) == 3) return 3;
    return 0;
}

Range trimmed(std::string_view s, std::size_t a, std::size_t b) {
    while (a < b) {
        std::size_t k = space_len(s, a, false);
        if (!k) break;
        a += k;
    }
    while (b > a) {
        std::size_t k = space_len(s, b, true);
        if (!k) break;
        b -= k;
    }
    return {a, b};
}

}  // namespace

Block block_starting(std::string_view text, const std::vector<Token>& toks, std::size_t first, Dialect dialect) {
    dialect = read_as(dialect);
    if (dialect == Dialect::Mongo || dialect == Dialect::Odbc || dialect == Dialect::DuckDb) return Block::None;
    Leading w;
    std::size_t looked = 0;
    for (std::size_t k = first; k < toks.size() && looked < 6; ++k) {
        const Token& t = toks[k];
        if (t.is_comment() || t.kind == Kind::BatchSeparator) continue;
        ++looked;
        if (t.kind != Kind::Word) break;
        w.words[w.count++] = t.text(text);
    }
    if (dialect == Dialect::Oracle) {
        if (w.is(0, "DECLARE") || w.is(0, "BEGIN")) return Block::Procedural;
        if (!w.is(0, "CREATE")) return Block::None;
        std::size_t k = 1;
        while (k + 1 < w.count && (w.is(k, "OR") || w.is(k, "REPLACE") || w.is(k, "EDITIONABLE") ||
                                   w.is(k, "NONEDITIONABLE"))) {
            ++k;
        }
        for (std::string_view kw : {"FUNCTION", "PROCEDURE", "PACKAGE", "TRIGGER", "TYPE", "LIBRARY"}) {
            if (w.is(k, kw)) return Block::Procedural;
        }
        return Block::None;
    }
    if (dialect == Dialect::Sqlite) {
        if (!w.is(0, "CREATE")) return Block::None;
        std::size_t k = 1;
        while (w.is(k, "TEMP") || w.is(k, "TEMPORARY")) ++k;
        return w.is(k, "TRIGGER") ? Block::Trigger : Block::None;
    }
    // The engines read a routine's body whole: PostgreSQL BEGIN ATOMIC,
    // MySQL compound statements, Snowflake scripting blocks. A SQL Server
    // module takes the rest of its batch.
    auto next_code = [&](std::size_t k) {
        while (k < toks.size() && (toks[k].is_comment() || toks[k].kind == Kind::BatchSeparator)) ++k;
        return k;
    };
    std::size_t f = next_code(first);
    if (f >= toks.size()) return Block::None;
    if (dialect == Dialect::Snowflake) {
        if (w.is(0, "DECLARE")) return Block::Declared;
        if (w.is(0, "BEGIN")) {
            std::size_t nx = next_code(f + 1);
            bool tx = nx >= toks.size() || toks[nx].kind == Kind::Semicolon ||
                      (toks[nx].kind == Kind::Word && (word_is(toks[nx].text(text), "TRANSACTION") ||
                                                       word_is(toks[nx].text(text), "WORK") ||
                                                       word_is(toks[nx].text(text), "NAME")));
            return tx ? Block::None : Block::Trigger;
        }
    }
    if (dialect == Dialect::MySql && w.is(0, "BEGIN") && w.is(1, "NOT") && w.is(2, "ATOMIC")) return Block::Trigger;
    if (!w.is(0, "CREATE") && !w.is(0, "ALTER")) return Block::None;
    // CREATE [OR REPLACE | OR ALTER] [DEFINER = x@y] ... FUNCTION: the kind
    // word comes before the first bracket.
    std::size_t k = f + 1;
    for (int seen = 0; seen < 12; ++seen) {
        k = next_code(k);
        if (k >= toks.size() || toks[k].kind == Kind::Open || toks[k].kind == Kind::Semicolon) break;
        const Token& t = toks[k++];
        if (t.kind != Kind::Word) continue;
        std::string_view word = t.text(text);
        // A PostgreSQL trigger has no body of its own.
        bool routine = word_is(word, "FUNCTION") || word_is(word, "PROCEDURE") || word_is(word, "PROC") ||
                       (word_is(word, "TRIGGER") && dialect != Dialect::Postgres);
        if (dialect == Dialect::MsSql) {
            if (routine || word_is(word, "VIEW")) return Block::Procedural;
        } else if (routine || (dialect == Dialect::MySql && word_is(word, "EVENT")) ||
                   (dialect == Dialect::Snowflake && word_is(word, "TASK"))) {
            return Block::Trigger;
        }
        if (word_is(word, "TABLE") || word_is(word, "INDEX") || word_is(word, "VIEW") || word_is(word, "AS")) break;
    }
    return Block::None;
}

std::vector<Range> split(std::string_view text, Dialect dialect, bool at_semicolons) {
    dialect = read_as(dialect);
    std::vector<Token> toks = tokens(text, dialect);
    std::vector<Range> out;
    std::size_t region = 0, first = 0;
    bool started = false;
    Block block = Block::None;
    std::size_t depth = 0;
    bool closed = false;  // a BEGIN ... END of a Declared statement has closed
    bool prev_end = false;  // the previous code token was the word END

    // The first and last token of the region: trimming never cuts into a
    // token (a word may hold U+2028 or a no-break space).
    std::size_t lo = 0, hi = 0;
    bool covered = false;
    auto cover = [&](const Token& t) {
        if (!covered) lo = t.start;
        covered = true;
        hi = t.end;
    };
    auto emit = [&](std::size_t end) {
        bool any = covered;
        covered = false;
        if (!started) return;
        std::size_t start = dialect == Dialect::Oracle ? toks[first].start : region;
        Range r = trimmed(text, start, end);
        if (any) {
            r.start = std::min(r.start, dialect == Dialect::Oracle ? toks[first].start : lo);
            r.end = std::max(r.end, hi);
        }
        if (r.start < r.end) out.push_back(r);
    };
    // The next code token's word after k, for END IF / END LOOP ...
    auto word_after = [&](std::size_t k) -> std::string_view {
        for (++k; k < toks.size(); ++k) {
            if (toks[k].is_comment()) continue;
            return toks[k].kind == Kind::Word ? toks[k].text(text) : std::string_view{};
        }
        return {};
    };

    std::string_view terminator = ";";
    for (std::size_t k = 0; k < toks.size(); ++k) {
        const Token& t = toks[k];
        if (t.is_comment()) {
            cover(t);
            continue;
        }
        if (t.kind == Kind::BatchSeparator && dialect == Dialect::MySql) {
            if (auto d = delimiter_set(t.text(text))) terminator = *d;
        }
        // A terminator set by DELIMITER ends the statement wherever it
        // stands. A semicolon still ends one where the server reads an end:
        // the client sends the text between two terminators as it is, and
        // the server runs each statement in it.
        bool changed_end = t.kind == Kind::Semicolon && terminator != ";" && t.text(text) == terminator;
        bool semicolon = t.kind == Kind::Semicolon && t.text(text) == ";";
        bool ends = t.kind == Kind::BatchSeparator ||
                    (at_semicolons &&
                     (changed_end || (semicolon && (block == Block::None || (block == Block::Trigger && depth == 0) ||
                                                    (block == Block::Declared && depth == 0 && closed)))));
        if (ends) {
            emit(t.start);
            started = false;
            block = Block::None;
            region = t.end;
            continue;
        }
        cover(t);
        if (!started) {
            first = k;
            block = block_starting(text, toks, k, dialect);
            depth = 0;
            closed = false;
        }
        bool after_end = prev_end;
        prev_end = t.kind == Kind::Word && word_is(t.text(text), "END");
        if ((block == Block::Trigger || block == Block::Declared) && t.kind == Kind::Word) {
            std::string_view w = t.text(text);
            if (word_is(w, "BEGIN")) {
                std::string_view nx = word_after(k);
                // BEGIN TRANSACTION inside a body is a statement, not a block.
                if (!word_is(nx, "TRANSACTION") && !word_is(nx, "WORK")) ++depth;
            } else if (word_is(w, "CASE")) {
                // END CASE closes a CASE statement; that CASE opens nothing.
                if (depth > 0 && !after_end) ++depth;
            } else if (word_is(w, "END")) {
                std::string_view nx = word_after(k);
                bool loop_end = word_is(nx, "IF") || word_is(nx, "LOOP") || word_is(nx, "WHILE") ||
                                word_is(nx, "REPEAT") || word_is(nx, "FOR");
                if (depth > 0 && !loop_end) {
                    --depth;
                    if (depth == 0) closed = true;
                }
            }
        }
        started = true;
    }
    emit(text.size());
    return out;
}

namespace {

std::vector<std::string_view> slices(std::string_view text, const std::vector<Range>& ranges) {
    std::vector<std::string_view> out;
    out.reserve(ranges.size());
    for (const Range& r : ranges) out.push_back(text.substr(r.start, r.end - r.start));
    return out;
}

// MongoDB statements are cut by the shell language's own rules.
std::vector<Range> mongo_statement_ranges(std::string_view text) {
    std::vector<Range> out;
    for (auto [start, end] : mql::parse::statement_ranges(text)) out.push_back({start, end});
    return out;
}

}  // namespace

std::vector<std::string_view> statements(std::string_view text, Dialect dialect) {
    if (dialect == Dialect::Mongo) return slices(text, mongo_statement_ranges(text));
    return slices(text, split(text, dialect, true));
}

std::vector<std::string_view> batches(std::string_view text, Dialect dialect) {
    return slices(text, split(text, dialect, false));
}

namespace {

void put_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
    return -1;
}

// `count` hex digits at i, or nothing.
std::optional<std::uint32_t> hex_at(std::string_view s, std::size_t i, std::size_t count) {
    if (s.size() - std::min(i, s.size()) < count) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < count; ++k) {
        int h = hex_value(s[i + k]);
        if (h < 0) return std::nullopt;
        v = v * 16 + static_cast<std::uint32_t>(h);
    }
    return v;
}

// The name of a PostgreSQL Unicode-escape identifier (U&"..." with an
// optional UESCAPE clause) as the server decodes it: escape and four hex
// digits, escape, "+" and six, a doubled escape for itself, surrogate
// pairs joined. An escape the server would refuse is left as written.
std::string unicode_name(std::string_view text) {
    std::size_t close = text.find('"', 3);
    while (close != std::string_view::npos && close + 1 < text.size() && text[close + 1] == '"')
        close = text.find('"', close + 2);
    std::string_view body = text.substr(3, (close == std::string_view::npos ? text.size() : close) - 3);
    char esc = '\\';
    if (close != std::string_view::npos) {
        std::string_view tail = text.substr(close + 1);
        if (tail.size() >= 3 && tail.back() == '\'' && tail[tail.size() - 3] == '\'') esc = tail[tail.size() - 2];
    }
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c == '"' && i + 1 < body.size() && body[i + 1] == '"') {
            out.push_back('"');
            ++i;
            continue;
        }
        if (c != esc) {
            out.push_back(c);
            continue;
        }
        if (i + 1 < body.size() && body[i + 1] == esc) {
            out.push_back(esc);
            ++i;
            continue;
        }
        std::optional<std::uint32_t> cp;
        std::size_t len = 0;
        if (i + 1 < body.size() && body[i + 1] == '+') {
            cp = hex_at(body, i + 2, 6);
            len = 8;
        } else {
            cp = hex_at(body, i + 1, 4);
            len = 5;
        }
        if (cp && *cp >= 0xD800 && *cp <= 0xDBFF) {
            // A high surrogate takes the low one written right after it.
            std::optional<std::uint32_t> low;
            std::size_t j = i + len;
            if (j + 1 < body.size() && body[j] == esc) {
                if (body[j + 1] == '+') {
                    low = hex_at(body, j + 2, 6);
                    if (low) len += 8;
                } else {
                    low = hex_at(body, j + 1, 4);
                    if (low) len += 5;
                }
            }
            cp = low && *low >= 0xDC00 && *low <= 0xDFFF ? std::optional<std::uint32_t>(0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00))
                                                       : std::nullopt;
        }
        if (!cp || *cp == 0 || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) {
            out.push_back(c);
            continue;
        }
        put_utf8(out, *cp);
        i += len - 1;
    }
    return out;
}

}  // namespace

std::string unquote(std::string_view text) {
    if (text.size() >= 3 && (text[0] | 0x20) == 'u' && text[1] == '&' && text[2] == '"') return unicode_name(text);
    std::size_t q = text.find_first_of("\"'[`");
    if (q == std::string_view::npos) return std::string(text);
    char open = text[q];
    char close = open == '[' ? ']' : open;
    std::string_view rest = text.substr(q + 1);
    if (!rest.empty() && rest.back() == close) rest.remove_suffix(1);
    if (open == '[') return std::string(rest);
    std::string out;
    out.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        out.push_back(rest[i]);
        if (rest[i] == close && i + 1 < rest.size() && rest[i + 1] == close) ++i;
    }
    return out;
}

std::optional<std::size_t> dollar_tag_len(std::string_view text) {
    if (text.empty() || text[0] != '$') return std::nullopt;
    std::size_t j = 1;
    while (j < text.size() && is_tag_char(static_cast<unsigned char>(text[j]))) ++j;
    if (j >= text.size() || text[j] != '$') return std::nullopt;
    return j + 1;
}

}  // namespace sql_lex
