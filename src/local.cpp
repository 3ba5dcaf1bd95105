/*
 * Helpers for pinning results into a DuckDB database and for sorting dropped files.
 * check_refreshable() splits the stored text into statements and refuses at the first one that
 * does more than read; MongoDB text takes its own path through check_mongo(). pin_comment() and
 * sort_dropped() work on their arguments alone. db::pin_result() checks that the session is a
 * DuckDB one and passes the work on. The functions share no mutable state and need no order of
 * calls.
 */
#include "local.h"

#include <algorithm>
#include <array>

#include "config.h"
#include "db/duckdb_with.h"
#include "dialect.h"
#include "mql/command.h"
#include "safety.h"
#include "sql_lex.h"

namespace local {

namespace {

// Matches ASCII white space only, so the bytes of a multi-byte UTF-8 character are never taken for
// a gap between words.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

constexpr std::string_view kNotAQuery = "a statement that isn't a query";

// `what` must read well after "a script with": "SELECT INTO" or kNotAQuery, for example.
std::string refusal(std::string_view what) {
    return "The table was pinned from a script with " + std::string(what) +
           " in it, which Refresh from Source won't run again. Run it yourself and pin the result.";
}

// A statement that only reads: its verb is on the list, nothing in its WITH
// clause writes, and it has no top-level INTO (SELECT INTO makes a table,
// MySQL's INTO OUTFILE writes a file). EXPLAIN (ANALYZE runs the statement)
// and PRAGMA (may change settings) are not on the list.
std::optional<std::string> not_plain(const safety::Statement& st, Dialect d) {
    static constexpr std::array<std::string_view, 8> kQueries = {"SELECT", "VALUES", "TABLE",    "FROM",
                                                                 "SHOW",   "DESC",   "DESCRIBE", "SUMMARIZE"};
    // The name used in the refusal; a statement without a verb gets the general phrase. An empty
    // or unlisted verb is refused by the next line, so new kinds of statement stay out until they
    // are listed.
    std::string what = st.verb.empty() ? std::string(kNotAQuery) : st.verb;
    if (std::find(kQueries.begin(), kQueries.end(), st.verb) == kQueries.end()) return what;
    // Runs before the general check so that "SELECT a INTO t" is reported as "SELECT INTO" and not
    // just "SELECT". Token offsets count from the start of st.text.
    for (const auto& t : safety::tokenize(st.text, d))
        if (t.depth == 0 && t.kind == safety::TokenKind::Bare &&
            sql_lex::word_is(std::string_view(st.text).substr(t.start, t.end - t.start), "INTO"))
            return st.verb + " INTO";
    // A listed verb isn't enough: the classification, the WITH clause and the nested statements
    // must all agree that nothing but reading happens.
    if (st.kind != safety::Kind::Read || st.writes_in_with || !st.nested.empty()) return what;
    return std::nullopt;
}

// Text that can't be parsed is refused like a write, while text without commands gets its own
// message.
std::expected<void, std::string> check_mongo(std::string_view text) {
    auto cmds = mql::command::commands(text);
    if (!cmds) return std::unexpected(refusal(kNotAQuery));
    if (cmds->empty()) return std::unexpected(std::string("There's no query to run again"));
    for (const auto& c : *cmds)
        if (!mql::command::is_read(c)) {
            std::string d = mql::command::describe(c);
            return std::unexpected(refusal(d.empty() ? std::string(kNotAQuery) : d));
        }
    return {};
}

}  // namespace

std::string pin_comment(std::string_view label, std::string_view sql) {
    std::string flat;
    for (std::size_t i = 0; i < sql.size();) {
        while (i < sql.size() && is_space(sql[i])) ++i;
        std::size_t j = i;
        while (j < sql.size() && !is_space(sql[j])) ++j;
        // Reached with i == j only when white space ended the text, so no trailing blank is added:
        // "SELECT  1\n" becomes "SELECT 1".
        if (i == j) break;
        if (!flat.empty()) flat.push_back(' ');
        flat.append(sql.substr(i, j - i));
        i = j;
    }
    // 300 characters, not bytes: cut before the 301st UTF-8 lead byte.
    std::size_t chars = 0, cut = 0;
    // Bytes of the form 10xxxxxx continue a character and aren't counted. With 301 two-byte
    // characters the loop stops at cut 600, between two characters; shorter text runs to its end
    // and is kept whole.
    for (; cut < flat.size(); ++cut)
        if ((static_cast<unsigned char>(flat[cut]) & 0xC0) != 0x80 && chars++ == 300) break;
    flat.resize(cut);
    if (flat.empty()) return "Pinned from " + std::string(label);
    return "Pinned from " + std::string(label) + ": " + flat;
}

std::expected<void, std::string> check_refreshable(std::string_view sql, config::Driver driver) {
    if (driver == config::Driver::MongoDb) return check_mongo(sql);
    Dialect d = dialect_of(driver);
    auto stmts = safety::statements(sql_lex::statements(sql, d), d);
    // Without this test the loop below would have nothing to refuse, and empty text would pass as
    // refreshable.
    if (stmts.empty()) return std::unexpected(std::string("There's no query to run again"));
    for (const auto& st : stmts)
        if (auto what = not_plain(st, d)) return std::unexpected(refusal(*what));
    return {};
}

Dropped sort_dropped(const std::vector<std::filesystem::path>& paths) {
    Dropped out;
    for (const auto& p : paths) {
        // Only the last extension counts, and it comes with its dot: "shop.DB3" ends up as "db3"
        // and is a SQLite database, while "a.duckdb.gz" goes to the others, as does a name without
        // an extension.
        std::string ext = p.extension().string();
        if (!ext.empty()) ext.erase(0, 1);
        for (char& c : ext)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (ext == "sqlite" || ext == "sqlite3" || ext == "db3") out.databases.emplace_back(config::Driver::Sqlite, p);
        else if (ext == "duckdb" || ext == "ddb") out.databases.emplace_back(config::Driver::DuckDb, p);
        else out.others.push_back(p);
    }
    return out;
}

}  // namespace local

namespace db {

asio::awaitable<std::expected<std::uint64_t, std::string>> pin_result(SessionHandle session,
                                                                      std::optional<duckdb::PinSource> source,
                                                                      std::string table, ResultSet result,
                                                                      std::string comment, bool replace, bool refresh) {
    // A null session and one of another engine both give a null d, so one test covers them. The
    // handle is held by value in the coroutine while d points into its session across the await.
    auto* d = session ? std::get_if<Session::DuckDb>(&session->engine) : nullptr;
    if (!d || !d->s) co_return std::unexpected(std::string("Results can only be pinned into a DuckDB database"));
    duckdb::Pin pin{std::move(table), std::move(result), std::move(comment), std::move(source), replace, refresh};
    co_return co_await duckdb::pin_result(*d->s, std::move(pin));
}

}  // namespace db
