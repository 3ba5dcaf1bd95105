// The code editor: typing, selection, undo steps, and colouring kept per
// line that must match colouring the whole text afresh after any edit.
#include "editor.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <random>
#include <string>

#include "editor_theme.h"
#include "format/files.h"
#include "support/editor_edits.h"
#include "support/imgui_headless.h"

namespace {

Theme dark() { return editor_theme::builtins().front(); }

// Draws one editor filling a window.
struct Fixture {
    ui_test::Headless ui{ImVec2(800, 600)};
    editor::State st;
    editor::Options opts;
    editor::Output out;
    Theme theme = dark();
    ImVec2 min, max;

    Fixture() {
        opts.theme = &theme;
        opts.language = editor::Language::Sql;
        opts.dialect = Dialect::Postgres;
    }
    ui_test::Draw draw() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 600));
            ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
            out = editor::show(st, "ed", opts);
            min = ui_test::item_min();
            max = ui_test::item_max();
            ImGui::End();
        };
    }
    void focus() {
        ui.frame(draw());
        ui.click(ImVec2(min.x + 200, min.y + 300), draw());
    }
};

TEST(Editor, TypingAndKeys) {
    Fixture f;
    f.focus();
    ASSERT_TRUE(f.out.focused);
    f.ui.type("SELECT 1", f.draw());
    EXPECT_EQ(f.st.text(), "SELECT 1");
    EXPECT_EQ(f.st.cursor().caret, 8u);
    f.ui.key(ImGuiKey_Enter, f.draw());
    f.ui.type("é;", f.draw());
    EXPECT_EQ(f.st.text(), "SELECT 1\né;");
    // Left moves over a whole character, Backspace removes one.
    f.ui.key(ImGuiKey_LeftArrow, f.draw());
    f.ui.key(ImGuiKey_Backspace, f.draw());
    EXPECT_EQ(f.st.text(), "SELECT 1\n;");
    f.ui.key(ImGuiKey_UpArrow, f.draw());
    EXPECT_EQ(f.st.cursor().caret, 0u);
    f.ui.key(ImGuiKey_End, f.draw());
    EXPECT_EQ(f.st.cursor().caret, 8u);
    f.ui.key(ImGuiKey_Delete, f.draw());
    EXPECT_EQ(f.st.text(), "SELECT 1;");
}

TEST(Editor, SelectionReplaceAndClipboard) {
    Fixture f;
    f.st.set_text("SELECT a FROM t");
    f.focus();
    f.st.set_cursor({15, 15});
    ui_test::Mods shift{.shift = true};
    f.ui.key(ImGuiKey_LeftArrow, f.draw(), shift);
    f.ui.key(ImGuiKey_LeftArrow, f.draw(), {.ctrl = true, .shift = true});
    EXPECT_EQ(f.st.selected(), "FROM t");
    f.ui.key(ImGuiKey_C, f.draw(), {.ctrl = true});
    EXPECT_STREQ(ImGui::GetClipboardText(), "FROM t");
    f.ui.type("x", f.draw());
    EXPECT_EQ(f.st.text(), "SELECT a x");
    f.ui.key(ImGuiKey_A, f.draw(), {.ctrl = true});
    EXPECT_EQ(f.st.selected(), "SELECT a x");
    f.ui.key(ImGuiKey_V, f.draw(), {.ctrl = true});
    EXPECT_EQ(f.st.text(), "FROM t");
    // A click puts the caret where the pointer is; a drag selects.
    f.ui.click(ImVec2(f.min.x + 4, f.min.y + 6), f.draw());
    EXPECT_EQ(f.st.cursor(), (editor::Cursor{0, 0}));
    f.ui.wait(1.0f, f.draw());
    f.ui.drag(ImVec2(f.min.x + 3, f.min.y + 6), ImVec2(f.min.x + 400, f.min.y + 6), f.draw());
    EXPECT_EQ(f.st.selected(), "FROM t");
}

TEST(Editor, UndoAfterProgrammaticReplace) {
    Fixture f;
    f.focus();
    f.ui.type("select", f.draw());
    f.ui.type(" ", f.draw());
    f.ui.type("1", f.draw());
    // What a formatter does: the whole text replaced as one step.
    f.st.replace_all("SELECT 1;", {9, 9});
    EXPECT_EQ(f.st.text(), "SELECT 1;");
    f.ui.key(ImGuiKey_Z, f.draw(), {.ctrl = true});
    EXPECT_EQ(f.st.text(), "select 1");
    EXPECT_EQ(f.st.cursor().caret, 8u);
    // Typing undoes word by word.
    f.ui.key(ImGuiKey_Z, f.draw(), {.ctrl = true});
    EXPECT_EQ(f.st.text(), "select ");
    f.ui.key(ImGuiKey_Z, f.draw(), {.ctrl = true});
    EXPECT_EQ(f.st.text(), "");
    EXPECT_FALSE(f.st.undo());
    f.ui.key(ImGuiKey_Z, f.draw(), {.ctrl = true, .shift = true});
    f.ui.key(ImGuiKey_Y, f.draw(), {.ctrl = true});
    f.ui.key(ImGuiKey_Y, f.draw(), {.ctrl = true});
    EXPECT_EQ(f.st.text(), "SELECT 1;");
    // A new edit drops what could be redone.
    f.st.undo();
    f.ui.type("0", f.draw());
    EXPECT_EQ(f.st.redo_depth(), 0u);
    EXPECT_EQ(f.st.text(), "select 10");
}

TEST(Editor, UndoPointsSplitTyping) {
    editor::State st;
    st.type("ab");
    st.type("cd");
    st.undo_point();
    st.type("ef");
    EXPECT_EQ(st.undo_depth(), 2u);
    st.undo();
    EXPECT_EQ(st.text(), "abcd");
    // Replacing a middle range restores its bytes and the selection.
    st.set_cursor({1, 3});
    st.replace(1, 3, "XYZ", {1, 4});
    EXPECT_EQ(st.text(), "aXYZd");
    st.undo();
    EXPECT_EQ(st.text(), "abcd");
    EXPECT_EQ(st.cursor(), (editor::Cursor{1, 3}));
}

TEST(Editor, ReadOnlyAndHint) {
    Fixture f;
    f.opts.read_only = true;
    f.opts.hint = "NULL";
    f.focus();
    int empty_vertices = f.ui.vertex_count();
    f.ui.type("abc", f.draw());
    f.ui.key(ImGuiKey_Backspace, f.draw());
    EXPECT_EQ(f.st.text(), "");
    f.opts.hint.clear();
    f.ui.frame(f.draw());
    EXPECT_GT(empty_vertices, f.ui.vertex_count());  // the hint was drawn
}

// The colour of the byte at `offset`.
editor::Color colour_at(const editor::State& st, std::size_t offset) {
    const auto& c = st.colouring();
    std::size_t line = c.line_of(offset);
    for (const auto& s : c.spans(line))
        if (offset - c.line_start(line) >= s.start && offset - c.line_start(line) < s.end) return s.color;
    return {0, 0, 0, 0};
}

TEST(Editor, ColouringSpans) {
    Theme t = dark();
    editor::State st;
    st.set_language(editor::Language::Sql, Dialect::Postgres, t);
    st.set_text("SELECT 'a', 42\n-- note\nFROM t");
    EXPECT_EQ(colour_at(st, 0), t.keyword);
    EXPECT_EQ(colour_at(st, 8), t.string);
    EXPECT_EQ(colour_at(st, 12), t.number);
    EXPECT_EQ(colour_at(st, 16), t.comment);
    EXPECT_EQ(colour_at(st, 23), t.keyword);

    // The layout value carries the marks: problems underlined, marked ranges tinted.
    editor::Marks marks;
    marks.problems.push_back({28, 29});
    marks.marked.push_back({0, 6});
    auto job = editor::layout(st, 0, 3, marks, t, {});
    EXPECT_EQ(job.text, st.text());
    bool underlined = false, tinted = false;
    for (const auto& s : job.sections) {
        if (s.format.underline && s.start <= 28 && s.end > 28) underlined = true;
        if (s.format.background.a && s.start == 0) tinted = true;
    }
    EXPECT_TRUE(underlined);
    EXPECT_TRUE(tinted);
    // A value kind colours as JSON.
    st.set_language(editor::Language::Json, Dialect::Postgres, t);
    st.set_text("{\"a\": 1}");
    EXPECT_EQ(colour_at(st, 6), t.number);
}

void expect_fresh_colouring(const editor::State& st, const Theme& t, editor::Language lang = editor::Language::Sql,
                            Dialect dialect = Dialect::Postgres) {
    editor::State fresh;
    fresh.set_language(lang, dialect, t);
    fresh.set_text(st.text());
    fresh.show_lines(fresh.colouring().line_count());
    ASSERT_EQ(st.colouring().line_count(), fresh.colouring().line_count());
    for (std::size_t i = 0; i < fresh.colouring().line_count(); ++i) {
        const auto& a = st.colouring().spans(i);
        const auto& b = fresh.colouring().spans(i);
        ASSERT_EQ(a.size(), b.size()) << "line " << i;
        for (std::size_t k = 0; k < a.size(); ++k) {
            ASSERT_EQ(a[k].start, b[k].start) << "line " << i;
            ASSERT_EQ(a[k].end, b[k].end) << "line " << i;
            ASSERT_EQ(a[k].color, b[k].color) << "line " << i;
        }
    }
}

// 200 lines of one short query each, a number and a string in every one.
std::string numbered_selects() {
    std::string out;
    for (int i = 0; i < 200; ++i)
        out += "SELECT id, 'x" + std::to_string(i) + "' FROM t WHERE n > " + std::to_string(i) + ";\n";
    return out;
}

// After every edit the kept colouring equals a fresh colouring of the new text.
TEST(Editor, IncrementalColouringMatchesFull) {
    Theme t = dark();
    const std::string base = numbered_selects();
    struct Case {
        const char* name;
        std::size_t pos;
        std::size_t remove;
        std::string insert;
        bool whole;  // may colour to the end
    };
    Case cases[] = {
        {"word in a line", 2000, 0, "x", false},
        {"block comment opened", 500, 0, "/*", true},
        {"string opened", 3000, 0, "'", true},
        {"lines joined", 100, 30, "", false},
        {"lines added", 4000, 0, "\n\nSELECT 1;\n", false},
        {"dollar body", 1000, 0, "$$ a\nb\n", true},
        {"at the end", base.size(), 0, "SELECT", false},
        {"at the start", 0, 7, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor::State st;
        st.set_language(editor::Language::Sql, Dialect::Postgres, t);
        st.set_text(base);
        st.replace(c.pos, c.pos + c.remove, c.insert, {});
        if (!c.whole) {
            EXPECT_LT(st.colouring().last_recoloured(), 10u);
        }
        expect_fresh_colouring(st, t);
        // Undo re-colours back to the original text's colours.
        st.undo();
        EXPECT_EQ(st.text(), base);
        expect_fresh_colouring(st, t);
    }
}

// With a view, an edit colours no further than the view's end, whatever it
// opens or closes; the lines after are coloured when they are shown, with
// the colours a fresh colouring gives.
TEST(Editor, ColouringStopsAtTheView) {
    Theme t = dark();
    const std::string base = numbered_selects();
    struct Case {
        const char* name;
        std::string text;
        std::size_t pos, remove;
        std::string insert;
    };
    const Case cases[] = {
        {"string opened at the top", base, 3, 0, "'"},
        {"string closed at the top", "'" + base, 0, 1, ""},
        {"block comment opened", base, 500, 0, "/*"},
        {"letter in an open string", "'" + base, 300, 0, "x"},
        {"lines added in an open string", "'" + base, 300, 0, "a\nb\nc\n"},
        {"lines joined", base, 100, 300, ""},
        {"letter in an open nested comment", "/* /* */\n" + base, 300, 0, "x"},
        {"letter in an open escape string", "E'\\'\n" + base, 300, 0, "'"},
        {"a name whose UESCAPE stands on the next line", "SELECT U&\"a!0061\"\nUESCAPE '!' x, 'y\n" + base, 36, 0, "x"},
    };
    const std::size_t view = 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor::State st;
        st.set_language(editor::Language::Sql, Dialect::Postgres, t);
        st.set_text(c.text);
        st.show_lines(view);
        st.replace(c.pos, c.pos + c.remove, c.insert, {});
        EXPECT_LE(st.colouring().last_recoloured(), view + 1);
        st.show_lines(st.colouring().line_count());
        expect_fresh_colouring(st, t);
        st.show_lines(view);
        st.undo();
        EXPECT_LE(st.colouring().last_recoloured(), view + 1);
        st.show_lines(st.colouring().line_count());
        expect_fresh_colouring(st, t);
    }
}

// Edits drawn from a fixed sequence over each dialect's formatter corpus,
// with a view and without, now and then scrolled to the end: every so often
// the kept colouring, with all lines shown, equals a fresh one.
TEST(Editor, ColouringAfterManyEditsMatchesFull) {
    Theme t = dark();
    const char* snippets[] = {"'", "\"", "/*", "*/", "\n", "--", "$$", "E'", "q'[", "]'", "[", "]", "x",
                              "\r", "/* /*", "U&\"", "' '", "\\", "\r\n", "/*!", "#", "DELIMITER $$\n", "`"};
    struct Run {
        const char* name;
        unsigned seed;
    };
    const Run runs[] = {
        {"shop.postgres.sql", 7}, {"lake.duckdb.sql", 7}, {"sales.mssql.sql", 7}, {"hr.oracle.sql", 7},
        {"notes.sqlite.sql", 7}, {"warehouse.snowflake.sql", 7}, {"generic.odbc.sql", 7}, {"app.mysql.sql", 7},
        // An edit below the coloured lines closes a $$ body they left open.
        {"warehouse.snowflake.sql", 44}, {"warehouse.snowflake.sql", 188},
    };
    for (const Run& run : runs) {
        const auto path = format_files::dir() / "corpus" / run.name;
        const Dialect d = format_files::dialect_of(path);
        for (bool view : {false, true}) {
            SCOPED_TRACE(std::string(run.name) + ", seed " + std::to_string(run.seed) + (view ? ", with a view" : ""));
            std::mt19937 rng(run.seed);
            editor::State st;
            st.set_language(editor::Language::Sql, d, t);
            st.set_text(format_files::read(path));
            for (int k = 1; k <= 400; ++k) {
                editor_edits::random_edit(st, rng, snippets, view);
                if (k % 20 == 0) {
                    st.show_lines(st.colouring().line_count());
                    SCOPED_TRACE("edit " + std::to_string(k));
                    expect_fresh_colouring(st, t, editor::Language::Sql, d);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// A dollar-quoted body opened at the top runs as a string to the end and
// is coloured to the view's end; an edit far below that closes it makes
// the body code, and the lines in view take those colours at once, as a
// fresh colouring gives them.
TEST(Editor, DollarBodyClosedBelowTheView) {
    Theme t = dark();
    const std::string base = "SELECT 1;\nSELECT  SELECT 'a' FROM t\n" + numbered_selects();
    const std::size_t view = 30;
    for (Dialect d : {Dialect{Dialect::Postgres}, Dialect{Dialect::Snowflake}}) {
        SCOPED_TRACE(d == Dialect::Postgres ? "postgres" : "snowflake");
        editor::State st;
        st.set_language(editor::Language::Sql, d, t);
        st.set_text(base);
        st.show_lines(view);
        st.replace(17, 17, "$$", {});
        const std::size_t at = st.colouring().line_start(150);
        st.replace(at, at, "$$;\n", {});
        editor::State fresh;
        fresh.set_language(editor::Language::Sql, d, t);
        fresh.set_text(st.text());
        for (std::size_t i = 0; i < view; ++i) {
            const auto& a = st.colouring().spans(i);
            const auto& b = fresh.colouring().spans(i);
            ASSERT_EQ(a.size(), b.size()) << "line " << i;
            for (std::size_t k = 0; k < a.size(); ++k) EXPECT_EQ(a[k].color, b[k].color) << "line " << i;
        }
        st.show_lines(st.colouring().line_count());
        expect_fresh_colouring(st, t, editor::Language::Sql, d);
    }
}

// MySQL reads a DELIMITER line only between statements: an edit lexed
// again from a line inside a statement reads the line below as the word it
// is, as the whole text does; a quote opened there reads on as a string.
TEST(Editor, MySqlColouringKnowsAStatementHasBegun) {
    Theme t = dark();
    const std::string base = "SELECT 1\n\n\nDELIMITER $$\nSELECT 2$$\nSELECT 3;\n" + numbered_selects();
    for (std::size_t view : {std::size_t{0}, std::size_t{30}}) {
        for (const char* insert : {" ", "x", "'"}) {
            SCOPED_TRACE(std::string(insert) + (view ? " with a view" : ""));
            editor::State st;
            st.set_language(editor::Language::Sql, Dialect::MySql, t);
            st.set_text(base);
            if (view) st.show_lines(view);
            st.replace(10, 10, insert, {});
            st.show_lines(st.colouring().line_count());
            expect_fresh_colouring(st, t, editor::Language::Sql, Dialect::MySql);
        }
    }
}

// The editor breaks a line wherever the language's lexer ends one, so a
// statement the lexer reads on a line of its own is seen on one: a lone
// carriage return and U+2028 and U+2029 in the shell language, a lone
// carriage return in PostgreSQL and DuckDB SQL (it ends a "--" comment).
TEST(Editor, LinesEndWhereTheLexerEndsThem) {
    Theme t = dark();
    struct Case {
        const char* name;
        editor::Language lang;
        Dialect dialect;
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"shell carriage return", editor::Language::Shell, Dialect::Mongo,
         "db.orders.find() // x\rdb.orders.insertOne({hidden: 1})",
         {"db.orders.find() // x", "db.orders.insertOne({hidden: 1})"}},
        {"shell line separator", editor::Language::Shell, Dialect::Mongo, "a() // x\u2028b()\u2029c()",
         {"a() // x", "b()", "c()"}},
        {"shell crlf is one break", editor::Language::Shell, Dialect::Mongo, "a()\r\nb()", {"a()", "b()"}},
        {"postgres carriage return", editor::Language::Sql, Dialect::Postgres, "SELECT 1; -- x\rDELETE FROM t",
         {"SELECT 1; -- x", "DELETE FROM t"}},
        {"duckdb carriage return", editor::Language::Sql, Dialect::DuckDb, "-- x\rDELETE FROM t",
         {"-- x", "DELETE FROM t"}},
        // SQLite's comment runs on over a carriage return: one line.
        {"sqlite carriage return", editor::Language::Sql, Dialect::Sqlite, "-- x\rDELETE FROM t",
         {"-- x\rDELETE FROM t"}},
    };
    auto lines = [](const editor::State& st) {
        std::vector<std::string> out;
        const auto& c = st.colouring();
        for (std::size_t i = 0; i < c.line_count(); ++i)
            out.emplace_back(st.text().substr(c.line_start(i), c.line_end(st.text(), i) - c.line_start(i)));
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor::State st;
        st.set_language(c.lang, c.dialect, t);
        st.set_text(c.text);
        EXPECT_EQ(lines(st), c.lines);
    }
    // Edits that make and undo breaks keep the lines as a fresh reading
    // finds them: a line feed after a lone carriage return joins it.
    editor::State st;
    st.set_language(editor::Language::Shell, Dialect::Mongo, t);
    st.set_text("a()\rb()");
    st.replace(4, 4, "\n", {});
    EXPECT_EQ(lines(st), (std::vector<std::string>{"a()", "b()"}));
    EXPECT_EQ(st.colouring().line_count(), 2u);
    st.replace(4, 4, "x", {});
    EXPECT_EQ(lines(st), (std::vector<std::string>{"a()", "x", "b()"}));
    st.replace(3, 5, "", {});
    EXPECT_EQ(lines(st), (std::vector<std::string>{"a()", "b()"}));
    expect_fresh_colouring(st, t, editor::Language::Shell, Dialect::Mongo);
}

// Wrapped, a long line takes several rows: a click on the second row lands
// in the line's later words, and End still goes to the line's end.
TEST(Editor, Wrapping) {
    Fixture f;
    f.opts.wrap = true;
    std::string words;
    for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + " ";
    f.st.set_text(words + "\nnext");
    f.ui.frame(f.draw());
    ASSERT_GT(f.st.wrapped.size(), 2u);
    EXPECT_EQ(f.st.text()[f.st.wrapped[1] - 1], ' ');  // cut after a space
    float line_h = std::floor(ImGui::GetFontSize() * 1.25f + 0.5f);
    f.ui.click(ImVec2(f.min.x + 1, f.min.y + 4 + line_h * 1.5f), f.draw());
    EXPECT_EQ(f.st.cursor().caret, f.st.wrapped[1]);
    f.ui.key(ImGuiKey_End, f.draw());
    EXPECT_EQ(f.st.cursor().caret, words.size());
}

TEST(Editor, RegistryByWidgetId) {
    EXPECT_EQ(editor::find("sql_editor7"), nullptr);
    editor::State& a = editor::state("sql_editor7");
    a.set_text("x");
    EXPECT_EQ(&editor::state("sql_editor7"), &a);
    EXPECT_EQ(editor::find("sql_editor7")->text(), "x");
    editor::forget("sql_editor7");
    EXPECT_EQ(editor::find("sql_editor7"), nullptr);
}

TEST(Editor, WordMoves) {
    struct Case {
        std::string_view text;
        std::size_t from, next, prev;
    } cases[] = {
        {"select a_b, c", 0, 6, 0},
        {"select a_b, c", 7, 10, 0},
        {"select a_b, c", 10, 11, 7},
        {"  x", 3, 3, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(editor::next_word(c.text, c.from), c.next) << c.text << " " << c.from;
        EXPECT_EQ(editor::prev_word(c.text, c.from), c.prev) << c.text << " " << c.from;
    }
}

}  // namespace

namespace {

ImGuiWindow* editor_child() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::string_view(w->Name).starts_with("w/ed")) return w;
    return nullptr;
}

// A long line scrolled to its end, then replaced by short lines (as Format
// does): the first frame with the new text is back at the left edge with
// no sideways scroll bar.
TEST(Editor, ScrollBarsFollowTheTextInItsFirstFrame) {
    Fixture f;
    std::string longest = "select ";
    for (int i = 0; i < 60; ++i) longest += "column_number_" + std::to_string(i) + ", ";
    longest += "1 from t";
    f.st.set_text(longest);
    f.focus();
    f.ui.key(ImGuiKey_End, f.draw());
    f.ui.frames(2, f.draw());
    ImGuiWindow* child = editor_child();
    ASSERT_NE(child, nullptr);
    ASSERT_GT(child->Scroll.x, 0) << "the caret at the end of the long line";
    ASSERT_TRUE(child->ScrollbarX);

    std::string formatted;
    for (int i = 0; i < 8; ++i) formatted += "  column_" + std::to_string(i) + ",\n";
    f.st.replace_all("select\n" + formatted + "  1\nfrom t", editor::Cursor{0, 0});
    f.ui.frame(f.draw());
    child = editor_child();
    EXPECT_EQ(child->Scroll.x, 0);
    EXPECT_FALSE(child->ScrollbarX) << "the long line is gone";
    EXPECT_FALSE(child->ScrollbarY);

    // A text taller than the view has its scroll bar in its first frame.
    std::string tall;
    for (int i = 0; i < 80; ++i) tall += "-- line " + std::to_string(i) + "\n";
    f.st.set_text(tall + "PRIMARY KEY (id)");
    f.ui.frame(f.draw());
    child = editor_child();
    EXPECT_TRUE(child->ScrollbarY);
    EXPECT_GT(child->ScrollMax.y, 0);
    EXPECT_FALSE(child->ScrollbarX);
}

}  // namespace
