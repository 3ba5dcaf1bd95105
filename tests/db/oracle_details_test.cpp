// The Oracle relation mappers over canned dictionary rows: columns, keys
// (with their DDL clauses), checks and indexes.
#include <gtest/gtest.h>

#include "db/oracle_details.h"

using namespace db;
using namespace db::oracle;

namespace {

using Cell = std::optional<std::string>;
// Stands for a SQL NULL, both in dictionary rows and in expected values. It differs from an empty
// string, and the cases below depend on that difference.
const Cell N = std::nullopt;

// Builds a KeyTuple in the mapper's input form. The defaults leave the referenced side and delete
// rule empty, so primary and unique cases pass only a name, kind and columns.
KeyTuple key(std::string name, KeyKind kind, std::vector<std::string> columns, std::string ref_owner = "",
             std::string ref_table = "", std::vector<std::string> ref_columns = {}, std::string rule = "") {
    return KeyTuple{std::move(name), kind,  std::move(columns), std::move(ref_owner), std::move(ref_table),
                    std::move(ref_columns), std::move(rule)};
}

// Each case maps one row on its own. Cells run name, type, length, precision, scale, nullable
// flag, default, comment.
TEST(OracleDetails, Columns) {
    struct Case {
        const char* what;
        CatalogRow row;
        ColumnInfo want;
    };
    // Matching against these names is case-sensitive: the row named "name" below must not be
    // flagged as a key column although "NAME" is listed.
    const std::vector<std::string> pk = {"ID", "NAME"};
    // The type text depends on which cells are filled. NUMBER with precision 10 and scale 0 gives
    // NUMBER(10), scale 2 gives NUMBER(10,2), a null precision with scale 0 gives INTEGER, and
    // both null leave plain NUMBER. The length 22 of a NUMBER or 7 of a DATE is ignored. Only an
    // "N" flag means not null, so a null flag counts as nullable, and cells beyond the end of a
    // short row read as absent.
    std::vector<Case> cases = {
        {"not null key column", {"ID", "NUMBER", "22", "10", "0", "N", N, N}, {"ID", "NUMBER(10)", true, N, true, N, false}},
        {"nullable Y", {"NOTE", "VARCHAR2", "20", N, N, "Y", N, "a note"}, {"NOTE", "VARCHAR2(20)", false, N, false, "a note", false}},
        {"NULL mark, empty comment", {"X", "CHAR", N, N, N, N, N, ""}, {"X", "CHAR(1)", false, N, false, N, false}},
        {"default trimmed", {"AT", "DATE", "7", N, N, "Y", "  SYSDATE \n", N}, {"AT", "DATE", false, "SYSDATE", false, N, false}},
        {"blank default absent", {"B", "NUMBER", N, N, "0", "Y", " \n", N}, {"B", "INTEGER", false, N, false, N, false}},
        {"key name in another case", {"name", "NUMBER", N, N, N, "N", N, N}, {"name", "NUMBER", true, N, false, N, false}},
        {"scale", {"P", "NUMBER", N, "10", "2", "Y", N, N}, {"P", "NUMBER(10,2)", false, N, false, N, false}},
        {"short row", {"S"}, {"S", "", false, N, false, N, false}},
    };
    for (auto& c : cases) {
        auto got = map_columns({c.row}, pk);
        // A wrong size ends the whole test, which keeps got[0] from reading an empty vector. The
        // EXPECT below lets the remaining cases run.
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_EQ(got[0], c.want) << c.what;
    }
}

TEST(OracleDetails, KeyDefinitions) {
    struct Case {
        const char* what;
        KeyTuple tuple;
        std::string definition;
        std::optional<std::string> references;
    };
    // Names are quoted in a definition only when they need it: ID stays bare, while code, SELECT
    // and "my col" get quotes, and an inner quote is doubled. The references text keeps raw names.
    // NO ACTION and an empty rule add no ON DELETE clause.
    std::vector<Case> cases = {
        {"bare primary", key("PK_T", KeyKind::Primary, {"ID", "NAME"}), "PRIMARY KEY (ID, NAME)", N},
        {"quoted lower case and reserved word", key("PK_T", KeyKind::Primary, {"ID", "code", "SELECT"}),
         R"(PRIMARY KEY (ID, "code", "SELECT"))", N},
        {"unique", key("U1", KeyKind::Unique, {"my col"}), R"(UNIQUE ("my col"))", N},
        {"no action", key("FK1", KeyKind::Foreign, {"CUST_ID"}, "SHOP", "CUSTOMERS", {"ID"}, "NO ACTION"),
         "FOREIGN KEY (CUST_ID) REFERENCES SHOP.CUSTOMERS (ID)", "SHOP.CUSTOMERS (ID)"},
        {"cascade", key("FK2", KeyKind::Foreign, {"A", "B"}, "SHOP", "T", {"X", "Y"}, "CASCADE"),
         "FOREIGN KEY (A, B) REFERENCES SHOP.T (X, Y) ON DELETE CASCADE", "SHOP.T (X, Y)"},
        {"set null", key("FK3", KeyKind::Foreign, {"A"}, "SHOP", "T", {"X"}, "SET NULL"),
         "FOREIGN KEY (A) REFERENCES SHOP.T (X) ON DELETE SET NULL", "SHOP.T (X)"},
        {"referenced side quoted in the definition only",
         key("FK4", KeyKind::Foreign, {"a"}, "o'brien", "my \"t\"", {"id", "ID"}, ""),
         R"(FOREIGN KEY ("a") REFERENCES "o'brien"."my ""t""" ("id", ID))", R"(o'brien.my "t" (id, ID))"},
        {"unknown referenced columns", key("FK5", KeyKind::Foreign, {"A"}, "SHOP", "T", {}, "NO ACTION"),
         "FOREIGN KEY (A) REFERENCES SHOP.T ()", "SHOP.T ()"},
    };
    for (auto& c : cases) {
        auto got = map_keys({c.tuple});
        ASSERT_EQ(got.size(), 1u) << c.what;
        const KeyInfo& k = got[0];
        EXPECT_EQ(k.definition, c.definition) << c.what;
        EXPECT_EQ(k.references, c.references) << c.what;
        EXPECT_EQ(k.name, c.tuple.name) << c.what;
        EXPECT_EQ(k.kind, c.tuple.kind) << c.what;
        EXPECT_EQ(k.columns, c.tuple.columns) << c.what;  // unquoted
        // The target holds the raw owner, table and columns, so it can be compared with the tuple
        // directly. Other kinds must leave it unset.
        if (c.tuple.kind == KeyKind::Foreign)
            EXPECT_EQ(k.target, (FkTarget{c.tuple.ref_owner, c.tuple.ref_table, c.tuple.ref_columns})) << c.what;
        else
            EXPECT_FALSE(k.target) << c.what;
    }
}

TEST(OracleDetails, PrimaryKeyColumns) {
    std::vector<KeyTuple> keys = {key("P", KeyKind::Primary, {"B", "A"}), key("U", KeyKind::Unique, {"C"}),
                                  key("F", KeyKind::Foreign, {"D"}, "S", "T", {"X"})};
    // The key's own column order, B then A, is kept, and columns of unique and foreign keys are
    // left out.
    EXPECT_EQ(primary_key_columns(keys), (std::vector<std::string>{"B", "A"}));
    EXPECT_TRUE(primary_key_columns({}).empty());
    EXPECT_TRUE(map_keys({}).empty());
    // With no primary key columns given, no column may be flagged.
    auto cols = map_columns({{"A", "NUMBER"}, {"B", "NUMBER"}}, {});
    EXPECT_FALSE(cols[0].primary_key || cols[1].primary_key);
}

TEST(OracleDetails, ConstraintRows) {
    // name, type, column, ref owner, ref table, ref column, delete rule, condition
    CatalogRows rows = {
        {"PK_T", "P", "ID", N, N, N, N, N},
        {"PK_T", "P", "ID", N, N, N, N, N},  // repeated by the joins
        {"PK_T", "P", "name", N, N, N, N, N},
        {"UQ_T", "U", "CODE", N, N, N, N, N},
        {"FK_T", "R", "CUST", "shop", "cust", "id", "CASCADE", N},
        {"FK_T", "R", "REGION", "shop", "cust", "region", "CASCADE", N},
        {"FK_T", "R", "REGION", "shop", "cust", "region", "CASCADE", N},
        {"CK_RANGE", "C", "LO", N, N, N, N, "LO < HI"},
        {"CK_RANGE", "C", "HI", N, N, N, N, "LO < HI"},
        {"NN_NAMED", "C", "ID", N, N, N, N, "\"ID\" IS NOT NULL"},
    };
    // Rows sharing a constraint name fold into one entry, so seven key rows become three keys in
    // order of first appearance. A repeated row adds neither a column nor a referenced column,
    // which keeps the two foreign key lists paired by position.
    Constraints c = group_constraints(rows);
    ASSERT_EQ(c.keys.size(), 3u);
    EXPECT_EQ(c.keys[0].columns, (std::vector<std::string>{"ID", "name"}));
    EXPECT_EQ(c.keys[2].columns, (std::vector<std::string>{"CUST", "REGION"}));
    EXPECT_EQ(c.keys[2].ref_columns, (std::vector<std::string>{"id", "region"}));
    EXPECT_EQ(c.keys[2].delete_rule, "CASCADE");
    // CK_RANGE has one row for each column it mentions, yet its condition must appear once.
    const std::vector<std::pair<std::string, std::string>> checks = {{"CK_RANGE", "CHECK (LO < HI)"},
                                                                     {"NN_NAMED", "CHECK (\"ID\" IS NOT NULL)"}};
    EXPECT_EQ(c.checks, checks);

    // Feeds the grouped tuples into the mapper to check that the two steps fit together.
    auto keys = map_keys(c.keys);
    EXPECT_EQ(keys[0].definition, R"(PRIMARY KEY (ID, "name"))");
    EXPECT_EQ(keys[2].definition, R"(FOREIGN KEY (CUST, REGION) REFERENCES "shop"."cust" ("id", "region") ON DELETE CASCADE)");
    EXPECT_EQ(keys[2].references, "shop.cust (id, region)");
}

TEST(OracleDetails, Indexes) {
    // name, uniqueness, column, expression, backs the primary key
    CatalogRows rows = {
        {"IX_EXPR", "NONUNIQUE", "SYS_NC00005$", "UPPER(\"NAME\")", "0"},
        {"IX_EXPR", "NONUNIQUE", "code", N, "0"},
        {"PK_T", "UNIQUE", "ID", N, "1"},
        {"UQ_NOCOUNT", "UNIQUE", N, N, N},
    };
    // The rows carry no owner or table, so both come from the arguments and the owner also
    // qualifies the index name.
    auto ix = map_indexes(rows, "app", "Orders");
    ASSERT_EQ(ix.size(), 3u);
    // An expression replaces the generated column name and is wrapped in parentheses. Unlike key
    // columns, index columns are already quoted here, so the definition joins them as they are.
    EXPECT_EQ(ix[0].columns, (std::vector<std::string>{"(UPPER(\"NAME\"))", "\"code\""}));
    EXPECT_FALSE(ix[0].primary || ix[0].unique);
    EXPECT_EQ(ix[0].definition, R"(CREATE INDEX "app".IX_EXPR ON "app"."Orders" ((UPPER("NAME")), "code"))");
    EXPECT_TRUE(ix[1].primary && ix[1].unique);
    EXPECT_EQ(ix[1].definition, R"(CREATE UNIQUE INDEX "app".PK_T ON "app"."Orders" (ID))");
    // A null count in the last cell reads as not backing the primary key.
    EXPECT_FALSE(ix[2].primary);
    // A row with neither column nor expression still yields one empty entry.
    EXPECT_EQ(ix[2].columns, std::vector<std::string>{""});
    EXPECT_FALSE(ix[0].filter || ix[1].filter);
}

// Runs all three row sets through the combined entry point. The column rows say nothing about
// keys, so the primary_key flag on ID can only come from the constraint rows.
TEST(OracleDetails, WholeTable) {
    CatalogRows columns = {{"ID", "NUMBER", "22", "10", "0", "N", N, "key"}, {"name", "VARCHAR2", "40", N, N, "Y", "'x' ", N}};
    CatalogRows constraints = {{"PK", "P", "ID", N, N, N, N, N}};
    CatalogRows indexes = {{"PK", "UNIQUE", "ID", N, "1"}};
    RelationDetails d = details_from_rows(columns, constraints, indexes, "APP", "T");
    EXPECT_EQ(d.dialect, Dialect::Oracle);
    ASSERT_EQ(d.columns.size(), 2u);
    EXPECT_TRUE(d.columns[0].primary_key);
    EXPECT_FALSE(d.columns[1].primary_key);
    // Trimming removes the trailing blank but keeps the literal's own quotes.
    EXPECT_EQ(d.columns[1].default_, "'x'");
    ASSERT_EQ(d.keys.size(), 1u);
    EXPECT_EQ(d.keys[0].definition, "PRIMARY KEY (ID)");
    ASSERT_EQ(d.indexes.size(), 1u);
    EXPECT_EQ(d.indexes[0].definition, "CREATE UNIQUE INDEX APP.PK ON APP.T (ID)");
    EXPECT_TRUE(d.checks.empty());
    EXPECT_TRUE(d.triggers.empty());
}

}  // namespace
