// What each engine stores from a file, read back with the engine itself,
// against what the import read and showed: numbers a column's type would
// change, the files DuckDB's own reader reads otherwise, zoned times into
// plain timestamp columns.
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "db/catalog.h"
#include "db/run.h"
#include "import.h"
#include "mock_data.h"
#include "strutil.h"
#include "support/engine_session.h"

using namespace import;

namespace {

class ImportStored : public ::testing::TestWithParam<std::string>, protected EngineSession {
protected:
    std::string schema;

    ImportStored() : EngineSession("test") {}
    void SetUp() override {
        const std::string& engine = GetParam();
        open_engine(engine, "sto");
        schema = "main";
        if (engine == "postgres" || engine == "mariadb") {
            schema = "sto_" + std::to_string(std::random_device{}() % 1000000);
            run((engine == "postgres" ? "CREATE SCHEMA " : "CREATE DATABASE ") + schema);
            if (engine == "mariadb") database = schema;
        }
    }
    void TearDown() override {
        if (GetParam() == "postgres") run("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
        if (GetParam() == "mariadb") run("DROP DATABASE IF EXISTS " + schema);
        pool.release("test");
        pool.release("edit");
    }
    void run(const std::string& sql) {
        if (auto r = wait(db::run_query(session(), sql, 1)); !r) throw std::runtime_error(sql + ": " + r.error().message);
    }
    // Every row's first cell, NULL as none.
    std::vector<std::optional<std::string>> column(const std::string& sql) {
        auto r = wait(db::run_query(session(), sql, 1000));
        if (!r) throw std::runtime_error(sql + ": " + r.error().message);
        std::vector<std::optional<std::string>> out;
        for (std::size_t i = 0; r->result && i < r->result->row_count(); ++i) {
            auto c = r->result->cell(i, 0);
            out.push_back(c ? std::optional<std::string>(*c) : std::nullopt);
        }
        return out;
    }
    std::string table(std::string_view name) const { return dialect.qualified(schema, name); }

    ImportDialog opened(const std::string& name, const std::string& text, std::optional<std::string> existing = {}) {
        const auto path = tmp / name;
        std::ofstream(path, std::ios::binary) << text;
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
    // Runs the import; its failure's text, or none.
    std::optional<std::string> import(ImportDialog& dlg) {
        auto steps = dlg.steps();
        if (!steps) return steps.error();
        auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
        auto r = rt::block_on(runtime, import::run(conf, database, pool, *steps, progress));
        if (!r) throw std::runtime_error(r.error());
        if (*r) return std::nullopt;
        return std::visit([](const auto& x) { return x.message; }, r->error());
    }
};

// A number the column's type would store as infinity, as 0 or rounded is
// refused naming its line; the ordinary ones beside it go in unchanged.
TEST_P(ImportStored, NumbersTheColumnWouldChangeAreRefused) {
    const std::string& engine = GetParam();
    struct Case {
        const char* engine;
        const char* type;
        const char* value;
        const char* stored;  // what the type would make of it
    };
    const Case cases[] = {
        {"sqlite", "NUMERIC", "1e400", "infinity"},
        {"sqlite", "NUMERIC", "-1e400", "-infinity"},
        {"sqlite", "NUMERIC", "1e-400", "0"},
        {"sqlite", "DECIMAL(10,2)", "1e400", "infinity"},
        {"sqlite", "REAL", "1e400", "infinity"},
        {"sqlite", "REAL", "1e-400", "0"},
        {"sqlite", "REAL", "2.5e-330", "0"},
        {"sqlite", "REAL", "123456789012345678", "123456789012345680"},
        {"duckdb", "DOUBLE", "1e400", "infinity"},
        {"duckdb", "DOUBLE", "1e-400", "0"},
        {"duckdb", "DOUBLE", "2.5e-330", "0"},
        {"duckdb", "FLOAT", "1e400", "infinity"},
        {"duckdb", "FLOAT", "1e-400", "0"},
        {"duckdb", "FLOAT", "1e39", "infinity"},
        {"duckdb", "FLOAT", "123.456789", "123.45679"},
        {"mariadb", "DOUBLE", "1e-400", "0"},
        {"mariadb", "DOUBLE", "2.5e-330", "0"},
        {"mariadb", "DOUBLE", "123456789012345678", "123456789012345680"},
        {"postgres", "float8", "1e400", "infinity"},
        {"postgres", "float8", "1e-400", "0"},
        {"postgres", "float8", "123456789012345678", "123456789012345680"},
        {"postgres", "real", "123.456789", "123.45679"},
    };
    int n = 0;
    for (const Case& c : cases) {
        if (c.engine != engine) continue;
        SCOPED_TRACE(std::string(c.type) + " " + c.value);
        const std::string name = "n" + std::to_string(++n);
        run("CREATE TABLE " + table(name) + " (id INTEGER, v " + c.type + ")");
        ImportDialog dlg = opened(name + ".csv", std::string("id,v\n1,1.5\n2,") + c.value + "\n3,-0.25\n", name);
        const std::string why = engine == "sqlite" && std::string_view(c.type) != "REAL"
                                    ? "\u201d isn't a number this column keeps as written: it would be stored as "
                                    : "\u201d isn't a number this column keeps as written: its floating-point type "
                                      "would store it as ";
        EXPECT_EQ(dlg.checked()->messages, std::vector<std::string>{"Line 3, v: \u201c" + std::string(c.value) + why +
                                                                    c.stored});
        dlg.plan->skip_problem_rows = true;
        ASSERT_EQ(import(dlg), std::nullopt);
        EXPECT_EQ(column("SELECT CAST(v * 4 AS " + std::string(engine == "mariadb" ? "SIGNED" : "INTEGER") + ") FROM " + table(name) + " ORDER BY id"),
                  (std::vector<std::optional<std::string>>{"6", "-1"}));
    }
}

// A new table: a column whose values a double can't hold isn't proposed as
// a float; what is stored is the file's number.
TEST_P(ImportStored, TinyNumbersAreNotProposedAsFloats) {
    const std::string& engine = GetParam();
    ImportDialog dlg = opened("tiny.csv", "id,v\n1,1e-400\n2,2.5e-330\n");
    const auto& cols = std::get<Target::New>(dlg.plan->target.v).columns;
    EXPECT_EQ(mock_data::class_of(cols[1]->type),
              engine == "postgres" ? mock_data::Class::OtherNumber : mock_data::Class::Text)
        << cols[1]->type;
    ASSERT_EQ(import(dlg), std::nullopt);
    const auto got = column("SELECT CAST(v AS " + std::string(engine == "mariadb" ? "CHAR" : engine == "duckdb" ? "VARCHAR" : "TEXT") +
                            ") FROM " + table("tiny") + " ORDER BY id");
    if (engine == "postgres")
        EXPECT_EQ(got, (std::vector<std::optional<std::string>>{"0." + std::string(399, '0') + "1",
                                                                 "0." + std::string(329, '0') + "25"}));
    else EXPECT_EQ(got, (std::vector<std::optional<std::string>>{"1e-400", "2.5e-330"}));
}

// Each engine stores what the preview showed, quotes in odd places and all:
// DuckDB's own reader takes only the files it reads the same way.
TEST_P(ImportStored, EveryEngineStoresWhatThePreviewShowed) {
    struct Case {
        const char* text;  // after the header "a,b"
        bool trim = true;
    };
    const Case cases[] = {
        {"1, \"x\"\n2,y\n"},
        {"1, \"x\"\"y\"\n2,y\n"},
        {"1, \"5\"\n2,y\n"},
        {"1, \"\"\n2,y\n"},
        {"1,\"x\" \n2,y\n"},
        {"1,x\"y\n2,\"z\"\n"},
        {"1,\"x\"y\n2,z\n"},
        {"1,\t\"x\"\t\n2,z\n"},
        {"1, \"x\"\n2,y\n", false},
        {"1,  x  \n2,\" y \"\n", false},
        {"1,x\r2,\"y\"\r"},
        {"1,\"a\r\nb\"\r\n2,c\r\n"},
        {"1,x\n\n2,y\n"},
        // Quoted where the reader reads as the import does.
        {"1,\"x\"\"y\"\n2,\"a,\nb\"\n3,\"\"\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string name = "q" + std::to_string(++n);
        run("CREATE TABLE " + table(name) + " (a INTEGER, b VARCHAR(100))");
        ImportDialog dlg = opened(name + ".csv", std::string("a,b\n") + c.text, name);
        if (!c.trim) {
            dlg.options.trim = false;
            dlg.reread();
        }
        const Checked* checked = dlg.checked();
        std::vector<std::optional<std::string>> shown;
        for (const Record& r : dlg.file->records()) {
            if (std::ranges::find(checked->lines, r.line) == checked->lines.end()) continue;
            const std::string_view v = c.trim ? strutil::trim(r.values.at(1)) : std::string_view(r.values.at(1));
            shown.push_back(v.empty() ? std::nullopt : std::optional<std::string>(v));
        }
        dlg.plan->skip_problem_rows = true;
        ASSERT_EQ(import(dlg), std::nullopt);
        EXPECT_EQ(column("SELECT b FROM " + table(name) + " ORDER BY a"), shown);
    }
}

// Files made at random from the pieces whose readings differ (quotes,
// blanks, line ends of each kind), read back from DuckDB whichever way the
// import loads them: always what the preview showed.
TEST_P(ImportStored, RandomFilesStoreWhatThePreviewShowed) {
    if (GetParam() != "duckdb") GTEST_SKIP() << "only DuckDB has a reader of its own";
    std::mt19937 rng(135);
    const std::string_view pieces[] = {"x", "y z", "\"", "\"\"", " ", "\t", "\n", "\r", "\r\n", ","};
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    auto field = [&] {
        std::string f;
        for (std::size_t n = pick(4); n > 0; --n) f += pieces[pick(std::size(pieces))];
        if (pick(2) == 0) return f;
        std::string q = pick(3) == 0 ? " \"" : "\"";
        for (char c : f) q += c == '"' ? std::string("\"\"") : std::string(1, c);
        return q + (pick(4) == 0 ? "\" " : "\"");
    };
    int made = 0, by_reader = 0;
    for (int i = 0; i < 200; ++i) {
        std::string text = "a,b\n";
        for (std::size_t rows = 1 + pick(3); rows > 0; --rows)
            text += std::to_string(rows) + "," + field() + (pick(3) == 0 ? "\r\n" : "\n");
        const bool trim = pick(2) == 0;
        SCOPED_TRACE(::testing::PrintToString(text) + (trim ? " trimmed" : " kept"));
        const std::string name = "r" + std::to_string(i);
        run("CREATE TABLE " + table(name) + " (a INTEGER, b VARCHAR)");
        ImportDialog dlg = opened(name + ".csv", text, name);
        if (!trim) {
            dlg.options.trim = false;
            dlg.reread();
        }
        const Checked* checked = dlg.checked();
        if (checked->lines.empty()) continue;
        // Each row as "a|b", NULL as ~, in any order.
        std::vector<std::optional<std::string>> shown;
        for (const Record& r : dlg.file->records()) {
            if (std::ranges::find(checked->lines, r.line) == checked->lines.end()) continue;
            std::string row;
            for (std::size_t k = 0; k < 2; ++k) {
                const std::string_view v = trim ? strutil::trim(r.values.at(k)) : std::string_view(r.values.at(k));
                row += (k ? "|" : "") + (v.empty() ? std::string("~") : std::string(v));
            }
            shown.push_back(row);
        }
        dlg.plan->skip_problem_rows = true;
        const auto steps = dlg.steps();
        by_reader += steps && steps->file.has_value();
        ASSERT_EQ(import(dlg), std::nullopt);
        ++made;
        auto stored = column("SELECT coalesce(CAST(a AS VARCHAR), '~') || '|' || coalesce(b, '~') FROM " + table(name));
        std::ranges::sort(shown);
        std::ranges::sort(stored);
        EXPECT_EQ(stored, shown);
    }
    // Enough of them went each way to tell.
    EXPECT_GT(by_reader, 20);
    EXPECT_GT(made - by_reader, 20);
}

// A zoned time into a column whose type keeps no zone goes in as its
// instant in UTC, and the check says how many; SQLite keeps the text.
TEST_P(ImportStored, ZonedTimesGoInAsTheirInstantInUtc) {
    const std::string& engine = GetParam();
    const std::string type = engine == "mariadb" ? "DATETIME" : engine == "sqlite" ? "DATETIME" : "TIMESTAMP";
    run("CREATE TABLE " + table("times") + " (id INTEGER, placed " + type + ")");
    const std::string text = "id,placed\n1,2024-01-05 12:30:45+05:45\n2,2024-01-05T12:30:45Z\n3,2024-01-01 01:00:00+05:00\n"
                             "4,2024-01-05 12:30:45\n";
    ImportDialog dlg = opened("times.csv", text, "times");
    const bool kept = engine == "sqlite";
    EXPECT_EQ(dlg.checked()->in_utc, kept ? 0u : 3u);
    EXPECT_EQ(dlg.checked()->in_utc_line, kept ? 0u : 2u);
    EXPECT_EQ(dlg.checked()->bad_rows, 0u);
    ASSERT_EQ(import(dlg), std::nullopt);
    const std::string as = engine == "mariadb" ? "CHAR" : engine == "duckdb" ? "VARCHAR" : "TEXT";
    const auto got = column("SELECT CAST(placed AS " + as + ") FROM " + table("times") + " ORDER BY id");
    if (kept)
        EXPECT_EQ(got, (std::vector<std::optional<std::string>>{"2024-01-05 12:30:45+05:45", "2024-01-05T12:30:45Z",
                                                                 "2024-01-01 01:00:00+05:00", "2024-01-05 12:30:45"}));
    else
        EXPECT_EQ(got, (std::vector<std::optional<std::string>>{"2024-01-05 06:45:45", "2024-01-05 12:30:45",
                                                                 "2023-12-31 20:00:00", "2024-01-05 12:30:45"}));
}

// Files that stopped the import or arrived changed: each imports what the
// file holds, or stops with the reason before anything runs.
TEST_P(ImportStored, SmallerCasesStoreTheFileOrSayWhy) {
    const std::string& engine = GetParam();
    const std::string as = engine == "mariadb" ? "CHAR" : engine == "duckdb" ? "VARCHAR" : "TEXT";
    using Column = std::vector<std::optional<std::string>>;
    struct Case {
        std::string name, engine;  // engine: empty for every one
        std::string create;        // an existing table, or a new one
        std::string text;
        bool trim = true;
        std::optional<std::string> stops;   // the steps' refusal
        std::vector<std::string> messages;  // the check's
        Column stored;                      // column v as text, by id
    };
    const std::string long_text(80000, 'x');
    const std::vector<Case> cases = {
        // A damaged header names every column: it stops the import.
        {"bom", "", "", "\xEF\xBB\xBF\xFF" "id,v\n1,a\n2,b\n", true,
         "Line 1: bytes that aren't valid UTF-8 in the header; mend the file to import it", {}, {}},
        // A day no calendar has is text, stored as written.
        {"days", "", "", "id,v\n1,2023-02-29\n2,0000-01-01\n3,2024-01-01\n", true, std::nullopt, {},
         {"2023-02-29", "0000-01-01", "2024-01-01"}},
        // Trim off: spaces around a number make it text.
        {"spaced", "", "", "id,v\n1, 5 \n2,7\n", false, std::nullopt, {}, {" 5 ", "7"}},
        // SQLite takes any value in a column with no declared type.
        {"untyped", "sqlite", "(id INTEGER, v)", "id,v\n1,abc\n2,5\n", true, std::nullopt, {}, {"abc", "5"}},
        // MariaDB: longer than the column, said so rather than as a charset fault.
        {"long", "mariadb", "(id INTEGER, v TEXT)", "id,v\n1,short\n2," + long_text + "\n", true, std::nullopt,
         {"Line 3, v: \u201c" + std::string(40, 'x') +
          "\u201d isn't text this column holds: it is 80,000 bytes, longer than the 65,535 bytes of TEXT"},
         {"short"}},
        {"narrow", "mariadb", "(id INTEGER, v VARCHAR(3))", "id,v\n1,\xC3\xA9t\xC3\xA9\n2,abcd\n", true,
         std::nullopt,
         {"Line 3, v: \u201c" "abcd\u201d isn't text this column holds: it is 4 characters, longer than the 3 it holds"},
         {"\xC3\xA9t\xC3\xA9"}},
    };
    for (const Case& c : cases) {
        if (!c.engine.empty() && c.engine != engine) continue;
        SCOPED_TRACE(c.name);
        if (!c.create.empty()) run("CREATE TABLE " + table(c.name) + " " + c.create);
        ImportDialog dlg = opened(c.name + ".csv", c.text, c.create.empty() ? std::nullopt : std::optional(c.name));
        if (!c.trim) {
            dlg.options.trim = false;
            dlg.reread();
        }
        EXPECT_EQ(dlg.checked()->messages, c.messages);
        dlg.plan->skip_problem_rows = true;
        if (c.stops) {
            EXPECT_EQ(dlg.checked()->bad_rows, 0u);
            EXPECT_EQ(import(dlg), c.stops);
            continue;
        }
        ASSERT_EQ(import(dlg), std::nullopt);
        EXPECT_EQ(column("SELECT CAST(v AS " + as + ") FROM " + table(c.name) + " ORDER BY id"), c.stored);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, ImportStored, ::testing::Values("postgres", "mariadb", "sqlite", "duckdb"),
                         [](const auto& info) { return info.param; });

}  // namespace
