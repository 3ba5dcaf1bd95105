// The catalog operations on SQL Server through the engine-independent
// dispatch, against the fake TDS server answering the catalog statements
// with canned rows; a schema and a table whose names hold ', \, ] and " show
// that every statement sent quotes them.
#include <gtest/gtest.h>

#include "rt/asio.h"

#include "config.h"
#include "db/catalog.h"
#include "db/mssql.h"
#include "db/mssql_catalog.h"
#include "db/session.h"
#include "support/fake_tds.h"
#include "support/records.h"
#include "tds/tls_pki.h"
#include "tds/wire.h"

using namespace db;
using fake_tds::Bytes;
using fake_tds::TextRow;

namespace {

// Short form for both uses in this file: a NULL cell in a canned row and an empty optional in an
// expected value.
constexpr auto null = std::nullopt;

// The awkward names and how they must appear in the statements.
const std::string kSchema = "o'b\\r]e\"n";
const std::string kTable = "t'a\\b]l\"e";
// As a string value, just the quote is doubled: o'b becomes o''b, while the backslash, ] and "
// stay as they are.
const std::string kSchemaLiteral = "N'o''b\\r]e\"n'";
// As a bracketed identifier, just the ] is doubled: r]e becomes r]]e, and the single quote stays.
const std::string kQualified = "[o'b\\r]]e\"n].[t'a\\b]]l\"e]";
// OBJECT_ID takes an identifier inside a string, so both rules apply in this order: bracket the
// names first, doubling ], then quote the whole, doubling '.
const std::string kObjectExpr = "OBJECT_ID(N'[o''b\\r]]e\"n].[t''a\\b]]l\"e]')";

// Joins single response tokens into one reply, such as an error followed by the token that ends
// the batch.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (auto& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// The width comes from the first row, so the rows of one call need the same number of cells. An
// empty list still describes one column.
Bytes rows(std::vector<TextRow> r) {
    std::vector<std::string> names(r.empty() ? 1 : r.front().size());
    return fake_tds::text_result(names, r);
}

bool has(const std::string& sql, std::string_view part) { return sql.find(part) != std::string::npos; }

// Picks the canned reply by a fragment of the statement. The first match wins, so a special case
// has to stand above the general one it overlaps with.
Bytes answer(const std::string& sql) {
    // The NULL name has to vanish from the list, and master and tempdb are there to be filtered as
    // system databases.
    if (has(sql, "FROM sys.databases")) return rows({{"master"}, {"sales"}, {null}, {"tempdb"}});
    if (has(sql, "FROM sys.schemas")) return rows({{"dbo"}, {kSchema}});
    // The type codes come padded to two characters, "U " and "V ", as sys.objects stores them, so
    // the code under test must cope with the trailing space.
    if (has(sql, "FROM sys.objects o LEFT JOIN"))
        return rows({{kTable, "U ", "1500", "Orders"}, {"seq", "SO", null, null}, {"v", "V ", null, null}});
    if (has(sql, "SERVERPROPERTY"))
        return rows({{"16.0.4125.3", "Developer Edition", "Microsoft SQL Server 2022 (RTM-CU12) - 16.0.4125.3 (X64)"}});
    if (has(sql, "INFORMATION_SCHEMA.COLUMNS"))
        return rows({{"dbo", "a", "BASE TABLE", "id", "int"},
                     {"dbo", "a", "BASE TABLE", "n", "nvarchar"},
                     {kSchema, "v", "VIEW", "x", "bit"}});
    if (sql == "SELECT SCHEMA_NAME()") return rows({{"dbo"}});
    // Has to precede the general sys.indexes reply further down; otherwise the table named broken
    // would get good rows and the failure tests would see no error.
    if (has(sql, "broken") && has(sql, "FROM sys.indexes"))
        return cat({fake_tds::tok::error(229, 14, "The SELECT permission was denied."), fake_tds::tok::done(2)});
    // The first row is an identity column. The second is computed: its formula and the final 1
    // turn into AS (...) PERSISTED.
    if (has(sql, "FROM sys.columns c JOIN sys.types"))
        return rows({{"id", "int", "4", "10", "0", "0", null, null, "1", null, null},
                     {"doubled", "int", "4", "10", "0", "1", null, null, "0", "([id]*(2))", "1"}});
    // PK_t is flagged as the primary key. IX_d has a descending column and a filter, so its
    // definition needs both DESC and WHERE.
    if (has(sql, "FROM sys.indexes"))
        return rows({{"PK_t", "1", "1", "0", "id", "0", null, "CLUSTERED"},
                     {"IX_d", "0", "0", "0", "doubled", "1", "([id]>(0))", "NONCLUSTERED"}});
    // The constraint, parent table and parent column each hold a different special character,
    // which tests the quoting of names that come from the server and not from the caller.
    if (has(sql, "FROM sys.foreign_keys"))
        return rows({{"FK]x", "id", kSchema, "par\"ent", "k'ey", "CASCADE", "SET_NULL"}});
    if (has(sql, "FROM sys.check_constraints")) return rows({{"CK_id", "([id]>(0))"}});
    // A definition exists for the view named v alone. The NULL for other objects sends a sequence
    // on to sys.sequences and makes a procedure end in an error.
    if (has(sql, "OBJECT_DEFINITION")) {
        if (has(sql, ".v'")) return rows({{"\n  CREATE VIEW v AS SELECT 1 AS x\n\n"}});
        return rows({{null}});
    }
    if (has(sql, "FROM sys.sequences")) return rows({{"bigint", "1", "1"}});
    // A statement with no canned reply succeeds without rows.
    return fake_tds::tok::done();
}

class MsRemote : public ::testing::Test {
protected:
    // The server must be running before record() is used, because its port comes from there. The
    // count is taken last, so statements sent while connecting are not in the first sent().
    void SetUp() override {
        fake_tds::Options o;
        o.on_batch = answer;
        // The login goes under TLS even with encryption off.
        o.cert_path = tds_test::pki().at("srv.pem");
        o.key_path = tds_test::pki().at("srv.key");
        server.emplace(o);
        auto s = block(mssql::connect(record(), ""));
        ASSERT_TRUE(s) << s.error().message;
        session = std::make_shared<Session>(Session::MsSql{std::make_shared<mssql::MsSession>(std::move(*s))});
        seen_before = batches().size();
    }

    config::ConnectionConfig record() const {
        return fake_tds::record(server->port());
    }

    template <class T>
    T block(asio::awaitable<T> task) {
        return tds_test::run_on(io, std::move(task));
    }

    // Flattens the statements of every session the server has seen, in the order it holds them.
    std::vector<std::string> batches() const {
        std::vector<std::string> out;
        for (auto& s : server->seen())
            for (auto& b : s.batches) out.push_back(b.sql);
        return out;
    }
    // The statements sent since the last call (or since the login).
    std::vector<std::string> sent() {
        // Returns the tail after the mark and moves the mark to the end: with 3 batches seen
        // before and 5 now, it gives the last 2, and a second call right away gives none.
        auto all = batches();
        std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(seen_before), all.end());
        seen_before = all.size();
        return out;
    }

    // Optional because its options are known in SetUp alone. As the first member it is destroyed
    // last, after the session that talks to it.
    std::optional<fake_tds::Server> server;
    asio::io_context io;
    SessionHandle session;
    std::size_t seen_before = 0;
};

}  // namespace

TEST_F(MsRemote, Databases) {
    auto c = record();
    c.show_all_databases = false;
    c.show_system_schemas = false;
    // The spaces around the name must be trimmed from the result.
    c.database = "  sales ";
    EXPECT_EQ(block(list_databases(session, c)), std::vector<std::string>{"sales"});
    // A configured database with show_all_databases off is answered without asking the server.
    EXPECT_EQ(sent(), std::vector<std::string>{});

    c.show_all_databases = true;
    // The server's four rows shrink to one: master and tempdb are hidden as system databases and
    // the NULL is dropped.
    EXPECT_EQ(block(list_databases(session, c)), std::vector<std::string>{"sales"});
    c.show_system_schemas = true;
    EXPECT_EQ(block(list_databases(session, c)), (std::vector<std::string>{"master", "sales", "tempdb"}));
    c.show_all_databases = false;
    // A blank name counts as none, so the server is asked although show_all_databases is off.
    c.database = " ";
    EXPECT_EQ(block(list_databases(session, c)), (std::vector<std::string>{"master", "sales", "tempdb"}));
    const std::string sql(mssql::kDatabasesSql);
    // Three statements for four calls, since the first call sent nothing.
    EXPECT_EQ(sent(), (std::vector<std::string>{sql, sql, sql}));
}

TEST_F(MsRemote, Schemas) {
    EXPECT_EQ(block(list_schemas(session, false)), (std::vector<std::string>{"dbo", kSchema}));
    // The canned rows don't depend on the flag, so the statement text is what shows that it was
    // passed on.
    EXPECT_EQ(sent(), std::vector<std::string>{mssql::schemas_sql(false)});
}

TEST_F(MsRemote, Objects) {
    auto got = block(list_objects(session, kSchema, false));
    ASSERT_TRUE(got) << got.error();
    // The groups have a fixed order: views come before sequences although the server sent the
    // sequence first. The row count 1500 is shortened to ~1.5K.
    const SchemaObjects want = {
        {"tables", {DbObject{kSchema, kTable, "~1.5K", "Orders", 0, ObjKind::Table}}},
        {"views", {DbObject{kSchema, "v", "", null, 0, ObjKind::View}}},
        {"sequences", {DbObject{kSchema, "seq", "", null, 0, ObjKind::Sequence}}},
    };
    EXPECT_EQ(*got, want);
    auto sql = sent();
    ASSERT_EQ(sql.size(), 1u);
    EXPECT_TRUE(has(sql[0], "WHERE o.schema_id = SCHEMA_ID(" + kSchemaLiteral + ") AND")) << sql[0];
}

TEST_F(MsRemote, Version) {
    // The year is taken from the banner text and the number from the product version; the edition
    // is left out.
    EXPECT_EQ(block(server_version(session)), std::string("SQL Server 2022 16.0.4125.3"));
    EXPECT_EQ(sent(), std::vector<std::string>{std::string(mssql::kVersionSql)});
}

TEST_F(MsRemote, CompletionCatalog) {
    auto got = block(load_catalog(session, false));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->schemas, (std::vector<std::string>{"dbo", kSchema}));
    EXPECT_EQ(got->search_path, std::vector<std::string>{"dbo"});
    EXPECT_EQ(got->dialect, Dialect::MsSql);
    using T = complete::Table;
    // The two rows for dbo.a are folded into one table with two columns; the kind is 'r' for BASE
    // TABLE and 'v' for VIEW.
    EXPECT_EQ(got->tables, (std::vector<T>{T{"dbo", "a", {{"id", "int"}, {"n", "nvarchar"}}, 'r'},
                                           T{kSchema, "v", {{"x", "bit"}}, 'v'}}));
    // The search path needs the second statement, because the catalog rows don't say which schema
    // is the default.
    EXPECT_EQ(sent(), (std::vector<std::string>{mssql::catalog_sql(false), "SELECT SCHEMA_NAME()"}));
}

TEST_F(MsRemote, RelationDetails) {
    auto got = block(relation_details(session, kSchema, DbObject{kSchema, kTable, "", null, 0, ObjKind::Table}));
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->columns.size(), 2u);
    // The primary key flag is joined in from the PK_t index row; the column's own row marks just
    // the identity.
    EXPECT_EQ(got->columns[0], (ColumnInfo{"id", "int IDENTITY", true, null, true, null, true}));
    EXPECT_EQ(got->columns[1].data_type, "AS ([id]*(2)) PERSISTED");
    ASSERT_EQ(got->keys.size(), 2u);
    // Plain names such as id stay bare, and names with special characters are bracketed. The
    // server's SET_NULL becomes SET NULL to be valid in a statement.
    EXPECT_EQ(got->keys[1].definition,
              "FOREIGN KEY (id) REFERENCES [o'b\\r]]e\"n].[par\"ent] ([k'ey]) ON DELETE CASCADE ON UPDATE SET NULL");
    ASSERT_EQ(got->indexes.size(), 2u);
    EXPECT_EQ(got->indexes[1].definition, "CREATE INDEX IX_d ON " + kQualified + " (doubled DESC) WHERE ([id]>(0))");

    const auto sql = sent();
    // One statement per part, in the order of froms. The next test relies on that order.
    ASSERT_EQ(sql.size(), 4u);
    const char* froms[] = {"FROM sys.columns c", "FROM sys.indexes i", "FROM sys.foreign_keys fk",
                           "FROM sys.check_constraints"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(has(sql[i], froms[i])) << sql[i];
        EXPECT_TRUE(has(sql[i], " = " + kObjectExpr + " ")) << sql[i];
    }
}

TEST_F(MsRemote, RelationDetailsStopAtTheFirstFailure) {
    auto got = block(relation_details(session, "dbo", DbObject{"dbo", "broken", "", null, 0, ObjKind::Table}));
    EXPECT_EQ(got, std::unexpected(std::string("Msg 229, Level 14, State 1, Line 1: The SELECT permission was denied.")));
    // The columns succeed and the indexes fail, so the foreign key and check statements are not
    // sent.
    EXPECT_EQ(sent().size(), 2u);
    // The table's DDL fails the same way.
    auto ddl = block(object_ddl(session, "dbo", DbObject{"dbo", "broken", "", null, 0, ObjKind::Table}));
    ASSERT_FALSE(ddl);
    EXPECT_EQ(ddl.error(), got.error());
}

TEST_F(MsRemote, ObjectDdl) {
    auto table = block(object_ddl(session, kSchema, DbObject{kSchema, kTable, "~1.5K", "it's", 0, ObjKind::Table}));
    ASSERT_TRUE(table) << table.error();
    // The primary key and the check stand inside CREATE TABLE, while the foreign key and the plain
    // index follow as statements of their own. PK_t gets no CREATE INDEX, since its constraint
    // already makes that index. In the comment call the names are string values, so ] is not
    // doubled there.
    EXPECT_EQ(*table,
              "CREATE TABLE " + kQualified +
                  " (\n"
                  "    id int IDENTITY NOT NULL,\n"
                  "    doubled AS ([id]*(2)) PERSISTED,\n"
                  "    CONSTRAINT PK_t PRIMARY KEY (id),\n"
                  "    CONSTRAINT CK_id CHECK ([id]>(0))\n"
                  ");\n"
                  "ALTER TABLE " + kQualified +
                  " ADD CONSTRAINT [FK]]x] FOREIGN KEY (id) REFERENCES [o'b\\r]]e\"n].[par\"ent] ([k'ey]) ON DELETE "
                  "CASCADE ON UPDATE SET NULL;\n"
                  "CREATE INDEX IX_d ON " + kQualified + " (doubled DESC) WHERE ([id]>(0));\n"
                  "EXEC sp_addextendedproperty 'MS_Description', N'it''s', 'SCHEMA', " + kSchemaLiteral +
                  ", 'TABLE', N't''a\\b]l\"e';");
    // This sent() also moves the mark past the table's statements, so the cases below see just
    // their own.
    for (const auto& sql : sent()) EXPECT_TRUE(has(sql, " = " + kObjectExpr + " ")) << sql;

    struct Case {
        std::string name;
        ObjKind kind;
        std::expected<std::string, std::string> want;
        std::vector<std::string> sql;
    };
    const std::string q = "[o'b\\r]]e\"n].";
    // The opening part of an OBJECT_ID argument, left unclosed so each case can add its object
    // name and the end quote.
    const std::string lit = "N'[o''b\\r]]e\"n].";
    // The view's text is trimmed and closed with GO. The sequence finds no definition and is built
    // from sys.sequences instead. For p] the definition is NULL and there is no second source, so
    // the result is an error; its name shows the doubling, with p] becoming [p]]].
    const std::vector<Case> cases = {
        {"v", ObjKind::View, "CREATE VIEW v AS SELECT 1 AS x\nGO", {"SELECT OBJECT_DEFINITION(OBJECT_ID(" + lit + "v'))"}},
        {"s'q", ObjKind::Sequence, "CREATE SEQUENCE " + q + "[s'q] AS bigint START WITH 1 INCREMENT BY 1;",
         {"SELECT OBJECT_DEFINITION(OBJECT_ID(" + lit + "[s''q]'))",
          "SELECT TYPE_NAME(user_type_id), CAST(start_value AS nvarchar(40)), CAST(increment AS nvarchar(40)) FROM "
          "sys.sequences WHERE object_id = OBJECT_ID(" + lit + "[s''q]')"}},
        {"p]", ObjKind::Procedure, std::unexpected(std::string(mssql::kDefinitionHidden)),
         {"SELECT OBJECT_DEFINITION(OBJECT_ID(" + lit + "[p]]]'))"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(block(object_ddl(session, kSchema, DbObject{kSchema, c.name, "", null, 0, c.kind})), c.want) << c.name;
        EXPECT_EQ(sent(), c.sql) << c.name;
    }
}
