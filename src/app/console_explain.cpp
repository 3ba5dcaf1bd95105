// Explain scripts per dialect. Explain Analyze executes the statement: where
// the engine cannot wrap it in a transaction that is rolled back, only
// statements that read are analyzed.
#include "app/console_explain.h"

#include <cctype>

#include "safety.h"
#include "strutil.h"

namespace explain {

namespace {

// Removes semicolons only, so white space in front of them is left for the caller to trim again.
std::string_view trim_end_semicolons(std::string_view s) {
    while (!s.empty() && s.back() == ';') s.remove_suffix(1);
    return s;
}

using strutil::is_space;
using strutil::trim;

// Length of the Unicode white-space character (beyond ASCII) at the start, or 0.
std::size_t wide_space(std::string_view s) {
    // Spelled out as UTF-8 bytes, so a match is two or three bytes long and the caller must skip
    // the returned length, not one byte.
    for (std::string_view sp : {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
                                "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
                                "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
                                "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"})
        if (s.starts_with(sp)) return sp.size();
    // Zero doubles as "no", which lets callers use the result directly as a condition.
    return 0;
}

constexpr std::string_view kNoAnalyze = "Explain Analyze isn't available for this database; use Explain Plan";

// Whether the statement only reads, as the run-safety reader sees it.
bool only_reads(std::string_view statement, Dialect d) {
    // A statement the reader can't make out gives false, so the caller refuses it. A WITH that
    // writes also gives false, even where its kind is Read.
    auto st = safety::read_statement(statement, d);
    return st && st->kind == safety::Kind::Read && !st->writes_in_with;
}

// Whether the reader sees a change (WITH ... UPDATE starts like a query).
bool changes_data(std::string_view statement, Dialect d) {
    // Not the plain opposite of only_reads: a statement of kind Other counts as neither a read nor
    // a change.
    auto st = safety::read_statement(statement, d);
    return st && ((st->kind != safety::Kind::Read && st->kind != safety::Kind::Other) || st->writes_in_with);
}

}  // namespace

// Skips white space and opening parentheses, then compares the first word without regard to case:
// " (select 1)" gives SELECT. A leading WITH passes here even when an UPDATE follows, so script()
// asks changes_data as well.
bool starts_with_select(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (is_space(s[i]) || s[i] == '(') ++i;
        else if (std::size_t n = wide_space(s.substr(i))) i += n;
        else break;
    }
    std::size_t j = i;
    while (j < s.size() && !is_space(s[j]) && !wide_space(s.substr(j))) ++j;
    std::string word(s.substr(i, j - i));
    // toupper is undefined for negative values, which bytes of UTF-8 text can be where char is
    // signed; hence the cast.
    for (auto& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return word == "SELECT" || word == "TABLE" || word == "WITH";
}

// The tests go from the general to the particular: empty text, dialects with no script at all,
// dialects that can't analyze, then the count of statements. The switch therefore sees one
// non-empty statement without a closing semicolon, which it can wrap in its own text.
std::expected<std::string, std::string> script(Dialect d, std::string_view statement, bool analyze) {
    // Three passes are needed: "SELECT 1 ;\n" loses the line break, then the semicolon, then the
    // space that stood before it. A statement of semicolons alone ends up empty and is refused on
    // the next line.
    std::string_view st = trim(trim_end_semicolons(trim(statement)));
    if (st.empty()) return std::unexpected(std::string("There's no statement to explain"));
    if (d == Dialect::Odbc)
        return std::unexpected(std::string(analyze ? kNoAnalyze : "Explain isn't available over ODBC"));
    // Neither form yields a script here; a plan request is answered with the shell syntax the user
    // can type instead.
    if (d == Dialect::Mongo) {
        if (analyze) return std::unexpected(std::string(kNoAnalyze));
        return std::unexpected(
            std::string("For MongoDB, add .explain() to the query: db.orders.find({\xE2\x80\xA6}).explain()"));
    }
    // These three have a plan form in the switch below but no analyze form, so their cases there
    // needn't look at the flag.
    if (analyze && (d == Dialect::Sqlite || d == Dialect::Snowflake || d == Dialect::Oracle))
        return std::unexpected(std::string(kNoAnalyze));
    // A second statement after the first would run for real, outside the
    // explain and outside any rolled-back transaction.
    if (safety::script_statements(st, d).size() > 1)
        return std::unexpected(std::string("Explain works on one statement: select it, or put the cursor in it"));
    std::string s(st);
    switch (d) {
        // ANALYZE executes the statement, so it stands between BEGIN and ROLLBACK and its changes
        // are undone. This holds only when the script opens the transaction itself; in_transaction
        // covers a session that already has one open.
        case Dialect::Postgres:
            return analyze ? "BEGIN;\nEXPLAIN (ANALYZE, BUFFERS, FORMAT JSON) " + s + ";\nROLLBACK"
                           : "EXPLAIN (FORMAT JSON) " + s;
        case Dialect::DuckDb:
            return analyze ? "BEGIN;\nEXPLAIN (ANALYZE, FORMAT JSON) " + s + ";\nROLLBACK" : "EXPLAIN (FORMAT JSON) " + s;
        case Dialect::MySql:
            if (!analyze) return "EXPLAIN FORMAT=TREE " + s;
            // Both tests are needed: the first word keeps out a plain UPDATE or DELETE, and
            // changes_data keeps out "WITH ... UPDATE", whose first word is allowed. No rollback
            // is wrapped around this form.
            if (!starts_with_select(s) || changes_data(s, d))
                return std::unexpected(std::string("MySQL can only analyze SELECT statements"));
            return "EXPLAIN ANALYZE " + s;
        case Dialect::Sqlite: return "EXPLAIN QUERY PLAN " + s;
        case Dialect::Snowflake: return "EXPLAIN USING TABULAR " + s;
        // Oracle writes the plan into plan_table instead of returning it, so three statements run
        // in order: clear the rows left under this id by an earlier explain, write the new plan,
        // read it back. Without the DELETE the rows of two plans would mix. The id and parent_id
        // columns carry the tree.
        case Dialect::Oracle: {
            const std::string id = "QUILVANE_EXPLAIN";
            return "DELETE FROM plan_table WHERE statement_id = '" + id + "';\nEXPLAIN PLAN SET STATEMENT_ID = '" + id +
                   "' FOR " + s +
                   ";\nSELECT id, parent_id, operation, options, object_owner, object_name, cost, cardinality, "
                   "access_predicates, filter_predicates FROM plan_table WHERE statement_id = '" +
                   id + "' ORDER BY id";
        }
        case Dialect::MsSql: {
            // STATISTICS XML executes the statement and its changes would stay.
            if (analyze && !only_reads(s, d))
                return std::unexpected(std::string(
                    "Explain Analyze runs the statement, so on SQL Server it works only on statements that read; "
                    "use Explain Plan"));
            // With SHOWPLAN_XML on, the server returns the plan and doesn't execute; with
            // STATISTICS XML it executes and adds the plan. SET SHOWPLAN_XML must be alone in its
            // batch, hence the GO lines. The last batch switches the option off, or later
            // statements in the session would be affected too.
            std::string opt = analyze ? "STATISTICS XML" : "SHOWPLAN_XML";
            return "SET " + opt + " ON\nGO\n" + s + "\nGO\nSET " + opt + " OFF";
        }
        default: return std::unexpected(std::string(kNoAnalyze));
    }
}

// An empty optional means script() is fine as it is. A value replaces that script, and its own
// script member may still hold a refusal in place of text.
std::optional<InTransaction> in_transaction(Dialect d, std::string_view statement, bool analyze) {
    if (!analyze) return std::nullopt;
    std::string s(trim(trim_end_semicolons(trim(statement))));
    if (d == Dialect::Postgres) {
        const std::string sp = "quilvane_explain";
        // ROLLBACK TO undoes what the analyzed statement did but leaves the savepoint defined, so
        // RELEASE follows to remove it. If the statement fails, Postgres rejects further work in
        // the transaction until it is rolled back to the savepoint; the cleanup text does that and
        // keeps the user's earlier changes.
        return InTransaction{"SAVEPOINT " + sp + ";\nEXPLAIN (ANALYZE, BUFFERS, FORMAT JSON) " + s +
                                 ";\nROLLBACK TO SAVEPOINT " + sp + ";\nRELEASE SAVEPOINT " + sp,
                             "ROLLBACK TO SAVEPOINT " + sp + ";\nRELEASE SAVEPOINT " + sp};
    }
    // The refusal sits in the error side of script, and cleanup is empty because nothing was
    // started.
    if (d == Dialect::DuckDb)
        return InTransaction{std::unexpected(std::string(
                                 "Explain Analyze runs the statement, and DuckDB can't undo it inside the open "
                                 "transaction without losing the transaction's own changes: commit or roll back "
                                 "first, or use Explain Plan")),
                             {}};
    return std::nullopt;
}

// Uses the older plain EXPLAIN and MariaDB's ANALYZE form, for servers that reject FORMAT=TREE or
// EXPLAIN ANALYZE. ANALYZE executes the statement too, and nothing is checked here, so the tests
// in script() have to come first.
std::optional<std::string> fallback_script(Dialect d, std::string_view statement, bool analyze) {
    if (d != Dialect::MySql) return std::nullopt;
    std::string s(trim_end_semicolons(trim(statement)));
    return (analyze ? "ANALYZE " : "EXPLAIN ") + s;
}

}  // namespace explain
