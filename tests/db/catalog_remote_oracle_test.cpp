// The catalog operations on Oracle through the engine-independent dispatch,
// against the fake server answering the dictionary queries with canned
// rows; the banner forms as a table.
#include <gtest/gtest.h>

#include <algorithm>

#include "config.h"
#include "db/catalog.h"
#include "db/oracle.h"
#include "db/oracle_details.h"
#include "db/oracle_testing.h"
#include "db/session.h"

using namespace db;
namespace fake = oracle_sql_fake;

namespace {

// Every cell as text, as the dictionary views are read.
fake::Rows text_rows(std::size_t width, std::vector<fake::Row> rows) {
    // The width is passed separately so that a result without rows still describes its columns, as
    // the empty schema test needs.
    fake::Rows r;
    for (std::size_t i = 0; i < width; ++i) r.columns.push_back({"C" + std::to_string(i), 1, 4000});
    r.rows = std::move(rows);
    return r;
}

// One failure serves the column, constraint and index queries alike, although its text names just
// the column default.
const fake::Fail kNoColumn{904, "ORA-00904: \"C\".\"DATA_DEFAULT_VC\": invalid identifier"};

bool has(const std::string& sql, std::string_view part) { return sql.find(part) != std::string::npos; }

class OracleCatalog : public ::testing::Test {
protected:
    rt::Runtime rt;
    fake::Server db;

    // Runs op(handle) on a fresh session wrapped as the session core does.
    template <class F>
    auto on_session(F op) {
        using A = std::invoke_result_t<F&, SessionHandle>;
        // The port and op are parameters and not captures, so the coroutine frame owns its copies
        // while it is suspended.
        auto task = [](std::uint16_t port, F f) -> A {
            auto s = co_await oracle_testing::session(port);
            auto handle = std::make_shared<Session>(Session::Engine{Session::Oracle{std::move(s)}});
            co_return co_await f(std::move(handle));
        };
        auto r = rt::block_on(rt, task(db.port(), std::move(op)));
        // A failure of the run itself is thrown and ends the test; the operation's own error stays
        // inside the returned value.
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    // The SQL texts received that contain `part`, in order.
    std::vector<std::string> sent(std::string_view part) const {
        std::vector<std::string> out;
        for (auto& s : db.sql())
            if (has(s, part)) out.push_back(s);
        return out;
    }
    // Fails a test when the fake recorded a problem of its own, even if the test's expectations
    // held.
    void TearDown() override { EXPECT_EQ(db.failures(), std::vector<std::string>{}); }
};

// An Oracle session belongs to one service, so show_all_databases changes nothing: the answer is
// the session's service name and no SQL is sent.
TEST_F(OracleCatalog, DatabaseIsTheSessionsService) {
    config::ConnectionConfig c;
    c.show_all_databases = true;
    auto got = on_session([c](SessionHandle h) { return list_databases(std::move(h), c); });
    EXPECT_EQ(got, (std::vector<std::string>{"FREEPDB1"}));
    EXPECT_TRUE(sent("").empty());
}

TEST_F(OracleCatalog, Schemas) {
    // The NULL name in the middle must be skipped.
    db.on([](std::string_view sql) { return has(std::string(sql), "FROM all_users u"); },
          text_rows(1, {{"APP"}, {nullptr}, {"HR"}}));
    // One statement per round, in this order: sql[0] below is the form without system users and
    // sql[1] the one with them.
    for (bool show_system : {false, true}) {
        auto got = on_session([show_system](SessionHandle h) { return list_schemas(std::move(h), show_system); });
        EXPECT_EQ(got, (std::vector<std::string>{"APP", "HR"}));
    }
    auto sql = sent("FROM all_users u");
    ASSERT_EQ(sql.size(), 2u);
    // Without system users only users that own objects, and always the
    // current schema even when it owns nothing.
    EXPECT_TRUE(has(sql[0], "o.owner = u.username) AND u.oracle_maintained = 'N')")) << sql[0];
    EXPECT_FALSE(has(sql[1], "oracle_maintained")) << sql[1];
    for (auto& s : sql) EXPECT_TRUE(has(s, ") OR u.username = SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA')")) << s;
}

TEST_F(OracleCatalog, Objects) {
    // The rows cover the edge cases: a NULL count, an empty comment, a type the catalog has no
    // group for (JAVA CLASS) and a row without a name. The last two must not appear in the result.
    db.on([](std::string_view sql) { return has(std::string(sql), "FROM all_objects o"); },
          text_rows(4, {
                           {"ORDERS", "TABLE", "1234", "customer orders"},
                           {"NEW_T", "TABLE", nullptr, ""},
                           {"PKG_BILLING", "PACKAGE", nullptr, nullptr},
                           {"MV_TOTALS", "MATERIALIZED VIEW", "12", nullptr},
                           {"V_OPEN", "VIEW", nullptr, nullptr},
                           {"LOADER", "JAVA CLASS", nullptr, nullptr},
                           {nullptr, "TABLE", "1", nullptr},
                       }));
    // Holds both quote characters. In a string literal the single quote is doubled and the double
    // quote stays, as the WHERE text below shows.
    const std::string schema = "o'brien\"x";
    auto got = on_session([schema](SessionHandle h) { return list_objects(std::move(h), schema, false); });
    auto obj = [&](std::string name, std::string detail, ObjKind kind, std::optional<std::string> comment = {}) {
        return DbObject{schema, std::move(name), std::move(detail), std::move(comment), 0, kind};
    };
    // Counts are shortened, 1234 to ~1.2K, while 12 stays ~12. An empty comment counts as none. A
    // package is filed as a Procedure with the detail "package", which metadata_type later reads
    // to tell it from a real procedure.
    SchemaObjects want = {
        {"tables", {obj("ORDERS", "~1.2K", ObjKind::Table, "customer orders"), obj("NEW_T", "", ObjKind::Table)}},
        {"views", {obj("V_OPEN", "", ObjKind::View)}},
        {"materialized views", {obj("MV_TOTALS", "~12", ObjKind::MatView)}},
        {"packages", {obj("PKG_BILLING", "package", ObjKind::Procedure)}},
    };
    EXPECT_EQ(got, want);
    auto sql = sent("FROM all_objects o");
    ASSERT_EQ(sql.size(), 1u);
    // These conditions keep out dropped tables in the recycle bin (BIN$ names), partitions listed
    // as subobjects, and the table behind a materialized view, which would otherwise show up twice
    // under one name.
    for (auto part : {"WHERE o.owner = 'o''brien\"x' AND", "o.object_name NOT LIKE 'BIN$%'", "o.subobject_name IS NULL",
                      "NOT (o.object_type = 'TABLE' AND EXISTS (SELECT 1 FROM all_mviews m"})
        EXPECT_TRUE(has(sql[0], part)) << part << "\n" << sql[0];
}

// Tables and views stay as empty groups; the other groups appear when they have an object in them.
TEST_F(OracleCatalog, EmptySchemaKeepsTablesAndViews) {
    db.on([](std::string_view sql) { return has(std::string(sql), "FROM all_objects o"); }, text_rows(4, {}));
    auto got = on_session([](SessionHandle h) { return list_objects(std::move(h), "EMPTY", false); });
    EXPECT_EQ(got, (SchemaObjects{{"tables", {}}, {"views", {}}}));
}

// The banner holds two numbers. The one on the Version line, 23.4.0.24.05, wins over the Release
// number 23.0.0.0.0 in the first line.
TEST_F(OracleCatalog, VersionFromTheBanner) {
    db.on(std::string(oracle::kBannerStatement),
          text_rows(1, {{"Oracle Database 23ai Free Release 23.0.0.0.0 - Develop, Learn, and Run for Free\n"
                         "Version 23.4.0.24.05"}}));
    EXPECT_EQ(on_session([](SessionHandle h) { return server_version(std::move(h)); }), "Oracle 23.4.0.24.05");
}

// Two ways of having no banner, a refused query and a NULL cell, must both end in the label made
// from the login.
TEST_F(OracleCatalog, VersionFromTheLoginWhenTheBannerIsHidden) {
    db.on(std::string(oracle::kBannerStatement), fake::Fail{942, "ORA-00942: table or view does not exist"});
    // The banner the fake's protocol negotiation sends.
    EXPECT_EQ(on_session([](SessionHandle h) { return server_version(std::move(h)); }),
              "Oracle Fake Oracle Database 23ai");
    // Replaces the failing rule above with a row whose single cell is NULL.
    db.on(std::string(oracle::kBannerStatement), text_rows(1, {{nullptr}}));
    EXPECT_EQ(on_session([](SessionHandle h) { return server_version(std::move(h)); }),
              "Oracle Fake Oracle Database 23ai");
}

// The order of preference: the number on a Version line, then the one after Release, then the
// first line of the banner as it stands. The 21c case adds carriage returns and extra spaces
// around the number, which must be trimmed.
TEST(OracleVersion, BannerForms) {
    struct Case {
        const char* banner;
        const char* label;
    };
    const Case cases[] = {
        {"Oracle Database 23ai Free Release 23.0.0.0.0\nVersion 23.4.0.24.05", "Oracle 23.4.0.24.05"},
        {"Oracle Database 21c\r\nVersion  21.3.0.0.0 \r\n", "Oracle 21.3.0.0.0"},
        {"Oracle Database 19c Enterprise Edition Release 19.0.0.0.0 - Production", "Oracle 19.0.0.0.0"},
        {"Oracle Database Express\nno numbers here", "Oracle Database Express"},
    };
    for (const auto& c : cases) EXPECT_EQ(oracle::version_label(c.banner), c.label) << c.banner;
}

TEST_F(OracleCatalog, CompletionCatalog) {
    // ORDERS occurs in two schemas, so rows may be folded into one table just when schema and name
    // both match.
    db.on([](std::string_view sql) { return has(std::string(sql), "FROM all_tab_columns c LEFT JOIN all_views"); },
          text_rows(5, {
                           {"APP", "ORDERS", "r", "ID", "NUMBER"},
                           {"APP", "ORDERS", "r", "NOTE", "VARCHAR2"},
                           {"APP", "V_OPEN", "v", "ID", "NUMBER"},
                           {"HR", "ORDERS", "r", "ID", "NUMBER"},
                       }));
    db.on(std::string(oracle::kCurrentSchemaStatement), text_rows(1, {{"APP"}}));
    auto got = on_session([](SessionHandle h) { return load_catalog(std::move(h), false); });
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->dialect, Dialect::Oracle);
    // Taken from the owners in the column rows, as no rule here answers a separate query for
    // schemas.
    EXPECT_EQ(got->schemas, (std::vector<std::string>{"APP", "HR"}));
    // Comes from the second query, which returns the session's current schema.
    EXPECT_EQ(got->search_path, std::vector<std::string>{"APP"});
    using Cols = std::vector<std::pair<std::string, std::string>>;
    std::vector<complete::Table> want = {
        {"APP", "ORDERS", Cols{{"ID", "NUMBER"}, {"NOTE", "VARCHAR2"}}, 'r'},
        {"APP", "V_OPEN", Cols{{"ID", "NUMBER"}}, 'v'},
        {"HR", "ORDERS", Cols{{"ID", "NUMBER"}}, 'r'},
    };
    EXPECT_EQ(got->tables, want);
    auto sql = sent("FROM all_tab_columns c LEFT JOIN all_views");
    ASSERT_EQ(sql.size(), 1u);
    // The current schema is let in by its own condition, so a user logged in as a system account
    // still gets completion for its own tables.
    EXPECT_TRUE(has(sql[0], "WHERE c.owner IN (SELECT username FROM all_users WHERE oracle_maintained = 'N') OR "
                            "c.owner = SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA') ORDER BY"))
        << sql[0];
}

// The first query fails, and its message must reach the caller instead of an empty catalog.
TEST_F(OracleCatalog, CompletionCatalogFailsWithTheServersMessage) {
    // No rule: the fake answers the query with ORA-00942.
    auto got = on_session([](SessionHandle h) { return load_catalog(std::move(h), true); });
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("ORA-00942")) << got.error();
}

// Runs both requests on one handle, one after the other, so that what the session remembers from
// the first shows in the second. The objects are taken by value: the coroutine frame keeps them,
// and the pointers in the loop stay valid across the awaits. The first error ends the run.
asio::awaitable<std::expected<std::vector<std::string>, std::string>> two_ddls(SessionHandle h, std::string schema,
                                                                              DbObject a, DbObject b) {
    std::vector<std::string> out;
    for (auto* o : {&a, &b}) {
        auto d = co_await object_ddl(h, schema, *o);
        if (!d) co_return std::unexpected(d.error());
        out.push_back(std::move(*d));
    }
    co_return out;
}

TEST_F(OracleCatalog, DdlThroughMetadataWithTheTransformOncePerSession) {
    // A failing transform is ignored and not sent again.
    db.on(std::string(oracle::kDdlTransform), fake::Fail{6550, "ORA-06550: line 1, column 7"});
    db.on([](std::string_view sql) { return has(std::string(sql), "DBMS_METADATA.GET_DDL"); },
          text_rows(1, {{"\n  CREATE OR REPLACE PACKAGE \"o'b\".\"pk\" AS END;\n\n\n"}}));
    DbObject pkg{"o'b", "pk\"1'", "package", std::nullopt, 0, ObjKind::Procedure};
    // A partitioned table is asked for as a plain TABLE.
    DbObject table{"o'b", "T", "", std::nullopt, 0, ObjKind::PartitionedTable};
    auto got = on_session([pkg, table](SessionHandle h) { return two_ddls(std::move(h), "o'b", pkg, table); });
    ASSERT_TRUE(got) << got.error();
    // The line breaks and spaces around the server's text are trimmed; the text itself is
    // unchanged.
    EXPECT_EQ((*got)[0], "CREATE OR REPLACE PACKAGE \"o'b\".\"pk\" AS END;");
    // Sent once for two DDL requests, since both ran on the same session.
    EXPECT_EQ(sent("SET_TRANSFORM_PARAM").size(), 1u);
    // The names go in as string literals in their exact case: pk"1' becomes 'pk"1''', with the
    // single quote doubled and closed by the last one.
    EXPECT_EQ(sent("DBMS_METADATA.GET_DDL"),
              (std::vector<std::string>{
                  "SELECT DBMS_METADATA.GET_DDL('PACKAGE', 'pk\"1''', 'o''b') FROM dual",
                  "SELECT DBMS_METADATA.GET_DDL('TABLE', 'T', 'o''b') FROM dual",
              }));
    // The transform goes before the first request.
    auto all = db.sql();
    // Searches the whole log, since the order between two different kinds of statement can't be
    // seen from sent().
    auto transform = std::find(all.begin(), all.end(), std::string(oracle::kDdlTransform));
    auto first = std::find_if(all.begin(), all.end(), [](auto& s) { return has(s, "GET_DDL"); });
    EXPECT_LT(transform, first);
}

// The detail decides for one kind: a Procedure is a PACKAGE when it says "package" and a PROCEDURE
// otherwise. MATERIALIZED_VIEW is written with an underscore here, unlike the MATERIALIZED VIEW of
// the dictionary rows.
TEST(OracleDdl, MetadataTypes) {
    struct Case {
        ObjKind kind;
        const char* detail;
        const char* type;
    };
    const Case cases[] = {
        {ObjKind::Table, "", "TABLE"},          {ObjKind::PartitionedTable, "", "TABLE"},
        {ObjKind::ForeignTable, "", "TABLE"},   {ObjKind::View, "", "VIEW"},
        {ObjKind::MatView, "", "MATERIALIZED_VIEW"}, {ObjKind::Sequence, "", "SEQUENCE"},
        {ObjKind::Function, "", "FUNCTION"},    {ObjKind::Procedure, "package", "PACKAGE"},
        {ObjKind::Procedure, "", "PROCEDURE"},  {ObjKind::Type, "", "TYPE"},
        {ObjKind::Index, "", "INDEX"},          {ObjKind::Trigger, "", "TRIGGER"},
    };
    for (const auto& c : cases) {
        DbObject o{"S", "N", c.detail, std::nullopt, 0, c.kind};
        EXPECT_EQ(oracle::metadata_type(o), c.type) << to_string(c.kind);
    }
}

// No row is a success with empty text and not an error. The transform has no rule either, so the
// fake refuses it, and that is ignored as well.
TEST_F(OracleCatalog, DdlOfAVanishedObjectIsEmpty) {
    db.on([](std::string_view sql) { return has(std::string(sql), "DBMS_METADATA.GET_DDL"); }, text_rows(1, {}));
    DbObject v{"APP", "GONE", "", std::nullopt, 0, ObjKind::View};
    auto got = on_session([v](SessionHandle h) { return object_ddl(std::move(h), "APP", v); });
    EXPECT_EQ(got, "");
}

// ---- relation details ----

bool columns_sql(std::string_view s) { return has(std::string(s), "FROM all_tab_columns c LEFT JOIN all_col_comments"); }
// Like its two neighbours, this matches the full form of its query and the fallback form. A test
// that needs to tell them apart adds a rule that also looks for the _vc column or the NULL in its
// place.
bool constraints_sql(std::string_view s) { return has(std::string(s), "FROM all_constraints c LEFT JOIN"); }
bool indexes_sql(std::string_view s) { return has(std::string(s), "FROM all_indexes i"); }

TEST_F(OracleCatalog, RelationDetailsWithEveryFallbackForm) {
    // Older servers: no _vc columns, so every first form fails.
    db.on(columns_sql, text_rows(8, {
                                        {"ID", "NUMBER", "22", "10", "0", "N", nullptr, nullptr},
                                        {"QTY", "NUMBER", "22", nullptr, "0", "Y", nullptr, ""},
                                        {"AMOUNT", "NUMBER", "22", nullptr, nullptr, "Y", nullptr, "in cents"},
                                        {"cust", "VARCHAR2", "30", nullptr, nullptr, "Y", nullptr, nullptr},
                                    }));
    // Narrower than the rule before it and added after it. The fake goes by the latest rule that
    // matches, so the full form fails and the fallback gets the rows; in the opposite order the
    // failure would never be seen.
    db.on([](std::string_view s) { return columns_sql(s) && has(std::string(s), "c.data_default_vc"); }, kNoColumn);
    // PK_T comes twice with the same column, and must still give a key with one column.
    db.on(constraints_sql, text_rows(8, {
                                            {"PK_T", "P", "ID", nullptr, nullptr, nullptr, nullptr, nullptr},
                                            {"PK_T", "P", "ID", nullptr, nullptr, nullptr, nullptr, nullptr},
                                            {"FK_CUST", "R", "cust", "o'b", "Cust", "id", "CASCADE", nullptr},
                                            {"FK_CUST2", "R", "cust", "SHOP", "C", "ID", "NO ACTION", nullptr},
                                        }));
    db.on([](std::string_view s) { return constraints_sql(s) && has(std::string(s), "c.search_condition_vc"); },
          kNoColumn);
    // IX_F is built on an expression, which the dictionary stores as a hidden column with a
    // generated name. The last cell marks the index that backs the primary key.
    db.on(indexes_sql, text_rows(5, {
                                        {"PK_T", "UNIQUE", "ID", nullptr, "1"},
                                        {"IX_F", "NONUNIQUE", "SYS_NC00005$", nullptr, "0"},
                                    }));
    db.on([](std::string_view s) { return indexes_sql(s) && has(std::string(s), "h.data_default_vc"); }, kNoColumn);

    // A space, a double quote and a single quote in one name, to test it both as an identifier and
    // as a literal.
    DbObject t{"o'b", "my \"t'", "", std::nullopt, 0, ObjKind::Table};
    auto d = on_session([t](SessionHandle h) { return relation_details(std::move(h), "o'b", t); });
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->dialect, Dialect::Oracle);
    ASSERT_EQ(d->columns.size(), 4u);
    // Precision 10 with scale 0 gives NUMBER(10). The N in the nullable cell gives not_null, and
    // the primary key flag is joined in from the constraint PK_T.
    EXPECT_EQ(d->columns[0], (ColumnInfo{"ID", "NUMBER(10)", true, std::nullopt, true, std::nullopt, false}));
    // No precision but scale 0 is how Oracle stores INTEGER; with both NULL, as for AMOUNT, the
    // type is plain NUMBER.
    EXPECT_EQ(d->columns[1].data_type, "INTEGER");
    // The empty comment text counts as no comment.
    EXPECT_EQ(d->columns[1].comment, std::nullopt);
    EXPECT_EQ(d->columns[2].data_type, "NUMBER");
    EXPECT_EQ(d->columns[2].comment, "in cents");
    EXPECT_EQ(d->columns[3].data_type, "VARCHAR2(30)");
    ASSERT_EQ(d->keys.size(), 3u);
    EXPECT_EQ(d->keys[0].columns, std::vector<std::string>{"ID"});  // the repeated row dropped
    EXPECT_EQ(d->keys[0].definition, "PRIMARY KEY (ID)");
    // Names that aren't plain upper case are quoted, because Oracle would fold them to upper case
    // otherwise. SHOP.C (ID) in the next key stays bare.
    EXPECT_EQ(d->keys[1].definition, R"(FOREIGN KEY ("cust") REFERENCES "o'b"."Cust" ("id") ON DELETE CASCADE)");
    // This form is for reading and has no quotes; the target next to it keeps the same parts
    // separate.
    EXPECT_EQ(d->keys[1].references, "o'b.Cust (id)");
    EXPECT_EQ(d->keys[1].target, (FkTarget{"o'b", "Cust", {"id"}}));
    // The rule NO ACTION is the default and is left out of the text.
    EXPECT_EQ(d->keys[2].definition, R"(FOREIGN KEY ("cust") REFERENCES SHOP.C (ID))");
    // The fallback can't read the conditions, so it asks for no checks at all.
    EXPECT_TRUE(d->checks.empty());
    ASSERT_EQ(d->indexes.size(), 2u);
    EXPECT_TRUE(d->indexes[0].primary && d->indexes[0].unique);
    // The index rows name no owner, so the table's schema is put in front of the index. The double
    // quote inside the table name is doubled.
    EXPECT_EQ(d->indexes[0].definition, R"(CREATE UNIQUE INDEX "o'b".PK_T ON "o'b"."my ""t'" (ID))");
    // Without the expression, the hidden column's name is the best the fallback can show.
    EXPECT_EQ(d->indexes[1].columns, std::vector<std::string>{"SYS_NC00005$"});

    // Each statement: the full form, then its fallback; names as literals.
    std::vector<std::string> sql = db.sql();
    // Three queries, each sent in two forms.
    ASSERT_EQ(sql.size(), 6u);
    EXPECT_TRUE(has(sql[0], "c.data_default_vc") && columns_sql(sql[0])) << sql[0];
    EXPECT_TRUE(has(sql[1], "c.nullable, NULL, m.comments") && columns_sql(sql[1])) << sql[1];
    EXPECT_TRUE(has(sql[2], "c.search_condition_vc FROM") && constraints_sql(sql[2])) << sql[2];
    EXPECT_TRUE(has(sql[3], "c.delete_rule, NULL FROM") && constraints_sql(sql[3])) << sql[3];
    EXPECT_TRUE(has(sql[4], "h.data_default_vc") && indexes_sql(sql[4])) << sql[4];
    EXPECT_TRUE(has(sql[5], "c.column_name, NULL,") && indexes_sql(sql[5])) << sql[5];
    // The name my "t' ends in a quote of its own, so its literal ends in three: two for the
    // doubled one and one to close it.
    for (int i : {0, 1, 2, 3})
        EXPECT_TRUE(has(sql[i], "WHERE c.owner = 'o''b' AND c.table_name = 'my \"t''' ")) << sql[i];
    // Indexes are selected by the owner of the table and not by their own owner.
    for (int i : {4, 5})
        EXPECT_TRUE(has(sql[i], "WHERE i.table_owner = 'o''b' AND i.table_name = 'my \"t''' ")) << sql[i];
    // The fallback has no checks; the full form leaves out the server's own
    // NOT NULL checks but keeps user-named ones.
    EXPECT_TRUE(has(sql[2], "(c.constraint_type = 'C' AND (c.generated = 'USER NAME' OR c.search_condition_vc NOT "
                            "LIKE '% IS NOT NULL'))"))
        << sql[2];
    EXPECT_TRUE(has(sql[3], "AND c.constraint_type IN ('P', 'U', 'R') ORDER BY")) << sql[3];
}

TEST_F(OracleCatalog, RelationDetailsWithChecksAndDefaults) {
    // Defaults arrive with the spacing they were typed with: "  SYSDATE \n" must be trimmed, and
    // one made of blanks counts as none. B also has no length, which gives CHAR(1).
    db.on(columns_sql, text_rows(8, {{"AT", "DATE", "7", nullptr, nullptr, "Y", "  SYSDATE \n", nullptr},
                                     {"B", "CHAR", nullptr, nullptr, nullptr, "Y", "   ", nullptr}}));
    // A check over two columns comes as one row for each. The condition is the same in both, so
    // they must be folded into one check.
    db.on(constraints_sql, text_rows(8, {
                                            {"CK_RANGE", "C", "LO", nullptr, nullptr, nullptr, nullptr, "LO < HI"},
                                            {"CK_RANGE", "C", "HI", nullptr, nullptr, nullptr, nullptr, "LO < HI"},
                                        }));
    db.on(indexes_sql, text_rows(5, {{"IX_U", "NONUNIQUE", "SYS_NC00003$", "UPPER(\"B\")", "0"}}));
    DbObject t{"APP", "T", "", std::nullopt, 0, ObjKind::Table};
    auto d = on_session([t](SessionHandle h) { return relation_details(std::move(h), "APP", t); });
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->columns[0].default_, "SYSDATE");
    EXPECT_EQ(d->columns[1].default_, std::nullopt);
    EXPECT_EQ(d->columns[1].data_type, "CHAR(1)");
    EXPECT_EQ(d->checks, (std::vector<std::pair<std::string, std::string>>{{"CK_RANGE", "CHECK (LO < HI)"}}));
    ASSERT_EQ(d->indexes.size(), 1u);
    // Here the expression is known, so it replaces the hidden column's name. It stands in
    // parentheses of its own inside the column list, hence the double ones.
    EXPECT_EQ(d->indexes[0].definition, R"(CREATE INDEX APP.IX_U ON APP.T ((UPPER("B"))))");
    // The columns, the constraints and the indexes, each answered in its full form.
    EXPECT_EQ(db.sql().size(), 3u);  // no fallback needed
}

TEST_F(OracleCatalog, RelationDetailsFailWithTheFallbacksError) {
    // Both forms match this rule, and the one added next takes over for the fallback. The two
    // forms thus fail with different errors, which shows whose message is reported.
    db.on(columns_sql, kNoColumn);
    db.on([](std::string_view s) { return columns_sql(s) && has(std::string(s), "c.nullable, NULL,"); },
          fake::Fail{1031, "ORA-01031: insufficient privileges"});
    DbObject t{"APP", "T", "", std::nullopt, 0, ObjKind::Table};
    auto d = on_session([t](SessionHandle h) { return relation_details(std::move(h), "APP", t); });
    ASSERT_FALSE(d);
    EXPECT_TRUE(d.error().starts_with("ORA-01031: insufficient privileges")) << d.error();
    // The full form and its fallback. After the second failure the constraints and indexes are not
    // asked for.
    EXPECT_EQ(db.sql().size(), 2u);
}

}  // namespace
