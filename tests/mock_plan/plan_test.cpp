// Plans made from relation details, their problems, and row generation from
// prepared values: keys kept clear of each other and of the rows already
// there, the serial run moved past existing numbers, the same seed giving
// the same script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "mock_data_plan.h"

using namespace mock_data;

namespace {

db::ColumnInfo col(std::string name, std::string type, bool not_null = false, bool pk = false,
                   std::optional<std::string> def = std::nullopt, bool generated = false) {
    return {.name = std::move(name), .data_type = std::move(type), .not_null = not_null, .default_ = std::move(def),
            .primary_key = pk, .generated = generated};
}

db::KeyInfo key(db::KeyKind kind, std::vector<std::string> columns, std::optional<db::FkTarget> target = {}) {
    return {.name = "k", .kind = kind, .columns = std::move(columns), .target = std::move(target)};
}

// orders(id serial pk, customer_id fk, code varchar(12) unique, qty int check, price numeric, placed date, note text)
db::RelationDetails orders() {
    db::RelationDetails d;
    d.columns = {col("id", "integer", true, true, "nextval('orders_id_seq'::regclass)"),
                 col("customer_id", "integer", true),
                 col("code", "varchar(12)", true),
                 col("qty", "integer", true),
                 col("Price", "numeric(10,2)"),
                 col("placed", "date"),
                 col("note", "text")};
    d.keys = {key(db::KeyKind::Primary, {"id"}),
              key(db::KeyKind::Unique, {"code"}),
              key(db::KeyKind::Unique, {"customer_id", "placed", "nothing"}),
              key(db::KeyKind::Unique, {"gone"}),
              key(db::KeyKind::Foreign, {"customer_id"}, db::FkTarget{"s", "customers", {"id"}}),
              key(db::KeyKind::Foreign, {"x"})};  // no referenced side: not a reference
    d.checks = {{"qty_range", "qty BETWEEN 1 AND 5"}, {"price_min", "price >= 5"}, {"note_ok", "note <> placed::text"}};
    return d;
}

std::size_t index_of(const Plan& p, std::string_view name) {
    for (std::size_t i = 0; i < p.columns.size(); ++i)
        if (p.columns[i].name == name) return i;
    throw std::runtime_error("no column");
}

TEST(MockPlan, MadeFromRelationDetails) {
    const Plan p = Plan::make_at(Dialect::Postgres, "s", "orders", orders(), 20000, 42);
    EXPECT_EQ(p.rows, 100u);
    EXPECT_EQ(p.seed, 42u);
    ASSERT_EQ(p.fks.size(), 1u);
    EXPECT_EQ(p.fks[0].table, "customers");
    // Names matching no column are skipped; a set matching nothing is dropped.
    EXPECT_EQ(p.unique_sets, (std::vector<std::vector<std::size_t>>{{0}, {2}, {1, 5}}));

    struct Case {
        std::string_view name;
        Gen gen;
        bool auto_, nullable, unique;
        std::string_view from, to;
        std::size_t checks;
    };
    const Case cases[] = {
        {"id", Gen::Default, true, false, true, "", "", 0},
        {"customer_id", Gen::Reference, false, false, false, "", "", 0},
        {"code", Gen::Code, false, false, true, "", "", 0},
        {"qty", Gen::Integer, false, false, false, "1", "5", 1},
        {"Price", Gen::Decimal, false, true, false, "5", "1000", 1},  // rule on price applies to Price
        {"placed", Gen::Date, false, true, false, "", "", 1},            // only mentioned: listed, not narrowed
        {"note", Gen::Words, false, true, false, "", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ColumnPlan& cp = p.columns[index_of(p, c.name)];
        EXPECT_EQ(cp.gen, c.gen) << label(cp.gen);
        EXPECT_EQ(cp.auto_, c.auto_);
        EXPECT_EQ(cp.nullable, c.nullable);
        EXPECT_EQ(cp.unique, c.unique);
        if (!c.from.empty()) {
            EXPECT_EQ(cp.from, c.from);
            EXPECT_EQ(cp.to, c.to);
        }
        EXPECT_EQ(cp.checks.size(), c.checks);
    }
    EXPECT_EQ(p.columns[1].fk, (std::pair<std::size_t, std::size_t>{0, 0}));
    EXPECT_EQ(p.columns[2].max_len, 12u);
    EXPECT_EQ(p.filled(), (std::vector<std::size_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(p.int_columns(), (std::vector<std::string>{"customer_id", "qty"}));
}

TEST(MockPlan, AutoColumns) {
    struct Case {
        Dialect dialect;
        db::ColumnInfo column;
        std::vector<db::KeyInfo> keys;
        bool auto_;
    };
    const Case cases[] = {
        {Dialect::Sqlite, col("id", "INTEGER", false, true), {key(db::KeyKind::Primary, {"id"})}, true},
        {Dialect::Sqlite, col("id", "integer", false, true), {key(db::KeyKind::Primary, {"id"})}, true},
        {Dialect::Sqlite, col("id", "INT", false, true), {key(db::KeyKind::Primary, {"id"})}, false},
        {Dialect::Sqlite, col("id", "INTEGER", false, true), {key(db::KeyKind::Primary, {"id", "b"})}, false},
        {Dialect::Postgres, col("id", "INTEGER", false, true), {key(db::KeyKind::Primary, {"id"})}, false},
        {Dialect::Postgres, col("id", "bigint", true, false, "GENERATED BY DEFAULT AS IDENTITY"), {}, true},
        {Dialect::DuckDb, col("id", "bigint", true, false, "nextval('s')"), {}, true},
        {Dialect::MySql, col("id", "int", true, false, std::nullopt, true), {}, true},
        {Dialect::Sqlite, col("id", "int", false, false, "AutoIncrement"), {}, true},
    };
    for (const auto& c : cases) {
        db::RelationDetails d;
        d.columns = {c.column, col("b", "int")};
        d.keys = c.keys;
        const Plan p = Plan::make_at(c.dialect, "main", "t", d, 0, 1);
        EXPECT_EQ(p.columns[0].auto_, c.auto_) << c.column.data_type << " " << c.column.default_.value_or("");
        EXPECT_EQ(p.columns[0].gen == Gen::Default, c.auto_);
    }
}

// One column plan per case, its settings edited; the problem it gives.
TEST(MockPlan, Problems) {
    struct Case {
        Gen gen;
        std::string from, to, values;
        bool nullable;
        std::optional<std::string> problem;
    };
    const Case cases[] = {
        {Gen::Null, "", "", "", false, "c: can't be empty"},
        {Gen::Null, "", "", "", true, std::nullopt},
        {Gen::Integer, "10", "5", "", false, "c: the range is backwards"},
        {Gen::Integer, " 7 ", "9", "", false, std::nullopt},
        {Gen::Integer, "+7", "-9", "", false, "c: the range is backwards"},
        {Gen::Integer, " x ", "9", "", false, "c: \u201cx\u201d isn't a whole number"},
        {Gen::Integer, "1", "99999999999999999999", "", false,
         "c: \u201c99999999999999999999\u201d isn't a whole number"},
        {Gen::Decimal, "1.5", "nan", "", false, "c: \u201cnan\u201d isn't a number"},
        {Gen::Decimal, "2.5", "2.25", "", false, "c: the range is backwards"},
        {Gen::Date, "2024-02-30", "2024-03-01", "", false, "c: \u201c2024-02-30\u201d isn't a date (YYYY-MM-DD)"},
        {Gen::Timestamp, "2024-03-02", "2024-03-01", "", false, "c: the range is backwards"},
        {Gen::Words, "0", "3", "", false, "c: give a word count like 1 to 5"},
        {Gen::Title, "3", "2", "", false, "c: give a word count like 1 to 5"},
        {Gen::Words, "1", "two", "", false, "c: \u201ctwo\u201d isn't a whole number"},
        {Gen::OneOf, "", "", " , ,", false, "c: enter values separated by commas"},
        {Gen::OneOf, "", "", "a", false, std::nullopt},
    };
    for (const auto& c : cases) {
        Plan p;
        ColumnPlan cp;
        cp.name = "c";
        cp.gen = c.gen;
        cp.from = c.from;
        cp.to = c.to;
        cp.values = c.values;
        cp.nullable = c.nullable;
        p.columns = {cp};
        EXPECT_EQ(p.problem({}), c.problem) << label(c.gen) << " " << c.from << " " << c.to;
    }

    Plan none;
    none.columns.resize(2);  // both Default
    EXPECT_EQ(none.problem({}), "Choose values for at least one column");

    // A reference into an empty table: only a NOT NULL column can't run.
    Plan ref;
    ref.columns.resize(1);
    ref.columns[0].name = "r";
    ref.columns[0].gen = Gen::Reference;
    ref.columns[0].fk = std::pair{0, 0};
    std::vector<FkValues> empty(1);
    EXPECT_EQ(ref.problem(empty), "r: the referenced table has no rows yet; fill it first");
    EXPECT_EQ(ref.problem({}), std::nullopt);  // nothing loaded yet
    ref.columns[0].nullable = true;
    EXPECT_EQ(ref.problem(empty), std::nullopt);
}

Plan one_key(Gen gen, std::string values = {}) {
    Plan p;
    p.schema = "s";
    p.table = "t";
    p.seed = 7;
    ColumnPlan c;
    c.name = "k";
    c.type = "integer";
    c.class_ = Class::Integer;
    c.gen = gen;
    c.values = std::move(values);
    c.unique = true;
    p.columns = {c};
    p.unique_sets = {{0}};
    return p;
}

std::vector<std::string> texts(const std::vector<GeneratedRow>& rows, std::size_t column) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r[column].display());
    return out;
}

TEST(MockPlan, KeysRunOutAfterFiftyRetries) {
    Plan p = one_key(Gen::OneOf, "1, 2, 3");
    auto ok = generate(p, {}, 3);
    ASSERT_TRUE(ok) << ok.error();
    auto made = texts(*ok, 0);
    std::ranges::sort(made);
    EXPECT_EQ(made, (std::vector<std::string>{"1", "2", "3"}));
    // More rows than the list has values: refused before a row is made.
    EXPECT_EQ(generate(p, {}, 10).error(), "k: the list holds 3 values; add at most 3 rows");

    // Two values already there leave room for one.
    Prepared there;
    there.existing = {{"1", "3"}};
    auto one = generate(p, there, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(texts(*one, 0), std::vector<std::string>{"2"});
    EXPECT_EQ(generate(p, there, 2).error(), "Only 1 row can have different keys in \u201ck\u201d with these values; add fewer rows");

    // Exactly 50 retries: a code carrying the row's serial number, in a
    // two-column key (so the serial run isn't moved), meets the next 50 or
    // 51 serials' keys already there.
    Plan codes = one_key(Gen::Code);
    codes.columns[0].name = "code";
    codes.columns[0].class_ = Class::Text;
    codes.columns.push_back(codes.columns[0]);
    codes.columns[1].name = "k";
    codes.columns[1].gen = Gen::Same;
    codes.columns[1].values = "x";
    codes.columns[1].unique = false;
    codes.unique_sets = {{0, 1}};
    const std::string first = (*generate(codes, {}, 1))[0][0].display();
    const std::uint64_t base = std::stoull(first.substr(4));
    auto code = [](std::uint64_t n) {
        char text[32];
        std::snprintf(text, sizeof text, "COD-%06llu", static_cast<unsigned long long>(n));
        return std::string(text);
    };
    auto taken = [&](std::uint64_t n) {
        Prepared prep;
        prep.existing.resize(1);
        for (std::uint64_t i = 0; i < n; ++i) prep.existing[0].insert(key_text(std::vector<std::string>{code(base + i), "x"}));
        return prep;
    };
    auto fifty = generate(codes, taken(50), 1);
    ASSERT_TRUE(fifty) << fifty.error();
    EXPECT_EQ((*fifty)[0][0].display(), code(base + 50));
    EXPECT_EQ(generate(codes, taken(51), 1).error(),
              "Only 0 rows can have different keys in \u201c" "code\u201d, \u201ck\u201d with these values; add fewer rows");

    // A key with a NULL part never collides.
    Plan nulls = one_key(Gen::Null);
    nulls.columns[0].nullable = true;
    nulls.columns.push_back(nulls.columns[0]);
    nulls.columns[1].gen = Gen::Same;
    nulls.columns[1].values = "x";
    nulls.columns[1].unique = false;
    EXPECT_TRUE(generate(nulls, {}, 20));
}

// A code column shorter than "COD-" and six digits gives all its
// characters to what varies, digits and capital letters, so every value
// fits and stays apart for as many rows as the characters can tell apart;
// a key that needs more values than that says so, naming the column.
TEST(MockPlan, CodesFitShortColumnsAndSayWhenTheyCantBeDistinct) {
    struct Case {
        std::optional<std::uint64_t> max_len;
        bool unique;
        std::uint64_t rows;
        std::string shape;  // every value: COD-, then this many places ("" for the places alone)
        std::size_t digits;
        std::string problem;
    };
    const Case cases[] = {
        {8, true, 10000, "", 8, ""},
        {12, true, 3000, "COD-", 6, ""},
        {10, true, 3000, "COD-", 6, ""},
        {5, true, 1000, "", 5, ""},
        {3, true, 46656, "", 3, ""},
        {3, true, 46657, "", 0, "code: its 3 characters hold 46,656 different codes; add at most 46,656 rows"},
        {2, true, 1296, "", 2, ""},
        {2, true, 1297, "", 0, "code: its 2 characters hold 1,296 different codes; add at most 1,296 rows"},
        {1, true, 36, "", 1, ""},
        {2, false, 1000, "", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(*c.max_len) + (c.unique ? " unique, " : ", ") + std::to_string(c.rows) + " rows");
        Plan p = one_key(Gen::Code);
        ColumnPlan& col = p.columns[0];
        col.name = "code";
        col.type = "varchar(" + std::to_string(*c.max_len) + ")";
        col.class_ = Class::Text;
        col.max_len = c.max_len;
        col.unique = c.unique;
        if (!c.unique) p.unique_sets.clear();
        auto rows = generate(p, {}, c.rows);
        if (!c.problem.empty()) {
            ASSERT_FALSE(rows);
            EXPECT_EQ(rows.error(), c.problem);
            continue;
        }
        ASSERT_TRUE(rows) << rows.error();
        auto made = texts(*rows, 0);
        std::set<std::string> different(made.begin(), made.end());
        for (const std::string& v : made) {
            ASSERT_EQ(v.size(), c.shape.size() + c.digits) << v;
            ASSERT_TRUE(v.starts_with(c.shape)) << v;
            const bool letters = c.shape.empty();
            ASSERT_TRUE(std::all_of(v.begin() + static_cast<std::ptrdiff_t>(c.shape.size()), v.end(), [&](char ch) {
                return (ch >= '0' && ch <= '9') || (letters && ch >= 'A' && ch <= 'Z');
            }))
                << v;
        }
        if (c.unique) EXPECT_EQ(different.size(), made.size()) << "a key repeats";
        else EXPECT_GT(different.size(), 50u) << "the values hardly vary";
    }
}

// Sequence-like values follow the serial base, which steps past single-column
// keys already in its way.
TEST(MockPlan, SerialRunClearsExistingNumbers) {
    Plan p = one_key(Gen::Code);
    p.columns[0].type = "text";
    p.columns[0].class_ = Class::Text;
    auto base = [&](const Prepared& prep, std::uint64_t count) {
        auto rows = generate(p, prep, count);
        EXPECT_TRUE(rows) << rows.error();
        std::string t = (*rows)[0][0].display();
        return std::stoull(t.substr(t.rfind('-') + 1));
    };
    const std::uint64_t drawn = base({}, 10);
    ASSERT_EQ(drawn % 10, 0u);
    Prepared there;
    there.existing.resize(1);
    for (std::uint64_t n = drawn; n < drawn + 50; ++n) there.existing[0].insert("AB-" + std::to_string(n));
    EXPECT_EQ(base(there, 10), drawn + 50);
    // Numbers below the base, or beyond the run, leave it.
    Prepared aside;
    aside.existing = {{"x" + std::to_string(drawn - 1), "y" + std::to_string(drawn + 10), "no digits"}};
    EXPECT_EQ(base(aside, 10), drawn);
}

// Rows made a batch at a time are the rows of one run, whatever the batch
// size; a failing row is counted across batches.
TEST(MockPlan, BatchesMakeTheRowsOfOneRun) {
    Plan p = Plan::make_at(Dialect::Postgres, "s", "orders", orders(), 20000, 99);
    Prepared prep;
    prep.fk_values = {FkValues{{db::ValueKind::Integer}, {{"1"}, {"2"}, {"3"}}}};
    prep.existing.resize(p.unique_sets.size());
    prep.existing[0] = {"1", "2", "3"};
    prep.maxima["id"] = 3;
    p.columns[index_of(p, "id")].gen = Gen::Sequence;
    auto whole = generate(p, prep, 250);
    ASSERT_TRUE(whole) << whole.error();
    const auto expected = literal_rows(p, *whole);
    for (std::uint64_t size : {1, 7, 100, 250, 1000}) {
        auto generator = Generator::start(p, prep, 250);
        ASSERT_TRUE(generator) << generator.error();
        std::vector<std::vector<std::string>> made;
        while (!generator->done()) {
            auto rows = generator->next(size);
            ASSERT_TRUE(rows) << rows.error();
            ASSERT_LE(rows->size(), size);
            for (auto& r : literal_rows(p, *rows)) made.push_back(std::move(r));
        }
        EXPECT_EQ(made, expected) << "batches of " << size;
        EXPECT_TRUE(generator->next(size)->empty());
    }

    // One of three values already there: the third row, in the second
    // batch, finds none left.
    Plan three = one_key(Gen::OneOf, "1, 2, 3");
    Prepared one_there;
    one_there.existing = {{"2"}};
    auto generator = Generator::start(three, one_there, 3);
    ASSERT_TRUE(generator) << generator.error();
    EXPECT_EQ(generator->next(2)->size(), 2u);
    EXPECT_EQ(generator->next(2).error(), "Only 2 rows can have different keys in \u201ck\u201d with these values; add fewer rows");
}

// A Sequence key starts above the maximum already there; without a known
// maximum the keys there still count.
TEST(MockPlan, SequenceKeysClearOfExistingOnes) {
    Plan p = one_key(Gen::Sequence);
    Prepared prep;
    prep.existing = {{"1", "2", "5"}};
    prep.maxima["k"] = 5;
    auto rows = generate(p, prep, 3);
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(texts(*rows, 0), (std::vector<std::string>{"6", "7", "8"}));
    prep.maxima.clear();
    EXPECT_EQ(generate(p, prep, 3).error(), "Only 0 rows can have different keys in \u201ck\u201d with these values; add fewer rows");
    prep.existing = {{"4"}};
    auto clear = generate(p, prep, 3);
    ASSERT_TRUE(clear) << clear.error();
    EXPECT_EQ(texts(*clear, 0), (std::vector<std::string>{"1", "2", "3"}));
}

// Keys are only left unchecked against each other where the values differ
// from row to row by construction; a cut that could make two the same
// keeps them checked, and the rows made never repeat a key either way.
TEST(MockPlan, KeysLeftUncheckedNeverRepeat) {
    struct Case {
        Gen gen;
        std::optional<std::uint64_t> max_len;
        bool unique;
        bool distinct_at_5, distinct_at_6;  // serials of up to 5 and 6 digits
    };
    const Case cases[] = {
        {Gen::Sequence, std::nullopt, true, true, true},
        {Gen::Email, std::nullopt, true, true, true},
        {Gen::Email, 12, true, false, false},
        {Gen::Url, std::nullopt, true, true, true},
        {Gen::Url, 30, true, false, false},
        {Gen::Code, std::nullopt, true, true, true},
        {Gen::Code, 10, true, true, true},  // "COD-" and at least six digits
        {Gen::Code, 9, true, false, false},
        {Gen::FirstName, 40, true, true, true},
        {Gen::FirstName, 6, true, true, false},  // "-" and the serial survive whole, or not
        {Gen::FirstName, 40, false, false, false},
        {Gen::Country, 2, true, false, false},
        {Gen::Uuid, std::nullopt, true, false, false},
        {Gen::Integer, std::nullopt, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(label(c.gen)) + " " + (c.max_len ? std::to_string(*c.max_len) : "-"));
        Plan p = one_key(c.gen);
        ColumnPlan& col = p.columns[0];
        col.name = "code";
        col.max_len = c.max_len;
        col.unique = c.unique;
        col.from = "1";
        col.to = "5000";
        if (c.gen != Gen::Sequence && c.gen != Gen::Integer) {
            col.type = "text";
            col.class_ = Class::Text;
        }
        EXPECT_EQ(distinct_per_row(col, 5), c.distinct_at_5);
        EXPECT_EQ(distinct_per_row(col, 6), c.distinct_at_6);
        auto rows = generate(p, {}, 3000);
        if (!rows) {
            EXPECT_TRUE(rows.error().starts_with("Only ")) << rows.error();
            continue;
        }
        auto made = texts(*rows, 0);
        std::ranges::sort(made);
        EXPECT_EQ(std::ranges::adjacent_find(made), made.end()) << "a key repeats";
    }
}

// The compact key set answers exactly whatever its hash: every key
// colliding with every other, or keys apart only by their bytes after a
// NUL, are still told apart by their text.
TEST(MockPlan, KeySetIsExact) {
    using Hash = KeySet::Hash;
    const Hash same = [](std::string_view) -> std::uint64_t { return 7; };
    const Hash by_length = [](std::string_view k) -> std::uint64_t { return k.size() * 0x9E3779B97F4A7C15ull; };
    for (const auto& [hash, n] : {std::pair<Hash, int>{nullptr, 100000}, {same, 300}, {by_length, 2000}}) {
        SCOPED_TRACE(n);
        KeySet set(hash);
        auto key = [](int i) { return std::string("k\0", 2) + std::to_string(i) + (i % 3 ? "\x1fx" : ""); };
        int wrong = 0;
        for (int i = 0; i < n; ++i) wrong += !set.insert(key(i));
        for (int i = 0; i < n; ++i) wrong += set.insert(key(i)) || !set.contains(key(i));
        for (int i = n; i < n + 50; ++i) wrong += set.contains(key(i));
        EXPECT_EQ(wrong, 0);
        EXPECT_FALSE(set.contains(""));
        EXPECT_FALSE(set.contains("k"));
        EXPECT_TRUE(set.insert(""));
        EXPECT_TRUE(set.contains(""));
        EXPECT_EQ(set.size(), static_cast<std::size_t>(n) + 1);
    }
}

TEST(MockPlan, SameSeedSameScript) {
    db::RelationDetails d = orders();
    Plan p = Plan::make_at(Dialect::Postgres, "s", "orders", d, 20000, 99);
    Prepared prep;
    prep.fk_values = {FkValues{{db::ValueKind::Integer}, {{"1"}, {"2"}, {"3"}}}};
    prep.existing.resize(p.unique_sets.size());
    p.rows = 250;
    auto a = build(p, prep), b = build(Plan(p), Prepared(prep));
    ASSERT_TRUE(a) << a.error();
    ASSERT_EQ(a->size(), 3u);  // 100 rows to a statement
    EXPECT_EQ(*a, *b);
    EXPECT_TRUE((*a)[0].starts_with("INSERT INTO s.orders (customer_id, code, qty, \"Price\", placed, note) VALUES"))
        << (*a)[0].substr(0, 120);
    p.seed = 100;
    EXPECT_NE(*build(p, prep), *a);

    // Problems come back unchanged.
    p.columns[3].from = "9";
    p.columns[3].to = "1";
    EXPECT_EQ(build(p, prep).error(), "qty: the range is backwards");
}

}  // namespace
