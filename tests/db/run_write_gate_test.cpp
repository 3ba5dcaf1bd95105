// Every door that writes asks the gate for the right first: on a read-only
// session it answers with the connection's refusal before the engine sees
// a statement, and a NUL in a statement is refused on any session.
#include <gtest/gtest.h>

#include <atomic>
#include <expected>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "config.h"
#include "db/connect.h"
#include "db/edit.h"
#include "db/load_csv.h"
#include "db/load_rows.h"
#include "db/run.h"
#include "db/run_batches.h"
#include "db/session.h"
#include "rt/asio.h"
#include "support/peers.h"

using namespace db;

namespace {

// A file of the engine the parameter names, SQLite or DuckDB.
class WriteGate : public ::testing::TestWithParam<std::string> {
protected:
    rt::Runtime runtime;
    peers::TempDir tmp;
    SessionHandle session;
    int files = 0;
    // Calls of the batch path's maker, so a refused run can show it made nothing.
    std::shared_ptr<std::atomic<int>> made = std::make_shared<std::atomic<int>>(0);

    void SetUp() override {
        config::ConnectionConfig c;
        c.id = "write-gate";
        c.driver = GetParam() == "sqlite" ? config::Driver::Sqlite : config::Driver::DuckDb;
        c.path = (tmp / "w.db").string();
        c.create_if_missing = true;
        c.database.clear();
        auto s = rt::block_on(runtime, db::connect(c, c.database));
        ASSERT_TRUE(s && *s);
        session = std::make_shared<Session>(std::move(**s));
        ASSERT_TRUE(*rt::block_on(runtime, run_query(session, "CREATE TABLE t (a INT)", 10)));
    }

    std::string rows() {
        // Counted as a writable session: the read is not what is judged here.
        const bool was = session->read_only;
        session->read_only = false;
        auto r = rt::block_on(runtime, run_query(session, "SELECT count(*) FROM t", 10));
        session->read_only = was;
        if (!r || !*r || !(*r)->result) return "(failed)";
        return std::string((*r)->result->cell(0, 0).value_or("NULL"));
    }

    // One batch of the given statements (with the target's name put in for
    // "{}"), then no more.
    NextBatchInto batches(std::vector<std::string> statements) {
        auto given = std::make_shared<bool>(false);
        return [statements, given, made = made](const std::string& into) -> Batch {
            ++*made;
            if (*given) return std::nullopt;
            *given = true;
            std::vector<std::string> out;
            for (auto s : statements) {
                if (auto at = s.find("{}"); at != std::string::npos) s.replace(at, 2, into);
                out.push_back(std::move(s));
            }
            return out;
        };
    }

    // Each public door that writes, given one statement (or row) to write.
    struct Door {
        const char* name;
        std::function<std::expected<void, std::string>(WriteGate&, const std::string& value)> write;
        bool duckdb_only = false;
    };
    static std::vector<Door> doors() {
        auto answer = [](auto r) -> std::expected<void, std::string> {
            if (!r) return std::unexpected(std::move(r.error()));
            return {};
        };
        return {
            {"run_statements",
             [answer](WriteGate& g, const std::string& v) {
                 return answer(
                     *rt::block_on(g.runtime, run_statements(g.session, {"INSERT INTO t VALUES (" + v + ")"}, false)));
             }},
            {"run_in_transaction_progress",
             [answer](WriteGate& g, const std::string& v) {
                 return answer(*rt::block_on(
                     g.runtime, run_in_transaction_progress(g.session, {"INSERT INTO t VALUES (" + v + ")"}, nullptr)));
             }},
            {"run_batches_in_transaction",
             [answer](WriteGate& g, const std::string& v) {
                 auto next = g.batches({"INSERT INTO {} (a) VALUES (" + v + ")"});
                 return answer(*rt::block_on(
                     g.runtime, run_batches_in_transaction(g.session, {"main", "t", {"a"}}, std::move(next))));
             }},
            {"load_rows",
             [answer](WriteGate& g, const std::string& v) {
                 RowLoad load{"main", "t", {"a"}, {{v}}};
                 return answer(*rt::block_on(g.runtime, load_rows(g.session, {}, std::move(load), nullptr)));
             }},
            {"load_rows' statements before the rows",
             [answer](WriteGate& g, const std::string& v) {
                 RowLoad load{"main", "t", {"a"}, {}};
                 return answer(*rt::block_on(
                     g.runtime, load_rows(g.session, {"INSERT INTO t VALUES (" + v + ")"}, std::move(load), nullptr)));
             }},
            {"load_csv",
             [](WriteGate& g, const std::string& v) -> std::expected<void, std::string> {
                 // A row from the file, or the statement before it when the value isn't one.
                 const bool number = v.find('\0') == std::string::npos;
                 const std::string path = (g.tmp / ("rows" + std::to_string(++g.files) + ".csv")).string();
                 // The text and the file it is, held open for the reader.
                 struct Open {
                     std::string text;
                     std::string_view view;
                     int fd = -1;
                     ~Open() {
                         if (fd >= 0) ::close(fd);
                     }
                 };
                 auto open = std::make_shared<Open>();
                 open->text = "a\n" + (number ? v : std::string("1")) + "\n";
                 open->view = open->text;
                 std::ofstream(path) << open->text;
                 open->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                 CsvLoad file{.text = std::shared_ptr<const std::string_view>(open, &open->view),
                              .fd = open->fd,
                              .changed = [] { return false; },
                              .width = 1,
                              .rows = 1,
                              .schema = "main",
                              .table = "t",
                              .columns = {"a"},
                              .values = {CsvColumn{}}};
                 std::vector<std::string> before;
                 if (!number) before.push_back("INSERT INTO t VALUES (" + v + ")");
                 auto r = *rt::block_on(g.runtime, load_csv(g.session, std::move(before), std::move(file), nullptr));
                 if (!r) return std::unexpected(std::move(r.error()));
                 if (!*r) return std::unexpected(std::string("the reader didn't load the file"));
                 return {};
             },
             true},
        };
    }
};

TEST_P(WriteGate, AReadOnlySessionIsRefusedAtEveryDoor) {
    // The same doors write on the session while it may.
    int n = 0;
    for (const auto& door : doors()) {
        SCOPED_TRACE(door.name);
        if (door.duckdb_only && GetParam() != "duckdb") continue;
        auto r = door.write(*this, "1");
        EXPECT_TRUE(r) << r.error();
        EXPECT_EQ(rows(), std::to_string(++n));
    }
    // The file stays writable: only the gate stands between these and it.
    session->read_only = true;
    *made = 0;
    for (const auto& door : doors()) {
        SCOPED_TRACE(door.name);
        if (door.duckdb_only && GetParam() != "duckdb") continue;
        auto r = door.write(*this, "2");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), edit::kReadOnlyRefusal);
    }
    EXPECT_EQ(*made, 0);
    EXPECT_EQ(rows(), std::to_string(n));
}

TEST_P(WriteGate, ANulInAStatementIsRefusedBeforeAnyRuns) {
    const std::string nul("7\0 ; DELETE FROM t", 17);
    ASSERT_TRUE(*rt::block_on(runtime, run_statements(session, {"INSERT INTO t VALUES (1)"}, false)));
    for (const auto& door : doors()) {
        SCOPED_TRACE(door.name);
        // A row's value is a literal, not a statement: the load takes it as one.
        if (std::string_view(door.name) == "load_rows") continue;
        if (door.duckdb_only && GetParam() != "duckdb") continue;
        auto r = door.write(*this, nul);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("The text holds a NUL character at line 1, column ")) << r.error();
    }
    EXPECT_EQ(rows(), "1");
}

INSTANTIATE_TEST_SUITE_P(Files, WriteGate, ::testing::Values("sqlite", "duckdb"),
                         [](const auto& info) { return info.param; });

}  // namespace
