// The catalog values: identities and their text, detail texts, copies.
#include "db/catalog.h"

#include <gtest/gtest.h>

using namespace db;

namespace {

TEST(Catalog, ObjIdText) {
    struct Case {
        ObjId id;
        const char* text;
    };
    const Case cases[] = {
        {{"public", "orders", 16402, ObjKind::Table}, "public.orders:Table#16402"},
        {{"dbo", "orders", 0, ObjKind::Table}, "dbo.orders:Table#0"},
        {{"", "t", 0, ObjKind::View}, ".t:View#0"},
        {{"main", "i", 0, ObjKind::Index}, "main.i:Index#0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.id.to_string(), c.text);

    // Kind names in their numeric order.
    const char* names[] = {"Table",    "PartitionedTable", "View",     "MatView", "ForeignTable", "Sequence",
                           "Function", "Procedure",        "Type",     "Index",   "Trigger"};
    for (std::uint8_t k = 0; k < std::size(names); ++k) EXPECT_EQ(to_string(static_cast<ObjKind>(k)), names[k]);
    EXPECT_EQ(to_string(KeyKind::Foreign), "Foreign");
}

TEST(Catalog, IdentityIgnoresDetailAndComment) {
    DbObject a{"s", "t", "~12", std::nullopt, 7, ObjKind::Table};
    DbObject b{"s", "t", "~1.2K", "changed", 7, ObjKind::Table};
    EXPECT_EQ(a.id(), b.id());
    DbObject seq{"s", "t", "", std::nullopt, 7, ObjKind::Sequence};
    EXPECT_NE(a.id(), seq.id());
}

TEST(Catalog, EstimateDetail) {
    struct Case {
        double estimate;
        const char* detail;
    };
    const Case cases[] = {{-1, ""},          {0, "~0"},          {12, "~12"},          {999, "~999"},
                          {1000, "~1.0K"},   {1234, "~1.2K"},    {1500000, "~1.5M"},   {2e9, "~2.0G"}};
    for (const auto& c : cases) EXPECT_EQ(estimate_detail(c.estimate), c.detail) << c.estimate;
}

TEST(Catalog, GroupsKeepTheirOrderAndCopiesAreDeep) {
    SchemaObjects groups{{std::string(group::tables), {{"main", "t", "", std::nullopt, 0, ObjKind::Table}}},
                         {std::string(group::views), {}},
                         {std::string(group::indexes), {}},
                         {std::string(group::triggers), {}}};
    SchemaObjects copy = groups;
    copy[0].objects[0].name = "changed";
    EXPECT_EQ(groups[0].objects[0].name, "t");
    std::vector<std::string> labels;
    for (const auto& g : groups) labels.push_back(g.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"tables", "views", "indexes", "triggers"}));

    RelationDetails d;
    d.columns.push_back({"id", "integer", true, std::nullopt, true, std::nullopt, false});
    d.keys.push_back({"pk", KeyKind::Primary, {"id", "b"}, std::nullopt, std::nullopt, "PRIMARY KEY (id, b)"});
    d.keys.push_back({"fk", KeyKind::Foreign, {"p"}, "s.p (id)", FkTarget{"s", "p", {"id"}}, "FOREIGN KEY (p) REFERENCES s.p (id)"});
    d.triggers.emplace_back("tg", "CREATE TRIGGER tg ...");
    d.dialect = Dialect::Sqlite;
    EXPECT_EQ(d.clone(), d);
    EXPECT_EQ(d.primary_key_columns(), (std::vector<std::string>{"id", "b"}));
    EXPECT_EQ(references_text("s", "p", {"a", "b"}), "s.p (a, b)");
}

}  // namespace
