// The AI panel drawn headless: its keys and buttons, the model menu's
// states, the transcript's pieces, and the AI page of the preferences.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>

#include "ai_ui.h"
#include "file_panel.h"
#include "platform/dialogs.h"
#include "support/imgui_headless.h"

namespace {

using ai::PanelAction;
namespace act = ai::action;

// Checks the AI panel, its model menu, its transcript and the AI preferences page by drawing them
// in headless ImGui frames. The tests set up plain state and settings, find drawn words by window,
// click or type at those spots, then compare the actions returned, the state changed or the words
// on screen. Nothing here carries out the panel's actions, so a test that needs their effect
// writes it into the state itself. Input shows up only through drawing, so a frame has to run
// between changing something and looking for the result.
settings::AiEngine engine(std::string id, settings::Provider p = settings::Provider::Ollama) {
    settings::AiEngine e = settings::AiEngine::make(p);
    e.id = std::move(id);
    return e;
}

// Holds one panel with everything it reads, so a test changes state or settings directly and draws
// again. The draw function captures this, so a copied or moved driver would go on drawing the
// original's members; build it in place.
struct PanelDriver {
    ui_test::Headless ui;
    ai::AiState state;
    settings::AiSettings settings;
    std::vector<PanelAction> seen;  // every frame's actions, in order
    ui_test::Draw draw = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(420, 700));
        ImGui::Begin("ai_panel", nullptr, ImGuiWindowFlags_NoSavedSettings);
        for (auto& a : ai::panel(state, settings)) seen.push_back(a);
        ImGui::End();
    };

    // The chats come from sync, so it has to run before the first one is made active; with no
    // engine enabled there is none and active is left alone. The two frames drawn here already add
    // to seen, so a count taken right after construction includes them.
    explicit PanelDriver(std::vector<settings::AiEngine> engines = {engine("e1")}) {
        settings.engines = std::move(engines);
        state.sync(settings.engines);
        if (!state.chats.empty()) state.active = state.chats[0].engine_id;
        ui.frames(2, draw);
    }
    // Throws when there is no chat, so it suits only drivers built with an enabled engine.
    ai::Chat& chat() { return state.chats.at(0); }
    // Counts over all frames since construction; seen is never cleared, so tests compare running
    // totals such as 1 and then 2.
    template <class A>
    std::size_t count() const {
        return std::count_if(seen.begin(), seen.end(), [](const PanelAction& a) { return std::holds_alternative<A>(a); });
    }
    // A failed ASSERT leaves only this helper, and the calling test carries on, so the first
    // failure reported is the one to read. The extra frame lets the panel draw what the click
    // changed.
    void click(std::string_view text) {
        auto at = ui_test::find_text(text, "ai_panel");
        ASSERT_TRUE(at) << text;
        ui.click(*at, draw);
        ui.frame(draw);
    }
    // Clicks into the prompt box, so it has the keyboard focus.
    void focus_box() {
        // The box is found by its hint, so this works only while those words are drawn; the tests
        // call it before anything is typed.
        auto at = ui_test::find_text("Enter sends", "ai_panel");
        ASSERT_TRUE(at);
        ui.click(*at, draw);
        ui.frame(draw);
    }
};

TEST(AiPanel, NothingSetUp) {
    // The empty vector is spelled out because the default argument would supply one Ollama engine.
    PanelDriver d(std::vector<settings::AiEngine>{});
    EXPECT_TRUE(ui_test::find_text("No AI is set up yet.", "ai_panel"));
    d.click("Set Up AI");
    EXPECT_EQ(d.count<act::OpenSettings>(), 1u);
    // A disabled engine has no chat either.
    settings::AiEngine off = engine("off");
    off.enabled = false;
    PanelDriver d2({off});
    EXPECT_TRUE(ui_test::find_text("No AI is set up yet.", "ai_panel"));
}

TEST(AiPanel, HeaderTabsAndBusyState) {
    settings::AiEngine a = engine("a"), b = engine("b");
    a.name = "Alpha";
    b.name = "Beta";
    PanelDriver d({a, b});
    // Only the second chat is busy, and the first is the active one, so the busy state shows up
    // once the Beta tab is clicked.
    d.state.chats[1].busy = ai::busy::Waiting{};
    d.ui.frame(d.draw);
    EXPECT_TRUE(ui_test::find_text("Alpha", "ai_panel"));
    EXPECT_TRUE(ui_test::find_text("Beta", "ai_panel"));
    d.click("Beta");
    EXPECT_EQ(d.state.active, "b");
    // Busy: Stop instead of Send and New Chat.
    EXPECT_TRUE(ui_test::find_text("Thinking", "ai_panel"));
    EXPECT_FALSE(ui_test::find_text("Send", "ai_panel"));
    EXPECT_FALSE(ui_test::find_text("NewChat", "ai_panel"));
    d.click("Stop");
    // The click only reports StopChat; the chat stays busy until the test replaces the state
    // below.
    ASSERT_EQ(d.count<act::StopChat>(), 1u);
    // An id in the last field is enough for the running label, even though both lists are empty.
    d.state.chats[1].busy = ai::busy::Tools{{}, {}, std::string("t1")};
    d.ui.frame(d.draw);
    EXPECT_TRUE(ui_test::find_text("RunningSQL", "ai_panel"));
    // A chat whose engine is gone is labelled "?".
    d.settings.engines.pop_back();
    // The state is not synced after the engine is dropped, so the active chat still carries the id
    // "b" with no engine to take a name from.
    d.ui.frame(d.draw);
    EXPECT_FALSE(ui_test::find_text("Beta", "ai_panel"));
}

TEST(AiPanel, ModelListAskedOncePerChange) {
    settings::AiEngine claude = engine("c", settings::Provider::Anthropic);
    PanelDriver d({claude});
    // A hosted engine without a key isn't listed and says what it lacks.
    EXPECT_EQ(d.count<act::ListModels>(), 0u);
    EXPECT_TRUE(ui_test::find_text("AddanAPIkeyinSettings", "ai_panel"));
    d.settings.engines[0].api_key = "sk-1";
    // Three frames with one change must give one request; asking on each frame would give three.
    d.ui.frames(3, d.draw);
    EXPECT_EQ(d.count<act::ListModels>(), 1u);
    d.settings.engines[0].base_url = "https://example.test";
    d.ui.frames(3, d.draw);
    // A new base URL counts as a change as well, so the total goes from 1 to 2 and then holds over
    // the three frames.
    EXPECT_EQ(d.count<act::ListModels>(), 2u);
    EXPECT_FALSE(ui_test::find_text("AddanAPIkey", "ai_panel"));
    // An Ollama engine needs no key.
    PanelDriver o;
    // The constructor drew two frames, yet the list was asked for once.
    EXPECT_EQ(o.count<act::ListModels>(), 1u);
    EXPECT_TRUE(ai::engine_ready(o.settings.engines[0]));
}

TEST(AiPanel, ReturnSendsShiftReturnBreaksBlankSendsNothing) {
    PanelDriver d;
    d.focus_box();
    d.ui.type("hi", d.draw);
    d.ui.key(ImGuiKey_Enter, d.draw);
    EXPECT_EQ(d.count<act::Send>(), 1u);
    // Sending leaves the prompt in place; emptying it is left to whoever handles the action.
    EXPECT_EQ(d.chat().input, "hi");

    d.ui.key(ImGuiKey_Enter, d.draw, {.shift = true});
    EXPECT_EQ(d.count<act::Send>(), 1u) << "Shift-Return sent";
    EXPECT_EQ(d.chat().input, "hi\n");

    // Emptied from outside (as Send does) while the box has the focus.
    d.chat().input = "   ";
    // While an ImGui text box is active it edits its own copy of the text, so this frame lets the
    // box take over the outside value before Return is pressed.
    d.ui.frame(d.draw);
    d.ui.key(ImGuiKey_Enter, d.draw);
    EXPECT_EQ(d.count<act::Send>(), 1u);
    EXPECT_EQ(d.chat().input, "   ");
    d.chat().input.clear();
    // If the box kept its own copy after the outside clear, it would write the old text back into
    // input within these frames.
    d.ui.frames(2, d.draw);
    EXPECT_EQ(d.chat().input, "");
}

TEST(AiPanel, ArrowsRecallEarlierPrompts) {
    PanelDriver d;
    // The oldest prompt comes first, so the first Up gives "b".
    d.chat().history = {"a", "b"};
    d.focus_box();
    struct Step {
        ImGuiKey key;
        const char* want;
    };
    // Up goes b, a and then stays at a, the oldest. Down returns to b, and one step past the
    // newest brings back the draft, which was empty.
    const Step steps[] = {{ImGuiKey_UpArrow, "b"}, {ImGuiKey_UpArrow, "a"}, {ImGuiKey_UpArrow, "a"},
                          {ImGuiKey_DownArrow, "b"}, {ImGuiKey_DownArrow, ""}};
    for (const Step& s : steps) {
        d.ui.key(s.key, d.draw);
        EXPECT_EQ(d.chat().input, s.want);
    }
    // Once the walk is back at the draft, no saved copy may remain, or a later recall could bring
    // back stale text.
    EXPECT_FALSE(d.chat().saved_input);
    // Two lines with the cursor on the second: ↑ moves inside the text.
    d.ui.type("x", d.draw);
    d.ui.key(ImGuiKey_Enter, d.draw, {.shift = true});
    d.ui.type("y", d.draw);
    d.ui.key(ImGuiKey_UpArrow, d.draw);
    EXPECT_EQ(d.chat().input, "x\ny");
    // No saved draft means that the arrow never started a recall; the unchanged text alone would
    // not show that.
    EXPECT_FALSE(d.chat().saved_input);
}

// A held arrow is one press until the key repeat starts: the recall steps
// once, not once per frame.
TEST(AiPanel, AHeldArrowRecallsOnce) {
    PanelDriver d;
    d.chat().history = {"a", "b", "c"};
    d.focus_box();
    // The Up pass ends on "c", the newest of three. The Down pass first steps back to "b" so that
    // a single step lands on "c" again; a step per frame would run on to "a" going up, or past "c"
    // to the empty draft going down.
    for (ImGuiKey key : {ImGuiKey_UpArrow, ImGuiKey_DownArrow}) {
        if (key == ImGuiKey_DownArrow) d.ui.key(ImGuiKey_UpArrow, d.draw);  // from "c" to "b"
        // The key is set down by hand so that it stays down across several frames.
        d.ui.io().KeysDown[key] = true;
        d.ui.frames(5, d.draw);  // well inside the repeat delay
        d.ui.io().KeysDown[key] = false;
        // A frame with the key up is needed so that the next press counts as a new one.
        d.ui.frame(d.draw);
        EXPECT_EQ(d.chat().input, "c") << (key == ImGuiKey_UpArrow ? "up" : "down");
    }
}

TEST(AiPanel, NewChatNeedsTurnsAndUseInConsoleGivesTheTrimmedBlock) {
    PanelDriver d;
    d.click("NewChat");
    // With no turns in the chat there is nothing to start over from, so the click yields no
    // action.
    EXPECT_EQ(d.count<act::NewChat>(), 0u);
    ai::Turn reply;
    reply.role = ai::Role::Assistant;
    // The fenced line has leading spaces and a line break; the action must carry just "select 1",
    // without the fence or the prose around it.
    reply.blocks = {ai::Text{"Here:\n```sql\n   select 1\n```\nThat's it."}};
    d.chat().turns = {ai::Turn::user_text("q"), reply};
    d.chat().note = "Stopped.";
    d.ui.frames(2, d.draw);
    EXPECT_TRUE(ui_test::find_text("Stopped.", "ai_panel"));
    d.click("UseinConsole");
    ASSERT_EQ(d.count<act::UseInConsole>(), 1u);
    auto use = std::get<act::UseInConsole>(d.seen.back());
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(use, (act::UseInConsole{"e1", "select 1"}));
    d.click("NewChat");
    EXPECT_EQ(d.count<act::NewChat>(), 1u);
}

TEST(AiModelMenu, States) {
    // The words in shown may be in any window, while those in hidden are looked for in the opened
    // menu alone. A list of nullopt stands for an engine whose models can't be asked for, which
    // differs from a loaded list that is empty.
    struct Case {
        const char* what;
        std::string model;
        std::optional<ai::ModelList> list;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
    };
    // The second model has no display name, so the menu shows its id.
    ai::ModelList listed = ai::model_list::Loaded{{{"m-1", "Model One"}, {"m-2", std::nullopt}}};
    const Case cases[] = {
        {"empty model", "", listed, {"ModelOne", "m-2", "Refreshlist"}, {}},
        {"display name on the closed menu", "m-1", listed, {"ModelOne"}, {"Choosemodel"}},
        {"unlisted current model first", "custom-x", listed, {"custom-x", "ModelOne", "Refreshlist"}, {}},
        {"nothing listed", "", ai::ModelList(ai::model_list::Loaded{}), {"Refreshlist"}, {"ModelOne"}},
        {"loading", "m-1", ai::ModelList(ai::model_list::Loading{}), {"Loadingmodels"}, {"Refreshlist"}},
        {"failed", "m-1", ai::ModelList(ai::model_list::Failed{"boom"}), {"Couldn'tlistmodels:boom", "Refreshlist"}, {}},
        {"not listable", "m-1", std::nullopt, {"AddtheAPIkeyinSettings"}, {"Refreshlist"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh context, so a menu left open by one case can't affect the next.
        ui_test::Headless ui;
        settings::AiEngine e = engine("e");
        e.model = c.model;
        std::vector<PanelAction> actions;
        auto draw = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 600));
            ImGui::Begin("menu_host", nullptr, ImGuiWindowFlags_NoSavedSettings);
            ai::model_menu(e, c.list, actions);
            ImGui::End();
        };
        ui.frames(2, draw);
        if (c.model == "m-1" && c.list && std::holds_alternative<ai::model_list::Loaded>(*c.list))
            EXPECT_TRUE(ui_test::find_text("ModelOne", "menu_host"));
        const bool named = c.model == "m-1" && c.list && std::holds_alternative<ai::model_list::Loaded>(*c.list);
        // The closed box has to be found by what it shows: the prompt to choose when no model is
        // set, the display name when the loaded list has one, and otherwise the raw id, as for
        // "custom-x" or for "m-1" while loading.
        auto box = ui_test::find_text(c.model.empty() ? "Choose a model" : named ? "Model One" : c.model, "menu_host");
        ASSERT_TRUE(box);
        ui.click(*box, draw);
        ui.frame(draw);
        for (auto t : c.shown) EXPECT_TRUE(ui_test::find_text(t)) << t;
        for (auto t : c.hidden) EXPECT_FALSE(ui_test::find_text(t, "##Combo")) << t;
        // The loading and not-listable cases have no refresh entry, so they skip this block.
        if (auto refresh = ui_test::find_text("Refreshlist")) {
            ui.click(*refresh, draw);
            // Exactly one action also proves that opening the menu asked for nothing by itself.
            EXPECT_EQ(actions.size(), 1u);
            EXPECT_TRUE(std::holds_alternative<act::ListModels>(actions.at(0)));
        }
    }
    // A pick of another model asks for it; the current one does nothing.
    ui_test::Headless ui;
    settings::AiEngine e = engine("e");
    e.model = "m-1";
    std::vector<PanelAction> actions;
    std::optional<ai::ModelList> list = listed;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 600));
        ImGui::Begin("menu_host", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ai::model_menu(e, list, actions);
        ImGui::End();
    };
    ui.frames(2, draw);
    ui.click(*ui_test::find_text("Model One", "menu_host"), draw);
    ui.frame(draw);
    auto two = ui_test::find_text("m-2", "##Combo");
    ASSERT_TRUE(two);
    ui.click(*two, draw);
    ASSERT_EQ(actions.size(), 1u);
    // The action names the engine and the model by id, so it can be applied without the list.
    EXPECT_EQ(std::get<act::SetModel>(actions[0]), (act::SetModel{"e", "m-2"}));
}

TEST(AiTranscript, FencesAndToolSummaries) {
    using S = ai::TextSegment;
    struct Case {
        const char* text;
        std::vector<S> want;
    };
    // The wanted values fix the splitting rules: CR LF becomes LF, the last line gains a line
    // break ("Done." gives "Done.\n"), the word after the fence is trimmed, and an unclosed fence
    // runs to the end. A block without lines still yields a segment, but no empty prose segment is
    // made before a leading fence.
    const Case cases[] = {
        {"Look:\n```sql\nselect 1\n```\nDone.", {{false, "", "Look:\n"}, {true, "sql", "select 1\n"}, {false, "", "Done.\n"}}},
        {"  ```  MongoDB \r\ndb.x.find()\r\n```", {{true, "MongoDB", "db.x.find()\n"}}},
        {"``not a fence\n", {{false, "", "``not a fence\n"}}},
        {"```\nopen to the end", {{true, "", "open to the end\n"}}},
        {"```python\n```", {{true, "python", ""}}},
    };
    for (auto& c : cases) EXPECT_EQ(ai::split_fences(c.text), c.want) << c.text;
    // A fence with no language counts as usable in the console, and upper case is accepted.
    for (auto [info, yes] : {std::pair{"", true}, {"SQL", true}, {"MongoDB", true}, {"js", true}, {"python", false}})
        EXPECT_EQ(ai::console_language(info), yes) << info;

    ai::ToolUse run{"t", "run_sql", {{"sql", "select 1"}}};
    // Only the first line of a result reaches the summary, so "1 row\n?column?" gives "1 row", and
    // the error text is cut before its CR.
    ai::ToolResult ok{"t", "1 row\n?column?", false}, bad{"t", "syntax error\r\nat 1", true};
    // A null result means that the call has not been answered yet, shown by the leading ellipsis.
    EXPECT_EQ(ai::tool_summary(run, nullptr), "\u2026 Ran SQL");
    EXPECT_EQ(ai::tool_summary(run, &ok), "\u2699 Ran SQL \u2014 1 row");
    EXPECT_EQ(ai::tool_summary(run, &bad), "\u26A0 Ran SQL \u2014 syntax error");
    struct Desc {
        ai::ToolUse call;
        std::string want;
    };
    // Arguments come from the model and may have the wrong type. A schema of 3 is left out of the
    // sentence, while a connection of 3 becomes "?", since that sentence needs a name. An unknown
    // tool falls back to its own name.
    const Desc descs[] = {
        {{"i", "get_schema", {{"schema", "sales"}}}, "Read the schema of sales"},
        {{"i", "get_schema", {{"schema", 3}}}, "Read the schema"},
        {{"i", "set_target", {{"connection", 3}}}, "Switched the console to ?"},
        {{"i", "get_console", {}}, "Looked at its console"},
        {{"i", "set_console_sql", {}}, "Wrote SQL to the console"},
        {{"i", "mystery", {}}, "Used mystery"},
    };
    for (auto& d : descs) EXPECT_EQ(ai::tool_description(d.call), d.want);
    // This pins only that the tool has wording of its own, not what the wording is.
    EXPECT_NE(ai::tool_description({"i", "read_file", {{"path", "a.txt"}}}), "Used read_file");

    // Cut to fit: one unit per character.
    auto measure = [](std::string_view s) {
        return static_cast<float>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    };
    // The ellipsis counts toward the width: four letters plus it make 5.
    EXPECT_EQ(ai::cut_to_fit("abcdefghij", 5, measure), "abcd\u2026");
    EXPECT_EQ(ai::cut_to_fit("abc", 5, measure), "abc");
    // The cut falls between characters, never inside one: two letters of two bytes each plus the
    // ellipsis make 3.
    EXPECT_EQ(ai::cut_to_fit("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 3, measure), "\u00e9\u00e9\u2026");
    // A width of zero means no limit, whereas 0.5 is a real width too small for any letter and
    // leaves the bare ellipsis.
    EXPECT_EQ(ai::cut_to_fit("abcdef", 0, measure), "abcdef");
    EXPECT_EQ(ai::cut_to_fit("abcdef", 0.5f, measure), "\u2026");
}

TEST(AiTranscript, LaterResultWinsAndLongResultIsCut) {
    ui_test::Headless ui;
    ai::Chat chat;
    ai::Turn reply;
    reply.role = ai::Role::Assistant;
    reply.blocks = {ai::ToolUse{"t", "run_sql", {{"sql", "select 1"}}}};
    ai::Turn first, second;
    first.blocks = {ai::ToolResult{"t", "old result", false}};
    second.blocks = {ai::ToolResult{"t", "new result\n" + std::string(5000, 'r'), true}};
    // Both results answer the same call id, so the transcript has to choose one for the single
    // tool line.
    chat.turns = {reply, first, second};
    settings::AiEngine e = engine("e");
    std::vector<PanelAction> actions;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 790));
        ImGui::Begin("t_host", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ai::transcript(chat, e, actions);
        ImGui::End();
    };
    ui.frames(2, draw);
    EXPECT_TRUE(ui_test::find_text("newresult", "t_host"));
    EXPECT_FALSE(ui_test::find_text("oldresult", "t_host"));
    auto color = ui_test::text_color("RanSQL", "t_host");
    ASSERT_TRUE(color);
    // The older result succeeded and the newer one failed, so the error colour shows that the
    // newer result decides the state as well as the text.
    EXPECT_EQ(*color, IM_COL32(220, 120, 80, 255));
}

// ---- the AI page of the preferences ----

struct Page {
    // Like the panel driver, draw captures this, so a page must stay where it was built.
    ui_test::Headless ui;
    settings::AiSettings ai;
    // The raw text of the key field by engine id, kept apart from the engine's own key; revealed
    // holds the ids whose key is drawn readable.
    std::map<std::string, std::string> typed;
    std::set<std::string> revealed;
    file_panel::Panel files;
    ui_test::Draw draw = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 790));
        ImGui::Begin("ai_page", nullptr, ImGuiWindowFlags_NoSavedSettings);
        // This has to be a named object: a temporary would be destroyed before the page is drawn.
        file_panel::Using own(files);
        ai::settings_ui(ai, typed, revealed);
        ImGui::End();
    };
    void click(std::string_view text, std::string_view window = "ai_page") {
        auto at = ui_test::find_text(text, window);
        ASSERT_TRUE(at) << text;
        ui.click(*at, draw);
        ui.frame(draw);
    }
    void add(std::string_view label) {
        click("AddAIEngine");
        click(label, "##Popup");
    }
};

TEST(AiSettingsPage, EnginesAddedNamedRemovedAndProviderReset) {
    Page p;
    p.ui.frames(2, p.draw);
    EXPECT_TRUE(ui_test::find_text("NoAIenginesyet.Addonebelow.", "ai_page"));
    p.add("Anthropic(Claude)");
    p.add("Anthropic(Claude)");
    ASSERT_EQ(p.ai.engines.size(), 2u);
    EXPECT_EQ(p.ai.engines[0].name, "Claude");
    EXPECT_EQ(p.ai.engines[1].name, "Claude 2");
    // With "Claude" and "Claude 2" taken, the next free number is 3. Once the first is erased, the
    // bare name is free again, although "Claude 2" remains.
    EXPECT_EQ(ai::unique_name(p.ai.engines, "Claude"), "Claude 3");
    p.ai.engines.erase(p.ai.engines.begin());
    EXPECT_EQ(ai::unique_name(p.ai.engines, "Claude"), "Claude");
    std::vector<settings::AiEngine> case_differs{engine("x")};
    case_differs[0].name = "claude";
    // Names are compared with case, so "claude" does not block "Claude".
    EXPECT_EQ(ai::unique_name(case_differs, "Claude"), "Claude");

    // Provider change resets model and URL, keeps the key.
    settings::AiEngine& e = p.ai.engines[0];
    e.api_key = "sk-keep";
    e.model = "my-model";
    p.ui.frames(2, p.draw);
    EXPECT_FALSE(ui_test::find_text("BaseURL", "ai_page"));
    p.click("Anthropic(Claude)");
    p.click("OpenAI-compatible", "##Combo");
    EXPECT_EQ(p.ai.engines[0].provider, settings::Provider::OpenAiCompatible);
    EXPECT_EQ(p.ai.engines[0].model, "");
    // An OpenAI-compatible engine starts with no model and no URL, while Ollama below brings a
    // default model.
    EXPECT_EQ(p.ai.engines[0].base_url, "");
    EXPECT_EQ(p.ai.engines[0].api_key, "sk-keep");
    p.ui.frame(p.draw);
    EXPECT_TRUE(ui_test::find_text("BaseURL", "ai_page"));
    p.click("OpenAI-compatible");
    p.click("Ollama(local)", "##Combo");
    EXPECT_EQ(p.ai.engines[0].api_key, "sk-keep");
    EXPECT_EQ(p.ai.engines[0].model, "llama3.1");

    // Removing the only engine empties the section in the same frame.
    const std::string id = p.ai.engines[0].id;
    p.typed[id] = "x";
    p.revealed.insert(id);
    p.click("Remove");
    EXPECT_TRUE(p.ai.engines.empty());
    // The page's side tables are keyed by engine id, so removal has to clear them along with the
    // engine.
    EXPECT_FALSE(p.typed.contains(id));
    EXPECT_FALSE(p.revealed.contains(id));
    EXPECT_TRUE(ui_test::find_text("NoAIenginesyet", "ai_page"));
}

TEST(AiSettingsPage, KeyTrimmedWhenTheFieldLosesFocus) {
    Page p;
    p.ai.engines = {engine("k", settings::Provider::OpenAi)};
    // The seeded text gives the click something to find, and revealing the key makes it readable
    // on screen.
    p.typed["k"] = "zz";
    p.revealed.insert("k");
    p.ui.frames(2, p.draw);
    p.click("zz");
    // Selecting all first makes the typing replace the seeded text instead of adding to it.
    p.ui.key(ImGuiKey_A, p.draw, {.ctrl = true});
    p.ui.type("  sk-typed  ", p.draw);
    EXPECT_EQ(p.typed["k"], "  sk-typed  ");
    EXPECT_EQ(p.ai.engines[0].api_key, "") << "typing alone changed the engine";
    // A spot near the window's lower right corner, used to take the focus off the field.
    p.ui.click(ImVec2(880, 780), p.draw);
    p.ui.frame(p.draw);
    EXPECT_EQ(p.ai.engines[0].api_key, "sk-typed");
    // Only the engine's copy is trimmed; the field keeps what was typed, spaces included.
    EXPECT_EQ(p.typed["k"], "  sk-typed  ");
    EXPECT_TRUE(ui_test::find_text("sk-typed", "ai_page"));
    // Hidden again: the field shows no key.
    p.revealed.clear();
    p.ui.frame(p.draw);
    EXPECT_FALSE(ui_test::find_text("sk-typed", "ai_page"));
}

TEST(AiSettingsPage, FolderPickedThroughTheWindowsFolderPanel) {
    Page p;
    // The process id keeps test runs going on at the same time out of each other's folder.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ai_share_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<file_panel::Request> asked;
    // Stands in for the user's choice and records each request. It refers to locals of this test,
    // so it is taken out again below before they go away.
    file_panel::set_answerer([&](const file_panel::Request& r) -> std::optional<std::vector<std::string>> {
        asked.push_back(r);
        return std::vector<std::string>{dir.string()};
    });
    p.ui.frames(2, p.draw);
    EXPECT_TRUE(ui_test::find_text("Nofoldersareshared", "ai_page"));
    p.click("ShareaFolder");
    p.ui.frame(p.draw);
    p.click("ShareaFolder");
    p.ui.frame(p.draw);
    file_panel::set_answerer({});
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[0].folder);
    EXPECT_EQ(asked[0].title, "Share a Folder with AI Assistants");
    // The panel was asked twice and gave the same path, yet one entry is kept.
    ASSERT_EQ(p.ai.shared_folders.size(), 1u) << "the same folder twice";
    EXPECT_EQ(p.ai.shared_folders[0].path, dir.string());
    // A newly shared folder starts read-only; changes have to be allowed separately.
    EXPECT_FALSE(p.ai.shared_folders[0].allow_changes);
    EXPECT_TRUE(ui_test::find_text("Readonly", "ai_page"));
    p.ai.shared_folders[0].allow_changes = true;
    p.ui.frame(p.draw);
    EXPECT_TRUE(ui_test::find_text("Readandchangefiles", "ai_page"));
    // Whether the folder exists is looked at while drawing, so the warning appears without the
    // entry being touched.
    std::filesystem::remove_all(dir);
    p.ui.frame(p.draw);
    EXPECT_TRUE(ui_test::find_text("Thisfolderdoesn'texist", "ai_page"));
    p.click("Remove");
    EXPECT_TRUE(p.ai.shared_folders.empty());
}

// The question before SQL runs shows all of a long statement: the text's
// height grows with its length past the toolkit's 3 KB format buffer.
TEST(AiQuestion, LongStatementIsLaidOutWhole) {
    auto height_of = [](std::size_t chars) {
        ui_test::Headless ui;
        platform::Dialogs d;
        d.show({platform::Level::Warning, "Run SQL from the AI?", std::string(chars, 'y'), {"Don't Run", "Run"}, {}});
        std::vector<menu::Command> edits;
        float h = 0;
        // ImGui works out a window's content size from the frame before, so one frame would not be
        // enough to measure it.
        ui.frames(3, [&] {
            d.draw(edits);
            for (ImGuiWindow* w : GImGui->Windows)
                if (std::string_view(w->Name).find("###message_dialog/message") != std::string_view::npos) h = w->ContentSize.y;
        });
        return h;
    };
    const float short_text = height_of(2000), long_text = height_of(6000);
    // Guards the ratio below: a height of 0 for the short text would let any long text pass.
    ASSERT_GT(short_text, 0);
    // Three times the text should be about three times as high, and 2.5 leaves room for rounding
    // to lines. Text cut near 3 KB would reach only about 1.5 times.
    EXPECT_GT(long_text, 2.5f * short_text);
}

}  // namespace
