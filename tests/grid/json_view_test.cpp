// The JSON view: the text made from a result, re-laying it out, and the
// staged changes read back from an edited text.
#include "grid/json_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "editor.h"
#include "editor_theme.h"
#include "mql/cells.h"
#include "support/imgui_headless.h"

namespace {

using grid::json::Change;
using K = db::ValueKind;

db::EditEntry editable() { return std::make_shared<const db::EditTarget>(db::EditTarget{"t", "c", {{"id", 0}}}); }

// A result with its grid fields; cells can be edited unless the column's entry says why not.
struct Grid {
    db::ResultSet r;
    std::vector<std::size_t> order;
    grid::json::Edits edits;
    std::set<std::size_t> added, deleted;
    std::vector<std::size_t> columns;
    // Given a result row and column, lists the cells that show the same table value, the asked one
    // included. It stays empty unless a test sets it.
    std::function<std::vector<std::pair<std::size_t, std::size_t>>(std::size_t, std::size_t)> same;

    Grid(std::vector<std::string> names, std::vector<K> kinds, std::vector<std::vector<std::optional<std::string>>> rows) {
        r.columns = std::move(names);
        r.kinds = std::move(kinds);
        r.rows = db::Rows(r.columns.size());
        for (auto& row : rows) r.rows.push_row(row);
        r.edit.assign(r.columns.size(), editable());
        for (std::size_t i = 0; i < r.row_count(); ++i) order.push_back(i);
        for (std::size_t c = 0; c < r.columns.size(); ++c) columns.push_back(c);
    }
    // Built afresh for each call, so it reflects what a test has since put into the fields. The
    // lambda captures this, so a Source must not outlive its Grid.
    grid::json::Source src() const {
        return grid::json::Source{
            r, order, edits, added, deleted,
            [this](std::size_t, std::size_t c) -> std::optional<std::string> {
                if (auto* why = std::get_if<std::string>(&r.edit[c])) return *why;
                return std::nullopt;
            },
            same};
    }
    std::string text(bool indented) const { return grid::json::json_text(src(), columns, indented); }
    std::expected<std::vector<Change>, std::string> changes(std::string_view t) const {
        return grid::json::json_changes(src(), columns, t);
    }
};

Grid two_rows() { return Grid({"id", "name"}, {K::Integer, K::Text}, {{"1", "a"}, {"2", "b"}}); }

TEST(JsonView, Text) {
    Grid g = two_rows();
    EXPECT_EQ(g.text(false), "[\n  {\"id\": 1, \"name\": \"a\"},\n  {\"id\": 2, \"name\": \"b\"}\n]");
    EXPECT_EQ(g.text(true),
              "[\n  {\n    \"id\": 1,\n    \"name\": \"a\"\n  },\n  {\n    \"id\": 2,\n    \"name\": \"b\"\n  }\n]");
    // Display order, staged values, NULLs, escapes and numbers kept as stored.
    Grid h({"n", "s", "b"}, {K::Float, K::Text, K::Boolean}, {{"1.50", "say \"hi\"\n", "t"}, {"x", std::nullopt, "maybe"}});
    // Edits are keyed by result row, not by place on screen. With order {1, 0} row 0 is written
    // last, and its staged NULL appears there instead of the stored text. In the number and
    // boolean columns, "x" and "maybe" can't be read as such and are written as quoted strings,
    // while "t" becomes true and 1.50 keeps its trailing zero.
    h.order = {1, 0};
    h.edits[{0, 1}] = std::nullopt;
    EXPECT_EQ(h.text(false),
              "[\n  {\"n\": \"x\", \"s\": null, \"b\": \"maybe\"},\n  {\"n\": 1.50, \"s\": null, \"b\": true}\n]");
    Grid empty({"id"}, {K::Integer}, {});
    EXPECT_EQ(empty.text(true), "[]");
}

TEST(JsonView, Reformat) {
    // `every` breaks each non-empty array and object over several lines; without it only the
    // outermost is broken and the rows inside stay on one line. Commas and brackets inside
    // strings, even after an escaped quote, are left alone, and the no-break and ideographic
    // spaces count as whitespace between tokens.
    struct Case {
        std::string_view in;
        bool every;
        std::string_view out;
    } cases[] = {
        {"[ ]", true, "[]"},
        {"{\"a\" :[ 1,2 ],\"b\":{ }}", true, "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}"},
        {"[{\"a\":[1,2]},{\"a\":\"x, y\"}]", false, "[\n  {\"a\": [1, 2]},\n  {\"a\": \"x, y\"}\n]"},
        {"[\"q\\\"[\" ,\u00a0\u3000 1]", false, "[\n  \"q\\\"[\",\n  1\n]"},
    };
    for (const auto& c : cases) EXPECT_EQ(grid::json::reformat(c.in, c.every), c.out) << c.in;
}

TEST(JsonView, CellText) {
    using nlohmann::json;
    // The stored text decides how a boolean is spelled: false over "t" gives "f", over "TRUE"
    // gives "FALSE", and true over "0" gives "1". Over "yes", whose style isn't kept, the plain
    // word false is used. JSON null becomes NULL, and objects are written without spaces.
    struct Case {
        json value;
        std::optional<std::string> stored;
        std::optional<std::string> out;
    } cases[] = {
        {false, "t", "f"},       {true, "f", "t"},          {false, "TRUE", "FALSE"}, {true, "0", "1"},
        {false, "yes", "false"}, {json(nullptr), "x", std::nullopt}, {json(2.5), "1", "2.5"},
        {json("a b"), "1", "a b"}, {json::parse("{\"a\": [1, 2]}"), std::nullopt, "{\"a\":[1,2]}"},
    };
    for (const auto& c : cases) EXPECT_EQ(grid::json::cell_text(c.value, c.stored), c.out) << c.value.dump();
}

TEST(JsonView, ChangesFromText) {
    Grid g = Grid({"id", "ok", "name"}, {K::Integer, K::Boolean, K::Text}, {{"1", "t", "a"}, {"2", "TRUE", "b"}});
    using R = std::expected<std::vector<Change>, std::string>;
    auto rows = [](std::string_view a, std::string_view b) { return "[" + std::string(a) + "," + std::string(b) + "]"; };
    std::string r0 = R"({"id": 1, "ok": true, "name": "a"})";
    std::string r1 = R"({"id": 2, "ok": true, "name": "b"})";
    EXPECT_EQ(g.changes(rows(r0, r1)), R(std::vector<Change>{}));
    // Booleans keep the stored style.
    EXPECT_EQ(g.changes(rows(R"({"id": 1, "ok": false, "name": "a"})", R"({"id": 2, "ok": false, "name": "b"})")),
              R(std::vector<Change>{{0, 1, "f"}, {1, 1, "FALSE"}}));
    // A number written as a string equals the stored text in an editable column.
    EXPECT_EQ(g.changes(rows(R"({"id": "1", "ok": true, "name": "a"})", r1)), R(std::vector<Change>{}));
    // Editing back to the stored value drops the staged edit.
    g.edits[{0, 2}] = "zz";
    // The stored value comes back as a change rather than as no change, since the host needs it to
    // learn that the staged "zz" must go.
    EXPECT_EQ(g.changes(rows(r0, r1)), R(std::vector<Change>{{0, 2, "a"}}));
    // The comparison is with the staged value where there is one, so text repeating "zz" changes
    // nothing.
    EXPECT_EQ(g.changes(rows(R"({"id": 1, "ok": true, "name": "zz"})", r1)), R(std::vector<Change>{}));
    EXPECT_EQ(g.changes(rows(R"({"id": 1, "ok": true, "name": null})", r1)), R(std::vector<Change>{{0, 2, std::nullopt}}));

    // Only the start of each message is compared, because the parser's own details follow the "Not
    // valid JSON" prefix.
    struct Case {
        std::string text;
        std::string error;
    } errors[] = {
        {"[1,", "Not valid JSON: "},
        {"{}", "The JSON must be an array of rows"},
        {"[" + r0 + "]", "The JSON has 1 rows and the results 2; rows can't be added or removed here"},
        {rows("3", r1), "Row 1 isn't an object"},
        {rows(r0, R"({"id": 2, "ok": true})"), "Row 2: \u201cname\u201d is missing"},
        {rows(r0, R"({"id": 2, "ok": true, "name": "b", "x": 1})"), "Row 2: \u201cx\u201d isn't a column of the results"},
    };
    for (const auto& c : errors) {
        auto got = g.changes(c.text);
        ASSERT_FALSE(got.has_value()) << c.text;
        EXPECT_EQ(got.error().substr(0, c.error.size()), c.error) << c.text;
    }
    // A column that can't be edited refuses anything but its stored JSON value.
    g.r.edit[0] = std::string("it is computed");
    // The same "1" in quotes passed while the column was editable; once it is read-only, the JSON
    // type has to match as well as the text.
    EXPECT_EQ(g.changes(rows(R"({"id": "1", "ok": true, "name": "zz"})", r1)).error(),
              "Row 1: \u201cid\u201d can't be edited: it is computed");
    g.deleted.insert(1);
    // Row 1 carries a change that would be accepted, "zz" back to "a", but one refused cell makes
    // the whole text an error and no changes are returned.
    EXPECT_EQ(g.changes(rows(r0, R"({"id": 2, "ok": true, "name": "c"})")).error(),
              "Row 2: \u201cname\u201d can't be edited: its row is marked for deletion");
}

TEST(JsonView, EmptyResultAndRowCount) {
    Grid g({"id"}, {K::Integer}, {{"1"}});
    EXPECT_EQ(g.changes("[]").error(), "The JSON has 0 rows and the results 1; rows can't be added or removed here");
}

// Two cells showing one table value: returning one of them to its stored
// value is dropped while the other still changes it.
TEST(JsonView, SameCellsKeepTheirChange) {
    Grid g({"a", "b"}, {K::Text, K::Text}, {{"x", "x"}});
    // Whichever column is asked for, both cells of the row are named, so a and b form one group.
    g.same = [](std::size_t r, std::size_t) {
        return std::vector<std::pair<std::size_t, std::size_t>>{{r, 0}, {r, 1}};
    };
    g.edits[{0, 0}] = "y";
    g.edits[{0, 1}] = "y";
    using R = std::expected<std::vector<Change>, std::string>;
    // Reporting a's return to "x" next to b's "z" would give one table value two different new
    // values, so only b's change is left. When both go back, neither contradicts the other and
    // both are reported.
    EXPECT_EQ(g.changes(R"([{"a": "x", "b": "z"}])"), R(std::vector<Change>{{0, 1, "z"}}));
    EXPECT_EQ(g.changes(R"([{"a": "x", "b": "x"}])"), R(std::vector<Change>{{0, 0, "x"}, {0, 1, "x"}}));
}

TEST(JsonView, ReadOnlyReasonsAndLayoutRequests) {
    Grid g({"id", "id"}, {K::Integer, K::Integer}, {{"1", "2"}});
    EXPECT_EQ(grid::json::read_only_reason(g.r, g.columns, false), "more than one column is named \u201cid\u201d");
    EXPECT_EQ(grid::json::read_only_reason(g.r, g.columns, true), "changes are being saved");
    EXPECT_EQ(grid::json::read_only_reason(g.r, {}, false), "no column can be edited");
    Grid h = two_rows();
    h.r.edit.clear();
    EXPECT_EQ(grid::json::read_only_reason(h.r, h.columns, false), "column details are unknown for this query");

    grid::json::JsonDoc doc;
    // The object is never closed, so this can't be parsed: a failed re-layout leaves both the text
    // and the `indented` flag as they were and only records the error.
    doc.doc_text = "[{\"a\": 1,]";
    grid::json::relayout(doc, false, false);
    EXPECT_EQ(doc.doc_text, "[{\"a\": 1,]");
    EXPECT_TRUE(doc.indented);
    ASSERT_TRUE(doc.parse_error);
    EXPECT_EQ(doc.parse_error->rfind("Not valid JSON: ", 0), 0u);
    doc.doc_text = "[{\"a\": [1]}]";
    // Now the text parses, so the layout is applied, the flag follows it and the earlier error is
    // cleared.
    grid::json::relayout(doc, false, false);
    EXPECT_EQ(doc.doc_text, "[\n  {\"a\": [1]}\n]");
    EXPECT_FALSE(doc.indented);
    EXPECT_FALSE(doc.parse_error);

    // The text is kept until the key changes; an over-long text is not kept.
    grid::json::keep(doc, 7, h.src(), h.columns);
    EXPECT_EQ(doc.doc_text, h.text(false));
    doc.doc_text = "typed";
    grid::json::keep(doc, 7, h.src(), h.columns);
    EXPECT_EQ(doc.doc_text, "typed");
    EXPECT_NE(grid::json::json_key(1, 0, h.order, h.columns, {}), grid::json::json_key(1, 1, h.order, h.columns, {}));
}

// Drawn headless: typed text that parses is handed back as changes; text
// that doesn't shows its error and stages nothing.
TEST(JsonView, Drawn) {
    ui_test::Headless ui(ImVec2(900, 600));
    Theme theme = editor_theme::builtins().front();
    Grid g = two_rows();
    grid::json::JsonDoc doc;
    std::optional<std::vector<Change>> got;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 600));
        ImGui::Begin("results");
        // The key is the same in each frame, so the text is made once and later frames leave the
        // typing alone.
        grid::json::keep(doc, 1, g.src(), g.columns);
        auto c = grid::json::show(doc, g.src(), g.columns, 1, false, theme);
        if (c) got = c;
        ImGui::End();
    };
    ui.frame(draw);
    ASSERT_TRUE(doc.editor);
    EXPECT_EQ(doc.editor->text(), g.text(true));
    ui.click(ImVec2(450, 400), draw);
    ui.key(ImGuiKey_A, draw, {.ctrl = true});
    ui.type("[{\"id\": 1, \"name\": \"z\"}, {\"id\": 2, \"name\": \"b\"}]", draw);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (std::vector<Change>{{0, 1, "z"}}));
    ui.key(ImGuiKey_Backspace, draw);
    ASSERT_TRUE(doc.parse_error);
    EXPECT_EQ(doc.parse_error->rfind("Not valid JSON: ", 0), 0u);
}

// Typing into a MongoDB document stages each text that reads; once the
// text is refused, nothing staged on the way to it stays and Submit waits,
// so that what is written is always what the text shows.
TEST(JsonView, RefusedTextKeepsNothingStagedOnTheWay) {
    ui_test::Headless ui(ImVec2(900, 600));
    Theme theme = editor_theme::builtins().front();
    Grid g({"_id", "t"}, {K::Integer, K::Other}, {{"1", "Timestamp(4294967, 1)"}});
    auto meta = std::make_shared<mql::cells::MongoMeta>();
    meta->types = {{mql::cells::CellType::Int32, mql::cells::CellType::Other}};
    g.r.mongo = meta;
    g.edits[{0, 0}] = "1";  // staged before the text was made: it stays
    auto key = [&] { return grid::json::json_key(1, 0, g.order, g.columns, g.edits); };
    grid::json::JsonDoc doc;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 600));
        ImGui::Begin("results");
        grid::json::keep(doc, key(), g.src(), g.columns);
        // Staged as the host stages them: a stored value unstages the cell.
        if (auto c = grid::json::show(doc, g.src(), g.columns, 1, false, theme)) {
            for (const Change& ch : *c) {
                if (ch.value == std::optional<std::string>(g.r.cell(ch.row, ch.column))) g.edits.erase({ch.row, ch.column});
                else g.edits[{ch.row, ch.column}] = ch.value;
            }
            // Staging has just changed the key, which includes the edits. Without storing the new
            // one, keep would see a different key in the next frame and make the text anew over
            // what the user is typing.
            doc.doc_key = key();
        }
        ImGui::End();
    };
    ui.frame(draw);
    ui.click(ImVec2(450, 400), draw);
    ui.key(ImGuiKey_A, draw, {.ctrl = true});
    ui.type("[{_id: 1, t: Timestamp(429496729, 1)}]", draw);
    ASSERT_FALSE(doc.parse_error) << doc.parse_error.value_or("");
    EXPECT_EQ(g.edits.at({0, 1}), std::optional<std::string>("Timestamp(429496729, 1)"));
    EXPECT_FALSE(grid::json::submit_held(doc));
    // The caret back before ", 1)}]", and one digit more: out of range.
    for (int i = 0; i < 6; ++i) ui.key(ImGuiKey_LeftArrow, draw);
    // 429496729 becomes 4294967296, one more than the largest unsigned 32-bit number, 4294967295,
    // which is the limit for a timestamp's seconds.
    ui.type("6", draw);
    ASSERT_TRUE(doc.parse_error);
    EXPECT_NE(doc.parse_error->find("Out of range"), std::string::npos) << *doc.parse_error;
    // Edits change only through what show returns, so it has handed back the stored
    // Timestamp(4294967, 1) to unstage {0, 1}. The entry for {0, 0} also equals its stored value,
    // and it survives because show returns no change for it.
    EXPECT_EQ(g.edits, (grid::json::Edits{{{0, 0}, "1"}}));
    EXPECT_TRUE(grid::json::submit_held(doc));
    EXPECT_NE(doc.editor->text().find("Timestamp(4294967296, 1)"), std::string::npos) << "the user's text stays";
    // Fixed again: staged again.
    ui.key(ImGuiKey_Backspace, draw);
    EXPECT_FALSE(doc.parse_error);
    EXPECT_EQ(g.edits.at({0, 1}), std::optional<std::string>("Timestamp(429496729, 1)"));
}

TEST(JsonView, Documents) {
    Grid g({"_id", "n", "s"}, {K::Integer, K::Integer, K::Text}, {{"1", "5", std::nullopt}});
    auto meta = std::make_shared<mql::cells::MongoMeta>();
    using T = mql::cells::CellType;
    // One list per document, one type per column. Missing means the document lacks the field,
    // which a NULL cell alone couldn't tell from a null value, so s is left out of the text.
    meta->types = {{T::Int32, T::Int32, T::Missing}};
    g.r.mongo = meta;
    std::string text = g.text(false);
    EXPECT_EQ(text, "[\n  {\"_id\": 1, \"n\": 5}\n]");
    using R = std::expected<std::vector<Change>, std::string>;
    // s may be absent because the document never had it; n, further down, has a value and may not
    // be.
    EXPECT_EQ(g.changes(text), R(std::vector<Change>{}));
    EXPECT_EQ(g.changes("[{_id: 1, n: 6}]"), R(std::vector<Change>{{0, 1, "6"}}));
    EXPECT_EQ(g.changes("[{_id: 1, n: 'six'}]").error(),
              "Document 1: \u201cn\u201d holds numbers in these results, so it can only be set to one here; to "
              "change its type, use an update");
    EXPECT_EQ(g.changes("[{_id: 1}]").error(),
              "Document 1: \u201cn\u201d is missing; fields can't be removed here (set it to null, or use $unset in "
              "an update)");
    EXPECT_EQ(g.changes("[{_id: 1, n: 5, x: 1}]").error(),
              "Document 1: \u201cx\u201d isn't a field of the results; add fields with an update");
    // The number of documents is checked before their fields, so the empty second one gives the
    // count message and not one about missing fields.
    EXPECT_EQ(g.changes("[{_id: 1, n: 5}, {}]").error(),
              "The JSON has 2 documents and the results 1; documents can't be added or removed here");
    EXPECT_EQ(grid::json::kind_noun(K::Boolean), "true / false");
}

}  // namespace
