// The saved-queries panel drawn headless: filters, empty states, the git
// line, badges and Commit box, row clicks, the context menu and Return.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

#include "saved_ui.h"
#include "support/imgui_headless.h"

namespace {

using saved::BrowserAction;
using K = saved::BrowserAction::Kind;
namespace fs = std::filesystem;

std::vector<saved::SavedQuery> three() {
    return {{.id = "a", .name = "Monthly revenue", .description = "For the board", .tags = {"finance"},
             .sql = "select sum(total) from orders", .conn_id = "c1"},
            {.id = "b", .name = "Active users", .tags = {"Ops"}, .sql = "SELECT id FROM users", .conn_id = "c1"},
            {.id = "c", .name = "\u00DCn\u00EFcode Stra\u00DFe", .sql = "values (1)"}};
}

struct Panel {
    ui_test::Headless ui{ImVec2(700, 700)};
    saved::Browser b;
    saved::Library lib;
    std::vector<BrowserAction> got;
    saved::Labeler label = [](const saved::SavedQuery& q) -> std::optional<std::string> {
        if (q.conn_id.empty()) return std::nullopt;
        return "Shop \u203A " + q.database;
    };
    ui_test::Draw draw = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(420, 700));
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoTitleBar);
        if (auto a = b.ui(lib, label)) got.push_back(*a);
        ImGui::End();
    };
    bool shows(std::string_view text) {
        ui.frame(draw);
        return ui_test::find_text(text).has_value();
    }
    ImVec2 at(std::string_view text) {
        ui.frame(draw);
        auto p = ui_test::find_text(text);
        EXPECT_TRUE(p) << "not drawn: " << text;
        return p.value_or(ImVec2(-50, -50));
    }
    // A press far from the last one, so that two are never a double click.
    void click(std::string_view text, int button = 0) {
        ui.wait(1.0f, draw);
        ui.click(at(text), draw, button);
    }
    std::optional<BrowserAction> last() { return got.empty() ? std::nullopt : std::optional(got.back()); }
};

TEST(SavedPanel, SearchAndTagFilter) {
    struct Case {
        std::string search;
        std::optional<std::string> tag;
        std::string shown;  // ids
    };
    const Case cases[] = {
        {"", std::nullopt, "abc"},
        {"   ", std::nullopt, "abc"},           // blanks: everything
        {"SELECT", std::nullopt, "ab"},          // SQL in any case
        {"  board ", std::nullopt, "a"},         // description, trimmed
        {"ops", std::nullopt, "b"},              // a tag
        {"\u00DCN\u00CF", std::nullopt, "c"},    // lower-cased beyond ASCII
        {"", "FINANCE", "a"},                    // tag compared ignoring case
        {"users", "finance", ""},                // both must hold
        {"", "gone", ""},                        // a tag no query has
    };
    const auto queries = three();
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& q : queries)
            if (saved::passes(q, c.search, c.tag)) shown += q.id;
        EXPECT_EQ(shown, c.shown) << "search \"" << c.search << "\" tag " << c.tag.value_or("(none)");
    }
}

TEST(SavedPanel, EmptyStatesAndNoMatches) {
    Panel p;
    EXPECT_TRUE(p.shows("No saved queries yet"));
    EXPECT_TRUE(p.shows("Select SQL in a console and choose Save Query"));
    EXPECT_FALSE(p.shows("No matches"));
    p.lib.queries = three();
    p.b.search = "nothing like this";
    EXPECT_TRUE(p.shows("No matches"));
    EXPECT_FALSE(p.shows("No saved queries yet"));
}

TEST(SavedPanel, TagRowChoosesClearsAndSurvivesAReload) {
    Panel p;
    p.lib.queries = three();
    p.click("#finance");
    EXPECT_EQ(p.b.tag_filter, "finance");
    EXPECT_FALSE(p.shows("Active users"));
    p.click("#finance");
    EXPECT_EQ(p.b.tag_filter, std::nullopt);
    EXPECT_TRUE(p.shows("Active users"));
    // The chosen tag went away with a reload: nothing matches until All.
    p.b.tag_filter = "finance";
    p.lib.queries.erase(p.lib.queries.begin());
    EXPECT_TRUE(p.shows("No matches"));
    p.click("All");
    EXPECT_EQ(p.b.tag_filter, std::nullopt);
    EXPECT_TRUE(p.shows("Active users"));
}

TEST(SavedPanel, GitLineCountsChanges) {
    const fs::path f = "/q";
    struct Case {
        std::size_t files;
        std::string line;
    };
    for (const Case& c : {Case{0, "\u2387 main \u00B7 no changes"}, Case{1, "\u2387 main \u00B7 1 change"},
                          Case{3, "\u2387 main \u00B7 3 changes"}}) {
        saved::GitStatus g{"main", {}};
        for (std::size_t i = 0; i < c.files; ++i) g.files.emplace_back(f / (std::to_string(i) + ".sql"), 'M');
        EXPECT_EQ(saved::git_line(g), c.line);
    }
}

TEST(SavedPanel, BadgesFollowTheGitStatusAndCommitTakesATrimmedMessage) {
    Panel p;
    const fs::path f = "/lib";
    p.lib.queries = three();
    p.lib.folder = f;
    for (const auto& q : p.lib.queries) p.lib.stored[q.id] = saved::Stored{f / (q.id + ".sql"), q, ""};
    p.lib.git = saved::GitStatus{"main", {{f / "a.sql", '?'}, {f / "b.sql", 'M'}}};
    EXPECT_TRUE(p.shows("2 changes"));
    const float row_a = p.at("Monthly revenue").y, row_b = p.at("Active users").y;
    EXPECT_NEAR(p.at("new").y, row_a, 2);
    EXPECT_NEAR(p.at("changed").y, row_b, 2);

    // Commit…: the box opens; Commit waits for a message that isn't blank.
    p.click("Commit");
    ASSERT_TRUE(p.b.commit_message);
    EXPECT_TRUE(p.shows("What changed"));
    p.ui.type("   ", p.draw);
    p.click("Commit");
    EXPECT_TRUE(p.got.empty());
    EXPECT_TRUE(p.b.commit_message);
    *p.b.commit_message = " fix typo  ";
    p.click("Commit");
    EXPECT_EQ(p.last(), (BrowserAction{K::Commit, "fix typo"}));
    EXPECT_FALSE(p.b.commit_message);
    // Cancel drops the message.
    p.click("Commit");
    p.ui.type("later", p.draw);
    p.click("Cancel");
    EXPECT_FALSE(p.b.commit_message);
    EXPECT_EQ(p.got.size(), 1u);

    // Nothing changed: no badges and no Commit… button.
    p.lib.git->files.clear();
    EXPECT_TRUE(p.shows("no changes"));
    EXPECT_FALSE(p.shows("Commit"));
    EXPECT_FALSE(p.shows("changed"));
    // The folder line shows it in the file manager.
    p.click("lib");
    EXPECT_EQ(p.last(), (BrowserAction{K::ShowFolder, ""}));
}

TEST(SavedPanel, RowClicksContextMenuAndReturn) {
    Panel p;
    p.lib.queries = three();
    EXPECT_TRUE(p.shows("connection deleted"));  // query c has no connection
    p.click("Monthly revenue");
    EXPECT_EQ(p.b.selected, "a");
    EXPECT_TRUE(p.got.empty());
    p.ui.wait(1.0f, p.draw);
    p.ui.double_click(p.at("Active users"), p.draw);
    EXPECT_EQ(p.last(), (BrowserAction{K::Run, "b"}));

    // Each menu item names the row it was opened on, which it selects.
    struct Item {
        std::string label;
        K kind;
    };
    for (const Item& item : {Item{"Run", K::Run}, Item{"Open Without Running", K::Open}, Item{"Edit Details", K::Edit},
                             Item{"Copy SQL", K::CopySql}, Item{"Delete", K::Delete}}) {
        p.got.clear();
        p.b.selected = "b";
        p.click("Monthly revenue", 1);
        EXPECT_EQ(p.b.selected, "a") << item.label;
        p.click(item.label);
        EXPECT_EQ(p.last(), (BrowserAction{item.kind, "a"})) << item.label;
    }
    // Run is off for a query whose connection is gone.
    p.got.clear();
    p.click("connection deleted", 1);
    EXPECT_EQ(p.b.selected, "c");
    p.click("Run");
    EXPECT_TRUE(p.got.empty());
    p.ui.click(ImVec2(600, 650), p.draw);  // outside: the menu closes

    // Return runs the selection, unless a text field has the keyboard.
    p.click("Monthly revenue");
    p.ui.key(ImGuiKey_Enter, p.draw);
    EXPECT_EQ(p.last(), (BrowserAction{K::Run, "a"}));
    p.got.clear();
    p.click("Search saved queries");
    p.ui.key(ImGuiKey_Enter, p.draw);
    EXPECT_TRUE(p.got.empty());
}

TEST(SavedPanel, HoverShowsTheSql) {
    Panel p;
    p.lib.queries = {{.id = "a", .name = "Long", .sql = std::string(1500, 'x')}};
    p.ui.move(p.at("Long"), p.draw);
    p.ui.frame(p.draw);
    const std::string tip = ui_test::tooltip_text();
    EXPECT_EQ(tip, std::string(1200, 'x'));
}

}  // namespace
