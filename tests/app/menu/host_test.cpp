#include "native_window.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>

#include "form.h"
#include "support/imgui_headless.h"

namespace {

using menu::Command;
namespace nw = native_window;

// A main window with a text field, a menu bar with an Edit menu (it takes
// ImGui's focus as the real one does) and, while `open`, a hosted dialog
// with its own field.
struct Scene {
    ui_test::Headless ui;
    char main_buf[64] = "";
    char dlg_buf[64] = "";
    bool open = true;
    int closes = 0;
    bool dialog_focused = false;
    std::vector<Command> edits, chosen;
    ImVec2 main_field, dlg_field, edit_menu, paste_item, dlg_close, dlg_combo;
    bool combo_open = false;
    ImGuiWindow* dlg = nullptr;

    void draw() {
        for (Command c : chosen) edits.push_back(c);
        chosen.clear();
        if (ImGui::BeginMainMenuBar()) {
            bool m = ImGui::BeginMenu("Edit");
            edit_menu = ui_test::item_center();
            if (m) {
                for (Command c : {Command::SelectAll, Command::Copy, Command::Paste}) {
                    if (ImGui::MenuItem(menu::entry(c).title)) chosen.push_back(c);
                    if (c == Command::Paste) paste_item = ui_test::item_center();
                }
                ImGui::EndMenu();
            }
            ImGui::EndMainMenuBar();
        }
        if (nw::focused_viewport() == nw::kMainViewport) {
            nw::take_edits(nw::kMainViewport, edits);
            nw::take_input(nw::kMainViewport);
        }
        ImGui::SetNextWindowPos(ImVec2(0, 30));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoMove);
        ImGui::InputText("##main", main_buf, sizeof main_buf);
        main_field = ui_test::item_center();
        ImGui::End();
        if (open) {
            auto out = nw::show("dlg", "Dialog", {400, 300}, edits, [&] {
                ImGui::InputText("##dlg", dlg_buf, sizeof dlg_buf);
                dlg_field = ui_test::item_center();
                combo_open = ImGui::BeginCombo("##pick", "one");
                dlg_combo = ui_test::item_center();
                if (combo_open) {
                    ImGui::Selectable("one");
                    ImGui::Selectable("two");
                    ImGui::EndCombo();
                }
                dlg = ImGui::GetCurrentWindow();
                return 7;
            });
            EXPECT_EQ(out.action, 7);
            dialog_focused = out.focused;
            if (out.closed) ++closes;
            if (dlg) dlg_close = ImVec2(dlg->Pos.x + dlg->Size.x - ImGui::GetFontSize(), dlg->Pos.y + ImGui::GetFrameHeight() / 2);
        }
        edits.clear();
        nw::end_frame();
    }
    ui_test::Draw d() { return [this] { draw(); }; }
    // The menu's popup is placed in the frames after it opens.
    void choose(const ImVec2& item) {
        ui.click(edit_menu, d());
        ui.frames(2, d());
        ui.click(ImVec2(item), d());
        ui.frames(4, d());
    }
};

TEST(Host, MenuPasteReachesTheFocusedFieldOnce) {
    Scene s;
    s.open = false;
    s.ui.frame(s.d());
    s.ui.click(s.main_field, s.d());
    s.ui.type("x", s.d());
    ASSERT_STREQ(s.main_buf, "x");
    ImGui::SetClipboardText("ab");
    s.choose(s.paste_item);
    EXPECT_STREQ(s.main_buf, "xab");

    // With the dialog focused, the paste goes there and not to the main field.
    s.open = true;
    s.ui.frames(2, s.d());
    s.ui.click(s.dlg_field, s.d());
    s.ui.type("y", s.d());
    EXPECT_TRUE(s.dialog_focused);
    s.choose(s.paste_item);
    EXPECT_STREQ(s.dlg_buf, "yab");
    EXPECT_STREQ(s.main_buf, "xab");
}

TEST(Host, QueuedEditsReachTheDialogInOrder) {
    Scene s;
    s.ui.frames(2, s.d());
    s.ui.click(s.dlg_field, s.d());
    s.ui.type("hello", s.d());
    ImGui::SetClipboardText("-");
    // Select All then Copy chosen before one frame: both arrive, in order.
    s.chosen = {Command::SelectAll, Command::Copy};
    s.ui.frames(4, s.d());
    EXPECT_STREQ(ImGui::GetClipboardText(), "hello");
    EXPECT_STREQ(s.dlg_buf, "hello");
}

TEST(Host, EditsWithoutAFocusedWindowAreDropped) {
    Scene s;
    s.open = false;
    s.ui.frame(s.d());
    ImGui::SetClipboardText("");
    s.chosen = {Command::Paste};  // nothing to paste: no event, list emptied
    s.ui.frames(2, s.d());
    EXPECT_FALSE(nw::input_pending());
    EXPECT_STREQ(s.main_buf, "");
}

TEST(Host, EscapeAndTheCloseButtonReportClosed) {
    Scene s;
    s.ui.frames(2, s.d());
    s.ui.click(s.dlg_field, s.d());
    s.ui.type("ab", s.d());
    ASSERT_STREQ(s.dlg_buf, "ab");
    s.closes = 0;
    s.ui.key(ImGuiKey_Escape, s.d());
    EXPECT_EQ(s.closes, 1);
    // The field did not see the press (Escape would have reverted it).
    EXPECT_STREQ(s.dlg_buf, "ab");
    // The owner kept the slot: the window stays.
    EXPECT_TRUE(s.dlg->Active);

    // Escape in the main window closes no dialog.
    s.ui.click(s.main_field, s.d());
    EXPECT_FALSE(s.dialog_focused);
    s.closes = 0;
    s.ui.key(ImGuiKey_Escape, s.d());
    EXPECT_EQ(s.closes, 0);

    // The close button works whether or not the dialog had the focus.
    s.ui.click(s.dlg_close, s.d());
    EXPECT_EQ(s.closes, 1);
}

// Escape closes the innermost thing only: an open drop-down first, the
// dialog with the next press.
TEST(Host, EscapeWithADropDownOpenClosesTheDropDownOnly) {
    Scene s;
    // As the program's window does: Escape is also the toolkit's cancel.
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    s.ui.frames(2, s.d());
    s.ui.click(s.dlg_field, s.d());
    s.ui.type("typed", s.d());
    s.ui.click(s.dlg_combo, s.d());
    s.ui.frames(2, s.d());
    ASSERT_TRUE(s.combo_open);
    s.closes = 0;
    s.ui.key(ImGuiKey_Escape, s.d());
    s.ui.frame(s.d());
    EXPECT_FALSE(s.combo_open) << "the drop-down stayed open";
    EXPECT_EQ(s.closes, 0) << "the dialog closed with its drop-down";
    EXPECT_STREQ(s.dlg_buf, "typed");
    s.ui.key(ImGuiKey_Escape, s.d());
    EXPECT_EQ(s.closes, 1);
}

TEST(Host, DialogsKeepTheirMinimumSize) {
    Scene s;
    s.ui.frames(2, s.d());
    ASSERT_TRUE(s.dlg);
    const float title = ImGui::GetFrameHeight();
    EXPECT_FLOAT_EQ(s.dlg->Size.x, 400);
    EXPECT_FLOAT_EQ(s.dlg->Size.y, 300 + title);
    ImVec2 corner(s.dlg->Pos.x + s.dlg->Size.x - 3, s.dlg->Pos.y + s.dlg->Size.y - 3);
    s.ui.drag(corner, ImVec2(corner.x - 300, corner.y - 280), s.d());
    EXPECT_FLOAT_EQ(s.dlg->Size.x, 320);
    EXPECT_FLOAT_EQ(s.dlg->Size.y, 180 + title);
}

TEST(Host, OpenKeepsOrReplacesByTheWindowsTest) {
    ui_test::Headless ui;
    std::optional<int> slot;
    int made = 0;
    auto make = [&] { return ++made * 10; };
    ui.frame([&] {
        nw::open("w", slot, [](int) { return true; }, make);
        nw::open("w", slot, [](int) { return true; }, make);
        nw::open("w", slot, [](int v) { return v != 10; }, make);
    });
    EXPECT_EQ(made, 2);
    EXPECT_EQ(slot, 20);
}

TEST(Form, FieldWidthIsKeptPerWindow) {
    ui_test::Headless ui;
    std::string a, b;
    float wa = 0, wb = 0;
    bool set = true;
    auto draw = [&] {
        ImGui::Begin("conn");
        if (set) form::set_field_width(320);
        form::text_field("##a", a, "");
        wa = ImGui::GetItemRectSize().x;
        ImGui::End();
        ImGui::Begin("other");
        form::text_field("##b", b, "");
        wb = ImGui::GetItemRectSize().x;
        ImGui::End();
    };
    ui.frame(draw);
    set = false;  // set once: the window keeps it
    ui.frame(draw);
    EXPECT_FLOAT_EQ(wa, 320);
    EXPECT_FLOAT_EQ(wb, 240);
}

TEST(Form, RowsHaveTheirHeightsAndDividersBetween) {
    ui_test::Headless ui;
    float y0 = 0, y1 = 0, y2 = 0;
    bool first_before = false, first_after = true;
    std::string label_inside, label_outside = "x";
    ui.frame([&] {
        ImGui::SetNextWindowSize(ImVec2(600, 400));  // room for the hint on one line
        ImGui::Begin("f");
        form::section("", [&](form::Form& f) {
            first_before = f.first();
            y0 = ImGui::GetCursorScreenPos().y;
            f.row("Name", [&] { label_inside = form::current_row_label(); });
            first_after = f.first();
            y1 = ImGui::GetCursorScreenPos().y;
            f.row_with_hint("Port", "the server's port", [] {});
            y2 = ImGui::GetCursorScreenPos().y;
        });
        label_outside = form::current_row_label();
        ImGui::End();
    });
    EXPECT_TRUE(first_before);
    EXPECT_FALSE(first_after);
    EXPECT_FLOAT_EQ(y1 - y0, 30 + ImGui::GetStyle().ItemSpacing.y);
    EXPECT_FLOAT_EQ(y2 - y1, 44 + ImGui::GetStyle().ItemSpacing.y);
    EXPECT_EQ(label_inside, "Name");
    EXPECT_EQ(label_outside, "");
}

// A row's control is placed for last frame's width: a frame where a row
// first shows, or its control changes width (a spinner that becomes a
// field), is laid out wrong and says so; the frame after it is right.
TEST(Form, FrameWithAControlOfNewWidthIsMisplaced) {
    ui_test::Headless ui;
    bool loaded = false;
    std::string text;
    float right = 0, edge = 0;
    bool misplaced = false;
    auto draw = [&] {
        ImGui::SetNextWindowSize(ImVec2(600, 300));
        ImGui::Begin("f");
        form::section("", [&](form::Form& f) {
            edge = ImGui::GetCursorScreenPos().x + ImGui::CalcItemWidth();
            f.row("Schema", [&] {
                if (loaded) form::text_field("##s", text, "");
                else ImGui::Dummy(ImVec2(14, 14));
                right = ImGui::GetItemRectMax().x;
            });
        });
        ImGui::End();
        misplaced = form::frame_misplaced();
    };
    struct Step {
        bool loaded;
        bool misplaced;
        bool at_edge;
    };
    const Step steps[] = {
        {false, true, false},  // first shown: placed as if empty
        {false, false, true},  {false, false, true},
        {true, true, false},  // the field drawn where the spinner was
        {true, false, true},   {true, false, true},
    };
    for (const Step& s : steps) {
        loaded = s.loaded;
        ui.frame(draw);
        const std::size_t at = &s - steps;
        EXPECT_EQ(misplaced, s.misplaced) << "frame " << at;
        EXPECT_EQ(std::abs(right - edge) < 0.5f, s.at_edge) << "frame " << at << ": " << right << " vs " << edge;
    }
}

// Lists that arrive one a frame (the databases, then the schemas, ...)
// misplace frame after frame: the window holds each back, however many
// there are in a row, and shows the first one laid out right.
TEST(Form, ListsArrivingFrameAfterFrameNeverShowAMisplacedFrame) {
    ui_test::Headless ui;
    int loaded = 0;
    std::string text;
    auto draw = [&] {
        ImGui::SetNextWindowSize(ImVec2(600, 300));
        ImGui::Begin("f");
        form::section("", [&](form::Form& f) {
            for (int i = 0; i < 6; ++i)
                f.row(("Row " + std::to_string(i)).c_str(), [&] {
                    if (i < loaded) form::text_field(("##r" + std::to_string(i)).c_str(), text, "");
                    else ImGui::Dummy(ImVec2(14, 14));
                });
        });
        ImGui::End();
    };
    ui.frame(draw);
    ui.frame(draw);
    // As the window's loop draws: one more list is in by each frame drawn.
    int unshown = 0;
    ++loaded, ui.frame(draw);
    while (native_window::hold_back(unshown)) {
        ++unshown;
        if (loaded < 6) ++loaded;
        ui.frame(draw);
    }
    EXPECT_FALSE(form::frame_misplaced()) << "shown after " << unshown << " held back";
    EXPECT_EQ(loaded, 6);
}

TEST(Form, TabsAreAtLeast84Wide) {
    ui_test::Headless ui;
    ui.frame([&] {
        EXPECT_FLOAT_EQ(form::tab_width({{"a", 0, "A"}, {"b", 1, "B"}}), 84);
        float w = form::tab_width({{"a", 0, "A"}, {"b", 1, "A much longer label than that"}});
        EXPECT_GT(w, 84);
        EXPECT_FLOAT_EQ(form::tab_width({}), 84);
    });
}

}  // namespace

namespace {

TEST(NumberField, TypedTextAgainstTheLimits) {
    struct Case {
        const char* text;
        std::uint64_t value;
        bool noted;
    };
    // Limits 1 … 1000000, the value 500 before.
    for (const Case& c : std::vector<Case>{{"1000000", 1000000, false},
                                           {" 42 ", 42, false},
                                           {"1000001", 1000000, true},
                                           {"99999999999999999999999", 1000000, true},
                                           {"0", 1, true},
                                           {"", 500, true},
                                           {"-5", 500, true},
                                           {"1e3", 500, true}}) {
        const form::TypedNumber t = form::typed_number(c.text, 500, 1, 1000000);
        EXPECT_EQ(t.value, c.value) << c.text;
        EXPECT_EQ(!t.note.empty(), c.noted) << c.text;
        if (c.noted) EXPECT_NE(t.note.find("1 to 1000000"), std::string::npos) << c.text << ": " << t.note;
    }
}

// One click puts the cursor in the field; what is typed is the value, held
// to the limits with the range shown; a drag still changes it.
TEST(NumberField, AClickTypesAndTheLimitsShow) {
    ui_test::Headless ui;
    std::uint64_t rows = 10000;
    ImVec2 field;
    bool open = true;
    auto draw = [&] {
        if (!open) return;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 200));
        ImGui::Begin("numbers");
        field = ImGui::GetCursorScreenPos();
        field.x += 20;
        field.y += ImGui::GetFrameHeight() / 2;
        form::number_field("##max_rows", rows, 1, 10000000, "%llu", 130);
        ImGui::End();
    };
    auto type_in = [&](const char* text) {
        ui.wait(0.5f, draw);  // not a double click with the last one
        ui.click(field, draw);
        ui.frame(draw);
        ui.key(ImGuiKey_A, draw, {.ctrl = true});
        ui.type(text, draw);
        ui.key(ImGuiKey_Enter, draw);
        ui.frame(draw);
    };
    ui.frames(2, draw);
    type_in("1000000");
    EXPECT_EQ(rows, 1000000u) << "a click then typing changed nothing";
    EXPECT_FALSE(ui_test::find_text("Set to", "numbers"));

    type_in("20000000");
    EXPECT_EQ(rows, 10000000u);
    EXPECT_TRUE(ui_test::find_text("Set to 10000000 (1 to 10000000)", "numbers"));

    type_in("-3");
    EXPECT_EQ(rows, 10000000u) << "what is no number keeps the value";
    EXPECT_TRUE(ui_test::find_text("Not a whole number: 1 to 10000000", "numbers"));

    ui.wait(0.5f, draw);
    ui.drag(field, ImVec2(field.x - 200, field.y), draw);
    EXPECT_LT(rows, 10000000u) << "the field no longer drags";

    // A value set some other way (a preset, another table's plan in the
    // same window) takes the note away.
    type_in("20000000");
    EXPECT_TRUE(ui_test::find_text("Set to 10000000 (1 to 10000000)", "numbers"));
    rows = 100;
    ui.frames(2, draw);
    EXPECT_FALSE(ui_test::find_text("Set to", "numbers")) << "a note about another value";

    // Closed with a note showing and opened again (the same window for
    // another table), holding another value or the same one: it shows its
    // own notes only.
    for (std::uint64_t again : {100ull, 10000000ull}) {
        type_in("20000000");
        EXPECT_TRUE(ui_test::find_text("Set to 10000000 (1 to 10000000)", "numbers"));
        open = false;
        ui.frame(draw);
        open = true;
        rows = again;
        ui.frames(2, draw);
        EXPECT_FALSE(ui_test::find_text("Set to", "numbers")) << "a note of the window's last opening, " << again;
    }
}

}  // namespace
