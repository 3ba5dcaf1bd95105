// The file panel drawn headless: one per window, opaque over its window,
// choosing a folder or several files, and the main window's Ctrl+O panel
// living beside the connection dialog's.
#include "file_panel.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "support/app_harness.h"
#include "support/imgui_headless.h"
#include "support/peers.h"

namespace {

namespace fs = std::filesystem;

// A home folder holding two folders and three files.
struct Home {
    peers::TempDir dir;
    std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
    Home() {
        fs::create_directories(dir / "alpha");
        fs::create_directories(dir / "beta");
        for (auto n : {"a.csv", "b.csv", "c.txt"}) std::ofstream(dir / n) << "x\n";
        setenv("HOME", dir.path().c_str(), 1);
    }
    ~Home() { setenv("HOME", saved.c_str(), 1); }
};

ImGuiWindow* panel_window() { return ImGui::FindWindowByName("###file_panel"); }

// The centre of the bottom row's second button (Open, Choose or Save).
ImVec2 second_button(const ImGuiWindow* w) {
    const ImGuiStyle& st = ImGui::GetStyle();
    return ImVec2(w->Pos.x + st.WindowPadding.x + ImGui::CalcTextSize("Cancel").x + st.FramePadding.x * 2 +
                      st.ItemSpacing.x + 12,
                  w->Pos.y + w->Size.y - st.WindowPadding.y - ImGui::GetFrameHeight() / 2);
}

// The centre of the listing's row `i` (folders first, then files, by name).
ImVec2 entry(const ImGuiWindow* w, int i) {
    const ImGuiWindow* list = w->DC.ChildWindows[0];
    const float line = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
    return ImVec2(list->Pos.x + 40, list->Pos.y + ImGui::GetStyle().WindowPadding.y + line * i + line / 2 - 1);
}

TEST(FilePanel, EachWindowKeepsItsOwnPanelAndDrawsItOpaque) {
    Home home;
    ui_test::Headless ui;
    // A see-through popup colour: the panel must not take it over.
    ImGui::GetStyle().Colors[ImGuiCol_PopupBg] = ImVec4(0.2f, 0.4f, 0.6f, 0.5f);
    file_panel::Panel one, two;
    auto draw = [&] {
        for (auto* p : {&one, &two}) {
            ImGui::Begin(p == &one ? "first" : "second");
            file_panel::Using in_window(*p);
            file_panel::current().draw();
            ImGui::End();
        }
    };
    ui.frame(draw);  // both windows exist before the panel opens
    file_panel::Request r;
    r.title = "Open SQLite Database";
    one.open(1, r);
    ui.frames(3, draw);
    EXPECT_TRUE(one.is_open());  // the second window's frame left it open
    EXPECT_FALSE(two.is_open());
    ImGuiWindow* w = panel_window();
    ASSERT_TRUE(w && w->Active);
    EXPECT_NE(std::string(w->Name).find("Open SQLite Database"), std::string::npos);
    // Its background is the popup colour at full strength.
    const ImU32 opaque = ImGui::GetColorU32(ImVec4(0.2f, 0.4f, 0.6f, 1.0f));
    int solid = 0, faint = 0;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
        if ((v.col & ~IM_COL32_A_MASK) != (opaque & ~IM_COL32_A_MASK)) continue;
        const ImU32 alpha = v.col >> IM_COL32_A_SHIFT;
        if (alpha == 255) ++solid;
        else if (alpha != 0) ++faint;  // anti-aliased edges fade to 0
    }
    EXPECT_GT(solid, 0);
    EXPECT_EQ(faint, 0);
}

TEST(FilePanel, FolderModeChoosesAFolderAndManyModeSeveralFiles) {
    Home home;
    ui_test::Headless ui;
    file_panel::Panel p;
    auto draw = [&] { p.draw(); };
    struct Case {
        const char* name;
        file_panel::Request request;
        std::vector<std::pair<int, bool>> clicks;  // row, with Ctrl
        std::vector<std::string> want;             // under the home folder
    };
    file_panel::Request folder;
    folder.folder = true;
    file_panel::Request many;
    many.many = true;
    many.filters = {{"CSV", {"csv"}}, {"All files", {"*"}}};
    const Case cases[] = {
        {"the folder it shows", folder, {}, {""}},
        {"a folder clicked in it", folder, {{1, false}}, {"beta"}},
        {"two files, the second with Ctrl", many, {{2, false}, {3, true}}, {"a.csv", "b.csv"}},
        {"a click without Ctrl starts again", many, {{2, false}, {3, false}}, {"b.csv"}},
    };
    for (auto& c : cases) {
        p.open(5, c.request);
        ui.frames(2, draw);
        ImGuiWindow* w = panel_window();
        ASSERT_TRUE(w) << c.name;
        for (auto [row, ctrl] : c.clicks) {
            ui.io().KeyCtrl = ctrl;
            ui.click(entry(w, row), [&] {
                ui.io().KeyCtrl = ctrl;
                draw();
            });
            ui.io().KeyCtrl = false;
            ui.wait(0.5f, draw);  // no double click
        }
        ui.click(second_button(w), draw);
        auto got = p.take(5);
        ASSERT_TRUE(got) << c.name;
        std::vector<std::string> want;
        for (auto& n : c.want) want.push_back((n.empty() ? home.dir.path() : home.dir / n).string());
        EXPECT_EQ(*got, want) << c.name;
        EXPECT_FALSE(p.is_open()) << c.name;
        ui.frames(1, draw);
    }
}

// Enter in the name box chooses as the button does; a later panel of the
// same kind of window starts in the folder of that choice, another kind
// in the home folder.
TEST(FilePanel, EnterInTheNameChoosesAndTheKindKeepsItsFolder) {
    Home home;
    ui_test::Headless ui;
    file_panel::Panel* shown = nullptr;
    auto draw = [&] {
        if (shown) shown->draw();
    };
    // Types the name into the panel's name box and presses Enter: what it chose.
    auto enter = [&](file_panel::Panel& p, const std::string& name) -> std::optional<std::vector<std::string>> {
        shown = &p;
        file_panel::Request r;
        r.save = true;
        p.open(3, r);
        ui.frames(2, draw);
        auto box = ui_test::find_text("File name", "Save As");
        if (!box) return std::nullopt;
        ui.click(*box, draw);
        ui.type(name, draw);
        ui.key(ImGuiKey_Enter, draw);
        ui.frames(1, draw);
        return p.take(3);
    };
    file_panel::Panel first{"export"};
    // "alpha" and Enter go into that folder; "out.csv" and Enter save there.
    ASSERT_FALSE(enter(first, "alpha"));
    ASSERT_TRUE(first.is_open());
    ui.wait(0.5f, draw);
    auto box = ui_test::find_text("File name", "Save As");
    ASSERT_TRUE(box);
    ui.click(*box, draw);
    ui.type("out.csv", draw);
    ui.key(ImGuiKey_Enter, draw);
    ui.frames(1, draw);
    EXPECT_EQ(first.take(3), (std::vector<std::string>{(home.dir / "alpha" / "out.csv").string()}));
    EXPECT_FALSE(first.is_open());

    file_panel::Panel same_kind{"export"}, other_kind{"import"};
    EXPECT_EQ(enter(same_kind, "again.csv"), (std::vector<std::string>{(home.dir / "alpha" / "again.csv").string()}));
    EXPECT_EQ(enter(other_kind, "here.csv"), (std::vector<std::string>{(home.dir / "here.csv").string()}));
}

// A save panel takes keys in its name box without a click first: Enter saves
// the suggested name, and typing replaces it.
TEST(FilePanel, ASavePanelTypesIntoItsNameFromTheStart) {
    Home home;
    ui_test::Headless ui;
    struct Case {
        const char* typed;  // empty: Enter alone
        const char* want;
    } cases[] = {{"", "chart.png"}, {"plot.png", "plot.png"}};
    for (const auto& c : cases) {
        file_panel::Panel p;
        auto draw = [&] { p.draw(); };
        file_panel::Request r;
        r.title = "Save PNG";
        r.save = true;
        r.suggested_name = "chart.png";
        p.open(4, r);
        ui.frames(3, draw);
        if (*c.typed) ui.type(c.typed, draw);
        ui.key(ImGuiKey_Enter, draw);
        ui.frames(1, draw);
        EXPECT_EQ(p.take(4), (std::vector<std::string>{(home.dir / c.want).string()})) << c.typed;
        EXPECT_FALSE(p.is_open()) << c.typed;
    }
}

TEST(FilePanel, CtrlOShowsTheMainWindowsPanelBesideTheConnectionDialog) {
    Home home;
    app_test::Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    a.execute(menu::Command::OpenSqlite);
    ui.frames(3, [&] { a.ui(); });
    a.execute(menu::Command::NewConnection);  // a window that first shows while the panel is up
    ui.frames(3, [&] { a.ui(); });
    ASSERT_TRUE(a.conn_dialog_slot);
    EXPECT_TRUE(a.files.is_open());
    ImGuiWindow* w = panel_window();
    ASSERT_TRUE(w && w->Active);
    EXPECT_NE(std::string(w->Name).find("Open SQLite Database"), std::string::npos);
}

// Escape closes the panel and nothing under it; while the panel is up a
// shortcut opens nothing under it.
TEST(FilePanel, EscapeClosesThePanelAndShortcutsWaitForIt) {
    Home home;
    app_test::Env env;
    ui_test::Headless ui;
    app::QuilvaneApp a(std::make_shared<app::Context>());
    auto draw = [&] { a.ui(); };
    a.new_tab("local", "memory", "c", "");
    a.execute(menu::Command::OpenSqlite);
    ui.frames(3, draw);
    ASSERT_TRUE(a.files.is_open());
    ui.key(static_cast<ImGuiKey>('N'), draw, {.ctrl = true, .shift = true});
    ui.key(static_cast<ImGuiKey>('T'), draw, {.ctrl = true});
    EXPECT_FALSE(a.conn_dialog_slot) << "Ctrl+Shift+N opened a dialog under the panel";
    EXPECT_EQ(a.tabs.size(), 1u) << "Ctrl+T acted under the panel";
    ui.key(ImGuiKey_Escape, draw);
    ui.frame(draw);
    EXPECT_FALSE(a.files.is_open()) << "Escape left the panel up";
    EXPECT_EQ(a.tabs.size(), 1u);
    ui.key(static_cast<ImGuiKey>('T'), draw, {.ctrl = true});
    EXPECT_EQ(a.tabs.size(), 2u) << "shortcuts work again once the panel is gone";
}

// A full path typed in the name is where the next panel of that kind starts.
TEST(FilePanel, ATypedFullPathIsTheFolderRemembered) {
    Home home;
    fs::create_directories(home.dir / "elsewhere" / "deep");
    ui_test::Headless ui;
    file_panel::Panel p{"typed"};
    auto draw = [&] { p.draw(); };
    file_panel::Request r;
    r.save = true;
    p.open(4, r);
    ui.frames(2, draw);
    auto box = ui_test::find_text("File name", "Save As");
    ASSERT_TRUE(box);
    ui.click(*box, draw);
    const std::string typed = (home.dir / "elsewhere" / "deep" / "out.csv").string();
    ui.type(typed, draw);
    ui.key(ImGuiKey_Enter, draw);
    ui.frames(1, draw);
    EXPECT_EQ(p.take(4), (std::vector<std::string>{typed}));

    // The next one opens in that folder: its listing is that folder's (empty).
    file_panel::Panel next{"typed"};
    auto draw_next = [&] { next.draw(); };
    next.open(5, r);
    ui.wait(0.5f, draw_next);
    ui.frames(2, draw_next);
    EXPECT_FALSE(ui_test::find_text("alpha", "Save As")) << "the panel opened in the folder it was in before";
    EXPECT_TRUE(ui_test::find_text("deep", "Save As"));
}

}  // namespace
