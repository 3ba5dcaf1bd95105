// A light, dialect-aware reading of one statement: first words, top-level
// keywords and the shape of the target name. It is not a parser; anything
// it does not recognise gives no target and no preview rather than a guess.
#include "safety.h"
#include "safety_reader.h"
#include "strutil.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "config.h"
#include "mock_data.h"
#include "mql/command.h"
#include "sql_effects.h"
#include "sql_lex.h"

namespace safety {

// Reads SQL or MongoDB text and builds on that reading the concerns to confirm before a run, and
// the plan and report of a dry run. A script is cut by script_statements, and each piece goes to
// read_statement, which walks its tokens by index and calls itself on statements found inside,
// folding their findings into the outer one. The concerns and plan functions both start from that
// pair; MongoDB text takes a path of its own and can't be planned. A dry run goes plan,
// check_precheck, report, and report finds each outcome through the indexes that plan stored. The
// one piece of state shared between calls is a per-thread nesting count that bounds the recursion.
bool detail::writes_rows(Kind k) {
    return k == Kind::Insert || k == Kind::Update || k == Kind::Delete || k == Kind::Merge;
}

namespace {

using sql_lex::word_is;

using strutil::trim;
using strutil::trim_end;

template <std::size_t N>
bool any_word(std::string_view w, const std::array<std::string_view, N>& words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view k) { return word_is(w, k); });
}

Kind kind_of_verb(std::string_view verb) {
    static constexpr std::array<std::string_view, 10> kRead = {"SELECT", "VALUES",    "TABLE",  "SHOW", "DESC",
                                                              "DESCRIBE", "EXPLAIN", "SUMMARIZE", "PRAGMA", "FROM"};
    static constexpr std::array<std::string_view, 3> kInsert = {"INSERT", "UPSERT", "REPLACE"};
    static constexpr std::array<std::string_view, 8> kSchema = {"CREATE", "ALTER",   "DROP",  "TRUNCATE",
                                                               "RENAME", "COMMENT", "GRANT", "REVOKE"};
    // The verb is empty when a statement doesn't begin with a bare word, as in (SELECT 1).
    if (verb.empty()) return Kind::Other;
    if (any_word(verb, kRead)) return Kind::Read;
    if (any_word(verb, kInsert)) return Kind::Insert;
    if (word_is(verb, "UPDATE")) return Kind::Update;
    if (word_is(verb, "DELETE")) return Kind::Delete;
    if (word_is(verb, "MERGE")) return Kind::Merge;
    if (any_word(verb, kSchema)) return Kind::SchemaChange;
    return Kind::Other;
}

using detail::Reader;
using detail::writes_rows;

// Words that end a target name instead of being its alias.
constexpr std::array<std::string_view, 14> kTargetEnders = {"SET",       "WHERE",  "USING", "FROM", "JOIN",
                                                            "INNER",     "LEFT",   "RIGHT", "RETURNING",
                                                            "OUTPUT",    "ORDER",  "LIMIT", "WITH", "OPTION"};
// ORDER and LIMIT count as well as WHERE, so UPDATE t SET a = 1 ORDER BY id LIMIT 5 is previewed
// with the same order and limit and not as the whole table.
constexpr std::array<std::string_view, 3> kFilterStarts = {"WHERE", "ORDER", "LIMIT"};

// Takes the index after the verb, steps over the words that may stand before the name and leaves
// the target unset when no name follows. INSERT OR REPLACE INTO t skips OR REPLACE as a pair, then
// INTO, and gives t.
void read_insert_target(const Reader& r, std::size_t p, Statement& st) {
    static constexpr std::array<std::string_view, 6> kSkip = {"INTO", "IGNORE", "DELAYED", "LOW_PRIORITY",
                                                              "HIGH_PRIORITY", "OVERWRITE"};
    while (r.has(p) && r.toks[p].kind == TokenKind::Bare) {
        if (r.word(p, "OR") && r.has(p + 1)) {
            // The word after OR is skipped whatever it is, since it names the conflict action and
            // not the table.
            p += 2;
        } else if (any_word(r.at(p), kSkip)) {
            ++p;
        } else {
            break;
        }
    }
    // name_end gives the index just past the name, while span takes the index of the last token,
    // hence the minus one here and in the other callers.
    if (auto end = r.name_end(p)) st.target = r.span(p, *end - 1);
}

// Sets preview and target together at the very end, so every early return leaves both unset.
// DELETE FROM t AS x WHERE id = 3 gives the target t and the preview SELECT * FROM t AS x WHERE id
// = 3: the alias has to be carried over because the filter may use it.
void read_update_delete_target(const Reader& r, std::size_t p, Dialect d, Statement& st) {
    bool del = st.kind == Kind::Delete;
    if (del && r.word(p, "FROM")) ++p;
    // TOP limits how many rows change, and a preview without it would list rows the statement
    // leaves alone.
    if (r.word(p, "TOP")) return;
    // PostgreSQL's ONLY t leaves out the tables that inherit from t; the
    // preview keeps it so that it shows the same rows.
    std::size_t from = p;
    // ONLY may itself be the table's name: in DELETE FROM only WHERE id = 1 the next word ends a
    // target, so ONLY is kept as the name. When it is the keyword, p moves on but from stays,
    // which puts ONLY in the preview and leaves it out of the target.
    if (d == Dialect::Postgres && r.word(p, "ONLY") && r.name_token(p + 1) &&
        !(r.toks[p + 1].kind == TokenKind::Bare && any_word(r.at(p + 1), kTargetEnders))) {
        ++p;
    }
    auto name_end = r.name_end(p);
    if (!name_end) return;
    std::size_t name_first = p, last = *name_end - 1;
    std::size_t k = *name_end;
    if (r.word(k, "AS")) last = k++;
    // A quoted token here is taken as the alias whatever it spells; a bare word is one only if it
    // can't open the next clause.
    if (r.has(k) && (r.toks[k].kind == TokenKind::Quoted ||
                     (r.toks[k].kind == TokenKind::Bare && !any_word(r.at(k), kTargetEnders)))) {
        last = k++;
    }
    // The token count stands for no filter at all. It makes the filter text empty, and the preview
    // then selects the whole table, which is what an unfiltered statement changes.
    std::size_t filter = r.toks.size();
    if (del) {
        // Anything else after the name, such as USING or a comma, may bring in another table, and
        // a query on this table alone would then show the wrong rows.
        if (r.has(k) && !(r.word(k, "WHERE") || r.word(k, "ORDER") || r.word(k, "LIMIT") || r.word(k, "RETURNING"))) {
            return;
        }
        filter = k;
    } else {
        // UPDATE a, b SET ... and UPDATE a JOIN b ... have something other than SET after the
        // first name and get no preview.
        if (!r.word(k, "SET")) return;
        // This pass covers the whole statement before the filter is looked for, because a FROM
        // that joins other tables stands between SET and WHERE. A FROM inside a parenthesised
        // subquery is below the top level and doesn't count.
        for (std::size_t j = k; j < r.toks.size(); ++j) {
            if (r.top_word(j, "FROM") || r.top_word(j, "OUTPUT")) return;
        }
        for (std::size_t j = k; j < r.toks.size(); ++j) {
            // The depth test keeps the WHERE of a subquery, as in SET a = (SELECT b FROM u WHERE
            // u.id = 1), from being taken as the statement's own filter.
            if (r.toks[j].depth == 0 && r.toks[j].kind == TokenKind::Bare && any_word(r.at(j), kFilterStarts)) {
                filter = j;
                break;
            }
        }
    }
    std::size_t filter_end = r.toks.size();
    // RETURNING isn't valid in the preview's SELECT, so the filter stops before it. In DELETE FROM
    // t RETURNING * the filter starts and ends at the same token and comes out empty.
    for (std::size_t j = filter; j < r.toks.size(); ++j) {
        if (r.top_word(j, "RETURNING")) {
            filter_end = j;
            break;
        }
    }
    std::string filter_text;
    if (filter < filter_end) filter_text = std::string(trim(r.span(filter, filter_end - 1)));
    // Without a filter this leaves a trailing blank, which is trimmed next: UPDATE t SET a = 1
    // becomes SELECT * FROM t.
    std::string preview = "SELECT * FROM " + r.span(from, last) + " " + filter_text;
    st.preview = std::string(trim_end(preview));
    st.target = r.span(name_first, *name_end - 1);
}

// PostgreSQL's SEARCH ... SET col and CYCLE ... SET col [TO v DEFAULT d]
// USING path after a recursive query's body: the index past them.
std::size_t skip_search_cycle(const Reader& r, std::size_t p) {
    // Loops because both clauses may follow one body. It stops at the first token that starts
    // neither, or at the start of a clause that has no SET, so the caller goes on from a token it
    // can judge.
    for (;;) {
        bool search = r.top_word(p, "SEARCH"), cycle = r.top_word(p, "CYCLE");
        if (!search && !cycle) return p;
        std::size_t k = p + 1;
        while (r.has(k) && !r.top_word(k, "SET")) ++k;
        if (!r.has(k)) return p;
        k += 2;  // SET and the column name
        // In CYCLE id SET seen TO 1 DEFAULT 0 USING path, k is at TO here, and each word is
        // skipped together with the one token after it, ending past path.
        if (cycle) {
            if (r.word(k, "TO")) k += 2;
            if (r.word(k, "DEFAULT")) k += 2;
            if (r.word(k, "USING")) k += 2;
        }
        p = k;
    }
}

// The statements EXPLAIN ANALYZE runs: on DuckDB any, elsewhere these.
bool explained_verb(const Reader& r, std::size_t i, Dialect dialect) {
    static constexpr std::array<std::string_view, 11> kVerbs = {"SELECT", "INSERT", "UPDATE",  "DELETE",
                                                                "MERGE",  "WITH",   "VALUES",  "TABLE",
                                                                "REPLACE", "CREATE", "EXECUTE"};
    if (!r.has(i) || r.toks[i].kind != TokenKind::Bare) return false;
    // The list tells PostgreSQL's ANALYZE orders, which gathers statistics on a table, from
    // MariaDB's ANALYZE DELETE FROM orders, which runs the delete.
    return dialect == Dialect::DuckDb || any_word(r.at(i), kVerbs);
}

// An option's value as the engine reads a boolean: off for false, off, no
// and 0 (bare, quoted or a string); on when it has none or any other.
bool option_on(const Reader& r, std::size_t value) {
    // A comma or closing parenthesis in the value's place means the option was written bare, as in
    // EXPLAIN (ANALYZE, VERBOSE), which switches it on.
    if (!r.has(value) || r.symbol(value, ',') || r.symbol(value, ')')) return true;
    std::string v(r.at(value));
    if (r.toks[value].kind == TokenKind::Quoted) v = sql_lex::unquote(v);
    else if (r.toks[value].kind == TokenKind::Literal && v.size() >= 2 && v.front() == '\'' && v.back() == '\'')
        v = v.substr(1, v.size() - 2);
    // Lowercasing comes after the quotes are removed, so OFF, "Off" and 'off' all compare equal to
    // off.
    v = strutil::ascii_lower(v);
    return !(v == "false" || v == "off" || v == "no" || v == "0");
}

// EXPLAIN ANALYZE stmt, EXPLAIN (ANALYZE ...) stmt, and MariaDB's ANALYZE
// stmt run the statement: the index of its first token. Options are names
// as the engine reads them, quoted ("analyze", U&"analyze") or not.
std::optional<std::size_t> analyzed_statement(const Reader& r, std::size_t p, Dialect dialect) {
    // In EXPLAIN (ANALYZE, BUFFERS) DELETE FROM t the parenthesis is token 1 and closes at token
    // 5, so the result is 6, the DELETE. An unbalanced option list, a plain EXPLAIN or a word that
    // can't be run this way gives no index, and the caller reads the statement as it stands.
    std::size_t k = p + 1;
    bool analyze = false;
    if (r.word(p, "EXPLAIN")) {
        if (r.word(k, "ANALYZE") || r.word(k, "ANALYSE")) {
            analyze = true;
            ++k;
        } else if (r.symbol(k, '(')) {
            std::optional<std::size_t> close = r.close_of(k);
            if (!close) return std::nullopt;
            // Each option starts the list or follows a comma.
            for (std::size_t j = k + 1; j < *close; ++j) {
                // Only option positions are looked at, so the word analyze as another option's
                // value isn't taken as the option.
                if (!(j == k + 1 || r.symbol(j - 1, ','))) continue;
                if (!r.name_is(j, "ANALYZE") && !r.name_is(j, "ANALYSE")) continue;
                // A repeated option overwrites the earlier one, so the last decides: (ANALYZE,
                // ANALYZE false) ends up off.
                analyze = option_on(r, j + 1);
            }
            k = *close + 1;
        }
    } else if (r.word(p, "ANALYZE")) {
        analyze = true;
    }
    if (!analyze) return std::nullopt;
    // These words may come in either order before the statement; FORMAT, the equals sign and the
    // format name are three tokens.
    for (;;) {
        if (r.word(k, "VERBOSE")) {
            ++k;
        } else if (r.word(k, "FORMAT") && r.symbol(k + 1, '=')) {
            k += 3;
        } else {
            break;
        }
    }
    return explained_verb(r, k, dialect) ? std::optional<std::size_t>(k) : std::nullopt;
}

// UPDATE, DELETE or MERGE starting a parenthesised statement (INSERT and
// REPLACE are also function names), or Snowflake's (EXECUTE IMMEDIATE …).
// SQL Server's query hints OPTION (MERGE JOIN) and (MERGE UNION) change nothing.
bool inner_change(const Reader& r, std::size_t i) {
    // Asking for a name after the word keeps a column called update, as in the list (update, id),
    // from being read as a statement.
    bool merge = r.word(i, "MERGE") && !r.word(i + 1, "JOIN") && !r.word(i + 1, "UNION");
    return ((r.word(i, "UPDATE") || r.word(i, "DELETE") || merge) && r.name_token(i + 1)) ||
           (r.word(i, "EXECUTE") && r.word(i + 1, "IMMEDIATE"));
}

// The kind alone isn't enough: a statement of kind Read can still carry an effect, unread code or
// nested statements that write.
bool changes_something(const Statement& st) {
    return writes_rows(st.kind) || st.writes_in_with || st.kind == Kind::SchemaChange || st.unread || st.effect ||
           !st.nested.empty();
}

// COPY ... FROM PROGRAM and TO PROGRAM run a command on the server.
std::optional<std::string> copy_program(const Reader& r, std::size_t verb) {
    // The bound stops one token early because a word must follow FROM or TO. In COPY (SELECT a
    // FROM program) TO STDOUT the FROM is inside parentheses and doesn't match.
    for (std::size_t k = verb + 1; k + 1 < r.toks.size(); ++k) {
        bool from = r.top_word(k, "FROM");
        if ((from || r.top_word(k, "TO")) && r.word(k + 1, "PROGRAM"))
            return std::string(from ? "COPY FROM PROGRAM" : "COPY TO PROGRAM") + ": it runs a command on the server";
    }
    return std::nullopt;
}

// The query of CREATE ... TABLE t AS query (MySQL's AS is optional): the
// text inside any parentheses around it.
std::optional<std::string_view> created_from_query(const Reader& r, std::size_t verb) {
    // Steps over the words between CREATE and TABLE, such as OR REPLACE TEMPORARY. CREATE INDEX i
    // ON t (a) reaches the parenthesis without meeting TABLE and gives no query.
    std::size_t k = verb + 1;
    while (r.has(k) && r.toks[k].kind == TokenKind::Bare && !r.word(k, "TABLE")) ++k;
    if (!r.word(k, "TABLE")) return std::nullopt;
    for (++k; r.has(k); ++k) {
        // Column lists and options sit below the top level, so names and words inside them can't
        // be mistaken for the AS that opens the query.
        if (r.toks[k].depth != 0) continue;
        bool as = r.word(k, "AS");
        // WITH ( ... ) there holds storage options.
        bool bare_query = !as && (r.word(k, "SELECT") || (r.word(k, "WITH") && !r.symbol(k + 1, '(')));
        if (!as && !bare_query) continue;
        // A pair of parentheses is peeled off only if it encloses everything that is left: (SELECT
        // 1) loses it, while (SELECT 1) UNION (SELECT 2) keeps its own because the first one
        // closes before the end. Here last is the index of the final token, not one past it.
        std::size_t q = as ? k + 1 : k, last = r.toks.size() - 1;
        while (q < last && r.symbol(q, '(') && r.close_of(q) == last) ++q, --last;
        // Covers AS with nothing after it, and AS (), where peeling moves q past last.
        if (!r.has(q) || q > last) return std::nullopt;
        return r.text.substr(r.toks[q].start, r.toks[last].end - r.toks[q].start);
    }
    return std::nullopt;
}

}  // namespace

// The comparison is exact against lowercase names, so the caller must unquote and lowercase the
// name first, as read_statement does.
bool reporting_pragma(std::string_view name) {
    static constexpr std::array<std::string_view, 27> kReporting = {
        "table_info",    "table_xinfo",     "table_list",    "index_list",           "index_info",
        "index_xinfo",   "foreign_key_list", "database_list", "collation_list",      "function_list",
        "module_list",   "pragma_list",     "compile_options", "show_tables",        "show_tables_expanded",
        "database_size", "storage_info",    "version",       "platform",             "show",
        "user_agent",    "metadata_info",   "show_databases", "integrity_check",     "quick_check",
        "foreign_key_check", "freelist_count"};
    return std::find(kReporting.begin(), kReporting.end(), name) != kReporting.end();
}

// Flattens the lexer's tokens into words, literals and single-character symbols, each with its
// parenthesis depth. Both parentheses of a pair carry the depth outside them: in f(a) they have
// depth 0 and a has depth 1. Tokens hold offsets only, so they mean something only with the text
// they came from.
std::vector<Token> tokenize(std::string_view text, Dialect dialect) {
    std::vector<Token> out;
    std::uint32_t depth = 0;
    for (const sql_lex::Token& t : sql_lex::tokens(text, dialect)) {
        using K = sql_lex::Kind;
        // The continue statements go on with the loop over the lexer's tokens; only kinds not
        // named here leave the switch and are split into characters, so an operator such as <=
        // becomes two symbols.
        switch (t.kind) {
        case K::LineComment:
        case K::BlockComment:
        case K::BatchSeparator: continue;
        case K::Word: out.push_back({t.start, t.end, depth, TokenKind::Bare}); continue;
        case K::QuotedIdent: out.push_back({t.start, t.end, depth, TokenKind::Quoted}); continue;
        case K::String:
        case K::Number:
        case K::Param: out.push_back({t.start, t.end, depth, TokenKind::Literal}); continue;
        default: break;
        }
        for (std::size_t i = t.start; i < t.end; ++i) {
            char c = text[i];
            if (c == '(') {
                out.push_back({i, i + 1, depth++, TokenKind::Symbol, c});
            } else if (c == ')') {
                // A stray closing parenthesis leaves the depth at 0. The count is unsigned, and
                // going below zero would wrap to a huge value, after which nothing would count as
                // top level.
                if (depth > 0) --depth;
                out.push_back({i, i + 1, depth, TokenKind::Symbol, c});
            } else {
                out.push_back({i, i + 1, depth, TokenKind::Symbol, c});
            }
        }
    }
    return out;
}

namespace {

// Inner statements are read by reading them in turn. Past this depth they
// are not followed (deep nesting would exhaust the stack) but count as
// code that can't be read.
constexpr int kMaxNesting = 24;
// Each thread counts its own recursion. The count is back to 0 once the outermost read_statement
// of that thread returns.
thread_local int nesting = 0;

// Counts one level for as long as it lives, so each of the many returns in read_statement, and an
// exception too, gives the level back. Copying is deleted because a copy would subtract a level it
// had not added.
struct Nested {
    Nested() { ++nesting; }
    ~Nested() { --nesting; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;
};

}  // namespace

// Gives nothing for text with no tokens, such as blanks or comments alone; text it can't make out
// is a statement of kind Other instead. The steps depend on their order: common tables first, then
// the verb, then wrappers that return the statement they run, then corrections to the kind, and
// only then the targets and inner statements, which rely on the final kind.
std::optional<Statement> read_statement(std::string_view text, Dialect dialect) {
    std::vector<Token> toks = tokenize(text, dialect);
    if (toks.empty()) return std::nullopt;
    Nested nested;
    Reader r{text, toks};
    Statement st;
    st.text = std::string(text);
    // The outermost call has nesting 1, so 24 levels are read and the 25th comes back with unread
    // set and nothing inside it followed.
    if (nesting > kMaxNesting) {
        st.verb = toks[0].kind == TokenKind::Bare ? strutil::ascii_upper(r.at(0)) : std::string();
        st.unread = st.verb.empty() ? std::string("Nested code") : st.verb;
        return st;
    }
    std::size_t p = 0;

    if (r.word(0, "WITH")) {
        p = 1;
        if (r.word(p, "RECURSIVE")) ++p;
        // Reads each common table's body as a statement of its own and leaves p at the main verb.
        // For WITH a(x) AS (SELECT 1), b AS (DELETE FROM t RETURNING *) SELECT ..., both bodies
        // are absorbed into st and p ends at the last SELECT.
        while (r.name_token(p)) {
            std::size_t q = p + 1;
            if (r.symbol(q, '(')) {
                auto close = r.close_of(q);
                if (!close) return st;  // unbalanced: kind other, no verb
                q = *close + 1;
            }
            // Not a common table after all: p is left at this token, which becomes the verb. SQL
            // Server's WITH XMLNAMESPACES ('u' AS n) SELECT ... arrives here at SELECT.
            if (!r.word(q, "AS")) {
                p = q;
                break;
            }
            ++q;
            if (r.word(q, "NOT")) ++q;
            if (r.word(q, "MATERIALIZED")) ++q;
            if (!r.symbol(q, '(')) {
                p = q;
                break;
            }
            auto close = r.close_of(q);
            if (!close) return st;
            // With nothing between the parentheses, the last token of the body would be the
            // opening one, and the length computed from it could wrap around.
            if (*close > q + 1) {
                std::string_view body = text.substr(toks[q + 1].start, toks[*close - 1].end - toks[q + 1].start);
                if (auto inner = read_statement(body, dialect)) detail::absorb(st, std::move(*inner));
            }
            p = *close + 1;
            p = skip_search_cycle(r, p);
            if (!r.symbol(p, ',')) break;
            ++p;
        }
    }

    // Left empty when the token is a symbol, a literal or a quoted name; kind_of_verb then answers
    // Other.
    if (r.has(p) && toks[p].kind == TokenKind::Bare) st.verb = strutil::ascii_upper(r.at(p));
    // A SQL Server batch may begin with a procedure's name in brackets or
    // quotes, which runs it.
    if (dialect == Dialect::MsSql && r.has(p) && toks[p].kind == TokenKind::Quoted)
        if (std::optional<std::size_t> end = r.name_end(p)) {
            st.unread = "the procedure " + r.span(p, *end - 1);
            return st;
        }
    if (std::optional<std::size_t> q = analyzed_statement(r, p, dialect)) {
        // The explained statement runs: read it, keep the whole text.
        std::size_t from = toks[*q].start;
        // A statement that only reads is dropped again, and the outer one goes on with its own
        // verb: EXPLAIN ANALYZE SELECT 1 stays an EXPLAIN of kind Read.
        std::optional<Statement> inner = read_statement(text.substr(from), dialect);
        // What it runs is what it does: a write, or a statement no query
        // (DuckDB's EXPLAIN ANALYZE SET, CHECKPOINT ...).
        if (inner && (changes_something(*inner) || inner->kind != Kind::Read)) {
            // Kind, target and preview are those of the inner statement while text is the whole.
            // For EXPLAIN ANALYZE DELETE FROM t, runs_from is 16, the offset of DELETE, and plan
            // uses it to dry-run the delete without the EXPLAIN.
            inner->text = std::string(text);
            inner->runs_from = from;
            return inner;
        }
    }
    // MariaDB's SET STATEMENT var = value, ... FOR stmt runs stmt: that is
    // what is read, the whole text kept.
    if (dialect == Dialect::MySql && st.verb == "SET" && r.word(p + 1, "STATEMENT")) {
        for (std::size_t k = p + 2; r.has(k); ++k) {
            // The first top-level FOR with something after it ends the list of settings; a FOR
            // inside parentheses belongs to a value.
            if (!r.top_word(k, "FOR") || !r.has(k + 1)) continue;
            std::size_t from = toks[k + 1].start;
            std::optional<Statement> inner = read_statement(text.substr(from), dialect);
            if (!inner) break;
            inner->text = std::string(text);
            inner->runs_from = from;
            return inner;
        }
    }
    st.kind = kind_of_verb(st.verb);
    // A pragma reads only when it is one that reports; any other may set
    // (PRAGMA user_version = 7, PRAGMA user_version(7)) or act.
    if (st.verb == "PRAGMA") {
        std::size_t name = p + 1;
        if (r.symbol(name + 1, '.')) name += 2;
        if (!r.name_token(name) ||
            !reporting_pragma(strutil::ascii_lower(r.toks[name].kind == TokenKind::Quoted ? sql_lex::unquote(r.at(name))
                                                                                         : std::string(r.at(name)))))
            st.kind = Kind::Other;
        // An equals sign makes it a setting even when the name is one that reports.
        for (std::size_t k = name + 1; r.has(k); ++k)
            if (r.symbol(k, '=')) st.kind = Kind::Other;
    }
    // DuckDB's IMPORT DATABASE runs the folder's schema.sql and load.sql,
    // whatever they hold.
    if (dialect == Dialect::DuckDb &&
        ((st.verb == "IMPORT" && r.word(p + 1, "DATABASE")) || (st.verb == "PRAGMA" && r.name_is(p + 1, "import_database"))))
        st.kind = Kind::SchemaChange;
    // MySQL's LOAD DATA and LOAD XML ... INTO TABLE t insert the file's rows.
    if (dialect == Dialect::MySql && st.verb == "LOAD" && (r.word(p + 1, "DATA") || r.word(p + 1, "XML"))) {
        st.kind = Kind::Insert;
        for (std::size_t k = p + 2; r.has(k); ++k) {
            if (!r.top_word(k, "INTO") || !r.word(k + 1, "TABLE")) continue;
            if (auto end = r.name_end(k + 2)) st.target = r.span(k + 2, *end - 1);
            break;
        }
    }
    bool into = false, set = false;
    // Starts at the main verb and looks at the top level only. A WHERE in a common table or a
    // subquery therefore doesn't count as this statement's filter, and WITH a AS (SELECT 1 WHERE 1
    // = 1) DELETE FROM t is still a delete without one.
    for (std::size_t k = p; k < toks.size(); ++k) {
        if (r.top_word(k, "WHERE")) st.has_where = true;
        if (r.top_word(k, "RETURNING")) st.has_returning = true;
        if (k > p && r.top_word(k, "INTO")) into = true;
        if (r.top_word(k, "SET")) set = true;
    }
    // SELECT ... INTO t makes the table t on PostgreSQL and SQL Server.
    if (st.verb == "SELECT" && into && (dialect == Dialect::Postgres || dialect == Dialect::MsSql)) {
        st.kind = Kind::SchemaChange;
    }
    // SQL Server's UPDATE STATISTICS t refreshes the optimiser's figures.
    if (st.kind == Kind::Update && dialect == Dialect::MsSql && r.word(p + 1, "STATISTICS") && !set) {
        // SET tells the two apart: UPDATE statistics SET a = 1 changes a table called statistics
        // and stays an update.
        st.kind = Kind::Other;
    }
    // LOAD is left out because its target stands after INTO TABLE, further on, and was read above.
    if (st.kind == Kind::Insert && st.verb != "LOAD") read_insert_target(r, p + 1, st);
    // Has to come after the target is read, since the message names it.
    if (st.kind == Kind::Insert && dialect == Dialect::Snowflake && r.word(p + 1, "OVERWRITE"))
        st.effect = "INSERT OVERWRITE: it empties " + st.target.value_or("the table") + " before inserting";
    if (st.verb == "COPY" && dialect == Dialect::Postgres) st.effect = copy_program(r, p);
    // A query that calls a function whose work no transaction holds back
    // (a sequence, a setting, a large object), or that runs SQL held in a
    // string elsewhere, does more than read.
    if (st.kind == Kind::Read && !st.effect)
        if (auto why = sql_effects::changes_state(text, dialect)) st.effect = *why;
    // SQL Server's commands to the server itself, outside any table.
    static constexpr std::array<std::string_view, 16> kServerCommands = {
        "KILL",    "SHUTDOWN", "DBCC",    "BACKUP", "RESTORE", "RECONFIGURE", "CHECKPOINT", "DISABLE",
        "ENABLE",  "WRITETEXT", "UPDATETEXT", "RECEIVE", "SEND", "SETUSER",    "MOVE",       "BULK"};
    if (dialect == Dialect::MsSql && st.kind == Kind::Other && any_word(st.verb, kServerCommands))
        st.effect = st.verb + ": a command to the server, which no transaction holds back";
    // The query of CREATE TABLE ... AS runs as SELECT ... INTO's does.
    if (st.kind == Kind::SchemaChange && st.verb == "CREATE") {
        // Absorbing the query lets what it does count for the CREATE, whose own kind stays
        // SchemaChange.
        if (std::optional<std::string_view> query = created_from_query(r, p))
            if (auto inner = read_statement(*query, dialect)) detail::absorb(st, std::move(*inner));
    }
    if (st.kind == Kind::Update || st.kind == Kind::Delete) read_update_delete_target(r, p + 1, dialect, st);
    // read_code is called only for statements of kind Other, and when it returns true the search
    // for statements in parentheses below is skipped.
    bool code = st.kind == Kind::Other && detail::read_code(r, p, dialect, st);
    // SQL Server's INSERT ... EXEC p stores what the procedure returns.
    if (st.kind == Kind::Insert) {
        for (std::size_t k = p + 1; k < toks.size(); ++k) {
            if (!r.top_word(k, "EXEC") && !r.top_word(k, "EXECUTE")) continue;
            // The call takes the rest of the statement, so it is read from EXEC to the end and the
            // search stops there.
            if (auto inner = read_statement(r.rest(k), dialect)) detail::absorb(st, std::move(*inner));
            break;
        }
    }
    // A statement in parentheses runs too: COPY (DELETE ... RETURNING *) TO
    // STDOUT, SQL Server's INSERT ... SELECT FROM (DELETE ... OUTPUT ...).
    if (!code && st.kind != Kind::SchemaChange) {
        for (std::size_t k = p + 1; k < toks.size(); ++k) {
            if (!r.symbol(k, '(') || !inner_change(r, k + 1)) continue;
            std::optional<std::size_t> close = r.close_of(k);
            if (!close) break;
            // The body can't be empty here, as inner_change has already found a word after the
            // parenthesis.
            std::string_view body = text.substr(toks[k + 1].start, toks[*close - 1].end - toks[k + 1].start);
            if (auto inner = read_statement(body, dialect)) detail::absorb(st, std::move(*inner));
            // Jumps past the body: the recursive call has already looked for statements inside it,
            // and going through it again would absorb them twice.
            k = *close;
        }
    }

    // A query that changes data only through an inner statement takes the first inner one's verb
    // and kind. WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d becomes a Delete. Target and
    // preview are not taken over, and writes_in_with tells callers that the write isn't at the top
    // level.
    if (st.kind == Kind::Read && !st.nested.empty()) {
        st.writes_in_with = true;
        st.verb = st.nested.front().verb;
        st.kind = st.nested.front().kind;
    }
    return st;
}

// Pieces without tokens are dropped, so the result can be shorter than the input, and it is empty
// for a script of comments alone. The order is kept.
std::vector<Statement> statements(const std::vector<std::string_view>& texts, Dialect dialect) {
    std::vector<Statement> out;
    for (std::string_view t : texts) {
        if (auto st = read_statement(t, dialect)) out.push_back(std::move(*st));
    }
    return out;
}

// Gives the parts of a dotted name with quoting undone and bare words exactly as written. In SQL
// Server's [a]]b].t the parts are a]b and t; the dot is neither kind of token handled here and
// drops out.
std::vector<std::string> name_parts(std::string_view name, Dialect dialect) {
    std::vector<std::string> parts;
    for (const sql_lex::Token& t : sql_lex::tokens(name, dialect)) {
        std::string_view tt = t.text(name);
        if (t.kind == sql_lex::Kind::Word) {
            parts.emplace_back(tt);
        } else if (t.kind == sql_lex::Kind::QuotedIdent && (tt[0] | 0x20) == 'u') {
            // An ordinary quoted name starts with its delimiter, so a leading u can only be the
            // Unicode prefix; the 0x20 bit folds U to u.
            parts.push_back(sql_lex::unquote(tt));  // U&"..." is decoded
        } else if (t.kind == sql_lex::Kind::QuotedIdent && tt.size() >= 2) {
            // A bracket closes with its counterpart, the other quotes with themselves.
            char close = tt.front() == '[' ? ']' : tt.front();
            std::string_view inner = tt.substr(1, tt.size() - 2);
            std::string part;
            for (std::size_t i = 0; i < inner.size(); ++i) {
                part.push_back(inner[i]);
                // A doubled closing quote stands for one: the first is kept and the second
                // skipped.
                if (inner[i] == close && i + 1 < inner.size() && inner[i + 1] == close) ++i;
            }
            parts.push_back(std::move(part));
        } else if (t.kind == sql_lex::Kind::QuotedIdent) {
            // A lone delimiter still adds an empty part, which keeps the number of parts right for
            // callers that count them.
            parts.emplace_back();
        }
    }
    return parts;
}

// ---- statements of a script ----

namespace {

// SQL Server needs no semicolons: statements follow one another, and
// BEGIN, END, ELSE, IF and WHILE wrap statements without ending in one.
// A new statement starts at a top-level statement word, unless the word
// belongs to the statement before it (INSERT ... SELECT, MERGE ... THEN
// DELETE, UPDATE ... SET, ON DELETE CASCADE ...).
void split_mssql(std::string_view text, std::vector<std::string_view>& out) {
    // Walks the tokens, remembering the statement's first token and its verb, and cuts whenever a
    // starting word doesn't belong to what came before. UPDATE t SET a = 1 DELETE FROM u gives two
    // pieces: SET belongs to UPDATE, while DELETE after a literal starts anew. Words in
    // parentheses or inside CASE ... END are passed over.
    std::vector<sql_lex::Token> all = sql_lex::tokens(text, Dialect::MsSql);
    std::vector<sql_lex::Token> toks;
    toks.reserve(all.size());
    for (const auto& t : all)
        if (!t.is_comment() && t.kind != sql_lex::Kind::BatchSeparator) toks.push_back(t);
    if (toks.empty()) return;
    // Procedural code goes out whole, because cutting its body would present the statements inside
    // as statements of the script.
    if (sql_lex::block_starting(text, all, 0, Dialect::MsSql) == sql_lex::Block::Procedural) {
        out.push_back(text);
        return;
    }
    static constexpr std::array<std::string_view, 31> kStarts = {
        "SELECT", "INSERT",   "UPDATE", "DELETE", "MERGE",  "TRUNCATE", "DROP",   "ALTER",    "CREATE",
        "EXEC",   "EXECUTE",  "DECLARE", "SET",   "PRINT",  "RETURN",   "USE",    "GRANT",    "REVOKE",
        "DENY",   "COMMIT",   "ROLLBACK", "SAVE", "WAITFOR", "THROW",   "RAISERROR", "BEGIN", "END",
        "ELSE",   "IF",       "WHILE",  "GOTO"};
    // Reserved words that begin a statement of their own wherever they
    // stand, and the Service Broker and trigger statements, which begin one
    // before the word that follows them.
    static constexpr std::array<std::string_view, 18> kServerStarts = {
        "KILL",   "SHUTDOWN",  "DBCC",     "BACKUP",    "RESTORE", "RECONFIGURE", "CHECKPOINT", "WRITETEXT", "UPDATETEXT",
        "READTEXT", "SETUSER", "REVERT",   "OPEN",      "CLOSE",   "FETCH",       "DEALLOCATE", "BULK",      "RECEIVE"};
    // The words checked in pairs can also be plain names, so they start a statement only with the
    // second word beside them.
    auto starts_here = [&](std::size_t i, std::string_view w) {
        if (any_word(w, kStarts) || any_word(w, kServerStarts)) return true;
        std::string_view next = i + 1 < toks.size() && toks[i + 1].kind == sql_lex::Kind::Word
                                    ? toks[i + 1].text(text)
                                    : std::string_view{};
        return ((word_is(w, "DISABLE") || word_is(w, "ENABLE")) && word_is(next, "TRIGGER")) ||
               (word_is(w, "SEND") && word_is(next, "ON")) ||
               ((word_is(w, "MOVE") || word_is(w, "GET")) && word_is(next, "CONVERSATION"));
    };
    // Gives an empty view for anything but a word and for an index past the end, so looking one
    // token ahead needs no check.
    auto word = [&](std::size_t i) -> std::string_view {
        return i < toks.size() && toks[i].kind == sql_lex::Kind::Word ? toks[i].text(text) : std::string_view{};
    };
    auto is = [&](std::string_view w, std::initializer_list<std::string_view> ws) {
        for (std::string_view k : ws)
            if (word_is(w, k)) return true;
        return false;
    };
    std::size_t begin = 0;      // first token of the current statement
    std::string_view verb;      // its first word; for WITH, the verb after the common tables
    bool with_open = false;     // a WITH statement whose verb has not come yet
    std::size_t depth = 0, cases = 0;
    // Needs at to be greater than begin, or the piece would end before it starts; the loop
    // guarantees this by skipping the first token. Comments between two statements fall outside
    // both pieces.
    auto cut = [&](std::size_t at) {
        std::size_t a = toks[begin].start, b = toks[at - 1].end;
        out.push_back(text.substr(a, b - a));
        begin = at;
    };
    for (std::size_t i = 0; i < toks.size(); ++i) {
        const sql_lex::Token& t = toks[i];
        if (t.kind == sql_lex::Kind::Open) ++depth;
        if (t.kind == sql_lex::Kind::Close && depth > 0) --depth;
        std::string_view w = word(i);
        if (w.empty() || depth > 0) continue;
        if (word_is(w, "CASE")) ++cases;
        // True only for the very first token: after a cut, begin is already behind the next i, and
        // the verb is set beside the cut instead.
        if (i == begin) {
            verb = w;
            with_open = word_is(w, "WITH");
            continue;
        }
        // This END closes a CASE expression. Without the count it would be taken for the end of a
        // block and cut the statement in two.
        if (word_is(w, "END") && cases > 0) {
            --cases;
            continue;
        }
        if (cases > 0 || !starts_here(i, w)) continue;
        std::string_view prev = word(i - 1);
        bool prev_is_word = !prev.empty();
        // The bodies of common tables are inside parentheses, so the first such word at the top
        // level is the main verb and must not be cut off from its WITH.
        if (with_open && is(w, {"SELECT", "INSERT", "UPDATE", "DELETE", "MERGE"})) {
            with_open = false;
            verb = w;
            continue;
        }
        // After BEGIN, END or ELSE a starting word opens its own statement, so the exceptions
        // aren't consulted: ELSE DELETE FROM u becomes ELSE and DELETE FROM u.
        bool wrapper = is(verb, {"BEGIN", "END", "ELSE"});
        bool belongs = false;
        if (!wrapper) {
            // The comma covers lists of actions, as in a trigger's AFTER INSERT, DELETE. ON counts
            // only after CREATE or ALTER, where it introduces a foreign key's action.
            if (is(w, {"INSERT", "UPDATE", "DELETE"}))
                belongs = (prev_is_word && is(prev, {"THEN", "FOR", "OF", "INSTEAD", "AFTER"})) ||
                          (prev_is_word && word_is(prev, "ON") && is(verb, {"CREATE", "ALTER"})) ||
                          toks[i - 1].kind == sql_lex::Kind::Comma || is(verb, {"GRANT", "REVOKE", "DENY"});
            else if (word_is(w, "SELECT"))
                belongs = (prev_is_word && is(prev, {"UNION", "ALL", "EXCEPT", "INTERSECT", "AS", "FOR", "DISTINCT"})) ||
                          is(verb, {"INSERT", "CREATE", "ALTER", "DECLARE", "GRANT", "REVOKE", "DENY", "WITH"});
            else if (word_is(w, "SET"))
                belongs = is(verb, {"UPDATE", "MERGE", "ALTER"}) || (prev_is_word && word_is(prev, "UPDATE"));
            else if (is(w, {"EXEC", "EXECUTE"}))
                belongs = word_is(verb, "INSERT") || (prev_is_word && is(prev, {"AS", "GRANT", "REVOKE", "DENY"})) ||
                          is(verb, {"GRANT", "REVOKE", "DENY"});
            else if (is(w, {"CREATE", "ALTER", "DROP"}))
                belongs = is(verb, {"GRANT", "REVOKE", "DENY"}) || (!word_is(w, "CREATE") && word_is(verb, "ALTER"));
            else if (word_is(w, "IF"))
                belongs = is(verb, {"DROP", "CREATE", "ALTER"});
            else if (word_is(w, "MERGE"))
                belongs = word_is(word(i + 1), "JOIN");  // a join hint: INNER MERGE JOIN
            else if (word_is(w, "ROLLBACK"))
                belongs = prev_is_word && word_is(prev, "WITH");  // ALTER DATABASE ... WITH ROLLBACK IMMEDIATE
            else if (is(w, {"BEGIN", "COMMIT", "SAVE"}))
                belongs = false;
            else if (is(w, {"GRANT", "REVOKE", "DENY"}))
                belongs = prev_is_word && word_is(prev, "WITH");  // WITH GRANT OPTION
            else if (word_is(w, "USE") || word_is(w, "RETURN") || word_is(w, "PRINT") || word_is(w, "GOTO"))
                belongs = false;
            else if (word_is(w, "FETCH"))
                belongs = prev_is_word && (word_is(prev, "ROWS") || word_is(prev, "ROW"));  // OFFSET n ROWS FETCH NEXT
            else if (is(w, {"DISABLE", "ENABLE"}))
                belongs = is(verb, {"ALTER", "CREATE"});  // ALTER TABLE t DISABLE TRIGGER x
            else if (any_word(w, kServerStarts))
                belongs = is(verb, {"GRANT", "REVOKE", "DENY"});  // GRANT SHUTDOWN TO x
        }
        // The verb stays that of the statement the word belongs to, since later words are judged
        // by it. Starting words with no case above, such as TRUNCATE or DECLARE, arrive with
        // belongs false and are cut.
        if (belongs) continue;
        cut(i);
        verb = w;
        with_open = word_is(w, "WITH");
    }
    // The last statement has no starting word after it to cut it, so it is added here; begin is at
    // a valid token, which makes it non-empty.
    std::size_t a = toks[begin].start, b = toks.back().end;
    out.push_back(text.substr(a, b - a));
}

}  // namespace

// The pieces are views, so the text must outlive them. SQL Server needs the second pass because
// semicolons alone don't separate its statements.
std::vector<std::string_view> script_statements(std::string_view text, Dialect dialect) {
    std::vector<std::string_view> sts = sql_lex::statements(text, dialect);
    if (dialect != Dialect::MsSql) return sts;
    std::vector<std::string_view> out;
    for (std::string_view s : sts) split_mssql(s, out);
    return out;
}

// ---- confirmation concerns ----

namespace {

// Compares by value and keeps the order of first appearance, so a concern found in several
// readings or statements is listed once.
void add_unique(std::vector<Concern>& out, Concern c) {
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(std::move(c));
}

// Only WHERE counts: DELETE FROM t LIMIT 5 is still reported as unfiltered. Inserts and merges are
// not judged by it.
bool changes_rows_unfiltered(const Statement& st) {
    return (st.kind == Kind::Update || st.kind == Kind::Delete) && !st.has_where;
}

// True for a literal {} alone; any other expression, such as a variable, isn't taken as empty
// because its value isn't known here.
bool empty_document(const mql::parse::Expr& e) {
    auto* obj = std::get_if<mql::parse::Object>(&e.node);
    return obj && obj->entries.empty();
}

// Gives the first entry with that key, or null. The pointer refers into the object and lasts only
// as long as it does.
const mql::parse::Expr* entry_of(const mql::parse::Object& o, std::string_view key) {
    for (const auto& en : o.entries)
        if (en.key == key) return &en.value;
    return nullptr;
}

// An absent filter matches every document, as an empty one does.
bool matches_all(const mql::parse::Expr* filter) { return !filter || empty_document(*filter); }

// bulkWrite([{ deleteMany: { filter: {} } }, …]): each operation is read
// as the method it names; one that can't be read is a concern itself.
void bulk_concerns(const mql::command::Command& cmd, const mql::command::Collection& coll,
                   std::vector<Concern>& out) {
    using namespace mql::parse;
    const Array* ops = coll.args.empty() ? nullptr : coll.args[0].as<Array>();
    if (!ops) return add_unique(out, Unreadable{mql::command::describe(cmd)});
    for (const Expr& op : ops->items) {
        const Object* o = op.as<Object>();
        // An operation must be an object with exactly one key whose value is an object. Anything
        // else leaves the name empty and is reported as unreadable below.
        const Object* args = o && o->entries.size() == 1 ? o->entries[0].value.as<Object>() : nullptr;
        std::string_view name = args ? std::string_view(o->entries[0].key) : std::string_view{};
        bool many = name == "deleteMany" || name == "updateMany";
        bool one = name == "insertOne" || name == "deleteOne" || name == "updateOne" || name == "replaceOne";
        if (!many && !one) {
            add_unique(out, Unreadable{mql::command::describe(cmd)});
        } else if (many && matches_all(entry_of(*args, "filter"))) {
            add_unique(out, NoWhere{std::string(name) + "({})", coll.name});
        }
    }
}

// db.runCommand(…) and db.adminCommand(…) that don't only read: delete and
// update are read for an empty filter, the schema commands are named, and
// any other command is code the guard can't read.
void server_command_concerns(const mql::command::Command& cmd, const mql::command::Db& db,
                             std::vector<Concern>& out) {
    using namespace mql::parse;
    static constexpr std::array<std::string_view, 9> kSchema = {
        "drop",     "dropDatabase", "create",          "createIndexes",          "dropIndexes",
        "renameCollection", "collMod", "convertToCapped", "cloneCollectionAsCapped"};
    if (mql::command::is_read(cmd)) return;
    const Expr* first = db.args.empty() ? nullptr : &db.args[0];
    // MongoDB takes a command's name from the first key of its document, so the order of entries
    // matters; a lone string argument is the name itself.
    const Object* body = first ? first->as<Object>() : nullptr;
    std::string name;
    if (body && !body->entries.empty()) {
        name = body->entries[0].key;
    } else if (const Str* s = first ? first->as<Str>() : nullptr) {
        name = s->value;
    }
    if (name.empty()) return add_unique(out, Unreadable{mql::command::describe(cmd)});
    std::string label = "db." + db.method + "({ " + name + " })";
    if (std::find(kSchema.begin(), kSchema.end(), name) != kSchema.end()) return add_unique(out, SchemaChange{label});
    if (name == "insert" || name == "findAndModify") return;  // given documents, or one
    bool del = name == "delete";
    const Str* coll = body ? body->entries[0].value.as<Str>() : nullptr;
    const Expr* list = body ? entry_of(*body, del ? "deletes" : "updates") : nullptr;
    const Array* items = list ? list->as<Array>() : nullptr;
    // A command given as a string has no body, so even delete and update end here when written
    // that way.
    if ((!del && name != "update") || !coll || !items) return add_unique(out, Unreadable{label});
    for (const Expr& item : items->items) {
        const Object* o = item.as<Object>();
        if (!o) return add_unique(out, Unreadable{label});
        const Expr* limit = entry_of(*o, "limit");
        const Expr* multi = entry_of(*o, "multi");
        const Number* n = limit ? limit->as<Number>() : nullptr;
        const Bool* b = multi ? multi->as<Bool>() : nullptr;
        // A delete reaches every match when limit is 0 or absent, an update only with multi: true.
        // { delete: "c", deletes: [{ q: {}, limit: 0 }] } therefore gives delete({}) on c, while
        // limit: 1 gives no concern.
        bool every = del ? (!limit || (n && n->text == "0")) : (b && b->value);
        if (every && matches_all(entry_of(*o, "q"))) add_unique(out, NoWhere{name + "({})", coll->value});
    }
}

std::vector<Concern> mongo_concerns(std::string_view text) {
    static constexpr std::array<std::string_view, 10> kSchemaMethods = {
        "drop",          "dropDatabase",  "dropIndex",   "dropIndexes",      "createIndex",
        "createIndexes", "ensureIndex",   "createCollection", "renameCollection", "createView"};
    static constexpr std::array<std::string_view, 4> kFilterMethods = {"remove", "update", "updateMany",
                                                                       "deleteMany"};
    auto cmds = mql::command::commands(text);
    if (!cmds) return {};
    std::vector<Concern> out;
    for (const auto& cmd : *cmds) {
        auto* coll = std::get_if<mql::command::Collection>(&cmd.target);
        auto* db = std::get_if<mql::command::Db>(&cmd.target);
        if (!coll && !db) continue;
        std::string_view method = coll ? coll->method : db->method;
        if (std::find(kSchemaMethods.begin(), kSchemaMethods.end(), method) != kSchemaMethods.end()) {
            add_unique(out, SchemaChange{mql::command::describe(cmd)});
        } else if (coll && std::find(kFilterMethods.begin(), kFilterMethods.end(), method) != kFilterMethods.end()) {
            // For these methods the filter is the first argument, and a call with no arguments
            // matches every document.
            if (coll->args.empty() || empty_document(coll->args.front())) {
                add_unique(out, NoWhere{std::string(method) + "({})", coll->name});
            }
        } else if (coll && method == "bulkWrite") {
            bulk_concerns(cmd, *coll, out);
        } else if (db && (method == "runCommand" || method == "adminCommand")) {
            server_command_concerns(cmd, *db, out);
        }
    }
    return out;
}

}  // namespace

std::vector<Concern> concerns(std::string_view text, config::Driver driver,
                              const std::optional<sql_lex::MySqlSession>& session) {
    return concerns(text, driver, dialect_of(driver), session);
}

// Nested statements are added as well as the outer one, and one statement can give several
// concerns: what it changes, what can't be read and what effect it has are checked independently.
std::vector<Concern> concerns(std::string_view text, config::Driver driver, Dialect dialect,
                              const std::optional<sql_lex::MySqlSession>& session) {
    if (driver == config::Driver::MongoDb) return mongo_concerns(text);
    std::vector<Concern> out;
    auto add = [&](const Statement& st) {
        if (changes_rows_unfiltered(st)) {
            add_unique(out, NoWhere{st.verb, st.target});
        } else if (st.kind == Kind::SchemaChange) {
            // For these three the verb alone doesn't say what changes the schema, so the label is
            // spelled out.
            std::string label = st.verb == "SELECT"   ? "SELECT INTO"
                                : st.verb == "IMPORT" ? "IMPORT DATABASE"
                                : st.verb == "PRAGMA" ? "PRAGMA import_database"
                                                      : st.verb;
            add_unique(out, SchemaChange{label});
        }
        if (st.unread) add_unique(out, Unreadable{*st.unread});
        if (st.effect) add_unique(out, Effect{*st.effect});
    };
    // What any reading finds counts. The server behind an ODBC source may be
    // MySQL or MariaDB, which run different versioned comments: both are read.
    for (bool mariadb : {driver == config::Driver::MariaDb || dialect.mysql_server, false}) {
        for (const sql_lex::Reading& reading : sql_lex::readings(text, dialect, mariadb, session)) {
            Dialect d = reading.dialect;
            for (const Statement& st : statements(script_statements(reading.text, d), d)) {
                // A statement marked writes_in_with borrowed its verb and kind from its first
                // nested one; adding it as well would report the same change again without a
                // target.
                for (const Statement& n : st.nested) add(n);
                if (!st.writes_in_with) add(st);
            }
        }
        // One pass is enough unless the server may be either of the two and no session tells
        // which. The second pass reads the text with mariadb false, and add_unique drops what both
        // find.
        if (!dialect.mysql_server || session) break;
    }
    return out;
}

// NoWhere is what remains after the other three; std::get throws on any other alternative, so a
// new kind of concern needs a branch of its own before it.
std::string describe(const Concern& concern) {
    if (auto* e = std::get_if<Effect>(&concern)) return e->description;
    if (auto* s = std::get_if<SchemaChange>(&concern)) return s->description + ": a schema change";
    if (auto* u = std::get_if<Unreadable>(&concern)) return u->description + ": runs code the guard can't read";
    const auto& n = std::get<NoWhere>(concern);
    if (!n.target) return n.verb + " with no WHERE: it changes every row";
    // The ({}) suffix is how the MongoDB functions above label a method, and it is all that
    // separates documents from rows in the wording. Those labels and this test have to change
    // together.
    if (n.verb.size() > 4 && n.verb.ends_with("({})")) {
        return n.verb + " with an empty filter: it changes every document in " + *n.target;
    }
    return n.verb + " with no WHERE: it changes every row in " + *n.target;
}

// ---- dry run ----

std::string_view engine_name(config::Driver driver) { return config::engine_label(driver); }

namespace {

// Makes a string literal by doubling each quote inside: it's becomes 'it''s'.
std::string single_quoted(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        out.push_back(c);
        if (c == '\'') out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

const char* kOneTable =
    "On MySQL and MariaDB, Dry Run needs a statement that changes one table, so it can check that table can be "
    "rolled back";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The runs of ASCII digits in a line, as views.
std::vector<std::string_view> digit_runs(std::string_view line) {
    std::vector<std::string_view> runs;
    for (std::size_t i = 0; i < line.size();) {
        if (!is_digit(line[i])) {
            ++i;
            continue;
        }
        std::size_t b = i;
        while (i < line.size() && is_digit(line[i])) ++i;
        runs.push_back(line.substr(b, i - b));
    }
    return runs;
}

// Accepts the digits only as a whole: an empty view, a trailing character or a value over
// 18446744073709551615 gives nothing and not a partial number.
std::optional<std::uint64_t> parse_u64(std::string_view digits) {
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
    return v;
}

// Works on its own copy, so the outcome the rows came from keeps its edit targets.
db::ResultSet without_edit_targets(db::ResultSet rs) {
    rs.edit.clear();
    return rs;
}

}  // namespace

// Finds the row count in a server's status line, or nothing if there is no number. "3 rows
// affected" gives 3.
std::optional<std::uint64_t> status_count(std::string_view line, config::Driver driver) {
    // With no count from this line, report falls back to the rows it holds and says "more than"
    // when there were more.
    if (line.starts_with("Fetch stopped")) return std::nullopt;
    // Several result sets are numbered "Statement 2: 3 rows affected"; the
    // number is not a count.
    if (line.starts_with("Statement ")) {
        // The prefix is 10 characters long. In "Statement 2: 3 rows affected" the colon is at 11,
        // the part between is all digits, and "3 rows affected" remains. The test that the colon
        // is past 10 is needed because all_of is true for an empty range.
        std::size_t colon = line.find(": ");
        if (colon != std::string_view::npos &&
            std::all_of(line.begin() + 10, line.begin() + colon, is_digit) && colon > 10) {
            line.remove_prefix(colon + 2);
        }
    }
    std::vector<std::string_view> runs = digit_runs(line);
    if (runs.empty()) return std::nullopt;
    // PostgreSQL's command tag for INSERT carries the (always 0) oid before
    // the row count: "INSERT 0 5" is five rows.
    if (driver == config::Driver::Postgres && line.starts_with("INSERT ") && runs.size() >= 2) {
        return parse_u64(runs.back());
    }
    return parse_u64(runs.front());
}

std::expected<Plan, std::string> plan(std::string_view text_in, config::Driver driver,
                                      const std::optional<sql_lex::MySqlSession>& session) {
    return plan(text_in, driver, dialect_of(driver), session);
}

// Refuses with a message for the user, or gives the statements to run in order. The refusals come
// first and in this order, so the user sees the most specific reason.
std::expected<Plan, std::string> plan(std::string_view text_in, config::Driver driver, Dialect dialect,
                                      const std::optional<sql_lex::MySqlSession>& session) {
    using config::Driver;
    if (driver == Driver::MongoDb) return std::unexpected(std::string("Dry Run isn't available for MongoDB"));
    // An ODBC source on MySQL or MariaDB is planned as MySQL text.
    Dialect d = dialect == Dialect::Odbc && dialect.mysql_server ? Dialect(Dialect::MySql) : dialect;
    std::string as_run(text_in);
    if (session) {
        // The reading is moved out of a temporary vector that is gone after this line; a reference
        // to its front would dangle.
        sql_lex::Reading reading = std::move(sql_lex::readings(text_in, d, driver == Driver::MariaDb, session).front());
        d = reading.dialect;
        as_run = std::move(reading.text);
    }
    // The statement pieces are views into as_run, so it must not change from here on.
    std::string_view text = as_run;
    std::vector<Statement> sts = statements(script_statements(text, d), d);
    if (sts.empty()) return std::unexpected(std::string("There's no statement to dry-run"));
    // These end the very transaction the dry run relies on rolling back.
    auto ends_transaction = [](std::string word) {
        return std::unexpected(word + " ends the transaction that Dry Run rolls back, so it can't be dry-run");
    };
    // SQL Server runs statements written one after another without
    // semicolons as one piece, so a COMMIT can hide after the first one.
    if (d == Dialect::MsSql) {
        // Looks at every bare word, not just the verbs, and runs before the statements are
        // counted: UPDATE t SET a = 1 COMMIT is refused for its COMMIT and not for being two
        // statements.
        for (const Token& t : tokenize(text, d)) {
            std::string_view w = text.substr(t.start, t.end - t.start);
            if (t.kind == TokenKind::Bare && (word_is(w, "COMMIT") || word_is(w, "ROLLBACK"))) {
                return ends_transaction(strutil::ascii_upper(w));
            }
        }
    }
    if (sts.size() > 1) {
        return std::unexpected(std::string("Dry Run works on one statement: select it, or put the cursor in it"));
    }
    const Statement& st = sts.front();
    // END and ABORT are PostgreSQL's other words for COMMIT and ROLLBACK.
    for (std::string_view v : {"COMMIT", "END", "ROLLBACK", "ABORT"}) {
        if (st.verb == v) return ends_transaction(st.verb);
    }
    switch (st.kind) {
    case Kind::Other:
        return std::unexpected(std::string(
            "Dry Run works on INSERT, UPDATE, DELETE and MERGE statements, and schema changes where the database "
            "can roll them back"));
    case Kind::Read:
        return std::unexpected(st.verb + " doesn't change anything, so there's nothing to dry-run; just run it");
    case Kind::SchemaChange:
        // The test is on the driver and not on the dialect, so any driver not listed is refused,
        // whatever SQL it speaks.
        if (driver != Driver::Postgres && driver != Driver::Sqlite && driver != Driver::MsSql &&
            driver != Driver::DuckDb) {
            return std::unexpected(std::string(engine_name(driver)) +
                                   " saves schema changes as soon as they run, so they can't be rolled back; Dry "
                                   "Run works on INSERT, UPDATE, DELETE and MERGE here");
        }
        break;
    default:
        break;
    }

    Plan p;
    p.verb = st.verb;
    p.text = st.text;
    p.target = st.target;
    p.kind = st.kind;
    p.driver = driver;
    // The preview goes first so that it shows the rows as they are before the main statement
    // changes them.
    if (st.preview) {
        p.before = 0;
        p.statements.push_back(*st.preview);
    }
    bool returning_dialect = d == Dialect::Postgres || d == Dialect::Sqlite || d == Dialect::DuckDb;
    bool simple_write = st.kind == Kind::Insert || st.kind == Kind::Update || st.kind == Kind::Delete;
    // EXPLAIN ANALYZE's effect is its statement's: that is what is dry-run.
    std::string runs = st.text.substr(std::min(st.runs_from, st.text.size()));
    // RETURNING * makes the engine hand back the changed rows. It isn't added where the statement
    // has its own, nor when the write is inside a WITH, because the outer SELECT can't take one.
    if (simple_write && returning_dialect && !st.has_returning && !st.writes_in_with) {
        p.statements.push_back(runs + " RETURNING *");
    } else {
        p.statements.push_back(runs);
    }
    // The main statement is the last: index 1 after a preview, 0 without one.
    p.main = p.statements.size() - 1;

    // On these servers a rollback works only if the table's storage engine supports it, so a
    // single known table is required. A plain orders is looked up in the current DATABASE(), and
    // shop.orders in 'shop'.
    if ((driver == Driver::MySql || driver == Driver::MariaDb) && writes_rows(st.kind)) {
        if (!st.target) return std::unexpected(std::string(kOneTable));
        std::vector<std::string> parts = name_parts(*st.target, d);
        if (parts.size() == 1) {
            p.precheck = engine_query("DATABASE()", parts[0]);
        } else if (parts.size() == 2) {
            p.precheck = engine_query(single_quoted(parts[0]), parts[1]);
        } else {
            return std::unexpected(std::string(kOneTable));
        }
    }
    return p;
}

// The schema is pasted in as SQL so that it can be a call such as DATABASE(); a literal name must
// be quoted by the caller. The table is a plain name and is quoted here.
std::string engine_query(std::string_view schema_expr, std::string_view table) {
    return "SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = " + std::string(schema_expr) +
           " AND TABLE_NAME = " + single_quoted(table);
}

// An engine not in the list counts as unable to roll back, so an unknown one, like MyISAM, makes
// check_precheck refuse.
bool engine_rolls_back(std::string_view engine) {
    // Aria is crash-safe, not transactional: rows stay after a ROLLBACK.
    static constexpr std::array<std::string_view, 5> kTransactional = {"ndb", "innodb", "tokudb", "rocksdb",
                                                                       "ndbcluster"};
    return any_word(engine, kTransactional);
}

// Gives the reason to stop, or nothing to go on. No result, no row or a NULL engine, as
// information_schema shows for a view, doesn't stop the dry run; a named engine that can't roll
// back does.
std::optional<std::string> check_precheck(const Plan& plan, const db::QueryOutcome& outcome) {
    if (!outcome.result) return std::nullopt;
    const db::ResultSet& rs = *outcome.result;
    if (rs.row_count() == 0 || rs.columns.empty()) return std::nullopt;
    std::optional<std::string_view> engine = rs.cell(0, 0);
    if (!engine) return std::nullopt;
    if (engine_rolls_back(*engine)) return std::nullopt;
    return plan.target.value_or("the table") + " uses the " + std::string(*engine) +
           " storage engine, which can't roll changes back, so it can't be dry-run";
}

// The phrase is 14 characters long, so a heading such as "number of rows inserted" passes, and the
// size check keeps substr from comparing a shorter name.
bool is_count_row(std::string_view first_column, bool has_column) {
    if (!has_column || first_column.size() < 14) return false;
    return word_is(first_column.substr(0, 14), "number of rows");
}

// Outcomes must be in the order of the plan's statements. One that is missing or empty is allowed
// for: the report then simply has fewer rows or an unknown count.
Report report(const Plan& plan, const std::vector<std::optional<db::QueryOutcome>>& outcomes,
              std::chrono::nanoseconds elapsed, Ending ending) {
    Report rep;
    rep.verb = plan.verb;
    rep.text = plan.text;
    rep.target = plan.target;
    rep.kind = plan.kind;
    rep.elapsed = elapsed;

    if (plan.before && *plan.before < outcomes.size() && outcomes[*plan.before] && outcomes[*plan.before]->result) {
        rep.before = without_edit_targets(*outcomes[*plan.before]->result);
    }
    // An empty outcome with static lifetime lets out be a reference in both cases, with no copy of
    // the result set and no null checks further down.
    static const db::QueryOutcome kNone;
    const db::QueryOutcome& out =
        plan.main < outcomes.size() && outcomes[plan.main] ? *outcomes[plan.main] : kNone;
    rep.lines = out.messages;
    const db::ResultSet* rs = out.result ? &*out.result : nullptr;
    bool count_table = rs && is_count_row(rs->columns.empty() ? "" : rs->columns.front(), !rs->columns.empty());

    using CK = RowCount::Kind;
    // Snowflake answers a write with a row of counts, one column for each kind of change. A merge
    // that inserted 3 and updated 2 rows is reported as 5; cells that aren't plain digits after an
    // optional plus are left out.
    if (plan.driver == config::Driver::Snowflake && count_table) {
        std::uint64_t sum = 0;
        if (rs->row_count() > 0) {
            for (std::size_t c = 0; c < rs->columns.size(); ++c) {
                std::optional<std::string_view> cell = rs->cell(0, c);
                if (!cell) continue;
                std::string_view v = *cell;
                if (v.starts_with('+')) v.remove_prefix(1);
                if (v.empty() || !std::all_of(v.begin(), v.end(), is_digit)) continue;
                if (auto n = parse_u64(v)) sum += *n;
            }
        }
        rep.count = {CK::Exactly, sum};
    } else if (auto n = out.messages.empty() ? std::nullopt : status_count(out.messages.back(), plan.driver)) {
        // The last message is used because it belongs to the last result, and it goes before
        // counting rows, which may not all have been fetched.
        rep.count = {CK::Exactly, *n};
    } else if (rs) {
        // With no number in the messages, the returned rows are the count, as with RETURNING. If
        // more were waiting, the number held is only a lower bound.
        rep.count = {rs->more ? CK::MoreThan : CK::Exactly, rs->row_count()};
    }
    // A table of counts isn't rows of the target, so it isn't shown as the state after the change.
    if (rs && !count_table) rep.after = without_edit_targets(*rs);

    // Both conditions are needed: a rollback that succeeds after the transaction has already ended
    // undoes nothing, so a closed transaction gives the warning whatever rolled_back says.
    if (ending.rolled_back && ending.transaction_open) {
        rep.notes.emplace_back("Nothing was changed: the statement ran in a transaction that was rolled back.");
    } else if (!ending.transaction_open) {
        rep.notes.emplace_back(
            "Changes may have been kept: the transaction had already ended before the rollback, so check the "
            "data.");
    } else {
        rep.notes.emplace_back("Changes may have been kept: the rollback failed, so check the data.");
    }
    const char* kNotPreviewed = "Rows aren't previewed for statements that use other tables; the count is the database's own.";
    if (plan.kind == Kind::Update) {
        if (!rep.before && !rep.after) {
            // With neither side to show, the note explains the missing rows. With only the rows
            // from before, the next branch says so instead, since they could be mistaken for the
            // result.
            rep.notes.emplace_back(kNotPreviewed);
        } else if (rep.before && !rep.after) {
            rep.notes.push_back(std::string(engine_name(plan.driver)) +
                                " doesn't return changed rows, so the rows are shown as they are now.");
        }
    } else if (plan.kind == Kind::Delete && !rep.before && !rep.after) {
        rep.notes.emplace_back(kNotPreviewed);
    } else if (plan.kind == Kind::Insert && plan.driver != config::Driver::Sqlite) {
        // SQLite is left out because it keeps its AUTOINCREMENT counter in an ordinary table,
        // which rolls back with everything else.
        rep.notes.emplace_back("Sequence and auto-increment values the dry run used aren't given back.");
    }
    return rep;
}

std::string Report::headline() const {
    auto rows = [](std::uint64_t n) { return mock_data::group_digits(n) + (n == 1 ? " row" : " rows"); };
    // A schema change has no meaningful row count, and an unknown count must not be shown as zero
    // rows.
    if (kind == Kind::SchemaChange || count.kind == RowCount::Kind::Unknown) return verb + " would run without errors";
    std::string c = count.kind == RowCount::Kind::MoreThan ? "more than " + mock_data::group_digits(count.n) + " rows"
                                                           : rows(count.n);
    // Names the target when it is known, as in "Would update 3 rows in t". MERGE falls to the
    // default because it may insert, update and delete at once.
    switch (kind) {
    case Kind::Insert: return target ? "Would insert " + c + " into " + *target : "Would insert " + c;
    case Kind::Update: return target ? "Would update " + c + " in " + *target : "Would update " + c;
    case Kind::Delete: return target ? "Would delete " + c + " from " + *target : "Would delete " + c;
    default: return "Would change " + c;
    }
}

}  // namespace safety
