// The SQL pretty-printer. Front half: formatter tokens with keyword flags,
// pieces and the bracket tree. Back half: the writer, expression layout,
// clause layout and the re-lex check that nothing but whitespace and
// keyword case changed.
#include "sql_format.h"
#include "strutil.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "sql_lex.h"

namespace sql_format {

namespace {

// Column limit in characters. `Writer::scratch` turns it into the room left on the line, so text
// that ends exactly at column 100 still fits and one more character does not.
constexpr std::size_t width = 100;

// These convert ASCII letters and nothing else, independent of locale. Bytes of multi-byte
// characters pass through, and the length stays the same, so column counts hold for either case.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Compares bytes, ignoring the case of ASCII letters; accented letters must match exactly.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

// A linear scan in any letter case. It suits the short lists written at the call sites; the long
// keyword tables use binary search instead.
bool is_one_of(std::string_view word, std::initializer_list<std::string_view> set) {
    for (auto s : set)
        if (iequals(word, s)) return true;
    return false;
}

// Counts UTF-8 characters by skipping continuation bytes (binary 10xxxxxx). "é" is the bytes C3
// A9: C3 counts, A9 does not, so the result is 1.
std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

using strutil::trim_end;


// Sorted, upper case: looked up by binary search.
constexpr std::array<std::string_view, 113> general_keywords = {
    "ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "BEGIN", "BETWEEN", "BY", "CASCADE", "CASE", "CAST",
    "CHECK", "COLLATE", "COLUMN", "COMMIT", "CONFLICT", "CONSTRAINT", "CREATE", "CROSS", "CURRENT_DATE",
    "CURRENT_TIME", "CURRENT_TIMESTAMP", "DATABASE", "DECLARE", "DEFAULT", "DELETE", "DESC", "DISTINCT", "DO",
    "DROP", "DUPLICATE", "ELSE", "END", "EXCEPT", "EXISTS", "EXPLAIN", "FALSE", "FETCH", "FOLLOWING", "FOR",
    "FOREIGN", "FROM", "FULL", "FUNCTION", "GRANT", "GROUP", "HAVING", "IF", "ILIKE", "IN", "INDEX", "INNER",
    "INSERT", "INTERSECT", "INTERVAL", "INTO", "IS", "JOIN", "KEY", "LATERAL", "LEFT", "LIKE", "LIMIT",
    "MATCHED", "MERGE", "NATURAL", "NOT", "NOTHING", "NULL", "OFFSET", "ON", "OR", "ORDER", "OUTER", "OVER",
    "PARTITION", "PRECEDING", "PRIMARY", "PROCEDURE", "RANGE", "RECURSIVE", "REFERENCES", "REPLACE",
    "RETURNING", "REVOKE", "RIGHT", "ROLLBACK", "ROW", "ROWS", "SCHEMA", "SELECT", "SET", "SOME", "TABLE",
    "THEN", "TO", "TOP", "TRIGGER", "TRUE", "TRUNCATE", "UNBOUNDED", "UNION", "UNIQUE", "UPDATE", "USING",
    "VALUES", "VIEW", "WHEN", "WHERE", "WINDOW", "WITH",
};

// Words that count as keywords only at the start of a statement, so a column called `comment` or
// `start` elsewhere keeps its case. This list must stay sorted and upper case too.
constexpr std::array<std::string_view, 32> statement_keywords = {
    "ANALYZE", "ATTACH", "CALL", "CLUSTER", "COMMENT", "COPY", "DEALLOCATE", "DESCRIBE", "DETACH", "DISCARD",
    "EXEC", "EXECUTE", "FLUSH", "KILL", "LISTEN", "LOCK", "NOTIFY", "OPTIMIZE", "PRAGMA", "PREPARE", "PRINT",
    "REFRESH", "REINDEX", "RELEASE", "RENAME", "RESET", "SAVEPOINT", "SHOW", "START", "UNLOCK", "USE", "VACUUM",
};

// `upper` must already be upper case. An entry out of order in the table would make the binary
// search miss words without any error.
template <std::size_t N>
bool in_sorted(const std::array<std::string_view, N>& list, std::string_view upper) {
    return std::binary_search(list.begin(), list.end(), upper);
}

// Code here means anything but a comment, so punctuation and batch separators count as well.
bool is_code(const Tok& t) { return !t.is_comment(); }

// Dialects whose engines may tell table names and aliases apart by letter
// case (MariaDB and MySQL on Linux, SQL Server with a case-sensitive
// collation): a name there keeps the case it was typed in, keyword or not.
bool names_keep_case(Dialect d) { return d == Dialect::MySql || d == Dialect::MsSql; }

// Whether a bare word can name a table: not reserved by the engine. MariaDB
// takes DATABASE and SCHEMA as names, which MySQL reserves.
bool can_name(Dialect d, std::string_view word) {
    // A word that `quote_ident` hands back unchanged needs no quotes and can therefore stand as a
    // bare name.
    return d.quote_ident(word) == word || (d == Dialect::MySql && is_one_of(word, {"DATABASE", "SCHEMA"}));
}

// The same lookup as in `lex`, but usable before the keyword flags are set: `mark_names` runs
// first and cannot read `Tok::keyword` yet.
bool general_keyword(std::string_view word) {
    char buf[32];
    // A word of 32 bytes or more would overflow the buffer and is longer than any keyword.
    if (word.size() >= sizeof buf) return false;
    for (std::size_t k = 0; k < word.size(); ++k) buf[k] = ascii_upper(word[k]);
    return std::binary_search(general_keywords.begin(), general_keywords.end(), std::string_view(buf, word.size()));
}

// Table names and aliases, in the dialects where their letter case counts:
// the word after FROM, JOIN, INTO, UPDATE (not ON UPDATE's action), TABLE
// (and its IF [NOT] EXISTS) or AS, and each further table of a FROM or
// UPDATE list (FROM a x, b). Reserved words are left to keyword marking.
void mark_names(std::span<Tok> toks, std::span<const std::size_t> code, Dialect d) {
    // In the other dialects no names are marked here, so a table whose name is also a keyword gets
    // the keyword's case.
    if (!names_keep_case(d)) return;
    auto at = [&](std::size_t c) -> Tok& { return toks[code[c]]; };
    std::vector<bool> listed(code.size());  // ends a table (or its alias) of a FROM or UPDATE list
    for (std::size_t ci = 1; ci < code.size(); ++ci) {
        Tok& t = at(ci);
        if (t.kind != Kind::Word) continue;
        const Tok& prev = at(ci - 1);
        // Looks past the dot or comma just before this word to the token in front of it. In `FROM
        // a, b`, when the loop is at `b`, this is the entry of `a`.
        bool after_list = ci >= 2 && listed[ci - 2];
        if (prev.kind == Kind::Dot) {
            // The last part of a qualified name takes over the state of its qualifier: in `FROM
            // s.t, u`, `t` is listed because `s` was, so `u` is still recognised after the comma.
            listed[ci] = after_list;
            continue;
        }
        if (prev.kind == Kind::Comma) {
            // A comma leads to a further table only when the token before it ended one. In `SELECT
            // a, b` nothing is listed, so `b` is left alone.
            t.name = after_list && can_name(d, t.text);
            listed[ci] = t.name;
            continue;
        }
        if (prev.kind != Kind::Word) continue;
        std::size_t p = ci - 1;  // the word that introduces the name
        // Steps back from EXISTS over NOT and IF to TABLE. For `CREATE TABLE IF NOT EXISTS t`, `p`
        // goes from EXISTS to NOT and then two further, to TABLE, which is tested below as the
        // introducer.
        if (prev.is_word("EXISTS")) {
            if (p > 0 && at(p - 1).is_word("NOT")) --p;
            if (p > 0 && at(p - 1).is_word("IF") && p > 1 && at(p - 2).is_word("TABLE")) p -= 2;
        }
        const Tok& w = at(p);
        if (p > 0 && at(p - 1).kind == Kind::Dot) {  // a qualified name (x.from), no introducer
            // In `FROM s.t x`, the word after the qualified name is its alias and carries the list
            // on, unless it is a keyword such as WHERE, which ends it.
            listed[ci] = listed[ci - 1] && !general_keyword(t.text);
            continue;
        }
        // `ON UPDATE CASCADE` has UPDATE too, but what follows is an action and not a table.
        bool table_list = w.is_word("FROM") || (w.is_word("UPDATE") && !(p > 0 && at(p - 1).is_word("ON")));
        bool alias = w.is_word("AS");
        if (table_list || alias || w.is_word("JOIN") || w.is_word("INTO") || w.is_word("TABLE")) {
            // A reserved word after an introducer, as SELECT in `AS SELECT`, is no name; it stays
            // open to keyword marking.
            if (!can_name(d, t.text)) continue;
            t.name = true;
            // An alias after AS ends a list entry only when the token before AS did. `FROM a AS x,
            // b` carries on to `b`, while `SELECT a AS x, b` does not.
            listed[ci] = table_list || (alias && p >= 1 && listed[p - 1]);
        } else if (listed[ci - 1] && !general_keyword(t.text)) {
            listed[ci] = true;  // an alias without AS
        }
    }
}

// An alias written without AS may be a keyword the engine takes as a name
// (FROM t any). Where aliases are case-sensitive, one that the statement
// also uses as a qualifier (any.a) must keep its case to still match it.
void keep_alias_case(std::span<Tok> toks, std::span<const std::size_t> code) {
    // Compared in any case: a keyword upper-cased by one formatting must
    // not match a qualifier the next one would see.
    std::vector<std::string> qualifiers;
    // Collects each word that stands directly before a dot, wherever it is in the text, as an
    // alias can be used before the FROM that declares it.
    for (std::size_t ci = 0; ci + 1 < code.size(); ++ci) {
        const Tok& t = toks[code[ci]];
        if (t.kind == Kind::Word && toks[code[ci + 1]].kind == Kind::Dot) qualifiers.push_back(t.upper());
    }
    // Without a qualifier no alias has to match anything, so the keyword flags can stand.
    if (qualifiers.empty()) return;
    std::sort(qualifiers.begin(), qualifiers.end());
    // Works on flags that keyword marking has set, so it has to run after it. In `FROM t any WHERE
    // any.a = 1`, `any` follows the name `t` and ANY is among the qualifiers, so it becomes a name
    // and keeps its case.
    for (std::size_t ci = 1; ci < code.size(); ++ci) {
        Tok& t = toks[code[ci]];
        const Tok& prev = toks[code[ci - 1]];
        if (!t.keyword || !std::binary_search(qualifiers.begin(), qualifiers.end(), t.upper())) continue;
        // An alias follows a table name, and that is either quoted or a word already marked as a
        // name. A keyword after some other token keeps its flag.
        if (prev.kind == Kind::QuotedIdent || (prev.kind == Kind::Word && prev.name && !prev.keyword)) {
            t.keyword = false;
            t.name = true;
        }
    }
}

// Text whose spacing is part of its meaning: a row pattern (PATTERN (A{1,} B*?))
// and Oracle's attributes (t.c%TYPE, cur%ROWCOUNT) keep the spaces they were
// typed with.
void keep_spacing(std::span<Tok> toks, std::span<const std::size_t> code, Dialect d) {
    // The other dialects are left to the writer's normal spacing rules.
    if (d != Dialect::Snowflake && d != Dialect::Oracle) return;
    for (std::size_t ci = 0; ci + 1 < code.size(); ++ci) {
        Tok& t = toks[code[ci]];
        Tok& next = toks[code[ci + 1]];
        // The word must touch the `%`. With a space between them, as in `a % b`, it is taken as
        // the remainder operator and spaced normally.
        if (d == Dialect::Oracle && t.kind == Kind::Operator && t.text == "%" && next.kind == Kind::Word && next.glued) {
            t.as_typed = next.as_typed = true;
        } else if (t.is_word("PATTERN") && next.kind == Kind::Open && next.text == "(") {
            // Marks everything from the opening bracket to its partner, nested brackets and
            // comments included. For `((A B)+ C)` the depth runs 1, 2, 1, 0 and the loop stops at
            // the last bracket. If the bracket is never closed, the rest of the tokens are marked.
            std::size_t depth = 0;
            for (std::size_t k = code[ci + 1]; k < toks.size(); ++k) {
                toks[k].as_typed = true;
                if (toks[k].kind == Kind::Open) ++depth;
                else if (toks[k].kind == Kind::Close && --depth == 0) break;
            }
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- settings

std::string_view to_string(KeywordCase c) {
    // These names are the stored form: `settings_to_json` writes them and `variant_of` compares
    // against them, so renaming one makes settings saved earlier unreadable. The return after the
    // switch serves a value outside the enum.
    switch (c) {
        case KeywordCase::Upper: return "Upper";
        case KeywordCase::Lower: return "Lower";
        case KeywordCase::AsTyped: return "AsTyped";
    }
    return "Upper";
}

// Also a stored form, under the same restriction as the keyword case names.
std::string_view to_string(Indent i) {
    switch (i) {
        case Indent::Two: return "Two";
        case Indent::Four: return "Four";
        case Indent::Tab: return "Tab";
    }
    return "Four";
}

// Wording for display. It is not read back by the settings reader, so unlike `to_string` it can be
// changed freely.
std::string_view label(KeywordCase c) {
    switch (c) {
        case KeywordCase::Upper: return "UPPERCASE";
        case KeywordCase::Lower: return "lowercase";
        case KeywordCase::AsTyped: return "As Typed";
    }
    return "UPPERCASE";
}

std::string_view label(Indent i) {
    switch (i) {
        case Indent::Two: return "2 Spaces";
        case Indent::Four: return "4 Spaces";
        case Indent::Tab: return "Tab";
    }
    return "4 Spaces";
}

// An ordered object keeps the keys in the order they are set here, which is also the order of the
// two elements in the array form that `settings_from_json` accepts.
nlohmann::ordered_json settings_to_json(const FormatSettings& s) {
    nlohmann::ordered_json o;
    o["keyword_case"] = to_string(s.keyword_case);
    o["indent"] = to_string(s.indent);
    return o;
}

namespace {

// How the settings reader names a value it did not expect.
std::string unexpected(const nlohmann::json& j) {
    using T = nlohmann::json::value_t;
    // Scalars are described with their value, arrays and objects by their type alone, which keeps
    // the message short however large the input is.
    switch (j.type()) {
        case T::null: return "null";
        case T::boolean: return "boolean `" + j.dump() + "`";
        case T::number_integer:
        case T::number_unsigned: return "integer `" + j.dump() + "`";
        case T::number_float: return "floating point `" + j.dump() + "`";
        case T::string: return "string " + j.dump();
        case T::array: return "sequence";
        case T::object: return "map";
        default: return "value";
    }
}

// The match is exact and case-sensitive. "upper" yields: unknown variant `upper`, expected one of
// `Upper`, `Lower`, `AsTyped`.
template <typename E>
std::expected<E, std::string> variant_of(const nlohmann::json& j, std::initializer_list<E> all) {
    if (!j.is_string()) return std::unexpected("invalid type: " + unexpected(j) + ", expected variant identifier");
    auto name = j.get_ref<const std::string&>();
    std::string expected_names;
    for (E e : all) {
        // `to_string` is picked by the enum type, so one template serves both settings and the
        // accepted names cannot drift from the written ones.
        if (name == to_string(e)) return e;
        if (!expected_names.empty()) expected_names += ", ";
        // The list of names grows while the search runs; it is complete only when no variant
        // matched, which is the one case that uses it.
        expected_names += "`" + std::string(to_string(e)) + "`";
    }
    return std::unexpected("unknown variant `" + name + "`, expected one of " + expected_names);
}

std::expected<KeywordCase, std::string> case_of(const nlohmann::json& j) {
    return variant_of(j, {KeywordCase::Upper, KeywordCase::Lower, KeywordCase::AsTyped});
}
std::expected<Indent, std::string> indent_of(const nlohmann::json& j) {
    return variant_of(j, {Indent::Two, Indent::Four, Indent::Tab});
}

}  // namespace

// Accepts an object or a positional array. What is absent keeps the default from `FormatSettings`,
// so `[]` and `{}` both give the defaults; a value that is present but wrong is an error and no
// partly filled settings are returned.
std::expected<FormatSettings, std::string> settings_from_json(const nlohmann::json& j) {
    FormatSettings s;
    if (j.is_array()) {
        if (j.size() > 2)
            return std::unexpected("invalid length " + std::to_string(j.size()) +
                                   ", expected struct FormatSettings with 2 elements");
        // Position 0 is the keyword case and position 1 the indent. `["Lower"]` sets the first and
        // leaves the second at its default.
        if (j.size() > 0) {
            auto c = case_of(j[0]);
            if (!c) return std::unexpected(c.error());
            s.keyword_case = *c;
        }
        if (j.size() > 1) {
            auto i = indent_of(j[1]);
            if (!i) return std::unexpected(i.error());
            s.indent = *i;
        }
        return s;
    }
    if (!j.is_object()) return std::unexpected("invalid type: " + unexpected(j) + ", expected struct FormatSettings");
    // Keys are looked up by name, so unknown keys are ignored. A key that is present with null is
    // not treated as absent: it fails in `variant_of`.
    if (auto it = j.find("keyword_case"); it != j.end()) {
        auto c = case_of(*it);
        if (!c) return std::unexpected(c.error());
        s.keyword_case = *c;
    }
    if (auto it = j.find("indent"); it != j.end()) {
        auto i = indent_of(*it);
        if (!i) return std::unexpected(i.error());
        s.indent = *i;
    }
    return s;
}

// Reports problems in a fixed order: broken JSON first, then a repeated field, then wrong types or
// names from `settings_from_json`.
std::expected<FormatSettings, std::string> parse_settings(std::string_view json_text) {
    // Keys of the settings object itself (depth 1) are watched for repeats;
    // nested objects cannot occur in a valid form and are left to from_json.
    std::string duplicate;
    bool seen_case = false, seen_indent = false;
    // The parser keeps a single value per key, so a repeat can't be seen in the finished object
    // and has to be caught while parsing.
    auto watch = [&](int depth, nlohmann::json::parse_event_t ev, nlohmann::json& parsed) {
        if (ev == nlohmann::json::parse_event_t::key && depth == 1 && duplicate.empty() && parsed.is_string()) {
            const auto& k = parsed.get_ref<const std::string&>();
            // Points at the flag of a known key, or at nothing. Repeats of unknown keys go
            // unreported, as those keys are ignored anyway.
            bool* seen = k == "keyword_case" ? &seen_case : k == "indent" ? &seen_indent : nullptr;
            if (seen) {
                if (*seen) duplicate = k;
                *seen = true;
            }
        }
        // Returning true keeps the parsed item; false would drop it from the result.
        return true;
    };
    // The last argument turns exceptions off: a syntax error gives a discarded value, tested on
    // the next line.
    nlohmann::json j = nlohmann::json::parse(json_text.begin(), json_text.end(), watch, false);
    if (j.is_discarded()) return std::unexpected(std::string("invalid JSON"));
    if (!duplicate.empty()) return std::unexpected("duplicate field `" + duplicate + "`");
    return settings_from_json(j);
}

std::expected<FormatSettings, std::string> settings_from_json(const nlohmann::ordered_json& j) {
    // The copy into plain json loses the key order, which doesn't matter because fields are found
    // by name.
    return settings_from_json(nlohmann::json(j));
}

// ------------------------------------------------------------------ tokens

std::string Tok::upper() const {
    // Empty for everything but words, so a quoted identifier such as "select" does not turn into a
    // keyword spelling here.
    if (kind != Kind::Word) return {};
    std::string u(text);
    for (auto& c : u) c = ascii_upper(c);
    return u;
}

// Tests the kind as well as the text. A quoted identifier or a string that spells SELECT is not
// the word SELECT, and the clause and CASE detection relies on that.
bool Tok::is_word(std::string_view w) const { return kind == Kind::Word && iequals(text, w); }

namespace {

// Where the mysql client drops a line that begins with "--" before it sends
// the script, whatever follows the dashes (the server itself would read
// "--Hello" as two minus signs and a name). Which lines count: those with
// the dashes in the first column, or also after blanks.
enum class DashLines : std::uint8_t { FirstColumn, AfterBlanks };

// Walks back from the dashes to the line start. For a line holding two spaces and then `--x`, the
// answer is yes with `AfterBlanks` and no with `FirstColumn`.
bool dash_line_start(std::string_view text, std::size_t at, DashLines mode) {
    std::size_t k = at;
    while (k > 0 && text[k - 1] != '\n') {
        if (mode == DashLines::FirstColumn || (text[k - 1] != ' ' && text[k - 1] != '\t')) return false;
        --k;
    }
    return true;
}

// The lexer's tokens with each such line made one line comment, so it keeps
// its own line. Nothing when a token runs on past the end of such a line
// (the client and the server would then read different texts).
std::optional<std::vector<sql_lex::Token>> client_tokens(std::string_view text, Dialect dialect, DashLines mode) {
    // Both the input and the finished result go through this function, so the comparison in
    // `format` is made on the text as the client would send it.
    auto raw = sql_lex::tokens(text, dialect);
    if (dialect != Dialect::MySql) return raw;
    std::vector<sql_lex::Token> out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const sql_lex::Token& t = raw[i];
        // When the lexer does not take the dashes for a comment, they arrive as one-byte minus
        // operators. `--Hello` starts with such a minus followed by a second one.
        bool dashes = t.kind == sql_lex::Kind::Operator && t.end == t.start + 1 && text[t.start] == '-' &&
                      t.start + 1 < text.size() && text[t.start + 1] == '-';
        if (!dashes || !dash_line_start(text, t.start, mode)) {
            out.push_back(t);
            continue;
        }
        // The end of the line, or the end of the text when there is no further line break. The
        // break itself stays outside the comment.
        std::size_t eol = std::min(text.find('\n', t.start), text.size());
        std::size_t j = i;
        // Swallows the tokens that start on this line. One that ends beyond it, such as a string
        // opened by the quote in `--it's` and closed further down, means the two readings clash.
        for (; j < raw.size() && raw[j].start < eol; ++j)
            if (raw[j].end > eol) return std::nullopt;
        out.push_back(sql_lex::Token{t.start, eol, sql_lex::Kind::LineComment, false});
        // The loop's own increment then goes to the first token after the line.
        i = j - 1;
    }
    return out;
}

}  // namespace

// When the client's and the server's readings clash, this falls back to the lexer's own tokens and
// so still returns something. `format` does not use this overload for its input and refuses such
// text instead.
std::vector<Tok> lex(std::string_view text, Dialect dialect) {
    auto raw = client_tokens(text, dialect, DashLines::AfterBlanks);
    return raw ? lex(text, dialect, *raw) : lex(text, dialect, sql_lex::tokens(text, dialect));
}

// `raw` must have been made from this same `text`. The tokens hold views into it, so the text has
// to outlive them.
std::vector<Tok> lex(std::string_view text, Dialect dialect, const std::vector<sql_lex::Token>& raw) {
    std::vector<Tok> toks;
    toks.reserve(raw.size());
    std::size_t prev_end = 0;
    for (const auto& r : raw) {
        Tok t;
        t.text = text.substr(r.start, r.end - r.start);
        t.start = r.start;
        // Line breaks between the previous token and this one. 0 means the same line, 1 the next
        // line, and more than 1 that a blank line lay between.
        t.newlines = static_cast<std::size_t>(
            std::count(text.begin() + static_cast<std::ptrdiff_t>(prev_end),
                       text.begin() + static_cast<std::ptrdiff_t>(r.start), '\n'));
        // The cast relies on both `Kind` enums having the same values in the same order; a change
        // in one has to be made in the other.
        auto k = static_cast<Kind>(static_cast<std::uint8_t>(r.kind));
        // Parameters are handled as words from here on. `same_tokens` applies the same mapping, or
        // a parameter would count as a difference.
        t.kind = k == Kind::Param ? Kind::Word : k;
        // Whether the token touches the one before it. The first token has none and is not glued.
        t.glued = !toks.empty() && r.start == prev_end;
        prev_end = r.end;
        toks.push_back(t);
    }

    // Keyword marking looks at the nearest code tokens on either side.
    std::vector<std::size_t> code;
    code.reserve(toks.size());
    for (std::size_t i = 0; i < toks.size(); ++i)
        if (is_code(toks[i])) code.push_back(i);

    // Has to come before keyword marking, because the loop below skips tokens that already carry
    // `name`.
    mark_names(toks, code, dialect);
    char buf[32];
    for (std::size_t ci = 0; ci < code.size(); ++ci) {
        Tok& t = toks[code[ci]];
        if (t.kind != Kind::Word) continue;
        std::size_t i = code[ci];
        const Tok* prev = ci > 0 ? &toks[code[ci - 1]] : nullptr;
        const Tok* next = ci + 1 < code.size() ? &toks[code[ci + 1]] : nullptr;
        // A qualifier or a qualified name (schema.t, t.select) is no keyword.
        if ((i > 0 && toks[i - 1].kind == Kind::Dot) || (next && next->kind == Kind::Dot)) t.name = true;
        if (t.name) continue;
        if (t.text.size() >= sizeof buf) continue;  // longer than any keyword
        for (std::size_t k = 0; k < t.text.size(); ++k) buf[k] = ascii_upper(t.text[k]);
        std::string_view up(buf, t.text.size());
        if (in_sorted(general_keywords, up)) {
            t.keyword = true;
            continue;
        }
        // The first code token of the text, or the one after a semicolon or batch separator.
        bool first = !prev || prev->kind == Kind::Semicolon || prev->kind == Kind::BatchSeparator;
        if (first && in_sorted(statement_keywords, up)) {
            t.keyword = true;
            continue;
        }
        // These words also serve as ordinary names, so the neighbour or the dialect decides.
        // `FILTER (` is a keyword, while a column `filter` followed by a comma is not.
        if (up == "FILTER") t.keyword = next && next->kind == Kind::Open;
        else if (up == "WITHIN") t.keyword = next && next->is_word("GROUP");
        else if (up == "PERCENT") t.keyword = dialect == Dialect::MsSql;
        else if (up == "QUALIFY") t.keyword = dialect == Dialect::Snowflake;
        else if (up == "MINUS") t.keyword = dialect == Dialect::Oracle;
        else if (up == "CURRENT") t.keyword = next && next->is_word("ROW");
        else if (up == "NULLS") t.keyword = next && (next->is_word("FIRST") || next->is_word("LAST"));
        else if (up == "FIRST" || up == "LAST") t.keyword = prev && prev->is_word("NULLS");
    }
    // Takes back some of the flags set in the loop above, so it can't be moved before it.
    if (names_keep_case(dialect)) keep_alias_case(toks, code);
    keep_spacing(toks, code, dialect);
    return toks;
}

// ------------------------------------------------------------------ pieces

namespace {

// One stretch of the script. Its spans and views point into the token vector and the text of the
// caller, so both must stay alive and unmoved while pieces are in use.
struct Piece {
    // Statement is laid out afresh unless it is nested too deeply; Verbatim and Separator are
    // copied from `text`.
    enum Body : std::uint8_t { Statement, Verbatim, Separator };
    Body body = Statement;
    std::span<const Tok> toks;               // Statement: without the semicolon
    // Comments that followed the semicolon on its own line; they are written back behind it and
    // not given to the next statement.
    std::vector<const Tok*> trailing_comments;
    bool semicolon = false;
    std::string_view terminator = ";";      // what ends it: ";" or the terminator a DELIMITER line set
    std::string_view text;                  // Verbatim and Separator
    bool blank_before = false;
};

// Returns the size of the span when only comments are left, so callers must check the index before
// using it.
std::size_t next_code(std::span<const Tok> toks, std::size_t i) {
    while (i < toks.size() && !is_code(toks[i])) ++i;
    return i;
}

}  // namespace

// Decides whether a statement can hold a body with semicolons of its own. Such a statement is
// copied as typed, since the clause layout knows nothing of procedural code.
Procedural is_procedural(std::span<const Tok> toks, std::size_t from, Dialect d) {
    Procedural p;
    std::size_t f = next_code(toks, from);
    if (f >= toks.size()) return p;
    const Tok& F = toks[f];
    if (F.is_word("DECLARE")) {
        p.procedural = true;
    } else if (F.is_word("BEGIN")) {
        // In these dialects a leading BEGIN opens a transaction, so it is an ordinary statement
        // that ends at its semicolon.
        if (d == Dialect::Postgres || d == Dialect::Sqlite || d == Dialect::DuckDb) {
            p.procedural = false;
        } else {
            // Elsewhere the next token decides: `BEGIN;` and `BEGIN TRAN` start a transaction,
            // anything else opens a block. A BEGIN with nothing after it counts as a block.
            std::size_t n = next_code(toks, f + 1);
            if (n >= toks.size()) p.procedural = true;
            else if (toks[n].kind == Kind::Semicolon) p.procedural = false;
            else if (toks[n].kind == Kind::Word && is_one_of(toks[n].text, {"TRANSACTION", "TRAN", "WORK"}))
                p.procedural = false;
            else p.procedural = true;
        }
    } else if (d == Dialect::MsSql && (F.is_word("IF") || F.is_word("WHILE"))) {
        p.procedural = true;
    } else if (F.is_word("CREATE") || F.is_word("ALTER")) {
        std::size_t i = f + 1;
        // Looks at no more than 12 code tokens, enough to pass modifiers as in `CREATE OR REPLACE
        // FUNCTION`, where the third word after CREATE decides.
        for (int seen = 0; seen < 12; ++seen) {
            i = next_code(toks, i);
            if (i >= toks.size()) break;
            const Tok& t = toks[i++];
            // Past a bracket come columns or arguments, where a word like TYPE would be a name.
            if (t.kind == Kind::Open) break;
            if (t.kind != Kind::Word) continue;
            if (is_one_of(t.text, {"FUNCTION", "PROCEDURE", "PROC", "TRIGGER", "PACKAGE", "TYPE", "LIBRARY", "EVENT"})) {
                p.procedural = true;
                break;
            }
            // Another kind of object settles it. Without this stop, `CREATE TABLE event` would
            // read on to its name and be taken for an event definition.
            if (is_one_of(t.text, {"TABLE", "INDEX", "VIEW", "USER", "ROLE", "SCHEMA", "UNIQUE", "SEQUENCE",
                                   "DATABASE", "EXTENSION", "MATERIALIZED"}))
                break;
        }
    }
    // In these two dialects a semicolon inside such a statement does not end it; `cut_pieces` then
    // goes on to the batch separator or the end of the text.
    p.holds_across_semicolons = p.procedural && (d == Dialect::Oracle || d == Dialect::MsSql);
    return p;
}

namespace {

// SQL Server: when the statement at `from` is a word GO that ends its line,
// one past it; else 0.
std::size_t lone_go(std::span<const Tok> toks, std::size_t from, Dialect d) {
    if (d != Dialect::MsSql) return 0;
    // Comments in front of GO are skipped here but belong to the piece, which `cut_pieces` starts
    // at `from`.
    std::size_t f = next_code(toks, from);
    if (f >= toks.size() || !toks[f].is_word("GO")) return 0;
    // Something more on the same line, even a comment, means the word does not end its line.
    if (f + 1 < toks.size() && toks[f + 1].newlines == 0) return 0;
    return f + 1;
}

// Cuts the tokens into pieces that together cover all of them in order. Each round of the loop
// takes at least one token, so it comes to an end on malformed input too.
std::vector<Piece> cut_pieces(std::string_view text, std::span<const Tok> toks, Dialect d) {
    std::vector<Piece> pieces;
    std::string_view terminator = ";";
    std::size_t i = 0;
    while (i < toks.size()) {
        const Tok& t = toks[i];
        // In `SELECT 1; -- note` the comment stays with the statement before it. A comment on a
        // later line has `newlines` above 0 and opens the next piece.
        if (t.is_comment() && t.newlines == 0 && !pieces.empty() && pieces.back().body == Piece::Statement &&
            pieces.back().semicolon) {
            pieces.back().trailing_comments.push_back(&t);
            ++i;
            continue;
        }
        if (t.kind == Kind::BatchSeparator) {
            Piece p;
            p.body = Piece::Separator;
            p.text = t.text;
            p.blank_before = t.newlines > 1;
            pieces.push_back(std::move(p));
            // A DELIMITER line changes what ends the statements after it, and this stays in force
            // until the next such line.
            if (d == Dialect::MySql) {
                if (auto set = sql_lex::delimiter_set(t.text)) terminator = *set;
            }
            ++i;
            continue;
        }
        if (std::size_t go = lone_go(toks, i, d)) {
            // GO after a statement on its line is no separator; it stays on
            // that line, and what followed on the next lines stays there.
            Piece p;
            p.toks = toks.subspan(i, go - i);
            p.blank_before = t.newlines > 1;
            pieces.push_back(std::move(p));
            i = go;
            continue;
        }
        Procedural proc = is_procedural(toks, i, d);
        std::size_t begin = i;
        long brackets = 0;
        long blocks = 0;
        bool semicolon = false;
        std::size_t end = i;  // one past the last token of the statement (semicolon included)
        // Semicolons inside brackets belong to the statement (a rule's
        // actions); when a bracket is never closed they end it after all,
        // as the script runner cuts it, so the statements after it keep
        // their own lines.
        bool unbalanced = false;
        // Runs once, or twice when a bracket is left open. The second pass ignores the bracket
        // depth: `SELECT (1; SELECT 2;` is first read to its end with depth 1, then cut at the
        // first semicolon.
        for (;;) {
            for (; end < toks.size(); ++end) {
                const Tok& u = toks[end];
                // The count can go below zero on a stray closing bracket; the tests below
                // therefore ask for `<= 0`, so such a bracket does not hold the statement open.
                if (u.kind == Kind::Open) ++brackets;
                else if (u.kind == Kind::Close) --brackets;
                else if (u.kind == Kind::BatchSeparator) break;
                else if (proc.procedural && u.kind == Kind::Word) {
                    // BEGIN opens a block unless it starts a transaction. Blocks are counted for
                    // procedural statements only, where a semicolon at depth 0 is the one that
                    // ends the statement.
                    if (u.is_word("BEGIN")) {
                        std::size_t n = next_code(toks, end + 1);
                        bool tx = n < toks.size() &&
                                  (toks[n].kind == Kind::Semicolon ||
                                   (toks[n].kind == Kind::Word &&
                                    is_one_of(toks[n].text, {"WORK", "TRAN", "DEFERRED", "EXCLUSIVE", "IMMEDIATE",
                                                             "TRANSACTION"})));
                        if (!tx) ++blocks;
                    } else if (u.is_word("CASE")) {
                        // CASE is counted because its END would otherwise close the block around
                        // it.
                        ++blocks;
                    } else if (u.is_word("END") && blocks > 0) {
                        // `END IF` and `END LOOP` close constructs that were not counted when they
                        // opened, so they must leave the count alone.
                        std::size_t n = next_code(toks, end + 1);
                        bool loop_end = n < toks.size() && toks[n].kind == Kind::Word &&
                                        is_one_of(toks[n].text, {"IF", "FOR", "LOOP", "WHILE", "REPEAT"});
                        if (!loop_end) --blocks;
                    }
                } else if (u.kind == Kind::Semicolon &&
                           ((terminator != ";" && u.text == terminator) ||
                            (u.text == ";" && (brackets <= 0 || unbalanced) && blocks == 0 &&
                             !proc.holds_across_semicolons))) {
                    semicolon = true;
                    ++end;
                    break;
                }
            }
            // A semicolon found, no bracket left open, or the second pass done: the end is
            // settled.
            if (semicolon || brackets <= 0 || unbalanced) break;
            unbalanced = true;
            // Starts over from the first token, so the counters must be cleared as well.
            end = begin;
            brackets = 0;
            blocks = 0;
        }
        Piece p;
        p.blank_before = toks[begin].newlines > 1;
        if (proc.procedural) {
            p.body = Piece::Verbatim;
            // `end` is past `begin` here because a batch separator as first token was dealt with
            // earlier, so there is a last token.
            const Tok& last = toks[end - 1];
            p.text = trim_end(text.substr(toks[begin].start, last.start + last.text.size() - toks[begin].start));
        } else {
            p.body = Piece::Statement;
            // The semicolon is taken off so that the layout doesn't see it; `format` writes it
            // back after the statement.
            p.toks = toks.subspan(begin, end - begin - (semicolon ? 1 : 0));
            p.semicolon = semicolon;
            if (semicolon) p.terminator = toks[end - 1].text;
        }
        pieces.push_back(std::move(p));
        i = end;
    }
    return pieces;
}

// Tells round brackets from the rest only. `(` is not closed by `]`, while two brackets that are
// both not round are accepted as a pair.
bool brackets_match(const Tok& open, const Tok& close) {
    bool round_open = open.text == "(";
    bool round_close = close.text == ")";
    return round_open == round_close;
}

// Turns the flat tokens into nested groups, using its own stack instead of recursion. No token is
// dropped: unmatched brackets stay in the tree in their place, so the final comparison still finds
// them.
std::vector<Node> build_tree(std::span<const Tok> toks) {
    struct Frame {
        Tok open;
        std::vector<Node> parent;
    };
    std::vector<Frame> stack;
    std::vector<Node> current;
    for (const Tok& t : toks) {
        if (t.kind == Kind::Open) {
            stack.push_back(Frame{t, std::move(current)});
            // A vector that was moved from has unspecified contents, so it is cleared before it
            // collects the children.
            current.clear();
        } else if (t.kind == Kind::Close && !stack.empty() && brackets_match(stack.back().open, t)) {
            Node g;
            g.tok = stack.back().open;
            g.group = true;
            g.children = std::move(current);
            g.close = t;
            current = std::move(stack.back().parent);
            stack.pop_back();
            current.push_back(std::move(g));
        } else {
            // Also takes a closing bracket that fits no open one; it becomes a plain node.
            Node n;
            n.tok = t;
            current.push_back(std::move(n));
        }
    }
    // Brackets still open at the end become groups without `close`. This is why the writing
    // functions test `close` before using it.
    while (!stack.empty()) {
        Node g;
        g.tok = stack.back().open;
        g.group = true;
        g.children = std::move(current);
        current = std::move(stack.back().parent);
        stack.pop_back();
        current.push_back(std::move(g));
    }
    return current;
}

// Looks at the first node that is no comment. The answer decides in `format` whether clauses are
// searched for; a statement like `VACUUM t` gives false and is written flat.
bool is_query(Nodes nodes) {
    for (const Node& n : nodes) {
        if (n.is_comment()) continue;
        // A statement that opens with a bracket, as in `(SELECT 1) UNION (SELECT 2)`, is treated
        // as a query.
        if (n.group) return true;
        if (n.tok.kind != Kind::Word) return false;
        return is_one_of(n.tok.text, {"WITH", "MERGE", "SELECT", "INSERT", "UPDATE", "DELETE", "VALUES", "UPSERT",
                                      "CREATE", "REPLACE", "EXPLAIN"});
    }
    return false;
}

}  // namespace

// Looks through leading brackets, so the inside of `((SELECT 1))` counts. Unlike `is_query` it
// leaves out statements that change data.
bool is_subquery(Nodes nodes) {
    for (const Node& n : nodes) {
        if (n.is_comment()) continue;
        if (n.group) return is_subquery(n.children);
        return n.is_word("WITH") || n.is_word("SELECT") || n.is_word("VALUES");
    }
    return false;
}

// Splits at the commas of this level; those inside groups are children and stay untouched. The
// result has one part more than there are commas, so empty input gives one empty part and a
// trailing comma gives an empty last part.
std::vector<Part> split_commas(Nodes nodes) {
    std::vector<Part> parts;
    std::size_t from = 0;
    std::size_t i = 0;
    while (i < nodes.size()) {
        if (!nodes[i].is_tok(Kind::Comma)) {
            ++i;
            continue;
        }
        // In `a, -- first` the comment after the comma describes `a`, so it goes with the part
        // before the comma and not with the one after.
        std::size_t c = i + 1;
        while (c < nodes.size() && nodes[c].is_comment() && nodes[c].tok.newlines == 0) ++c;
        // The comma itself is in neither span; whoever writes the parts has to write it too.
        parts.push_back(Part{nodes.subspan(from, i - from), nodes.subspan(i + 1, c - i - 1)});
        from = i = c;
    }
    parts.push_back(Part{nodes.subspan(from), {}});
    return parts;
}

// ------------------------------------------------------------------ writer

namespace {

// Punctuation and comments: a space beside them is always neutral.
bool is_punct(Kind k) {
    switch (k) {
        case Kind::Comma: case Kind::Semicolon: case Kind::Open: case Kind::Close: case Kind::Dot:
        case Kind::LineComment: case Kind::BlockComment: case Kind::BatchSeparator: return true;
        default: return false;
    }
}

// Operators that every engine reads the same with or without spaces beside
// names and values. Others (#, @, $, ?, ~ ...) may start or join a token.
bool is_loose_operator(std::string_view op) {
    static constexpr std::array<std::string_view, 28> ops = {
        "=", "==", "<", ">", "<=", ">=", "<>", "!=", "+", "-", "*", "/", "//", "%", "**", "||", "::",
        "->", "->>", ":=", "=>", "&&", "<=>", "^", "&", "|", "<<", ">>"};
    return std::find(ops.begin(), ops.end(), op) != ops.end();
}

// Loose means that a space beside the token does not change how it is read.
bool is_loose(const Tok& t) {
    return is_punct(t.kind) || (t.kind == Kind::Operator && is_loose_operator(t.text));
}

bool is_sign(const Tok& t) { return t.kind == Kind::Operator && (t.text == "-" || t.text == "+"); }

// Whether two touching tokens may be separated. The writer and the final check both use this rule,
// the writer from the few flags it keeps of the last token, so they can't disagree.
bool neutral(Kind a, bool a_loose, bool a_sign, Kind b, bool b_loose, bool b_sign) {
    if (is_punct(a) || is_punct(b)) return true;
    bool a_op = a == Kind::Operator, b_op = b == Kind::Operator;
    // Two tokens that are neither operators nor punctuation, such as a word and a string.
    if (!a_op && !b_op) return true;
    // A sign after a comparison or arithmetic operator (a=-1) stands apart
    // in every engine; other operators that touched may form one.
    if (a_op && b_op) return a_loose && !a_sign && b_sign;
    // With one operator the operator alone decides: `a=1` may become `a = 1`, while an operator
    // outside the loose list stays as close as it was typed.
    return a_op ? a_loose : b_loose;
}

}  // namespace

bool spacing_is_neutral(const Tok& a, const Tok& b) {
    return neutral(a.kind, is_loose(a), is_sign(a), b.kind, is_loose(b), is_sign(b));
}

// The one place where tokens reach the output. It decides on line breaks that can't be avoided,
// the space before the token and its letter case, and then records what the next token needs to
// know. In measuring mode it does the same sums without writing text.
void Writer::tok(const Tok& t) {
    bool comment = t.is_comment();
    // PostgreSQL joins string constants only across a line break.
    bool continued = t.kind == Kind::String && t.newlines > 0 && last && last->kind == Kind::String;
    // Three reasons force a new line: a line comment came before, this comment had a line of its
    // own, or this string continues the one on the line above.
    if (newline_pending || (comment && t.newlines > 0 && !at_line_start) || (continued && !at_line_start))
        newline(level);
    // Needed beside `newline`, which is skipped when the writer is at a line start already; a
    // comment with its own line must still keep the text from being joined into one line.
    if (comment && t.newlines > 0) broken = true;

    Last flags;
    flags.kind = t.kind;
    if (t.keyword) {
        // These keywords also name functions or calls, so the bracket stays close: `LEFT(name,
        // 3)`. Other keywords usually get a space, as in `IN (1, 2)`.
        if (is_one_of(t.text, {"IF", "ROW", "CAST", "LEFT", "RIGHT", "REPLACE"})) flags.spacing = false;
        else if (last_code && last_code->kind == Kind::Operator && !last_code->colon && !last_code->star)
            flags.spacing = false;
        else flags.spacing = true;
    }
    // A sign is unary when no operand can stand before it: at the start, or after an operator, an
    // opening bracket, a comma or a spaced keyword. `SELECT - 1` becomes `SELECT -1`, while `a-1`
    // becomes `a - 1`.
    if (t.kind == Kind::Operator && (t.text == "-" || t.text == "+")) {
        if (!last_code || last_code->kind == Kind::Operator || last_code->kind == Kind::Open ||
            last_code->kind == Kind::Comma)
            flags.unary = true;
        else flags.unary = last_code->spacing;
    }
    flags.colon = t.kind == Kind::Operator && (t.text == "::" || t.text == ":");
    flags.double_colon = flags.colon && t.text == "::";
    flags.loose = is_loose(t);
    flags.sign = is_sign(t);
    flags.star = t.kind == Kind::Operator && t.text == "*";

    if (!at_line_start) {
        // No space goes before these tokens, nor before a token with nothing before it.
        bool none = !last || t.kind == Kind::Close || t.kind == Kind::Comma || t.kind == Kind::Semicolon ||
                    t.kind == Kind::Dot;
        if (t.as_typed && last) {
            // Spacing that carries meaning is copied from the input and overrides all the rules
            // below.
            none = t.glued;
        } else if (!none) {
            const Last& l = *last;
            bool round = t.text == "(";
            // A single colon keeps the spacing it had: 'k': v stays apart, a:b together.
            bool colon_join = (l.colon && (l.double_colon || t.glued)) ||
                              (flags.colon && (flags.double_colon || t.glued));
            // No space after an opening bracket, a dot or a unary sign, none around a joined
            // colon, and none between touching tokens that might be read differently apart. A
            // bracket follows a name directly, as in `count(x)`, unless `paren_space` asks for a
            // gap, as in `INSERT INTO t (a)`.
            none = l.kind == Kind::Open || l.kind == Kind::Dot || colon_join ||
                   (t.glued && !neutral(l.kind, l.loose, l.sign, t.kind, flags.loose, flags.sign)) ||
                   (l.kind == Kind::Operator && l.unary && t.kind != Kind::Operator) ||
                   (t.kind == Kind::Open && !round &&
                    (l.kind == Kind::String || l.kind == Kind::Number || l.kind == Kind::Close)) ||
                   (t.kind == Kind::Open && (l.kind == Kind::Word || l.kind == Kind::QuotedIdent) && !l.spacing &&
                    (!paren_space || !round));
        }
        // The space counts towards the column even while measuring, or the measured width would be
        // too small.
        if (!none) {
            if (!measuring) out.push_back(' ');
            ++col;
        }
    }

    // Blanks at the end of a line comment are dropped; `same_tokens` allows for that difference.
    std::string_view text = t.kind == Kind::LineComment ? trim_end(t.text) : t.text;
    if (!measuring) {
        // Only tokens flagged as keywords change case. Names and strings are appended byte for
        // byte.
        if (t.keyword && settings.keyword_case != KeywordCase::AsTyped) {
            bool up = settings.keyword_case == KeywordCase::Upper;
            for (char c : text) out.push_back(up ? ascii_upper(c) : ascii_lower(c));
        } else {
            out.append(text);
        }
    }
    // A string or block comment may span lines. The column then counts from its last line break,
    // and `broken` keeps the enclosing text from being seen as fitting on one line.
    if (auto lf = text.rfind('\n'); lf != std::string_view::npos) {
        col = char_count(text.substr(lf + 1));
        broken = true;
    } else {
        col += char_count(text);
    }

    at_line_start = false;
    last = flags;
    if (!comment) last_code = flags;
    if (t.kind == Kind::LineComment) {
        // The break is put off until the next token. At the end of a statement none is written
        // here; `format` sees the flag and sets the semicolon on a line of its own.
        newline_pending = true;
        broken = true;
    }
}

// Ends the current line and indents the next. Two calls in a row leave an empty line, so callers
// check `at_line_start` or remember that a line has just been opened.
void Writer::newline(std::size_t lvl) {
    if (!measuring) {
        while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
        // At the start of the buffer there is no line to end.
        if (!out.empty()) out.push_back('\n');
        for (std::size_t i = 0; i < lvl; ++i) {
            switch (settings.indent) {
                case Indent::Two: out.append("  "); break;
                case Indent::Four: out.append("    "); break;
                case Indent::Tab: out.push_back('\t'); break;
            }
        }
    }
    // A tab is counted as four columns wide, like the four-space indent.
    col = lvl * (settings.indent == Indent::Two ? 2 : 4);
    level = lvl;
    at_line_start = true;
    newline_pending = false;
    // A trial write that had to break a line has failed to fit, and this flag tells the measuring
    // functions so.
    broken = true;
    // The first token of a line needs no space decision. `last_code` is kept, because whether a
    // sign is unary does not depend on the line break.
    last.reset();
}

// A measuring copy for trial writes. It takes over what the spacing rules look at, but not the
// output, and counts from column 0 against the room left: at column 40 the limit is 60.
Writer Writer::scratch() const {
    Writer s(settings);
    s.last = last;
    s.last_code = last_code;
    s.at_line_start = at_line_start;
    s.paren_space = paren_space;
    s.measuring = true;
    // Past this the answer is known; measuring stops early.
    s.limit = col <= width ? width - col : 0;
    return s;
}

namespace {

// Writes flat into a measuring writer, stopping once the answer is known.
bool measure_flat(Writer& s, Nodes nodes);

// Stops at the first token that breaks the line or passes the limit, so a trial costs about one
// line's worth of tokens however large the group is.
bool measure_node(Writer& s, const Node& n) {
    s.tok(n.tok);
    if (s.broken || s.col > s.limit) return false;
    if (n.group) {
        if (!measure_flat(s, n.children)) return false;
        if (n.close) s.tok(*n.close);
    }
    return !s.broken && s.col <= s.limit;
}

bool measure_flat(Writer& s, Nodes nodes) {
    for (const Node& n : nodes)
        if (!measure_node(s, n)) return false;
    return true;
}

bool fits_one(const Writer& w, const Node& n) {
    // Past the width there is no room at all; without this test the limit of 0 would still accept
    // an empty trial.
    if (w.col > width) return false;
    Writer s = w.scratch();
    return measure_node(s, n);
}

}  // namespace

bool Writer::fits(Nodes nodes) const {
    // A trailing comment on the same line is not measured, so `a = 1 -- note` stays in one line
    // even when the note runs past the width, and the line comment's forced break does not count
    // against it.
    while (!nodes.empty() && nodes.back().is_comment() && nodes.back().tok.newlines == 0)
        nodes = nodes.first(nodes.size() - 1);
    if (col > width) return false;
    Writer s = scratch();
    return measure_flat(s, nodes);
}

// Adds no line breaks of its own. Those that comments and continued strings require still come
// from `Writer::tok`.
void flat(Writer& w, Nodes nodes) {
    for (const Node& n : nodes) {
        w.tok(n.tok);
        if (n.group) {
            flat(w, n.children);
            if (n.close) w.tok(*n.close);
        }
    }
}

// Puts each part on its own line at `level`, with the comma at the end of the line. It opens the
// first line itself, so a caller must not do so.
void list(Writer& w, Nodes nodes, std::size_t level) {
    auto parts = split_commas(nodes);
    const Node* comma = nullptr;
    for (const Node& n : nodes)
        if (n.is_tok(Kind::Comma)) {
            // All commas are written from this first token, as the parts don't carry theirs.
            comma = &n;
            break;
        }
    bool comma_opened_line = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!comma_opened_line) w.newline(level);
        expr(w, parts[i].items, level);
        comma_opened_line = false;
        if (i + 1 < parts.size() && comma) {
            // If the item ended with a line comment, the comma can't follow it and opens the next
            // line. The next item then goes behind that comma; a further break would leave the
            // comma alone on its line.
            comma_opened_line = w.newline_pending;
            w.tok(comma->tok);
            for (const Node& c : parts[i].trailing_comments) w.tok(c.tok);
        }
    }
}

namespace {

// The index of the END closing the CASE at `at`, or nodes.size().
std::size_t case_end(Nodes nodes, std::size_t at) {
    // Counts nested CASE words: in `CASE WHEN a THEN CASE WHEN b THEN 1 END END` the first END
    // lowers the depth from 1 to 0 and the second is returned. Brackets are groups, so a CASE
    // inside them is not seen.
    std::size_t depth = 0;
    for (std::size_t j = at + 1; j < nodes.size(); ++j) {
        if (nodes[j].is_word("CASE")) ++depth;
        else if (nodes[j].is_word("END")) {
            if (depth == 0) return j;
            --depth;
        }
    }
    return nodes.size();
}

// WHEN and ELSE each open a line one level in, and END returns to the level of the CASE. `end` may
// be `nodes.size()` for a CASE that is never closed; then no END is written.
void write_case(Writer& w, Nodes nodes, std::size_t at, std::size_t end, std::size_t level) {
    w.tok(nodes[at].tok);
    Nodes body = nodes.subspan(at + 1, end - at - 1);
    std::size_t prev = 0;
    std::size_t depth = 0;
    for (std::size_t k = 0; k < body.size(); ++k) {
        if (body[k].is_word("CASE")) ++depth;
        else if (body[k].is_word("END")) {
            // An END inside the body belongs to a nested CASE, whose WHEN and ELSE must not open
            // lines here.
            if (depth > 0) --depth;
        } else if (depth == 0 && (body[k].is_word("WHEN") || body[k].is_word("ELSE"))) {
            // Writes what has gathered since the last break. Before the first WHEN this is the
            // operand of `CASE x WHEN`, which stays on the line of the CASE.
            if (k > prev) expr(w, body.subspan(prev, k - prev), level + 1);
            w.newline(level + 1);
            prev = k;
        }
    }
    expr(w, body.subspan(prev), level + 1);
    if (end < nodes.size()) {
        w.newline(level);
        w.tok(nodes[end].tok);
    }
}

// Tries one line first, then chooses by content: a subquery gets clauses, a single item is broken
// as a condition, plain values fill the lines, and other lists take a line for each item.
void write_group(Writer& w, const Node& g, std::size_t level) {
    // An empty pair is kept together even at the edge of the line, as breaking it gains nothing.
    if (g.children.empty()) {
        w.tok(g.tok);
        if (g.close) w.tok(*g.close);
        return;
    }
    // A row pattern is written flat whatever its width, since breaking it would change spacing
    // that has meaning.
    if (g.tok.as_typed || fits_one(w, g)) {
        flat(w, std::span(&g, 1));
        return;
    }
    w.tok(g.tok);
    Nodes ch = g.children;
    auto parts = split_commas(ch);
    if (is_subquery(ch)) {
        w.newline(level + 1);
        block(w, ch, level + 1, true);
    } else if (parts.size() == 1) {
        w.newline(level + 1);
        cond(w, ch, level + 1);
    } else {
        // Simple means that each item is a single token without comments, as in a long `IN (1, 2,
        // 3)`. One line for each would stretch the statement needlessly.
        bool simple = std::all_of(parts.begin(), parts.end(), [](const Part& p) {
            return p.items.size() == 1 && !p.items[0].group && !p.items[0].is_comment() &&
                   p.trailing_comments.empty();
        });
        if (!simple) {
            list(w, ch, level + 1);
        } else {
            w.newline(level + 1);
            for (std::size_t i = 0; i < ch.size(); ++i) {
                const Tok& t = ch[i].tok;
                if (t.kind == Kind::Comma) {
                    w.tok(t);
                    continue;
                }
                // Leaves room for the space before the item and the comma after it. At column 95
                // an item of 3 characters gives 98 and stays, ending at 99 and at 100 with its
                // comma; one of 4 gives 99 and moves down. An item too long for a whole line still
                // gets written at the line start.
                if (!w.at_line_start && w.col + char_count(t.text) >= width - 1) w.newline(level + 1);
                w.tok(t);
            }
        }
    }
    if (g.close) {
        w.newline(level);
        w.tok(*g.close);
    }
}

}  // namespace

// Writes a run of nodes on the current line and opens new lines just for CASE and groups that do
// not fit. A long chain of plain tokens is therefore not wrapped.
void expr(Writer& w, Nodes nodes, std::size_t level) {
    std::size_t i = 0;
    while (i < nodes.size()) {
        const Node& n = nodes[i];
        if (n.is_word("CASE")) {
            // CASE and END are sibling nodes and not a group, so their range has to be found here.
            // Without an END it reaches to the last node.
            std::size_t end = case_end(nodes, i);
            std::size_t stop = end < nodes.size() ? end + 1 : nodes.size();
            Nodes whole = nodes.subspan(i, stop - i);
            if (w.fits(whole)) flat(w, whole);
            else write_case(w, nodes, i, end, level);
            i = stop;
        } else if (!n.group) {
            w.tok(n.tok);
            ++i;
        } else {
            write_group(w, n, level);
            ++i;
        }
    }
}

// Breaks before the AND and OR of this level when the condition does not fit on the line; the word
// then opens the new line.
void cond(Writer& w, Nodes nodes, std::size_t level) {
    if (w.fits(nodes)) {
        flat(w, nodes);
        return;
    }
    std::size_t depth = 0;
    bool between = false;
    std::size_t prev = 0;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const Node& n = nodes[k];
        // A bracket is one node here; its own AND and OR are dealt with when `expr` writes the
        // group.
        if (n.group || n.tok.kind != Kind::Word) continue;
        if (n.is_word("CASE")) {
            ++depth;
            continue;
        }
        if (n.is_word("END")) {
            if (depth > 0) --depth;
            continue;
        }
        if (depth != 0) continue;
        if (n.is_word("BETWEEN")) {
            // The next AND belongs to BETWEEN: `a BETWEEN 1 AND 2 AND b = 3` breaks before the
            // second AND only.
            between = true;
        } else if (n.is_word("AND") && between) {
            // `k > prev` keeps a leading AND or OR from opening an empty line.
            between = false;
        } else if ((n.is_word("AND") || n.is_word("OR")) && k > prev) {
            expr(w, nodes.subspan(prev, k - prev), level);
            w.newline(level);
            prev = k;
        }
    }
    expr(w, nodes.subspan(prev), level);
}

// ----------------------------------------------------------------- clauses

namespace {

// How a clause's body is written. List and Condition break at commas and at AND/OR once they are
// too long, Join breaks the condition after ON, CommonTables always expands its queries,
// Expression follows its head on the line, and Plain is text without a recognised head.
enum class Layout : std::uint8_t { Plain, List, Condition, Join, CommonTables, Expression };

// Index ranges into one node list: the head is [head, body) and the body [body, end). The clauses
// from `find_clauses` follow each other without gaps, so writing them in turn writes all nodes.
struct Clause {
    std::size_t head = 0;       // first node of the head
    std::size_t body = 0;       // first node of the body (= head end)
    std::size_t end = 0;        // one past the body
    Layout layout = Layout::Plain;
};

bool is_word_node(const Node& n) { return !n.group && n.tok.kind == Kind::Word; }

// Index of the nearest non-comment node before i, or npos.
std::size_t prev_code(Nodes nodes, std::size_t i) {
    while (i > 0) {
        --i;
        if (!nodes[i].is_comment()) return i;
    }
    return std::string_view::npos;
}

// The counterpart of the token version above for nodes; it also returns the size when nothing but
// comments is left.
std::size_t next_code(Nodes nodes, std::size_t i) {
    while (i < nodes.size() && nodes[i].is_comment()) ++i;
    return i;
}

bool next_is_word(Nodes nodes, std::size_t i, std::string_view w) {
    std::size_t n = next_code(nodes, i);
    return n < nodes.size() && nodes[n].is_word(w);
}

bool next_is_group(Nodes nodes, std::size_t i) {
    std::size_t n = next_code(nodes, i);
    return n < nodes.size() && nodes[n].group;
}

// Words that may stand before JOIN. LEFT and RIGHT are functions as well, so `match_head` also
// checks what follows them.
bool is_join_word(const Node& n) {
    return is_word_node(n) &&
           is_one_of(n.tok.text, {"NATURAL", "LEFT", "RIGHT", "FULL", "INNER", "CROSS", "OUTER", "ANTI", "SEMI"});
}

// Extends a head that starts at `i` (already known to be a head word of
// `word`) and returns one past its last node; 0 when `i` starts no head.
struct HeadMatch {
    // 0 can serve as "no head" because a real head ends at least one past its first node.
    std::size_t end = 0;
    Layout layout = Layout::Expression;
};

// Takes `INSERT OR REPLACE INTO` into one head: OR draws in the word after it, then INTO follows.
// Without this, REPLACE INTO would be left in the body.
std::size_t extend_data_change(Nodes nodes, std::size_t e) {
    // INTO, OR, IGNORE, OVERWRITE, and the single word after an OR.
    for (;;) {
        std::size_t n = next_code(nodes, e);
        if (n >= nodes.size()) return e;
        if (nodes[n].is_word("OR")) {
            e = n + 1;
            std::size_t m = next_code(nodes, e);
            if (m < nodes.size() && is_word_node(nodes[m])) e = m + 1;
        } else if (nodes[n].is_word("INTO") || nodes[n].is_word("IGNORE") || nodes[n].is_word("OVERWRITE")) {
            e = n + 1;
        } else {
            return e;
        }
    }
}

// Keeps modifiers on the line of SELECT so that the list starts with the first column. `SELECT
// DISTINCT ON (a) b` has the head up to `(a)`, and `SELECT TOP 10 PERCENT b` up to PERCENT.
std::size_t extend_select(Nodes nodes, std::size_t e) {
    for (;;) {
        std::size_t n = next_code(nodes, e);
        if (n >= nodes.size()) return e;
        const Node& x = nodes[n];
        if (x.is_word("DISTINCT")) {
            std::size_t on = next_code(nodes, n + 1);
            if (on < nodes.size() && nodes[on].is_word("ON")) {
                std::size_t g = next_code(nodes, on + 1);
                if (g < nodes.size() && nodes[g].group) {
                    e = g + 1;
                    continue;
                }
            }
            e = n + 1;
        } else if (x.is_word("ALL") || x.is_word("DISTINCTROW")) {
            e = n + 1;
        } else if (x.is_word("TOP")) {
            // The amount is one node, a number or a bracket group.
            std::size_t v = next_code(nodes, n + 1);
            if (v >= nodes.size()) return n + 1;
            e = v + 1;
            if (next_is_word(nodes, e, "PERCENT")) e = next_code(nodes, e) + 1;
        } else {
            return e;
        }
    }
}

// Rule table for heads after the statement's first head (and for the
// opening words that pass the previous-word test).
HeadMatch match_head(Nodes nodes, std::size_t i, const Node* prev_word) {
    const Node& n = nodes[i];
    // Looks at the word directly before this one, comments aside. It is null when something other
    // than a word stands there.
    auto prev_is = [&](std::initializer_list<std::string_view> ws) {
        return prev_word && is_one_of(prev_word->tok.text, ws);
    };
    std::string_view w = n.tok.text;
    if (iequals(w, "SELECT")) return {extend_select(nodes, i + 1), Layout::List};
    if (iequals(w, "INSERT") || iequals(w, "UPSERT") || iequals(w, "MERGE")) {
        // Followed by a bracket it is a function call, such as `INSERT(a, 1, 2, 'x')`, and no
        // statement.
        if (next_is_group(nodes, i + 1)) return {};
        return {extend_data_change(nodes, i + 1), Layout::Expression};
    }
    if (iequals(w, "REPLACE")) {
        // `REPLACE(a, 'x', 'y')` is a function; only REPLACE INTO opens a clause.
        if (!next_is_word(nodes, i + 1, "INTO")) return {};
        return {extend_data_change(nodes, i + 1), Layout::Expression};
    }
    if (iequals(w, "UPDATE")) {
        // In `DO UPDATE`, `FOR UPDATE`, `THEN UPDATE` and `KEY UPDATE` the word continues a clause
        // that is already open.
        if (prev_is({"DO", "THEN", "FOR", "KEY"})) return {};
        return {i + 1, Layout::Expression};
    }
    if (iequals(w, "DELETE")) {
        // `ON DELETE CASCADE` and a MERGE's `THEN DELETE` start no statement.
        if (prev_is({"ON", "THEN"})) return {};
        std::size_t e = i + 1;
        // FROM joins the head; otherwise it would match as a clause of its own and leave DELETE
        // alone on a line.
        if (next_is_word(nodes, e, "FROM")) e = next_code(nodes, e) + 1;
        return {e, Layout::Expression};
    }
    if (iequals(w, "VALUES")) return {i + 1, Layout::List};
    if (iequals(w, "SET")) {
        if (prev_is({"CHARACTER"})) return {};
        return {i + 1, Layout::List};
    }
    if (iequals(w, "FROM")) {
        // `a IS DISTINCT FROM b` is a comparison and must not be split at FROM.
        if (prev_is({"DISTINCT"})) return {};
        return {i + 1, Layout::Expression};
    }
    if (iequals(w, "JOIN") || iequals(w, "STRAIGHT_JOIN")) return {i + 1, Layout::Join};
    if (is_join_word(n)) {
        // Follows a run such as `LEFT OUTER JOIN` up to JOIN. If another node comes first, as the
        // bracket in `LEFT(a, 1)`, it is no join.
        std::size_t k = i;
        std::size_t count = 0;
        for (;;) {
            std::size_t m = next_code(nodes, k + 1);
            ++count;
            if (m >= nodes.size()) return {};
            if (nodes[m].is_word("JOIN")) return {m + 1, Layout::Join};
            // APPLY is accepted directly after the first word, as in `CROSS APPLY`.
            if (nodes[m].is_word("APPLY") && count == 1) return {m + 1, Layout::Join};
            if (!is_join_word(nodes[m])) return {};
            k = m;
        }
    }
    if (iequals(w, "WHERE") || iequals(w, "HAVING") || iequals(w, "QUALIFY")) return {i + 1, Layout::Condition};
    if (iequals(w, "GROUP") || iequals(w, "ORDER")) {
        // Without BY the word is something else, such as GROUP in `WITHIN GROUP (...)`.
        if (!next_is_word(nodes, i + 1, "BY")) return {};
        return {next_code(nodes, i + 1) + 1, Layout::List};
    }
    if (iequals(w, "WINDOW") || iequals(w, "RETURNING")) return {i + 1, Layout::List};
    if (iequals(w, "LIMIT") || iequals(w, "OFFSET")) return {i + 1, Layout::Expression};
    if (iequals(w, "FETCH")) {
        if (!next_is_word(nodes, i + 1, "FIRST") && !next_is_word(nodes, i + 1, "NEXT")) return {};
        return {i + 1, Layout::Expression};
    }
    if (is_one_of(w, {"UNION", "EXCEPT", "INTERSECT", "MINUS"})) {
        std::size_t e = i + 1;
        // ALL and DISTINCT stay on the line of the set operator.
        if (next_is_word(nodes, e, "ALL") || next_is_word(nodes, e, "DISTINCT")) e = next_code(nodes, e) + 1;
        return {e, Layout::Expression};
    }
    if (iequals(w, "ON")) {
        // ON opens a clause only in `ON CONFLICT` and `ON DUPLICATE KEY UPDATE`. The ON of a join
        // stays in the join's body, where `block` looks for it.
        if (next_is_word(nodes, i + 1, "CONFLICT")) return {next_code(nodes, i + 1) + 1, Layout::Expression};
        std::size_t a = next_code(nodes, i + 1);
        if (a < nodes.size() && nodes[a].is_word("DUPLICATE")) {
            std::size_t b = next_code(nodes, a + 1);
            if (b < nodes.size() && nodes[b].is_word("KEY")) {
                std::size_t c = next_code(nodes, b + 1);
                if (c < nodes.size() && nodes[c].is_word("UPDATE")) return {c + 1, Layout::List};
            }
        }
        return {};
    }
    return {};
}

// Finds the clause heads at one bracket level; words inside groups are left to the call that
// writes the group. `opening` holds until the first head is found, and `merge_mode` begins once a
// MERGE head has been.
std::vector<Clause> find_clauses(Nodes nodes) {
    std::vector<Clause> heads;
    bool opening = true;
    bool merge_mode = false;
    std::size_t i = 0;
    while (i < nodes.size()) {
        const Node& n = nodes[i];
        // A word marked as a name, such as a table called `values`, can't open a clause.
        if (!is_word_node(n) || n.tok.name) {
            ++i;
            continue;
        }
        std::size_t p = prev_code(nodes, i);
        // A word after a dot or an operator is an operand. The star is excepted, or FROM in
        // `SELECT * FROM t` would be missed.
        if (!merge_mode && p != std::string_view::npos && !nodes[p].group &&
            (nodes[p].tok.kind == Kind::Dot || (nodes[p].tok.kind == Kind::Operator && nodes[p].tok.text != "*"))) {
            ++i;
            continue;
        }
        const Node* prev_word = (p != std::string_view::npos && is_word_node(nodes[p])) ? &nodes[p] : nullptr;
        HeadMatch m;
        // Inside MERGE only USING and `WHEN [NOT] MATCHED` open lines, so that the UPDATE SET or
        // INSERT of a branch stays with its WHEN.
        if (merge_mode) {
            if (n.is_word("USING")) {
                m = {i + 1, Layout::Expression};
            } else if (n.is_word("WHEN")) {
                std::size_t a = next_code(nodes, i + 1);
                bool matched = a < nodes.size() &&
                               (nodes[a].is_word("MATCHED") ||
                                (nodes[a].is_word("NOT") && next_is_word(nodes, a + 1, "MATCHED")));
                if (matched) m = {i + 1, Layout::Expression};
            }
        } else if (opening) {
            if (n.is_word("WITH")) {
                std::size_t a = next_code(nodes, i + 1);
                if (a < nodes.size() && !nodes[a].group &&
                    (nodes[a].tok.kind == Kind::Word || nodes[a].tok.kind == Kind::QuotedIdent)) {
                    // RECURSIVE becomes part of the head, so the body starts with the first
                    // query's name.
                    m = {nodes[a].is_word("RECURSIVE") ? a + 1 : i + 1, Layout::CommonTables};
                }
            } else if (is_one_of(n.tok.text,
                                 {"MERGE", "SELECT", "INSERT", "UPDATE", "DELETE", "VALUES", "UPSERT", "REPLACE"}) &&
                       !(prev_word && is_one_of(prev_word->tok.text, {"ON", "OR", "FOR", "GRANT", "REVOKE", "INSTEAD"}))) {
                m = match_head(nodes, i, prev_word);
                // The statement's word was there but in a form without a head; from now on the
                // full rule table applies.
                if (m.end == 0) opening = false;
            }
        } else {
            m = match_head(nodes, i, prev_word);
        }
        if (m.end == 0) {
            ++i;
            continue;
        }
        opening = false;
        if (n.is_word("MERGE")) merge_mode = true;
        // The end of the body is unknown until the next head is found; it is filled in below.
        heads.push_back(Clause{i, m.end, 0, m.layout});
        // Jumps over the whole head, so that its inner words, such as INTO or the FROM of DELETE
        // FROM, are not tested again.
        i = m.end;
    }

    std::vector<Clause> clauses;
    if (heads.empty()) {
        clauses.push_back(Clause{0, 0, nodes.size(), Layout::Plain});
        return clauses;
    }
    // What stands before the first head, such as `EXPLAIN` or a leading comment, becomes a clause
    // without a head.
    if (heads.front().head > 0) clauses.push_back(Clause{0, 0, heads.front().head, Layout::Plain});
    for (std::size_t k = 0; k < heads.size(); ++k) {
        Clause c = heads[k];
        c.end = k + 1 < heads.size() ? heads[k + 1].head : nodes.size();
        clauses.push_back(c);
    }
    return clauses;
}

// Tells the query of a WITH entry from its column list: in `x (a, b) AS (SELECT 1, 2)` only the
// second bracket qualifies.
bool first_token_is_query_word(const Node& g) {
    for (const Node& n : g.children) {
        if (n.is_comment()) continue;
        if (n.group) return first_token_is_query_word(n);
        return n.is_word("WITH") || n.is_word("SELECT") || n.is_word("VALUES");
    }
    return false;
}

// The queries are expanded even when short, with no test for fitting. The entries stay at the
// level of WITH, and their closing brackets return to it.
void write_common_tables(Writer& w, Nodes body, std::size_t level) {
    auto parts = split_commas(body);
    const Node* comma = nullptr;
    for (const Node& n : body)
        if (n.is_tok(Kind::Comma)) {
            comma = &n;
            break;
        }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) w.newline(level);
        for (const Node& n : parts[i].items) {
            if (n.group && first_token_is_query_word(n)) {
                w.tok(n.tok);
                w.newline(level + 1);
                block(w, n.children, level + 1, true);
                if (n.close) {
                    w.newline(level);
                    w.tok(*n.close);
                }
            } else {
                flat(w, std::span(&n, 1));
            }
        }
        if (i + 1 < parts.size() && comma) {
            w.tok(comma->tok);
            for (const Node& c : parts[i].trailing_comments) w.tok(c.tok);
        }
    }
}

void write_plain(Writer& w, Nodes body, std::size_t level, bool query) {
    // The column list of CREATE TABLE is expanded whatever its length.
    std::size_t columns = body.size();
    // `columns` is the index of the group to expand; left at the body's size it matches no node.
    std::size_t f = next_code(body, 0);
    if (f < body.size() && body[f].is_word("CREATE")) {
        bool table = false;
        std::size_t k = 0;
        // TABLE has to come before the first bracket to count.
        for (; k < body.size() && !body[k].group; ++k)
            if (body[k].is_word("TABLE")) table = true;
        if (table)
            for (; k < body.size(); ++k)
                if (body[k].group && !body[k].children.empty() && !is_subquery(body[k].children)) {
                    columns = k;
                    break;
                }
    }
    for (std::size_t k = 0; k < body.size(); ++k) {
        const Node& n = body[k];
        if (k == columns) {
            bool saved = w.paren_space;
            // Sets the gap in `CREATE TABLE t (`. The old value returns right after the bracket,
            // so calls inside the column list, such as `now()`, are still written close.
            w.paren_space = true;
            w.tok(n.tok);
            w.paren_space = saved;
            list(w, n.children, level + 1);
            if (n.close) {
                w.newline(level);
                w.tok(*n.close);
            }
        } else if (query) {
            expr(w, std::span(&n, 1), level);
        } else {
            flat(w, std::span(&n, 1));
        }
    }
}

}  // namespace

// Lays out one statement or subquery. Nested queries come back here through `expr` and
// `write_group`, one level deeper each time; `too_deep` limits how far that goes.
void block(Writer& w, Nodes nodes, std::size_t level, bool query) {
    std::vector<Clause> clauses;
    if (query && !nodes.empty()) clauses = find_clauses(nodes);
    else clauses.push_back(Clause{0, 0, nodes.size(), Layout::Plain});

    for (std::size_t c = 0; c < clauses.size(); ++c) {
        const Clause& cl = clauses[c];
        // The first clause goes on from where the writer stands. The check for the line start
        // avoids an empty line.
        if (c > 0 && !w.at_line_start) w.newline(level);
        Nodes head = nodes.subspan(cl.head, cl.body - cl.head);
        Nodes body = nodes.subspan(cl.body, cl.end - cl.body);
        flat(w, head);
        if (body.empty()) continue;
        bool data_change = !head.empty() && (head[0].is_word("MERGE") || head[0].is_word("REPLACE") ||
                                             head[0].is_word("INSERT") || head[0].is_word("UPSERT"));
        // Gives the column list its gap: `INSERT INTO t (a, b)`. It applies to this body and is
        // switched off after it.
        if (data_change) w.paren_space = true;
        switch (cl.layout) {
            case Layout::List:
                if (w.fits(body)) flat(w, body);
                else list(w, body, level + 1);
                break;
            case Layout::Condition:
                cond(w, body, level + 1);
                break;
            case Layout::Join: {
                // The first ON at this level parts the joined table from its condition.
                std::size_t on = body.size();
                for (std::size_t k = 0; k < body.size(); ++k)
                    if (body[k].is_word("ON")) {
                        on = k;
                        break;
                    }
                // USING joins, cross joins and short joins have no condition to break.
                if (on == body.size() || w.fits(body)) {
                    expr(w, body, level);
                } else {
                    expr(w, body.first(on), level);
                    // ON stays on the line of the join; further AND and OR parts go below it, one
                    // level in.
                    w.tok(body[on].tok);
                    cond(w, body.subspan(on + 1), level + 1);
                }
                break;
            }
            case Layout::CommonTables:
                write_common_tables(w, body, level);
                break;
            case Layout::Expression:
                expr(w, body, level);
                break;
            case Layout::Plain:
                write_plain(w, body, level, query);
                break;
        }
        if (data_change) w.paren_space = false;
    }
}

// ------------------------------------------------------------------ format

namespace {

// Only the input's keyword flags matter, so the result is compared against
// the lexer's raw tokens without marking keywords again.
// Statements nested deeper than this, in brackets or CASE expressions, are
// not laid out.
constexpr std::size_t max_depth = 64;

// Brackets and CASE are counted separately, and the 65th open level of either is too deep. The
// layout functions call themselves for each level, so this also bounds the stack they use.
bool too_deep(std::span<const Tok> toks) {
    std::size_t brackets = 0, cases = 0;
    for (const Tok& t : toks) {
        if (t.kind == Kind::Open && ++brackets > max_depth) return true;
        // Stray closing brackets must not push the count below zero, where it would wrap around.
        if (t.kind == Kind::Close && brackets > 0) --brackets;
        if (t.is_word("CASE") && ++cases > max_depth) return true;
        if (t.is_word("END") && cases > 0) --cases;
    }
    return false;
}

// Compares the input's tokens with those of the finished text. `b` must have been lexed from
// `result`, since its offsets are used to cut from it.
bool same_tokens(const std::vector<Tok>& a, std::string_view result, const std::vector<sql_lex::Token>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Tok& x = a[i];
        auto kind = static_cast<Kind>(static_cast<std::uint8_t>(b[i].kind));
        if (kind == Kind::Param) kind = Kind::Word;
        std::string_view y = result.substr(b[i].start, b[i].end - b[i].start);
        if (x.kind != kind) return false;
        if (x.keyword) {
            // A keyword may differ in case; other code tokens have to match byte for byte.
            if (!iequals(x.text, y)) return false;
        } else if (x.kind == Kind::LineComment || x.kind == Kind::BatchSeparator) {
            if (trim_end(x.text) != trim_end(y)) return false;
        } else if (x.text != y) {
            return false;
        }
        // The first token has no neighbour to compare spacing with.
        if (i == 0) continue;
        // Tokens the engines may read as one must still touch, and string
        // constants continued across a line must still be.
        if (x.glued && !spacing_is_neutral(a[i - 1], x) && b[i].start != b[i - 1].end) return false;
        // Two strings that were joined across a line break must still have one between them, or
        // the text would no longer be one constant.
        if (x.kind == Kind::String && a[i - 1].kind == Kind::String && x.newlines > 0 &&
            result.substr(b[i - 1].end, b[i].start - b[i - 1].end).find('\n') == std::string_view::npos)
            return false;
    }
    return true;
}

// Whether text written at the start of a line would read as a batch
// separator (GO, or Oracle's slash).
bool reads_as_separator(std::string_view piece, Dialect dialect) {
    if (dialect != Dialect::MsSql && dialect != Dialect::Oracle) return false;
    // Only the first line matters for a separator, so the rest isn't lexed.
    auto t = sql_lex::tokens(piece.substr(0, piece.find('\n')), dialect);
    return !t.empty() && t.front().kind == sql_lex::Kind::BatchSeparator;
}

}  // namespace

// Cuts the script into pieces, lays out each statement, joins them again and then lexes the result
// to compare it with the input. The result is returned only when that comparison holds; otherwise
// the caller gets an error and keeps its text.
std::expected<std::string, std::string> format(std::string_view text, Dialect dialect,
                                               const FormatSettings& settings) {
    // Text that the client and the server would read differently is refused before any layout.
    auto raw = client_tokens(text, dialect, DashLines::AfterBlanks);
    if (!raw) return std::unexpected(std::string(refused));
    auto toks = lex(text, dialect, *raw);
    auto pieces = cut_pieces(text, toks, dialect);

    std::string result;
    result.reserve(text.size() + text.size() / 4);
    Writer w(settings);
    std::string piece_out;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const Piece& piece = pieces[p];
        if (piece.body != Piece::Statement) {
            if (p > 0) {
                // Each piece after the first starts a new line. Several blank lines in the input
                // shrink to one.
                result.push_back('\n');
                if (piece.blank_before) result.push_back('\n');
            }
            result.append(piece.text);
            continue;
        }
        piece_out.clear();
        bool pending = false;  // the statement ended with a line comment
        if (too_deep(piece.toks)) {
            // Laid out, each level would indent further and recurse deeper;
            // such a statement is copied as typed.
            const Tok& first = piece.toks.front();
            // A statement this deep has at least one token, so `front` and `back` are valid.
            const Tok& last = piece.toks.back();
            piece_out.append(text.substr(first.start, last.start + last.text.size() - first.start));
            pending = last.kind == Kind::LineComment;
        } else {
            auto tree = build_tree(piece.toks);
            // One writer is reused across statements to keep its buffer.
            w.out.clear();
            w.col = 0;
            w.level = 0;
            w.last.reset();
            w.last_code.reset();
            w.at_line_start = true;
            w.newline_pending = false;
            w.broken = false;
            w.paren_space = false;
            block(w, tree, 0, is_query(tree));
            piece_out.append(trim_end(std::string_view(w.out)));
            // Read after the layout, as trimming the text does not show whether it ended in a line
            // comment.
            pending = w.newline_pending;
        }
        if (p > 0) {
            // A GO that shared a line with the statement before it is no
            // separator there; on a line of its own it would become one.
            bool same_line = !piece.toks.empty() && piece.toks.front().newlines == 0 &&
                             reads_as_separator(piece_out, dialect);
            if (same_line) {
                result.push_back(' ');
            } else {
                result.push_back('\n');
                if (piece.blank_before) result.push_back('\n');
            }
        }
        result.append(piece_out);
        if (piece.semicolon) {
            // Without the break the semicolon would become part of the comment: `SELECT 1 -- x`
            // needs its semicolon on the next line.
            if (pending) result.push_back('\n');
            result.append(piece.terminator);
        }
        for (const Tok* c : piece.trailing_comments) {
            result.push_back(' ');
            result.append(trim_end(c->text));
        }
    }
    // A final line break is kept as a single one; none is added when the input had none.
    if (!text.empty() && text.back() == '\n' && !result.empty()) result.push_back('\n');

    // The last safeguard against a layout mistake: a result that lexes differently, or no longer
    // lexes the same way for client and server, is dropped.
    auto relexed = client_tokens(result, dialect, DashLines::AfterBlanks);
    if (!relexed || !same_tokens(toks, result, *relexed)) return std::unexpected(std::string(refused));
    if (dialect == Dialect::MySql) {
        // The same must hold for a client that drops only lines with the
        // dashes in the first column.
        auto before = client_tokens(text, dialect, DashLines::FirstColumn);
        // The input is lexed again under this reading instead of reusing `toks`, because other
        // lines may count as comments in it.
        auto after = client_tokens(result, dialect, DashLines::FirstColumn);
        if (!before || !after || !same_tokens(lex(text, dialect, *before), result, *after))
            return std::unexpected(std::string(refused));
    }
    return result;
}

// For use when the session's settings are unknown. It formats the text under each possible reading
// and returns a result only when they all agree.
std::expected<std::string, std::string> format_any_session(std::string_view text, Dialect dialect,
                                                           const FormatSettings& settings) {
    std::vector<Dialect> readings;
    std::string_view settings_named;
    if (dialect == Dialect::MySql) {
        // Two settings with two values each give four readings.
        for (bool ansi : {false, true})
            for (bool plain : {false, true}) {
                Dialect d(Dialect::MySql);
                d.ansi_quotes = ansi;
                d.no_backslash_escapes = plain;
                readings.push_back(d);
            }
        settings_named = "the session's sql_mode (ANSI_QUOTES, NO_BACKSLASH_ESCAPES)";
    } else if (dialect == Dialect::Postgres) {
        // Backslashes in ordinary strings are read as escapes in one reading and as plain
        // characters in the other.
        for (bool escapes : {false, true}) {
            Dialect d(Dialect::Postgres);
            d.escape_strings = escapes;
            readings.push_back(d);
        }
        settings_named = "the session's standard_conforming_strings";
    } else {
        // For the other dialects no such setting is considered, so one reading is enough.
        return format(text, dialect, settings);
    }
    std::optional<std::expected<std::string, std::string>> first;
    for (Dialect d : readings) {
        auto r = format(text, d, settings);
        if (!first) {
            // The first outcome is the yardstick, whether text or error. If all readings are
            // refused alike, that refusal is returned; if one succeeds and another fails, they
            // differ.
            first = std::move(r);
        } else if (r != *first) {
            return std::unexpected("This SQL reads differently depending on " + std::string(settings_named) +
                                   ", which isn't known here, so it was left as it is");
        }
    }
    // `readings` is not empty on this path, so `first` has been set.
    return std::move(*first);
}

}  // namespace sql_format
