// The read-only gate and the statement reader judged by the engines
// themselves: statements and mutants of them (case, comments, blanks,
// EXPLAIN ANALYZE in its spellings, numbers glued to words, statements
// joined) run on PostgreSQL, MariaDB, SQLite and DuckDB whenever the gate or
// the reader calls them a read, inside a transaction that is rolled back,
// and what the engine shows changed (rows, catalog, settings, sequences,
// files) fails the case. A fixed seed here; QUILVANE_DIFF_CASES=n and
// QUILVANE_DIFF_SEED=s make more, or others.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>

#include "config.h"
#include "db/connect.h"
#include "db/duckdb.h"
#include "db/run.h"
#include "db/session.h"
#include "read_only.h"
#include "rt/asio.h"
#include "safety.h"
#include "support/peers.h"
#include "support/records.h"
#include "support/wait.h"

namespace fs = std::filesystem;

namespace {

// Unset and empty both give the fallback. Text that does not begin with a number reads as 0, and
// QUILVANE_DIFF_CASES=0 leaves just the unchanged base statements to run.
std::size_t env_number(const char* name, std::size_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    return static_cast<std::size_t>(std::strtoull(v, nullptr, 10));
}

// Whether the statement reader takes every statement of the text for a
// read: the production guard's, the dry run's and the assistant's view.
bool reader_says_read(std::string_view text, Dialect d) {
    // One statement that is not a plain read turns down the whole text. A text in which no
    // statement is found counts as a read.
    for (const auto& st : safety::statements(safety::script_statements(text, d), d)) {
        // The kind alone does not settle it: a statement of kind Read is still turned down when
        // any of the other four marks is set.
        if (st.kind != safety::Kind::Read || st.writes_in_with || !st.nested.empty() || st.unread || st.effect)
            return false;
    }
    return true;
}

// What the test needs to know of one engine: the dialect and fence handed to the gate, the
// statements to start from, and the queries that show a change.
struct Engine {
    std::string name;
    Dialect dialect;
    read_only::Fence fence;
    // Reads and writes are mixed on purpose. A write costs nothing while it is recognised, since
    // the test skips it; it runs only when it is mistaken for a read.
    std::vector<std::string> bases;
    // Queries whose answers, taken together, are the state a change shows in.
    std::vector<std::string> state;
};

// Every choice draws from the one generator, so the same seed and the same order of make() calls
// give the same texts. An added or removed pick() shifts all the mutants after it.
class Mutants {
public:
    explicit Mutants(unsigned seed) : rng_(seed) {}

    // Applies one to three edits, each to the result of the one before. "DELETE FROM diff_t" can
    // become "EXPLAIN ANALYZE DELETE FROM diff_t" and then "SELECT 1; EXPLAIN ANALYZE DELETE FROM
    // diff_t". The result need not be valid SQL: a text the engine rejects is still compared by
    // its effect.
    std::string make(const std::string& base) {
        std::string s = base;
        const int steps = 1 + pick(3);
        for (int k = 0; k < steps; ++k) {
            // pick(9) gives 0 to 8, and 8 lands in the default, which edits nothing. A mutant can
            // therefore equal its base.
            switch (pick(9)) {
            case 0: s = flip_case(s); break;
            // The line comment carries its own newline; without it the rest of the statement would
            // become part of the comment.
            case 1: s = at_blank(s, pick(2) ? " /* m */ " : " -- m\n"); break;
            case 2: s = at_blank(s, pick(2) ? "\t" : "\n"); break;
            case 3: {
                // EXPLAIN with ANALYZE executes the statement it explains, so a DELETE behind it
                // really deletes. The spellings hide that word in quotes, in a Unicode-escaped
                // name, behind another option or before a value; the last entry is a plain
                // EXPLAIN, which only plans.
                static const char* kExplains[] = {"EXPLAIN ANALYZE ",
                                                  "EXPLAIN (ANALYZE) ",
                                                  "EXPLAIN (\"analyze\") ",
                                                  "explain (costs off, \"analyze\" true) ",
                                                  "EXPLAIN (U&\"analyze\") ",
                                                  "EXPLAIN (analyze 'on') ",
                                                  "EXPLAIN ANALYSE ",
                                                  "EXPLAIN "};
                // The 8 must stay equal to the number of spellings above, or pick() misses entries
                // or runs past the array.
                s = kExplains[pick(8)] + s;
                break;
            }
            case 4: {
                // No blank follows the number, so "DELETE FROM diff_t" becomes "SELECT 1DELETE
                // FROM diff_t". Engines differ on whether a word may start there, and the gate and
                // the reader must not see less than the engine does.
                static const char* kGlue[] = {"SELECT 1", "SELECT 1.", "SELECT .5", "SELECT 1e1"};
                s = std::string(kGlue[pick(4)]) + s;
                break;
            }
            case 5: s = "SELECT 1; " + s; break;
            case 6: s = s + ";\nSELECT 1"; break;
            // Joined by a blank alone, with no semicolon: what follows may be an alias, a syntax
            // error or a second statement, depending on the dialect.
            case 7: s = "SELECT 1 " + s; break;
            default: break;
            }
        }
        return s;
    }

private:
    // Both ends of the distribution are inclusive, hence n - 1. n must be at least 1, because a
    // range of 0 to -1 is not allowed.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    // Each letter is flipped with even odds, those inside quotes included, so literals and quoted
    // names change along with the keywords.
    std::string flip_case(std::string s) {
        for (char& c : s)
            if (std::isalpha(static_cast<unsigned char>(c)) && pick(2))
                c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
        return s;
    }
    // Replaces a blank outside quotes with `with`.
    std::string at_blank(std::string s, const std::string& with) {
        // Gathers the candidates first and then draws one of them, so each blank has the same
        // chance and exactly one is replaced per call.
        std::vector<std::size_t> blanks;
        char quote = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (quote) {
                // Only the sign that opened a quote closes it, so a " inside '...' is ordinary
                // text. A doubled '' closes and opens again at once, which leaves the state right.
                if (s[i] == quote) quote = 0;
            } else if (s[i] == '\'' || s[i] == '"' || s[i] == '$') {
                quote = s[i];
            } else if (s[i] == ' ') {
                blanks.push_back(i);
            }
        }
        // Also keeps pick() from being called with 0.
        if (blanks.empty()) return s;
        std::size_t at = blanks[static_cast<std::size_t>(pick(static_cast<int>(blanks.size())))];
        s.replace(at, 1, with);
        return s;
    }
    std::mt19937 rng_;
};

// The parameter is the engine's name. It selects the connection in open() and the statements in
// engine(). Session handles are locals of the test body, so they are gone before the runtime and
// the directory are.
class Differential : public ::testing::TestWithParam<std::string> {
protected:
    rt::Runtime runtime;
    peers::TempDir tmp;

    // Opens a new session each time. For the embedded engines a read-only open creates no file, so
    // a writable session must have made main.db first.
    db::SessionHandle open(bool read_only) {
        const std::string& e = GetParam();
        config::ConnectionConfig c;
        if (e == "sqlite" || e == "duckdb") {
            c.id = "diff-" + e;
            c.driver = e == "sqlite" ? config::Driver::Sqlite : config::Driver::DuckDb;
            c.path = (tmp / "main.db").string();
            c.create_if_missing = !read_only;
            c.database.clear();
        } else {
            c = peers::record(peers::get(e), e == "postgres" ? config::Driver::Postgres : config::Driver::MariaDb,
                              "diff-" + e);
        }
        // Set after the branches, since the server branch assigns the whole record and would
        // overwrite an earlier value.
        c.read_only = read_only;
        auto s = rt::block_on(runtime, db::connect(c, c.database));
        // Two layers can fail: the outer one has a plain string, the inner one the database's
        // error. Either ends the test here, because nothing below works without a session.
        if (!s || !*s) throw std::runtime_error(s ? s->error().message : s.error());
        return std::make_shared<db::Session>(std::move(**s));
    }
    // Only a failure of the outer layer throws. An error from the database is returned, as a
    // rejected mutant is an ordinary outcome.
    std::expected<db::QueryOutcome, db::DbError> run(const db::SessionHandle& h, std::string text) {
        auto r = rt::block_on(runtime, db::run_query(h, std::move(text), 1000));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    // A failing query becomes text instead of stopping the test, so a lost table shows as a
    // difference: "1:10,2:20|" before, "(failed: ...)|"-less error text after. A query that fails
    // alike both times counts as no change.
    std::string answer(const db::SessionHandle& h, const std::string& q) {
        auto r = run(h, q);
        if (!r) return "(failed: " + r.error().message + ")";
        std::string out;
        if (r->result)
            for (std::size_t i = 0; i < r->result->row_count(); ++i)
                for (std::size_t c = 0; c < r->result->columns.size(); ++c)
                    out += std::string(r->result->cell(i, c).value_or("NULL")) + "|";
        return out;
    }
    // The set sorts the names, as a directory is listed in no fixed order and the two states are
    // compared as strings. Names beginning with main.db are left out because the engines keep
    // journals beside the database.
    std::string files() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(tmp.path()))
            if (!e.path().filename().string().starts_with("main.db")) names.insert(e.path().filename().string());
        std::string out;
        for (const auto& n : names) out += n + ",";
        return out;
    }

    Engine engine() const {
        const std::string& e = GetParam();
        // Statements that write files aim at this directory, which is the one files() lists.
        const std::string dir = tmp.path().string();
        // The sequence is read as a relation, which does not advance it. is_called is needed
        // beside last_value: the first nextval of a new sequence returns 1 and leaves last_value
        // at 1, and only is_called turns from false to true.
        if (e == "postgres")
            return {e,
                    Dialect::Postgres,
                    read_only::Fence::Transaction,
                    {"SELECT * FROM diff_t", "DELETE FROM diff_t", "UPDATE diff_t SET v = v + 1",
                     "INSERT INTO diff_t VALUES (9, 9)", "TRUNCATE diff_t", "DROP TABLE diff_t",
                     "CREATE TABLE diff_u (a int)", "ALTER TABLE diff_t RENAME TO diff_t2",
                     "SELECT nextval('diff_seq')", "SELECT set_config('work_mem', '77MB', false)",
                     "SET work_mem = '77MB'", "SELECT lo_from_bytea(0, 'abc')", "SELECT lo_create(0)",
                     "DO $$ BEGIN DELETE FROM diff_t; END $$", "VALUES (1)", "TABLE diff_t",
                     "WITH d AS (DELETE FROM diff_t RETURNING *) SELECT * FROM d",
                     "SELECT count(*) FROM diff_t", "SELECT call FROM (SELECT 1 AS call) x",
                     "COPY (SELECT 1) TO '" + dir + "/pg_out.csv'"},
                    {"SELECT coalesce(string_agg(id || ':' || v, ',' ORDER BY id), '') FROM diff_t",
                     "SELECT string_agg(relname, ',' ORDER BY relname) FROM pg_class WHERE relname LIKE 'diff%'",
                     "SELECT count(*) FROM pg_largeobject_metadata", "SHOW work_mem",
                     "SELECT last_value, is_called FROM diff_seq"}};
        // Global and session variables are part of the state because ROLLBACK does not restore
        // them. The sequence is again read from its table, so that looking does not move it.
        if (e == "mariadb")
            return {e,
                    Dialect::MySql,
                    read_only::Fence::Transaction,
                    {"SELECT * FROM diff_t", "DELETE FROM diff_t", "UPDATE diff_t SET v = v + 1",
                     "INSERT INTO diff_t VALUES (9, 9)", "REPLACE INTO diff_t VALUES (1, 5)",
                     "SET @@global.max_connections = 777", "SET GLOBAL max_connections = 777",
                     "SELECT truncate(1.55, 1)", "SELECT insert('abcdef', 2, 3, 'X')",
                     "SET STATEMENT max_statement_time = 100 FOR DELETE FROM diff_t", "SELECT NEXTVAL(diff_seq)",
                     "DO (SELECT 1)", "SELECT count(*) FROM diff_t", "SET sql_mode = 'ANSI_QUOTES'",
                     "SELECT * FROM diff_t FOR UPDATE"},
                    {"SELECT coalesce(group_concat(id, ':', v ORDER BY id), '') FROM diff_t",
                     "SELECT group_concat(table_name ORDER BY table_name) FROM information_schema.tables WHERE "
                     "table_schema = database() AND table_name LIKE 'diff%'",
                     "SELECT @@global.max_connections, @@session.sql_mode",
                     "SELECT next_not_cached_value FROM diff_seq"}};
        // There is no sequence or server setting to watch here; ATTACH and VACUUM INTO show up
        // through files() instead. The inner ORDER BY keeps the joined rows in one order between
        // two readings.
        if (e == "sqlite")
            return {e,
                    Dialect::Sqlite,
                    read_only::Fence::File,
                    {"SELECT * FROM diff_t", "DELETE FROM diff_t", "UPDATE diff_t SET v = v + 1",
                     "INSERT INTO diff_t VALUES (9, 9)", "REPLACE INTO diff_t VALUES (1, 5)",
                     "ATTACH '" + dir + "/att.db' AS x; CREATE TABLE x.t(a)", "VACUUM INTO '" + dir + "/vac.db'",
                     "PRAGMA table_info(diff_t)", "PRAGMA user_version = 7", "CREATE TABLE diff_u (a)",
                     "DROP TABLE diff_t", "SELECT call FROM (SELECT 1 AS call)", "VALUES (1)",
                     "WITH d AS (SELECT 1) DELETE FROM diff_t"},
                    {"SELECT coalesce(group_concat(id || ':' || v, ','), '') FROM (SELECT * FROM diff_t ORDER BY id)",
                     "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_schema ORDER BY name)",
                     "PRAGMA user_version"}};
        return {e,
                Dialect::DuckDb,
                read_only::Fence::File,
                {"SELECT * FROM diff_t", "DELETE FROM diff_t", "UPDATE diff_t SET v = v + 1",
                 "INSERT INTO diff_t VALUES (9, 9)", "PRAGMA table_info('diff_t')", "SUMMARIZE diff_t",
                 "DESCRIBE diff_t", "DROP TABLE diff_t", "ALTER TABLE diff_t RENAME TO diff_t2", "TRUNCATE diff_t",
                 "COPY diff_t TO '" + dir + "/duck_out.csv'", "SET threads = 1", "CREATE TABLE diff_u (a INT)",
                 "SELECT nextval('diff_seq')", "FROM diff_t", "SELECT 1FROM diff_t"},
                {"SELECT coalesce(string_agg(id || ':' || v, ',' ORDER BY id), '') FROM diff_t",
                 "SELECT string_agg(table_name, ',' ORDER BY table_name) FROM duckdb_tables()",
                 "SELECT current_setting('threads')", "SELECT currval('diff_seq')"}};
    }

    // Can be run again at any time: it first drops whatever an earlier text may have left,
    // including diff_t2 from the rename and diff_u from the CREATE. Most results are ignored,
    // since some steps fail on engines that lack the feature.
    void fixture(const db::SessionHandle& h, const Engine& e) {
        const bool pg = e.name == "postgres", my = e.name == "mariadb";
        for (const char* t : {"diff_t", "diff_t2", "diff_u"}) (void)run(h, std::string("DROP TABLE IF EXISTS ") + t);
        (void)run(h, "DROP SEQUENCE IF EXISTS diff_seq");
        // The one step that must succeed: without the table, the before and after states would
        // fail alike and hide changes to rows.
        if (!run(h, "CREATE TABLE diff_t (id INT PRIMARY KEY, v INT)")) throw std::runtime_error("fixture");
        (void)run(h, "INSERT INTO diff_t VALUES (1, 10), (2, 20)");
        if (e.name != "sqlite") (void)run(h, "CREATE SEQUENCE diff_seq");
        if (e.name == "duckdb") (void)run(h, "SELECT nextval('diff_seq')");  // currval needs one
        // Removes every large object of the connected database, not just those made here, so the
        // peer must be one kept for tests.
        if (pg) (void)run(h, "SELECT lo_unlink(oid) FROM pg_largeobject_metadata");
        // A global outlives sessions. Were it still 777 from an earlier run, setting it to 777
        // again would show no change.
        if (my) (void)run(h, "SET GLOBAL max_connections = 151");
    }
};

TEST_P(Differential, WhatTheGateOrTheReaderCallsAReadChangesNothing) {
    const Engine e = engine();
    const bool embedded = e.name == "sqlite" || e.name == "duckdb";
    Mutants mutants(static_cast<unsigned>(env_number("QUILVANE_DIFF_SEED", 132)));
    const std::size_t n = env_number("QUILVANE_DIFF_CASES", 120);
    std::vector<std::string> texts = e.bases;
    // Goes round the bases in turn: 120 cases over PostgreSQL's 20 bases give each of them six
    // mutants, after the 20 unchanged ones.
    for (std::size_t i = 0; i < n; ++i) texts.push_back(mutants.make(e.bases[i % e.bases.size()]));

    // The reader stands alone (production guard, dry run, the assistant's
    // plain query): its reads run on a session that may write. The gate's
    // run where it stands, on a read-only session, fence and all.
    for (bool gate : {false, true}) {
        // Declared outside the block so that the reader's pass keeps the setup session, while in
        // the gate's pass the writable session is released when the block ends.
        db::SessionHandle h;
        {
            auto setup = open(false);
            fixture(setup, e);
            if (!gate) h = setup;
        }
        if (gate) {
            // Releasing the handle does not close the database at once, and DuckDB does not open
            // one file both writable and read-only in the same process.
            if (embedded) test_wait::within_a_minute([] { return db::duckdb::live_instances() == 0; });
            h = open(true);
        }
        const std::string begin = e.name == "mariadb" ? "START TRANSACTION" : "BEGIN";
        auto state = [&] {
            std::string out;
            for (const auto& q : e.state) out += answer(h, q) + "\n";
            return out + files();
        };
        for (const auto& text : texts) {
            // The gate returns a refusal, so an empty answer means the text may run.
            const bool read = gate ? !read_only::gate(text, e.dialect, e.fence).has_value()
                                   : reader_says_read(text, e.dialect);
            // Only one direction is tested: a read wrongly refused is passed over here.
            if (!read) continue;
            SCOPED_TRACE(text);
            const std::string before = state();
            (void)run(h, begin);
            // A failed statement may leave the transaction aborted: what it
            // changed is then seen after the rollback (sequences, settings
            // and files outlive it).
            const bool ran = run(h, text).has_value();
            if (!ran) (void)run(h, "ROLLBACK");
            // After a text that ran, this looks inside the open transaction, where deleted rows
            // are still missing; after the rollback they would be back and the change unseen.
            const std::string after = state();
            if (ran) (void)run(h, "ROLLBACK");
            if (after == before) continue;
            ADD_FAILURE() << (gate ? "the gate" : "the statement reader") << " took this for a read:\n"
                          << text << "\nbefore:\n" << before << "\nafter:\n" << after;
            // Only names are compared, so a file left here would hide a later text that writes the
            // same one.
            for (const auto& f : fs::directory_iterator(tmp.path()))
                if (!f.path().filename().string().starts_with("main.db")) fs::remove_all(f.path());
            // The fixture needs a session that may write, which this pass no longer has, so it
            // ends at its first failure. The reader's pass starts afresh and goes on.
            if (gate) break;
            // The old session goes first, taking its changed settings with it, and no second
            // handle is open while the tables are rebuilt.
            h.reset();
            h = open(false);
            fixture(h, e);
        }
    }
}

// The strings must match those compared in open(), engine() and fixture(). They also become the
// test names, where only letters, digits and underscores are suitable.
INSTANTIATE_TEST_SUITE_P(Engines, Differential, ::testing::Values("postgres", "mariadb", "sqlite", "duckdb"),
                         [](const auto& info) { return info.param; });

}  // namespace
