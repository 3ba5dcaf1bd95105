// Whole jobs through the dump task with the real tools against the
// harness's servers: dumps restored into fresh databases and compared by
// checksum, a dump through the sshd peer's tunnel, and the files they leave.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "db/ssh.h"
#include "dump.h"
#include "dump_plan/run_step.h"
#include "job_support.h"
#include "rt/runtime.h"
#include "support/peers.h"

namespace {

namespace fs = std::filesystem;
using config::ConnectionConfig;
using config::Driver;
using dump::Request;
using dump_test::mode_of;
using dump_test::run_job;
using dump_test::tools;
using dump_test::unique;

// Runs complete dump and restore jobs against live servers and local SQLite files, then checks the
// result with queries made outside the job. The usual path is: make a small table under a unique
// name, take a checksum of it, dump it with run_job, restore the file into a new target and ask
// for the checksum again there. The querying helpers start the command line clients directly, so
// setup and comparison don't rely on the connection the job was given. The other cases check that
// a script's own commands are refused, that a tunnel is used, and that an odd table name stays a
// name.
ConnectionConfig server(Driver d, const peers::Peer& p) {
    ConnectionConfig c;
    c.id = unique("dump-");
    c.driver = d;
    c.host = p["host"];
    c.port = static_cast<std::uint16_t>(p.port());
    c.user = p["user"];
    c.password = p["password"];
    c.database = p["database"];
    c.ssl_mode = config::SslMode::Disable;
    return c;
}

// One line of a client's answer, or what went wrong.
std::string answer(dump::Step s) {
    auto ran = dump_test::run(s);
    // Cuts trailing newlines only: "42\n" has its last other character at index 1, so two
    // characters are kept. For output that is empty or all newlines the search gives npos, and
    // npos + 1 wraps to 0, which yields an empty string.
    std::string text = ran.text.substr(0, ran.text.find_last_not_of('\n') + 1);
    // The prefix keeps a failed client from passing for a silent success: setup calls compare the
    // answer with "", and a failure never equals that even when the client printed nothing.
    return ran.code == 0 ? text : "failed: " + text;
}

// The flags leave nothing but the bare value: -q drops command tags such as CREATE TABLE, -t and
// -A drop headers and alignment, so setup SQL that succeeds answers "". The password goes through
// the environment, not the arguments.
std::string psql(const peers::Peer& pg, const std::string& db, const std::string& sql) {
    return answer({.program = "/usr/bin/psql",
                   .args = {"--no-psqlrc", "-qtAX", "-h", pg["host"], "-p", pg["port"], "-U", pg["user"], "-d", db,
                            "-c", sql},
                   .env = {{"PGPASSWORD", pg["password"]}, {"PGSSLMODE", "disable"}}});
}

// Batch mode without column names gives a bare value, comparable as a string. The database is a
// parameter so that one unqualified query can be put to the source and to the restored copy.
std::string mariadb(const peers::Peer& my, const std::string& db, const std::string& sql) {
    return answer({.program = "/usr/bin/mariadb",
                   .args = {"--host=" + my["host"], "--port=" + my["port"], "--user=" + my["user"], "--batch",
                            "--skip-column-names", "--skip-ssl", "--database=" + db, "--execute=" + sql},
                   .env = {{"MYSQL_PWD", my["password"]}}});
}

// Every file under a dump is the owner's alone (folders 0700).
void expect_private(const fs::path& p) {
    if (fs::is_directory(p)) {
        EXPECT_EQ(mode_of(p), 0700u) << p;
        for (auto& e : fs::directory_iterator(p)) expect_private(e.path());
    } else {
        EXPECT_EQ(mode_of(p), 0600u) << p;
    }
}

// googletest builds a new fixture for each test, so no files or runtime carry over from one to the
// next.
class DumpJobs : public ::testing::Test {
protected:
    peers::TempDir t;
    // Declared after the folder and so destroyed before it: the runtime is gone by the time the
    // folder's destructor runs.
    rt::Runtime runtime;
};

TEST_F(DumpJobs, PostgresFormatsRestoreToEqualTables) {
    auto pg = peers::get("postgres");
    const auto k = tools(Driver::Postgres);
    ConnectionConfig c = server(Driver::Postgres, pg);
    const std::string schema = unique("dump2_s");
    // In SQL a null joined to text is null, and string_agg skips nulls, so without coalesce the
    // rows with no label would drop out unnoticed. Row 7 counts as "7:-" and row 8 as "8:row 8".
    // The order by makes the sum independent of how the rows are stored.
    const std::string checksum = "select md5(string_agg(id || ':' || coalesce(label, '-'), ',' order by id)) from " +
                                 schema + ".items";
    ASSERT_EQ(psql(pg, pg["database"],
                   "create schema " + schema + "; create table " + schema +
                       ".items(id int primary key, label text); insert into " + schema +
                       ".items select g, case when g % 7 = 0 then null else 'row ' || g end from generate_series(1, 500) g"),
              "");
    const std::string want = psql(pg, pg["database"], checksum);

    struct Round {
        dump::PgFormat format;
        const char* file;
    };
    std::vector<std::string> made;
    for (auto [format, file] : {Round{dump::PgFormat::Custom, "s.dump"}, Round{dump::PgFormat::Directory, "s.dir"},
                                Round{dump::PgFormat::Plain, "s.sql"}}) {
        const fs::path path = t / file;
        // An existing file others could read is taken over as the owner's.
        if (format != dump::PgFormat::Directory) {
            // The temporary stream closes at the end of this statement, so the old text is on disk
            // before the mode is changed. The directory format is left out because pg_dump makes
            // that folder itself and won't write into one that holds files.
            std::ofstream(path) << "old";
            fs::permissions(path, fs::perms(0644));
        }
        Request r{.database = pg["database"], .file = path.string(), .scope = dump::scope::Schema{schema},
                  .pg_format = format, .driver = Driver::Postgres};
        auto dumped = run_job(runtime, c, r, k);
        ASSERT_EQ(dumped.outcome, "ok") << file << "\n" << dumped.log;
        EXPECT_NE(dumped.log.find("$ pg_dump --verbose"), std::string::npos) << dumped.log;
        expect_private(path);
        EXPECT_GT(dump::output_size(path).value_or(0), 0u) << file;

        // The count of databases made so far goes into the target's name, giving dump2_r0_,
        // dump2_r1_ and dump2_r2_ prefixes for the three formats.
        Request back{.database = pg["database"], .file = path.string(),
                     .target = unique(std::string("dump2_r") + std::to_string(made.size()) + "_"), .restore = true,
                     .create_database = true, .driver = Driver::Postgres};
        // Noted before the restore runs, so the cleanup loop also covers a target whose checksum
        // turns out different.
        made.push_back(back.target);
        auto restored = run_job(runtime, c, back, k);
        ASSERT_EQ(restored.outcome, "ok") << file << "\n" << restored.log;
        // A plain dump is a script that only psql can replay; the custom and directory formats are
        // archives for pg_restore.
        EXPECT_NE(restored.log.find(format == dump::PgFormat::Plain ? "$ psql" : "$ pg_restore"), std::string::npos);
        EXPECT_EQ(psql(pg, back.target, checksum), want) << file;
    }
    // One call per database, made from the server's own one: PostgreSQL can't drop the database a
    // session is connected to, nor drop one inside a transaction, which several statements in one
    // -c would form.
    for (auto& db : made) psql(pg, pg["database"], "drop database \"" + db + "\"");
    psql(pg, pg["database"], "drop schema " + schema + " cascade");
}

// A restored script's psql commands never run: under \restrict with the
// installed psql, and refused beforehand for a psql without it, while an
// ordinary pg_dump script (its \restrict pair, COPY data with backslashes)
// restores whole either way.
TEST_F(DumpJobs, PostgresScriptCommandsNeverRun) {
    auto pg = peers::get("postgres");
    const auto k = tools(Driver::Postgres);
    ASSERT_TRUE(k.psql_restrict);
    // The same installed tools with one flag turned off, which takes the job down the path for a
    // psql that has no \restrict.
    const dump::Toolkit old = [&] {
        dump::Toolkit o = k;
        o.psql_restrict = false;
        return o;
    }();
    ConnectionConfig c = server(Driver::Postgres, pg);

    const fs::path marker = t / "ran";
    const fs::path evil = t / "evil.sql";
    std::ofstream(evil) << "-- a dump\nselect 1;\n\\! id > " << marker.string() << "\n\\unrestrict guess\n\\! id > "
                        << marker.string() << "\n";
    Request r{.database = pg["database"], .file = evil.string(), .target = pg["database"], .restore = true,
              .driver = Driver::Postgres};
    auto restricted = run_job(runtime, c, r, k);
    EXPECT_NE(restricted.outcome, "ok");
    EXPECT_NE(restricted.log.find("backslash commands are restricted"), std::string::npos) << restricted.log;
    auto refused = run_job(runtime, c, r, old);
    EXPECT_EQ(refused.outcome, "Line 3 of " + evil.string() +
                                   " holds the psql command \\!, and this psql has no \\restrict to keep it from "
                                   "running: restore it with a newer psql.");
    // Checked after both runs, so one look covers the restricted psql and the refused script.
    EXPECT_FALSE(fs::exists(marker));

    const std::string schema = unique("dump3_s");
    const std::string checksum = "select md5(string_agg(id || ':' || label, ',' order by id)) from " + schema + ".t";
    // Values that look like commands once dumped: a backslash, a real tab, and a label reading \!
    // id. COPY doubles the backslash, so the third row is written as 3, a tab, then \\! id, and
    // the check for commands has to take it as data.
    ASSERT_EQ(psql(pg, pg["database"],
                   "create schema " + schema + "; create table " + schema + ".t(id int, label text); insert into " +
                       schema + ".t values (1, 'a\\b'), (2, E'tab\\there'), (3, '\\! id')"),
              "");
    const std::string want = psql(pg, pg["database"], checksum);
    Request d{.database = pg["database"], .file = (t / "plain.sql").string(), .scope = dump::scope::Schema{schema},
              .pg_format = dump::PgFormat::Plain, .driver = Driver::Postgres};
    ASSERT_EQ(run_job(runtime, c, d, k).outcome, "ok");
    std::vector<std::string> made;
    // One dump file is restored twice, first under \restrict and then by way of the scan, and both
    // copies must match the source.
    for (const dump::Toolkit* kit : {&k, &old}) {
        Request back{.database = pg["database"], .file = d.file, .target = unique("dump3_r" + std::to_string(made.size()) + "_"), .restore = true,
                     .create_database = true, .driver = Driver::Postgres};
        made.push_back(back.target);
        auto restored = run_job(runtime, c, back, *kit);
        ASSERT_EQ(restored.outcome, "ok") << restored.log;
        EXPECT_EQ(psql(pg, back.target, checksum), want);
    }
    for (auto& db : made) psql(pg, pg["database"], "drop database \"" + db + "\"");
    psql(pg, pg["database"], "drop schema " + schema + " cascade");
}

TEST_F(DumpJobs, PostgresThroughTheSshTunnel) {
    auto pg = peers::get("postgres");
    auto sshd = peers::get("sshd");
    // This setting isn't tied to a connection, so it has to be in place before the job connects
    // and is reset below; otherwise later tests would go on using paths in this test's folder.
    db::ssh::set_known_hosts_files(db::known_hosts::Files{t / "known_hosts", t / "global_known_hosts"});
    ConnectionConfig c = server(Driver::Postgres, pg);
    c.ssh.enabled = true;
    c.ssh.host = sshd["host"];
    c.ssh.port = static_cast<std::uint16_t>(sshd.port());
    c.ssh.user = sshd["user"];
    c.ssh.auth = config::SshAuth::Password;
    c.ssh.secret = sshd["password"];
    const std::string table = unique("dump2_tunnel");
    ASSERT_EQ(psql(pg, pg["database"], "create table " + table + " as select 42 as answer"), "");
    Request r{.database = pg["database"], .file = (t / "t.sql").string(), .scope = dump::scope::Table{"public", table},
              .pg_format = dump::PgFormat::Plain, .driver = Driver::Postgres};
    // Taken just before the job, so that sessions opened earlier don't count towards the one
    // expected below.
    const auto before = db::ssh::sessions_alive();
    auto done = run_job(runtime, c, r, tools(Driver::Postgres));
    // The table and the tunnel are cleared away before the outcome is asserted, because a failing
    // ASSERT returns from the test at once.
    psql(pg, pg["database"], "drop table " + table);
    // The job went through a tunnel of its own, which it leaves open for the connection.
    EXPECT_EQ(db::ssh::sessions_alive(), before + 1);
    db::ssh::close(c.id);
    db::ssh::set_known_hosts_files(std::nullopt);
    ASSERT_EQ(done.outcome, "ok") << done.log;
    std::ifstream in(t / "t.sql");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("CREATE TABLE public." + table), std::string::npos);
    // The tunnel's password must not show up in the job's log.
    EXPECT_EQ(done.log.find(sshd["password"]), std::string::npos);
}

TEST_F(DumpJobs, MariaDbRestoreCreatesTheDatabase) {
    auto my = peers::get("mariadb");
    ConnectionConfig c = server(Driver::MariaDb, my);
    const std::string table = unique("dump2_t"), target = unique("dump2_r");
    // The table name is left unqualified so that the query reads whichever database the client is
    // pointed at. The text summed is "1:one,2:two,3:it's", whose last label also checks that a
    // quote survives the dump script.
    const std::string checksum = "select md5(group_concat(id, ':', label order by id)) from " + table;
    ASSERT_EQ(mariadb(my, my["database"],
                      "create table " + table + "(id int primary key, label varchar(20)); insert into " + table +
                          " values (1, 'one'), (2, 'two'), (3, 'it''s')"),
              "");
    const std::string want = mariadb(my, my["database"], checksum);
    const auto k = tools(Driver::MariaDb);
    Request r{.database = my["database"], .file = (t / "t.sql").string(), .scope = dump::scope::Table{"", table},
              .driver = Driver::MariaDb};
    auto dumped = run_job(runtime, c, r, k);
    ASSERT_EQ(dumped.outcome, "ok") << dumped.log;
    expect_private(t / "t.sql");
    Request back{.database = my["database"], .file = r.file, .target = target, .restore = true,
                 .create_database = true, .driver = Driver::MariaDb};
    auto restored = run_job(runtime, c, back, k);
    EXPECT_EQ(restored.outcome, "ok") << restored.log;
    // Creating the target is logged as a step with its own label, which shows that the job made
    // the database and didn't find it there.
    EXPECT_NE(restored.log.find("\u25B8 Creating database " + target), std::string::npos) << restored.log;
    EXPECT_EQ(mariadb(my, target, checksum), want);
    EXPECT_EQ(restored.log.find(my["password"]), std::string::npos);
    mariadb(my, my["database"], "drop database " + target + "; drop table " + table);
}

TEST_F(DumpJobs, SqliteCopyScriptAndNoShell) {
    const auto k = tools(Driver::Sqlite);
    ConnectionConfig c;
    c.driver = Driver::Sqlite;
    c.path = (t / "shop.db").string();
    auto sqlite = [&](const std::string& db, const std::string& sql) {
        return answer({.program = k.folder / "sqlite3", .args = {db, sql}});
    };
    ASSERT_EQ(sqlite(c.path, "create table t(x, y); insert into t values (1, 'a'), (2, null), (3, 'c');"), "");
    // As in PostgreSQL, a null would make the whole pair null and group_concat would skip it;
    // ifnull keeps the second row as "2:-".
    const std::string checksum = "select group_concat(x || ':' || ifnull(y, '-')) from t";
    const std::string want = sqlite(c.path, checksum);

    for (auto [format, file] : {std::pair{dump::SqliteFormat::Copy, "copy.sqlite"},
                                std::pair{dump::SqliteFormat::Script, "script.sql"}}) {
        Request r{.file = (t / file).string(), .sqlite_format = format, .driver = Driver::Sqlite};
        auto dumped = run_job(runtime, c, r, k);
        ASSERT_EQ(dumped.outcome, "ok") << dumped.log;
        expect_private(t / file);
        // Only the path differs from the source's connection, so the restore goes to a new file
        // and the source stays as it was for the next round.
        ConnectionConfig into = c;
        into.path = (t / (std::string("into-") + file)).string();
        Request back{.file = r.file, .restore = true, .driver = Driver::Sqlite};
        auto restored = run_job(runtime, into, back, k);
        ASSERT_EQ(restored.outcome, "ok") << restored.log;
        EXPECT_EQ(sqlite(into.path, checksum), want) << file;
    }

    // A restored script's .shell line never runs: the script is refused
    // before sqlite3 starts, naming the line.
    const fs::path marker = t / "shell-ran";
    // The first line is valid SQL on purpose: if the script had been run up to the bad line, table
    // u would exist in the database.
    std::ofstream(t / "evil.sql") << "create table u(x);\n.shell touch '" << marker.string() << "'\n";
    Request evil{.file = (t / "evil.sql").string(), .restore = true, .driver = Driver::Sqlite};
    auto refused = run_job(runtime, c, evil, k);
    EXPECT_EQ(refused.outcome, "Line 2 of " + evil.file +
                                   " holds the sqlite3 command .shell, which could reach this machine's files: take "
                                   "it out of the script to restore it.");
    // A step logs its label as it begins, so an empty log means that none began.
    EXPECT_EQ(refused.log, "");
    EXPECT_EQ(sqlite(c.path, ".tables u"), "");
    EXPECT_FALSE(fs::exists(marker));
}

// A table named like an option is dumped as the table it is: its name
// reaches mariadb-dump as an operand, never as --result-file.
TEST_F(DumpJobs, MariaDbNamesThatLookLikeOptionsAreOperands) {
    auto my = peers::get("mariadb");
    ConnectionConfig c = server(Driver::MariaDb, my);
    const fs::path elsewhere = t / "elsewhere.sql";
    const std::string table = "--result-file=" + elsewhere.string();
    // MariaDB allows 64 characters in a table name and the option text takes 14, which leaves 50
    // for the path. A longer temporary folder stops the test here, before a table has been made.
    ASSERT_LE(table.size(), 64u);
    // The backticks are needed because the name holds hyphens, slashes and an equals sign.
    ASSERT_EQ(mariadb(my, my["database"],
                      "create table `" + table + "`(id int primary key, label varchar(20)); insert into `" + table +
                          "` values (7, 'seven')"),
              "");
    Request r{.database = my["database"], .file = (t / "chosen.sql").string(), .scope = dump::scope::Table{"", table},
              .driver = Driver::MariaDb};
    auto dumped = run_job(runtime, c, r, tools(Driver::MariaDb));
    // Dropped before the first ASSERT on the dump, so a failed job doesn't leave the table behind.
    mariadb(my, my["database"], "drop table `" + table + "`");
    ASSERT_EQ(dumped.outcome, "ok") << dumped.log;
    // Had the name been read as an option, the dump would have gone to this file instead of the
    // chosen one.
    EXPECT_FALSE(fs::exists(elsewhere));
    std::ifstream in(t / "chosen.sql");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("CREATE TABLE `" + table + "`"), std::string::npos) << text;
    EXPECT_NE(text.find("(7,'seven')"), std::string::npos) << text;
}

}  // namespace
