// The Save Query dialog drawn headless: which buttons are on, what the
// finished query holds, and the row of tag suggestions.
#include <gtest/gtest.h>
#include <imgui.h>

#include "saved_ui.h"
#include "support/imgui_headless.h"

namespace {

using K = saved::SaveAction::Kind;

// Draws the dialog in a fixed window and collects its answers. The draw function captures `this`,
// so an object must stay where it was made: a copy would go on drawing the first one.
struct Dialog {
    ui_test::Headless ui{ImVec2(800, 800)};
    saved::SaveDialog d;
    std::vector<std::string> library_tags;
    std::vector<saved::SaveAction> got;
    ui_test::Draw draw = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(560, 700));
        ImGui::Begin("dlg", nullptr, ImGuiWindowFlags_NoTitleBar);
        // The contents run once a frame and give Pending until a button is used. Keeping every
        // other answer lets a test notice a click that answers twice.
        if (auto a = d.contents(library_tags); a.kind != K::Pending) got.push_back(a);
        ImGui::End();
    };
    // Draws a frame before it searches, so the position fits the dialog's present state, including
    // changes a test has just made to `d`.
    std::optional<ImVec2> find(std::string_view text) {
        ui.frame(draw);
        return ui_test::find_text(text);
    }
    void click(std::string_view text) {
        // A failed ASSERT leaves only this function, not the calling test, which then sees that no
        // answer arrived.
        auto p = find(text);
        ASSERT_TRUE(p) << "not drawn: " << text;
        // Time between clicks keeps ImGui from taking two at the same place for a double click.
        ui.wait(1.0f, draw);
        ui.click(*p, draw);
    }
};

saved::SavedQuery named(std::string name) {
    saved::SavedQuery q = saved::SavedQuery::make_default();
    q.name = std::move(name);
    q.sql = "select 1";
    return q;
}

TEST(SaveDialog, ButtonsNeedANameAndTheResultIsTrimmedAndParsed) {
    struct Case {
        bool editing;
        std::string name;
        std::vector<std::string> on, absent;
    };
    // A label in neither list is drawn but disabled: with a blank name, "Save" is there and a
    // click on it must give nothing.
    const Case cases[] = {
        {false, "   ", {}, {"Update", "Save as New"}},
        {false, "Report", {"Save"}, {"Update", "Save as New"}},
        {true, " \t", {}, {"Save"}},
        {true, "Report", {"Update", "Save as New"}, {"Save"}},
    };
    for (const Case& c : cases) {
        Dialog t;
        t.d = saved::SaveDialog::make(named(c.name), "Shop \u203A sales", c.editing);
        EXPECT_EQ(t.d.can_save(), !c.on.empty()) << c.name;
        // "Save" is also the start of "Save as New", so a plain search could find the wrong
        // button. The text of Cancel followed directly by that of Save stands for the Save button
        // alone.
        for (const auto& label : c.absent) EXPECT_FALSE(t.find(label == "Save" ? "CancelSave" : label)) << label;
        // Disabled buttons give nothing; Cancel always answers.
        for (const char* label : {"Save", "Update", "Save as New"}) {
            // A click on a label that isn't drawn would fail the test.
            if (std::find(c.absent.begin(), c.absent.end(), label) != c.absent.end()) continue;
            // Emptied before each click, so the count belongs to this button only.
            t.got.clear();
            t.click(label);
            const bool on = std::find(c.on.begin(), c.on.end(), label) != c.on.end();
            EXPECT_EQ(t.got.size(), on ? 1u : 0u) << c.name << " " << label;
        }
        t.got.clear();
        t.click("Cancel");
        ASSERT_EQ(t.got.size(), 1u);
        EXPECT_EQ(t.got[0].kind, K::Cancel);
    }

    Dialog t;
    t.d = saved::SaveDialog::make(named("  Monthly revenue \n"), "", true);
    // Split at the commas, this gives four entries: the blank one is dropped and "Reporting"
    // repeats the first in another case, which leaves two. The description, in contrast, keeps its
    // spaces.
    t.d.tags = "reporting, Reporting, , finance";
    t.d.query.description = " kept as typed ";
    t.click("Save as New");
    ASSERT_EQ(t.got.size(), 1u);
    EXPECT_EQ(t.got[0].kind, K::SaveAsNew);
    EXPECT_EQ(t.got[0].query.name, "Monthly revenue");
    EXPECT_EQ(t.got[0].query.tags, (std::vector<std::string>{"reporting", "finance"}));
    EXPECT_EQ(t.got[0].query.description, " kept as typed ");
    EXPECT_EQ(t.got[0].query.id, t.d.query.id);  // the application gives a new id
}

// The suggestions follow the text of the tags field in each frame, so a click that adds a tag also
// takes it out of the row.
TEST(SaveDialog, SuggestionsOfferTheLibraryTagsNotTypedYet) {
    Dialog t;
    saved::SavedQuery q = named("Report");
    q.tags = {"finance"};
    t.d = saved::SaveDialog::make(q, "", false);
    EXPECT_EQ(t.d.tags, "finance");
    t.library_tags = {"Finance", "sales"};
    EXPECT_TRUE(t.find("Add:"));
    EXPECT_FALSE(t.find("Finance"));  // typed already, in another case
    t.click("sales");
    EXPECT_EQ(t.d.tags, "finance, sales");
    EXPECT_FALSE(t.find("Add:"));  // every library tag is typed
    // With the field empty, the tag is added without the ", " that separated it from "finance"
    // before.
    t.d.tags = "";
    t.click("sales");
    EXPECT_EQ(t.d.tags, "sales");
}

TEST(SaveDialog, TextTypedInTheFieldsIsWhatIsSaved) {
    Dialog t;
    t.d = saved::SaveDialog::make(named(""), "", false);
    // Keyboard focus asked for while drawing takes effect in a later frame, so text typed at once
    // could miss the field.
    t.ui.frames(2, t.draw);
    t.ui.type("Answer", t.draw);  // an empty name takes the keyboard
    EXPECT_EQ(t.d.query.name, "Answer");
    // The SQL field is found by the text it holds, which comes from named().
    auto sql = t.find("select 1");
    ASSERT_TRUE(sql);
    t.ui.click(*sql, t.draw);
    // The click puts the cursor somewhere within the text; End moves it behind "select 1", so that
    // " + 41" is appended and doesn't split it.
    t.ui.key(ImGuiKey_End, t.draw);
    t.ui.type(" + 41", t.draw);
    t.click("Save");
    ASSERT_EQ(t.got.size(), 1u);
    EXPECT_EQ(t.got[0].kind, K::Save);
    EXPECT_EQ(t.got[0].query.name, "Answer");
    EXPECT_EQ(t.got[0].query.sql, "select 1 + 41");
}

}  // namespace
