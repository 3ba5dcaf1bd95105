// Rows streamed into MariaDB as one LOAD DATA LOCAL fed from memory: every
// byte a value may hold comes back as it went in, a failing value fails the
// load naming its row with nothing kept, a stop rolls back, a table whose
// engine can't roll back takes INSERTs instead, and the session never sends
// a file the server asks for.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <random>

#include "db/load_rows.h"
#include "db/run.h"
#include "rt/asio.h"
#include "support/engine_session.h"

namespace {

using db::Cell;

class MySqlInfile : public ::testing::Test, protected EngineSession {
protected:
    std::string schema;

    MySqlInfile() : EngineSession("test") {}
    void SetUp() override {
        open_engine("mariadb", "infile");
        std::random_device rd;
        schema = "infile_" + std::to_string(rd() % 1000000);
        run("CREATE DATABASE " + schema);
        database = schema;
    }
    void TearDown() override {
        run("DROP DATABASE IF EXISTS " + schema);
        pool.release("test");
    }

    db::QueryOutcome run(const std::string& sql) {
        auto r = wait(db::run_query(session(), sql, 1000));
        if (!r) throw std::runtime_error(sql + ": " + r.error().message);
        return std::move(*r);
    }
    std::optional<std::string> cell(const std::string& sql, std::size_t col = 0) {
        auto r = run(sql);
        if (!r.result || r.result->row_count() == 0) return std::nullopt;
        auto c = r.result->cell(0, col);
        return c ? std::optional<std::string>(*c) : std::nullopt;
    }
    std::string table(std::string_view name) const { return dialect.qualified(schema, name); }
    // LOAD DATA statements the session has run so far.
    std::string loads() { return cell("SHOW SESSION STATUS LIKE 'Com_load'", 1).value_or("?"); }

    // The rows as a stream a batch of kRowsPerStep at a time; the rows
    // outlive it.
    static db::RowStream stream(std::string schema, std::string name, std::vector<std::string> columns,
                                const std::vector<std::vector<Cell>>& rows) {
        auto at = std::make_shared<std::size_t>(0);
        db::RowSource next = [&rows, at](std::vector<Cell>& cells) -> std::expected<std::size_t, std::string> {
            cells.clear();
            std::size_t n = 0;
            for (; n < db::kRowsPerStep && *at < rows.size(); ++n, ++*at)
                cells.insert(cells.end(), rows[*at].begin(), rows[*at].end());
            return n;
        };
        return {std::move(schema), std::move(name), std::move(columns), std::move(next)};
    }
    std::expected<void, std::string> load(std::string_view name, std::vector<std::string> columns,
                                          const std::vector<std::vector<Cell>>& rows,
                                          std::shared_ptr<std::atomic<std::uint64_t>> progress = nullptr,
                                          db::Between between = {}) {
        return wait(db::load_stream(session(), {}, stream(schema, std::string(name), std::move(columns), rows),
                                    std::move(progress), std::move(between)));
    }
    // Rows of (id, n) with ids 1..count; the id at `bad` is out of range.
    static std::vector<std::vector<Cell>> numbered(int count, int bad = 0) {
        static std::deque<std::string> texts;
        std::vector<std::vector<Cell>> rows;
        for (int i = 1; i <= count; ++i) {
            const std::string& id = texts.emplace_back(i == bad ? "99999999999" : std::to_string(i));
            rows.push_back({{Cell::Kind::Number, id}, {Cell::Kind::Text, "n"}});
        }
        return rows;
    }
};

// Texts holding every byte LOAD DATA gives a meaning to, beside NULLs,
// empty texts, booleans and numbers, over several batches: each value reads
// back as it went in, and the rows went as one LOAD.
TEST_F(MySqlInfile, EveryValueReadsBackAsSent) {
    run("CREATE TABLE " + table("t") +
        " (id INT PRIMARY KEY, t TEXT, flag BOOLEAN, price DECIMAL(8,2), x DOUBLE, d DATE) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
    using namespace std::string_view_literals;
    const std::vector<std::string_view> texts = {
        "plain", "tab\there", "line\nbreak", "cr\rlf\r\n", "back\\slash", "\\N", "\\", "ends\\", "nul\0byte"sv,
        "", "NULL", "emoji 😀 ü", "'quoted' \"twice\"", "\\t\\n not escapes", "\t\n\\",
    };
    std::deque<std::string> ids;
    std::vector<std::vector<Cell>> rows;
    for (int i = 0; i < 260; ++i) {
        const std::string_view text = texts[i % texts.size()];
        rows.push_back({{Cell::Kind::Number, ids.emplace_back(std::to_string(i))},
                        i % 17 == 5 ? Cell{} : Cell{Cell::Kind::Text, text},
                        i % 3 ? Cell{Cell::Kind::Bool, i % 2 ? "true" : "false"} : Cell{},
                        {Cell::Kind::Number, "-123.45"},
                        {Cell::Kind::Number, "1.5e3"},
                        {Cell::Kind::Text, "2024-02-29"}});
    }
    const std::string before = loads();
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto r = load("t", {"id", "t", "flag", "price", "x", "d"}, rows, progress);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(std::stoi(loads()), std::stoi(before) + 1);
    EXPECT_EQ(progress->load(), db::load_steps(rows.size()));

    auto got = run("SELECT id, HEX(t), t IS NULL, flag, price, x, d FROM " + table("t") + " ORDER BY id");
    ASSERT_TRUE(got.result);
    ASSERT_EQ(got.result->row_count(), rows.size());
    auto hex = [](std::string_view s) {
        static constexpr char digits[] = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : s) out += {digits[c >> 4], digits[c & 15]};
        return out;
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& want = rows[i];
        if (want[1].kind == Cell::Kind::Null) EXPECT_EQ(got.result->cell(i, 2), std::optional<std::string_view>("1"));
        else EXPECT_EQ(got.result->cell(i, 1), std::optional<std::string_view>(hex(want[1].text)));
        if (want[2].kind == Cell::Kind::Null) EXPECT_FALSE(got.result->cell(i, 3));
        else EXPECT_EQ(got.result->cell(i, 3), std::optional<std::string_view>(want[2].text == "true" ? "1" : "0"));
        EXPECT_EQ(got.result->cell(i, 4), std::optional<std::string_view>("-123.45"));
        EXPECT_EQ(got.result->cell(i, 5), std::optional<std::string_view>("1500"));
        EXPECT_EQ(got.result->cell(i, 6), std::optional<std::string_view>("2024-02-29"));
    }
}

// A value the column can't hold, after several batches: the load fails
// naming the row, keeps nothing, and leaves the session out of the
// transaction in its own sql_mode. A table whose engine can't roll back
// takes INSERTs instead, which stop at that row.
TEST_F(MySqlInfile, FailingValueNamesItsRowAndKeepsNothing) {
    struct Case {
        std::string engine;
        bool by_load;
        std::uint64_t kept;
    };
    const std::string mode = cell("SELECT @@SESSION.sql_mode").value_or("?");
    for (const Case& c : {Case{"InnoDB", true, 0}, Case{"MyISAM", false, 229}}) {
        SCOPED_TRACE(c.engine);
        const std::string name = "t_" + c.engine;
        run("CREATE TABLE " + table(name) + " (id INT, n VARCHAR(5)) ENGINE=" + c.engine);
        const std::string before = loads();
        auto r = load(name, {"id", "n"}, numbered(350, 230));
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find("Out of range value for column 'id' at row 230"), std::string::npos) << r.error();
        EXPECT_EQ(std::stoi(loads()), std::stoi(before) + (c.by_load ? 1 : 0));
        EXPECT_EQ(cell("SELECT count(*) FROM " + table(name)), std::to_string(c.kept));
        EXPECT_EQ(cell("SELECT @@in_transaction"), "0");
        EXPECT_EQ(cell("SELECT @@SESSION.sql_mode"), mode);
    }
}

// Stop asked between two batches while the server reads the rows:
// kStoppedBetween, nothing kept, and the session takes the next load.
TEST_F(MySqlInfile, StopBetweenBatchesRollsBack) {
    run("CREATE TABLE " + table("t") + " (id INT, n VARCHAR(5)) ENGINE=InnoDB");
    std::vector<std::uint64_t> heard;
    db::Between between = [&heard](std::uint64_t done) {
        heard.push_back(done);
        return done < 3;
    };
    auto r = load("t", {"id", "n"}, numbered(450), nullptr, between);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), db::kStoppedBetween);
    EXPECT_EQ(heard, (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(cell("SELECT count(*) FROM " + table("t")), "0");
    EXPECT_EQ(cell("SELECT @@in_transaction"), "0");
    ASSERT_TRUE(load("t", {"id", "n"}, numbered(450)));
    EXPECT_EQ(cell("SELECT count(*) FROM " + table("t")), "450");
}

// A LOAD DATA LOCAL the session runs itself, naming a real file (a
// hostile server asks for one the same way): the file is never sent.
TEST_F(MySqlInfile, NoFileIsSentWhenTheServerAsks) {
    run("CREATE TABLE " + table("t") + " (line TEXT) ENGINE=InnoDB");
    const auto secret = tmp / "secret.txt";
    { std::ofstream(secret) << "a secret\n"; }
    for (const std::string& name : {secret.string(), std::string("quilvane-rows")}) {
        SCOPED_TRACE(name);
        auto r = wait(db::run_query(session(), "LOAD DATA LOCAL INFILE '" + name + "' INTO TABLE " + table("t"), 1));
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().message.find("never sends"), std::string::npos) << r.error().message;
        EXPECT_EQ(cell("SELECT count(*) FROM " + table("t")), "0");
    }
}

}  // namespace
