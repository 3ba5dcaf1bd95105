// The planner: its common checks in order, and the steps it makes per
// engine, direction, scope and format, compared field by field as text.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "dump.h"
#include "plan_support.h"
#include "support/peers.h"

namespace {

using config::ConnectionConfig;
using config::Driver;
using config::SslMode;
using dump::Content;
using dump::Request;
using dump::Toolkit;
using dump_test::fill;
using dump_test::render;
namespace scope = dump::scope;

// Makes the parent folders first, so a test can write to a nested path at once. The bytes come as
// a string_view, so embedded NULs are written too, provided the caller gave the length.
void write(const std::filesystem::path& p, std::string_view bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Members are initialised in the order declared: home and priv are built from tmp, and env from
// home, so tmp has to stay first. It is also destroyed last, after everything that refers to its
// folder.
struct Fixture {
    peers::TempDir tmp;
    std::filesystem::path home = tmp / "home";
    // The lookup finds no variable whatever the name, so the environment of the machine running
    // the tests can't change a plan.
    db::credentials::Env env{home, [](std::string_view) { return std::optional<std::string>(); }};
    std::filesystem::path priv = tmp / "private";

    Fixture() {
        // The archive is recognised by its leading PGDMP, so these few bytes are enough for the
        // planner to choose pg_restore.
        write(tmp / "in.pgc", "PGDMP\x01\x0e");
        write(tmp / "in.sql", "select 1;\n");
        write(tmp / "cmd.sql", "select 1;\nselect 2; \\! id\n");
        write(tmp / "nul.sql", std::string("select 1;\ndelete from t\0 where a = 1;\n", 38));
        // Fifteen characters of header text, the NUL that belongs to the header, and four more
        // bytes make 20.
        write(tmp / "copy.db", std::string("SQLite format 3\0rest", 20));
        write(tmp / "in.bacpac", "PK");
        write(home / "in.sql", "select 1;\n");
    }
    // Expected texts are written with {T} for the temporary folder and {H} for the home folder
    // inside it, since both paths change from run to run.
    std::string text(const std::string& s) const { return fill(s, {{"{T}", tmp.path().string()}, {"{H}", home.string()}}); }
};

// Made-up tools: planning only puts these paths and names into steps, so nothing has to be
// installed. Every driver without a case of its own gets the MySQL tools unless mariadb is set,
// which lets a case pair a server with the other family's tools. DuckDB and MongoDB land there
// too, but their requests are refused before a tool matters.
Toolkit kit(Driver d, bool mariadb = false, bool sandbox = false) {
    switch (d) {
    case Driver::Postgres: return {"/pg/bin", "15.4", "pg_dump", "pg_restore", "psql"};
    case Driver::Sqlite: return {"/lite", "3.40.1", "sqlite3", "sqlite3", "sqlite3"};
    case Driver::MsSql: return {"/sqlpackage", "162.1", "sqlpackage", "sqlpackage", "sqlpackage"};
    case Driver::Oracle: return {"/oracle", "", "expdp", "impdp", "impdp"};
    default:
        if (mariadb) return {"/my", "10.19", "mariadb-dump", "mariadb", "mariadb", true, sandbox};
        return {"/my", "8.0.36", "mysqldump", "mysql", "mysql", false, sandbox};
    }
}

// The defaults that each case starts from. Host and user have spaces around them, and the expected
// texts show them trimmed; the path starts with ~/ and is expected under the home folder. The port
// is 5432 for all drivers, so cases for other servers set their own.
ConnectionConfig conn(Driver d) {
    ConnectionConfig c;
    c.driver = d;
    c.host = " db.example.com ";
    c.port = 5432;
    c.user = " ann ";
    c.password = "s3cret";
    c.database = "sales";
    c.path = "~/shop.db";
    c.connect_timeout_secs = 10;
    return c;
}

// One row of the table test. The setup changes a default request, connection and toolkit, and want
// is the whole rendered plan or, for a refusal, "error: " and the message.
struct Case {
    const char* name;
    Driver driver;
    std::function<void(Request&, ConnectionConfig&, Toolkit&)> setup;
    std::string want;
};

// The environment of an unchanged conn(). The rendered text lists variables in the order of the
// step, so these tests fix the order as well as the values.
const std::string pg_env =
    "env: PGHOST=db.example.com PGPORT=5432 PGUSER=ann PGPASSWORD=s3cret PGDATABASE=sales PGAPPNAME=Quilvane "
    "PGCONNECT_TIMEOUT=10 PGSSLMODE=prefer PGCHANNELBINDING=prefer";
// PGPASSWORD is in this list although pg_env sets it: the inherited value is to go, and the step's
// own to stay. Whoever runs a step therefore has to remove variables before adding the new ones.
const std::string pg_remove = "env_remove: PGSERVICE PGSERVICEFILE PGPASSWORD PGPASSFILE";

std::vector<Case> postgres_cases() {
    return {
        {"custom dump of a database, file under ~/, read-only options", Driver::Postgres,
         [](Request& r, ConnectionConfig&, Toolkit&) { r.file = " ~/out/sales.dump "; },
         "label: Dumping sales to {H}/out/sales.dump\nprogram: /pg/bin/pg_dump\n"
         "args: [--verbose] [--format=c] [--file={H}/out/sales.dump] [--] [dbname='sales']\n" +
             pg_env + " PGOPTIONS=-c default_transaction_read_only=on\n" + pg_remove},
        {"directory dump of a schema, structure only, no owner, clean", Driver::Postgres,
         [](Request& r, ConnectionConfig&, Toolkit&) {
             // No leading ~/ here, so the path is used as given, and for the directory format it
             // names a folder.
             r.file = "/tmp/out";
             r.pg_format = dump::PgFormat::Directory;
             // pg_dump reads --schema as a pattern. In double quotes the name is taken literally,
             // with inner quotes doubled: Sales "Q" becomes "Sales ""Q""".
             r.scope = scope::Schema{"Sales \"Q\""};
             r.content = Content::StructureOnly;
             // Each flag stands for two options: no_owner also adds --no-privileges, and clean
             // also adds --if-exists.
             r.no_owner = r.clean = true;
         },
         "label: Dumping schema Sales \"Q\" to /tmp/out\nprogram: /pg/bin/pg_dump\n"
         "args: [--verbose] [--format=d] [--file=/tmp/out] [--schema-only] [--no-owner] [--no-privileges] [--clean] "
         "[--if-exists] [--schema=\"Sales \"\"Q\"\"\"] [--] [dbname='sales']\n" +
             pg_env + " PGOPTIONS=-c default_transaction_read_only=on\n" + pg_remove},
        {"plain table dump, data only drops clean, odd database name, tunnel, TLS files", Driver::Postgres,
         [](Request& r, ConnectionConfig& c, Toolkit&) {
             r.file = "/tmp/t.sql";
             // The name appears in two forms. In the dbname argument, a connection string, the
             // quote and the backslash are escaped with backslashes; in PGDATABASE it is plain,
             // since a variable's value isn't parsed.
             r.database = "o'b\\x";
             r.pg_format = dump::PgFormat::Plain;
             r.scope = scope::Table{"pub\"lic", "orders"};
             r.content = Content::DataOnly;
             // Expected to have no effect: a dump of data alone holds no objects to drop, and
             // pg_dump rejects --clean with --data-only.
             r.clean = true;
             // With no password PGPASSWORD is left out rather than set empty, while it remains in
             // the list of variables to remove.
             c.password.clear();
             // The tunnel changes only where the connection goes: PGHOSTADDR and PGPORT point at
             // the local end, while PGHOST keeps the server's name. verify-full compares the
             // certificate with PGHOST, so it would fail if that were 127.0.0.1.
             c.tunnel_port = 6000;
             // The connection's own options are trimmed and kept, with the read-only setting added
             // after them in the same variable.
             c.options = " -c search_path=x ";
             c.ssl_mode = SslMode::VerifyFull;
             c.ssl_root_cert = " ~/ca.pem ";
             c.ssl_client_cert = "/certs/c.pem";
             c.ssl_client_key = "~/k.pem";
             c.direct_tls = true;
             c.target_session = config::TargetSession::ReadWrite;
             c.channel_binding = config::ChannelBinding::Require;
             // A blank name leaves out PGAPPNAME, and the zero timeout on the next line leaves out
             // PGCONNECT_TIMEOUT.
             c.application_name = "  ";
             c.connect_timeout_secs = 0;
         },
         "label: Dumping table pub\"lic.orders to /tmp/t.sql\nprogram: /pg/bin/pg_dump\n"
         "args: [--verbose] [--format=p] [--file=/tmp/t.sql] [--data-only] [--table=\"pub\"\"lic\".\"orders\"] "
         "[--] [dbname='o\\'b\\\\x']\n"
         "env: PGHOST=db.example.com PGHOSTADDR=127.0.0.1 PGPORT=6000 PGUSER=ann PGDATABASE=o'b\\x "
         "PGSSLMODE=verify-full PGSSLROOTCERT={H}/ca.pem PGSSLCERT=/certs/c.pem PGSSLKEY={H}/k.pem "
         "PGSSLNEGOTIATION=direct PGTARGETSESSIONATTRS=read-write PGCHANNELBINDING=require "
         "PGOPTIONS=-c search_path=x -c default_transaction_read_only=on\n" +
             pg_remove},
        {"tar dump of a table without a schema name", Driver::Postgres,
         [](Request& r, ConnectionConfig& c, Toolkit&) {
             r.file = "/tmp/t.tar";
             r.pg_format = dump::PgFormat::Tar;
             r.scope = scope::Table{"", "orders"};
             c.ssl_mode = SslMode::Disable;
             // Direct TLS has no meaning when TLS is off, so no PGSSLNEGOTIATION is expected;
             // libpq rejects direct negotiation with the weaker ssl modes.
             c.direct_tls = true;
         },
         "label: Dumping table orders to /tmp/t.tar\nprogram: /pg/bin/pg_dump\n"
         "args: [--verbose] [--format=t] [--file=/tmp/t.tar] [--table=\"\".\"orders\"] [--] [dbname='sales']\n"
         "env: PGHOST=db.example.com PGPORT=5432 PGUSER=ann PGPASSWORD=s3cret PGDATABASE=sales PGAPPNAME=Quilvane "
         "PGCONNECT_TIMEOUT=10 PGSSLMODE=disable PGCHANNELBINDING=prefer PGOPTIONS=-c default_transaction_read_only=on\n" +
             pg_remove},
        {"archive restore with a create step first, on the window's database", Driver::Postgres,
         [](Request& r, ConnectionConfig&, Toolkit&) {
             r.restore = true;
             r.file = "{T}/in.pgc";
             // The outer spaces go, the inner quotes stay. As an SQL identifier the name becomes
             // "new ""db""", in the connection string it needs no change inside the single quotes,
             // and the label shows it plain.
             r.target = " new \"db\" ";
             // The create step connects to sales, because the target doesn't exist yet, and is a
             // step of its own because CREATE DATABASE can't run inside the transaction that the
             // restore uses.
             r.create_database = true;
             r.clean = r.no_owner = true;
             // Drops --clean as in a dump, while --no-owner and --no-privileges remain.
             // --single-transaction appears without being set here, so it is on by default.
             r.content = Content::DataOnly;
         },
         "label: Creating database new \"db\"\nprogram: /pg/bin/psql\n"
         "args: [--no-psqlrc] [--set=ON_ERROR_STOP=1] [--command=CREATE DATABASE \"new \"\"db\"\"\"] [--] [dbname='sales']\n" +
             pg_env + "\n" + pg_remove +
             "\n--\nlabel: Restoring {T}/in.pgc into new \"db\"\nprogram: /pg/bin/pg_restore\n"
             "args: [--verbose] [--exit-on-error] [--data-only] [--no-owner] [--no-privileges] [--single-transaction] "
             "[--dbname=dbname='new \"db\"'] [--] [{T}/in.pgc]\n"
             "env: PGHOST=db.example.com PGPORT=5432 PGUSER=ann PGPASSWORD=s3cret PGDATABASE=new \"db\" "
             "PGAPPNAME=Quilvane PGCONNECT_TIMEOUT=10 PGSSLMODE=prefer PGCHANNELBINDING=prefer\n" +
             pg_remove},
        {"script restore through psql's input, options not applied", Driver::Postgres,
         [](Request& r, ConnectionConfig&, Toolkit&) {
             r.restore = true;
             r.file = "{T}/in.sql";
             r.target = "sales";
             // Turns off the default --single-transaction. The two flags after it leave no trace
             // in the arguments: psql just runs the script and has no such options.
             r.single_transaction = false;
             r.clean = r.no_owner = true;
         },
         "label: Restoring {T}/in.sql into sales\nprogram: /pg/bin/psql\n"
         "args: [--no-psqlrc] [--set=ON_ERROR_STOP=1] [--echo-errors] [--] [dbname='sales']\n" +
             pg_env + "\n" + pg_remove + "\ninput: {T}/in.sql\nscript: pair left out"},
        {"a psql with \\restrict runs the script under it", Driver::Postgres,
         [](Request& r, ConnectionConfig&, Toolkit& t) {
             // The file holds a psql command, yet the plan is accepted, because the step is marked
             // as restricted and psql itself will refuse the command.
             t.psql_restrict = true;
             r.restore = true;
             r.file = "{T}/cmd.sql";
             r.target = "sales";
         },
         "label: Restoring {T}/cmd.sql into sales\nprogram: /pg/bin/psql\n"
         "args: [--no-psqlrc] [--set=ON_ERROR_STOP=1] [--echo-errors] [--single-transaction] [--] [dbname='sales']\n" +
             pg_env + "\n" + pg_remove + "\ninput: {T}/cmd.sql\nscript: restricted"},
        {"a psql without it refuses a script holding a command", Driver::Postgres,
         [](Request& r, ConnectionConfig&, Toolkit&) {
             r.restore = true;
             // The same file as in the case before, with the toolkit unchanged: now the planner is
             // the one that has to find the command, and it reports the line.
             r.file = "{T}/cmd.sql";
             r.target = "sales";
         },
         "error: Line 2 of {T}/cmd.sql holds the psql command \\!, and this psql has no \\restrict to keep it from "
         "running: restore it with a newer psql."},
        // psql reads a line as a C string: a NUL would end the DELETE there.
        {"a script holding a NUL is refused, under \\restrict too", Driver::Postgres,
         [](Request& r, ConnectionConfig&, Toolkit& t) {
             // Set to show that \restrict doesn't lift this check: it limits commands, but not how
             // a line is read.
             t.psql_restrict = true;
             r.restore = true;
             r.file = "{T}/nul.sql";
             r.target = "sales";
         },
         "error: Line 2, column 14 of {T}/nul.sql holds a NUL character, where the client would stop reading the "
         "line: take it out of the script to restore it."},
    };
}

// Removed in every case, also where no password is set, so that one left in the caller's
// environment is never sent to the server.
const std::string my_remove = "env_remove: MYSQL_PWD";

std::vector<Case> mysql_cases() {
    // The connection part shared by most cases. --no-defaults comes first because the MySQL and
    // MariaDB programs accept it only as the first argument.
    const std::string base = "[--no-defaults] [--host=db.example.com] [--port=3306] [--user=ann] [--protocol=TCP] "
                             "[--default-character-set=utf8mb4]";
    // Setups run after this function has returned, so they capture this helper by value; a
    // reference to it would dangle by then.
    auto port = [](ConnectionConfig& c) { c.port = 3306; };
    return {
        {"MySQL tools dump a MySQL database with routines, TLS files", Driver::MySql,
         [=](Request& r, ConnectionConfig& c, Toolkit&) {
             port(c);
             r.file = "/tmp/s.sql";
             // Require becomes --ssl-mode=REQUIRED, the form of the MySQL tools. The CA path is
             // expanded and the key path trimmed; no client certificate is set, so no --ssl-cert
             // appears. The password travels in MYSQL_PWD, which keeps it out of the argument
             // list.
             c.ssl_mode = SslMode::Require;
             c.ssl_root_cert = "~/ca.pem";
             c.ssl_client_key = " /k.pem ";
         },
         "label: Dumping sales to /tmp/s.sql\nprogram: /my/mysqldump\nargs: " + base +
             " [--ssl-mode=REQUIRED] [--ssl-ca={H}/ca.pem] [--ssl-key=/k.pem] [--verbose] [--single-transaction] "
             "[--no-tablespaces] [--result-file=/tmp/s.sql] [--set-gtid-purged=OFF] [--routines] [--events] [--] [sales]\n"
             "env: MYSQL_PWD=s3cret\n" +
             my_remove},
        {"MySQL tools on a MariaDB server, data only: no routines", Driver::MariaDb,
         [=](Request& r, ConnectionConfig& c, Toolkit&) {
             port(c);
             r.file = "/tmp/s.sql";
             // Data alone means no table definitions, triggers, routines or events, so --routines
             // and --events disappear, although they are on by default.
             r.content = Content::DataOnly;
             c.ssl_mode = SslMode::Disable;
             // Not passed on, since with TLS disabled there is no certificate to check. The case
             // also expects --column-statistics=0: mysqldump 8 otherwise asks for statistics that
             // a MariaDB server doesn't have.
             c.ssl_root_cert = "/ca.pem";
         },
         "label: Dumping sales to /tmp/s.sql\nprogram: /my/mysqldump\nargs: " + base +
             " [--ssl-mode=DISABLED] [--verbose] [--single-transaction] [--no-tablespaces] [--result-file=/tmp/s.sql] "
             "[--set-gtid-purged=OFF] [--column-statistics=0] [--no-create-info] [--skip-triggers] [--] [sales]\n"
             "env: MYSQL_PWD=s3cret\n" +
             my_remove},
        {"MariaDB tools through a tunnel dump one table, structure only", Driver::MySql,
         [=](Request& r, ConnectionConfig& c, Toolkit& t) {
             // The tools decide the spelling of the options, not the driver: for this MySQL
             // connection TLS is asked for with --ssl and --ssl-verify-server-cert, and the
             // MySQL-only --set-gtid-purged is absent.
             t = kit(Driver::MariaDb, true);
             r.file = "/tmp/o.sql";
             r.scope = scope::Table{"sales", "orders"};
             r.content = Content::StructureOnly;
             // Host and port are both replaced by the tunnel's local end, which is why this case
             // doesn't need to set the server's port.
             c.tunnel_port = 7000;
             c.ssl_mode = SslMode::VerifyFull;
         },
         "label: Dumping table orders to /tmp/o.sql\nprogram: /my/mariadb-dump\n"
         "args: [--no-defaults] [--host=127.0.0.1] [--port=7000] [--user=ann] [--protocol=TCP] "
         "[--default-character-set=utf8mb4] [--ssl] [--ssl-verify-server-cert] [--verbose] [--single-transaction] "
         "[--no-tablespaces] [--result-file=/tmp/o.sql] [--no-data] [--] [sales] [orders]\n"
         "env: MYSQL_PWD=s3cret\n" +
             my_remove},
        {"MariaDB tools, a schema dumps the whole database", Driver::MariaDb,
         [=](Request& r, ConnectionConfig& c, Toolkit& t) {
             port(c);
             t = kit(Driver::MariaDb, true);
             r.file = "/tmp/s.sql";
             r.scope = scope::Schema{"other"};
             // Takes out both --routines and --events. The default TLS mode shows here as --ssl
             // with the certificate check switched off.
             r.routines = false;
         },
         "label: Dumping schema other to /tmp/s.sql\nprogram: /my/mariadb-dump\nargs: " + base +
             " [--ssl] [--skip-ssl-verify-server-cert] [--verbose] [--single-transaction] [--no-tablespaces] "
             "[--result-file=/tmp/s.sql] [--] [sales]\n"
             "env: MYSQL_PWD=s3cret\n" +
             my_remove},
        {"restore with a create step; sandboxed client; no password", Driver::MariaDb,
         [=](Request& r, ConnectionConfig& c, Toolkit& t) {
             port(c);
             t = kit(Driver::MariaDb, true, true);
             // The create step has no --database, as the target isn't there yet, and no --sandbox,
             // as it runs a statement the planner wrote and not a script.
             r.restore = r.create_database = true;
             r.file = "{T}/in.sql";
             // Trimmed, then written in two ways: the backtick is doubled inside the SQL
             // identifier but left alone in --database, which takes the plain name.
             r.target = " we`ird ";
             // The steps then have no environment of their own at all, only the removal of
             // MYSQL_PWD.
             c.password.clear();
             c.ssl_mode = SslMode::VerifyCa;
         },
         "label: Creating database we`ird\nprogram: /my/mariadb\nargs: " + base +
             " [--ssl] [--ssl-verify-server-cert] [--local-infile=0] [--execute=CREATE DATABASE `we``ird`]\n" +
             my_remove + "\n--\nlabel: Restoring {T}/in.sql into we`ird\nprogram: /my/mariadb\nargs: " + base +
             " [--ssl] [--ssl-verify-server-cert] [--local-infile=0] [--sandbox] [" + std::string(dump::kMyEscapesOn) +
             "] [--database=we`ird]\n" + my_remove +
             "\ninput: {T}/in.sql"},
        {"a client without --sandbox starts without NO_BACKSLASH_ESCAPES, as the script was read", Driver::MySql,
         [=](Request& r, ConnectionConfig& c, Toolkit&) {
             // Differs from the sandboxed case in the missing --sandbox only. The option from
             // kMyEscapesOn is expected in both, because the reader's idea of where a string ends
             // holds only if the client treats backslashes alike.
             port(c);
             r.restore = true;
             r.file = "{T}/in.sql";
             r.target = "sales";
             c.ssl_mode = SslMode::VerifyCa;
         },
         "label: Restoring {T}/in.sql into sales\nprogram: /my/mysql\nargs: " + base +
             " [--ssl-mode=VERIFY_CA] [--local-infile=0] [" + std::string(dump::kMyEscapesOn) + "] [--database=sales]\nenv: MYSQL_PWD=s3cret\n" + my_remove +
             "\ninput: {T}/in.sql"},
        {"a script holding a NUL is refused, with --sandbox too", Driver::MariaDb,
         [=](Request& r, ConnectionConfig& c, Toolkit& t) {
             port(c);
             // The sandbox blocks commands but doesn't change how a line is read, so the NUL is
             // refused all the same.
             t.sandbox = true;
             r.restore = true;
             r.file = "{T}/nul.sql";
             r.target = "sales";
         },
         "error: Line 2, column 14 of {T}/nul.sql holds a NUL character, where the client would stop reading the "
         "line: take it out of the script to restore it."},
    };
}

std::vector<Case> sqlite_cases() {
    return {
        {"database copy with .backup, timeout floor", Driver::Sqlite,
         [](Request& r, ConnectionConfig& c, Toolkit&) {
             r.file = "/tmp/copy.db";
             // Without effect here: .backup copies the database file as a whole and can't leave
             // out the rows.
             r.content = Content::StructureOnly;
             // Zero would make sqlite3 give up at once on a locked database, so the timeout is
             // raised to 1000 ms. The next case raises 500 in the same way, while 2500 further
             // down is kept.
             c.busy_timeout_ms = 0;
         },
         "label: Dumping {H}/shop.db to /tmp/copy.db\nprogram: /lite/sqlite3\n"
         "args: [-bail] [-readonly] [-cmd] [.timeout 1000] [{H}/shop.db] [.backup '/tmp/copy.db']"},
        {"a path with an apostrophe is quoted for the dot-command", Driver::Sqlite,
         [](Request& r, ConnectionConfig& c, Toolkit&) {
             // A path is normally put in single quotes, which have no escape in a dot-command. One
             // with an apostrophe goes into double quotes instead, where each quote and backslash
             // gets a backslash before it.
             r.file = "/tmp/it's \"x\"\\.db";
             c.busy_timeout_ms = 500;
         },
         "label: Dumping {H}/shop.db to /tmp/it's \"x\"\\.db\nprogram: /lite/sqlite3\n"
         "args: [-bail] [-readonly] [-cmd] [.timeout 1000] [{H}/shop.db] [.backup \"/tmp/it's \\\"x\\\"\\\\.db\"]"},
        {"schema script of a schema scope", Driver::Sqlite,
         [](Request& r, ConnectionConfig& c, Toolkit&) {
             r.file = "/tmp/s.sql";
             r.scope = scope::Schema{"main"};
             // With structure only, a script dump is made by .schema. sqlite3 prints it to its
             // standard output, so the step names the file as its output and not among the
             // arguments.
             r.sqlite_format = dump::SqliteFormat::Script;
             r.content = Content::StructureOnly;
             c.busy_timeout_ms = 2500;
         },
         "label: Dumping {H}/shop.db to /tmp/s.sql\nprogram: /lite/sqlite3\n"
         "args: [-bail] [-readonly] [-cmd] [.timeout 2500] [{H}/shop.db] [.schema]\noutput: /tmp/s.sql"},
        {"data of one table", Driver::Sqlite,
         [](Request& r, ConnectionConfig&, Toolkit&) {
             r.file = "/tmp/t.sql";
             // No format is set, yet a script results, since .backup can't copy a single table.
             // The name is quoted by the same rule as a path.
             r.scope = scope::Table{"main", "it's"};
             r.content = Content::DataOnly;
         },
         "label: Dumping table it's to /tmp/t.sql\nprogram: /lite/sqlite3\n"
         "args: [-bail] [-readonly] [-cmd] [.timeout 5000] [{H}/shop.db] [.dump --data-only \"it's\"]\n"
         "output: /tmp/t.sql"},
        {"a database file is restored with .restore", Driver::Sqlite,
         [](Request& r, ConnectionConfig&, Toolkit&) {
             r.restore = true;
             // The file is known as a database by its content. Neither -readonly nor -safe
             // appears: the target must be written to, and .restore is the planner's own command.
             r.file = "{T}/copy.db";
         },
         "label: Restoring {T}/copy.db into {H}/shop.db\nprogram: /lite/sqlite3\n"
         "args: [-bail] [-cmd] [.timeout 5000] [{H}/shop.db] [.restore '{T}/copy.db']"},
        {"a script is fed in safe mode", Driver::Sqlite,
         [](Request& r, ConnectionConfig&, Toolkit&) {
             r.restore = true;
             // Fed through standard input, and with -safe, because here the commands come from the
             // file and not from the planner.
             r.file = "{T}/in.sql";
         },
         "label: Restoring {T}/in.sql into {H}/shop.db\nprogram: /lite/sqlite3\n"
         "args: [-bail] [-safe] [-cmd] [.timeout 5000] [{H}/shop.db]\ninput: {T}/in.sql"},
        {"a script holding a NUL is refused", Driver::Sqlite,
         [](Request& r, ConnectionConfig&, Toolkit&) {
             r.restore = true;
             r.file = "{T}/nul.sql";
         },
         "error: Line 2, column 14 of {T}/nul.sql holds a NUL character, where the client would stop reading the "
         "line: take it out of the script to restore it."},
        {"no database file", Driver::Sqlite,
         [](Request& r, ConnectionConfig& c, Toolkit&) {
             r.file = "/tmp/x.db";
             // Only spaces, which counts as no path. Without this check sqlite3 would be started
             // without a usable database name.
             c.path = "  ";
         },
         "error: The connection has no database file"},
        {"a database file sqlite3 would take for an option", Driver::Sqlite,
         [](Request& r, ConnectionConfig& c, Toolkit&) {
             r.file = "/tmp/x.sql";
             r.sqlite_format = dump::SqliteFormat::Script;
             // The leading space shows that the check looks at the trimmed path; on the raw text
             // the dash wouldn't be first.
             c.path = " -init=x.db";
         },
         "error: The database file -init=x.db starts with \"-\", which sqlite3 would take for an option: give its "
         "full path in the connection"},
    };
}

std::vector<Case> mssql_cases() {
    return {
        {"export with the password quoted in the connection string", Driver::MsSql,
         [](Request& r, ConnectionConfig& c, Toolkit&) {
             r.file = "/tmp/s.bacpac";
             // The leading space is part of the name and is kept. A connection string drops spaces
             // around a bare value, so the name is put in quotes; the label shows it as two spaces
             // after "Dumping".
             r.database = " sales";
             c.port = 1433;
             // The semicolon would end the value early, so it is quoted, and the quote inside is
             // doubled: p;w"d becomes "p;w""d".
             c.password = "p;w\"d";
             // Require means encrypted but unchecked, hence Encrypt=True together with
             // TrustServerCertificate=True.
             c.ssl_mode = SslMode::Require;
         },
         "label: Dumping  sales to /tmp/s.bacpac\nprogram: /sqlpackage/sqlpackage\n"
         "args: [/Action:Export] [/TargetFile:/tmp/s.bacpac] [/SourceConnectionString:Server=tcp:db.example.com,1433;"
         "Initial Catalog=\" sales\";User ID=ann;Password=\"p;w\"\"d\";Encrypt=True;TrustServerCertificate=True;"
         "Application Name=Quilvane;Connect Timeout=10]\nenv: DACFX_TELEMETRY_OPTOUT=1"},
        {"import over a tunnel with Kerberos, certificate checked by host name", Driver::MsSql,
         [](Request& r, ConnectionConfig& c, Toolkit&) {
             r.restore = true;
             r.file = "{T}/in.bacpac";
             r.target = " new ";
             // Integrated Security takes the place of User ID and Password, even though the
             // connection still has both.
             c.auth = config::AuthSource::Kerberos;
             c.tunnel_port = 9000;
             c.ssl_mode = SslMode::VerifyFull;
             // An empty name falls back to Quilvane here, whereas PostgreSQL's environment leaves
             // it out. The zero timeout below drops Connect Timeout.
             c.application_name = "";
             c.connect_timeout_secs = 0;
         },
         "label: Restoring {T}/in.bacpac into new\nprogram: /sqlpackage/sqlpackage\n"
         "args: [/Action:Import] [/SourceFile:{T}/in.bacpac] [/TargetConnectionString:Server=tcp:127.0.0.1,9000;"
         "Initial Catalog=new;Integrated Security=true;Encrypt=True;TrustServerCertificate=False;"
         "HostNameInCertificate=db.example.com;Application Name=Quilvane]\nenv: DACFX_TELEMETRY_OPTOUT=1"},
        {"a tunnel without certificate checks names no host", Driver::MsSql,
         [](Request& r, ConnectionConfig& c, Toolkit&) {
             // The capitals show that the ending is compared without regard to case, and that the
             // name is passed on as typed.
             r.file = "/tmp/S.BACPAC";
             c.tunnel_port = 9000;
             c.ssl_mode = SslMode::Disable;
             // Password= is written even when empty, unlike the PostgreSQL and MySQL steps, which
             // leave their variable out.
             c.password.clear();
         },
         "label: Dumping sales to /tmp/S.BACPAC\nprogram: /sqlpackage/sqlpackage\n"
         "args: [/Action:Export] [/TargetFile:/tmp/S.BACPAC] [/SourceConnectionString:Server=tcp:127.0.0.1,9000;"
         "Initial Catalog=sales;User ID=ann;Password=;Encrypt=False;TrustServerCertificate=True;"
         "Application Name=Quilvane;Connect Timeout=10]\nenv: DACFX_TELEMETRY_OPTOUT=1"},
        {"only a whole database", Driver::MsSql,
         [](Request& r, ConnectionConfig&, Toolkit&) {
             r.file = "/tmp/s.bacpac";
             r.scope = scope::Schema{"dbo"};
         },
         "error: SqlPackage dumps a whole database"},
        {"a dump file must end in .bacpac", Driver::MsSql,
         [](Request& r, ConnectionConfig&, Toolkit&) { r.file = "/tmp/s.bacpac.zip"; },
         "error: SqlPackage saves .bacpac files: end the file's name with .bacpac"},
        {"a restore file must end in .bacpac", Driver::MsSql,
         [](Request& r, ConnectionConfig&, Toolkit&) {
             r.restore = true;
             // This file exists, so the refusal can only come from its ending and not from the
             // check for a missing file.
             r.file = "{T}/in.sql";
             r.target = "x";
         },
         "error: SqlPackage restores .bacpac files"},
    };
}

std::vector<Case> oracle_cases() {
    // The only argument is the path of a parameter file in the private folder. Sign-in and options
    // are inside that file, so the password never shows in the argument list.
    const std::string par = "program: /oracle/expdp\nargs: [parfile={T}/private/datapump.par]\n";
    return {
        {"schema export over TLS, a name with a space, reuse", Driver::Oracle,
         [](Request& r, ConnectionConfig& c, Toolkit&) {
             // Trimmed first. The space inside then calls for quotes in the parameter file, and
             // the log takes the same name with just its last extension changed: exp 1.v2.dmp
             // gives exp 1.v2.log.
             r.file = " exp 1.v2.dmp ";
             r.scope = scope::Schema{"HR"};
             r.content = Content::StructureOnly;
             r.reuse_file = true;
             c.port = 2484;
             c.ssl_mode = SslMode::Require;
             c.database = " ORCLPDB ";
         },
         "label: Dumping schema HR to exp 1.v2.dmp in DATA_PUMP_DIR on the server\n" + par +
             "file {T}/private/datapump.par:\n"
             "userid=\"ann/\"\"s3cret\"\"@tcps://db.example.com:2484/ORCLPDB\"\n"
             "directory='\"DATA_PUMP_DIR\"'\ndumpfile=\"exp 1.v2.dmp\"\nlogfile=\"exp 1.v2.log\"\n"
             "content=METADATA_ONLY\nschemas='\"HR\"'\nreuse_dumpfiles=YES\n\nwarn_code: 5"},
        {"table export, default service, plain name without a dot", Driver::Oracle,
         [](Request& r, ConnectionConfig& c, Toolkit&) {
             // The dump's name gets no extension added, while the log does get one, so the two
             // never share a name.
             r.file = "orders";
             r.directory = " DUMPS ";
             r.scope = scope::Table{"H'R", "OR\"DERS"};
             r.content = Content::DataOnly;
             c.port = 1521;
             // With no database in the connection, the service falls back to FREEPDB1.
             c.database = "";
         },
         "label: Dumping table H'R.OR\"DERS to orders in DUMPS on the server\n" + par +
             "file {T}/private/datapump.par:\n"
             "userid=\"ann/\"\"s3cret\"\"@//db.example.com:1521/FREEPDB1\"\n"
             "directory='\"DUMPS\"'\ndumpfile=orders\nlogfile=orders.log\ncontent=DATA_ONLY\n"
             "tables='\"HR\".\"ORDERS\"'\n\nwarn_code: 5"},
        {"import remapped through a TNS alias", Driver::Oracle,
         [](Request& r, ConnectionConfig& c, Toolkit&) {
             r.restore = true;
             r.file = "hr.dmp";
             r.target = " HR2 ";
             // Source and target differ once trimmed, HR and HR2, so the import carries
             // remap_schema.
             r.from_schema = " HR ";
             r.table_exists = dump::TableExists::Replace;
             // The alias replaces host, port and service altogether: the sign-in ends in @prod.
             c.oracle_tns_alias = " prod ";
             // Oracle's tools look for tnsnames.ora in the folder that TNS_ADMIN names, so the
             // step gets the file's folder, ~/tns expanded, and not the file.
             c.oracle_tns_file = "~/tns/tnsnames.ora";
         },
         "label: Restoring hr.dmp from DATA_PUMP_DIR on the server into HR2\nprogram: /oracle/impdp\n"
         "args: [parfile={T}/private/datapump.par]\nenv: TNS_ADMIN={H}/tns\n"
         "file {T}/private/datapump.par:\n"
         "userid=\"ann/\"\"s3cret\"\"@prod\"\ndirectory='\"DATA_PUMP_DIR\"'\ndumpfile=hr.dmp\nlogfile=hr.log\n"
         "remap_schema='\"HR\":\"HR2\"'\ntable_exists_action=REPLACE\n\nwarn_code: 5"},
        {"import into the same schema: no remap", Driver::Oracle,
         [](Request& r, ConnectionConfig& c, Toolkit&) {
             r.restore = true;
             r.file = "hr.dmp";
             r.target = "HR";
             // Equal names leave nothing to remap, so the schema is selected with schemas=
             // instead. Existing tables are skipped by default, where the case before asked for
             // REPLACE.
             r.from_schema = "HR";
             c.port = 1521;
         },
         "label: Restoring hr.dmp from DATA_PUMP_DIR on the server into HR\nprogram: /oracle/impdp\n"
         "args: [parfile={T}/private/datapump.par]\nfile {T}/private/datapump.par:\n"
         "userid=\"ann/\"\"s3cret\"\"@//db.example.com:1521/sales\"\ndirectory='\"DATA_PUMP_DIR\"'\ndumpfile=hr.dmp\n"
         "logfile=hr.log\nschemas='\"HR\"'\ntable_exists_action=SKIP\n\nwarn_code: 5"},
        {"a file name with a folder", Driver::Oracle,
         [](Request& r, ConnectionConfig&, Toolkit&) { r.file = "dir\\x.dmp"; },
         "error: Enter just the file's name: Data Pump keeps it in the directory on the server"},
        {"no directory object", Driver::Oracle,
         [](Request& r, ConnectionConfig&, Toolkit&) {
             // A valid name, so that the check of the file passes and the blank directory is what
             // stops the plan.
             r.file = "x.dmp";
             r.directory = "  ";
         },
         "error: Enter the directory object (such as DATA_PUMP_DIR)"},
        {"a password with a double quote can't be written", Driver::Oracle,
         [](Request& r, ConnectionConfig& c, Toolkit&) {
             r.file = "x.dmp";
             // The parameter file encloses the password in double quotes, so one inside it would
             // end it early. The plan is refused rather than made with a password that can't work.
             c.password = "a\"b";
         },
         "error: Data Pump can't sign in with a password that contains \""},
    };
}

TEST(DumpPlan, StepsPerEngineDirectionScopeAndFormat) {
    Fixture fx;
    std::vector<Case> all;
    // The groups live in a temporary list that ends with the loop, so their cases are copied into
    // all.
    for (auto&& group : {postgres_cases(), mysql_cases(), sqlite_cases(), mssql_cases(), oracle_cases()})
        all.insert(all.end(), group.begin(), group.end());
    for (auto& c : all) {
        SCOPED_TRACE(c.name);
        Request r;
        r.driver = c.driver;
        r.database = "sales";
        ConnectionConfig cfg = conn(c.driver);
        Toolkit tools = kit(c.driver);
        // Runs after the defaults are in place, so a case states only what differs and may even
        // swap the whole toolkit.
        c.setup(r, cfg, tools);
        // Setups can't see the fixture, so they write {T} and {H} into the file name and it is
        // filled in here. Of the request and connection only this field is filled; other paths use
        // ~/ or are fixed.
        r.file = fx.text(r.file);
        // A plan and a refusal are both rendered to text, so one comparison covers both outcomes
        // and a mismatch shows the step in full.
        EXPECT_EQ(render(dump::plan(r, cfg, tools, fx.priv, fx.env)), fx.text(c.want));
    }
}

TEST(DumpPlan, CommonChecksComeFirstAndInOrder) {
    Fixture fx;
    struct Check {
        Driver driver;
        bool restore;
        std::string file, target, want;
    };
    // The text is taken from the planner, so this test checks when the refusal comes, and
    // UnsupportedEngines checks its wording. The value must exist, or the dereference is invalid.
    const std::string duck = *dump::unsupported(Driver::DuckDb);
    // Several rows have two faults, and the expected message shows which check comes first. DuckDB
    // with no file asks for the file before it refuses the engine; a MySQL restore with a missing
    // file and a blank target reports the file. Oracle has its own wording for an empty name,
    // since its file lies on the server.
    std::vector<Check> cases = {
        {Driver::Postgres, false, "   ", "", "error: Choose where to save the dump"},
        {Driver::Postgres, true, "", "sales", "error: Choose the dump to restore"},
        {Driver::Oracle, false, " ", "", "error: Enter the dump file's name"},
        {Driver::DuckDb, false, "", "", "error: Choose where to save the dump"},
        {Driver::DuckDb, false, "/tmp/x", "", "error: " + duck},
        {Driver::MongoDb, true, "{T}/in.sql", "x", "error: " + *dump::unsupported(Driver::MongoDb)},
        {Driver::Postgres, true, "~/missing.sql", "sales", "error: {H}/missing.sql doesn't exist"},
        // Only a leading "~/" means the home folder.
        {Driver::Postgres, true, "~missing.sql", "sales", "error: ~missing.sql doesn't exist"},
        {Driver::Postgres, true, "a~/b.sql", "sales", "error: a~/b.sql doesn't exist"},
        {Driver::Postgres, true, "{T}/in.sql", "  ", "error: Enter the database to restore into"},
        {Driver::MySql, true, "{T}/nope.sql", "  ", "error: {T}/nope.sql doesn't exist"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.file + " " + std::string(config::to_string(c.driver)));
        Request r;
        r.driver = c.driver;
        r.restore = c.restore;
        r.file = fx.text(c.file);
        r.target = c.target;
        // Only file and want hold placeholders. DuckDB and MongoDB get a MySQL toolkit from kit()
        // here, which doesn't matter because no step is reached.
        EXPECT_EQ(render(dump::plan(r, conn(c.driver), kit(c.driver), fx.priv, fx.env)), fx.text(c.want));
    }
    // A restore from the home folder is planned; SQLite needs no target and
    // Oracle's file lies on the server, so neither is looked for here.
    Request r;
    // One request serves both checks: restore stays set while driver, file and target change.
    // SQLite is planned with the target still empty.
    r.restore = true;
    r.driver = Driver::Sqlite;
    r.file = "~/in.sql";
    EXPECT_TRUE(dump::plan(r, conn(Driver::Sqlite), kit(Driver::Sqlite), fx.priv, fx.env));
    r.driver = Driver::Oracle;
    // No such file exists on this machine, so a check like the one for the other engines would
    // refuse it.
    r.file = "nowhere.dmp";
    r.target = "HR";
    EXPECT_TRUE(dump::plan(r, conn(Driver::Oracle), kit(Driver::Oracle), fx.priv, fx.env));
}

TEST(DumpPlan, ArchivesAreToldFromScripts) {
    peers::TempDir tmp;
    // A tar header has its magic "ustar" at offset 257, in bytes 257 to 261, so 262 bytes are the
    // least that can hold it. Cutting to 261 loses the final r and must make the answer false.
    std::string tar(300, '\0');
    tar.replace(257, 5, "ustar");
    std::string short_tar = tar.substr(0, 261);
    struct File {
        const char* name;
        std::string bytes;
        bool archive;
    };
    // "PGDM" is one byte short of the signature, and " PGDMP" has it one byte late, so it has to
    // be complete and at the very start. An empty file is simply no archive.
    std::vector<File> files = {
        {"custom", "PGDMP", true},        {"short", "PGDM", false},   {"tar", tar, true},
        {"short tar", short_tar, false},  {"script", "-- SQL\n", false}, {"empty", "", false},
        {"late PGDMP", " PGDMP", false},
    };
    for (auto& f : files) {
        write(tmp / f.name, f.bytes);
        EXPECT_EQ(dump::pg_archive(tmp / f.name), f.archive) << f.name;
    }
    // The same folder is asked about twice. With only a subfolder in it, it is no archive; once
    // toc.dat is written it counts as a directory dump, so the order of these lines matters.
    std::filesystem::create_directories(tmp / "dir" / "sub");
    EXPECT_FALSE(dump::pg_archive(tmp / "dir"));
    write(tmp / "dir" / "toc.dat", "x");
    EXPECT_TRUE(dump::pg_archive(tmp / "dir"));
    // Here toc.dat is itself a folder, which must not count: the name alone isn't enough. The path
    // that doesn't exist gives false and no exception.
    std::filesystem::create_directories(tmp / "odd" / "toc.dat");
    EXPECT_FALSE(dump::pg_archive(tmp / "odd"));
    EXPECT_FALSE(dump::pg_archive(tmp / "absent"));

    // The header is 16 bytes, the last being NUL. The second file lacks that byte and the third
    // has an x in its place, so both must be refused; lengths are given so that the NUL is really
    // written.
    write(tmp / "lite", std::string("SQLite format 3\0", 16));
    write(tmp / "lite15", std::string("SQLite format 3", 15));
    write(tmp / "notlite", std::string("SQLite format 3x", 16));
    EXPECT_TRUE(dump::sqlite_database(tmp / "lite"));
    EXPECT_FALSE(dump::sqlite_database(tmp / "lite15"));
    EXPECT_FALSE(dump::sqlite_database(tmp / "notlite"));
    EXPECT_FALSE(dump::sqlite_database(tmp / "absent"));
    // The folder made above exists but can't be read as a file, and the answer is false just as
    // for a missing path.
    EXPECT_FALSE(dump::sqlite_database(tmp / "dir"));
}

TEST(DumpPlan, QuotingHelpers) {
    struct Q {
        std::function<std::string(std::string_view)> f;
        std::string in, want;
    };
    // The cs_value rows mark out when a value needs quotes: for =, for either kind of quote, and
    // for a space at either end, including the no-break and the ideographic space. An inner space
    // or an accented letter needs none. In ora_file, %U stays unquoted, as Data Pump replaces it
    // with a file number.
    std::vector<Q> cases = {
        {dump::pg_pattern, "a\"b", "\"a\"\"b\""},
        {dump::pg_dbname, "a\\b'c", "dbname='a\\\\b\\'c'"},
        {dump::sqlite_arg, "plain \"x\"", "'plain \"x\"'"},
        {dump::sqlite_arg, "it's \\ \"x\"", "\"it's \\\\ \\\"x\\\"\""},
        {dump::cs_value, "", ""},
        {dump::cs_value, "plain value", "plain value"},
        {dump::cs_value, "a=b", "\"a=b\""},
        {dump::cs_value, "it's", "\"it's\""},
        {dump::cs_value, "x\"y", "\"x\"\"y\""},
        {dump::cs_value, " lead", "\" lead\""},
        {dump::cs_value, "trail\u00a0", "\"trail\u00a0\""},
        {dump::cs_value, "\u3000wide", "\"\u3000wide\""},
        {dump::cs_value, "caf\u00e9", "caf\u00e9"},
        {dump::ora_file, "exp_1-%U.dmp", "exp_1-%U.dmp"},
        {dump::ora_file, "my \"file\".dmp", "\"my file.dmp\""},
        {dump::ora_file, "", ""},
    };
    for (auto& q : cases) EXPECT_EQ(q.f(q.in), q.want) << q.in;
    // Each name is put in double quotes, the names are joined by the separator given, and the
    // whole is wrapped in single quotes for the parameter file.
    EXPECT_EQ(dump::ora_names({"H'R", "T\"1"}, "."), "'\"HR\".\"T1\"'");
}

TEST(DumpPlan, WindowTexts) {
    // Sets only driver, database and scope, the three things these texts are made from.
    auto req = [](Driver d, dump::Scope s) {
        Request r;
        r.driver = d;
        r.database = "sales db";
        r.scope = std::move(s);
        return r;
    };
    EXPECT_EQ(dump::describe_scope(req(Driver::Postgres, scope::Database{})), "sales db");
    EXPECT_EQ(dump::describe_scope(req(Driver::Postgres, scope::Schema{"public"})), "schema public");
    EXPECT_EQ(dump::describe_scope(req(Driver::Postgres, scope::Table{"public", "t"})), "table public.t");
    // An empty schema name leaves out the dot as well, so the text isn't "table .t".
    EXPECT_EQ(dump::describe_scope(req(Driver::Postgres, scope::Table{"", "t"})), "table t");
    // For MySQL and MariaDB the first part of a table scope is the database, so it isn't repeated
    // before the table's name.
    EXPECT_EQ(dump::describe_scope(req(Driver::MySql, scope::Table{"sales", "t"})), "table t");
    EXPECT_EQ(dump::describe_scope(req(Driver::MariaDb, scope::Table{"sales", "t"})), "table t");

    // Each row is input, extension without its dot, and result. Only the last extension changes,
    // so db.tar.gz becomes db.tar.sql; an empty extension removes it. The dot in the folder a.b
    // isn't taken for one, and a blank path comes back as it was.
    std::vector<std::array<std::string, 3>> ext = {
        {"   ", "sql", "   "},       {"out.dump", "sql", "out.sql"}, {"out", "tar", "out.tar"},
        {"a.b/out.tar", "", "a.b/out"}, {"/x/db.tar.gz", "sql", "/x/db.tar.sql"},
    };
    for (auto& [in, e, want] : ext) EXPECT_EQ(dump::with_extension(in, e), want) << in;

    // Slash, colon and backslash become underscores so the name can serve as one file name, while
    // letters of any script are kept. A blank name turns into "dump", but spaces around a real
    // name are not trimmed.
    std::vector<std::array<std::string, 2>> names = {
        {"a/b:c\\d", "a_b_c_d"}, {"caf\u00e9 \u65e5\u672c", "caf\u00e9 \u65e5\u672c"}, {"   ", "dump"}, {"", "dump"},
        {" x ", " x "},
    };
    for (auto& [in, want] : names) EXPECT_EQ(dump::sanitize(in), want) << in;
}

TEST(DumpPlan, UnsupportedEngines) {
    struct U {
        Driver driver;
        std::optional<std::string> want;
    };
    // No value means that the engine can be dumped; otherwise the value is the full message that
    // plan gives after "error: ". Comparing the optional itself checks both at once.
    std::vector<U> cases = {
        {Driver::Snowflake, "Snowflake has no dump tool. To copy a database, use CREATE DATABASE \u2026 CLONE."},
        {Driver::Odbc, "ODBC connections can't be dumped here: use the database's own tools."},
        {Driver::DuckDb,
         "DuckDB files can't be dumped here: run EXPORT DATABASE 'folder' in a console (and IMPORT DATABASE to "
         "restore)."},
        {Driver::MongoDb, "MongoDB databases can't be dumped here yet: use mongodump and mongorestore."},
        {Driver::Postgres, std::nullopt}, {Driver::Sqlite, std::nullopt}, {Driver::MySql, std::nullopt},
        {Driver::Oracle, std::nullopt},   {Driver::MsSql, std::nullopt},  {Driver::MariaDb, std::nullopt},
    };
    for (auto& u : cases) EXPECT_EQ(dump::unsupported(u.driver), u.want) << config::to_string(u.driver);
}

}  // namespace
