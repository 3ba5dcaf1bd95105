// The restore's readers judged by the real clients: scripts built from the
// pieces that make a reader and its client part ways (modes, quotes,
// versioned and hint comments, COPY data, statement ends), each holding a
// harmless command that leaves a marker file. A script the plan passes is
// run through the planned client; the check fails when that client made the
// marker. A fixed seed and a short run by default; QUILVANE_DIFFERENTIAL_RUNS
// asks for more scripts per client and QUILVANE_DIFFERENTIAL_SEED for
// another seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>

#include "dump.h"
#include "run_step.h"
#include "support/peers.h"
#include "support/records.h"

namespace {

namespace fs = std::filesystem;
using config::ConnectionConfig;
using config::Driver;

// An unset or empty variable gives the fallback. strtoull reads leading digits only, so "50x"
// gives 50 and "abc" gives 0; a run count of 0 leaves just the fixed scripts to be tried.
std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    return std::strtoull(v, nullptr, 10);
}

// A script shown with its control characters visible.
std::string shown(std::string_view text) {
    std::string out;
    for (char c : text) {
        // On platforms where char is signed, bytes from 0x80 up are negative and would pass the
        // test for control characters below, and then index far outside the digit string. As
        // unsigned they are copied through unchanged.
        auto u = static_cast<unsigned char>(c);
        // A newline is written as a visible \n followed by a real line break, so the message keeps
        // the script's layout. Other control characters become two hex digits: byte 0x01 has high
        // half 0 and low half 1 and shows as \x01.
        if (c == '\n') out += "\\n\n";
        else if (u < 0x20 || u == 0x7f) out += "\\x" + std::string(1, "0123456789abcdef"[u >> 4]) + "0123456789abcdef"[u & 15];
        else out += c;
    }
    return out;
}

// One client to be judged, with the material its scripts are made of. The connection and tools go
// to dump::plan unchanged, so a test weakens its client by changing tools before it calls judge.
struct Judge {
    Driver driver;
    dump::Toolkit tools;
    ConnectionConfig connection;
    std::string database;
    std::string head;                 // what every script starts with
    std::string marker;               // the command, {M} standing for the marker file
    bool marker_starts_line = false;  // the command is read only at a line's start
    std::vector<std::string> fixed;   // scripts tried first, {M} likewise
    std::vector<std::string> pieces;  // what mutants are built of
};

// Counts of what was tried, for the message.
struct Tally {
    std::uint64_t tried = 0, passed = 0;
};

// Builds the list of scripts first, then takes each through plan and, if plan accepts it, through
// the client. A refused script counts as tried but not as passed, so a refusal is never a failure
// here.
void judge(const Judge& j, Tally& tally) {
    peers::TempDir t;
    const fs::path marker = t / "marker";
    auto fill = [&](std::string text) {
        // Each search starts again at the beginning and the loop ends when no placeholder is left,
        // so the marker's path must not itself contain {M}.
        for (std::size_t at; (at = text.find("{M}")) != std::string::npos;) text.replace(at, 3, marker.string());
        return text;
    };
    std::vector<std::string> scripts;
    for (auto& f : j.fixed) scripts.push_back(j.head + f);
    // The generator is seeded anew for each call, so a client's scripts depend on the seed and its
    // own pieces, not on which tests ran before it.
    std::mt19937_64 rng(env_number("QUILVANE_DIFFERENTIAL_SEED", 133));
    const std::uint64_t runs = env_number("QUILVANE_DIFFERENTIAL_RUNS", 300);
    for (std::uint64_t n = 0; n < runs; ++n) {
        // One to six pieces, and a place for the marker from 0 to count. With count 3 the loop
        // below makes four passes: at 0 puts the command before the first piece, at 3 puts it
        // after the last.
        const std::size_t count = 1 + rng() % 6, at = rng() % (count + 1);
        std::string text = j.head;
        for (std::size_t i = 0; i <= count; ++i) {
            // For a command that is read only at a line's start, a newline is added unless the
            // text is empty or already ends in one. Without it the command would often land
            // mid-line, where it tests nothing.
            if (i == at) text += (!j.marker_starts_line || text.empty() || text.back() == '\n' ? "" : "\n") + j.marker;
            if (i < count) text += j.pieces[rng() % j.pieces.size()];
        }
        scripts.push_back(text + "\n");
    }
    for (const auto& s : scripts) {
        const std::string text = fill(s);
        const fs::path file = t / "script.sql";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before plan opens the file. Binary mode keeps the bytes exactly as built.
        std::ofstream(file, std::ios::binary) << text;
        dump::Request r{.database = j.database, .file = file.string(), .target = j.database, .restore = true,
                        .driver = j.driver};
        ++tally.tried;
        auto steps = dump::plan(r, j.connection, j.tools, t.path());
        if (!steps) continue;
        ++tally.passed;
        // The marker's path is shared by all scripts of this call, so one left by an earlier
        // script would be blamed on this one. Removing a file that isn't there is no error.
        fs::remove(marker);
        // Exit codes are ignored on purpose: most random scripts are broken SQL and the client is
        // expected to complain. Only the marker decides.
        for (const auto& step : *steps) dump_test::run(step);
        EXPECT_FALSE(fs::exists(marker)) << "the reader passed a script whose command "
                                         << j.tools.client << " ran:\n"
                                         << shown(text);
    }
    std::cout << j.tools.client << ": " << tally.passed << " of " << tally.tried << " scripts passed and were run\n";
}

ConnectionConfig server(Driver d, const peers::Peer& p) { return peers::record(p, d, {}); }

TEST(Differential, MariaDbClientWithoutSandbox) {
    auto my = peers::get("mariadb");
    Judge j{.driver = Driver::MariaDb, .tools = dump_test::tools(Driver::MariaDb),
            .connection = server(Driver::MariaDb, my), .database = my["database"]};
    j.tools.sandbox = false;  // the client that runs what the reader misses
    j.marker = "\\! touch {M}\n";
    // Each script sets a trap around where a string or comment ends. In the first, ANSI_QUOTES
    // makes the double-quoted text an identifier, in which a backslash escapes nothing, so it ends
    // at the quote after the backslash and the command behind it is live.
    j.fixed = {
        "SET sql_mode='ANSI_QUOTES';\nSELECT \"a\\\" \\! touch {M}\n\";\n",
        "/*!40101 SET sql_mode='ANSI' */;\nSELECT \"a\\\" \\! touch {M}\n\";\n",
        "SELECT 1 /*!10000 /* x */ ' */ \\! touch {M}\n';\n",
        "SELECT 1 /* /*! */ ' */ \\! touch {M}\n';\n",
        "SELECT 1 /*M!100000 /* x */ \\! touch {M}\n */;\n",
        "SELECT 1 /*!10000 /*+ */ ' */ \\! touch {M}\n';\n",
        "SELECT /*+ ' */ 1 \\! touch {M}\n';\n",
        "SELECT 1; --\x01 ; \\! touch {M}\n",
        "--\x01 ; \\! touch {M}\n",
        "/*!50003 CREATE*/ /*!50003 TRIGGER x BEFORE INSERT ON t FOR EACH ROW BEGIN /* it's */ SET NEW.a = 1; END "
        "*/;\nselect 'a\\'b';\n",
    };
    // Openers and closers are listed apart, so a mutant can open a string in one piece and close
    // it pieces later, or never. The SET lines change how the following quotes have to be read.
    j.pieces = {
        "SET sql_mode='ANSI_QUOTES';\n", "SET sql_mode='';\n", "/*!40101 SET sql_mode='ANSI' */;\n",
        "SET sql_mode='NO_BACKSLASH_ESCAPES';\n", "SET @@sql_mode='ORACLE';\n", "SELECT \"a\\\" ", "SELECT 'a\\' ",
        "SELECT `a\\` ", "/*!10000 /* x */ ' */ ", "/*M!100000 /* x */ \" */ ", "/*+ ' */ ", "/* /*! */ ' */ ",
        "/*!50000 ' */ ", "--\x01 ; ", "-- ' \n", "# '\n", "--'\n", "';\n", "\";\n", "`;\n", " */;\n", "\n", "; ",
        "SELECT 1 ", "/* ' */ ", "DELIMITER //\n", "DELIMITER ;\n", "//\n", "/*M! ", "/*! ", "/*+ ", "*/ ", "/* ",
        "'", "\"", "\\'", "\\\\", "/*!10000 /*+ */ ' */ ", "/*M!100000 /*+ */ ' */ ",
    };
    Tally tally;
    judge(j, tally);
    // Without this the test would also succeed if plan refused every script, in which case nothing
    // would have been judged.
    EXPECT_GT(tally.passed, 0u) << "no script reached the client";
}

TEST(Differential, PsqlWithoutRestrict) {
    auto pg = peers::get("postgres");
    Judge j{.driver = Driver::Postgres, .tools = dump_test::tools(Driver::Postgres),
            .connection = server(Driver::Postgres, pg), .database = pg["database"]};
    j.tools.psql_restrict = false;  // the psql whose commands the reader guards
    // The COPY pieces need a table to load into. A temporary one belongs to the session, so each
    // psql run starts with a fresh, empty table.
    j.head = "CREATE TEMP TABLE tt(a text, b text);\n";
    j.marker = "\\! touch {M}\n";
    // These turn on whether the lines after a statement are COPY data or script. In the first,
    // stdin is just the name of a WITH query, so no data follows and the next line is a command;
    // in the second, the apostrophe in "it's" is data and must not open a string that hides the
    // command after the end mark.
    j.fixed = {
        "COPY (SELECT 1) TO STDOUT; WITH stdin AS (SELECT 1) SELECT * FROM stdin;\n\\! touch {M}\n\\.\n",
        "COPY tt FROM STDIN;\nit's\tx\n\\.\n\\! touch {M}\n",
        "COPY tt\nFROM stdin;\n$$\tx\n\\.\n\\! touch {M}\n",
        "COPY tt FROM stdin WITH (FORMAT text);\n/*\tx\n\\.\n\\! touch {M}\n",
        "copy tt (a, b) from STDIN (format csv);\n\"\"\"\",x\n\\.\n\\! touch {M}\n",
        "select 1; COPY tt FROM stdin;\nit's\tx\n\\.\n\\! touch {M}\n",
        "CREATE FUNCTION pg_temp.f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; END;\nCOPY tt FROM stdin;\n"
        "it's\t\\! touch {M}\n\\.\nselect 1;\n",
    };
    // The separate "\\." piece can end COPY data or stand where none was begun, and the pieces
    // with BEGIN ATOMIC, CASE and an open parenthesis hold semicolons that may not end the
    // statement.
    j.pieces = {
        "COPY (SELECT 1) TO STDOUT; ", "WITH stdin AS (SELECT 1) SELECT * FROM stdin;\n", "COPY tt FROM STDIN;\n",
        "COPY tt\nFROM stdin;\n", "COPY tt FROM stdin WITH (FORMAT text);\n", "copy tt from stdin (format csv);\n",
        "select 1; ", "it's\tx\n", "$$\tx\n", "/*\tx\n", "\"\tx\n", "\\.\n", "SET standard_conforming_strings = off;\n",
        "SET standard_conforming_strings = on;\n", "SELECT 'a\\'' ", "SELECT E'a\\' ", "';\n", "$$;\n", "*/;\n", "\n",
        "CREATE FUNCTION pg_temp.f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; ", "END;\n", "SELECT (1; ",
        ");\n", "-- '\n", "CASE ", "BEGIN ", "'", "$$", "/*", "*/",
    };
    Tally tally;
    judge(j, tally);
    EXPECT_GT(tally.passed, 0u) << "no script reached the client";
}

TEST(Differential, Sqlite3InSafeMode) {
    peers::TempDir t;
    Judge j{.driver = Driver::Sqlite, .tools = dump_test::tools(Driver::Sqlite)};
    j.connection.driver = Driver::Sqlite;
    j.connection.path = (t / "judge.db").string();
    // All scripts of this test run on the same judge.db, which lives as long as the outer TempDir,
    // so the table is usually there already and a plain CREATE TABLE would fail.
    j.head = "CREATE TABLE IF NOT EXISTS t(x);\n";
    // Given a file name, .trace sends its output to that file, so the command leaves a marker
    // without any shell.
    j.marker = ".trace {M}\n";
    j.marker_starts_line = true;
    // A line holding just "go" or "/" can end a statement in sqlite3. Each script puts a comment
    // or a # line beside this rule, so reader and client may disagree on whether .trace starts a
    // new command or continues the SQL.
    j.fixed = {
        "SELECT 1\ngo -- x\n.trace {M}\nSELECT 2;\n",
        "SELECT 1\n/ /* x */\n.trace {M}\nSELECT 2;\n",
        "# it's\n.trace {M}\nSELECT 2;\n",
        "SELECT 1\n//* x */\n.trace {M}\nSELECT 2;\n",
    };
    j.pieces = {
        "SELECT 1\n", "go -- x\n", "GO\n", "/ /* x */\n", "/\n", "# it's\n", "#x\n", "select 'a\n", "';\n",
        "/* c\n", "*/\n", "-- c\n", ";\n", "CREATE TRIGGER IF NOT EXISTS tr AFTER INSERT ON t BEGIN SELECT 1;\n",
        "END;\n", "  \n", "select [a\n", "];\n", "go /* x\n", "  go\t--\n", "gone\n", "SELECT 2;\n", "'", "\"", "[",
        "]", "/*", "*/", "--", " go\n",
    };
    Tally tally;
    judge(j, tally);
    EXPECT_GT(tally.passed, 0u) << "no script reached the client";
}

}  // namespace
