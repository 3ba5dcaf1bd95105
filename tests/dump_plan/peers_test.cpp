// Plans run with Debian's real tools against the harness's servers: a dump
// and its restore per engine, and restored scripts that try to reach this
// machine's shell through the client's own commands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "dump.h"
#include "run_step.h"
#include "support/peers.h"

namespace {

namespace fs = std::filesystem;
using config::ConnectionConfig;
using config::Driver;
using dump::Request;
using dump_test::run;
using dump_test::tools;
using dump_test::unique;

// A refused plan becomes an exception carrying the planner's message, which GoogleTest reports as
// the test's failure. Tests that expect a refusal call dump::plan directly instead.
std::vector<dump::Step> planned(const Request& r, const ConnectionConfig& c, const dump::Toolkit& k,
                                const fs::path& priv) {
    auto steps = dump::plan(r, c, k, priv);
    if (!steps) throw std::runtime_error(steps.error());
    return *steps;
}

// Runs every step; the first failure's output is the result.
std::string run_all(const std::vector<dump::Step>& steps) {
    // An empty result means that all steps exited with 0. Stopping at the first failure matters
    // because steps build on each other: a restore can't work if the step that creates its
    // database failed.
    for (auto& s : steps) {
        auto ran = run(s);
        if (ran.code != 0) return s.label + " exited " + std::to_string(ran.code) + ": " + ran.text;
    }
    return "";
}

// A query through the client, with the environment or arguments of a
// planned step of the same connection.
std::string query(dump::Step base, const fs::path& client, std::vector<std::string> args) {
    // The step is taken by value, so the caller's planned step stays as it was. What isn't
    // replaced here, such as its environment, carries over and makes the query sign in as the
    // planned tool would.
    base.program = client;
    base.args = std::move(args);
    // A planned step may feed a script or write to a file; the query has its SQL in the arguments
    // and its answer is wanted as text.
    base.input.reset();
    base.output.reset();
    auto ran = run(base);
    // Trailing newlines are cut, so "3\n" compares equal to "3". For output that is empty or all
    // newlines, find_last_not_of gives npos, and npos + 1 wraps to 0, which yields an empty
    // string. The "failed: " prefix keeps an error from matching an expected value.
    return ran.code == 0 ? std::string(ran.text.substr(0, ran.text.find_last_not_of('\n') + 1)) : "failed: " + ran.text;
}

// A connection to a peer, its certificate checked.
ConnectionConfig server(Driver d, const peers::Peer& p, config::SslMode mode, const std::string& ca) {
    ConnectionConfig c;
    c.driver = d;
    c.host = p["host"];
    c.port = static_cast<std::uint16_t>(p.port());
    c.user = p["user"];
    c.password = p["password"];
    c.database = p["database"];
    c.ssl_mode = mode;
    c.ssl_root_cert = ca;
    return c;
}

TEST(DumpPeers, SqliteCopyScriptAndSafeRestore) {
    peers::TempDir t;
    const auto k = tools(Driver::Sqlite);
    ConnectionConfig c;
    c.driver = Driver::Sqlite;
    c.path = (t / "shop.db").string();
    // The source database is made by calling sqlite3 directly. The same step later serves as the
    // base for the queries.
    dump::Step sql{.program = k.folder / "sqlite3", .args = {c.path, "create table t(x); insert into t values (1),(2);"}};
    ASSERT_EQ(run(sql).code, 0);

    Request r;
    r.driver = Driver::Sqlite;
    r.file = (t / "copy.db").string();
    ASSERT_EQ(run_all(planned(r, c, k, t.path())), "");
    r.file = (t / "t.sql").string();
    // With a table as scope the dump is an SQL script instead of a copy of the database file, so
    // the two runs cover both restore paths below.
    r.scope = dump::scope::Table{"main", "t"};
    ASSERT_EQ(run_all(planned(r, c, k, t.path())), "");

    // Both kinds of dump restore into an empty database file.
    for (auto from : {"copy.db", "t.sql"}) {
        // Each dump goes into a file of its own, into-copy.db and into-t.sql; in a shared one the
        // script's CREATE TABLE would meet the table already restored from the copy.
        ConnectionConfig target = c;
        target.path = (t / (std::string("into-") + from)).string();
        Request back;
        back.driver = Driver::Sqlite;
        back.restore = true;
        back.file = (t / from).string();
        ASSERT_EQ(run_all(planned(back, target, k, t.path())), "") << from;
        EXPECT_EQ(query(sql, k.folder / "sqlite3", {target.path, "select sum(x) from t"}), "3") << from;
    }

    // A script that tries the shell: sqlite3's safe mode refuses it, and
    // the plan refuses it before that.
    const fs::path marker = t / "shell-ran";
    std::ofstream(t / "evil.sql") << "create table u(x);\n.shell touch '" << marker.string() << "'\n";
    Request evil;
    evil.driver = Driver::Sqlite;
    evil.restore = true;
    evil.file = (t / "evil.sql").string();
    auto refused = dump::plan(evil, c, k, t.path());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Line 2 of ")) << refused.error();
    // The step is written by hand because the plan yields none for this file. With -bail the
    // client stops at the first error and exits with a nonzero code.
    dump::Step safe{.program = k.folder / "sqlite3", .args = {"-bail", "-safe", c.path}, .input = t / "evil.sql"};
    EXPECT_NE(run(safe).code, 0);
    EXPECT_FALSE(fs::exists(marker));
}

TEST(DumpPeers, PostgresDumpAndRestoreOverTls) {
    auto pg = peers::get("postgres");
    peers::TempDir t;
    const auto k = tools(Driver::Postgres);
    ConnectionConfig c = server(Driver::Postgres, pg, config::SslMode::VerifyFull, pg["ssl_root_cert"]);

    const std::string schema = unique("dump_s");
    Request r;
    r.driver = Driver::Postgres;
    r.database = pg["database"];
    r.file = (t / "t.dump").string();
    r.scope = dump::scope::Schema{schema};
    // Made before the schema exists, for its environment and arguments only. The dumps that run
    // are planned anew in the loop.
    auto dump_steps = planned(r, c, k, t.path());
    const fs::path psql = k.folder / "psql";
    // The connection string is the last argument, after the "--", so back() picks it out for the
    // psql queries.
    const std::string dbname = dump_steps[0].args.back();
    // The planned dump asks for read-only transactions; setting up doesn't.
    dump::Step rw = dump_steps[0];
    std::erase_if(rw.env, [](auto& kv) { return kv.first == "PGOPTIONS"; });
    // The apostrophe in the table's name takes quoting through dump and restore. With -q and -t
    // psql prints nothing for these statements, so any text is an error.
    ASSERT_EQ(query(rw, psql,
                    {"--no-psqlrc", "-qtAc",
                     "create schema " + schema + "; create table " + schema +
                         ".\"it's\"(x int); insert into " + schema + ".\"it's\" values (1),(2),(3)",
                     dbname}),
              "");
    // Asked with the unchanged planned step, this shows that the PGOPTIONS setting really reaches
    // the server.
    EXPECT_EQ(query(dump_steps[0], psql, {"--no-psqlrc", "-qtAc", "show default_transaction_read_only", dbname}), "on");

    struct Round {
        dump::PgFormat format;
        const char* file;
    };
    std::vector<std::string> made;
    for (auto [format, file] : {Round{dump::PgFormat::Custom, "t.dump"}, Round{dump::PgFormat::Plain, "t.sql"},
                                Round{dump::PgFormat::Directory, "t.dir"}}) {
        r.pg_format = format;
        r.file = (t / file).string();
        ASSERT_EQ(run_all(planned(r, c, k, t.path())), "") << file;
        Request back;
        back.driver = Driver::Postgres;
        back.database = pg["database"];
        back.restore = true;
        back.create_database = true;
        back.file = r.file;
        // The count of databases made so far goes into the name: dump_r_0_, dump_r_1_ and
        // dump_r_2_ for the three rounds.
        back.target = unique(std::string("dump_r_") + std::to_string(made.size()) + "_");
        made.push_back(back.target);
        auto steps = planned(back, c, k, t.path());
        ASSERT_EQ(steps.size(), 2u);
        // A plain dump is SQL and goes through psql's input, while the other two are archives that
        // pg_restore takes as an argument.
        EXPECT_EQ(steps[1].input.has_value(), format == dump::PgFormat::Plain) << file;
        ASSERT_EQ(run_all(steps), "") << file;
        // The rw step still carries PGDATABASE for the source, but a dbname given in the arguments
        // wins over it, so the sum 1 + 2 + 3 is read from the restored database.
        EXPECT_EQ(query(rw, psql,
                        {"--no-psqlrc", "-qtAc", "select sum(x) from " + schema + ".\"it's\"",
                         dump::pg_dbname(back.target)}),
                  "6")
            << file;
    }
    // The connection goes to the original database, since PostgreSQL refuses to drop the one a
    // session is connected to.
    for (auto& db : made) query(rw, psql, {"--no-psqlrc", "-qtAc", "drop database \"" + db + "\"", dbname});
    query(rw, psql, {"--no-psqlrc", "-qtAc", "drop schema " + schema + " cascade", dbname});
}

TEST(DumpPeers, MariaDbDumpRestoreAndSandbox) {
    auto my = peers::get("mariadb");
    peers::TempDir t;
    const auto k = tools(Driver::MariaDb);
    ConnectionConfig c = server(Driver::MariaDb, my, config::SslMode::VerifyCa, my["ca_cert"]);

    const std::string table = unique("dump_t");
    const std::string target = unique("dump_r");
    Request r;
    r.driver = Driver::MariaDb;
    r.database = my["database"];
    r.file = (t / "t.sql").string();
    r.scope = dump::scope::Table{"", table};
    auto dump_steps = planned(r, c, k, t.path());
    auto sql = [&](const std::string& text, const std::string& db) {
        auto& a = dump_steps[0].args;
        // Everything before --verbose is connection options that dump tool and client share; from
        // there on come dump options the client wouldn't know. Keeping the order also keeps
        // --no-defaults first, where it has to be.
        std::vector<std::string> args(a.begin(), std::ranges::find(a, "--verbose"));
        args.insert(args.end(), {"--batch", "--skip-column-names", "--database=" + db, "--execute=" + text});
        return query(dump_steps[0], k.folder / k.client, args);
    };
    ASSERT_EQ(sql("create table " + table + "(x int); insert into " + table + " values (1),(2),(3)", my["database"]),
              "");
    ASSERT_EQ(run_all(dump_steps), "");

    Request back;
    back.driver = Driver::MariaDb;
    back.database = my["database"];
    back.restore = true;
    back.create_database = true;
    back.file = r.file;
    back.target = target;
    // This runs two steps, creating the target and then loading the script. The query below names
    // the target with --database and so can't be answered from the source table of the same name.
    ASSERT_EQ(run_all(planned(back, c, k, t.path())), "");
    EXPECT_EQ(sql("select sum(x) from " + table, target), "6");

    // The client's own "system" command in a restored script is refused by
    // the plan, before the sandboxed client would refuse it.
    const fs::path marker = t / "system-ran";
    std::ofstream(t / "evil.sql") << "select 1;\nsystem touch '" << marker.string() << "'\nselect 2;\n";
    // The request is used again for the hostile script, and its target exists by now, so no create
    // step is wanted.
    back.create_database = false;
    back.file = (t / "evil.sql").string();
    auto refused = dump::plan(back, c, k, t.path());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Line 2 of ")) << refused.error();
    EXPECT_FALSE(fs::exists(marker));

    sql("drop database " + target, my["database"]);
    sql("drop table " + table, my["database"]);
}

}  // namespace
