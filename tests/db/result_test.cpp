// The result model's compact rows and the error helpers.
#include "db/result.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db/error.h"

using namespace db;

namespace {

TEST(Rows, CellsNullsAndEmptyText) {
    Rows r(3);
    r.push_row({"a", std::nullopt, ""});
    r.push_row({"longer text", "b", std::nullopt});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r.cell(0, 0), "a");
    EXPECT_FALSE(r.cell(0, 1));
    EXPECT_TRUE(r.is_null(0, 1));
    EXPECT_EQ(r.cell(0, 2), "");
    EXPECT_FALSE(r.is_null(0, 2));
    EXPECT_EQ(r.cell(1, 0), "longer text");
    EXPECT_FALSE(r.cell(1, 2));
    auto copy = r.row_copy(1);
    EXPECT_EQ(copy, (std::vector<std::optional<std::string>>{"longer text", "b", std::nullopt}));
}

TEST(Rows, SetCellTruncateAndClear) {
    Rows r(2);
    r.push_row({"a", "b"});
    r.push_row({"c", "d"});
    r.push_row({"e", "f"});
    r.set_cell(1, 0, "changed");
    r.set_cell(0, 1, std::nullopt);
    EXPECT_EQ(r.cell(1, 0), "changed");
    EXPECT_EQ(r.cell(1, 1), "d");
    EXPECT_FALSE(r.cell(0, 1));
    EXPECT_EQ(r.cell(2, 1), "f");
    r.truncate(2);
    EXPECT_EQ(r.size(), 2u);
    EXPECT_EQ(r.cell(1, 0), "changed");
    r.push_row({"g", "h"});
    EXPECT_EQ(r.cell(2, 0), "g");
    r.clear();
    EXPECT_TRUE(r.empty());
}

TEST(Rows, BuiltInPlace) {
    Rows r(2);
    r.begin_row();
    r.arena() += "12";
    r.end_cell();
    r.end_cell(true);
    EXPECT_EQ(r.cell(0, 0), "12");
    EXPECT_FALSE(r.cell(0, 1));
}

TEST(Rows, MillionShortRowsStayCompact) {
    constexpr std::size_t kRows = 1'000'000, kCols = 10;
    Rows r(kCols);
    std::size_t raw = 0;
    char buf[16];
    // Growing (and trimming at the end) copies at most the first batch: text
    // stored after it never moves, so peak memory stays near the final size.
    const char* early = nullptr;
    for (std::size_t i = 0; i < kRows; ++i) {
        if (i == 5000) early = r.cell(0, 0)->data();
        r.begin_row();
        for (std::size_t c = 0; c < kCols; ++c) {
            int n = std::snprintf(buf, sizeof buf, "%zu", (i * 7 + c) % 100000);
            r.arena().append(buf, static_cast<std::size_t>(n));
            raw += static_cast<std::size_t>(n);
            r.end_cell();
        }
    }
    r.shrink_to_fit();
    EXPECT_EQ(r.cell(0, 0)->data(), early);
    for (std::size_t i = 0; i < kRows; i += 997)
        ASSERT_EQ(r.cell(i, 3), std::to_string((i * 7 + 3) % 100000)) << i;
    EXPECT_EQ(r.cell(999'999, 9), std::to_string((999'999 * 7 + 9) % 100000));
    EXPECT_LE(r.bytes_used(), 3 * raw) << "raw " << raw << " used " << r.bytes_used();

    // Cutting back across chunks, then rewriting and adding rows.
    r.truncate(400'000);
    r.set_cell(10, 2, "rewritten");
    r.push_row({"a", std::nullopt, "c", "d", "e", "f", "g", "h", "i", "j"});
    EXPECT_EQ(r.size(), 400'001u);
    EXPECT_EQ(r.cell(10, 2), "rewritten");
    EXPECT_EQ(r.cell(10, 3), std::to_string((10 * 7 + 3) % 100000));
    EXPECT_EQ(r.cell(399'999, 9), std::to_string((399'999 * 7 + 9) % 100000));
    EXPECT_EQ(r.cell(400'000, 9), "j");
    EXPECT_FALSE(r.cell(400'000, 1));
}

TEST(DbError, KindOfSqlstate) {
    struct Case {
        const char* code;
        DbErrorKind kind;
    } cases[] = {
        {"57014", DbErrorKind::Cancelled}, {"HY008", DbErrorKind::Cancelled}, {"57P02", DbErrorKind::ConnectionLost},
        {"57P04", DbErrorKind::Sql},       {"08006", DbErrorKind::ConnectionLost}, {"08", DbErrorKind::ConnectionLost},
        {"0800", DbErrorKind::ConnectionLost}, {"28P01", DbErrorKind::Authentication},
        {"28000", DbErrorKind::Authentication}, {"2", DbErrorKind::Sql}, {"", DbErrorKind::Sql},
        {"57p01", DbErrorKind::Sql},       {"080000", DbErrorKind::ConnectionLost},
    };
    for (auto& c : cases) EXPECT_EQ(DbError::kind_of_sqlstate(c.code), c.kind) << c.code;
}

TEST(DbError, ConstructionPrefixAndDisplay) {
    DbError plain("boom");
    EXPECT_EQ(plain.kind, DbErrorKind::Other);
    EXPECT_EQ(DbError::sql("x").kind, DbErrorKind::Sql);
    EXPECT_EQ(DbError::cancelled("x").kind, DbErrorKind::Cancelled);
    auto e = DbError::sql("relation \"t\" does not exist").prefixed("Statement 2: ");
    EXPECT_EQ(e.message, "Statement 2: relation \"t\" does not exist");
    EXPECT_EQ(e.kind, DbErrorKind::Sql);
    EXPECT_EQ(e.to_string(), e.message);
}

TEST(TextHelpers, HumanCount) {
    struct Case {
        double x;
        const char* text;
    } cases[] = {{0, "0"},           {999, "999"},         {1000, "1.0K"},       {1234, "1.2K"},
                 {999999, "1000.0K"}, {1500000, "1.5M"},    {2500000000, "2.5G"}, {-5, "-5"}};
    for (auto& c : cases) EXPECT_EQ(human_count(c.x), c.text) << c.x;
}

TEST(TextHelpers, QuoteLiteralAndNotOneRow) {
    EXPECT_EQ(quote_literal("O'Brien"), "'O''Brien'");
    EXPECT_EQ(quote_literal("O'Brien").size(), 10u);
    EXPECT_EQ(quote_literal(""), "''");
    EXPECT_EQ(quote_literal("a\\b"), "'a\\b'");
    EXPECT_EQ(not_one_row(0, "update t set a = 1"),
              "An edit matched 0 rows instead of one, so no changes were saved (the row may have changed or been "
              "deleted since it was read): update t set a = 1");
}

}  // namespace
