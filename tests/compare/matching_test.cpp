// Canonical cell forms, the streaming matcher, the SELECT of each page, the
// sync script (texts) and the differences file.
#include <gtest/gtest.h>

#include <tuple>

#include "data_compare.h"

using namespace data_compare;

namespace {

// Checks a comparison of two tables on texts alone, from single cells to the files written from
// the result. Cells are first brought to one form for their column's class; a Matcher then takes
// pages of rows for side 0, the left, and side 1, the right, and finish() gives an Outcome with
// counts and the rows that differ. finish() is called on a moved matcher, so it comes last, after
// all pages. sync_script and csv_text turn a Plan and an Outcome into text, and the page queries
// and default keys are checked without any matcher.
Row row(std::initializer_list<const char*> cells) {
    Row r;
    // A null pointer stands for NULL and has to be told apart before a string is made of it; ""
    // stays an empty text.
    for (auto* c : cells) r.push_back(c ? std::optional<std::string>(c) : std::nullopt);
    return r;
}

// Columns with one type text on both sides; the first `keys` are the key.
Plan plan(std::vector<std::pair<std::string, std::string>> cols, std::size_t keys = 1, Dialect l = Dialect::Postgres,
          Dialect r = Dialect::Postgres) {
    Plan p{{"public", "lt", l}, {"public", "rt", r}, {}, {}};
    for (auto& [n, t] : cols) p.columns.push_back(Column{n, n, t, t});
    // The key is a list of positions in p.columns, not of names.
    for (std::size_t k = 0; k < keys; ++k) p.key.push_back(k);
    return p;
}

// Shortens an outcome to one letter and the first cell of each row, with ∅ for NULL: "C5 L9 " is a
// changed row 5 and a row 9 found only on the left. The first cell comes from the left row where
// there is one, as an only-right row has none.
std::string kinds(const Outcome& o) {
    std::string s;
    for (auto& d : o.rows) {
        s += d.kind == Kind::Changed ? "C" : d.kind == Kind::OnlyLeft ? "L" : "R";
        s += (d.left ? d.left->at(0) : d.right->at(0)).value_or("∅") + " ";
    }
    return s;
}

}  // namespace

TEST(Normalise, Numbers) {
    // Numbers are rewritten as text, so thirty digits come through whole where a double would
    // round them. An exponent moves the point: 1.5e-7 becomes 0.00000015. What isn't a plain
    // number, such as 1,000 or 0x10, stays as it is.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"+007", "7"}, {"-0.000", "0"}, {".50", "0.5"}, {"-00.10", "-0.1"}, {"1.", "1"}, {"1E3", "1000"},
        {"1.5e-7", "0.00000015"}, {"-0.0e0", "0"}, {"NaN", "nan"}, {" NaN ", "nan"}, {"1,000", "1,000"},
        {"-0", "0"}, {"+0", "0"}, {"-0.0", "0"}, {"Infinity", "infinity"}, {"1e2", "100"}, {"", ""}, {".", "."},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"0.100000000000000000000000000001", "0.100000000000000000000000000001"}, {"1e21", "1000000000000000000000"},
        {"-2.5E-3", "-0.0025"}, {"\u00a0 42\u3000", "42"}, {"0x10", "0x10"},
    };
    for (auto& [in, want] : cases) EXPECT_EQ(normalize_number(in), want) << in;
}

TEST(Normalise, DateTimes) {
    // The spellings of UTC all end as +00 and zeros at the end of a fraction go, but a time is not
    // moved into another zone: -0530 only gains its colon.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2024-01-02T03:04:05.120Z", "2024-01-02 03:04:05.12+00"},
        {"2024-01-02 03:04:05.12+00:00", "2024-01-02 03:04:05.12+00"},
        {"2024-01-02 03:04:05 UTC", "2024-01-02 03:04:05+00"},
        {"2024-01-02 03:04:05-0530", "2024-01-02 03:04:05-05:30"},
        {"2024-01-02 03:04:05 +02", "2024-01-02 03:04:05+02"},
        {"2024-01-02 03:04:05-00", "2024-01-02 03:04:05+00"},
        {"10:00:00.500", "10:00:00.5"},
        {"10:00:00.000000", "10:00:00"},
        {"2024-01-02", "2024-01-02"},
        {"2024-01-02t03:04:05", "2024-01-02t03:04:05"},  // only a capital T
        {"  ", ""},
    };
    for (auto& [in, want] : cases) EXPECT_EQ(normalize_datetime(in), want) << in;
}

TEST(Normalise, CellsByClass) {
    // The cases below name a column by its position in this list, so a new column belongs at the
    // end.
    Matcher m(plan({{"id", "int"}, {"b", "boolean"}, {"d", "date"}, {"ts", "timestamp"}, {"t", "time"}, {"u", "uuid"},
                    {"j", "jsonb"}, {"x", "bytea"}, {"s", "text"}, {"n", "numeric(10,2)"}}));
    struct Case {
        std::size_t col;
        const char *a, *b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {0, "007", "7", true},
        {9, "1e2", "100", true},
        {9, "1,000", "1000", false},
        {9, "1.50", "1.5", true},
        {1, "Y", "TRUE", true},
        {1, " 1 ", "true", true},
        {1, "maybe", "MAYBE", true},
        {1, "maybe", "true", false},
        {2, "2024-01-02", "2024-01-02 00:00:00", true},
        {2, "2024-01-02 00:00:00+00", "2024-01-02", false},  // a zone keeps its midnight
        {3, "2024-01-02 10:00:00+01", "2024-01-02 09:00:00Z", false},
        {3, "2024-01-02T03:04:05Z", "2024-01-02 03:04:05 UTC", true},
        {4, "10:00:00.000", "10:00:00", true},
        {4, "10:00:00.1", "10:00:00.10", true},
        {5, "{A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11}", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", true},
        {6, R"({"b": 1.0, "a": [2, 1]})", R"({"a":[2,1],"b":1})", true},
        {6, R"({"a": [1, 2]})", R"({"a": [2, 1]})", false},
        {6, "not json ", "not json", false},
        {7, " DEADBEEF", "deadbeef", true},
        {8, "a ", "a", false},
        {8, "A", "a", false},
    };
    for (auto& c : cases) {
        // All other cells are NULL on both sides and the keys agree, so a difference can come only
        // from the column under test.
        Row l(10), r(10);
        l[c.col] = c.a;
        r[c.col] = c.b;
        l[0] = r[0] = "1";
        // Column 0 is the key itself; its values were just overwritten with "1" and have to be put
        // back.
        if (c.col == 0) l[0] = c.a, r[0] = c.b;
        // pair returns the positions of the columns that differ, so an empty list means equal
        // rows.
        EXPECT_EQ(m.pair(l, r).empty(), c.equal) << c.a << " / " << c.b;
    }
    // Members are sorted by name, spaces go and -0.0 becomes 0. The escaped é turns into the
    // letter itself, while the line break has to stay escaped.
    EXPECT_EQ(m.norm(6, std::string(R"({"z":"\u00e9\n","a":null,"m":[true,false,-0.0]})")),
              R"({"a":null,"m":[true,false,0],"z":"é\n"})");
    // Numbers inside JSON follow the same rules as number cells, digit for digit.
    EXPECT_EQ(m.norm(6, std::string("[123456789012345678901234567890, 1E2, -0]")), "[123456789012345678901234567890,100,0]");
    const std::string deep = std::string(600, '[') + std::string(600, ']');  // compared as text, not recursed into
    EXPECT_EQ(m.norm(6, deep), deep);
    EXPECT_EQ(m.norm(6, std::nullopt), std::nullopt);
    // Two NULLs count as equal here, unlike in SQL.
    EXPECT_TRUE(m.pair(row({"1", nullptr}), row({"1", nullptr})).empty());
}

TEST(Normalise, CombinedClassPrefersTheSpecificSideAndNumbers) {
    Plan p{{"s", "l", Dialect::MsSql}, {"s", "r", Dialect::Postgres}, {}, {0}};
    // The type texts are left then right. Text against int compares as numbers and text against
    // jsonb as JSON, whichever side is the more specific; a type nobody knows falls back to text.
    p.columns = {{"a", "a", "text", "int"}, {"b", "b", "text", "jsonb"}, {"c", "c", "uuid", "text"},
                 {"d", "d", "text", "mystery"}, {"e", "e", "rowversion", "bytea"}};
    Matcher m(p);
    using C = Class;
    EXPECT_EQ(m.classes(), (std::vector<C>{C::OtherNumber, C::Json, C::Uuid, C::Text, C::Binary}));
}

TEST(Matching, RepeatedAndNullKeysAndOrder) {
    Matcher m(plan({{"id", "int"}, {"v", "text"}}));
    // Three left rows and two right rows of key 5; NULL keys match; 9 before 10.
    m.add(0, {row({"5", "a"}), row({"5", "b"}), row({"5", "c"}), row({nullptr, "n"}), row({"10", "x"}),
              row({"9", "x"})});
    // For key 5 the rows pair up in the order they came: a with a is the same, b with B is
    // changed, and c is left over. The NULL keys pair as n with m, the second change.
    m.add(1, {row({"5", "a"}), row({"5", "B"}), row({nullptr, "m"}), row({"11", "y"})});
    auto o = std::move(m).finish();
    // Keys are ordered as numbers, with the NULL key at the end.
    EXPECT_EQ(kinds(o), "C5 L5 L9 L10 R11 C∅ ");
    EXPECT_EQ(o.same, 1u);
    EXPECT_EQ(o.changed, 2u);
    EXPECT_EQ(o.only_left, 3u);
    EXPECT_EQ(o.only_right, 1u);
    // Counts rows beyond the first of a key: three left rows of key 5 make 2, two right rows make
    // 1.
    EXPECT_EQ(o.repeated, (std::array<std::uint64_t, 2>{2, 1}));
    EXPECT_EQ(o.rows[0].changed, std::vector<std::size_t>{1});
    EXPECT_EQ(o.rows[0].left, row({"5", "b"}));  // arrival order
    EXPECT_EQ(o.rows[1].left, row({"5", "c"}));
}

// A repeat is found after its first row was matched (pages in key order),
// and, read in no order, while its first row still waits for a partner.
TEST(Matching, RepeatsAcrossPagesAndUnorderedReads) {
    Matcher m(plan({{"id", "int"}, {"v", "text"}}));
    m.add(0, {row({"1", "a"})});
    m.add(1, {row({"1", "a"})});
    // The first left row 1 already has its partner from the page before, yet this one must still
    // count as a repeat.
    m.add(0, {row({"1", "b"}), row({"2", "c"})});
    // No left 7 exists, so the first 7 is still waiting when the second arrives.
    m.add(1, {row({"7", "x"}), row({"8", "x"}), row({"7", "y"})});
    auto o = std::move(m).finish();
    EXPECT_EQ(o.repeated, (std::array<std::uint64_t, 2>{1, 1}));
}

TEST(Matching, KeysCompareAsTextOrNumbersByClass) {
    // A varchar key sorts as text, so "10" comes before "9".
    Matcher m(plan({{"k", "varchar(5)"}}));
    m.add(0, {row({"9"}), row({"10"})});
    EXPECT_EQ(kinds(std::move(m).finish()), "L10 L9 ");
    Matcher s(plan({{"k", "text"}, {"n", "int"}}, 2));
    // Equal first keys go on to the second; equal keys keep collection order.
    s.add(0, {row({"a", "10"}), row({"a", "9"}), row({"b", "1"})});
    // 9.0 matches 9 because the key's second column is a number, which leaves (a, 10) and (b, 1)
    // on the left.
    s.add(1, {row({"a", "9.0"})});
    auto o = std::move(s).finish();
    EXPECT_EQ(o.same, 1u);
    EXPECT_EQ(o.rows[0].left, row({"a", "10"}));
    EXPECT_EQ(o.rows[1].left, row({"b", "1"}));
}

// Both sides ordered on one integer key are walked together; read in no
// order (ODBC) they go through the map. Either way the outcome is the same,
// also when the walk meets a row it can't place and hands over to the map.
TEST(Matching, OrderedWalkAgreesWithTheMap) {
    using Pages = std::vector<std::pair<int, std::vector<Row>>>;
    // Each case is a list of pages, a side and its rows, in the order they arrive. With the NULL
    // key after ordered rows, 1 and 2 are only on the left, 3 is only on the right, 4 is changed
    // and the two NULL rows are the same.
    const std::vector<std::pair<const char*, Pages>> cases = {
        {"int64 limits and beyond",
         {{0, {row({"-9223372036854775808", "a"}), row({"9223372036854775806", "a"}), row({"9223372036854775807", "a"}),
               row({"18446744073709551615", "a"})}},
          {1, {row({"-9223372036854775808", "a"}), row({"9223372036854775807", "b"}),
               row({"18446744073709551616", "a"})}}}},
        {"repeated keys across pages",
         {{0, {row({"1", "a"}), row({"1", "b"})}}, {1, {row({"1", "a"})}}, {0, {row({"1", "c"}), row({"2", "a"})}},
          {1, {row({"2", "x"}), row({"2", "a"}), row({"3", "a"})}}}},
        {"a NULL key after ordered rows",
         {{0, {row({"1", "a"}), row({"2", "a"}), row({"4", "a"})}}, {1, {row({"3", "a"}), row({"4", "b"})}},
          {1, {row({nullptr, "n"})}}, {0, {row({nullptr, "n"})}}}},
        {"a page out of order pairs rows the walk gave up on",
         {{0, {row({"1", "a"}), row({"3", "a"}), row({"5", "a"})}}, {1, {row({"2", "a"}), row({"3", "b"}), row({"6", "a"})}},
          {1, {row({"1", "a"}), row({"5", "a"})}}, {0, {row({"2", "z"}), row({"6", "a"})}}}},
        {"a key that is no integer",
         {{0, {row({"1", "a"}), row({"007", "a"})}}, {1, {row({"7", "a"}), row({"1.0", "a"})}}}},
    };
    for (const auto& [name, pages] : cases) {
        Matcher walked(plan({{"id", "bigint"}, {"v", "text"}}));
        // The ODBC dialect on one side is enough to send this matcher through the map; the plans
        // are otherwise alike.
        Matcher mapped(plan({{"id", "bigint"}, {"v", "text"}}, 1, Dialect::Postgres, Dialect::Odbc));
        for (const auto& [side, rows] : pages) {
            walked.add(side, rows);
            mapped.add(side, rows);
        }
        auto a = std::move(walked).finish(), b = std::move(mapped).finish();
        // Compared first because its short text makes a failure easy to read; the full rows and
        // the counts follow.
        EXPECT_EQ(kinds(a), kinds(b)) << name;
        EXPECT_EQ(a.rows, b.rows) << name;
        EXPECT_EQ(std::tie(a.same, a.changed, a.only_left, a.only_right, a.repeated),
                  std::tie(b.same, b.changed, b.only_left, b.only_right, b.repeated))
            << name;
    }
}

// Pages handed over as views: a row waiting in the walk keeps its page, a
// page is let go once every row of it has been walked past, and what is
// kept of a difference outlives its page.
TEST(Matching, WalkHoldsAPageOnlyWhileItsRowsWait) {
    // Counts the pages that are alive: up by one when built, down by one when destroyed. Copying
    // is ruled out, as a copy would lower the count without having raised it.
    struct Held {
        std::vector<Row> rows;
        int* live;
        Held(std::vector<Row> r, int* l) : rows(std::move(r)), live(l) { ++*live; }
        Held(const Held&) = delete;
        ~Held() { --*live; }
    };
    int live = 0;
    auto page = [&live](std::vector<Row> rows) {
        // Both sizes are taken before the rows are moved into the page below; afterwards the
        // vector would have nothing to measure.
        const std::size_t n = rows.size(), width = n ? rows[0].size() : 0;
        // Captures nothing and gets the page as an untyped pointer, which it casts back to the
        // type that the shared pointer below was made with.
        auto read = [](const void* s, std::size_t r, std::size_t c) -> db::CellPage::Cell {
            const auto& cell = static_cast<const Held*>(s)->rows[r][c];
            return cell ? db::CellPage::Cell(*cell) : std::nullopt;
        };
        // The page owns its rows through this shared pointer, so Held is destroyed when the last
        // copy of the page goes.
        return db::CellPage(std::make_shared<const Held>(std::move(rows), &live), n, width, read);
    };
    Matcher m(plan({{"id", "int"}, {"v", "text"}}));
    m.add(0, page({row({"1", "a"}), row({"2", "a"}), row({"3", "a"})}));
    m.add(0, page({row({"4", "a"}), row({"5", "a"})}));
    EXPECT_EQ(live, 2);
    m.add(1, page({row({"1", "a"}), row({"2", "b"})}));
    EXPECT_EQ(live, 2);  // left 3, 4 and 5 wait; the right page is walked
    // Right 3 and 4 find their partners, and right 6 shows that left 5 has none. That finishes
    // both left pages, and this page stays for row 6.
    m.add(1, page({row({"3", "a"}), row({"4", "a"}), row({"6", "a"})}));
    EXPECT_EQ(live, 1);  // only right 6 waits
    auto o = std::move(m).finish();
    // No page is left, so the rows checked below must be copies and not views into one.
    EXPECT_EQ(live, 0);
    EXPECT_EQ(kinds(o), "C2 L5 R6 ");
    EXPECT_EQ(o.same, 3u);
    EXPECT_EQ(o.rows[0].left, row({"2", "a"}));
    EXPECT_EQ(o.rows[0].right, row({"2", "b"}));
    EXPECT_EQ(o.rows[2].right, row({"6", "a"}));
}

// Integer keys sort exactly, also where doubles can't tell them apart.
TEST(Matching, IntegerKeysSortExactly) {
    Matcher m(plan({{"id", "bigint"}, {"v", "text"}}));
    // As doubles both keys would round to 2^63 and look equal, and the right row could pair with
    // the wrong one.
    m.add(0, {row({"9223372036854775806", "a"}), row({"9223372036854775807", "a"})});
    m.add(1, {row({"9223372036854775807", "b"})});
    EXPECT_EQ(kinds(std::move(m).finish()), "L9223372036854775806 C9223372036854775807 ");
}

TEST(Matching, RightRowsMatchingPendingLeftRowsEmptyTheMaps) {
    Matcher m(plan({{"id", "int"}, {"v", "text"}}));
    std::vector<Row> left, right;
    for (int i = 0; i < 1000; ++i) {
        left.push_back(row({std::to_string(i).c_str(), "v"}));
        // The right side arrives from 999 down to 0, so its rows come in the opposite order to the
        // left rows that wait for them.
        right.push_back(row({std::to_string(999 - i).c_str(), "v"}));
    }
    m.add(0, std::move(left));
    m.add(1, std::move(right));
    auto o = std::move(m).finish();
    EXPECT_EQ(o.same, 1000u);
    EXPECT_TRUE(o.rows.empty());
}

TEST(Matching, CapKeepsCountsAndSetsTruncated) {
    Matcher m(plan({{"id", "int"}, {"v", "text"}}));
    std::vector<Row> left, right;
    // One row more than the 100,000 that the script's message names, each of them changed.
    for (int i = 0; i < 100001; ++i) {
        left.push_back(row({std::to_string(i).c_str(), "a"}));
        right.push_back(row({std::to_string(i).c_str(), "b"}));
    }
    m.add(0, std::move(left));
    m.add(1, std::move(right));
    // This row arrives when the list is full, so it is counted but not kept.
    m.add(0, {row({"-1", "only"})});
    auto o = std::move(m).finish();
    EXPECT_EQ(o.rows.size(), kMaxDiffs);
    EXPECT_EQ(o.changed, 100001u);
    EXPECT_EQ(o.only_left, 1u);
    EXPECT_TRUE(o.truncated);
    EXPECT_EQ(o.rows.front().left->at(0), "0");  // the only-left row came after the cap
    // A script made from a cut list would leave some rows unmatched, so it is refused instead of
    // being written in part.
    auto refused = sync_script(plan({{"id", "int"}, {"v", "text"}}), o, true);
    EXPECT_EQ(refused.error(), "There are more than 100,000 differences: too many to write as a script");
}

TEST(Paging, PageSqlPerDialectAndKey) {
    // Names that need it are quoted by each dialect's own rule: Data stays bare for SQL Server,
    // but Postgres would fold it to lower case without quotes.
    auto p = plan({{"id", "int"}, {"Data", "bytea"}}, 1, Dialect::MsSql, Dialect::Postgres);
    p.left.schema = "dbo";
    p.columns[1].left_type = "varbinary(max)";
    EXPECT_EQ(p.page_sql(0, std::nullopt, 0),
              "SELECT id, CONVERT(varchar(max), Data, 2) FROM dbo.lt ORDER BY id OFFSET 0 ROWS FETCH NEXT 5000 ROWS ONLY");
    // With the last key of the page before, the query goes on from that key and the offset stays
    // 0, although 5000 rows were already read.
    EXPECT_EQ(p.page_sql(0, "-5", 5000),
              "SELECT id, CONVERT(varchar(max), Data, 2) FROM dbo.lt WHERE id > -5 ORDER BY id OFFSET 0 ROWS FETCH "
              "NEXT 5000 ROWS ONLY");
    EXPECT_EQ(p.page_sql(1, "42", 5000),
              "SELECT id, encode(\"Data\", 'hex') FROM public.rt WHERE id > 42 ORDER BY id LIMIT 5000 OFFSET 0");
    // A key of two columns with no last key has to page by offset, so the third page skips 10000
    // rows. The order by both key columns keeps the pages from overlapping.
    auto text = plan({{"CODE", "varchar(9)"}, {"N", "int"}}, 2, Dialect::Oracle, Dialect::Sqlite);
    text.left.schema = "APP";
    EXPECT_EQ(text.page_sql(0, std::nullopt, 10000),
              "SELECT CODE, N FROM APP.\"lt\" ORDER BY CODE, N OFFSET 10000 ROWS FETCH NEXT 5000 ROWS ONLY");
    EXPECT_EQ(text.page_sql(1, std::nullopt, 5000), "SELECT CODE, N FROM public.rt ORDER BY CODE, N LIMIT 5000 OFFSET 5000");
    auto odbc = plan({{"id", "int"}}, 1, Dialect::Odbc);
    // For ODBC the whole table is read in one plain SELECT: the key and the offset passed in have
    // no effect, and no order is asked for.
    EXPECT_EQ(odbc.page_sql(0, "3", 5000), R"(SELECT "id" FROM "public"."lt")");
}

TEST(Paging, SharedColumnsAndDefaultKey) {
    auto c = [](std::string n, std::string t, bool pk = false) {
        db::ColumnInfo i;
        i.name = std::move(n);
        i.data_type = std::move(t);
        i.primary_key = pk;
        return i;
    };
    db::RelationDetails l, r;
    l.columns = {c("Id", "int", true), c("name", "text"), c("only_l", "int")};
    r.columns = {c("x", "int"), c("NAME", "varchar(9)"), c("ID", "bigint", true)};
    // Names match without regard to case, and the list follows the left table's order. Each side
    // keeps its own spelling, as each side's SQL needs it.
    auto s = shared_columns(l.columns, r.columns);
    ASSERT_EQ(s.columns.size(), 2u);
    EXPECT_EQ(s.columns[0], (Column{"Id", "ID", "int", "bigint"}));
    EXPECT_EQ(s.left_only, std::vector<std::string>{"only_l"});
    EXPECT_EQ(s.right_only, std::vector<std::string>{"x"});
    // The result is a position in the shared columns, not in either table.
    EXPECT_EQ(default_key(s.columns, l, r), std::vector<std::size_t>{0});  // from the column flags
    // A left key outside the shared columns falls back to the right key.
    l.keys = {db::KeyInfo{.name = "pk", .kind = db::KeyKind::Primary, .columns = {"only_l"}}};
    r.keys = {db::KeyInfo{.name = "pk", .kind = db::KeyKind::Primary, .columns = {"name"}}};
    EXPECT_EQ(default_key(s.columns, l, r), std::vector<std::size_t>{1});
    // The left Id column still has its primary flag, but the left table now has a key list, and
    // that counts instead of the flags. Its column isn't shared and the right side has no key
    // left, so no default remains.
    r.keys.clear();
    r.columns[2].primary_key = false;
    EXPECT_TRUE(default_key(s.columns, l, r).empty());
}

// Only a column the database numbers counts as identity: SQL Server's
// computed and row-version columns are generated too, but take no
// IDENTITY_INSERT.
TEST(Paging, IdentityFlagOnlyForNumberedColumns) {
    auto c = [](std::string n, std::string t) {
        db::ColumnInfo i;
        i.name = std::move(n);
        i.data_type = std::move(t);
        i.generated = true;
        return i;
    };
    // All four columns are flagged as generated, so the type text has to make the difference.
    const std::vector<db::ColumnInfo> cols = {c("id", "int IDENTITY"), c("total", "AS ([qty]*[price]) PERSISTED"),
                                              c("ver", "rowversion"), c("stamp", "timestamp")};
    auto s = shared_columns(cols, cols);
    ASSERT_EQ(s.columns.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s.columns[i].left_identity, i == 0) << s.columns[i].left_name;
        EXPECT_EQ(s.columns[i].right_identity, i == 0) << s.columns[i].right_name;
    }
}

TEST(SyncScript, StatementsInOrderWithKeyPredicates) {
    // The first two columns are the key, so both must appear in each WHERE.
    auto p = plan({{"a", "int"}, {"b", "varchar(9)"}, {"v", "text"}, {"d", "date"}}, 2);
    Outcome o;
    // A DiffRow gives the changed column positions, the left row, the right row and the kind. The
    // rows are listed with deletes and inserts mixed, so the script has to sort the statements by
    // itself.
    o.rows = {
        DiffRow{{}, row({"1", "x", "gone", nullptr}), std::nullopt, Kind::OnlyLeft},
        DiffRow{{2}, row({"2", nullptr, "old", nullptr}), row({"2", nullptr, "it's", nullptr}), Kind::Changed},
        DiffRow{{}, std::nullopt, row({"3", "y", nullptr, "2024-05-01"}), Kind::OnlyRight},
    };
    // With false the left table is changed to match the right: a row only on the left is deleted
    // and one only on the right is inserted. A NULL key is written as IS NULL, because = NULL
    // matches no row in SQL.
    EXPECT_EQ(*sync_script(p, o, false),
              "-- Makes public.lt match public.rt (1 insert, 1 update, 1 delete)\n\n"
              "BEGIN;\n"
              "DELETE FROM public.lt WHERE a = 1 AND b = 'x';\n"
              "UPDATE public.lt SET v = 'it''s' WHERE a = 2 AND b IS NULL;\n"
              "INSERT INTO public.lt (a, b, v, d) VALUES (3, 'y', NULL, '2024-05-01');\n"
              "COMMIT;\n");
    // With true the same rows are read the other way round, so insert and delete change places and
    // the update takes the left value.
    EXPECT_EQ(*sync_script(p, o, true),
              "-- Makes public.rt match public.lt (1 insert, 1 update, 1 delete)\n\n"
              "BEGIN;\n"
              "DELETE FROM public.rt WHERE a = 3 AND b = 'y';\n"
              "UPDATE public.rt SET v = 'old' WHERE a = 2 AND b IS NULL;\n"
              "INSERT INTO public.rt (a, b, v, d) VALUES (1, 'x', 'gone', NULL);\n"
              "COMMIT;\n");
    // With nothing to do, the comment line stands alone, without a transaction.
    EXPECT_EQ(*sync_script(p, Outcome{}, true),
              "-- Makes public.rt match public.lt (0 inserts, 0 updates, 0 deletes)\n\n");
}

TEST(SyncScript, RefusalsAndIdentityLines) {
    auto p = plan({{"id", "int"}, {"d", "date"}, {"b", "bytea"}});
    Outcome quote;
    // The quote inside the date cell has to be doubled, so that the whole text stays one literal.
    quote.rows = {DiffRow{{}, std::nullopt, row({"1", "2024-01-01'; DROP TABLE t; --", nullptr}), Kind::OnlyRight}};
    EXPECT_NE(sync_script(p, quote, false)->find("VALUES (1, '2024-01-01''; DROP TABLE t; --', NULL)"),
              std::string::npos);
    Outcome bad;
    // "zz" has no hex digits, so no binary literal can be made of it, and the error names the
    // column and the value.
    bad.rows = {DiffRow{{}, std::nullopt, row({"1", nullptr, "zz"}), Kind::OnlyRight}};
    EXPECT_EQ(sync_script(p, bad, false).error(), "b: \u201Czz\u201D isn't binary data");

    Outcome repeated;
    // The pair holds the left count, then the right. Without a unique key, one UPDATE or DELETE
    // could hit several rows, so no script is written.
    repeated.repeated = {0, 3};
    EXPECT_EQ(sync_script(p, repeated, true).error(),
              "The key columns don't identify one row: rt has 3 rows with a repeated key. Choose key columns that "
              "are unique.");
    repeated.repeated = {1200, 3};
    EXPECT_EQ(sync_script(p, repeated, false).error(),
              "The key columns don't identify one row: lt has 1,200 rows with a repeated key. Choose key columns "
              "that are unique.");

    auto ms = plan({{"id", "int"}, {"v", "nvarchar(9)"}}, 1, Dialect::Postgres, Dialect::MsSql);
    ms.right.schema = "dbo";
    // SQL Server takes a given value for an identity column only while IDENTITY_INSERT is on for
    // that table, so the insert of id 7 needs the two SET lines around it.
    ms.columns[0].right_identity = true;
    Outcome ins;
    ins.rows = {DiffRow{{}, row({"7", "x"}), std::nullopt, Kind::OnlyLeft},
                DiffRow{{1}, row({"8", "y"}), row({"8", "z"}), Kind::Changed}};
    EXPECT_EQ(*sync_script(ms, ins, true),
              "-- Makes dbo.rt match public.lt (1 insert, 1 update, 0 deletes)\n\n"
              "SET XACT_ABORT ON;\n"
              "BEGIN TRANSACTION;\n"
              "SET IDENTITY_INSERT dbo.rt ON;\n"
              "UPDATE dbo.rt SET v = N'y' WHERE id = 8;\n"
              "INSERT INTO dbo.rt (id, v) VALUES (7, N'x');\n"
              "SET IDENTITY_INSERT dbo.rt OFF;\n"
              "COMMIT TRANSACTION;\n");
    // Takes out the insert. The update that is left names the identity column only in its WHERE,
    // so the SET lines have to go too.
    ins.rows.erase(ins.rows.begin());
    EXPECT_EQ(sync_script(ms, ins, true)->find("IDENTITY_INSERT"), std::string::npos);
}

TEST(DifferencesFile, HeaderQuotingAndCrlf) {
    auto p = plan({{"id", "int"}, {"name", "text"}, {"note", "text"}});
    // A column compared on both sides gets two columns in the file, each under its own table's
    // name; the key gets one.
    p.columns[1].right_name = "Name";
    Outcome o;
    // The cells cover the quoting: a comma, quotes, a line break and a lone carriage return. Three
    // spaces are written as they are, and a NULL becomes an empty field, also in the key.
    o.rows = {DiffRow{{1}, row({"1", "a,b", "   "}), row({"1", "say \"hi\"", nullptr}), Kind::Changed},
              DiffRow{{}, std::nullopt, row({"2", "line\nbreak", "x"}), Kind::OnlyRight},
              DiffRow{{}, row({nullptr, "l", "cr\r"}), std::nullopt, Kind::OnlyLeft}};
    EXPECT_EQ(csv_text(p, o),
              "difference,id,name (left),Name (right),note (left),note (right)\r\n"
              "changed,1,\"a,b\",\"say \"\"hi\"\"\",   ,\r\n"
              "only right,2,,\"line\nbreak\",,x\r\n"
              "only left,,l,,\"cr\r\",\r\n");
    EXPECT_EQ(csv_name(p), "lt-vs-rt-differences.csv");
    // A field is quoted when its content needs it, with inner quotes doubled; spaces at the ends
    // don't count as a reason.
    for (auto [in, want] : std::vector<std::pair<std::string, std::string>>{
             {"plain", "plain"}, {" x ", " x "}, {"", ""}, {"a\"b", "\"a\"\"b\""}, {"a,b", "\"a,b\""}})
        EXPECT_EQ(csv::field(in), want);
}
