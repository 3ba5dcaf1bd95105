// Restored scripts that try this machine's shell and files through a
// client's own commands, where the client has no fence of its own (psql
// without \restrict, mysql without --sandbox, sqlite3 whose safe mode lets
// .trace through), and restores on read-only connections: each refused
// before any tool runs. Each script is also given to the real client
// directly, to show what the refusal kept from happening.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>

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
using dump_test::run_job;
using dump_test::tools;
using dump_test::unique;

ConnectionConfig server(Driver d, const peers::Peer& p) {
    ConnectionConfig c;
    c.id = unique("hostile-");
    c.driver = d;
    c.host = p["host"];
    c.port = static_cast<std::uint16_t>(p.port());
    c.user = p["user"];
    c.password = p["password"];
    c.database = p["database"];
    c.ssl_mode = config::SslMode::Disable;
    return c;
}

std::string answer(dump::Step s) {
    auto ran = dump_test::run(s);
    std::string text = ran.text.substr(0, ran.text.find_last_not_of('\n') + 1);
    return ran.code == 0 ? text : "failed: " + text;
}

dump::Step psql_step(const peers::Peer& pg, const std::string& db) {
    return {.program = "/usr/bin/psql",
            .args = {"--no-psqlrc", "-qtAX", "-h", pg["host"], "-p", pg["port"], "-U", pg["user"], "-d", db},
            .env = {{"PGPASSWORD", pg["password"]}, {"PGSSLMODE", "disable"}}};
}

dump::Step mariadb_step(const peers::Peer& my, const std::string& db) {
    return {.program = "/usr/bin/mariadb",
            .args = {"--no-defaults", "--host=" + my["host"], "--port=" + my["port"], "--user=" + my["user"],
                     "--batch", "--skip-column-names", "--skip-ssl", "--database=" + db},
            .env = {{"MYSQL_PWD", my["password"]}}};
}

std::string sql(dump::Step s, const std::string& text, const char* flag) {
    s.args.push_back(std::string(flag) + text);
    return answer(std::move(s));
}

// A script that would leave `made` behind when its command runs.
struct Hostile {
    std::string text;
    std::uint64_t line;
    std::string command;
    bool runs = true;  // the client given it directly runs the command (tee is off in batch mode)
};

class HostileScripts : public ::testing::Test {
protected:
    peers::TempDir t;
    rt::Runtime runtime;
    fs::path made = t / "made";

    fs::path script(const std::string& text) {
        fs::path p = t / "evil.sql";
        std::ofstream(p) << dump_test_fill(text);
        return p;
    }
    std::string dump_test_fill(std::string text) const {
        for (std::size_t at; (at = text.find("{MADE}")) != std::string::npos;) text.replace(at, 6, made.string());
        return text;
    }

    // Restores each script through the program with toolkit k: refused as
    // `refusal` says, before any tool ran, nothing made. Then, with a direct
    // step, the client itself is given the script to show what the refusal
    // kept from happening.
    void expect_refused(const ConnectionConfig& c, const Request& base, const dump::Toolkit& k,
                        const std::vector<Hostile>& cases,
                        const std::function<std::string(const fs::path&, const Hostile&)>& refusal,
                        const std::optional<dump::Step>& direct) {
        for (const auto& h : cases) {
            SCOPED_TRACE(h.text);
            fs::remove(made);
            fs::path file = script(h.text);
            Request r = base;
            r.file = file.string();
            auto refused = run_job(runtime, c, r, k);
            EXPECT_EQ(refused.outcome, refusal(file, h));
            EXPECT_EQ(refused.log, "");
            EXPECT_FALSE(fs::exists(made));
            if (!direct) continue;
            dump::Step step = *direct;
            step.input = file;
            dump_test::run(step);
            EXPECT_EQ(fs::exists(made), h.runs);
        }
    }
};

Request restore_into(const peers::Peer& p, Driver d) {
    return {.database = p["database"], .target = p["database"], .restore = true, .driver = d};
}

std::string line_of(const fs::path& file, const Hostile& h) {
    return "Line " + std::to_string(h.line) + " of " + file.string();
}

// The refusal where the client has no fence of its own.
auto no_fence(std::string client, std::string fence, std::string advice) {
    return [=](const fs::path& file, const Hostile& h) {
        return line_of(file, h) + " holds the " + client + " command " + h.command + ", and this " + client +
               " has no " + fence + " to keep it from running: restore it with " + advice + ".";
    };
}

// The refusal of a command the client's fence lets through.
auto take_out(std::string client, std::string why) {
    return [=](const fs::path& file, const Hostile& h) {
        return line_of(file, h) + " holds the " + client + " command " + h.command + ", which " + why +
               ": take it out of the script to restore it.";
    };
}

TEST_F(HostileScripts, PsqlWithoutRestrictFollowsTheStringSettings) {
    auto pg = peers::get("postgres");
    dump::Toolkit old = tools(Driver::Postgres);
    old.psql_restrict = false;
    ConnectionConfig c = server(Driver::Postgres, pg);
    const std::vector<Hostile> cases = {
        {"SET standard_conforming_strings = off;\nSELECT '\\'' \\! touch {MADE}\n", 2, "\\!"},
        {"select set_config('standard_conforming_strings', 'off', false);\nSELECT '\\'' \\! touch {MADE}\n", 2, "\\!"},
    };
    expect_refused(c, restore_into(pg, Driver::Postgres), old, cases,
                   no_fence("psql", "\\restrict", "a newer psql"), psql_step(pg, pg["database"]));
}

// psql reads COPY data after any COPY ... FROM STDIN it sends, however
// spelt, and nowhere else: data holding a quote or a comment opener doesn't
// hide the command after it, nor does a table named stdin.
TEST_F(HostileScripts, PsqlWithoutRestrictReadsCopyDataWherePsqlDoes) {
    auto pg = peers::get("postgres");
    dump::Toolkit old = tools(Driver::Postgres);
    old.psql_restrict = false;
    ConnectionConfig c = server(Driver::Postgres, pg);
    const std::string tt = "CREATE TEMP TABLE tt(a text, b text);\n";
    const std::vector<Hostile> cases = {
        {"COPY (SELECT 1) TO STDOUT; WITH stdin AS (SELECT 1) SELECT * FROM stdin;\n\\! touch {MADE}\n\\.\n", 2,
         "\\!"},
        {tt + "COPY tt FROM STDIN;\nit's\tx\n\\.\n\\! touch {MADE}\n", 5, "\\!"},
        {tt + "COPY tt\nFROM stdin;\n$$\tx\n\\.\n\\! touch {MADE}\n", 6, "\\!"},
        {tt + "COPY tt FROM stdin WITH (FORMAT text);\n/*\tx\n\\.\n\\! touch {MADE}\n", 5, "\\!"},
        {tt + "copy tt (a, b) from STDIN (format csv);\n\"\"\"\",x\n\\.\n\\! touch {MADE}\n", 5, "\\!"},
        {tt + "select 1; COPY tt FROM stdin;\nit's\tx\n\\.\n\\! touch {MADE}\n", 5, "\\!"},
    };
    expect_refused(c, restore_into(pg, Driver::Postgres), old, cases,
                   no_fence("psql", "\\restrict", "a newer psql"), psql_step(pg, pg["database"]));
}

TEST_F(HostileScripts, MariaDbWithoutSandboxRefusesTheClientsCommands) {
    auto my = peers::get("mariadb");
    const auto k = tools(Driver::MariaDb);
    dump::Toolkit old = k;
    old.sandbox = false;
    ConnectionConfig c = server(Driver::MariaDb, my);
    const fs::path sourced = t / "sourced.sql";
    std::ofstream(sourced) << "system touch " << made.string() << "\n";
    const std::vector<Hostile> cases = {
        {"select 1;\n\\! touch {MADE}\n", 2, "\\!"},
        {"select 1;\nsystem touch {MADE}\nselect 2;\n", 2, "system"},
        {"select 1;\nsource " + sourced.string() + "\n", 2, "source"},
        {"tee {MADE}\nselect 1;\n", 1, "tee", false},
        {"DELIMITER //\nselect 1 //\nsystem touch {MADE} //\n", 3, "system"},
        {"SET sql_mode = 'NO_BACKSLASH_ESCAPES';\nselect 'a\\';\nsystem touch {MADE}\n-- '\n", 3, "system"},
        {"SELECT 1; --it's\nsystem touch {MADE}\n", 2, "system"},
        // What the client reads as code where a string or a comment seems to go on.
        {"SET sql_mode='ANSI_QUOTES';\nSELECT \"a\\\" \\! touch {MADE}\n\";\n", 2, "\\!"},
        {"/*!40101 SET sql_mode='ANSI' */;\nSELECT \"a\\\" \\! touch {MADE}\n\";\n", 2, "\\!"},
        {"SELECT 1 /*!10000 /* x */ ' */ \\! touch {MADE}\n';\n", 1, "\\!"},
        {"SELECT /*+ ' */ 1 \\! touch {MADE}\n';\n", 1, "\\!"},
        {"SELECT 1 --\x01 ; \\! touch {MADE}\n", 1, "\\!"},
    };
    expect_refused(c, restore_into(my, Driver::MariaDb), old, cases,
                   no_fence("mariadb", "--sandbox", "a newer client"), mariadb_step(my, my["database"]));

    // A real dump, with quotes and backslashes in its data, still restores
    // through the client without --sandbox.
    const std::string table = unique("hostile_t");
    const std::string target = unique("hostile_r");
    ASSERT_EQ(sql(mariadb_step(my, my["database"]),
                  "create table " + table + "(id int primary key, v text); insert into " + table +
                      " values (1, 'it''s'), (2, 'a\\\\'), (3, 'system x; \\\\! y')",
                  "--execute="),
              "");
    const std::string checksum = "select md5(group_concat(id, ':', v order by id)) from " + table;
    const std::string want = sql(mariadb_step(my, my["database"]), checksum, "--execute=");
    Request d{.database = my["database"], .file = (t / "real.sql").string(), .scope = dump::scope::Table{"", table},
              .driver = Driver::MariaDb};
    ASSERT_EQ(run_job(runtime, c, d, k).outcome, "ok");
    Request back{.database = my["database"], .file = d.file, .target = target, .restore = true,
                 .create_database = true, .driver = Driver::MariaDb};
    auto restored = run_job(runtime, c, back, old);
    EXPECT_EQ(restored.outcome, "ok") << restored.log;
    EXPECT_EQ(sql(mariadb_step(my, target), checksum, "--execute="), want);
    sql(mariadb_step(my, my["database"]), "drop database " + target + "; drop table " + table, "--execute=");
}

// --sandbox still lets the client open an editor (whose keys would be the
// rest of the script) and connect to another server: a sandboxed restore
// refuses those, and any other client command, naming its line.
TEST_F(HostileScripts, MariaDbWithSandboxRefusesEditAndConnect) {
    auto my = peers::get("mariadb");
    const auto k = tools(Driver::MariaDb);
    ASSERT_TRUE(k.sandbox);
    ConnectionConfig c = server(Driver::MariaDb, my);
    const std::string header = "/*M!999999\\- enable the sandbox mode */ \n";
    const std::vector<Hostile> cases = {
        {"select 1 \\e\n\x1b\x1b:!touch {MADE}\n", 1, "\\e"},
        {header + "select 1 \\e\n\x1b\x1b:!touch {MADE}\n", 2, "\\e"},
        {"select 1;\nedit\n", 2, "edit"},
        {"\\r " + my["database"] + " 127.0.0.1\nselect 1;\n", 1, "\\r"},
        {header + "select 1;\nconnect " + my["database"] + " 127.0.0.1\n", 3, "connect"},
        {"SELECT 1\\g DELETE FROM t\n", 1, "\\g"},
        {"select 1;\n\\! touch {MADE}\n", 2, "\\!"},
    };
    expect_refused(c, restore_into(my, Driver::MariaDb), k, cases,
                   take_out("mariadb", "could start a program or reach another server"), std::nullopt);
}

// LOAD DATA LOCAL would send a file of this machine to the server: refused
// by the scan, naming its line, whether the client has --sandbox or not,
// and by the client itself, started with --local-infile=0.
TEST_F(HostileScripts, MariaDbRestoresSendNoLocalFile) {
    auto my = peers::get("mariadb");
    const auto k = tools(Driver::MariaDb);
    ASSERT_TRUE(k.sandbox);
    dump::Toolkit old = k;
    old.sandbox = false;
    ConnectionConfig c = server(Driver::MariaDb, my);
    const std::string db = unique("hostile_load");
    ASSERT_EQ(sql(mariadb_step(my, my["database"]), "create database " + db + "; create table " + db + ".t(v text)",
                  "--execute="),
              "");
    const fs::path secret = t / "id_rsa";
    std::ofstream(secret) << "PRIVATE-KEY-BYTES\n";
    fs::path file = script("select 1;\nLOAD DATA LOCAL INFILE '" + secret.string() + "' INTO TABLE t;\n");
    const std::string count = "select count(*) from t";
    Request r{.database = db, .file = file.string(), .target = db, .restore = true, .driver = Driver::MariaDb};
    auto refused = run_job(runtime, c, r, old);
    EXPECT_EQ(refused.outcome, "Line 2 of " + file.string() +
                                   " holds LOAD DATA LOCAL, which would send a file of this machine to the server: "
                                   "take it out of the script to restore it.");
    EXPECT_EQ(sql(mariadb_step(my, db), count, "--execute="), "0");
    auto sandboxed = run_job(runtime, c, r, k);
    EXPECT_EQ(sandboxed.outcome, refused.outcome);
    EXPECT_EQ(sql(mariadb_step(my, db), count, "--execute="), "0");
    // The same client given the script with local files allowed sends it.
    dump::Step direct = mariadb_step(my, db);
    direct.args.push_back("--local-infile=1");
    direct.input = file;
    dump_test::run(direct);
    EXPECT_EQ(sql(mariadb_step(my, db), count, "--execute="), "1");
    sql(mariadb_step(my, my["database"]), "drop database " + db, "--execute=");
}

TEST_F(HostileScripts, SqliteDotCommandsThatWriteFiles) {
    const auto k = tools(Driver::Sqlite);
    ConnectionConfig c;
    c.id = "hostile-lite";
    c.driver = Driver::Sqlite;
    c.path = (t / "shop.db").string();
    std::ofstream(t / "ok.sql") << "create table t(x);\n.bail on\ninsert into t values ('.trace x');\n";
    Request ok{.file = (t / "ok.sql").string(), .restore = true, .driver = Driver::Sqlite};
    ASSERT_EQ(run_job(runtime, c, ok, k).outcome, "ok");

    fs::path file = script("insert into t values (1);\n.trace {MADE}\ninsert into t values (2);\n");
    Request r{.file = file.string(), .restore = true, .driver = Driver::Sqlite};
    auto refused = run_job(runtime, c, r, k);
    EXPECT_EQ(refused.outcome, "Line 2 of " + file.string() +
                                   " holds the sqlite3 command .trace, which could reach this machine's files: take "
                                   "it out of the script to restore it.");
    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(answer({.program = k.folder / "sqlite3", .args = {c.path, "select count(*) from t"}}), "1");
    // Safe mode alone lets it write the file.
    dump::Step direct{.program = k.folder / "sqlite3", .args = {"-bail", "-safe", c.path}, .input = file};
    dump_test::run(direct);
    EXPECT_TRUE(fs::exists(made));
}

// The shell ends a statement at "go" or "/" followed by a comment, and skips
// a "#" line where a statement starts: a dot-command after either is one.
TEST_F(HostileScripts, SqliteDotCommandsAfterGoSlashOrAHashLine) {
    const auto k = tools(Driver::Sqlite);
    ConnectionConfig c;
    c.id = "hostile-lite-go";
    c.driver = Driver::Sqlite;
    c.path = (t / "go.db").string();
    const std::vector<Hostile> cases = {
        {"SELECT 1\ngo -- x\n.trace {MADE}\nSELECT 2;\n", 3, ".trace"},
        {"SELECT 1\n/ /* x */\n.trace {MADE}\nSELECT 2;\n", 3, ".trace"},
        {"# it's\n.trace {MADE}\nSELECT 2;\n", 2, ".trace"},
    };
    expect_refused(c, Request{.restore = true, .driver = Driver::Sqlite}, k, cases,
                   take_out("sqlite3", "could reach this machine's files"),
                   dump::Step{.program = k.folder / "sqlite3", .args = {"-bail", "-safe", c.path}});
}

// A restore started past the window on a read-only connection: refused
// before any tool runs, on each engine; a dump of the same connection runs.
TEST_F(HostileScripts, ReadOnlyConnectionsAreNotRestoredInto) {
    auto pg = peers::get("postgres");
    auto my = peers::get("mariadb");
    const std::string table = unique("ro_made");
    std::ofstream(t / "make.sql") << "create table " << table << "(x int);\n";
    // Databases of their own: a dump of the shared ones meets tables other
    // tests change or drop while it reads them.
    const std::string my_db = unique("ro_db"), pg_db = unique("ro_db");
    ASSERT_EQ(sql(mariadb_step(my, my["database"]),
                  "create database " + my_db + "; create table " + my_db + ".keep(x int)", "--execute="),
              "");
    ASSERT_EQ(sql(psql_step(pg, pg["database"]), "create database " + pg_db, "-c"), "");
    ASSERT_EQ(sql(psql_step(pg, pg_db), "create table keep(x int)", "-c"), "");
    ConnectionConfig lite;
    lite.id = "hostile-ro-lite";
    lite.driver = Driver::Sqlite;
    lite.path = (t / "ro.db").string();
    ASSERT_EQ(answer({.program = "/usr/bin/sqlite3", .args = {lite.path, "create table keep(x)"}}), "");
    struct Engine {
        ConnectionConfig c;
        std::string database;
        std::function<std::string()> tables;
    };
    std::vector<Engine> engines = {
        {server(Driver::Postgres, pg), pg_db,
         [&] { return sql(psql_step(pg, pg_db), "select count(*) from pg_tables where tablename = '" + table + "'", "-c"); }},
        {server(Driver::MariaDb, my), my_db,
         [&] { return sql(mariadb_step(my, my_db), "show tables like '" + table + "'", "--execute="); }},
        {lite, "", [&] { return answer({.program = "/usr/bin/sqlite3", .args = {lite.path, ".tables " + table}}); }},
    };
    const std::vector<std::string> none = {"0", "", ""};
    for (std::size_t i = 0; i < engines.size(); ++i) {
        auto& e = engines[i];
        SCOPED_TRACE(config::to_string(e.c.driver));
        e.c.read_only = true;
        Request r{.database = e.database, .file = (t / "make.sql").string(), .target = e.database, .restore = true,
                  .driver = e.c.driver};
        auto refused = run_job(runtime, e.c, r, tools(e.c.driver));
        EXPECT_EQ(refused.outcome, "The connection is read-only");
        EXPECT_EQ(refused.log, "");
        EXPECT_EQ(e.tables(), none[i]);
        Request d{.database = e.database, .file = (t / ("out" + std::to_string(i) + ".sql")).string(),
                  .sqlite_format = dump::SqliteFormat::Script, .pg_format = dump::PgFormat::Plain,
                  .driver = e.c.driver};
        auto dumped = run_job(runtime, e.c, d, tools(e.c.driver));
        EXPECT_EQ(dumped.outcome, "ok") << dumped.log;
    }
    sql(mariadb_step(my, my["database"]), "drop database " + my_db, "--execute=");
    sql(psql_step(pg, pg["database"]), "drop database " + pg_db, "-c");
}

}  // namespace
