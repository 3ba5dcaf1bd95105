// The Snowflake catalog through the engine-independent operations, against
// canned answers of the fake SQL API.
#include <gtest/gtest.h>

#include "db/catalog.h"
#include "db/connect.h"
#include "db/run.h"
#include "db/snowflake.h"
#include "db/snowflake_testing.h"
#include "rt/asio.h"

using namespace sftest;

namespace {

// Names holding a quote, a backslash and a double quote.
const std::string kSchema = R"(sch'a\b"c)";
// The two names need different escaping depending on where they stand. In a string literal the
// quote and the backslash are doubled, giving 't''x\\y"z'. In a quoted identifier only the double
// quote is, giving "t'x\y""z".
const std::string kTable = R"(t'x\y"z)";

// The fake answers by the exact text of the statement, so the SQL spelled out in each test is part
// of what is tested: one changed space and the answer isn't found. A test makes an operation fail
// simply by leaving its statement out.
class SnowflakeCatalog : public ::testing::Test {
protected:
    rt::Runtime runtime;
    fake::SqlApi api;
    // Looked up when a request arrives, so a test can add, replace or erase answers after the
    // session is open.
    std::map<std::string, fake::Reply> answers;  // by statement text
    // Declared last, so it goes first, while the API and the runtime it uses are still there.
    db::SessionHandle session;

    void SetUp() override {
        // Opening the session sends this probe, so its answer must be in place before db::open.
        answers["SELECT 1"] = one_row();
        api.on([this](const fake::Recorded& r) {
            auto it = answers.find(statement_of(r));
            if (it != answers.end()) return it->second;
            // A statement without an answer becomes an ordinary SQL error, not a broken
            // connection, so the session stays usable for the next one.
            return fake::Reply{422, R"({"message":"no canned answer","sqlState":"42000"})"};
        });
        auto s = rt::block_on(runtime, db::open(record(api), "db"));
        // A fatal failure in SetUp keeps the test body from running, so no test sees an empty
        // session.
        ASSERT_TRUE(s && *s);
        session = std::make_shared<db::Session>(std::move(**s));
        api.forget();
    }

    // Checks only that the task completed; the operation's own result, error included, is handed
    // back for the test to check.
    template <class T>
    T run(asio::awaitable<T> task) {
        auto r = rt::block_on(runtime, std::move(task));
        EXPECT_TRUE(r) << r.error();
        return std::move(*r);
    }

    // Gives the SQL of each recorded request in order of arrival and checks on the way that each
    // went out as a single statement. It parses every body, so it suits only tests whose requests
    // are all submissions: a GET has no body to parse.
    std::vector<std::string> statements() {
        std::vector<std::string> out;
        for (const auto& r : api.requests()) {
            out.push_back(statement_of(r));
            auto body = Json::parse(r.body);
            EXPECT_EQ(body["parameters"]["MULTI_STATEMENT_COUNT"], "1") << out.back();
        }
        return out;
    }
};

TEST_F(SnowflakeCatalog, ObjectsOfASchema) {
    const std::string sql = R"(SELECT table_name, table_type, row_count, comment FROM information_schema.tables )"
                            R"(WHERE table_schema = 'sch''a\\b"c' ORDER BY table_name)";
    // The rows cover the awkward cases: row counts that are missing or not a number, a comment
    // that is empty or missing, and a row without a name.
    answers[sql] = ok(result({{"TABLE_NAME", "text"}, {"TABLE_TYPE", "text"}, {"ROW_COUNT", "fixed"}, {"COMMENT", "text"}},
                             Json::array({Json::array({"E1", "EXTERNAL TABLE", nullptr, nullptr}),
                                          Json::array({"M1", "MATERIALIZED VIEW", "5", ""}),
                                          Json::array({nullptr, "BASE TABLE", "1", nullptr}),
                                          Json::array({"T1", "BASE TABLE", "1234567", "orders"}),
                                          Json::array({"T2", "BASE TABLE", "inf", nullptr}),
                                          Json::array({"V1", "VIEW", nullptr, "a view"})})));
    auto objects = run(db::list_objects(session, kSchema, false));
    ASSERT_TRUE(objects);
    EXPECT_EQ(statements(), std::vector<std::string>{sql});
    // The groups come in a fixed order, tables first and then views.
    ASSERT_EQ(objects->size(), 2u);
    const auto& tables = (*objects)[0];
    const auto& views = (*objects)[1];
    EXPECT_EQ(tables.label, "tables");
    EXPECT_EQ(views.label, "views");
    // E1, T1 and T2. The row without a name is left out, and M1 and V1 go to the views.
    ASSERT_EQ(tables.objects.size(), 3u);
    EXPECT_EQ(tables.objects[2].detail, "");  // not a decimal number
    EXPECT_EQ(tables.objects[0].kind, db::ObjKind::ForeignTable);
    EXPECT_EQ(tables.objects[0].detail, "");
    // Row counts are shown shortened, with "~" in front: 1234567 becomes ~1.2M, while a small one
    // such as 5 stays whole.
    EXPECT_EQ(tables.objects[1].detail, "~1.2M");
    EXPECT_EQ(tables.objects[1].comment, "orders");
    // The object keeps the schema name as it was passed in, without the escaping used in the SQL.
    EXPECT_EQ(tables.objects[1].schema, kSchema);
    ASSERT_EQ(views.objects.size(), 2u);
    EXPECT_EQ(views.objects[0].kind, db::ObjKind::MatView);
    EXPECT_EQ(views.objects[0].detail, "~5");
    // The answer held an empty text, which counts as no comment.
    EXPECT_EQ(views.objects[0].comment, std::nullopt);
    EXPECT_EQ(views.objects[1].comment, "a view");

    // An empty schema still has both groups.
    answers[sql] = ok(result({{"TABLE_NAME", "text"}}, Json::array()));
    auto empty = run(db::list_objects(session, kSchema, false));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, (db::SchemaObjects{{"tables", {}}, {"views", {}}}));
}

TEST_F(SnowflakeCatalog, RelationDetails) {
    const std::string cols = R"(SELECT column_name, data_type, is_nullable, column_default, comment, )"
                             R"(character_maximum_length, numeric_precision, numeric_scale FROM )"
                             R"(information_schema.columns WHERE table_schema = 'sch''a\\b"c' AND )"
                             R"(table_name = 't''x\\y"z' ORDER BY ordinal_position)";
    // The same two names again, this time as identifiers for SHOW: only the double quote is
    // doubled.
    const std::string table = R"(DB."sch'a\b""c"."t'x\y""z")";
    // The last three headers don't match the names in the query, so these columns are read by
    // position. The keys below are read by header instead.
    answers[cols] = ok(result({{"COLUMN_NAME", "text"}, {"DATA_TYPE", "text"}, {"IS_NULLABLE", "text"},
                               {"COLUMN_DEFAULT", "text"}, {"COMMENT", "text"}, {"L", "fixed"}, {"P", "fixed"},
                               {"S", "fixed"}},
                              Json::array({Json::array({"ID", "NUMBER", "NO", nullptr, "", nullptr, "38", "0"}),
                                           Json::array({"NAME", "TEXT", "YES", "'x'", "the name", "16777216", nullptr,
                                                        nullptr}),
                                           Json::array({"REF", "NUMBER", "YES", nullptr, nullptr, nullptr, "38",
                                                        nullptr})})));
    // The key columns arrive in the order 2, 1, so they must be sorted by key_sequence to give
    // (ID, NAME). The headers mix upper and lower case, so the lookup can't depend on case.
    const Cols key_cols = {{"constraint_name", "text"}, {"COLUMN_NAME", "text"}, {"key_sequence", "fixed"}};
    answers["SHOW PRIMARY KEYS IN TABLE " + table] =
        ok(result(key_cols, Json::array({Json::array({"PK1", "NAME", "2"}), Json::array({"PK1", "ID", "1"})})));
    // The unique-key SHOW fails: no unique keys, no error.
    const Cols fk_cols = {{"fk_name", "text"},        {"fk_column_name", "text"}, {"pk_column_name", "text"},
                          {"pk_schema_name", "text"}, {"pk_table_name", "text"},  {"key_sequence", "fixed"}};
    // FK1 spans two rows, again out of order, and its columns on both sides have to be sorted
    // together to stay paired. FK2 lacks the name of the table it points to.
    answers["SHOW IMPORTED KEYS IN TABLE " + table] =
        ok(result(fk_cols, Json::array({Json::array({"FK1", "NAME", "PNAME", "S2", "P", "2"}),
                                        Json::array({"FK1", "REF", "PID", "S2", "P", "1"}),
                                        Json::array({"FK2", "REF", "X", nullptr, nullptr, "1"})})));
    db::DbObject obj;
    obj.name = kTable;
    auto d = run(db::relation_details(session, kSchema, obj));
    ASSERT_TRUE(d);
    // The unique-key statement is sent even though it fails, and the imported keys are still asked
    // for after it.
    EXPECT_EQ(statements(), (std::vector<std::string>{cols, "SHOW PRIMARY KEYS IN TABLE " + table,
                                                      "SHOW UNIQUE KEYS IN TABLE " + table,
                                                      "SHOW IMPORTED KEYS IN TABLE " + table}));
    EXPECT_EQ(d->dialect, Dialect::Snowflake);
    ASSERT_EQ(d->columns.size(), 3u);
    // The type is put together from several columns: precision 38 and scale 0 give NUMBER(38,0),
    // and the length turns TEXT into VARCHAR(16777216). REF has a precision but no scale, so its
    // type stays plain NUMBER.
    EXPECT_EQ(d->columns[0], (db::ColumnInfo{"ID", "NUMBER(38,0)", true, std::nullopt, true, std::nullopt, false}));
    EXPECT_EQ(d->columns[1], (db::ColumnInfo{"NAME", "VARCHAR(16777216)", false, "'x'", true, "the name", false}));
    EXPECT_EQ(d->columns[2].data_type, "NUMBER");
    EXPECT_FALSE(d->columns[2].primary_key);
    // One primary key and two foreign ones; the three rows of imported keys were grouped by
    // constraint name.
    ASSERT_EQ(d->keys.size(), 3u);
    EXPECT_EQ(d->keys[0].definition, "PRIMARY KEY (ID, NAME)");
    EXPECT_EQ(d->keys[0].columns, (std::vector<std::string>{"ID", "NAME"}));
    EXPECT_EQ(d->keys[1].kind, db::KeyKind::Foreign);
    EXPECT_EQ(d->keys[1].definition, "FOREIGN KEY (REF, NAME) REFERENCES S2.P (PID, PNAME)");
    EXPECT_EQ(d->keys[1].references, "S2.P (PID, PNAME)");
    EXPECT_EQ(d->keys[1].target, (db::FkTarget{"S2", "P", {"PID", "PNAME"}}));
    EXPECT_EQ(d->keys[2].definition, "FOREIGN KEY (REF) REFERENCES  (X)");
    // Without a table name there is nothing to jump to, so the key is listed but has no target.
    EXPECT_EQ(d->keys[2].target, std::nullopt);
    EXPECT_TRUE(d->indexes.empty());
    EXPECT_TRUE(d->checks.empty());

    answers.erase(cols);  // the column query is the one that fails the operation
    auto failed = rt::block_on(runtime, db::relation_details(session, kSchema, obj));
    ASSERT_TRUE(failed);
    ASSERT_FALSE(*failed);
    EXPECT_EQ(failed->error(), "no canned answer [42000]");
}

TEST_F(SnowflakeCatalog, DdlVersionDatabasesSchemas) {
    // Escaped twice: the name is first quoted as an identifier, which doubles the double quote,
    // and the whole is then put in a string literal, which doubles the quote and the backslash. A
    // materialized view is asked for as 'VIEW'.
    const std::string view_ddl = R"(SELECT GET_DDL('VIEW', 'DB."sch''a\\b""c"."t''x\\y""z"'))";
    answers[view_ddl] = ok(result({{"GET_DDL", "text"}}, Json::array({Json::array({"create view v as select 1;\n"})})));
    db::DbObject obj;
    obj.name = kTable;
    obj.kind = db::ObjKind::MatView;
    EXPECT_EQ(run(db::object_ddl(session, kSchema, obj)), "create view v as select 1;\n");
    obj.kind = db::ObjKind::Table;  // no canned answer: the error comes through
    auto table = rt::block_on(runtime, db::object_ddl(session, kSchema, obj));
    ASSERT_TRUE(table);
    EXPECT_FALSE(*table);

    answers["SELECT CURRENT_VERSION()"] = ok(result({{"V", "text"}}, Json::array({Json::array({"9.1.0"})})));
    EXPECT_EQ(run(db::server_version(session)), "Snowflake 9.1.0");

    // The name isn't the first column here, so it has to be found by its header. The rows are out
    // of order to show that the list is sorted.
    answers["SHOW TERSE DATABASES"] =
        ok(result({{"created_on", "timestamp_ltz"}, {"NAME", "text"}},
                  Json::array({Json::array({"0", "ZED"}), Json::array({"0", "ALPHA"}), Json::array({"0", "Mid"})})));
    auto cfg = record(api);
    cfg.database = "analytics";
    cfg.show_all_databases = false;
    // Clears the record, so that the check below sees only what list_databases sends.
    api.forget();
    // With only the configured database wanted, the answer comes from the settings, in upper case,
    // and no statement is sent.
    EXPECT_EQ(run(db::list_databases(session, cfg)), std::vector<std::string>{"ANALYTICS"});
    EXPECT_TRUE(api.requests().empty());
    cfg.show_all_databases = true;
    EXPECT_EQ(run(db::list_databases(session, cfg)), (std::vector<std::string>{"ALPHA", "Mid", "ZED"}));

    answers["SELECT schema_name FROM information_schema.schemata ORDER BY schema_name"] =
        ok(result({{"SCHEMA_NAME", "text"}},
                  Json::array({Json::array({"INFORMATION_SCHEMA"}), Json::array({nullptr}), Json::array({"PUBLIC"})})));
    // The row without a name is dropped in both calls; INFORMATION_SCHEMA appears only when the
    // flag is true.
    EXPECT_EQ(run(db::list_schemas(session, false)), std::vector<std::string>{"PUBLIC"});
    EXPECT_EQ(run(db::list_schemas(session, true)), (std::vector<std::string>{"INFORMATION_SCHEMA", "PUBLIC"}));

    // The catalog is built from two lists, tables and columns, joined by schema and table name.
    answers["SELECT table_schema, table_name, table_type FROM information_schema.tables"] =
        ok(result({{"S", "text"}, {"N", "text"}, {"T", "text"}},
                  Json::array({Json::array({"PUBLIC", "T", "BASE TABLE"}), Json::array({"PUBLIC", "V", "VIEW"}),
                               Json::array({"INFORMATION_SCHEMA", "TABLES", "VIEW"})})));
    answers["SELECT table_schema, table_name, column_name, data_type FROM information_schema.columns ORDER BY "
            "table_schema, table_name, ordinal_position"] =
        ok(result({{"S", "text"}, {"N", "text"}, {"C", "text"}, {"D", "text"}},
                  Json::array({Json::array({"PUBLIC", "T", "A", "NUMBER"}), Json::array({"PUBLIC", "T", "B", "TEXT"}),
                               Json::array({"PUBLIC", "GONE", "X", "TEXT"})})));
    // Also uses the schema list answered above.
    auto cat = run(db::load_catalog(session, false));
    ASSERT_TRUE(cat);
    EXPECT_EQ(cat->schemas, std::vector<std::string>{"PUBLIC"});
    EXPECT_EQ(cat->search_path, std::vector<std::string>{"PUBLIC"});
    EXPECT_EQ(cat->dialect, Dialect::Snowflake);
    // T and V remain. The table in INFORMATION_SCHEMA is left out because the flag is false, and
    // the column of GONE is dropped because no such table was listed.
    ASSERT_EQ(cat->tables.size(), 2u);
    EXPECT_EQ(cat->tables[0], (complete::Table{"PUBLIC", "T", {{"A", "NUMBER"}, {"B", "TEXT"}}, 'r'}));
    EXPECT_EQ(cat->tables[1].kind, 'v');
}

// Checks that the engine-independent calls reach the Snowflake functions: a script, a list of
// edits, a dry run and a cancel.
TEST_F(SnowflakeCatalog, SessionLayerArms) {
    answers["select 1; select 2"] = ok(R"({"statementHandles":["a"]})");
    answers[""] = ok(result({{"X", "fixed"}}, Json::array({Json::array({"2"})})));  // the GET of handle a
    auto out = run(db::run_query(session, "select 1; select 2", 10));
    ASSERT_TRUE(out);
    // Only one handle came back, so the message has no "Statement 1:" in front.
    EXPECT_EQ(out->messages, std::vector<std::string>{"1 row"});

    const std::vector<std::string> edits = {"UPDATE T SET A = 1 WHERE ID = 1"};
    // The answer is stored under the exact text of the block, so it is found only if
    // run_statements builds the same block with the one-row rule on.
    answers[db::snowflake::edit_block(edits, true)] =
        ok(result({{"anonymous block", "text"}}, Json::array({Json::array({"QZT_OK"})})));
    EXPECT_EQ(run(db::run_statements(session, edits, true)), 1u);

    // A COMMIT would make the changes permanent before the closing ROLLBACK could undo them.
    auto refused = rt::block_on(runtime, db::dry_run(session, {"COMMIT"}, 10));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);

    auto handle = session->cancel_handle();
    ASSERT_TRUE(std::holds_alternative<db::CancelHandle::Snowflake>(handle.engine));
    EXPECT_TRUE(run(handle.cancel()));  // nothing running: nothing sent
}

}  // namespace
