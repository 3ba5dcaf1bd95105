// Statements, queries and scripts on an Oracle session against the
// SQL-answering fake server.
#include <gtest/gtest.h>

#include "db/oracle.h"
#include "db/oracle_testing.h"

using namespace db::oracle;
using oracle_sql_fake::Call;
namespace fake = oracle_sql_fake;
using db::DbErrorKind;

namespace {

const std::vector<fake::Column> kCols = {{"ID", 2, 22}, {"NAME", 1, 40}};

// A table of n rows: ID 1..n, NAME "n<i>".
fake::Rows numbered(std::size_t n) {
    fake::Rows r;
    r.columns = kCols;
    r.generated = n;
    r.generate = [](std::size_t i) { return fake::Row{std::to_string(i + 1), "n" + std::to_string(i + 1)}; };
    return r;
}

struct Seen {
    Call call;
    std::string sql;
    std::uint32_t rows;
    bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Seen& s) {
    return o << "{" << int(s.call) << ", " << s.sql << ", " << s.rows << "}";
}

// The requests after login, close-cursor calls left out.
std::vector<Seen> seen(const fake::Server& db) {
    std::vector<Seen> out;
    for (const auto& r : db.requests())
        if (r.call != Call::CloseCursors && r.call != Call::Logoff) out.push_back({r.call, r.sql, r.rows});
    return out;
}

asio::awaitable<std::expected<db::QueryOutcome, db::DbError>> run(OraSession& s, std::string script,
                                                                 std::size_t limit, bool commit) {
    co_return co_await run_script(s, std::move(script), limit, commit);
}

class OracleRun : public ::testing::Test {
protected:
    rt::Runtime rt;
    fake::Server db;

    std::expected<db::QueryOutcome, db::DbError> script(std::string text, std::size_t limit = 1000,
                                                        bool commit = true) {
        struct Body {
            std::string text;
            std::size_t limit;
            bool commit;
            asio::awaitable<std::expected<db::QueryOutcome, db::DbError>> operator()(OraSession& s) {
                return run(s, text, limit, commit);
            }
        };
        return oracle_testing::with_session(rt, db, Body{std::move(text), limit, commit});
    }
    void TearDown() override { EXPECT_EQ(db.failures(), std::vector<std::string>{}); }
};

}  // namespace

TEST_F(OracleRun, SelectThenUpdateWithALimit) {
    db.on("SELECT id, name FROM t", numbered(1000));
    db.on("UPDATE t SET name = 'x' WHERE id < 8", fake::Affected{7});
    auto out = script("SELECT id, name FROM t;\nUPDATE t SET name = 'x' WHERE id < 8;", 250);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->messages,
              (std::vector<std::string>{"Statement 1: 250 rows (more not fetched)", "Statement 2: 7 rows affected"}));
    EXPECT_TRUE(out->notices.empty());
    ASSERT_TRUE(out->result);
    const auto& set = *out->result;
    EXPECT_EQ(set.columns, (std::vector<std::string>{"ID", "NAME"}));
    EXPECT_EQ(set.kinds, (std::vector<db::ValueKind>{db::ValueKind::Integer, db::ValueKind::Text}));
    EXPECT_EQ(set.row_count(), 250u);
    EXPECT_EQ(set.cell(249, 0), "250");
    EXPECT_EQ(set.cell(249, 1), "n250");
    EXPECT_TRUE(set.more);
    EXPECT_EQ(set.dialect, Dialect::Oracle);
    ASSERT_EQ(set.edit.size(), 2u);
    EXPECT_EQ(std::get<std::string>(set.edit[1]), "editing Oracle results isn't supported yet");
    EXPECT_EQ(seen(db), (std::vector<Seen>{{Call::Query, "SELECT id, name FROM t", 100},
                                           {Call::Fetch, "SELECT id, name FROM t", 500},
                                           {Call::Fetch, "SELECT id, name FROM t", 1},
                                           {Call::Execute, "UPDATE t SET name = 'x' WHERE id < 8", 1},
                                           {Call::Execute, "COMMIT", 1}}));
}
