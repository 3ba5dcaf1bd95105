// The value generators: the random source, each generator's first values for
// a fixed seed and settings, and the choices a column offers.
#include "mock_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace mock_data;

namespace {

// Seeded columns depend on this exact sequence, so a change to the random source shows here first.
// Each draw advances the state, so the order of the calls is part of the test.
TEST(MockGenerators, SplitMix64GoldenSequence) {
    Random zero{0};
    EXPECT_EQ(zero.draw(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(zero.draw(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(zero.draw(), 0x06C45D188009454Full);
    Random r{1234567};
    for (std::uint64_t want : {6457827717110365317ull, 3203168211198807973ull, 9817491932198370423ull,
                               4593380528125082431ull, 16408922859458223821ull})
        EXPECT_EQ(r.draw(), want);
    Random f{0};
    // The shift by 11 keeps the top 53 bits, which a double holds exactly, and the factor 2^-53
    // brings them into the range from 0 up to but not including 1. For seed 0 that is about 0.883.
    EXPECT_DOUBLE_EQ(f.fraction(), static_cast<double>(0xE220A8397B1DCDAFull >> 11) * 0x1.0p-53);
}

// The cases fill this by position, so the order of the fields matters, and a new field belongs at
// the end with a default.
struct GenCase {
    Gen gen;
    std::string type;
    std::string from, to, values;
    std::vector<std::string> want;  // first three values as PostgreSQL literals
    bool unique = false;
    // Not worked out from the type: a varchar(3) case has to give 3 here as well, or nothing is
    // cut.
    std::optional<std::uint64_t> max_len = std::nullopt;
    std::uint8_t null_share = 0;
    // For Code the name supplies the prefix: sku_id gives SKU, order_code gives ORD and x1 gives
    // X.
    std::string name = "col";
};

// Three rows with seed 42: the people are Ava Lopez, Ben Chen and Chloe Diaz,
// serials 1042 to 1044, and the table's recorded maximum for col is 41.
std::vector<std::string> first_values(const GenCase& c) {
    // Builds the plan by hand from the case, without the class, range or length adjustments that
    // narrow would make.
    ColumnPlan col;
    col.name = c.name;
    col.type = c.type;
    col.class_ = class_of(c.type);
    col.gen = c.gen;
    col.from = c.from;
    col.to = c.to;
    col.values = c.values;
    col.unique = c.unique;
    col.max_len = c.max_len;
    col.nullable = c.null_share > 0;
    col.null_share = c.null_share;
    // The first number picks the foreign key, the second the column of the referenced row, here
    // the text column.
    if (c.gen == Gen::Reference) col.fk = std::pair<std::size_t, std::size_t>{0, 1};
    Prepared prepared;
    // With no start set, a Sequence goes on from the recorded maximum, so 41 leads to 42, 43 and
    // 44.
    prepared.maxima["col"] = 41;
    prepared.fk_values.push_back({{db::ValueKind::Integer, db::ValueKind::Text}, {}});
    // The three rows cover a value with a quote, a NULL, and a row too short to have column 1,
    // which also has to give NULL.
    const Row referenced[] = {{"1", "x'y"}, {"2", std::nullopt}, {"3"}};
    const Person people[] = {{"Ava", "Lopez"}, {"Ben", "Chen"}, {"Chloe", "Diaz"}};
    // One source serves all three rows, so the number of draws a row takes decides what the next
    // row gets.
    Random r{42};
    std::vector<std::string> out;
    for (std::uint64_t i = 0; i < 3; ++i) {
        // One pointer for each foreign key of the table, in the order the plan's fk index expects;
        // here there is just one.
        const Row* picked[] = {&referenced[i]};
        out.push_back(value(col, prepared, picked, people[i], i, 1042 + i, r).sql(Dialect::Postgres));
    }
    return out;
}

// The expected values pin how many draws a generator takes as well as how it uses them: one draw
// more or less shifts all later rows.
TEST(MockGenerators, FirstValuesOfEveryGenerator) {
    // The first three draws for seed 42 end in 413, 2291 and 858, so Integer from 1 to 1000 gives
    // 414, 292 and 859. With a null share of 50 a draw is spent on the NULL decision first: row
    // one stops there, row two takes the third draw and gives 859, row three the fifth and gives
    // 251. A range of 10 to 1 stays at 10. The full bigint range has 2^64 values, one more than an
    // unsigned 64-bit count can hold. A unique name keeps its serial whole and cuts the name
    // instead, so six characters leave A-1042.
    const std::vector<GenCase> cases = {
        {Gen::Default, "int", "", "", "", {"NULL", "NULL", "NULL"}},
        {Gen::Null, "text", "", "", "", {"NULL", "NULL", "NULL"}},
        {Gen::Sequence, "int", "", "", "", {"42", "43", "44"}},
        {Gen::Integer, "int", "1", "1000", "", {"414", "292", "859"}},
        {Gen::Integer, "int", "5", "5", "", {"5", "5", "5"}},
        {Gen::Integer, "int", "10", "1", "", {"10", "10", "10"}},
        {Gen::Integer, "int", "", " ", "", {"0", "0", "0"}},
        {Gen::Integer, "bigint", "-9223372036854775808", "9223372036854775807", "",
         {"4456085495900499605", "-6273545944727883517", "-4084088288392011950"}},
        {Gen::Decimal, "numeric(12,2)", "0", "1000", "", {"741.56", "159.91", "278.60"}},
        {Gen::Decimal, "numeric(20,9)", "1", "2", "", {"1.741565", "1.159910", "1.278601"}},
        // A non-finite setting reads as 0, never as a bare inf.
        {Gen::Decimal, "double precision", "inf", "10", "", {"7.42", "1.60", "2.79"}},
        {Gen::Boolean, "boolean", "", "", "", {"TRUE", "TRUE", "FALSE"}},
        {Gen::Boolean, "smallint", "", "", "", {"1", "1", "0"}},
        {Gen::Date, "date", "2024-02-29", "2024-02-29", "", {"'2024-02-29'", "'2024-02-29'", "'2024-02-29'"}},
        {Gen::Date, "date", "2020-01-01", "2024-12-31", "", {"'2022-08-22'", "'2023-07-03'", "'2023-10-18'"}},
        {Gen::Timestamp, "timestamp", "2024-01-01", "2024-01-31", "",
         {"'2024-01-26 02:31:31'", "'2024-01-24 11:29:24'", "'2024-01-20 16:57:42'"}},
        {Gen::Time, "time", "", "", "", {"'03:10:13'", "'02:31:31'", "'02:24:18'"}},
        {Gen::FirstName, "text", "", "", "", {"'Ava'", "'Ben'", "'Chloe'"}},
        {Gen::LastName, "text", "", "", "", {"'Lopez-1042'", "'Chen-1043'", "'Diaz-1044'"}, true},
        {Gen::FullName, "varchar(6)", "", "", "", {"'A-1042'", "'B-1043'", "'C-1044'"}, true, 6},
        {Gen::Email, "text", "", "", "",
         {"'ava.lopez1042@example.net'", "'ben.chen1043@mail.example'", "'chloe.diaz1044@example.org'"}},
        {Gen::Phone, "text", "", "", "", {"'+1-555-413-2291'", "'+1-555-858-5764'", "'+1-555-250-9062'"}},
        {Gen::UserName, "text", "", "", "", {"'aval13'", "'benc91'", "'chloed58'"}},
        {Gen::UserName, "text", "", "", "", {"'aval-1042'", "'benc-1043'", "'chloed-1044'"}, true},
        {Gen::Company, "text", "", "", "", {"'Nguyen Analytics'", "'Ito Labs'", "'Adams Outfitters'"}},
        {Gen::Street, "varchar(10)", "", "", "", {"'7094 Oak R'", "'2026 Sprin'", "'9083 Churc'"}, false, 10},
        {Gen::City, "text", "", "", "", {"'Vienna'", "'Cape Town'", "'Seoul'"}},
        {Gen::Country, "text", "", "", "", {"'Brazil'", "'Canada'", "'India'"}},
        {Gen::Country, "char(2)", "", "", "", {"'BR'", "'CA'", "'IN'"}, false, 2},
        {Gen::Country, "varchar(3)", "", "", "", {"'BRA'", "'CAN'", "'IND'"}, false, 3},
        {Gen::PostalCode, "text", "", "", "", {"'75413'", "'92291'", "'63858'"}},
        {Gen::Url, "text", "", "", "",
         {"'https://north.example.com/timber/1042'", "'https://summit.example.com/maple/1043'",
          "'https://kite.example.com/garden/1044'"}},
        {Gen::Words, "text", "6", "6", "",
         {"'Timber summit maple kite garden nimbus.'", "'North orbit yonder wander olive harbor.'",
          "'Canyon forest vivid prism amber anchor.'"}},
        {Gen::Words, "text", "1", "5", "",
         {"'Timber summit maple kite'", "'Nimbus umbra north'", "'Yonder wander olive harbor upland'"}},
        {Gen::Title, "text", "1", "1", "", {"'Timber'", "'Maple'", "'Garden'"}},
        {Gen::Code, "text", "", "", "", {"'SKU-275413'", "'SKU-892291'", "'SKU-763858'"}, false, std::nullopt, 0,
         "sku_id"},
        {Gen::Code, "text", "", "", "", {"'ORD-001042'", "'ORD-001043'", "'ORD-001044'"}, true, std::nullopt, 0,
         "order_code"},
        {Gen::Code, "text", "", "", "", {"'X-275413'", "'X-892291'", "'X-763858'"}, false, std::nullopt, 0, "x1"},
        {Gen::Uuid, "uuid", "", "", "",
         {"'bdd73226-2feb-4e95-a8ef-e333b266f103'", "'47526757-130f-4f52-981c-e1ff0e4ae394'",
          "'09bc585a-2448-43f2-9e44-31fa3c80db06'"}},
        {Gen::OneOf, "int", "", "", " 1, 2 ,,x", {"2", "2", "1"}},
        {Gen::OneOf, "boolean", "", "", "yes,no", {"FALSE", "FALSE", "TRUE"}},
        {Gen::Same, "int", "", "", " 7 ", {"7", "7", "7"}},
        {Gen::Same, "varchar(3)", "", "", "abcdef", {"'abc'", "'abc'", "'abc'"}, false, 3},
        {Gen::Reference, "int", "", "", "", {"'x''y'", "NULL", "NULL"}},
        {Gen::Integer, "int", "1", "1000", "", {"NULL", "859", "251"}, false, std::nullopt, 50},
        {Gen::City, "text", "", "", "", {"NULL", "NULL", "NULL"}, false, std::nullopt, 100},
    };
    for (const auto& c : cases) {
        auto got = first_values(c);
        EXPECT_EQ(got, c.want) << label(c.gen) << " " << c.type << " " << c.from << ".." << c.to;
    }
}

// E-mail and web values only ever name the reserved example domains.
TEST(MockGenerators, OnlyExampleDomains) {
    // Two forms are accepted: example with a public ending, or any name under the reserved ending
    // .example.
    for (auto d : email_domains) EXPECT_TRUE(d.starts_with("example.") || d.ends_with(".example")) << d;
    EXPECT_EQ(web_domain, "example.com");
    ColumnPlan email, url;
    email.gen = Gen::Email;
    url.gen = Gen::Url;
    Random r{7};
    Prepared prepared;
    std::set<std::string> seen;
    // The names repeat every 50 rows, while the domains and hosts depend on the draws. The fixed
    // seed makes the run repeatable.
    for (std::uint64_t i = 0; i < 200; ++i) {
        Person p{first_names[i % 50], last_names[i % 50]};
        // Neither column has a foreign key, so the list of picked rows is empty. display gives the
        // plain text without SQL quotes, which the searches below rely on.
        std::string e = value(email, prepared, {}, p, i, i, r).display();
        // Without an @ the find result plus one wraps to 0, so the whole text would be looked up
        // as a domain and fail the check.
        std::string_view domain = std::string_view(e).substr(e.find('@') + 1);
        EXPECT_NE(std::find(email_domains.begin(), email_domains.end(), domain), email_domains.end()) << e;
        seen.insert(std::string(domain));
        std::string u = value(url, prepared, {}, p, i, i, r).display();
        std::string host = u.substr(8, u.find('/', 8) - 8);
        EXPECT_TRUE(host.ends_with(".example.com")) << u;
    }
    // The set keeps each domain once, so this asks for four different ones over the 200 rows and
    // would catch a generator stuck on a single domain.
    EXPECT_EQ(seen.size(), 4u);
}

TEST(MockGenerators, Choices) {
    // This plan meets all three conditions at once, an integer class, nullable and a foreign key,
    // so it gets the Sequence, Null and Reference choices too.
    ColumnPlan c;
    c.class_ = Class::Integer;
    c.nullable = true;
    c.fk = std::pair<std::size_t, std::size_t>{0, 0};
    auto all = c.choices();
    // An ASSERT, because front, back and the index below need a list that isn't empty.
    ASSERT_EQ(all.size(), 28u);
    EXPECT_EQ(all.front(), Gen::Reference);
    EXPECT_EQ(all[1], Gen::Default);
    EXPECT_EQ(all.back(), Gen::Same);

    // Taking the three conditions away leaves 25 of the 28 choices; the counts below confirm which
    // three went.
    c.class_ = Class::Text;
    c.nullable = false;
    c.fk.reset();
    auto text = c.choices();
    EXPECT_EQ(text.size(), 25u);
    EXPECT_EQ(std::count(text.begin(), text.end(), Gen::Sequence), 0);
    EXPECT_EQ(std::count(text.begin(), text.end(), Gen::Null), 0);
    EXPECT_EQ(std::count(text.begin(), text.end(), Gen::Reference), 0);
    EXPECT_EQ(label(Gen::Reference), "From referenced table");
    EXPECT_EQ(label(Gen::Default), "Database default");
}

}  // namespace
