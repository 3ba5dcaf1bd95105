// The chats: one per enabled engine, Stop, the prompt history.
#include <gtest/gtest.h>

#include "ai.h"

namespace {

ai::AiEngine engine(const char* id, bool enabled = true) {
    auto e = ai::AiEngine::make(ai::Provider::OpenAi);
    e.id = id;
    e.enabled = enabled;
    return e;
}

std::vector<std::string> ids(const ai::AiState& s) {
    std::vector<std::string> out;
    for (auto& c : s.chats) out.push_back(c.engine_id);
    return out;
}

TEST(AiChats, FollowTheEnabledEngines) {
    ai::AiState s;
    s.sync({engine("a"), engine("b"), engine("c", false)});
    EXPECT_EQ(ids(s), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(s.active, "a");
    s.find("b")->turns.push_back(ai::Turn::user_text("keep me"));
    s.active = "a";

    // Reordered: the tabs follow and keep their conversations.
    s.sync({engine("c"), engine("b"), engine("a")});
    EXPECT_EQ(ids(s), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(s.find("b")->turns.size(), 1u);
    EXPECT_EQ(s.active, "a");

    // Disabled and enabled again: a new, empty chat. The selected tab's engine gone: the first one.
    s.sync({engine("b", false), engine("c")});
    EXPECT_EQ(s.active, "c");
    s.sync({engine("b"), engine("c")});
    EXPECT_EQ(ids(s), (std::vector<std::string>{"b", "c"}));
    EXPECT_TRUE(s.find("b")->turns.empty());
    EXPECT_EQ(s.active, "c");
    s.sync({});
    EXPECT_TRUE(s.chats.empty());
    EXPECT_EQ(s.active, "");
}

TEST(AiChats, StopAnswersEveryOpenCall) {
    auto call = [](const char* id) { return ai::ToolUse{id, "run_sql", ai::Json::object()}; };
    struct Case {
        const char* name;
        ai::Busy busy;
        std::vector<std::string> answered;  // tool_use_id:content of the appended turn; none: no turn
        bool turn;
    };
    const std::vector<Case> cases = {
        {"idle", ai::busy::Idle{}, {}, false},
        {"waiting", ai::busy::Waiting{}, {}, false},
        {"nothing left", ai::busy::Tools{}, {}, true},
        {"one running, two queued",
         ai::busy::Tools{{call("q1"), call("q2")}, {ai::ToolResult{"done", "1 row", false}}, "run"},
         {"done:1 row", "run:Stopped by the user.", "q1:Stopped by the user.", "q2:Stopped by the user."},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ai::Chat chat{.engine_id = "a"};
        chat.busy = c.busy;
        chat.generation = 4;
        chat.stop();
        EXPECT_EQ(chat.generation, 5u);
        EXPECT_TRUE(std::holds_alternative<ai::busy::Idle>(chat.busy));
        EXPECT_EQ(chat.note, "Stopped.");
        ASSERT_EQ(chat.turns.size(), c.turn ? 1u : 0u);
        if (!c.turn) continue;
        EXPECT_EQ(chat.turns[0].role, ai::Role::User);
        std::vector<std::string> got;
        for (auto& b : chat.turns[0].blocks) {
            auto& r = std::get<ai::ToolResult>(b);
            got.push_back(r.tool_use_id + ":" + r.content);
            EXPECT_EQ(r.is_error, r.content == "Stopped by the user.");
        }
        EXPECT_EQ(got, c.answered);
    }
}

TEST(AiChats, HistoryAndTurns) {
    ai::Chat chat;
    chat.saved_input = "typing";
    for (const char* p : {"a", "a", "b", "a"}) chat.remember(p);
    EXPECT_EQ(chat.history, (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_FALSE(chat.saved_input);

    ai::Turn t;
    t.role = ai::Role::Assistant;
    t.blocks = {ai::Text{"x"}, ai::ToolUse{"1", "get_console", {}}, ai::ToolResult{"0", "", false},
                ai::ToolUse{"2", "run_sql", ai::Json{{"sql", "select 1"}}}};
    auto uses = t.tool_uses();
    ASSERT_EQ(uses.size(), 2u);
    EXPECT_EQ(uses[1], (ai::ToolUse{"2", "run_sql", ai::Json{{"sql", "select 1"}}}));
    EXPECT_EQ(ai::Turn::user_text("hi"), (ai::Turn{{ai::Text{"hi"}}, std::nullopt, ai::Role::User}));
}

}  // namespace
