// The assistant's tool loop in the application: tool calls run against the
// PostgreSQL peer through the chat's console, their results go back to a
// fake provider, and SQL that changes data waits for the user's "Run".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ai.h"
#include "app/ai_glue.h"
#include "complete.h"
#include "console/console_testing.h"
#include "support/fake_ai.h"

namespace {

using console_test::Program;
using namespace std::chrono_literals;

const std::string kKey = "sk-loop-test";

ai::ToolUse call(std::string id, std::string name, ai::Json input = ai::Json::object()) {
    return ai::ToolUse{std::move(id), std::move(name), std::move(input)};
}

struct Loop {
    Program p;
    fake::SqlApi provider;
    std::vector<platform::MessageDialog> asked;
    std::optional<int> answer;  // none: leave the question open
    std::string engine_id = "engine-loop";

    Loop() {
        provider.on(fake::ai::keyed(fake::ai::Kind::Messages, kKey, [](const fake::Recorded&) {
            return fake::ai::message(R"([{"type":"text","text":"Done here."}])", R"("end_turn")");
        }));
        settings::AiEngine e = settings::AiEngine::make(settings::Provider::Anthropic);
        e.id = engine_id;
        e.base_url = provider.base();
        e.api_key = kKey;
        a().settings->ai.engines = {e};
        a().ai_state->sync(a().settings->ai.engines);
        a().dialogs.set_answerer([this](const platform::MessageDialog& d) -> std::optional<int> {
            asked.push_back(d);
            return answer;
        });
    }
    app::QuilvaneApp& a() { return p.a(); }
    ai::Chat& chat() { return *a().ai_state->find(engine_id); }
    // Puts the calls in the chat as a reply asking for them would.
    void tools(std::vector<ai::ToolUse> calls) {
        ai::Turn reply;
        reply.role = ai::Role::Assistant;
        for (auto& c : calls) reply.blocks.push_back(c);
        chat().turns.push_back(std::move(reply));
        chat().busy = ai::busy::Tools{std::move(calls), {}, std::nullopt};
    }
    bool running_tools() { return std::holds_alternative<ai::busy::Tools>(chat().busy); }
    // The results the loop sent back: the last user turn of tool results.
    std::vector<ai::ToolResult> results() {
        for (auto t = chat().turns.rbegin(); t != chat().turns.rend(); ++t) {
            std::vector<ai::ToolResult> out;
            for (auto& b : t->blocks)
                if (auto* r = std::get_if<ai::ToolResult>(&b)) out.push_back(*r);
            if (!out.empty()) return out;
        }
        return {};
    }
    // Until the results went back and the model's answer came.
    bool finish() { return p.pump([&] { return std::holds_alternative<ai::busy::Idle>(chat().busy); }); }
    std::size_t console() { return a().ai_console(engine_id, false); }
    // The chat's console, on that connection's own database.
    std::size_t console_on(const std::string& conn_id) {
        std::size_t c = console();
        a().tabs[c].conn_id = conn_id;
        a().tabs[c].database = a().find_host(conn_id)->config.database;
        return c;
    }
};

TEST(AiLoop, ResultsInOrderUnknownToolAndTargetAndConsole) {
    Loop l;
    l.p.add("postgres", config::Driver::Postgres, "pg-loop").config.name = "  Sales DB  ";
    l.tools({call("t1", "set_target", {{"connection", "sales db"}, {"database", "postgres"}}),
             call("t2", "frobnicate"),
             call("t3", "get_console"),
             call("t4", "set_target", {{"connection", "nowhere"}}),
             call("t5", "run_sql", {{"sql", 5}})});
    l.a().ai_step();
    auto r = l.results();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].tool_use_id, "t1");
    EXPECT_EQ(r[0].content, "The console now targets   Sales DB   \u203A postgres.");
    EXPECT_FALSE(r[0].is_error);
    EXPECT_EQ(r[1].content, "Unknown tool \u201Cfrobnicate\u201D.");
    EXPECT_TRUE(r[1].is_error);
    auto console = ai::Json::parse(r[2].content);
    EXPECT_EQ(console["connection"], "  Sales DB  ");
    EXPECT_EQ(console["dialect"], "Postgres");
    EXPECT_EQ(console["database"], "postgres");
    const auto& all = console["available_connections"];
    ASSERT_EQ(all.size(), l.a().hosts.size());
    EXPECT_EQ(all.back()["name"], "  Sales DB  ");
    EXPECT_EQ(all.back()["databases"], ai::Json::array({l.a().hosts.back().config.default_database()}));
    std::vector<std::string> keys;
    for (auto& [k, v] : console.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"connection", "dialect", "database", "sql", "available_connections"}));
    EXPECT_EQ(r[3].content, "No connection named \u201Cnowhere\u201D.");
    EXPECT_EQ(r[4].content, "Missing \"sql\".");
    // All results went back to the model together.
    EXPECT_TRUE(std::holds_alternative<ai::busy::Waiting>(l.chat().busy));
    ASSERT_TRUE(l.provider.wait_for(1));
    auto sent = ai::Json::parse(l.provider.requests()[0].body)["messages"].back()["content"];
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[1]["tool_use_id"], "t2");
    EXPECT_EQ(sent[1]["is_error"], true);
}

TEST(AiLoop, ConsoleWithoutConnectionAndSchemaAfterCatalogLoads) {
    Loop l;
    l.a().tabs[l.console()].conn_id.clear();
    l.tools({call("c1", "get_console"), call("s1", "get_schema")});
    l.a().ai_step();
    auto r = l.results();
    ASSERT_EQ(r.size(), 2u);
    auto console = ai::Json::parse(r[0].content);
    EXPECT_TRUE(console["connection"].is_null());
    EXPECT_TRUE(console["dialect"].is_null());
    EXPECT_EQ(r[1].content, "The console has no connection. Use set_target first.");

    // With a connection, get_schema waits for the catalog, then answers.
    l.p.add("postgres", config::Driver::Postgres, "pg-schema");
    std::size_t c = l.console_on("pg-schema");
    l.p.fresh_table(c, "public.ai_schema_probe", "id int, label text", "(1, 'a')");
    ASSERT_TRUE(l.finish());
    l.tools({call("s2", "get_schema", {{"schema", "PUBLIC"}})});
    l.a().ai_step();
    EXPECT_TRUE(l.running_tools()) << "answered before the catalog loaded";
    ASSERT_TRUE(l.finish());
    r = l.results();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(r[0].is_error) << r[0].content;
    EXPECT_TRUE(r[0].content.starts_with("Dialect: Postgres. Schemas: ")) << r[0].content;
    EXPECT_NE(r[0].content.find("public.ai_schema_probe: id integer, label text\n"), std::string::npos) << r[0].content;

    // A catalog that fails to load gives its text as an error.
    l.a().tabs[c].database = "no_such_db_for_ai";
    l.tools({call("s3", "get_schema")});
    ASSERT_TRUE(l.finish());
    r = l.results();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].is_error);
    EXPECT_NE(r[0].content.find("no_such_db_for_ai"), std::string::npos) << r[0].content;
}

TEST(AiLoop, FileToolRunsOnTheBlockingPool) {
    Loop l;
    std::filesystem::path shared = l.p.dir / "shared";
    std::filesystem::create_directories(shared);
    std::ofstream(shared / "notes.txt") << "hello";
    l.a().settings->ai.shared_folders = {{shared.string(), false}};
    l.a().save_settings();
    l.tools({call("f1", "list_directory", {{"path", shared.string()}})});
    l.a().ai_step();
    EXPECT_TRUE(l.running_tools()) << "a file tool answered inside the frame";
    ASSERT_TRUE(l.finish());
    auto r = l.results();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(r[0].is_error) << r[0].content;
    EXPECT_NE(r[0].content.find("notes.txt"), std::string::npos) << r[0].content;
}

TEST(AiLoop, StopWhileRunSqlIsPendingSendsNothingMore) {
    Loop l;
    l.p.add("postgres", config::Driver::Postgres, "pg-stop");
    l.console_on("pg-stop");
    // The statement waits on a lock another console holds until after the
    // stop, however slow the machine is.
    const std::size_t holder = l.p.console("pg-stop");
    l.p.fresh_table(holder, "ai_stop_t", "v int", "(1)");
    l.p.run(holder, "begin; lock table ai_stop_t in access exclusive mode");
    l.tools({call("r1", "run_sql", {{"sql", "select v from ai_stop_t"}}), call("r2", "get_console")});
    l.a().ai_step();
    std::size_t c = l.console();
    ASSERT_TRUE(l.a().tabs[c].running);
    l.a().ai_step();
    EXPECT_TRUE(l.running_tools());
    l.chat().stop();
    l.p.run(holder, "rollback");
    ASSERT_TRUE(l.p.pump([&] { return !l.a().tabs[c].running; }));
    l.p.frame();
    l.p.frame();
    EXPECT_TRUE(l.provider.requests().empty());
    auto r = l.results();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].content, "Stopped by the user.");
    EXPECT_EQ(l.chat().note, "Stopped.");
}

// ---- questions before SQL runs ----

struct Asked {
    const char* what;
    bool confirm_sql;
    std::string sql;
    std::optional<int> answer;  // 0 Don't Run, 1 Run
    bool asks;
    std::string result_starts;
    bool is_error;
    std::string value_after;
};

TEST(AiLoop, WhichStatementsAsk) {
    const Asked cases[] = {
        {"update, confirm off, Don't Run", false, "update ai_ask set v = 'changed'", 0, true,
         "The user chose not to run this SQL.", true, "orig"},
        {"update, confirm off, Run", false, "update ai_ask set v = 'changed'", 1, true, "1 row(s) affected", false, "changed"},
        {"select runs unasked", false, "select v from ai_ask", std::nullopt, false, "1 row\nv\norig", false, "orig"},
        {"select asks with confirm on", true, "select v from ai_ask", 0, true, "The user chose not to run this SQL.",
         true, "orig"},
        {"a CTE that deletes asks", false, "with d as (delete from ai_ask returning 1) select 1", 0, true,
         "The user chose not to run this SQL.", true, "orig"},
    };
    for (const Asked& k : cases) {
        SCOPED_TRACE(k.what);
        Loop l;
        l.p.add("postgres", config::Driver::Postgres, "pg-ask");
        std::size_t c = l.console_on("pg-ask");
        l.p.fresh_table(c, "ai_ask", "v text", "('orig')");
        l.a().settings->ai.confirm_sql = k.confirm_sql;
        l.answer = k.answer;
        l.tools({call("q1", "run_sql", {{"sql", k.sql}})});
        ASSERT_TRUE(l.finish());
        EXPECT_EQ(l.asked.size(), k.asks ? 1u : 0u);
        if (k.asks && !l.asked.empty()) {
            EXPECT_EQ(l.asked[0].title, "Run SQL from the AI?");
            EXPECT_EQ(l.asked[0].buttons, (std::vector<std::string>{"Don't Run", "Run"}));
        }
        auto r = l.results();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_TRUE(r[0].content.starts_with(k.result_starts)) << r[0].content;
        EXPECT_EQ(r[0].is_error, k.is_error);
        l.p.run(c, "select v from ai_ask");
        EXPECT_EQ(l.p.first_cell(c), k.value_after);
    }
}

// Queries whose functions have effects pass the word check; each asks, and
// after "Don't Run" the sequence, the table and the session are as before.
// Queries calling only built-ins that read run unasked.
struct Calls {
    const char* peer;
    config::Driver driver;
    std::vector<std::string> setup;
    std::string state;  // the sequence's value and the table's rows
    std::vector<std::pair<std::string, bool>> cases;  // statement, asks
};

TEST(AiLoop, QueriesCallingFunctionsWithEffectsAsk) {
    const Calls engines[] = {
        {"postgres",
         config::Driver::Postgres,
         {"drop sequence if exists ai_seq", "create sequence ai_seq",
          "create or replace function ai_wipe() returns int language sql as $$ delete from ai_fx; select 1 $$"},
         "select (select last_value from ai_seq) || '/' || (select count(*) from ai_fx) || '/' || "
         "coalesce(current_setting('ai.mark', true), '')",
         {{"select setval('ai_seq', 99)", true},
          {"select lo_unlink(12345)", true},
          {"select pg_terminate_backend(pg_backend_pid())", true},
          {"select ai_wipe()", true},
          {"select set_config('ai.mark', 'set', false)", true},
          {"select public.lower('X')", true},
          {"select count(*), lower(max(v)), pg_catalog.upper(min(v)) from ai_fx", false},
          {"with x(a) as (select v from ai_fx) select a::varchar(10), now() from x where a in ('orig')", false}}},
        {"mariadb",
         config::Driver::MariaDb,
         {"drop sequence if exists ai_seq", "create sequence ai_seq", "drop function if exists ai_wipe",
          "create function ai_wipe() returns int modifies sql data begin delete from ai_fx; return 1; end"},
         "select concat(next_not_cached_value, '/', (select count(*) from ai_fx), '/', is_free_lock('ai')) from ai_seq",
         {{"SELECT SETVAL(ai_seq, 99)", true},
          {"SELECT NEXT VALUE FOR ai_seq", true},
          {"SELECT ai_wipe()", true},
          {"SELECT GET_LOCK('ai', 0)", true},
          {"SELECT count(*), ifnull(max(v), ''), date_format(now(), '%Y') FROM ai_fx", false}}},
    };
    for (const Calls& e : engines) {
        SCOPED_TRACE(e.peer);
        Loop l;
        l.p.add(e.peer, e.driver, "ask-calls");
        std::size_t c = l.console_on("ask-calls");
        l.p.fresh_table(c, "ai_fx", "v text", "('orig')");
        for (auto& sql : e.setup) l.p.run(c, sql);
        l.p.run(c, e.state);
        const std::string before = l.p.first_cell(c);
        for (auto& [sql, asks] : e.cases) {
            SCOPED_TRACE(sql);
            l.asked.clear();
            l.answer = 0;
            l.tools({call("q-" + sql, "run_sql", {{"sql", sql}})});
            ASSERT_TRUE(l.finish());
            EXPECT_EQ(l.asked.size(), asks ? 1u : 0u);
            auto r = l.results();
            ASSERT_EQ(r.size(), 1u);
            if (asks) EXPECT_EQ(r[0].content, "The user chose not to run this SQL.");
            else EXPECT_FALSE(r[0].is_error) << r[0].content;
            l.p.run(c, e.state);
            EXPECT_EQ(l.p.first_cell(c), before);
        }
    }
}

TEST(AiLoop, QuestionShowsTheWholeStatementAndWaitsWhileOpen) {
    Loop l;
    l.p.add("postgres", config::Driver::Postgres, "pg-long");
    std::size_t c = l.console_on("pg-long");
    l.p.fresh_table(c, "ai_long", "v text", "('x')");
    std::string sql = "update ai_long set v = '" + std::string(5000, 'y') + "' where v = 'never'";
    l.answer.reset();
    l.tools({call("q1", "run_sql", {{"sql", sql}})});
    l.p.frame();
    l.p.frame();
    ASSERT_EQ(l.asked.size(), 1u);
    EXPECT_NE(l.asked[0].text.find(sql), std::string::npos);
    EXPECT_NE(l.asked[0].text.find(l.a().tab_target(l.a().tabs[c])), std::string::npos) << l.asked[0].text;
    // The dialog is open: the tool waits and nothing runs.
    EXPECT_TRUE(l.running_tools());
    ASSERT_EQ(l.a().dialogs.size(), 1u);
    l.a().dialogs.answer(1);
    ASSERT_TRUE(l.finish());
    EXPECT_EQ(l.results().at(0).content, "0 row(s) affected");
}

TEST(AiLoop, ProductionConnectionStillGoesThroughTheGuard) {
    Loop l;
    l.p.add("postgres", config::Driver::Postgres, "pg-prod", config::Environment::Production);
    std::size_t c = l.console_on("pg-prod");
    l.p.fresh_table(c, "ai_prod", "v text", "('orig')");
    l.answer = 1;
    l.tools({call("q1", "run_sql", {{"sql", "update ai_prod set v = 'changed'"}})});
    ASSERT_TRUE(l.finish());
    EXPECT_EQ(l.asked.size(), 1u);
    auto r = l.results();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].content.starts_with("This is a Production connection")) << r[0].content;
    ASSERT_TRUE(l.a().guard);
    l.a().answer_guard(app::GuardAnswer::Cancel);
    l.p.run(c, "select v from ai_prod");
    EXPECT_EQ(l.p.first_cell(c), "orig");
}

TEST(AiLoop, ClosedConsoleAndFailedRun) {
    Loop l;
    l.p.add("postgres", config::Driver::Postgres, "pg-closed").config.name = "Closed PG";
    l.console_on("pg-closed");
    l.tools({call("r1", "run_sql", {{"sql", "select pg_sleep(1)"}})});
    l.a().ai_step();
    l.a().close_tab(l.console());
    ASSERT_TRUE(l.finish());
    EXPECT_EQ(l.results().at(0).content, "The console was closed before the query finished.");

    // The next call opens a fresh console for the chat.
    l.tools({call("r2", "set_target", {{"connection", "closed pg"}}), call("r3", "run_sql", {{"sql", "select * from no_such_table_here"}})});
    ASSERT_TRUE(l.finish());
    auto r = l.results();
    EXPECT_TRUE(r.at(1).is_error);
    EXPECT_NE(r[1].content.find("no_such_table_here"), std::string::npos) << r[0].content;
}

// ---- what the model is told ----

db::ResultSet rows_of(std::size_t n, std::vector<std::string> cols = {"a", "b"}) {
    db::ResultSet rs;
    rs.columns = cols;
    rs.rows = db::Rows(cols.size());
    for (std::size_t i = 0; i < n; ++i) rs.rows.push_row({std::to_string(i), std::nullopt});
    return rs;
}

TEST(AiLoop, SummariesOfRunsAndCatalogs) {
    struct Case {
        const char* what;
        app::QueryTab tab;
        std::string want_start;
        std::optional<std::string> want_end;
        bool is_error = false;
    };
    auto with = [](db::QueryOutcome o) {
        app::QueryTab t;
        t.outcome = std::move(o);
        return t;
    };
    auto one_cell = [&](std::string v) {
        db::ResultSet rs;
        rs.columns = {"c"};
        rs.rows = db::Rows(1);
        rs.rows.push_row({std::string_view(v)});
        return with({{}, {}, std::move(rs)});
    };
    db::ResultSet more = rows_of(5);
    more.more = true;
    db::ResultSet wide;
    wide.columns = {"w"};
    wide.rows = db::Rows(1);
    for (int i = 0; i < 100; ++i) wide.rows.push_row({std::string_view(std::string(250, 'x'))});
    app::QueryTab failed;
    failed.message = "relation does not exist";
    std::vector<Case> cases = {
        {"1 row", with({{}, {}, rows_of(1)}), "1 row\na\tb\n0\tNULL", std::nullopt},
        {"0 rows", with({{}, {}, rows_of(0)}), "0 rows\na\tb", "0 rows\na\tb"},
        {"101 rows", with({{}, {}, rows_of(101)}), "101 rows, first 100 shown\n", "\n99\tNULL"},
        {"more available", with({{}, {}, std::move(more)}), "5 rows (more available)\n", std::nullopt},
        {"201 characters", one_cell(std::string(201, 'z')), "1 row\nc\n" + std::string(200, 'z') + "\u2026",
         std::string(200, 'z') + "\u2026"},
        {"tabs and breaks", one_cell("a\tb\nc\rd"), "1 row\nc\na b c d", std::nullopt},
        {"Done. with notices", with({{}, {"careful"}, std::nullopt}), "Done.\nNOTICE: careful", "NOTICE: careful"},
        {"status line", with({{"UPDATE 3"}, {}, std::nullopt}), "UPDATE 3", "UPDATE 3"},
        {"20,000-byte cut", with({{}, {}, std::move(wide)}), "100 rows\nw\n", "\u2026 (output truncated)"},
        {"no outcome", app::QueryTab{}, "The query produced no result.", std::nullopt},
        {"run message", failed, "relation does not exist", std::nullopt, true},
    };
    for (auto& c : cases) {
        auto [text, error] = app::summarize_run(c.tab);
        EXPECT_TRUE(text.starts_with(c.want_start)) << c.what << ": " << text.substr(0, 300);
        if (c.want_end) EXPECT_TRUE(text.ends_with(*c.want_end)) << c.what << ": ..." << text.substr(text.size() - std::min<std::size_t>(text.size(), 200));
        EXPECT_EQ(error, c.is_error) << c.what;
    }
    // The cut comes after the first row line that reaches 20,000 bytes.
    auto [wide_text, e] = app::summarize_run(cases[8].tab);
    const std::size_t lines = std::count(wide_text.begin(), wide_text.end(), '\n');
    EXPECT_LT(lines, 101u);
    EXPECT_GE(wide_text.size(), 20000u);

    complete::Catalog cat;
    cat.dialect = Dialect::Postgres;
    cat.schemas = {"public", "sales"};
    cat.tables = {{"public", "t", {{"id", "int"}}, 'r'},
                  {"sales", "v", {{"id", "int"}, {"n", "text"}}, 'v'},
                  {"sales", "m", {}, 'm'},
                  {"Sales", "f", {{"x", "int"}}, 'f'}};
    EXPECT_EQ(app::describe_catalog(cat, std::nullopt),
              "Dialect: Postgres. Schemas: public, sales.\npublic.t: id int\nsales.v (view): id int, n text\n"
              "sales.m (materialized view): \nSales.f (foreign table): x int\n");
    EXPECT_EQ(app::describe_catalog(cat, "SALES"),
              "Dialect: Postgres. Schemas: public, sales.\nsales.v (view): id int, n text\nsales.m (materialized view): \n"
              "Sales.f (foreign table): x int\n");
    complete::Catalog big;
    big.dialect = Dialect::MySql;
    for (int i = 0; i < 2000; ++i) big.tables.push_back({"s", "table_" + std::to_string(i), {{"column_name", "varchar(255)"}}, 'r'});
    std::string text = app::describe_catalog(big, std::nullopt);
    EXPECT_TRUE(text.ends_with("\u2026 (more tables; ask for one schema)\n"));
    EXPECT_GT(text.size(), 40000u);
    EXPECT_LT(text.size(), 40200u);
}

}  // namespace
