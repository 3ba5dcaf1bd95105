// The DuckDB catalog: object groups, the completion catalog, relation
// details and object DDL.
#include <gtest/gtest.h>

#include "local.h"
#include "local_testing.h"

using namespace db;
using local_testing::LocalDb;

namespace {

class Catalog : public LocalDb {
protected:
    void SetUp() override {
        LocalDb::SetUp();
        sql("create schema s; create schema empty;"
            "create table s.customers(id int primary key, email varchar unique);"
            "create table s.orders(a int, b int, cust int references s.customers(id), qty int default 1,"
            "  check (qty > 0), primary key (a, b));"
            "comment on table s.orders is 'all orders'; comment on column s.orders.qty is 'how many';"
            "create index orders_qty on s.orders(qty, (a + 1));"
            "create view s.big as select * from s.orders where qty > 10;"
            "create sequence s.ids;"
            "create macro s.twice(x) as x * 2, (x, y) as x * y;"
            "create macro s.rows_of(n) as table select * from range(n);");
    }
    std::string ddl(std::string schema, std::string name, ObjKind kind) {
        DbObject o;
        o.schema = schema;
        o.name = std::move(name);
        o.kind = kind;
        auto r = run(duckdb::object_ddl(duck, std::move(schema), std::move(o)));
        return r ? *r : "error: " + r.error();
    }
};

TEST_F(Catalog, FiveGroupsWithDetails) {
    auto empty = run(duckdb::list_objects(duck, "empty"));
    ASSERT_TRUE(empty) << empty.error();
    std::vector<std::string> labels;
    for (auto& g : *empty) {
        labels.push_back(g.label);
        EXPECT_TRUE(g.objects.empty());
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"tables", "views", "sequences", "indexes", "macros"}));

    auto got = run(duckdb::list_objects(duck, "s"));
    ASSERT_TRUE(got) << got.error();
    auto names = [&](std::size_t g) {
        std::vector<std::string> v;
        for (auto& o : (*got)[g].objects) v.push_back(o.name + " [" + o.detail + "]");
        return v;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names(0), (V{"customers [0 rows]", "orders [0 rows]"}));
    EXPECT_EQ((*got)[0].objects[1].comment, "all orders");
    EXPECT_EQ((*got)[0].objects[0].comment, std::nullopt);
    EXPECT_EQ((*got)[0].objects[1].id().to_string(), "s.orders:Table#0");
    EXPECT_EQ(names(1), V{"big []"});
    EXPECT_EQ(names(2), V{"ids []"});
    EXPECT_EQ(names(3), V{"orders_qty [on orders]"});
    EXPECT_EQ(names(4), (V{"rows_of [table macro]", "twice [macro]"}));
    EXPECT_EQ((*got)[4].objects[0].kind, ObjKind::Function);
}

TEST_F(Catalog, PinnedTablesShowTheirPinInMainOnly) {
    auto rs = result({"x"}, {ValueKind::Integer}, {{"1"}, {"2"}, {"3"}});
    ASSERT_TRUE(run(db::pin_result(session, duckdb::PinSource{"c", "d", "select 1"}, "Sales", rs, "Pinned", false)));
    sql("create table s.Sales(x int)");
    auto main = run(duckdb::list_objects(duck, "main"));
    ASSERT_TRUE(main) << main.error();
    ASSERT_EQ((*main)[0].objects.size(), 1u);
    EXPECT_TRUE((*main)[0].objects[0].detail.starts_with("3 rows · pinned ")) << (*main)[0].objects[0].detail;
    auto other = run(duckdb::list_objects(duck, "s"));
    ASSERT_TRUE(other);
    EXPECT_EQ((*other)[0].objects[0].name, "Sales");
    EXPECT_EQ((*other)[0].objects[0].detail, "0 rows");
}

TEST_F(Catalog, CompletionCatalogListsEverySchema) {
    ASSERT_TRUE(run(db::pin_result(session, duckdb::PinSource{"c", "d", "select 1"}, "p",
                                   result({"x"}, {ValueKind::Integer}, {{"1"}}), "Pinned", false)));
    auto schemas = run(duckdb::list_schemas(duck, true));
    ASSERT_TRUE(schemas) << schemas.error();
    auto tables = run(duckdb::load_catalog(duck, *schemas));
    ASSERT_TRUE(tables) << tables.error();
    std::vector<std::string> seen;
    for (auto& t : *tables) {
        std::string cols;
        for (auto& [n, type] : t.columns) cols += " " + n + ":" + type;
        seen.push_back(t.schema + "." + t.name + " " + t.kind + cols);
    }
    auto has = [&](const std::string& line) { return std::find(seen.begin(), seen.end(), line) != seen.end(); };
    EXPECT_TRUE(has("main.p r x:bigint"));
    EXPECT_TRUE(has("s.orders r a:integer b:integer cust:integer qty:integer"));
    EXPECT_TRUE(has("s.big v a:integer b:integer cust:integer qty:integer"));
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](auto& l) { return l.starts_with("quilvane.pins r "); }));
}

TEST_F(Catalog, RelationDetails) {
    auto d = run(duckdb::relation_details(duck, "s", "orders"));
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->dialect, Dialect::DuckDb);
    ASSERT_EQ(d->columns.size(), 4u);
    EXPECT_EQ(d->columns[0], (ColumnInfo{"a", "integer", true, std::nullopt, true, std::nullopt, false}));
    EXPECT_TRUE(d->columns[1].primary_key);
    EXPECT_FALSE(d->columns[2].primary_key);
    EXPECT_EQ(d->columns[3].default_, "1");
    EXPECT_EQ(d->columns[3].comment, "how many");
    ASSERT_EQ(d->keys.size(), 2u);
    EXPECT_EQ(d->keys[0].kind, KeyKind::Primary);
    EXPECT_EQ(d->keys[0].columns, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(d->keys[1].kind, KeyKind::Foreign);
    EXPECT_EQ(d->keys[1].columns, std::vector<std::string>{"cust"});
    EXPECT_EQ(d->keys[1].references, "customers (id)");
    EXPECT_EQ(d->keys[1].target, (FkTarget{"s", "customers", {"id"}}));
    ASSERT_EQ(d->checks.size(), 1u);
    EXPECT_NE(d->checks[0].second.find("qty > 0"), std::string::npos);
    ASSERT_EQ(d->indexes.size(), 1u);
    EXPECT_EQ(d->indexes[0].name, "orders_qty");
    EXPECT_EQ(d->indexes[0].columns, (std::vector<std::string>{"qty", "((a + 1))"}));
    EXPECT_FALSE(d->indexes[0].unique);
    EXPECT_TRUE(d->triggers.empty());

    auto c = run(duckdb::relation_details(duck, "s", "customers"));
    ASSERT_TRUE(c);
    ASSERT_EQ(c->keys.size(), 2u);
    EXPECT_EQ(c->keys[1].kind, KeyKind::Unique);
    EXPECT_EQ(c->keys[1].columns, std::vector<std::string>{"email"});
}

TEST_F(Catalog, ObjectDdl) {
    EXPECT_EQ(ddl("s", "orders", ObjKind::Table),
              "CREATE TABLE s.orders(a INTEGER, b INTEGER, cust INTEGER, qty INTEGER DEFAULT(1), "
              "FOREIGN KEY (cust) REFERENCES s.customers(id), CHECK((qty > 0)), PRIMARY KEY(a, b));\n\n"
              "CREATE INDEX orders_qty ON s.orders(qty, ((a + 1)));");
    EXPECT_EQ(ddl("s", "big", ObjKind::View), "CREATE VIEW s.big AS SELECT * FROM s.orders WHERE (qty > 10);");
    EXPECT_EQ(ddl("s", "ids", ObjKind::Sequence),
              "CREATE SEQUENCE s.ids INCREMENT BY 1 MINVALUE 1 MAXVALUE 9223372036854775807 START 1 NO CYCLE;");
    EXPECT_EQ(ddl("s", "orders_qty", ObjKind::Index), "CREATE INDEX orders_qty ON s.orders(qty, ((a + 1)));");
    EXPECT_EQ(ddl("s", "rows_of", ObjKind::Function), "CREATE MACRO s.rows_of(n) AS TABLE SELECT * FROM \"range\"(n);");
    EXPECT_TRUE(ddl("s", "twice", ObjKind::Function).starts_with("CREATE MACRO s.twice(x")) << ddl("s", "twice", ObjKind::Function);
    EXPECT_EQ(ddl("s", "nothing", ObjKind::Table), "-- nothing has no stored definition");
    EXPECT_EQ(ddl("s", "nothing", ObjKind::Function), "-- nothing has no stored definition");
}

}  // namespace
