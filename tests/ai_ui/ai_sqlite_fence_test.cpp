// The assistant on a SQLite database: its console's session reaches that
// database and no other file, even once the user said "Run"; the user's own
// consoles on the connection are not fenced.
#include <gtest/gtest.h>

#include <filesystem>

#include "ai.h"
#include "app/ai_glue.h"
#include "console/console_testing.h"
#include "support/fake_ai.h"

namespace {

using console_test::Program;

const std::string kFenceKey = "sk-lite-fence";

TEST(AiSqliteFence, TheAssistantsConsoleReachesOnlyItsDatabase) {
    Program p;
    fake::SqlApi provider;
    provider.on(fake::ai::keyed(fake::ai::Kind::Messages, kFenceKey, [](const fake::Recorded&) {
        return fake::ai::message(R"([{"type":"text","text":"Done here."}])", R"("end_turn")");
    }));
    const std::string engine_id = "engine-lite";
    settings::AiEngine e = settings::AiEngine::make(settings::Provider::Anthropic);
    e.id = engine_id;
    e.base_url = provider.base();
    e.api_key = kFenceKey;
    auto& a = p.a();
    a.settings->ai.engines = {e};
    a.ai_state->sync(a.settings->ai.engines);
    // The user says "Run" to every question.
    a.dialogs.set_answerer([](const platform::MessageDialog&) -> std::optional<int> { return 1; });

    config::ConnectionConfig lite;
    lite.id = "lite-fence";
    lite.name = "lite fence";
    lite.driver = config::Driver::Sqlite;
    lite.path = (p.dir / "own.sqlite").string();
    lite.create_if_missing = true;
    a.hosts.push_back(app::Host{lite});
    std::size_t c = a.ai_console(engine_id, false);
    a.tabs[c].conn_id = lite.id;
    a.tabs[c].database = "";
    ai::Chat& chat = *a.ai_state->find(engine_id);

    auto run_sql = [&](const std::string& id, const std::string& sql) {
        ai::ToolUse call{id, "run_sql", ai::Json{{"sql", sql}}};
        ai::Turn reply;
        reply.role = ai::Role::Assistant;
        reply.blocks.push_back(call);
        chat.turns.push_back(std::move(reply));
        chat.busy = ai::busy::Tools{{call}, {}, std::nullopt};
        EXPECT_TRUE(p.pump([&] { return std::holds_alternative<ai::busy::Idle>(chat.busy); }));
        for (auto t = chat.turns.rbegin(); t != chat.turns.rend(); ++t)
            for (auto& b : t->blocks)
                if (auto* r = std::get_if<ai::ToolResult>(&b)) return *r;
        return ai::ToolResult{};
    };

    const std::string made = (p.dir / "made.sqlite").string();
    for (const std::string& sql : {"ATTACH '" + made + "' AS k; CREATE TABLE k.t(x)", "VACUUM INTO '" + made + "'",
                                   std::string("select fts3_tokenizer('simple')")}) {
        SCOPED_TRACE(sql);
        auto r = run_sql("q-" + sql, sql);
        EXPECT_TRUE(r.is_error) << r.content;
        EXPECT_TRUE(r.content.find("this session reaches only its own database") != std::string::npos ||
                    r.content.find("not authorized") != std::string::npos)
            << r.content;
        EXPECT_FALSE(std::filesystem::exists(made));
    }
    auto changed = run_sql("q-own", "create table t(x); insert into t values (1)");
    EXPECT_FALSE(changed.is_error) << changed.content;

    // Explain and Dry Run on the assistant's console open the fenced session
    // too, and the pool never hands the next Run an unfenced one.
    a.explain_now(c, "SELECT 1", false);
    EXPECT_TRUE(p.pump([&] { return !a.tabs[c].running; }));
    auto after_explain = run_sql("q-explained", "ATTACH '" + made + "' AS k; CREATE TABLE k.t(x)");
    EXPECT_TRUE(after_explain.is_error) << after_explain.content;
    EXPECT_FALSE(std::filesystem::exists(made));
    a.dry_run_sql(c, "INSERT INTO t SELECT hex(fts3_tokenizer('simple'))");
    EXPECT_TRUE(p.pump([&] { return !a.tabs[c].running; }));
    ASSERT_TRUE(a.tabs[c].dry_report.has_value());
    EXPECT_FALSE(*a.tabs[c].dry_report) << "the dry run read the tokenizer's address";

    // The user's own console on the same connection attaches as before.
    std::size_t mine = a.new_tab(lite.id, "", "mine", {});
    p.run(mine, "ATTACH '" + made + "' AS k; CREATE TABLE k.t(x)");
    EXPECT_TRUE(std::filesystem::exists(made));
}

}  // namespace
