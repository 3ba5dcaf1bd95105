// The SQL Server catalog without a server: its statements word for word,
// and the records mapped from canned rows (objects, completion catalog,
// relation details and the table DDL written from them, version labels).
#include <gtest/gtest.h>

#include "db/catalog.h"
#include "db/mssql_catalog.h"

using namespace db;
using mssql::TextRows;

namespace {

// Stands for SQL NULL in the canned rows, so a cell can tell NULL apart from an empty string.
constexpr auto null = std::nullopt;

// The keys, indexes and checks of one table, as the server would list them.
struct Table {
    // Cells are read by position, so their order must match the select list of the columns
    // statement that details_sql builds. The max_length cell counts bytes: title has 100 and comes
    // out as nvarchar(50), and -1 stands for max. The empty comment on blob is there to show that
    // it maps to no comment at all.
    TextRows columns = {
        // name, type, max_length, precision, scale, is_nullable, default, comment, is_identity, computed, is_persisted
        {"id", "int", "4", "10", "0", "0", null, null, "1", null, null},
        {"title", "nvarchar", "100", "0", "0", "1", "(N'x')", "the title", "0", null, null},
        {"blob", "varbinary", "-1", "0", "0", "1", null, "", "0", null, null},
        {"price", "decimal", "9", "18", "2", "0", null, null, "0", null, null},
        {"total", "decimal", "17", "38", "2", "1", null, null, "0", "([price]*(2))", "1"},
        {"half", "decimal", "17", "38", "6", "1", null, null, "0", "([price]/(2))", "0"},
        {"ver", "timestamp", "8", "0", "0", "0", null, null, "0", null, null},
        {"cust_id", "int", "4", "10", "0", "1", null, null, "0", null, null},
    };
    // One row per key column. Neighbouring rows with the same name form one index, so the two "IX
    // by]name" rows give an index on title and price, in that order. The space and bracket in the
    // name force it to be quoted in generated DDL.
    TextRows indexes = {
        // name, is_primary_key, is_unique, is_unique_constraint, column, is_descending_key, filter, type_desc
        {"PK_orders", "1", "1", "0", "id", "0", null, "CLUSTERED"},
        {"IX by]name", "0", "0", "0", "title", "1", null, "NONCLUSTERED"},
        {"IX by]name", "0", "0", "0", "price", "0", null, "NONCLUSTERED"},
        {"IX_open", "0", "0", "0", "cust_id", "0", "([cust_id] IS NOT NULL)", "NONCLUSTERED"},
        {"UQ_title", "0", "1", "1", "title", "0", null, "NONCLUSTERED"},
    };
    // Each row pairs one local column with one referenced column, so FK_pair needs two rows and
    // their order matters: id goes with x, price with "y y". Actions carry underscores here and
    // lose them in the DDL.
    TextRows foreign_keys = {
        // name, column, referenced schema, table, column, delete action, update action
        {"FK_cust", "cust_id", "sales ops", "cust]omers", "id", "CASCADE", "NO_ACTION"},
        {"FK_pair", "id", "dbo", "pairs", "x", "SET_NULL", "SET_DEFAULT"},
        {"FK_pair", "price", "dbo", "pairs", "y y", "SET_NULL", "SET_DEFAULT"},
    };
    // The definition already has its outer parentheses, so the mapping only puts CHECK in front
    // and must not add another pair.
    TextRows checks = {{"CK_price", "([price]>(0))"}};

    // The rows carry neither schema nor table name, so both are passed in; they end up in the ON
    // dbo.orders part of the index definitions.
    RelationDetails details() const {
        return mssql::details_from_rows("dbo", "orders", columns, indexes, foreign_keys, checks);
    }
};

}  // namespace

// Statements are compared character by character, doubled spaces included, so any change to the
// SQL text has to be repeated here. The order of the selected columns matters most, because the
// row mappers read cells by position.
TEST(MsCatalog, Statements) {
    // State 0 means online, and HAS_DBACCESS leaves out databases the current login may not enter.
    EXPECT_EQ(mssql::kDatabasesSql,
              "SELECT name FROM sys.databases WHERE state = 0 AND HAS_DBACCESS(name) = 1 ORDER BY name");
    // With system schemas included the WHERE clause is empty, which leaves two spaces before ORDER
    // BY.
    EXPECT_EQ(mssql::schemas_sql(true), "SELECT s.name FROM sys.schemas s  ORDER BY s.name");
    // Fixed database roles own schemas with ids from 16384 up, and these are listed only if they
    // hold an object. The [_] makes the underscore literal: a bare one matches any character, so
    // 'db_%' would also match dbo and hide it while it is empty.
    EXPECT_EQ(mssql::schemas_sql(false),
              "SELECT s.name FROM sys.schemas s WHERE s.name NOT IN ('sys', 'INFORMATION_SCHEMA', 'guest') AND "
              "(s.schema_id < 16384 OR EXISTS (SELECT 1 FROM sys.objects o WHERE o.schema_id = s.schema_id)) AND "
              "(s.name NOT LIKE 'db[_]%' OR EXISTS (SELECT 1 FROM sys.objects o WHERE o.schema_id = s.schema_id)) "
              "ORDER BY s.name");
    // Index ids 0 and 1 are the heap and the clustered index, so each row is counted once per
    // table; adding the other indexes would count it again. A minor_id of 0 picks the comment of
    // the object itself rather than of a column. The quote in o'brien is doubled inside the
    // literal.
    EXPECT_EQ(mssql::objects_sql("o'brien"),
              "SELECT o.name, o.type, (SELECT SUM(p.rows) FROM sys.partitions p WHERE p.object_id = o.object_id AND "
              "p.index_id IN (0, 1)), CAST(ep.value AS nvarchar(4000)) FROM sys.objects o LEFT JOIN "
              "sys.extended_properties ep ON ep.major_id = o.object_id AND ep.minor_id = 0 AND ep.class = 1 AND "
              "ep.name = 'MS_Description' WHERE o.schema_id = SCHEMA_ID(N'o''brien') AND o.is_ms_shipped = 0 AND "
              "o.type IN ('U', 'V', 'P', 'FN', 'IF', 'TF', 'SO', 'TR') ORDER BY o.name");
    const std::string catalog =
        "SELECT c.TABLE_SCHEMA, c.TABLE_NAME, t.TABLE_TYPE, c.COLUMN_NAME, c.DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS "
        "c JOIN INFORMATION_SCHEMA.TABLES t ON t.TABLE_SCHEMA = c.TABLE_SCHEMA AND t.TABLE_NAME = c.TABLE_NAME ";
    // The sort is needed by catalog_from_rows, which joins only neighbouring rows into one table;
    // ORDINAL_POSITION keeps the columns in table order.
    EXPECT_EQ(mssql::catalog_sql(true), catalog + " ORDER BY c.TABLE_SCHEMA, c.TABLE_NAME, c.ORDINAL_POSITION");
    EXPECT_EQ(mssql::catalog_sql(false), catalog + "WHERE c.TABLE_SCHEMA NOT IN ('sys', 'INFORMATION_SCHEMA') ORDER BY "
                                                   "c.TABLE_SCHEMA, c.TABLE_NAME, c.ORDINAL_POSITION");
    // version_label reads these three cells by position: product version, edition, banner.
    EXPECT_EQ(mssql::kVersionSql,
              "SELECT CAST(SERVERPROPERTY('ProductVersion') AS nvarchar(128)), CAST(SERVERPROPERTY('Edition') AS "
              "nvarchar(128)), @@VERSION");
    // Without an argument SCHEMA_NAME gives the caller's default schema.
    EXPECT_EQ(mssql::kSearchPathSql, "SELECT SCHEMA_NAME()");

    const auto d = mssql::details_sql("dbo", "order's");
    // Two layers of quoting: order's is not a plain identifier and becomes [order's], then the
    // quote is doubled because the whole name sits in a string literal. The plain name dbo stays
    // bare.
    const std::string obj = "OBJECT_ID(N'dbo.[order''s]')";
    // The left joins keep columns that have no default, computed expression or comment. Types are
    // joined on user_type_id because system_type_id is shared by several types, such as nvarchar
    // and sysname, and would repeat columns.
    EXPECT_EQ(d.columns,
              "SELECT c.name, t.name, c.max_length, c.precision, c.scale, c.is_nullable, dc.definition, CAST(ep.value "
              "AS nvarchar(4000)), c.is_identity, cc.definition, cc.is_persisted FROM sys.columns c JOIN sys.types t "
              "ON t.user_type_id = c.user_type_id LEFT JOIN sys.default_constraints dc ON dc.object_id = "
              "c.default_object_id LEFT JOIN sys.computed_columns cc ON cc.object_id = c.object_id AND cc.column_id = "
              "c.column_id LEFT JOIN sys.extended_properties ep ON ep.major_id = c.object_id AND ep.minor_id = "
              "c.column_id AND ep.class = 1 AND ep.name = 'MS_Description' WHERE c.object_id = " +
                  obj + " ORDER BY c.column_id");
    // A key_ordinal of 0 marks included columns, and type 0 is the heap, so both are left out.
    // Sorting by name and then key_ordinal puts the rows of an index side by side in key order,
    // with the primary key first.
    EXPECT_EQ(d.indexes,
              "SELECT i.name, i.is_primary_key, i.is_unique, i.is_unique_constraint, c.name, ic.is_descending_key, "
              "i.filter_definition, i.type_desc FROM sys.indexes i JOIN sys.index_columns ic ON ic.object_id = "
              "i.object_id AND ic.index_id = i.index_id JOIN sys.columns c ON c.object_id = ic.object_id AND "
              "c.column_id = ic.column_id WHERE i.object_id = " +
                  obj +
                  " AND i.type > 0 AND i.is_hypothetical = 0 AND ic.key_ordinal > 0 ORDER BY i.is_primary_key DESC, "
                  "i.name, ic.key_ordinal");
    // Sorting by constraint_column_id keeps the column pairs of a multi-column key together and in
    // their declared order.
    EXPECT_EQ(d.foreign_keys,
              "SELECT fk.name, pc.name, OBJECT_SCHEMA_NAME(fk.referenced_object_id), "
              "OBJECT_NAME(fk.referenced_object_id), rc.name, fk.delete_referential_action_desc, "
              "fk.update_referential_action_desc FROM sys.foreign_keys fk JOIN sys.foreign_key_columns k ON "
              "k.constraint_object_id = fk.object_id JOIN sys.columns pc ON pc.object_id = k.parent_object_id AND "
              "pc.column_id = k.parent_column_id JOIN sys.columns rc ON rc.object_id = k.referenced_object_id AND "
              "rc.column_id = k.referenced_column_id WHERE fk.parent_object_id = " +
                  obj + " ORDER BY fk.name, k.constraint_column_id");
    EXPECT_EQ(d.checks,
              "SELECT name, definition FROM sys.check_constraints WHERE parent_object_id = " + obj + " ORDER BY name");
    // A closing bracket inside a bracketed name is doubled, so a]b becomes [a]]b].
    EXPECT_EQ(mssql::definition_sql("a]b", "v"), "SELECT OBJECT_DEFINITION(OBJECT_ID(N'[a]]b].v'))");
    EXPECT_EQ(mssql::sequence_sql("dbo", "seq"),
              "SELECT TYPE_NAME(user_type_id), CAST(start_value AS nvarchar(40)), CAST(increment AS nvarchar(40)) "
              "FROM sys.sequences WHERE object_id = OBJECT_ID(N'dbo.seq')");
}

// Lengths arrive in bytes: nvarchar with 100 is halved to 50, while char with 10 stays 10, and -1
// becomes max. A scale of 7 is left out for datetime2 and datetimeoffset, but time with scale 0 is
// written as time(0). Precision and scale are passed through as text, so an empty scale gives
// numeric(5,). Names match by exact case, so NVARCHAR gets no length.
TEST(MsCatalog, TypeText) {
    struct Case {
        const char* name;
        std::int64_t max_length;
        const char* precision;
        const char* scale;
        const char* want;
    } cases[] = {
        {"nvarchar", 100, "0", "0", "nvarchar(50)"},  {"nchar", -1, "0", "0", "nchar(max)"},
        {"varbinary", -1, "0", "0", "varbinary(max)"}, {"char", 10, "0", "0", "char(10)"},
        {"decimal", 9, "18", "2", "decimal(18,2)"},    {"numeric", 5, "5", "", "numeric(5,)"},
        {"datetime2", 8, "27", "7", "datetime2"},       {"datetime2", 7, "23", "3", "datetime2(3)"},
        {"datetimeoffset", 10, "34", "7", "datetimeoffset"}, {"time", 3, "8", "0", "time(0)"},
        {"int", 4, "10", "0", "int"},                   {"NVARCHAR", 100, "0", "0", "NVARCHAR"},
    };
    for (auto& c : cases) EXPECT_EQ(mssql::type_text(c.name, c.max_length, c.precision, c.scale), c.want) << c.name;
}

TEST(MsCatalog, DatabaseNames) {
    // The NULL name is dropped in both modes. System databases are matched by exact case, so
    // "Master" stays in the list even when they are hidden.
    const TextRows rows = {{"master"}, {"sales"}, {null}, {"model"}, {"msdb"}, {"tempdb"}, {"Master"}};
    EXPECT_EQ(mssql::database_names(rows, false), (std::vector<std::string>{"sales", "Master"}));
    EXPECT_EQ(mssql::database_names(rows, true),
              (std::vector<std::string>{"master", "sales", "model", "msdb", "tempdb", "Master"}));
}

TEST(MsCatalog, ObjectGroups) {
    // Type codes may come padded to two characters, so both "U " and "U" count as tables. Rows
    // with a NULL name, a NULL type or an unknown code such as X are dropped.
    const TextRows rows = {
        {"big", "U ", "1500", "Orders"}, {"empty", "U ", null, ""},     {"fn_inline", "IF", null, null},
        {"fn_scalar", "FN", null, null}, {"gone", null, "1", null},     {null, "V ", null, null},
        {"odd", "X ", "5", null},        {"proc", "P ", null, "runs"},  {"seq", "SO", null, null},
        {"trg", "TR", null, null},       {"v", "V ", "12", null},      {"zero", "U", "0", null},
        {"frac", "U", "12.0", null},     {"exp", "U", "1e3", null},
    };
    const auto got = mssql::objects_from_rows("o'brien", rows);
    auto obj = [](std::string name, ObjKind kind, std::string detail = "", std::optional<std::string> comment = {}) {
        return DbObject{"o'brien", std::move(name), std::move(detail), std::move(comment), 0, kind};
    };
    // Groups come in a fixed order whatever the order of the rows, while objects inside a group
    // keep row order. Only tables show a row count: 1500 gives ~1.5K, 0 gives ~0, 12.0 gives ~12,
    // and NULL or 1e3 gives nothing. The view's count of 12 is ignored.
    const SchemaObjects want = {
        {"tables",
         {obj("big", ObjKind::Table, "~1.5K", "Orders"), obj("empty", ObjKind::Table), obj("zero", ObjKind::Table, "~0"),
          obj("frac", ObjKind::Table, "~12"), obj("exp", ObjKind::Table)}},
        {"views", {obj("v", ObjKind::View)}},
        {"sequences", {obj("seq", ObjKind::Sequence)}},
        {"functions", {obj("fn_inline", ObjKind::Function), obj("fn_scalar", ObjKind::Function)}},
        {"procedures", {obj("proc", ObjKind::Procedure, "", "runs")}},
        {"triggers", {obj("trg", ObjKind::Trigger)}},
    };
    EXPECT_EQ(got, want);

    // Empty groups go, except tables and views.
    const SchemaObjects only_view = {{"tables", {}}, {"views", {obj("v", ObjKind::View)}}};
    EXPECT_EQ(mssql::objects_from_rows("o'brien", {{"v", "V ", null, null}}), only_view);
    EXPECT_EQ(mssql::objects_from_rows("o'brien", {}), (SchemaObjects{{"tables", {}}, {"views", {}}}));
}

TEST(MsCatalog, CompletionCatalogFromOrderedRows) {
    const TextRows rows = {
        {"dbo", "a", "BASE TABLE", "id", "int"}, {"dbo", "a", "BASE TABLE", "n", "nvarchar"},
        {"dbo", "v", "VIEW", "id", "int"},       {"x", "a", "BASE TABLE", "k", null},
        {"dbo", "a", "BASE TABLE", "late", "bit"},  // not next to its table: a table of its own
        {null, "t", null, null, null},
    };
    const auto cat = mssql::catalog_from_rows(rows);
    // A schema is listed once, where it is first seen, even though dbo returns after x. A NULL
    // schema becomes an empty name.
    EXPECT_EQ(cat.schemas, (std::vector<std::string>{"dbo", "x", ""}));
    using T = complete::Table;
    // Only VIEW gives 'v'; a NULL table type falls back to 'r', and other NULL cells become empty
    // strings.
    const std::vector<T> want = {
        T{"dbo", "a", {{"id", "int"}, {"n", "nvarchar"}}, 'r'},
        T{"dbo", "v", {{"id", "int"}}, 'v'},
        T{"x", "a", {{"k", ""}}, 'r'},
        T{"dbo", "a", {{"late", "bit"}}, 'r'},
        T{"", "t", {{"", ""}}, 'r'},
    };
    EXPECT_EQ(cat.tables, want);
    EXPECT_EQ(cat.dialect, Dialect::MsSql);
}

TEST(MsCatalog, RelationDetailsFromRows) {
    const auto d = Table{}.details();
    EXPECT_EQ(d.dialect, Dialect::MsSql);
    // Triggers stay empty because details_from_rows is given no trigger rows.
    EXPECT_TRUE(d.triggers.empty());

    // The fifth value marks primary key columns and is worked out from the index rows, not the
    // column rows. The last flag is set for identity, computed and timestamp columns. A computed
    // column's type text is its AS expression, with PERSISTED added for total only.
    std::vector<ColumnInfo> want_columns = {
        {"id", "int IDENTITY", true, null, true, null, true},
        {"title", "nvarchar(50)", false, "(N'x')", false, "the title", false},
        {"blob", "varbinary(max)", false, null, false, null, false},
        {"price", "decimal(18,2)", true, null, false, null, false},
        {"total", "AS ([price]*(2)) PERSISTED", false, null, false, null, true},
        {"half", "AS ([price]/(2))", false, null, false, null, true},
        {"ver", "timestamp", true, null, false, null, true},
        {"cust_id", "int", false, null, false, null, false},
    };
    EXPECT_EQ(d.columns, want_columns);

    using V = std::vector<std::string>;
    // Primary and unique keys come from the index rows, followed by the foreign keys. The short
    // target text leaves names unquoted, while the definition quotes them where needed. NO_ACTION
    // adds no clause, so FK_cust has only ON DELETE CASCADE.
    const std::vector<KeyInfo> want_keys = {
        {"PK_orders", KeyKind::Primary, V{"id"}, null, null, "PRIMARY KEY (id)"},
        {"UQ_title", KeyKind::Unique, V{"title"}, null, null, "UNIQUE (title)"},
        {"FK_cust", KeyKind::Foreign, V{"cust_id"}, "sales ops.cust]omers (id)", FkTarget{"sales ops", "cust]omers", V{"id"}},
         "FOREIGN KEY (cust_id) REFERENCES [sales ops].[cust]]omers] (id) ON DELETE CASCADE"},
        {"FK_pair", KeyKind::Foreign, V{"id", "price"}, "dbo.pairs (x, y y)", FkTarget{"dbo", "pairs", V{"x", "y y"}},
         "FOREIGN KEY (id, price) REFERENCES dbo.pairs (x, [y y]) ON DELETE SET NULL ON UPDATE SET DEFAULT"},
    };
    EXPECT_EQ(d.keys, want_keys);

    // Indexes behind keys are listed here as well. CLUSTERED is written out but NONCLUSTERED is
    // not, and DESC shows up only in the definition, not in the column list.
    const std::vector<IndexInfo> want_indexes = {
        {"PK_orders", "CREATE UNIQUE CLUSTERED INDEX PK_orders ON dbo.orders (id)", V{"id"}, null, true, true},
        {"IX by]name", "CREATE INDEX [IX by]]name] ON dbo.orders (title DESC, price)", V{"title", "price"}, null, false,
         false},
        {"IX_open", "CREATE INDEX IX_open ON dbo.orders (cust_id) WHERE ([cust_id] IS NOT NULL)", V{"cust_id"},
         "([cust_id] IS NOT NULL)", false, false},
        {"UQ_title", "CREATE UNIQUE INDEX UQ_title ON dbo.orders (title)", V{"title"}, null, false, true},
    };
    EXPECT_EQ(d.indexes, want_indexes);
    EXPECT_EQ(d.checks, (std::vector<std::pair<std::string, std::string>>{{"CK_price", "CHECK ([price]>(0))"}}));

    // NULL values never fail: names empty, flags clear, max_length 0.
    const auto sparse = mssql::details_from_rows("dbo", "t", {{null, "char", null, null, null, null}}, {}, {}, {});
    // Stops the test here if the row was dropped, since the next line reads the first element.
    ASSERT_EQ(sparse.columns.size(), 1u);
    // The row has six cells instead of eleven, so missing cells are read like NULL. A NULL
    // is_nullable leaves the not-null flag clear.
    EXPECT_EQ(sparse.columns[0], (ColumnInfo{"", "char(0)", false, null, false, null, false}));
}

TEST(MsCatalog, TableDdl) {
    const auto d = Table{}.details();
    DbObject o{"dbo", "orders", "", "Orders' list", 0, ObjKind::Table};
    // Foreign keys follow as ALTER TABLE statements after the table itself. PK_orders and UQ_title
    // appear only as constraints; a CREATE INDEX for them would clash with the index the
    // constraint makes. Computed columns get neither NULL nor NOT NULL. The table comment comes
    // from the object, not from the details, and its quote is doubled.
    EXPECT_EQ(create_table_text(Dialect::MsSql, "dbo", o, d),
              "CREATE TABLE dbo.orders (\n"
              "    id int IDENTITY NOT NULL,\n"
              "    title nvarchar(50) NULL DEFAULT (N'x'),\n"
              "    blob varbinary(max) NULL,\n"
              "    price decimal(18,2) NOT NULL,\n"
              "    total AS ([price]*(2)) PERSISTED,\n"
              "    half AS ([price]/(2)),\n"
              "    ver timestamp NOT NULL,\n"
              "    cust_id int NULL,\n"
              "    CONSTRAINT PK_orders PRIMARY KEY (id),\n"
              "    CONSTRAINT UQ_title UNIQUE (title),\n"
              "    CONSTRAINT CK_price CHECK ([price]>(0))\n"
              ");\n"
              "ALTER TABLE dbo.orders ADD CONSTRAINT FK_cust FOREIGN KEY (cust_id) REFERENCES [sales ops].[cust]]omers] "
              "(id) ON DELETE CASCADE;\n"
              "ALTER TABLE dbo.orders ADD CONSTRAINT FK_pair FOREIGN KEY (id, price) REFERENCES dbo.pairs (x, [y y]) ON "
              "DELETE SET NULL ON UPDATE SET DEFAULT;\n"
              "CREATE INDEX [IX by]]name] ON dbo.orders (title DESC, price);\n"
              "CREATE INDEX IX_open ON dbo.orders (cust_id) WHERE ([cust_id] IS NOT NULL);\n"
              "EXEC sp_addextendedproperty 'MS_Description', N'Orders'' list', 'SCHEMA', N'dbo', 'TABLE', "
              "N'orders';");
    // With no comment the whole sp_addextendedproperty call must go.
    o.comment.reset();
    EXPECT_FALSE(create_table_text(Dialect::MsSql, "dbo", o, d).contains("sp_addextendedproperty"));
}

TEST(MsCatalog, VersionLabels) {
    // The label is made of the second to fourth words of the banner plus the version, so
    // "Microsoft SQL Server 2022 ..." gives "SQL Server 2022 16.0.4125.3". Any run of blanks, tabs
    // or newlines separates words, and a short banner gives the words it has. The Azure label is
    // fixed text plus the version.
    struct Case {
        const char* name;
        TextRows rows;
        const char* want;
    } cases[] = {
        {"on premises",
         {{"16.0.4125.3", "Developer Edition (64-bit)",
           "Microsoft SQL Server 2022 (RTM-CU12) (KB5033663) - 16.0.4125.3 (X64) \n\tJan 10 2024"}},
         "SQL Server 2022 16.0.4125.3"},
        {"azure", {{"12.0.2000.8", "SQL Azure", "Microsoft SQL Azure (RTM) - 12.0.2000.8 \n\tFeb 2024"}},
         "Azure SQL 12.0.2000.8"},
        {"runs of blanks", {{"15.0.2000.5", null, "Microsoft\t SQL\n\nServer   2019 (RTM)"}}, "SQL Server 2019 15.0.2000.5"},
        {"short banner", {{"15.0", null, "Microsoft SQL"}}, "SQL 15.0"},
        {"nulls", {{null, null, null}}, ""},
        {"no banner", {{"16.0.1000.6"}}, "16.0.1000.6"},
        {"azure lower case is not azure", {{"1.0", null, "Microsoft SQL azure edge x"}}, "SQL azure edge 1.0"},
        {"no row", {}, ""},
    };
    for (auto& c : cases) EXPECT_EQ(mssql::version_label(c.rows), c.want) << c.name;
}

TEST(MsCatalog, SequenceDdl) {
    EXPECT_EQ(mssql::sequence_ddl("dbo", "order seq", {{"bigint", "1", "5"}}),
              "CREATE SEQUENCE dbo.[order seq] AS bigint START WITH 1 INCREMENT BY 5;");
    // With no row the three values are empty but the text is still built, which leaves two spaces
    // after AS and START WITH.
    EXPECT_EQ(mssql::sequence_ddl("dbo", "s", {}), "CREATE SEQUENCE dbo.s AS  START WITH  INCREMENT BY ;");
}
