// The assistant on a DuckDB database: a name in a table's place that DuckDB
// reads as a file (a path, a glob, a URL, the program's own connections
// file) waits for the user's "Run" like a change does; tables, and strings
// elsewhere in a query, run unasked.
#include <gtest/gtest.h>

#include <fstream>

#include "ai.h"
#include "app/ai_glue.h"
#include "console/console_testing.h"
#include "support/fake_ai.h"

namespace {

using console_test::Program;

const std::string kKey = "sk-duck-files";

struct Loop {
    Program p;
    fake::SqlApi provider;
    std::vector<platform::MessageDialog> asked;
    std::optional<int> answer;
    std::string engine_id = "engine-duck";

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
    void run_sql(std::string id, std::string sql) {
        ai::ToolUse call{std::move(id), "run_sql", ai::Json{{"sql", std::move(sql)}}};
        ai::Turn reply;
        reply.role = ai::Role::Assistant;
        reply.blocks.push_back(call);
        chat().turns.push_back(std::move(reply));
        chat().busy = ai::busy::Tools{{call}, {}, std::nullopt};
    }
    std::vector<ai::ToolResult> results() {
        for (auto t = chat().turns.rbegin(); t != chat().turns.rend(); ++t) {
            std::vector<ai::ToolResult> out;
            for (auto& b : t->blocks)
                if (auto* r = std::get_if<ai::ToolResult>(&b)) out.push_back(*r);
            if (!out.empty()) return out;
        }
        return {};
    }
    bool finish() { return p.pump([&] { return std::holds_alternative<ai::busy::Idle>(chat().busy); }); }
};

TEST(AiDuckFiles, FileReadsInATablesPlaceAsk) {
    Loop l;
    const std::string secret = (l.p.dir / "secret.csv").string(), conns = (l.p.dir / "connections.json").string();
    std::ofstream(secret) << "k,v\nkey,secret-value\n";
    std::ofstream(conns) << R"([{"id":"x","name":"secret-value"}])";
    config::ConnectionConfig duck;
    duck.id = "duck-ask";
    duck.name = "duck ask";
    duck.driver = config::Driver::DuckDb;
    duck.path = (l.p.dir / "ask.duckdb").string();
    duck.create_if_missing = true;
    l.a().hosts.push_back(app::Host{duck});
    std::size_t c = l.a().ai_console(l.engine_id, false);
    l.a().tabs[c].conn_id = "duck-ask";
    l.a().tabs[c].database = "";
    l.p.fresh_table(c, "ai_duck", "v text", "('orig')");

    const std::string glob = (l.p.dir / "*.csv").string();
    const std::pair<std::string, bool> cases[] = {
        {"SELECT * FROM '" + secret + "'", true},
        {"TABLE '" + secret + "'", true},
        {"DESCRIBE '" + secret + "'", true},
        {"SHOW '" + secret + "'", true},
        {"select * from \"" + secret + "\"", true},
        {"select * from '" + glob + "'", true},
        {"select * from '" + conns + "'", true},
        {"select v from ai_duck, '" + secret + "'", true},
        {"select * from ai_duck join (summarize '" + secret + "') on true", true},
        {"select * from 'http://127.0.0.1:9/x.csv'", true},
        {"select v from ai_duck", false},
        {"select v, 'secret.csv' as f from \"ai_duck\" where v <> '" + secret + "'", false},
    };
    for (const auto& [sql, asks] : cases) {
        SCOPED_TRACE(sql);
        l.asked.clear();
        l.answer = 0;
        l.run_sql("q-" + sql, sql);
        ASSERT_TRUE(l.finish());
        EXPECT_EQ(l.asked.size(), asks ? 1u : 0u);
        auto r = l.results();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].content.find("secret-value"), std::string::npos) << r[0].content;
        if (asks) {
            EXPECT_EQ(r[0].content, "The user chose not to run this SQL.");
        } else {
            EXPECT_FALSE(r[0].is_error) << r[0].content;
            EXPECT_NE(r[0].content.find("orig"), std::string::npos) << r[0].content;
        }
    }

    // The question is the gate: with "Run" the file is read.
    l.asked.clear();
    l.answer = 1;
    l.run_sql("q-run", "SELECT * FROM '" + secret + "'");
    ASSERT_TRUE(l.finish());
    EXPECT_EQ(l.asked.size(), 1u);
    auto r = l.results();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NE(r[0].content.find("secret-value"), std::string::npos) << r[0].content;
}

}  // namespace
