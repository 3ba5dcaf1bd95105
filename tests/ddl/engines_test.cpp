// Designs and statements on the engines that run here: PostgreSQL 15,
// MariaDB 10.11, SQLite and DuckDB. Tables are made from a design, read back
// through the catalog and compared with it; keys, indexes and drops run and
// are seen in the catalog. Names hold " ` ] ' and a space.
#include "ddl/engines.h"

using namespace ddl_engines;

namespace {

TEST_P(DdlEngines, CreatedTablesReadBackAsDesigned) {
    auto [parent, child] = pair_of_tables();
    run_all(parent);
    run_all(child);
    EXPECT_EQ(describe(read(parent.name)), describe(parent));
    EXPECT_EQ(describe(read(child.name)), describe(child));
}

// Keys and indexes added to a table made from a design, then everything
// dropped again, each step seen in the catalog.
TEST_P(DdlEngines, KeysIndexesAndDropsRun) {
    auto [parent, child] = pair_of_tables();
    child.keys.clear();
    child.indexes.clear();
    child.checks.clear();
    // Neither can change keys in place: a unique key is a unique index there.
    const bool keys_as_indexes = dialect == Dialect::Sqlite || dialect == Dialect::DuckDb;
    run_all(parent);
    run_all(child);
    const ddl::Target t = target(child.name);
    // "column:", "key:" or "index:" and the name, for everything the table has.
    auto names = [&] {
        const auto d = details(child.name);
        std::string out;
        for (const auto& c : d.columns) out += "column:" + c.name + ";";
        for (const auto& k : d.keys) out += "key:" + k.name + ";";
        for (const auto& i : d.indexes) out += "index:" + i.name + ";";
        return out;
    };
    auto has = [&](const std::string& what) { return names().find(what + ";") != std::string::npos; };

    const ddl::KeySpec unique{.name = "uq two " + kOdd, .kind = KeyKind::Unique, .columns = {"name", "qty"}};
    auto sql = unique.sql(t);
    ASSERT_TRUE(sql) << sql.error();
    ASSERT_TRUE(try_run(*sql)) << try_run(*sql).error();
    // SQLite makes a unique key as a unique index.
    EXPECT_TRUE(has((keys_as_indexes ? "index:" : "key:") + unique.name)) << names();

    const ddl::KeySpec foreign{.name = "fk two " + kOdd,
                               .kind = KeyKind::Foreign,
                               .columns = {"parent " + kOdd},
                               .ref_table = std::pair{schema, parent.name},
                               .ref_columns = {parent.columns[0].name},
                               .on_delete = "SET NULL"};
    sql = foreign.sql(t);
    if (keys_as_indexes) {
        EXPECT_FALSE(sql);
    } else {
        ASSERT_TRUE(sql) << sql.error();
        ASSERT_TRUE(try_run(*sql)) << try_run(*sql).error();
        const Design back = read(child.name);
        auto k = std::ranges::find_if(back.keys, [&](const auto& k) { return k.def.name == foreign.name; });
        ASSERT_NE(k, back.keys.end());
        EXPECT_EQ(k->def.on_delete, "SET NULL");
    }

    ddl::IndexSpec index{.name = "ix " + kOdd, .columns = {"qty", "name"}, .unique = true, .if_not_exists = true};
    if (dialect == Dialect::Postgres || dialect == Dialect::Sqlite) index.predicate = "qty > 1";
    sql = index.sql(t);
    ASSERT_TRUE(sql) << sql.error();
    ASSERT_TRUE(try_run(*sql)) << try_run(*sql).error();
    const auto ix = details(child.name).indexes;
    auto found = std::ranges::find_if(ix, [&](const auto& i) { return i.name == index.name; });
    ASSERT_NE(found, ix.end()) << names();
    EXPECT_TRUE(found->unique);
    EXPECT_EQ(found->columns, index.columns);

    // Then away again, each through its drop statement.
    std::vector<std::pair<ddl::DropItem, std::string>> drops = {{ddl::DropItem::index(index.name, false), "index:"}};
    if (keys_as_indexes) {
        drops.push_back({ddl::DropItem::index(unique.name, false), "index:"});
    } else {
        drops.push_back({ddl::DropItem::key(foreign.name, KeyKind::Foreign), "key:"});
        drops.push_back({ddl::DropItem::key(unique.name, KeyKind::Unique), "key:"});
    }
    for (const auto& [item, kind] : drops) {
        auto drop = item.sql(t);
        ASSERT_TRUE(drop) << drop.error();
        ASSERT_TRUE(try_run(*drop)) << try_run(*drop).error();
        EXPECT_FALSE(has(kind + item.name())) << *drop << "\n" << names();
    }
    auto drop = ddl::DropItem::column("qty").sql(t);
    ASSERT_TRUE(drop && try_run(*drop)) << (drop ? try_run(*drop).error() : drop.error());
    EXPECT_FALSE(has("column:qty"));
    drop = ddl::DropItem::table().sql(t);
    ASSERT_TRUE(drop && try_run(*drop)) << (drop ? try_run(*drop).error() : drop.error());
    EXPECT_FALSE(object(child.name));
}

INSTANTIATE_TEST_SUITE_P(Engines, DdlEngines, ::testing::Values("postgres", "mariadb", "sqlite", "duckdb"),
                         [](const auto& info) { return info.param; });

}  // namespace
