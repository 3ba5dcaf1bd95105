// Building the diagram from loaded tables and cutting it to the scope: how
// names are matched.
#include <gtest/gtest.h>

#include "er.h"

namespace {

using er::Scope;

// A foreign key of one column that points at the target's "id". An empty schema stands for a key
// that names none.
db::KeyInfo fk(std::string column, std::string schema, std::string table) {
    return {.name = "fk_" + column,
            .kind = db::KeyKind::Foreign,
            .columns = {column},
            .target = db::FkTarget{std::move(schema), std::move(table), {"id"}}};
}

// Each table has the columns "id" and "REF", while the keys in these tests say "ref", so a column
// finds its key only if case is ignored.
er::Loaded table(std::string schema, std::string name, std::vector<db::KeyInfo> keys = {}) {
    er::Loaded l{std::move(schema), std::move(name), {}};
    l.details.columns = {{.name = "id", .data_type = "int", .primary_key = true}, {.name = "REF", .data_type = "int"}};
    l.details.keys = std::move(keys);
    return l;
}

// Boxes (other schemas with theirs) and relations, as one line.
std::string shown(const er::Diagram& d) {
    std::string out;
    for (const auto& t : d.tables) out += (t.other_schema ? t.schema + "." : "") + t.name + " ";
    out += "|";
    // Relations print as indexes into the boxes listed before the bar, from the referencing table
    // to the referenced one. This tells apart tables whose names differ only in case or schema.
    for (const auto& r : d.relations) out += " " + std::to_string(r.from) + ">" + std::to_string(r.to);
    return out;
}

TEST(ErDiagram, NamesMatchAsTheCatalogSpellsThem) {
    struct Case {
        const char* what;
        std::vector<er::Loaded> loaded;
        Scope scope;
        std::string want;
    };
    // Wanted indexes count the boxes left after the cut. In the byte-equal case Users, users and x
    // load as 0, 1 and 2; once Users is dropped, the relation 2>1 reads 1>0. In the last case
    // regions moves from 3 to 2, so 0>3 becomes 0>2.
    const std::vector<Case> cases = {
        {"the later of two names equal but for case takes the key",
         {table("app", "Users"), table("app", "users"), table("app", "orders", {fk("ref", "", "USERS")})},
         Scope{},
         "Users users orders | 2>1"},
        {"a key without schema resolves in its own table's schema, then the window's",
         {table("", "a", {fk("ref", "", "b")}), table("app", "b"), table("other", "b", {fk("ref", "", "b")})},
         Scope{},
         "a b other.b | 0>1 2>2"},
        {"a key to a table that wasn't loaded draws nothing",
         {table("app", "a", {fk("ref", "app", "gone")})},
         Scope{},
         "a |"},
        {"linked: the byte-equal name first",
         {table("app", "Users"), table("app", "users"), table("app", "x", {fk("ref", "app", "Users")})},
         Scope{Scope::Linked{"users"}},
         "users x | 1>0"},  // x's key to "Users" goes to the later users
        {"linked: else any case, with one step each way",
         {table("app", "USERS", {fk("ref", "app", "roles")}), table("app", "roles"), table("app", "x", {fk("ref", "app", "users")}),
          table("app", "y")},
         Scope{Scope::Linked{"users"}},
         "USERS roles x | 0>1 2>0"},
        {"linked: an unknown name keeps everything",
         {table("app", "a"), table("app", "b")},
         Scope{Scope::Linked{"zzz"}},
         "a b |"},
        {"tables: listed ones and the other schemas they reference, not those referencing them",
         {table("app", "Orders", {fk("ref", "ref", "regions")}), table("app", "customers"), table("app", "lines"),
          table("ref", "regions"), table("ref", "audit", {fk("ref", "app", "orders")})},
         Scope{Scope::Tables{{"orders", "Customers", "missing"}}},
         "Orders customers ref.regions | 0>2"},
    };
    for (const auto& c : cases) {
        // "app" is the window's schema; boxes of named schemas other than it print with their
        // prefix. Keys are resolved here among all loaded tables, before keep() cuts them, so a
        // key can't switch to another table because its target was dropped.
        er::Diagram d = er::Diagram::make(c.loaded, "app");
        d.keep(c.scope);
        EXPECT_EQ(shown(d), c.want) << c.what;
    }
}

TEST(ErDiagram, ColumnsKnowTheirKeys) {
    // The key names no schema and points at its own table, so one box is enough to check both the
    // column flags and a relation from a table to itself.
    er::Diagram d = er::Diagram::make({table("app", "t", {fk("ref", "", "t")})}, "app");
    ASSERT_EQ(d.tables.size(), 1u);
    const auto& cols = d.tables[0].columns;
    EXPECT_TRUE(cols[0].pk && !cols[0].fk);
    EXPECT_TRUE(!cols[1].pk && cols[1].fk);  // "REF" matches the key's "ref"
    ASSERT_EQ(d.relations.size(), 1u);       // to itself
    // The relation keeps the column as the key spells it, "ref", not as the table does, "REF".
    // Code that looks up a row from a relation's column therefore has to ignore case.
    EXPECT_EQ(d.relations[0], (er::Relation{"fk_ref", {"ref"}, {"id"}, 0, 0}));
}

}  // namespace
