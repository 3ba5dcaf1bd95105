// Import jobs run for real on PostgreSQL 15, MariaDB 10.11, SQLite and
// DuckDB: new and existing tables, a failing row in a new table, MariaDB
// tables whose engine can't roll back, and a connection that fails.
#include <cstdio>
#include <fstream>
#include <random>

#include <gtest/gtest.h>
#include <mysql.h>

#include "db/catalog.h"
#include "db/mysql_types.h"
#include "db/run.h"
#include "import.h"
#include "mock_data.h"
#include "overloaded.h"
#include "rt/asio.h"
#include "support/engine_session.h"
#include "support/peers.h"
#include "support/records.h"

using namespace import;
using namespace std::string_literals;

namespace {

std::string suffix() {
    std::random_device rd;
    return std::to_string(rd() % 1000000);
}

// 250 rows of every inferred kind, names with quotes, a backslash and
// non-ASCII text, empty notes; and one row with a value too many.
std::string people_csv() {
    std::string out = "Id;Full Name;Price;Born;Active;Note\n";
    for (int i = 1; i <= 250; ++i) {
        char price[32];
        std::snprintf(price, sizeof price, "%.2f", i * 1.25);
        char born[16];
        std::snprintf(born, sizeof born, "2000-01-%02d", i % 28 + 1);
        out += std::to_string(i) + ";\"O'Brien \"\"q\"\" \\ Zo\xC3\xAB " + std::to_string(i) + "\";" + price + ";" +
               born + ";" + (i % 2 ? "yes" : "no") + ";" + (i % 7 ? "n" + std::to_string(i) : "") + "\n";
    }
    out += "999;x;1;2000-01-01;yes;n;extra\n";
    return out;
}

std::string repeat_text(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::string failure_text(const ImportFailure& f) {
    return std::visit([](const auto& x) { return x.message; }, f);
}

class ImportJobs : public ::testing::TestWithParam<std::string>, protected EngineSession {
protected:
    std::string schema;

    ImportJobs() : EngineSession("test") {}
    void SetUp() override {
        const std::string& engine = GetParam();
        open_engine(engine, "imp");
        if (engine == "postgres") {
            schema = "imp_" + suffix();
            run("CREATE SCHEMA " + schema);
        } else if (engine == "mariadb") {
            schema = "imp_" + suffix();
            run("CREATE DATABASE " + schema);
            database = schema;
        } else {
            schema = "main";
        }
    }
    void TearDown() override {
        if (GetParam() == "postgres") run("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
        if (GetParam() == "mariadb") run("DROP DATABASE IF EXISTS " + schema);
        pool.release("test");
        pool.release("edit");
    }

    std::expected<std::optional<std::string>, std::string> try_cell(const std::string& sql) {
        auto r = wait(db::run_query(session(), sql, 1));
        if (!r) return std::unexpected(r.error().message);
        if (!r->result || r->result->row_count() == 0) return std::optional<std::string>{};
        auto c = r->result->cell(0, 0);
        return c ? std::optional<std::string>(*c) : std::nullopt;
    }
    std::optional<std::string> first_cell(const std::string& sql) {
        auto c = try_cell(sql);
        if (!c) throw std::runtime_error(sql + ": " + c.error());
        return *c;
    }
    void run(const std::string& sql) {
        if (auto r = wait(db::run_query(session(), sql, 1)); !r) throw std::runtime_error(sql + ": " + r.error().message);
    }
    std::string table(std::string_view name) const { return dialect.qualified(schema, name); }
    std::uint64_t count(std::string_view name) {
        auto c = first_cell("SELECT count(*) FROM " + table(name));
        if (!c) throw std::runtime_error("no count of " + std::string(name));
        return std::stoull(*c);
    }

    std::filesystem::path file(std::string name, const std::string& text) {
        auto path = tmp / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The window's record for a file, into a new table or an existing one
    // whose details come from the catalog.
    ImportDialog opened(const std::filesystem::path& path, std::optional<std::string> existing = std::nullopt) {
        ImportDialog dlg{.connection_id = conf.id, .database = database, .schema = schema, .dialect = dialect};
        std::optional<db::RelationDetails> details;
        if (existing) {
            auto groups = wait(db::list_objects(session(), schema, false));
            if (!groups) throw std::runtime_error(groups.error());
            for (const auto& g : *groups)
                for (const auto& o : g.objects)
                    if (o.name == *existing) dlg.chosen_table = o;
            if (!dlg.chosen_table) throw std::runtime_error("no table " + *existing);
            auto d = wait(db::relation_details(session(), schema, *dlg.chosen_table));
            if (!d) throw std::runtime_error(d.error());
            details = std::move(*d);
        }
        auto f = open_file(path);
        if (!f) throw std::runtime_error(f.error());
        dlg.use_file(std::move(*f), details ? &*details : nullptr);
        return dlg;
    }
    struct Ran {
        std::expected<void, ImportFailure> result;
        std::uint64_t progress = 0;
        ImportSteps steps;
    };
    Ran run_import(ImportDialog& dlg, std::optional<config::ConnectionConfig> as = std::nullopt) {
        auto steps = dlg.steps();
        if (!steps) throw std::runtime_error(steps.error());
        auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
        auto r = rt::block_on(runtime, import::run(as.value_or(conf), database, pool, *steps, progress));
        if (!r) throw std::runtime_error(r.error());
        return {std::move(*r), progress->load(), std::move(*steps)};
    }
};

TEST_P(ImportJobs, NewAndExistingTables) {
    ImportDialog dlg = opened(file("People List.csv", people_csv()));
    ASSERT_EQ(dlg.checked()->bad_rows, 1u);
    dlg.plan->skip_problem_rows = true;
    Ran ran = run_import(dlg);
    ASSERT_TRUE(ran.result) << failure_text(ran.result.error());
    EXPECT_EQ(ran.progress, ran.steps.count());
    EXPECT_EQ(ran.steps.rows, 250u);
    EXPECT_EQ(count("people_list"), 250u);
    EXPECT_EQ(first_cell("SELECT full_name FROM " + table("people_list") + " WHERE id = 3"),
              std::optional<std::string>("O'Brien \"q\" \\ Zo\xC3\xAB 3"));
    EXPECT_EQ(first_cell("SELECT count(*) FROM " + table("people_list") + " WHERE note IS NULL"),
              std::optional<std::string>("35"));

    // Into an existing table matched by header, with a value that must
    // never become SQL: its row is left out.
    run("CREATE TABLE " + table("cust") + " (id INTEGER NOT NULL, full_name VARCHAR(100), price DECIMAL(10,2))");
    run("INSERT INTO " + table("cust") + " VALUES (1, 'kept', 1.5)");
    std::string text = "Price;FULL_NAME;ID;Unknown\n";
    for (int i = 0; i < 120; ++i) text += std::to_string(i) + ".5;n" + std::to_string(i) + ";" + std::to_string(i) + ";z\n";
    text += "\"1;DROP TABLE cust\";evil;7;z\n";
    ImportDialog into = opened(file("cust.csv", text), "cust");
    EXPECT_EQ(std::get<Target::Existing>(into.plan->target.v).mapping,
              (std::vector<std::optional<std::size_t>>{2, 1, 0, std::nullopt}));
    EXPECT_EQ(into.checked()->messages,
              std::vector<std::string>{"Line 122, price: \u201c1;DROP TABLE cust\u201d isn't a number"});
    into.plan->skip_problem_rows = true;
    ran = run_import(into);
    ASSERT_TRUE(ran.result) << failure_text(ran.result.error());
    EXPECT_EQ(ran.progress, ran.steps.count());
    EXPECT_FALSE(ran.steps.cleanup);
    EXPECT_EQ(count("cust"), 1 + ran.steps.rows);
    EXPECT_EQ(ran.steps.rows, 120u);
}

// A failing row in a new table leaves no table behind: one transaction
// where DDL rolls back, else the table is dropped again.
TEST_P(ImportJobs, FailingRowLeavesNoNewTable) {
    if (GetParam() == "sqlite") return;  // SQLite takes any number into any column
    std::string text = "n\n";
    for (int i = 1; i <= 160; ++i) text += (i == 150 ? "100000" : std::to_string(i)) + "\n";
    ImportDialog dlg = opened(file("narrow.csv", text));
    std::get<Target::New>(dlg.plan->target.v).columns[0]->type = "SMALLINT";
    Ran ran = run_import(dlg);
    ASSERT_FALSE(ran.result);
    EXPECT_TRUE(std::holds_alternative<failure::Failed>(ran.result.error())) << failure_text(ran.result.error());
    EXPECT_EQ(ran.steps.cleanup.has_value(), GetParam() == "mariadb");
    EXPECT_FALSE(try_cell("SELECT count(*) FROM " + table("narrow")));
}

// With no check made before, the row check runs as the rows load: rows
// before a refused one have already gone to the engine, and still nothing
// stays, in a new table or an existing one, and the failure tells every
// problem.
TEST_P(ImportJobs, RowRefusedAsItLoadsLeavesNothingBehind) {
    std::string text = "n;note\n";
    for (int i = 1; i <= 350; ++i) text += (i == 300 || i == 340 ? "x" : std::to_string(i)) + ";a\n";
    const std::string told = "2 row(s) have problems; fix the file or choose to skip them\n\n"
                             "Line 301, n: \u201cx\u201d isn't a whole number\n"
                             "Line 341, n: \u201cx\u201d isn't a whole number";
    run("CREATE TABLE " + table("kept") + " (n INTEGER, note VARCHAR(10))");
    for (std::optional<std::string> existing : {std::optional<std::string>(), std::optional<std::string>("kept")}) {
        SCOPED_TRACE(existing ? "existing table" : "new table");
        ImportDialog dlg = opened(file("refused.csv", text), existing);
        if (!existing) std::get<Target::New>(dlg.plan->target.v).columns[0]->type = "INTEGER";
        if (existing && GetParam() == "mariadb") {
            // Its storage engine may keep what was sent: checked before anything runs.
            EXPECT_EQ(dlg.steps(), std::unexpected(told.substr(0, told.find('\n'))));
            continue;
        }
        Ran ran = run_import(dlg);
        ASSERT_FALSE(ran.result);
        ASSERT_TRUE(ran.steps.check);
        EXPECT_EQ(failure_text(ran.result.error()), told);
        if (existing) EXPECT_EQ(count("kept"), 0u);
        else EXPECT_FALSE(try_cell("SELECT count(*) FROM " + table("refused")));
    }
}

// Decimals come back with every digit, also where a double can't hold them.
TEST_P(ImportJobs, DecimalsKeepEveryDigit) {
    ImportDialog dlg = opened(file("wide.csv", "big;fine;small\n99999999999999999999;12345678901234567.5;1.25\n"));
    Ran ran = run_import(dlg);
    ASSERT_TRUE(ran.result) << failure_text(ran.result.error());
    for (auto [column, value] : {std::pair{"big", "99999999999999999999"}, {"fine", "12345678901234567.5"}})
        EXPECT_EQ(first_cell("SELECT " + std::string(column) + " FROM " + table("wide")),
                  std::optional<std::string>(value))
            << column;
}

// Header names longer than the engine takes, alike in their first 66
// characters: cut to fit and kept apart.
TEST_P(ImportJobs, LongHeadersFitTheEnginesNames) {
    const std::string stem(66, 'a');
    ImportDialog dlg = opened(file("long_names.csv", stem + "_first;" + stem + "_second\n1;2\n"));
    ASSERT_FALSE(dlg.plan->problem()) << *dlg.plan->problem();
    Ran ran = run_import(dlg);
    ASSERT_TRUE(ran.result) << failure_text(ran.result.error());
    EXPECT_EQ(count("long_names"), 1u);
}

// A NUL in a value is a problem of its line, so the other rows can go in.
TEST_P(ImportJobs, NulInAValueIsALineProblem) {
    ImportDialog dlg = opened(file("nul.csv", std::string("name;qty\nplum;1\nbad") + '\0' + "name;2\npear;3\n"));
    const Checked* c = dlg.checked();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->bad_rows, 1u);
    EXPECT_EQ(c->messages, std::vector<std::string>{"Line 3, name: holds the character U+0000"});
    dlg.plan->skip_problem_rows = true;
    Ran ran = run_import(dlg);
    ASSERT_TRUE(ran.result) << failure_text(ran.result.error());
    EXPECT_EQ(count("nul"), 2u);
}

// A duplicate key names the file line that holds it where the database
// names the key's value.
TEST_P(ImportJobs, DuplicateKeyNamesTheFileLine) {
    run("CREATE TABLE " + table("keyed") + " (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20))");
    run("INSERT INTO " + table("keyed") + " VALUES (7, 'old')");
    ImportDialog into = opened(file("keyed.csv", "id;name\n1;a\n7;b\n3;c\n"), "keyed");
    Ran ran = run_import(into);
    ASSERT_FALSE(ran.result);
    const std::string text = failure_text(ran.result.error());
    const std::string named = naming_lines(*into.plan, *into.file, text);
    if (GetParam() == "sqlite") {
        EXPECT_EQ(named, text) << "SQLite names the column, not the value";
    } else {
        EXPECT_EQ(named, text + "\n\nLine 3 of the file holds this key.");
    }
    EXPECT_EQ(count("keyed"), 1u);
}

// A new table keeps what the file holds, cell by cell: headers that are
// reserved words, fractional seconds, instants with a zone, a 'T' between
// date and time, Greek and emoji (on MariaDB into a latin1 database), and
// a value longer than 65,535 bytes.
TEST_P(ImportJobs, NewTableKeepsEveryValue) {
    const std::string& engine = GetParam();
    if (engine == "mariadb") run("ALTER DATABASE " + schema + " CHARACTER SET latin1");
    const std::string words[] = {"blob", "int", "double", "lines", "read", "rows", "over", "offset", "dec", "key"};
    std::string header, values;
    for (const auto& w : words) {
        header += w + ";";
        values += "v_" + w + ";";
    }
    const std::string greek = "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xF0\x9F\x98\x80";
    const std::string long_text = repeat_text("\xC3\xA9", 70000);  // 70,000 characters, 140,000 bytes
    const std::string text = header + "stamp;zoned;tee;note\n" +
                             values + "2024-01-05 23:59:59.123456;2024-01-05 12:30:45+02:00;2024-01-05T12:30:45;" + greek + "\n" +
                             values + "2024-01-06 00:00:00.000001;2024-01-05T10:30:45Z;2024-01-06T01:02:03;" + long_text + "\n";
    ImportDialog dlg = opened(file("kept.csv", text));
    ASSERT_EQ(dlg.checked()->bad_rows, 0u) << dlg.checked()->messages.front();
    Ran ran = run_import(dlg);
    ASSERT_TRUE(ran.result) << failure_text(ran.result.error());
    EXPECT_EQ(count("kept"), 2u);

    auto col = [&](std::string_view name) {
        return engine == "mariadb" ? db::mysql::quote_name(name) : dialect.quote_ident(name);
    };
    auto at = [&](std::string_view expr, int row) {
        return first_cell("SELECT " + std::string(expr) + " FROM " + table("kept") + " ORDER BY " + col("stamp") +
                          " LIMIT 1 OFFSET " + std::to_string(row - 1));
    };
    for (int row = 1; row <= 2; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        for (const auto& w : words) EXPECT_EQ(at(col(w), row), std::optional<std::string>("v_" + w)) << w;
        EXPECT_EQ(at(col("stamp"), row), std::optional<std::string>(row == 1 ? "2024-01-05 23:59:59.123456"
                                                                             : "2024-01-06 00:00:00.000001"));
        // The same instant, read in UTC where the engine keeps a zone, else
        // the text as the file has it.
        std::string zoned = col("zoned");
        if (engine == "postgres") zoned = "to_char(" + zoned + " AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS')";
        if (engine == "duckdb") zoned = "CAST(timezone('UTC', " + zoned + ") AS VARCHAR)";
        const bool keeps_zone = engine == "postgres" || engine == "duckdb";
        EXPECT_EQ(at(zoned, row), std::optional<std::string>(keeps_zone ? "2024-01-05 10:30:45"
                                                             : row == 1 ? "2024-01-05 12:30:45+02:00"
                                                                        : "2024-01-05T10:30:45Z"));
        std::string tee = row == 1 ? "2024-01-05T12:30:45" : "2024-01-06T01:02:03";
        if (engine != "sqlite") tee[10] = ' ';
        EXPECT_EQ(at(col("tee"), row), std::optional<std::string>(tee));
        EXPECT_EQ(at(col("note"), row), std::optional<std::string>(row == 1 ? greek : long_text));
    }
}

// A whole number an integer column can't hold is refused naming its file
// line: by the row check on SQLite (which would keep it as a rounded
// float), by the engine elsewhere, with the line of the row it names.
// Backslashes and quotes land as the file has them, on every engine's
// bulk path and in every literal it reads back.
TEST_P(ImportJobs, BackslashesAndQuotesArriveAsWritten) {
    const std::vector<std::string> notes = {"a\\b", "it's \\' \\\\", "\\N", "x\\'' OR id = 1 --", "\\"};
    std::string text = "n;note\n";
    for (std::size_t i = 0; i < notes.size(); ++i) text += std::to_string(i + 1) + ";\"" + [&] {
        std::string quoted;
        for (char c : notes[i]) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        return quoted;
    }() + "\"\n";
    ImportDialog dlg = opened(file("slashes.csv", text));
    ASSERT_EQ(dlg.checked()->bad_rows, 0u) << dlg.checked()->messages.front();
    Ran ran = run_import(dlg);
    ASSERT_TRUE(ran.result) << failure_text(ran.result.error());
    const std::string note = GetParam() == "mariadb" ? db::mysql::quote_name("note") : dialect.quote_ident("note");
    const std::string n = GetParam() == "mariadb" ? db::mysql::quote_name("n") : dialect.quote_ident("n");
    for (std::size_t i = 0; i < notes.size(); ++i)
        EXPECT_EQ(first_cell("SELECT " + note + " FROM " + table("slashes") + " WHERE " + n + " = " + std::to_string(i + 1)),
                  std::optional<std::string>(notes[i]))
            << notes[i];
}

TEST_P(ImportJobs, IntegerOutOfRangeNamesItsLine) {
    const std::string& engine = GetParam();
    run("CREATE TABLE " + table("whole") + " (n BIGINT)");
    // Line 2 has a value too many and is skipped: loaded rows and file
    // lines differ by more than the header.
    const std::string text = "n\n1,extra\n9223372036854775807\n-9223372036854775808\n12345678901234567890\n";
    ImportDialog dlg = opened(file("whole.csv", text), "whole");
    dlg.plan->skip_problem_rows = true;
    if (engine == "sqlite") {
        EXPECT_EQ(dlg.checked()->messages,
                  (std::vector<std::string>{"Line 2: 2 values where the file has 1 columns",
                                            "Line 5, n: \u201c12345678901234567890\u201d isn't a whole number from "
                                            "-9223372036854775808 to 9223372036854775807"}));
        Ran ran = run_import(dlg);
        ASSERT_TRUE(ran.result) << failure_text(ran.result.error());
        EXPECT_EQ(first_cell("SELECT max(n) FROM " + table("whole")), std::optional<std::string>("9223372036854775807"));
        EXPECT_EQ(first_cell("SELECT min(n) FROM " + table("whole")), std::optional<std::string>("-9223372036854775808"));
        EXPECT_EQ(first_cell("SELECT typeof(max(n)) FROM " + table("whole")), std::optional<std::string>("integer"));
        return;
    }
    Ran ran = run_import(dlg);
    ASSERT_FALSE(ran.result);
    const std::string message = failure_text(ran.result.error());
    EXPECT_EQ(count("whole"), 0u);
    // DuckDB names the value rather than the row.
    EXPECT_EQ(naming_lines(*dlg.plan, *dlg.file, message),
              message + (engine == "duckdb" ? "\n\nLine 5 of the file holds this value."
                                            : "\n\nLine 5 of the file holds this row."));
}

// A value the engine refuses for an existing column names its file line,
// on every engine (SQLite takes any value into any column): a decimal past
// its precision, a day or month that doesn't exist, a whole number past
// the column's size.
TEST_P(ImportJobs, RefusedValuesNameTheirLines) {
    const std::string& engine = GetParam();
    if (engine == "sqlite") return;
    struct Case {
        const char* table;
        const char* type;
        const char* value;
    };
    const Case cases[] = {
        {"price", "DECIMAL(5,2)", "999.999"},
        {"day", "DATE", "2024-02-30"},
        {"stamp", engine == "mariadb" ? "DATETIME" : "TIMESTAMP", "2024-13-01 00:00:00"},
        {"whole", "INTEGER", "3000000000"},
        {"small", "SMALLINT", "70000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        run("CREATE TABLE " + table(c.table) + " (id INTEGER, v " + c.type + ")");
        ImportDialog dlg = opened(file(std::string(c.table) + ".csv", std::string("id,v\n1,\n2,\n3,") + c.value + "\n"),
                                  c.table);
        Ran ran = run_import(dlg);
        ASSERT_FALSE(ran.result);
        const std::string message = failure_text(ran.result.error());
        EXPECT_EQ(count(c.table), 0u);
        const std::string named = naming_lines(*dlg.plan, *dlg.file, message);
        EXPECT_TRUE(named.ends_with(engine == "duckdb" ? "\n\nLine 4 of the file holds this value."
                                                       : "\n\nLine 4 of the file holds this row."))
            << named;
    }
}

// A text broken by an unquoted line end gives two short records whose
// values would land in the wrong columns, and a comment line one of NULLs:
// told with their lines, then skipped, or imported filled when asked.
TEST_P(ImportJobs, ShortRecordsAreToldThenSkippedOrFilled) {
    const std::string text = "id,text,n\n1,hello\nworld,3\n2,ok,4\n# a comment\n";
    ImportDialog skipped = opened(file("broken.csv", text));
    const Checked* c = skipped.checked();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->bad_rows, 3u);
    EXPECT_EQ(c->short_rows, 3u);
    EXPECT_EQ(c->messages, (std::vector<std::string>{"Line 2: 2 values where the file has 3 columns",
                                                     "Line 3: 2 values where the file has 3 columns",
                                                     "Line 5: 1 values where the file has 3 columns"}));
    EXPECT_FALSE(skipped.steps()) << "short rows hold the import back until the user chooses";
    skipped.plan->skip_problem_rows = true;
    Ran ran = run_import(skipped);
    ASSERT_TRUE(ran.result) << failure_text(ran.result.error());
    EXPECT_EQ(count("broken"), 1u);
    EXPECT_EQ(first_cell("SELECT text FROM " + table("broken")), std::optional<std::string>("ok"));

    run("DROP TABLE " + table("broken"));
    ImportDialog filled = opened(file("broken.csv", text));
    filled.plan->fill_short_rows = true;
    EXPECT_EQ(filled.checked()->bad_rows, 0u);
    EXPECT_EQ(filled.checked()->short_rows, 3u);
    ran = run_import(filled);
    ASSERT_TRUE(ran.result) << failure_text(ran.result.error());
    EXPECT_EQ(count("broken"), 4u);
    EXPECT_EQ(first_cell("SELECT count(*) FROM " + table("broken") + " WHERE n IS NULL"),
              std::optional<std::string>("3"));
}

// Bytes a file's mark promises to be UTF-8 or UTF-16 but aren't are a
// problem of their line rather than U+FFFD in the table; a file without a
// mark read as Latin-1 takes 0x80-0x9F as Windows-1252 writes them.
TEST_P(ImportJobs, TextTheFileCantHoldIsRefusedOrReadAsWritten) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    const Case refused[] = {
        {"bad_utf8", "\xEF\xBB\xBFid,t\n1,caf\xC3\xA9\n2,bad \xFF byte\n", "Line 3: bytes that aren't valid UTF-8"},
        {"lone_surrogate", "\xFF\xFE" "i\0d\0,\0t\0\n\0" "1\0,\0o\0k\0\n\0" "2\0,\0\x00\xD8\n\0"s,
         "Line 3: a UTF-16 surrogate without its pair"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        ImportDialog dlg = opened(file(std::string(c.name) + ".csv", c.bytes));
        ASSERT_EQ(dlg.checked()->bad_rows, 1u);
        EXPECT_EQ(dlg.checked()->messages, std::vector<std::string>{c.message});
        dlg.plan->skip_problem_rows = true;
        Ran ran = run_import(dlg);
        ASSERT_TRUE(ran.result) << failure_text(ran.result.error());
        EXPECT_EQ(count(c.name), 1u);
        EXPECT_EQ(first_cell("SELECT count(*) FROM " + table(c.name) + " WHERE t LIKE '%\xEF\xBF\xBD%'"),
                  std::optional<std::string>("0"));
    }

    ImportDialog dlg = opened(file("excel.csv", "id,t\n1,\x93quoted\x94 \x80 5\n2,caf\xE9\n"));
    EXPECT_EQ(dlg.file->encoding, "Latin-1");
    EXPECT_EQ(dlg.file->not_utf8_line, std::optional<std::uint64_t>(2));
    Ran ran = run_import(dlg);
    ASSERT_TRUE(ran.result) << failure_text(ran.result.error());
    EXPECT_EQ(first_cell("SELECT t FROM " + table("excel") + " WHERE id = 1"),
              std::optional<std::string>("\u201cquoted\u201d \u20ac 5"));
    EXPECT_EQ(first_cell("SELECT t FROM " + table("excel") + " WHERE id = 2"), std::optional<std::string>("caf\u00e9"));
}

// Nanoseconds and a leap second, which the engines' timestamps round into
// the next day or minute or cut: a new column keeps them as text, an
// existing timestamp column refuses them naming their lines (SQLite keeps
// the text as written).
TEST_P(ImportJobs, TimestampsNoTypeHoldsStayAsWritten) {
    const std::string& engine = GetParam();
    const std::string text = "id,stamp\n1,2024-12-31 23:59:59.999999999\n2,2016-12-31 23:59:60\n3,2024-01-05 10:00:00.1234560\n";
    ImportDialog fresh = opened(file("stamps.csv", text));
    const auto type = std::get<Target::New>(fresh.plan->target.v).columns[1]->type;
    EXPECT_EQ(mock_data::class_of(type), mock_data::Class::Text) << type;
    Ran ran = run_import(fresh);
    ASSERT_TRUE(ran.result) << failure_text(ran.result.error());
    for (auto [id, stamp] : {std::pair{"1", "2024-12-31 23:59:59.999999999"}, {"2", "2016-12-31 23:59:60"}})
        EXPECT_EQ(first_cell("SELECT stamp FROM " + table("stamps") + " WHERE id = " + id), std::optional<std::string>(stamp));

    const std::string stamp = engine == "mariadb" ? "DATETIME(6)" : engine == "sqlite" ? "DATETIME" : "TIMESTAMP";
    run("CREATE TABLE " + table("stamped") + " (id INTEGER, stamp " + stamp + ")");
    ImportDialog into = opened(file("stamped.csv", text), "stamped");
    if (engine == "sqlite") {
        EXPECT_EQ(into.checked()->bad_rows, 0u);
        return;
    }
    const std::string why = "\u201d isn't a date and time the column holds as written (at most 6 digits after the "
                            "seconds, no leap second)";
    EXPECT_EQ(into.checked()->messages,
              (std::vector<std::string>{"Line 2, stamp: \u201c2024-12-31 23:59:59.999999999" + why,
                                        "Line 3, stamp: \u201c2016-12-31 23:59:60" + why}));
    into.plan->skip_problem_rows = true;
    ran = run_import(into);
    ASSERT_TRUE(ran.result) << failure_text(ran.result.error());
    EXPECT_EQ(count("stamped"), 1u) << "a seventh digit that is zero changes nothing";

    // A column that declares fewer digits (MariaDB's plain DATETIME has
    // none) would round the last second of a year into the next or cut it.
    const std::string whole = engine == "mariadb" ? "DATETIME" : engine == "duckdb" ? "TIMESTAMP_S" : "TIMESTAMP(0)";
    run("CREATE TABLE " + table("seconds") + " (id INTEGER, stamp " + whole + ")");
    ImportDialog seconds = opened(file("seconds.csv", "id,stamp\n1,2024-12-31 23:59:59.6\n2,2024-12-31 23:59:59.000\n"),
                                  "seconds");
    EXPECT_EQ(seconds.checked()->messages,
              std::vector<std::string>{"Line 2, stamp: \u201c2024-12-31 23:59:59.6\u201d isn't a date and time the "
                                       "column holds as written (no digits after the seconds, no leap second)"});
    seconds.plan->skip_problem_rows = true;
    ran = run_import(seconds);
    ASSERT_TRUE(ran.result) << failure_text(ran.result.error());
    EXPECT_EQ(first_cell("SELECT count(*) FROM " + table("seconds") + " WHERE id = 2"), std::optional<std::string>("1"));
}

// Floats past a double's digits: the column keeps every digit, as an
// exact decimal or as text, while those a double holds stay a float.
TEST_P(ImportJobs, LongFloatsKeepTheirDigits) {
    const std::string& engine = GetParam();
    ImportDialog dlg = opened(file("floats.csv", "id,fine,short\n1,1.2345678901234567890123e-40,-1.5e300\n2,1e-40,2.5e-7\n"));
    const auto& cols = std::get<Target::New>(dlg.plan->target.v).columns;
    EXPECT_EQ(mock_data::class_of(cols[1]->type),
              engine == "postgres" ? mock_data::Class::OtherNumber : mock_data::Class::Text)
        << cols[1]->type;
    EXPECT_EQ(mock_data::class_of(cols[2]->type), mock_data::Class::OtherNumber) << cols[2]->type;
    Ran ran = run_import(dlg);
    ASSERT_TRUE(ran.result) << failure_text(ran.result.error());
    auto value = [&](std::string_view column, int id) {
        return first_cell("SELECT " + std::string(column) + " FROM " + table("floats") + " WHERE id = " + std::to_string(id));
    };
    // PostgreSQL's numeric writes the number out in full; the others keep the text.
    EXPECT_EQ(value("fine", 1), std::optional<std::string>(engine == "postgres" ? "0." + std::string(39, '0') + "12345678901234567890123"
                                                                               : "1.2345678901234567890123e-40"));
    EXPECT_EQ(std::stod(*value("short", 1)), -1.5e300);
    EXPECT_EQ(std::stod(*value("short", 2)), 2.5e-7);
}

// Numbers past 15 significant digits into an existing NUMERIC column:
// SQLite's affinity would round them through a double, so they are refused
// naming their lines; the other engines keep every digit.
TEST_P(ImportJobs, NumericColumnsKeepEveryDigitOrRefuse) {
    const std::string& engine = GetParam();
    run("CREATE TABLE " + table("sums") + " (id INTEGER, n NUMERIC(38,10))");
    const std::string text = "id,n\n1,99999999999999999999\n2,12345678901234567.5\n3,123456789012345\n"
                             "4,1234567890.12345\n5,9223372036854775807\n6,12345678901234567.0\n";
    ImportDialog dlg = opened(file("sums.csv", text), "sums");
    std::vector<std::string> want;
    if (engine == "sqlite") {
        const std::string why = "\u201d isn't a number this column keeps as written (15 significant digits, or a "
                                "whole number from -9223372036854775808 to 9223372036854775807)";
        want = {"Line 2, n: \u201c99999999999999999999" + why, "Line 3, n: \u201c12345678901234567.5" + why,
                "Line 7, n: \u201c12345678901234567.0" + why};
    }
    EXPECT_EQ(dlg.checked()->messages, want);
    dlg.plan->skip_problem_rows = true;
    Ran ran = run_import(dlg);
    ASSERT_TRUE(ran.result) << failure_text(ran.result.error());
    auto n = [&](int id) {
        auto c = first_cell("SELECT n FROM " + table("sums") + " WHERE id = " + std::to_string(id));
        // The column's scale as trailing zeros isn't the value.
        if (c && c->contains('.')) {
            while (c->ends_with('0')) c->pop_back();
            if (c->ends_with('.')) c->pop_back();
        }
        return c;
    };
    EXPECT_EQ(n(3), std::optional<std::string>("123456789012345"));
    EXPECT_EQ(n(4), std::optional<std::string>("1234567890.12345"));
    EXPECT_EQ(n(5), std::optional<std::string>("9223372036854775807"));
    if (engine == "sqlite") return;
    EXPECT_EQ(n(1), std::optional<std::string>("99999999999999999999"));
    EXPECT_EQ(n(2), std::optional<std::string>("12345678901234567.5"));
}

// Decimals past the scale an existing column declares: the engines round
// them, as is their rule, and the check counts them so the outcome can say
// so; SQLite keeps them as written.
TEST_P(ImportJobs, RoundingToTheColumnsScaleIsCounted) {
    const std::string& engine = GetParam();
    run("CREATE TABLE " + table("cents") + " (id INTEGER, p DECIMAL(5,2))");
    ImportDialog dlg = opened(file("cents.csv", "id,p\n1,1.255\n2,7.125\n3,2.50\n4,3.1e-1\n"), "cents");
    EXPECT_EQ(dlg.checked()->rounded, engine == "sqlite" ? 0u : 2u);
    Ran ran = run_import(dlg);
    ASSERT_TRUE(ran.result) << failure_text(ran.result.error());
    const std::string got = engine == "sqlite" ? "1.255|7.125|2.5|0.31" : "1.26|7.13|2.50|0.31";
    EXPECT_EQ(first_cell("SELECT " + std::string(engine == "postgres" ? "string_agg(p::text, '|' ORDER BY id)"
                                                 : engine == "mariadb"  ? "group_concat(p ORDER BY id SEPARATOR '|')"
                                                 : engine == "duckdb"   ? "string_agg(p::VARCHAR, '|' ORDER BY id)"
                                                                        : "group_concat(p, '|')") +
                         " FROM " + table("cents")),
              std::optional<std::string>(got));
}

INSTANTIATE_TEST_SUITE_P(Engines, ImportJobs, ::testing::Values("postgres", "mariadb", "sqlite", "duckdb"),
                         [](const auto& info) { return info.param; });

// Engines that take imported rows in bulk must store exactly what the
// INSERT statements of the same rows store: every type, NULLs, numbers
// written oddly, text with quotes, line breaks and backslashes.
class ImportBulk : public ImportJobs {};

TEST_P(ImportBulk, SameCellsAsInsertStatements) {
    // MariaDB's cells are compared value by value in its own load test.
    if (GetParam() == "mariadb") GTEST_SKIP();
    const std::string columns = std::string(" (id INTEGER, small SMALLINT, big BIGINT, real_ ") +
                                (GetParam() == "postgres" ? "DOUBLE PRECISION" : "DOUBLE") +
                                ", money DECIMAL(18,4), day DATE, stamp TIMESTAMP, flag BOOLEAN, note VARCHAR)";
    run("CREATE TABLE " + table("bulk") + columns);
    run("CREATE TABLE " + table("ref") + columns);
    // SQLite's DECIMAL keeps 15 digits through its affinity: a wider one is
    // refused (NumericColumnsKeepEveryDigitOrRefuse).
    const std::string wide_money = GetParam() == "sqlite" ? "99999999999.9999" : "99999999999999.9999";
    const std::string text =
        "id;small;big;real_;money;day;stamp;flag;note\n"
        "1;42.000;9223372036854775807;0.1;12.34565;2020-02-29;2020-01-02 03:04:05;yes;\"it's \"\"quoted\"\"\"\n"
        "2;4.2e1;-9223372036854775808;1e-7;-0.00005;1970-01-01;2020-01-02T03:04:05.123456;0;\"two\nlines\"\n"
        "3;+7;0;123456789.12345679;" + wide_money + ";0001-01-01;1999-12-31 23:59:59;true;back\\slash \\n\n"
        "4;-0;1e3;1.7976931348623157e308;1;9999-12-31;2000-01-01;F;tab\there\n"
        "5;;;;;;;;\n"
        "6;1;2;-2.5e-3;0.1;2020-01-01;2020-01-01 00:00:00;n;NULL\n"
        "7;3;4;5;6.5;2021-06-30;2021-06-30 12:00:00;t;Zo\xC3\xAB \xE2\x82\xAC ''\n";
    ImportDialog dlg = opened(file("awkward.csv", text), "bulk");
    ASSERT_EQ(dlg.checked()->bad_rows, 0u) << dlg.checked()->messages.front();
    Ran ran = run_import(dlg);
    ASSERT_TRUE(ran.result) << failure_text(ran.result.error());
    ASSERT_TRUE(ran.steps.stream);
    EXPECT_EQ(ran.progress, ran.steps.count());

    // The same rows as INSERT statements. SQLite compares the stored types
    // too, but has no EXCEPT ALL (the ids keep the rows distinct).
    const std::string except = GetParam() == "sqlite" ? " EXCEPT SELECT * FROM " : " EXCEPT ALL SELECT * FROM ";
    auto inserts = mock_data::insert_batches(dialect, table("ref"), ran.steps.stream->columns,
                                             literal_rows(*dlg.plan, *dlg.file));
    auto r = wait(db::run_in_transaction_progress(session(), std::move(inserts), nullptr));
    ASSERT_TRUE(r) << r.error();

    EXPECT_EQ(count("bulk"), 7u);
    for (auto [a, b] : {std::pair{"bulk", "ref"}, std::pair{"ref", "bulk"}})
        EXPECT_EQ(first_cell("SELECT count(*) FROM (SELECT * FROM " + table(a) + except + table(b) + ") d"),
                  std::optional<std::string>("0"))
            << a << " holds rows " << b << " doesn't";
    // NULL stays NULL and the text "NULL" stays text.
    EXPECT_EQ(first_cell("SELECT count(*) FROM " + table("bulk") + " WHERE small IS NULL AND note IS NULL"),
              std::optional<std::string>("1"));
    EXPECT_EQ(first_cell("SELECT note FROM " + table("bulk") + " WHERE id = 2"),
              std::optional<std::string>("two\nlines"));
}

// Rows streamed a batch at a time, read ahead of the engine: a stop between
// batches and a row the source can't give both leave nothing behind, and
// the reading ends with the load.
TEST_P(ImportBulk, StreamStopsAndFailuresKeepNothing) {
    run("CREATE TABLE " + table("streamed") + " (n INTEGER, note VARCHAR(20))");
    // Three batches of 100 rows; the third fails when asked to.
    auto source = [](bool fail) {
        auto batch = std::make_shared<std::size_t>(0);
        auto texts = std::make_shared<std::vector<std::string>>();
        return db::RowSource([=](std::vector<db::Cell>& cells) -> std::expected<std::size_t, std::string> {
            cells.clear();
            if (*batch == 3) return 0;
            if (++*batch == 3 && fail) return std::unexpected(std::string("row 201 can't be read"));
            texts->clear();
            for (std::size_t i = 0; i < 100; ++i) texts->push_back(std::to_string((*batch - 1) * 100 + i));
            for (const auto& t : *texts) {
                cells.push_back({db::Cell::Kind::Number, t});
                cells.push_back({db::Cell::Kind::Text, "x"});
            }
            return 100;
        });
    };
    auto load = [&](bool fail, db::Between between) {
        db::RowStream rows{schema, "streamed", {"n", "note"}, source(fail)};
        auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
        auto r = wait(db::load_stream(session(), {}, std::move(rows), progress, std::move(between)));
        return std::pair{r, progress->load()};
    };
    auto [stopped, at] = load(false, [](std::uint64_t done) { return done < 2; });
    EXPECT_EQ(stopped, std::unexpected(std::string(db::kStoppedBetween)));
    EXPECT_EQ(at, 2u);
    EXPECT_EQ(count("streamed"), 0u);
    auto [failed, _] = load(true, {});
    EXPECT_EQ(failed, std::unexpected(std::string("row 201 can't be read")));
    EXPECT_EQ(count("streamed"), 0u);
    auto [loaded, steps] = load(false, {});
    EXPECT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(steps, 3u);
    EXPECT_EQ(count("streamed"), 300u);
    EXPECT_EQ(first_cell("SELECT max(n) FROM " + table("streamed")), std::optional<std::string>("299"));
}

// Many batches, more rows than an engine gathers at once (DuckDB's appender
// writes chunks of 2,048): NULLs and texts keep their rows.
// The rows are read from the file again as they load: a file written since
// it was read and checked, before the load or while it runs, loads
// nothing and says why.
// Another program cuts the file short while its rows go in: the pages past
// its new end read as zeros instead of ending the program.
TEST_P(ImportBulk, FileShortenedWhileLoadingEndsCleanly) {
    run("CREATE TABLE " + table("cut") + " (n INTEGER, note VARCHAR(40))");
    std::string text = "n;note\n";
    for (int i = 1; i <= 6000; ++i) text += std::to_string(i) + ";some words for the row\n";
    const auto path = file("cut.csv", text);
    ImportDialog dlg = opened(path, "cut");
    auto steps = dlg.steps();
    ASSERT_TRUE(steps) << steps.error();
    ASSERT_TRUE(steps->stream);
    steps->file.reset();
    auto next = std::move(steps->stream->next);
    auto calls = std::make_shared<int>(0);
    steps->stream->next = [next, calls, path](std::vector<db::Cell>& cells) {
        if (++*calls == 2) std::filesystem::resize_file(path, 16);
        return next(cells);
    };
    // It ends, with no bus error; whether the load still saw the cut depends
    // on how far its read-ahead had gone, and then it says so.
    auto r = rt::block_on(runtime, import::run(conf, database, pool, std::move(*steps), nullptr));
    ASSERT_TRUE(r);
    if (!*r) {
        EXPECT_EQ(failure_text(r->error()), import::kFileChanged);
        EXPECT_EQ(count("cut"), 0u);
    }
}

TEST_P(ImportBulk, FileWrittenSinceReadLoadsNothing) {
    run("CREATE TABLE " + table("kept") + " (n INTEGER, note VARCHAR(20))");
    std::string text = "n;note\n";
    for (int i = 1; i <= 350; ++i) text += std::to_string(i) + ";x\n";
    for (const bool during : {false, true}) {
        SCOPED_TRACE(during ? "while it loads" : "before it loads");
        const auto path = file("kept.csv", text);
        ImportDialog dlg = opened(path, "kept");
        auto steps = dlg.steps();
        ASSERT_TRUE(steps) << steps.error();
        ASSERT_TRUE(steps->stream);
        steps->file.reset();  // the rows from here, not DuckDB's own reader
        // A row more at the end: the text checked isn't the file's now.
        auto write = [path, text] { std::ofstream(path, std::ios::binary) << text << "351;y\n"; };
        if (during) {
            auto next = std::move(steps->stream->next);
            auto calls = std::make_shared<int>(0);
            steps->stream->next = [next, calls, write](std::vector<db::Cell>& cells) {
                if (++*calls == 2) write();
                return next(cells);
            };
        } else {
            write();
        }
        auto r = rt::block_on(runtime, import::run(conf, database, pool, std::move(*steps), nullptr));
        ASSERT_TRUE(r);
        ASSERT_FALSE(*r);
        EXPECT_EQ(failure_text(r->error()), import::kFileChanged);
        EXPECT_EQ(count("kept"), 0u);
    }
}

TEST_P(ImportBulk, NullsKeepTheirRowsAcrossChunks) {
    if (GetParam() == "mariadb") GTEST_SKIP();
    run("CREATE TABLE " + table("chunked") + " (n INTEGER, note VARCHAR(40))");
    constexpr std::size_t kBatches = 50;
    auto batch = std::make_shared<std::size_t>(0);
    auto texts = std::make_shared<std::vector<std::string>>();
    db::RowSource source([=](std::vector<db::Cell>& cells) -> std::expected<std::size_t, std::string> {
        cells.clear();
        if (*batch == kBatches) return 0;
        texts->clear();
        for (std::size_t i = 0; i < 100; ++i) {
            const std::size_t n = *batch * 100 + i;
            texts->push_back(std::to_string(n));
            texts->push_back(std::string(n % 30, 'x') + std::to_string(n));
        }
        for (std::size_t i = 0; i < 100; ++i) {
            const std::size_t n = *batch * 100 + i;
            cells.push_back({db::Cell::Kind::Number, (*texts)[2 * i]});
            if (n % 3 == 0) cells.push_back({db::Cell::Kind::Null, {}});
            else cells.push_back({db::Cell::Kind::Text, (*texts)[2 * i + 1]});
        }
        ++*batch;
        return 100;
    });
    db::RowStream rows{schema, "chunked", {"n", "note"}, std::move(source)};
    auto r = wait(db::load_stream(session(), {}, std::move(rows), nullptr));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(count("chunked"), 5000u);
    EXPECT_EQ(first_cell("SELECT count(*) FROM " + table("chunked") + " WHERE (note IS NULL) <> (n % 3 = 0)"),
              std::optional<std::string>("0"));
    // Every kept text is the one made for its row.
    EXPECT_EQ(first_cell("SELECT count(*) FROM " + table("chunked") + " WHERE note IS NOT NULL AND note NOT LIKE '%' || " +
                         (GetParam() == "postgres" ? "CAST(n AS TEXT)" : "CAST(n AS VARCHAR)") +
                         " OR length(note) <> (n % 30) + length(CAST(n AS VARCHAR(10)))"),
              std::optional<std::string>("0"));
}

INSTANTIATE_TEST_SUITE_P(Engines, ImportBulk, ::testing::Values("postgres", "duckdb", "sqlite", "mariadb"),
                         [](const auto& info) { return info.param; });

class ImportMariaDb : public ImportJobs {};

// Rows inserted before a failure stay in a table whose engine can't roll
// back; the outcome must say so rather than claim nothing was imported.
TEST_P(ImportMariaDb, EngineThatCantRollBack) {
    struct Case {
        std::string engine;
        bool keeps;
    };
    std::string text = "id;name\n";
    for (int i = 1; i <= 150; ++i) text += std::to_string(i == 120 ? 5 : i) + ";n" + std::to_string(i) + "\n";
    const auto path = file("t.csv", text);
    for (const Case& c : {Case{"InnoDB", false}, Case{"MyISAM", true}, Case{"Aria", true}}) {
        SCOPED_TRACE(c.engine);
        const std::string name = "t_" + c.engine;
        run("CREATE TABLE " + table(name) + " (id INT PRIMARY KEY, name VARCHAR(20)) ENGINE=" + c.engine);
        ImportDialog dlg = opened(path, name);
        Ran ran = run_import(dlg);
        ASSERT_FALSE(ran.result);
        const std::string message = failure_text(ran.result.error());
        EXPECT_NE(message.find("Duplicate entry"), std::string::npos) << message;
        if (c.keeps) {
            EXPECT_TRUE(std::holds_alternative<failure::RowsKept>(ran.result.error())) << message;
            EXPECT_NE(message.find("may hold some of the rows"), std::string::npos) << message;
            EXPECT_GT(count(name), 0u);
        } else {
            EXPECT_TRUE(std::holds_alternative<failure::Failed>(ran.result.error())) << message;
            EXPECT_EQ(count(name), 0u);
        }
    }
}

// A login that may create but not drop: the failed load's table stays,
// and the outcome says it may hold rows.
TEST_P(ImportMariaDb, NewTableThatCantBeDropped) {
    config::ConnectionConfig root = conf;
    root.id = "imp-root";
    root.user = "root";
    root.password = peers::get("mariadb")["root_password"];
    const std::string user = "imp_nodrop_" + suffix();
    auto as_root = [&](const std::string& sql) {
        auto s = wait(pool.get(root, database, "test"));
        ASSERT_TRUE(s) << s.error().message;
        auto r = wait(db::run_query(*s, sql, 1));
        ASSERT_TRUE(r) << sql << ": " << r.error().message;
    };
    as_root("CREATE USER '" + user + "'@'%' IDENTIFIED BY 'pw-nodrop'");
    as_root("GRANT CREATE, INSERT, SELECT ON " + schema + ".* TO '" + user + "'@'%'");
    config::ConnectionConfig limited = conf;
    limited.id = "imp-nodrop";
    limited.user = user;
    limited.password = "pw-nodrop";

    std::string text = "n\n";
    for (int i = 1; i <= 160; ++i) text += (i == 150 ? "100000" : std::to_string(i)) + "\n";
    ImportDialog dlg = opened(file("kept.csv", text));
    std::get<Target::New>(dlg.plan->target.v).columns[0]->type = "SMALLINT";
    Ran ran = run_import(dlg, limited);
    as_root("DROP USER '" + user + "'@'%'");
    ASSERT_FALSE(ran.result);
    const std::string message = failure_text(ran.result.error());
    EXPECT_TRUE(std::holds_alternative<failure::TableLeft>(ran.result.error())) << message;
    EXPECT_NE(message.find("\n\nThe new table couldn't be removed again ("), std::string::npos) << message;
    EXPECT_TRUE(message.ends_with("), so it may hold some of the rows.")) << message;
    EXPECT_EQ(count("kept"), 0u);
}

// A value the column can't hold is clipped with a warning, not refused,
// where the session isn't strict for the table's engine: the load must
// fail, naming the line, keep the session's own sql_mode, and say that a
// MyISAM table kept the rows before it.
TEST_P(ImportMariaDb, ClippedValuesFailTheLoad) {
    struct Case {
        std::string engine;
        bool keeps;
    };
    const auto path = file("prices.csv", "id;price\n1;1.5\n2;999.999\n3;12345.5\n");
    for (const Case& c : {Case{"MyISAM", true}, Case{"InnoDB", false}}) {
        SCOPED_TRACE(c.engine);
        const std::string name = "p_" + c.engine;
        run("CREATE TABLE " + table(name) + " (id INT, price DECIMAL(5,2)) ENGINE=" + c.engine);
        ImportDialog dlg = opened(path, name);
        Ran ran = run_import(dlg);
        ASSERT_FALSE(ran.result);
        const std::string message = failure_text(ran.result.error());
        EXPECT_NE(message.find("Out of range value for column 'price'"), std::string::npos) << message;
        EXPECT_TRUE(naming_lines(*dlg.plan, *dlg.file, message).ends_with("\n\nLine 3 of the file holds this row."))
            << naming_lines(*dlg.plan, *dlg.file, message);
        EXPECT_EQ(std::holds_alternative<failure::RowsKept>(ran.result.error()), c.keeps) << message;
        EXPECT_EQ(count(name), c.keeps ? 1u : 0u);
        EXPECT_EQ(first_cell("SELECT count(*) FROM " + table(name) + " WHERE price <> 1.5"),
                  std::optional<std::string>("0"));
    }
    // The import's session is back in the server's own mode.
    auto edit = wait(pool.get(conf, database, "edit"));
    ASSERT_TRUE(edit) << edit.error().message;
    auto modes = wait(db::run_query(*edit, "SELECT @@SESSION.sql_mode = @@GLOBAL.sql_mode", 1));
    ASSERT_TRUE(modes && modes->result) << (modes ? "" : modes.error().message);
    EXPECT_EQ(modes->result->cell(0, 0), std::optional<std::string_view>("1"));
}

// A decimal written with an exponent reaches an existing DECIMAL column
// with every digit, on the INSERT path (MyISAM) and the LOAD DATA path
// (InnoDB), whether the server's own mode is strict or lax.
TEST_P(ImportMariaDb, ExponentDecimalsKeepEveryDigit) {
    const auto path = file("amounts.csv", "id;amount\n1;1.23456789012345678901e10\n2;-2.5E-3\n3;7\n");
    for (const char* engine : {"MyISAM", "InnoDB"})
        for (const char* mode : {"", "STRICT_TRANS_TABLES"}) {
            SCOPED_TRACE(std::string(engine) + " in sql_mode '" + mode + "'");
            const std::string name = std::string("a_") + engine + (*mode ? "_strict" : "_lax");
            run("CREATE TABLE " + table(name) + " (id INT, amount DECIMAL(30,10)) ENGINE=" + engine);
            // The import's pooled session, in the mode a server could have.
            auto edit = wait(pool.get(conf, database, "edit"));
            ASSERT_TRUE(edit) << edit.error().message;
            ASSERT_TRUE(wait(db::run_query(*edit, std::string("SET SESSION sql_mode = '") + mode + "'", 1)));
            ImportDialog dlg = opened(path, name);
            Ran ran = run_import(dlg);
            ASSERT_TRUE(ran.result) << failure_text(ran.result.error());
            EXPECT_EQ(first_cell("SELECT group_concat(amount ORDER BY id) FROM " + table(name)),
                      std::optional<std::string>("12345678901.2345678901,-0.0025000000,7.0000000000"));
        }
}

// A server whose sql_mode has NO_BACKSLASH_ESCAPES: imports into a new
// table and an existing InnoDB one (LOAD DATA) and a MyISAM one (INSERTs)
// go in with their backslashes, and the session keeps its own mode.
TEST_P(ImportMariaDb, NoBackslashEscapesInTheServersMode) {
    const std::string mode = "NO_BACKSLASH_ESCAPES,STRICT_TRANS_TABLES";  // as the server orders it
    const auto path = file("slashes.csv", "id;note\n1;back\\slash \\n\n2;\"it's \"\"q\"\"\"\n3;\\\n");
    for (const char* engine : {"", "InnoDB", "MyISAM"}) {
        SCOPED_TRACE(*engine ? engine : "new table");
        const std::string name = std::string("s_") + (*engine ? engine : "new");
        if (*engine) run("CREATE TABLE " + table(name) + " (id INT, note VARCHAR(40)) ENGINE=" + engine);
        auto edit = wait(pool.get(conf, database, "edit"));
        ASSERT_TRUE(edit) << edit.error().message;
        ASSERT_TRUE(wait(db::run_query(*edit, "SET SESSION sql_mode = '" + mode + "'", 1)));
        ImportDialog dlg = *engine ? opened(path, name) : opened(file(name + ".csv", "id;note\n1;back\\slash \\n\n2;\"it's \"\"q\"\"\"\n3;\\\n"));
        Ran ran = run_import(dlg);
        ASSERT_TRUE(ran.result) << failure_text(ran.result.error());
        EXPECT_EQ(first_cell("SELECT group_concat(note ORDER BY id SEPARATOR '|') FROM " + table(name)),
                  std::optional<std::string>("back\\slash \\n|it's \"q\"|\\"));
        auto modes = wait(db::run_query(*edit, "SELECT @@SESSION.sql_mode", 1));
        ASSERT_TRUE(modes && modes->result);
        EXPECT_EQ(modes->result->cell(0, 0), std::optional<std::string_view>(mode));
    }
}

// The server ends a session sent a message over max_allowed_packet: a
// value that can't fit is refused as its line's problem before the table
// is made, and rows that fit one by one but not all together are sent in
// several messages.
TEST_P(ImportMariaDb, ValuesAroundThePacketLimit) {
    const auto limit = first_cell("SELECT @@GLOBAL.max_allowed_packet");
    ASSERT_TRUE(limit);
    const std::size_t most = std::stoull(*limit);

    ImportDialog big = opened(file("too_big.csv", "id;body\n1;small\n2;" + std::string(most + 1, 'b') + "\n"));
    Ran ran = run_import(big);
    ASSERT_FALSE(ran.result);
    EXPECT_EQ(failure_text(ran.result.error()),
              "Line 3: its values take " + std::to_string(most + 2) +
                  " bytes, more than the server takes in one message (max_allowed_packet is " + *limit + " bytes)");
    EXPECT_FALSE(try_cell("SELECT count(*) FROM " + table("too_big")));

    std::string text = "id;body\n";
    const std::string third(most / 3, 'x');
    for (int i = 1; i <= 8; ++i) text += std::to_string(i) + ";" + third + "\n";
    ImportDialog many = opened(file("many.csv", text));
    ran = run_import(many);
    ASSERT_TRUE(ran.result) << failure_text(ran.result.error());
    EXPECT_EQ(count("many"), 8u);
    EXPECT_EQ(first_cell("SELECT count(*) FROM " + table("many") + " WHERE body = REPEAT('x', " +
                         std::to_string(third.size()) + ")"),
              std::optional<std::string>("8"));
}

// Twenty text columns in utf8mb4 pass MySQL's 65,535-byte row as
// VARCHAR(1000): the table still gets made, on a latin1 database too, and
// every value arrives.
TEST_P(ImportMariaDb, ManyTextColumnsFitOneRow) {
    run("ALTER DATABASE " + schema + " CHARACTER SET latin1");
    std::string header, row;
    for (int i = 0; i < 20; ++i) {
        header += (i ? ";c" : "c") + std::to_string(i);
        row += (i ? ";" : "") + std::string(299, 'a' + i) + "\xCE\xA9";
    }
    ImportDialog dlg = opened(file("wide.csv", header + "\n" + row + "\n"));
    Ran ran = run_import(dlg);
    ASSERT_TRUE(ran.result) << failure_text(ran.result.error());
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(first_cell("SELECT c" + std::to_string(i) + " FROM " + table("wide")),
                  std::optional<std::string>(std::string(299, 'a' + i) + "\xCE\xA9"))
            << i;
}

// The load's session dies midway (its connection killed from another): the
// new table is dropped again on a fresh session, so nothing is left and
// the outcome says nothing was imported.
TEST_P(ImportMariaDb, LoadWhoseSessionDiedLeavesNoTable) {
    std::string text = "n\n";
    for (int i = 1; i <= 450; ++i) text += std::to_string(i) + "\n";
    ImportDialog dlg = opened(file("killed.csv", text));
    auto steps = dlg.steps();
    ASSERT_TRUE(steps) << steps.error();
    ASSERT_TRUE(steps->cleanup && steps->stream);
    // The pooled session the import takes, and its connection.
    auto edit = wait(pool.get(conf, database, "edit"));
    ASSERT_TRUE(edit) << edit.error().message;
    auto id = wait(db::run_query(*edit, "SELECT CONNECTION_ID()", 1));
    ASSERT_TRUE(id && id->result && id->result->cell(0, 0));
    const std::string kill = "KILL " + std::string(*id->result->cell(0, 0));
    edit->reset();
    // Before the third batch is given, the connection is killed from one of
    // the test's own: that batch and the ones after can't go.
    auto source = std::move(steps->stream->next);
    auto batches = std::make_shared<int>(0);
    steps->stream->next = [source, batches, kill, c = conf](std::vector<db::Cell>& cells) {
        if (++*batches == 3) {
            MYSQL* m = mysql_init(nullptr);
            unsigned tcp = MYSQL_PROTOCOL_TCP;
            mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &tcp);
            if (mysql_real_connect(m, c.host.c_str(), c.user.c_str(), c.password.c_str(), nullptr, c.port, nullptr, 0))
                mysql_real_query(m, kill.data(), kill.size());
            mysql_close(m);
        }
        return source(cells);
    };
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto r = rt::block_on(runtime, import::run(conf, database, pool, std::move(*steps), progress));
    ASSERT_TRUE(r) << r.error();
    ASSERT_FALSE(*r);
    EXPECT_TRUE(std::holds_alternative<failure::Failed>(r->error())) << failure_text(r->error());
    EXPECT_FALSE(try_cell("SELECT count(*) FROM " + table("killed")));
}

INSTANTIATE_TEST_SUITE_P(Engines, ImportMariaDb, ::testing::Values("mariadb"), [](const auto& info) { return info.param; });

TEST(ImportJob, ConnectionFails) {
    rt::Runtime runtime;
    db::Pool pool;
    config::ConnectionConfig conf = peers::record(peers::get("postgres"), config::Driver::Postgres, "imp-down");
    conf.password = "not the password";
    ImportSteps steps{.statements = {"CREATE TABLE never (a int)"}, .rows = 0};
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto r = rt::block_on(runtime, import::run(conf, conf.database, pool, steps, progress));
    ASSERT_TRUE(r);
    ASSERT_FALSE(*r);
    const auto* f = std::get_if<failure::Failed>(&r->error());
    ASSERT_TRUE(f);
    EXPECT_NE(f->message.find("password"), std::string::npos) << f->message;
    EXPECT_EQ(progress->load(), 0u);
}

}  // namespace
