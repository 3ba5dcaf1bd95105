// The completion popup driven headless: keys, acceptance, placeholders,
// closing, catalog changes and the loading line.
#include "complete_popup.h"

#include <gtest/gtest.h>

#include "support/imgui_headless.h"

using namespace complete;

namespace {

std::shared_ptr<const Catalog> catalog_of(std::vector<Table> tables) {
    auto c = std::make_shared<Catalog>();
    c->schemas = {"public"};
    c->search_path = {"public"};
    c->tables = std::move(tables);
    c->dialect = Dialect::Postgres;
    return c;
}

// One console editor with its popup, called in the console's order.
struct Console {
    ui_test::Headless ui;
    Popup popup;
    std::shared_ptr<const Catalog> catalog;
    bool loading = false;
    Dialect dialect = Dialect::Postgres;
    std::string id = "sql_editor#1";
    editor::State& st = editor::state(id);

    Console() {
        st.set_text("");
        st.focus_request = true;
        ui.frame(draw);
    }
    ~Console() { editor::forget(id); }

    ui_test::Draw draw = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 600));
        ImGui::Begin("console", nullptr, ImGuiWindowFlags_NoDecoration);
        popup.before_editor(st.focused);
        popup.apply_accept(st);
        editor::Options o;
        o.language = editor::Language::Sql;
        o.height = 300;
        auto out = editor::show(st, id, o);
        loading = popup.after_editor(id, st, out, catalog, dialect);
        ImGui::End();
    };
    std::string text() const { return st.text(); }
    std::size_t caret() const { return st.cursor().caret; }
};

Suggestion snippet_item() {
    // "f(a, b)" with the placeholders a and b.
    return Suggestion{"f()", "f(a, b)", {}, {}, {{2, 3}, {5, 6}}, {}, Kind::Function};
}

}  // namespace

TEST(CompletePopup, TypingOpensArrowsWrapEnterAndTabAccept) {
    Console c;
    c.catalog = catalog_of({{"public", "orders", {{"id", "integer"}}, 'r'}});
    c.ui.type("sel", c.draw);
    ASSERT_TRUE(c.popup.open);
    ASSERT_FALSE(c.popup.suggestions.empty());
    EXPECT_EQ(c.popup.suggestions[0].label, "select");
    EXPECT_EQ(c.popup.selected, 0u);
    const auto n = c.popup.suggestions.size();
    c.ui.key(ImGuiKey_UpArrow, c.draw);
    EXPECT_EQ(c.popup.selected, n - 1);
    c.ui.key(ImGuiKey_DownArrow, c.draw);
    EXPECT_EQ(c.popup.selected, 0u);
    EXPECT_EQ(c.caret(), 3u);  // the arrows never reached the editor
    c.ui.key(ImGuiKey_Enter, c.draw);
    EXPECT_EQ(c.text(), "select");  // no newline
    EXPECT_FALSE(c.popup.open);
    EXPECT_EQ(c.caret(), 6u);

    c.ui.type(" * from or", c.draw);
    ASSERT_TRUE(c.popup.open);
    EXPECT_EQ(c.popup.suggestions[0].label, "orders");
    c.ui.key(ImGuiKey_Tab, c.draw);
    EXPECT_EQ(c.text(), "select * from orders");

    c.ui.type(" where i", c.draw);
    ASSERT_TRUE(c.popup.open);
    EXPECT_EQ(c.popup.suggestions[0].label, "id");
    c.ui.key(ImGuiKey_Escape, c.draw);
    EXPECT_FALSE(c.popup.open);
    EXPECT_TRUE(c.st.focused);
    c.ui.type(" ", c.draw);  // a space keeps it closed
    EXPECT_FALSE(c.popup.open);
}

TEST(CompletePopup, ControlSpaceListsWithoutTypingASpace) {
    Console c;
    c.catalog = catalog_of({{"public", "orders", {}, 'r'}});
    // A real keyboard sends the space character with the key press.
    auto& io = c.ui.io();
    io.KeyCtrl = true;
    io.KeysDown[ImGuiKey_Space] = true;
    io.AddInputCharacter(' ');
    c.ui.frame(c.draw);
    io.KeysDown[ImGuiKey_Space] = false;
    io.KeyCtrl = false;
    c.ui.frame(c.draw);
    EXPECT_EQ(c.text(), "");
    ASSERT_TRUE(c.popup.open);
    bool keyword = false, table = false;
    for (const auto& s : c.popup.suggestions) {
        keyword |= s.label == "select" && s.kind == Kind::Keyword;
        table |= s.label == "orders" && s.kind == Kind::Table;
    }
    EXPECT_TRUE(keyword && table);
    c.ui.type(" ", c.draw);  // a plain space is typed and closes the list
    EXPECT_EQ(c.text(), " ");
    EXPECT_FALSE(c.popup.open);
}

TEST(CompletePopup, SnippetPlaceholdersFollowTyping) {
    Console c;
    c.catalog = catalog_of({});
    c.ui.type("sel", c.draw);
    ASSERT_TRUE(c.popup.open);
    c.popup.suggestions = {snippet_item()};
    c.popup.selected = 0;
    c.ui.key(ImGuiKey_Enter, c.draw);
    EXPECT_EQ(c.text(), "f(a, b)");
    EXPECT_EQ(c.st.cursor(), (editor::Cursor{2, 3}));  // the first placeholder selected

    c.ui.key(ImGuiKey_Tab, c.draw, {.shift = true});  // Shift+Tab on the first: nothing
    EXPECT_EQ(c.st.cursor(), (editor::Cursor{2, 3}));
    c.ui.type("xyz", c.draw);  // replaces a, widening the placeholder
    EXPECT_EQ(c.text(), "f(xyz, b)");
    ASSERT_TRUE(c.popup.snippet);
    EXPECT_EQ(c.popup.snippet->stops[1], (std::pair<std::size_t, std::size_t>{7, 8}));
    c.popup.open = false;  // the typing opened the list; Tab must move on
    c.ui.key(ImGuiKey_Tab, c.draw);
    EXPECT_EQ(c.st.cursor(), (editor::Cursor{7, 8}));
    c.ui.key(ImGuiKey_Tab, c.draw, {.shift = true});
    EXPECT_EQ(c.st.cursor(), (editor::Cursor{2, 5}));
    c.ui.key(ImGuiKey_Tab, c.draw);
    c.ui.key(ImGuiKey_Tab, c.draw);
    EXPECT_EQ(c.st.cursor(), (editor::Cursor{9, 9}));  // after the inserted text
    EXPECT_FALSE(c.popup.snippet);
    EXPECT_EQ(c.text(), "f(xyz, b)");
}

TEST(CompletePopup, NewCatalogRebuildsAndLoadingLine) {
    Console c;
    c.ui.type("or", c.draw);
    EXPECT_TRUE(c.loading);
    EXPECT_TRUE(c.popup.open);
    EXPECT_TRUE(c.popup.loading);
    EXPECT_GT(c.popup.popup_rect.y1, c.popup.popup_rect.y0);  // drawn with the loading line
    EXPECT_EQ(c.popup.suggestions[1].label, "order by");

    c.catalog = catalog_of({{"public", "orders", {}, 'r'}});
    c.ui.frame(c.draw);
    EXPECT_FALSE(c.loading);
    EXPECT_EQ(c.popup.suggestions[0].label, "orders");
    c.catalog = catalog_of({{"public", "organisations", {}, 'r'}});
    c.ui.frame(c.draw);
    EXPECT_EQ(c.popup.suggestions[0].label, "organisations");
}

TEST(CompletePopup, ClickOnRowInsertsAndKeepsFocus) {
    Console c;
    c.catalog = catalog_of({{"public", "orders", {}, 'r'}, {"public", "orbits", {}, 'r'}});
    c.ui.type("select * from or", c.draw);
    ASSERT_TRUE(c.popup.open);
    c.ui.frame(c.draw);
    ASSERT_TRUE(c.popup.rows && c.popup.rows->size() >= 2);
    auto r = (*c.popup.rows)[1].first;
    std::string want = c.popup.suggestions[(*c.popup.rows)[1].second].label;
    c.ui.click(ImVec2((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2), c.draw);
    EXPECT_EQ(c.text(), "select * from " + want);
    EXPECT_TRUE(c.st.focused);
}

TEST(CompletePopup, InsertClampsAStaleRange) {
    Console c;
    c.st.set_text("é");
    c.popup.suggestions = {Suggestion{"x", "x", {}, {}, {}, {}, Kind::Column}};
    c.popup.replace_start = 1;  // inside the character
    c.popup.replace_end = 40;
    c.popup.insert(c.st, 0);
    EXPECT_EQ(c.text(), "x");
    c.popup.insert(c.st, 5);  // out of range: nothing
    EXPECT_EQ(c.text(), "x");
}

TEST(CompletePopup, SignatureBoxHidesOnSelectionAndEscape) {
    Console c;
    c.dialect = Dialect::Mongo;
    c.ui.type("db.c.find(", c.draw);
    ASSERT_TRUE(c.popup.signature);
    Signature sig;
    sig.label = "find(filter, projection)";
    sig.code = {sig.label};
    sig.params = {{"filter", ""}, {"projection", ""}};
    sig.highlight = true;
    c.popup.signature->second = sig;  // what the MongoDB completion computes for this position
    c.ui.frame(c.draw);
    EXPECT_GT(c.popup.signature_h, 0.0f);

    c.popup.signature_h = 0;
    c.st.set_cursor(editor::Cursor{0, 2});
    c.ui.frame(c.draw);
    EXPECT_EQ(c.popup.signature_h, 0.0f);  // a selection hides it
    c.st.set_cursor(editor::Cursor{10, 10});
    c.ui.frame(c.draw);
    c.popup.signature->second = sig;
    c.ui.key(ImGuiKey_Escape, c.draw);
    EXPECT_TRUE(c.popup.signature_dismissed);
    c.popup.signature_h = 0;
    c.ui.frame(c.draw);
    EXPECT_EQ(c.popup.signature_h, 0.0f);
}

TEST(CompletePopup, BackspaceRebuildsOnlyWhileOpenAndMovingCloses) {
    Console c;
    c.catalog = catalog_of({});
    c.ui.type("selec", c.draw);
    ASSERT_TRUE(c.popup.open);
    c.ui.key(ImGuiKey_Backspace, c.draw);
    EXPECT_TRUE(c.popup.open);
    EXPECT_EQ(c.popup.replace_end, 4u);  // rebuilt for "sele"
    c.ui.key(ImGuiKey_Escape, c.draw);
    c.ui.key(ImGuiKey_Backspace, c.draw);
    EXPECT_FALSE(c.popup.open);
    c.ui.type("e", c.draw);
    ASSERT_TRUE(c.popup.open);
    c.ui.key(ImGuiKey_LeftArrow, c.draw);
    EXPECT_FALSE(c.popup.open);
}

TEST(CompletePopup, MongoConsoleListsFromTheShellCompletion) {
    Console c;
    c.dialect = Dialect::Mongo;
    c.ui.type("db.", c.draw);
    EXPECT_TRUE(c.loading);  // no catalog: the methods only, and the catalog is asked for
    ASSERT_TRUE(c.popup.open);
    EXPECT_EQ(c.popup.suggestions[0].kind, Kind::Function);

    auto cat = std::make_shared<Catalog>();
    cat->dialect = Dialect::Mongo;
    cat->tables = {{"", "orders", {{"status", "string"}}, 'r'}};
    c.catalog = cat;
    c.ui.type("orders.find({", c.draw);
    EXPECT_FALSE(c.loading);
    ASSERT_TRUE(c.popup.open);
    EXPECT_TRUE(c.popup.autoshow);  // opened by "{" at a key: shown unasked
    ASSERT_FALSE(c.popup.suggestions.empty());
    EXPECT_EQ(c.popup.suggestions[0].label, "status");
    ASSERT_TRUE(c.popup.signature && c.popup.signature->second);
    EXPECT_EQ(c.popup.signature->second->label, "find(filter, projection)");
    EXPECT_EQ(c.popup.signature->second->active, 0u);
    c.ui.key(ImGuiKey_Tab, c.draw);
    EXPECT_NE(c.text().find("find({status"), std::string::npos) << c.text();
}
