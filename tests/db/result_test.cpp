// The result model's compact rows and the error helpers.
#include "db/result.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <latch>
#include <thread>
#include <limits>

#include "db/error.h"

using namespace db;

namespace {

// Null and empty text are different values: null reads back as an empty optional with is_null
// true, while "" reads as present text of length zero.
TEST(Rows, CellsNullsAndEmptyText) {
    Rows r(3);
    r.push_row({"a", std::nullopt, ""});
    r.push_row({"longer text", "b", std::nullopt});
    // A wrong row count ends the test here, since the cell reads below index both rows.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r.cell(0, 0), "a");
    EXPECT_FALSE(r.cell(0, 1));
    EXPECT_TRUE(r.is_null(0, 1));
    // An empty optional never equals a value, so this comparison would fail if "" had been stored
    // as null.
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
    // The replacement is longer than the one character it replaces, so the checks on cell (1, 1)
    // and row 2 show that neighbouring cells keep their text.
    r.set_cell(1, 0, "changed");
    r.set_cell(0, 1, std::nullopt);
    EXPECT_EQ(r.cell(1, 0), "changed");
    EXPECT_EQ(r.cell(1, 1), "d");
    EXPECT_FALSE(r.cell(0, 1));
    EXPECT_EQ(r.cell(2, 1), "f");
    r.truncate(2);
    EXPECT_EQ(r.size(), 2u);
    EXPECT_EQ(r.cell(1, 0), "changed");
    // After the truncate the next free index is 2, so this row must read back as "g" where "e"
    // used to be.
    r.push_row({"g", "h"});
    EXPECT_EQ(r.cell(2, 0), "g");
    r.clear();
    EXPECT_TRUE(r.empty());
}

// Rows can be written without temporary strings: begin_row opens the row, text is appended
// straight to the arena, and each end_cell closes one column over whatever was appended since the
// previous one. Passing true closes the column as null.
TEST(Rows, BuiltInPlace) {
    Rows r(2);
    r.begin_row();
    r.arena() += "12";
    r.end_cell();
    r.end_cell(true);
    EXPECT_EQ(r.cell(0, 0), "12");
    EXPECT_FALSE(r.cell(0, 1));
}

// Every change to either side of a copy leaves the other side as it was.
TEST(Rows, CopiesShareUntilEitherSideChanges) {
    struct Case {
        const char* name;
        // Runs twice per round, once on rows that share storage and once on rows that never did,
        // so it must depend only on the two starting rows.
        std::function<void(Rows&)> change;
    };
    // The list mixes calls that alter cells with reserve and shrink_to_fit, which leave the
    // contents alone but may still touch storage that a copy is using.
    const std::vector<Case> cases = {
        {"begin_row/add_cell/add_null",
         [](Rows& r) {
             r.begin_row();
             r.add_cell("x");
             r.add_null();
         }},
        {"arena/end_cell",
         [](Rows& r) {
             r.begin_row();
             r.arena() += "y";
             r.end_cell();
             r.arena() += "z";
             r.end_cell();
         }},
        {"push_row", [](Rows& r) { r.push_row({"p", std::nullopt}); }},
        {"set_cell", [](Rows& r) { r.set_cell(1, 0, "changed"); }},
        {"set_cell null", [](Rows& r) { r.set_cell(0, 1, std::nullopt); }},
        {"truncate", [](Rows& r) { r.truncate(1); }},
        {"reserve", [](Rows& r) { r.reserve(10, 1 << 20); }},
        {"shrink_to_fit", [](Rows& r) { r.shrink_to_fit(); }},
        {"clear", [](Rows& r) { r.clear(); }},
    };
    // Copies each cell into its own string, so a result taken before a change can't be altered by
    // what later happens to the storage.
    auto contents = [](const Rows& r) {
        std::vector<std::vector<std::optional<std::string>>> out;
        for (std::size_t i = 0; i < r.size(); ++i) out.push_back(r.row_copy(i));
        return out;
    };
    for (const auto& c : cases) {
        for (bool change_copy : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (change_copy ? " on the copy" : " on the original"));
            Rows original(2);
            original.push_row({"a", "b"});
            original.push_row({"c", std::nullopt});
            const auto before = contents(original);
            Rows copy = original;
            // Sharing is the precondition of the round: if the copy were already separate, the
            // check on the kept side would prove nothing.
            EXPECT_TRUE(copy.shares_with(original));
            Rows& changed = change_copy ? copy : original;
            const Rows& kept = change_copy ? original : copy;
            c.change(changed);
            EXPECT_EQ(contents(kept), before);
            // The changed side reads as if it had been changed alone.
            Rows alone(2);
            alone.push_row({"a", "b"});
            alone.push_row({"c", std::nullopt});
            c.change(alone);
            EXPECT_EQ(contents(changed), contents(alone));
        }
    }
}

// Assigning and moving share or hand over the rows; once the other copies
// are gone, changes write in place again.
TEST(Rows, AssignMoveAndWritingAlone) {
    Rows a(1);
    a.push_row({"1"});
    Rows b;
    b = a;
    EXPECT_TRUE(b.shares_with(a));
    Rows c = std::move(b);
    EXPECT_TRUE(c.shares_with(a));
    EXPECT_EQ(b.size(), 0u);
    // The width is set again before pushing, so this doesn't depend on what width the move left
    // behind.
    b.set_width(1);
    b.push_row({"fresh"});
    EXPECT_EQ(b.cell(0, 0), "fresh");
    EXPECT_EQ(a.size(), 1u);
    {
        // This copy is destroyed at the closing brace, giving up its share of the rows.
        Rows gone = a;
        (void)gone;
    }
    // Assigning an empty Rows drops the share that c took over from b; b already holds rows of its
    // own.
    c = Rows();
    Rows witness = a;  // dropped below: a is alone again before the write
    witness = Rows();
    a.push_row({"2"});
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(a.cell(1, 0), "2");
}

// A copy handed to another thread reads the rows as they were while the
// original keeps changing.
TEST(Rows, CopyReadOnAnotherThreadWhileOriginalChanges) {
    Rows original(1);
    for (int i = 0; i < 1000; ++i) original.push_row({std::to_string(i)});
    Rows snapshot = original;
    // Holds the reader back until the rewrites and the truncate are done, so it reads text that
    // the original has already replaced or dropped.
    std::latch changed(1);
    std::string seen;
    std::thread reader([&] {
        changed.wait();
        for (std::size_t i = 0; i < snapshot.size(); ++i) seen += *snapshot.cell(i, 0);
    });
    for (int i = 0; i < 1000; ++i) original.set_cell(static_cast<std::size_t>(i), 0, "x");
    original.truncate(10);
    changed.count_down();
    // The join must come before seen is read, because the reader thread writes it without a lock.
    reader.join();
    std::string expected;
    for (int i = 0; i < 1000; ++i) expected += std::to_string(i);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(original.size(), 10u);
    EXPECT_EQ(original.cell(9, 0), "x");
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
        // Taken when 5000 rows are stored, to be compared with the address of the same cell after
        // all growth and trimming.
        if (i == 5000) early = r.cell(0, 0)->data();
        r.begin_row();
        for (std::size_t c = 0; c < kCols; ++c) {
            // The modulus keeps values to five digits, well within buf. Row 1 holds 7 to 16, for
            // example.
            int n = std::snprintf(buf, sizeof buf, "%zu", (i * 7 + c) % 100000);
            r.arena().append(buf, static_cast<std::size_t>(n));
            // Counts text bytes only, without the bookkeeping for cells and rows.
            raw += static_cast<std::size_t>(n);
            r.end_cell();
        }
    }
    r.shrink_to_fit();
    EXPECT_EQ(r.cell(0, 0)->data(), early);
    for (std::size_t i = 0; i < kRows; i += 997)
        ASSERT_EQ(r.cell(i, 3), std::to_string((i * 7 + 3) % 100000)) << i;
    // 999999 * 7 + 9 is 7000002, so the last cell reads "2".
    EXPECT_EQ(r.cell(999'999, 9), std::to_string((999'999 * 7 + 9) % 100000));
    // The text averages about 4.9 bytes a cell, roughly 48.9 million bytes in total, so the limit
    // is near 147 million for text and bookkeeping together.
    EXPECT_LE(r.bytes_used(), 3 * raw) << "raw " << raw << " used " << r.bytes_used();

    // Cutting back across chunks, then rewriting and adding rows.
    r.truncate(400'000);
    r.set_cell(10, 2, "rewritten");
    r.push_row({"a", std::nullopt, "c", "d", "e", "f", "g", "h", "i", "j"});
    EXPECT_EQ(r.size(), 400'001u);
    EXPECT_EQ(r.cell(10, 2), "rewritten");
    // The right-hand neighbour of the rewritten cell must still read "73".
    EXPECT_EQ(r.cell(10, 3), std::to_string((10 * 7 + 3) % 100000));
    EXPECT_EQ(r.cell(399'999, 9), std::to_string((399'999 * 7 + 9) % 100000));
    EXPECT_EQ(r.cell(400'000, 9), "j");
    EXPECT_FALSE(r.cell(400'000, 1));
}

// Class 08 is matched on its first two characters whatever the length, so "08", "0800" and
// "080000" all mean a lost connection. Codes starting with 57 are told apart individually: 57P02
// is a lost connection, 57P04 a plain SQL error. Matching is case-sensitive, and input too short
// for a class, even "", falls back to Sql.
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
    // The prefix goes in front of the message and the kind is carried over, so callers can still
    // branch on it.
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
    // Seven characters, one more for the doubled quote and two for the enclosing quotes make 10.
    EXPECT_EQ(quote_literal("O'Brien").size(), 10u);
    EXPECT_EQ(quote_literal(""), "''");
    // Backslashes pass through unchanged; only single quotes are doubled.
    EXPECT_EQ(quote_literal("a\\b"), "'a\\b'");
    EXPECT_EQ(not_one_row(0, "update t set a = 1"),
              "An edit matched 0 rows instead of one, so no changes were saved (the row may have changed or been "
              "deleted since it was read): update t set a = 1");
}

}  // namespace
