// Which result columns can be written back on the engines without a local
// server: SQL Server, Oracle and Snowflake against their fakes. Each case
// checks the per-column targets or reasons and the statements the session
// was sent to learn the database, the schema, the objects and the table.
#include <gtest/gtest.h>

#include "db/catalog.h"
#include "db/connect.h"
#include "db/edit.h"
#include "db/editable_testing.h"
#include "db/mssql.h"
#include "db/mssql_catalog.h"
#include "db/oracle_details.h"
#include "db/oracle_testing.h"
#include "db/run.h"
#include "db/session.h"
#include "db/snowflake_testing.h"
#include "rt/asio.h"
#include "support/fake_tds.h"
#include "support/records.h"
#include "tds/tls_pki.h"

using namespace db;
using editable_testing::describe;

namespace {

// Serves where a fake or a check knows only a fragment of a catalog statement, so the rest of that
// text can change without breaking the match.
bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// One query with its expected answers. It is compared as a whole, so a missing, extra or reordered
// entry in either list fails the case.
struct Case {
    std::string sql;
    // One entry per result column, in column order: either the target as describe() writes it or
    // the reason the column can't be edited.
    std::vector<std::string> want;
    std::vector<std::string> sent;  // after the query itself
};

// Exact texts, compared with ==. In the Snowflake case kView also picks which follow-up statements
// are expected, so a change of wording there changes the checks too.
const std::string kView = "it's read from a view";
const std::string kOther = "it's read from another database";

// Runs each case's query on the session, resolving its columns, and checks
// the answer and what was sent after the query; `sent` gives the texts
// received since the previous call.
template <class Sent>
void check(rt::Runtime& runtime, const SessionHandle& s, const std::vector<Case>& cases, Sent sent) {
    for (const auto& c : cases) {
        // Drains whatever the connection or the previous case left behind, so that the second call
        // below returns this case's statements alone.
        sent();
        auto r = rt::block_on(runtime, db::run_query_editable(s, c.sql, 100));
        ASSERT_TRUE(r) << r.error();
        ASSERT_TRUE(*r && (*r)->result) << c.sql << ": " << (*r ? "no result" : (*r).error().message);
        EXPECT_EQ(describe(*(*r)->result), c.want) << c.sql;
        auto got = sent();
        // An ASSERT, since front() and begin() + 1 below need at least one element. It leaves
        // check() at once, so the cases after a failing one don't run.
        ASSERT_FALSE(got.empty()) << c.sql;
        // The user's text goes out first and unchanged; the questions about its columns follow on
        // the same session.
        EXPECT_EQ(got.front(), c.sql);
        // Both order and count matter: a lookup asked twice or one asked too early fails here even
        // when the column answers are right.
        EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), c.sent) << c.sql;
    }
}

// ---- SQL Server ----

fake_tds::Bytes ms_answer(const std::string& sql) {
    auto rows = [](std::vector<std::string> names, std::vector<fake_tds::TextRow> r) {
        return fake_tds::text_result(names, r);
    };
    // The expected texts come from the same builders the engine code uses, so the comparisons
    // below follow any change to those statements.
    const auto details = mssql::details_sql("dbo", "ed_t");
    // The table, the view and the table of the other database all give the same two columns. A
    // refusal can therefore come only from resolving the name, not from the shape of the result.
    if (sql.starts_with("SELECT * FROM") || sql.starts_with("SELECT id, UPPER(name) FROM"))
        return rows({"id", "name"}, {{"1", "a"}});
    // The quote in the name shows that it is doubled inside a literal, as in N'sa''les' below,
    // while the bracketed identifier [sa'les] keeps it single.
    if (sql == "SELECT DB_NAME()") return rows({"d"}, {{"sa'les"}});
    if (sql == "SELECT SCHEMA_NAME()") return rows({"s"}, {{"dbo"}});
    // The server itself is asked whether a written database name is the current one: 1 lets the
    // lookup go on, 0 ends it with the other-database reason.
    if (sql == "SELECT CASE WHEN DB_ID(N'sa''les') = DB_ID() THEN 1 ELSE 0 END") return rows({"c"}, {{"1"}});
    if (sql == "SELECT CASE WHEN DB_ID(N'other') = DB_ID() THEN 1 ELSE 0 END") return rows({"c"}, {{"0"}});
    // Lists one table and one view. The type codes are two characters wide, so "U " and "V " carry
    // their padding as the server sends it.
    if (sql == mssql::objects_sql("dbo"))
        return rows({"n", "t", "r", "c"}, {{"ed_t", "U ", "1", std::nullopt}, {"ed_v", "V ", std::nullopt, std::nullopt}});
    if (sql == details.columns)
        return rows({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"},
                    {{"id", "int", "4", "10", "0", "0", std::nullopt, std::nullopt, "0", std::nullopt, std::nullopt},
                     {"name", "nvarchar", "80", "0", "0", "1", std::nullopt, std::nullopt, "0", std::nullopt,
                      std::nullopt}});
    // The index over id gives the targets their key; without this row the columns of ed_t would
    // have none.
    if (sql == details.indexes)
        return rows({"a", "b", "c", "d", "e", "f", "g", "h"}, {{"PK_t", "1", "1", "0", "id", "0", std::nullopt, "CLUSTERED"}});
    // Statements with no branch above, among them the foreign keys and checks of read_table, end
    // without rows.
    return fake_tds::tok::done();
}

TEST(EditableRemote, SqlServer) {
    rt::Runtime runtime;
    fake_tds::Options o;
    o.on_batch = ms_answer;
    // The login goes under TLS even with encryption off.
    o.cert_path = tds_test::pki().at("srv.pem");
    o.key_path = tds_test::pki().at("srv.key");
    fake_tds::Server server(o);
    auto opened = rt::block_on(runtime, mssql::connect(fake_tds::record(server.port()), ""));
    ASSERT_TRUE(opened && *opened) << (opened ? opened->error().message : opened.error());
    auto session = std::make_shared<Session>(Session::MsSql{std::make_shared<mssql::MsSession>(std::move(**opened))});
    // Counts the batches already handed out. The first case adds 8: the query, two questions and
    // the five statements of read_table.
    std::size_t seen = 0;
    auto sent = [&] {
        std::vector<std::string> all;
        // The server keeps batches per connection and never drops them here, so they are flattened
        // on each call and the part before `seen` is skipped.
        for (auto& s : server.seen())
            for (auto& b : s.batches) all.push_back(b.sql);
        std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
        seen = all.size();
        return out;
    };

    const Dialect d = Dialect::MsSql;
    // Targets on this engine name the database as well, so the expected table has three parts even
    // when the query wrote only ed_t.
    const std::string t = d.quote_ident("sa'les") + "." + d.qualified("dbo", "ed_t");
    // The form describe() gives a key: the key column, then the result position its value is read
    // from. Here id is always column 0.
    const std::string key = " [" + d.quote_ident("id") + "@0 ]";
    const auto details = mssql::details_sql("dbo", "ed_t");
    // The listing comes first because it tells a table from a view; the four detail statements
    // follow for a table only, in this order.
    const std::vector<std::string> read_table = {mssql::objects_sql("dbo"), details.columns, details.indexes,
                                                 details.foreign_keys, details.checks};
    auto then = [](std::vector<std::string> first, const std::vector<std::string>& rest) {
        first.insert(first.end(), rest.begin(), rest.end());
        return first;
    };
    // Each spelling costs different questions. A bare name needs the current database and schema;
    // a three-part name needs only the database comparison, as its schema is written out. The
    // other database stops after the comparison and the view after the listing, so neither reads
    // any table details.
    check(runtime, session,
          {
              {"SELECT * FROM ed_t",
               {t + " " + d.quote_ident("id") + key, t + " " + d.quote_ident("name") + key},
               then({"SELECT DB_NAME()", "SELECT SCHEMA_NAME()"}, read_table)},
              {"SELECT id, UPPER(name) FROM [sa'les].dbo.ed_t",
               {t + " " + d.quote_ident("id") + key, "it's computed, not a table column"},
               then({"SELECT DB_NAME()", "SELECT CASE WHEN DB_ID(N'sa''les') = DB_ID() THEN 1 ELSE 0 END"}, read_table)},
              {"SELECT * FROM other.dbo.ed_t",
               {kOther, kOther},
               {"SELECT DB_NAME()", "SELECT CASE WHEN DB_ID(N'other') = DB_ID() THEN 1 ELSE 0 END"}},
              {"SELECT * FROM ed_v",
               {kView, kView},
               {"SELECT DB_NAME()", "SELECT SCHEMA_NAME()", mssql::objects_sql("dbo")}},
          },
          sent);
}

// ---- Oracle ----

oracle_sql_fake::Rows text_rows(std::vector<std::string> names, std::vector<oracle_sql_fake::Row> rows) {
    oracle_sql_fake::Rows r;
    // Every column is declared alike, as text, so numbers such as a column's length are passed as
    // strings too.
    for (auto& n : names) r.columns.push_back({n, 1, 4000});
    r.rows = std::move(rows);
    return r;
}

TEST(EditableRemote, Oracle) {
    rt::Runtime runtime;
    oracle_sql_fake::Server db;
    // Used both as the canned question and in the expected list, so the two can't drift apart.
    const std::string current = "SELECT SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA') FROM dual";
    // The prefix answers for the table, the view and the name with a database in front alike; the
    // query on app.ed_t selects one column and needs its own answer.
    db.on([](std::string_view sql) { return sql.starts_with("SELECT * FROM"); },
          text_rows({"ID", "NAME"}, {{std::string("1"), std::string("a")}}));
    db.on("SELECT id FROM app.ed_t", text_rows({"ID"}, {{std::string("1")}}));
    db.on(current, text_rows({"S"}, {{std::string("APP")}}));
    // ED_T and Ed_T differ only in case. Matching without regard to case would find two
    // candidates, so the lookup must settle on the exact upper-case name.
    db.on(oracle::objects_statement("APP"),
          text_rows({"N", "T", "R", "C"}, {{std::string("ED_T"), std::string("TABLE"), nullptr, nullptr},
                                           {std::string("ED_V"), std::string("VIEW"), nullptr, nullptr},
                                           {std::string("Ed_T"), std::string("TABLE"), nullptr, nullptr}}));
    db.on([](std::string_view sql) { return has(sql, "FROM all_tab_columns c LEFT JOIN all_col_comments"); },
          text_rows({"A", "B", "C", "D", "E", "F", "G", "H"},
                    {{std::string("ID"), std::string("NUMBER"), std::string("22"), std::string("10"), std::string("0"),
                      std::string("N"), nullptr, nullptr},
                     {std::string("NAME"), std::string("VARCHAR2"), std::string("30"), nullptr, nullptr,
                      std::string("Y"), nullptr, nullptr}}));
    // The constraint of type P on ID is what makes ID the key in the targets expected below.
    db.on([](std::string_view sql) { return has(sql, "FROM all_constraints c LEFT JOIN"); },
          text_rows({"A", "B", "C", "D", "E", "F", "G", "H"},
                    {{std::string("PK_T"), std::string("P"), std::string("ID"), nullptr, nullptr, nullptr, nullptr,
                      nullptr}}));
    // No index rows: the key comes from the constraint alone, yet the statement is still sent and
    // appears in read_table.
    db.on([](std::string_view sql) { return has(sql, "FROM all_indexes i"); }, text_rows({"A", "B", "C", "D", "E"}, {}));

    // The port is taken by value, so it lives in the coroutine's own frame while the session is
    // being opened.
    auto task = [](std::uint16_t port) -> asio::awaitable<SessionHandle> {
        auto s = co_await oracle_testing::session(port);
        co_return std::make_shared<Session>(Session::Engine{Session::Oracle{std::move(s)}});
    };
    auto opened = rt::block_on(runtime, task(db.port()));
    ASSERT_TRUE(opened) << opened.error();
    SessionHandle session = *opened;
    std::size_t seen = 0;
    auto sent = [&] {
        auto all = db.sql();
        // Texts A, A, B come out as A, B. Since `out` starts empty on each call, the first new
        // text is kept whatever the previous call ended with.
        std::vector<std::string> out;
        // A cursor's text comes again with each fetch: count each change.
        for (std::size_t i = seen; i < all.size(); ++i)
            if (out.empty() || out.back() != all[i]) out.push_back(all[i]);
        // Moves past the repeated texts too, so the index stays in step with the fake's full list.
        seen = all.size();
        return out;
    };

    const Dialect d = Dialect::Oracle;
    const std::string t = d.qualified("APP", "ED_T");
    const std::string key = " [" + d.quote_ident("ID") + "@0 ]";
    // The order in which a table is read after its schema is known: listing, columns, constraints,
    // indexes.
    const std::vector<std::string> read_table = {oracle::objects_statement("APP"),
                                                 oracle::columns_statement("APP", "ED_T", true),
                                                 oracle::constraints_statement("APP", "ED_T", true),
                                                 oracle::indexes_statement("APP", "ED_T", true)};
    // Puts the questions about the session in front of the table's reads: the current schema for a
    // bare name, nothing when the schema is written. A name with a third part in front is refused
    // from its text alone, so that case expects no statement at all.
    auto with_schema = [&](std::vector<std::string> first) {
        first.insert(first.end(), read_table.begin(), read_table.end());
        return first;
    };
    // Unquoted names are upper case: ed_t is ED_T, not Ed_T.
    check(runtime, session,
          {
              {"SELECT * FROM ed_t", {t + " " + d.quote_ident("ID") + key, t + " " + d.quote_ident("NAME") + key},
               with_schema({current})},
              {"SELECT id FROM app.ed_t", {t + " " + d.quote_ident("ID") + key}, with_schema({})},
              {"SELECT * FROM ed_v", {kView, kView}, {current, oracle::objects_statement("APP")}},
              {"SELECT * FROM x.app.ed_t", {kOther, kOther}, {}},
          },
          sent);
    // Looks at what the fake recorded over the whole run, including the login, which the per-case
    // checks don't cover.
    EXPECT_EQ(db.failures(), std::vector<std::string>{});
}

// ---- Snowflake ----

TEST(EditableRemote, Snowflake) {
    using namespace sftest;
    rt::Runtime runtime;
    fake::SqlApi api;
    // Exact texts are looked up here first; the handler below tries its fragments only when this
    // finds nothing.
    std::map<std::string, fake::Reply> answers;
    auto text = [](std::string v) { return ok(result({{"X", "text"}}, Json::array({Json::array({v})}))); };
    answers["SELECT 1"] = one_row();
    // The names are upper case, as Snowflake folds unquoted ones, so db.public.ed_t in a query
    // must resolve to DB and PUBLIC.
    answers["SELECT CURRENT_DATABASE()"] = text("DB");
    answers["SELECT CURRENT_SCHEMA()"] = text("PUBLIC");
    const Cols rows_cols = {{"ID", "fixed"}, {"NAME", "text"}};
    const auto one = ok(result(rows_cols, Json::array({Json::array({"1", "a"})})));
    for (auto q : {"SELECT * FROM ed_t", "SELECT * FROM db.public.ed_t", "SELECT * FROM other.public.ed_t",
                   "SELECT * FROM ed_v"})
        answers[q] = one;
    api.on([&](const fake::Recorded& r) {
        const std::string sql = statement_of(r);
        if (auto it = answers.find(sql); it != answers.end()) return it->second;
        if (has(sql, "FROM information_schema.tables WHERE table_schema = 'PUBLIC'"))
            return ok(result({{"TABLE_NAME", "text"}, {"TABLE_TYPE", "text"}, {"ROW_COUNT", "fixed"}, {"COMMENT", "text"}},
                             Json::array({Json::array({"ED_T", "BASE TABLE", "1", nullptr}),
                                          Json::array({"ED_V", "VIEW", nullptr, nullptr})})));
        if (has(sql, "FROM information_schema.columns WHERE table_schema = 'PUBLIC' AND table_name = 'ED_T'"))
            return ok(result({{"COLUMN_NAME", "text"}, {"DATA_TYPE", "text"}, {"IS_NULLABLE", "text"}},
                             Json::array({Json::array({"ID", "NUMBER", "NO"}), Json::array({"NAME", "TEXT", "YES"})})));
        if (sql.starts_with("SHOW PRIMARY KEYS IN TABLE "))
            return ok(result({{"constraint_name", "text"}, {"COLUMN_NAME", "text"}, {"key_sequence", "fixed"}},
                             Json::array({Json::array({"PK1", "ID", "1"})})));
        // An unknown statement gets an SQL error rather than an empty success, so it can't pass
        // for a catalog that has no rows.
        return fake::Reply{422, R"({"message":"no canned answer","sqlState":"42000"})"};
    });
    auto opened = rt::block_on(runtime, db::open(record(api), "DB"));
    ASSERT_TRUE(opened && *opened);
    auto session = std::make_shared<Session>(std::move(**opened));
    // Drops the requests made while opening, so the cases start from an empty record.
    api.forget();
    auto sent = [&] {
        std::vector<std::string> out;
        for (const auto& r : api.requests())
            if (auto s = statement_of(r); !s.empty()) out.push_back(s);
        api.forget();
        return out;
    };

    const Dialect d = Dialect::Snowflake;
    const std::string t = d.quote_ident("DB") + "." + d.qualified("PUBLIC", "ED_T");
    const std::string key = " [" + d.quote_ident("ID") + "@0 ]";
    // Shared by both spellings of the table. The comparison c.want == want further down also uses
    // it to tell the table cases from the refusals.
    const std::vector<std::string> want = {t + " " + d.quote_ident("ID") + key, t + " " + d.quote_ident("NAME") + key};
    // Unlike for the other engines, `sent` lists only the questions about the session, not the
    // catalog reads after them, which is why check() isn't used here.
    for (const auto& c : std::vector<Case>{
             {"SELECT * FROM ed_t", want, {"SELECT CURRENT_DATABASE()", "SELECT CURRENT_SCHEMA()"}},
             {"SELECT * FROM db.public.ed_t", want, {"SELECT CURRENT_DATABASE()"}},
             {"SELECT * FROM other.public.ed_t", {kOther, kOther}, {"SELECT CURRENT_DATABASE()"}},
             {"SELECT * FROM ed_v", {kView, kView}, {"SELECT CURRENT_DATABASE()", "SELECT CURRENT_SCHEMA()"}},
         }) {
        sent();
        auto r = rt::block_on(runtime, db::run_query_editable(session, c.sql, 100));
        ASSERT_TRUE(r && *r && (*r)->result) << c.sql;
        EXPECT_EQ(describe(*(*r)->result), c.want) << c.sql;
        // The session's own questions come first, in order; then the
        // listing of the schema and, for a table, its details.
        auto got = sent();
        // Must stop the test when it fails: the iterators below step 1 + c.sent.size() past
        // begin(), which would run off a shorter list.
        ASSERT_GE(got.size(), 1 + c.sent.size()) << c.sql;
        EXPECT_EQ(got.front(), c.sql);
        EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.begin() + 1 + static_cast<std::ptrdiff_t>(c.sent.size())),
                  c.sent)
            << c.sql;
        const std::vector<std::string> rest(got.begin() + 1 + static_cast<std::ptrdiff_t>(c.sent.size()), got.end());
        // For a table only the listing has a fixed place, first. The primary key statement may
        // stand anywhere after it, so other detail reads can be added or reordered.
        if (c.want == want) {
            ASSERT_FALSE(rest.empty()) << c.sql;
            EXPECT_TRUE(has(rest[0], "FROM information_schema.tables WHERE table_schema = 'PUBLIC'")) << rest[0];
            EXPECT_TRUE(std::any_of(rest.begin(), rest.end(), [](const std::string& s) {
                return s == "SHOW PRIMARY KEYS IN TABLE DB.PUBLIC.ED_T";
            })) << c.sql;
        } else if (c.want.front() == kView) {
            // The listing already says it is a view, so no details are read.
            EXPECT_EQ(rest.size(), 1u) << c.sql;
        } else {
            // The other database is recognised from the current one's name alone; its schema is
            // never listed.
            EXPECT_TRUE(rest.empty()) << c.sql;
        }
    }
}

}  // namespace
