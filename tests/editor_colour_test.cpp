// The editor's kept colouring over long texts: the work an open, a scroll
// and a keystroke take stays linear in the text whatever it holds (long and
// unclosed comments, nested or not, strings over many lines), and the
// shell language's colouring, kept line by line, matches a fresh one after
// any edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "editor.h"
#include "editor_theme.h"
#include "mql/highlight.h"
#include "sql_highlight.h"
#include "support/editor_edits.h"

namespace {

Theme colour_test_theme() { return editor_theme::builtins().front(); }

void expect_fresh(const editor::State& st, const Theme& t, editor::Language lang, Dialect dialect) {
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
            ASSERT_EQ(a[k].color, b[k].color) << "line " << i << " span " << k;
        }
    }
    // The colouring read line by line colours every byte as the
    // whole-text highlighter does (the fresh colouring above starts again
    // inside a long text too).
    const std::string& text = st.text();
    std::vector<editor::Color> whole(text.size()), lines(text.size());
    if (lang == editor::Language::Shell) {
        auto job = mql::highlight::highlight_marked(text, {}, t, {});
        for (const auto& sec : job.sections)
            for (std::size_t p = sec.start; p < sec.end; ++p) whole[p] = sec.format.color;
    } else {
        sql_highlight::color_range(text, 0, text.size(), dialect, t, [&](std::size_t a, std::size_t b, editor::Color c) {
            for (std::size_t p = a; p < b; ++p) whole[p] = c;
        });
    }
    const auto& c = st.colouring();
    for (std::size_t i = 0; i < c.line_count(); ++i)
        for (const auto& sp : c.spans(i))
            for (std::size_t p = c.line_start(i) + sp.start; p < c.line_start(i) + sp.end; ++p) lines[p] = sp.color;
    for (std::size_t p = 0; p < text.size(); ++p)
        ASSERT_EQ(lines[p], whole[p]) << "byte " << p << " of " << text.size();
}

std::string sql_script(std::size_t bytes) {
    const char* parts[] = {
        "SELECT o.id, o.\"Total\", sum(l.qty * l.price) AS amount -- per order\n",
        "FROM orders o JOIN lines l ON l.order_id = o.id WHERE o.note <> 'it''s';\n",
        "UPDATE t SET a = a / 2 * 3 WHERE id = 42; /* short */\n",
    };
    std::string out;
    for (std::size_t i = 0; out.size() < bytes; ++i) out += parts[i % 3];
    return out;
}

std::string shell_script(std::size_t bytes) {
    const char* parts[] = {
        "db.orders.find({name: \"x\", n: {$gt: 1}}, {_id: 0}) // first\n",
        "db.orders.aggregate([{$match: {a: /ab+c/i}}, {$project: {r: \"$total\", q: 4 / 2}}])\n",
        "db.orders.updateOne({_id: ObjectId(\"65a1b2c3d4e5f60718293a4b\")}, {$set: {note: 'it\\'s'}})\n",
    };
    std::string out;
    for (std::size_t i = 0; out.size() < bytes; ++i) out += parts[i % 3];
    return out;
}

struct Text {
    const char* name;
    editor::Language lang;
    Dialect dialect;
    std::string head, tail;  // around the script
    const char* without = "";  // characters taken out of the script
};

// What the colouring may read for a text of `bytes`: a few passes.
constexpr std::size_t kPasses = 8;

// Opening the text, scrolling it from top to bottom a view at a time after
// an edit at the top, and typing in the middle with the view there: the
// bytes read stay a few passes over the text (over the view for a key),
// at one size and at four times it.
TEST(EditorColour, WorkStaysLinearInTheText) {
    const Theme t = colour_test_theme();
    std::string deep;
    for (int i = 0; i < 20; ++i) deep += "/* ";
    deep += "\n";
    const Text texts[] = {
        {"postgres unclosed comment", editor::Language::Sql, Dialect::Postgres, "/*", ""},
        {"postgres comment around all", editor::Language::Sql, Dialect::Postgres, "/*\n", "*/\n"},
        {"postgres nested comment", editor::Language::Sql, Dialect::Postgres, "/* /* */\n", ""},
        {"postgres deeply nested comment", editor::Language::Sql, Dialect::Postgres, deep, ""},
        {"duckdb unclosed comment", editor::Language::Sql, Dialect::DuckDb, "/*", ""},
        {"duckdb nested comment", editor::Language::Sql, Dialect::DuckDb, "/* /* */\n", ""},
        {"mssql unclosed comment", editor::Language::Sql, Dialect::MsSql, "/*", ""},
        {"mssql nested comment", editor::Language::Sql, Dialect::MsSql, "/* /* */\n", ""},
        {"mysql unclosed comment", editor::Language::Sql, Dialect::MySql, "/*", ""},
        {"sqlite unclosed comment", editor::Language::Sql, Dialect::Sqlite, "/*", ""},
        {"postgres open string", editor::Language::Sql, Dialect::Postgres, "'", ""},
        {"mysql open string", editor::Language::Sql, Dialect::MySql, "'", "", "'"},
        {"mysql open quoted name", editor::Language::Sql, Dialect::MySql, "`", ""},
        {"mysql string around all", editor::Language::Sql, Dialect::MySql, "SELECT \"\n", "\";\n", "\""},
        // A dollar-quoted body is coloured as code when it closes, as a string when it doesn't.
        {"postgres long body", editor::Language::Sql, Dialect::Postgres, "CREATE FUNCTION f() RETURNS void AS $body$\n",
         "$body$ LANGUAGE sql;\n"},
        {"postgres unclosed body", editor::Language::Sql, Dialect::Postgres, "DO $$\n", ""},
        {"postgres body in an open nested comment", editor::Language::Sql, Dialect::Postgres, "DO $$ /* /* */\n", "$$;\n"},
        {"postgres body in an open string", editor::Language::Sql, Dialect::Postgres, "DO $$ '\n", "$$;\n"},
        {"duckdb long body", editor::Language::Sql, Dialect::DuckDb, "SELECT $$\n", "$$;\n"},
        {"duckdb unclosed body", editor::Language::Sql, Dialect::DuckDb, "SELECT $$\n", ""},
        {"snowflake long body", editor::Language::Sql, Dialect::Snowflake,
         "CREATE PROCEDURE p() RETURNS INT LANGUAGE SQL AS $$\n", "$$;\n"},
        {"snowflake unclosed body", editor::Language::Sql, Dialect::Snowflake, "EXECUTE IMMEDIATE $$\n", ""},
        // A long body nested in another: both closed, the nested one or the outer one left open.
        {"postgres long nested body", editor::Language::Sql, Dialect::Postgres, "DO $a$\nSELECT 1;\nEXECUTE $b$\n",
         "$b$;\nSELECT 2;\n$a$;\n"},
        {"postgres nested body unclosed", editor::Language::Sql, Dialect::Postgres, "DO $a$\nEXECUTE $b$\n",
         "$a$;\nSELECT 2;\n"},
        {"postgres nested body in an unclosed one", editor::Language::Sql, Dialect::Postgres,
         "DO $a$\nEXECUTE $b$\n", "$b$;\nSELECT 2;\n"},
        {"postgres nested body in an open comment", editor::Language::Sql, Dialect::Postgres,
         "DO $a$ EXECUTE $b$ /* /* */\n", "$b$; $a$;\n"},
        {"duckdb long nested body", editor::Language::Sql, Dialect::DuckDb, "SELECT $a$\nSELECT $b$\n", "$b$;\n$a$;\n"},
        {"duckdb nested body unclosed", editor::Language::Sql, Dialect::DuckDb, "SELECT $a$\nSELECT $b$\n", "$a$;\n"},
        {"snowflake long nested body", editor::Language::Sql, Dialect::Snowflake,
         "EXECUTE IMMEDIATE $a$\nEXECUTE IMMEDIATE $b$\n", "$b$;\n$a$;\n"},
        {"snowflake nested body in an unclosed one", editor::Language::Sql, Dialect::Snowflake,
         "EXECUTE IMMEDIATE $a$\nEXECUTE IMMEDIATE $b$\n", "$b$;\n"},
        {"shell script", editor::Language::Shell, Dialect::Mongo, "", ""},
        {"shell unclosed comment", editor::Language::Shell, Dialect::Mongo, "/*", ""},
        {"shell open template string", editor::Language::Shell, Dialect::Mongo, "x = `", ""},
    };
    const std::size_t view = 60;
    for (const Text& c : texts) {
        std::size_t first_open = 0;  // what opening the smaller text read
        for (std::size_t bytes : {std::size_t{64} << 10, std::size_t{256} << 10}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(bytes >> 10) + " KB");
            std::string body = c.lang == editor::Language::Shell ? shell_script(bytes) : sql_script(bytes);
            std::erase_if(body, [&](char ch) { return std::strchr(c.without, ch) && ch; });
            const std::string text = c.head + body + c.tail;
            editor::State st;
            st.set_language(c.lang, c.dialect, t);
            st.set_text(text);
            EXPECT_LE(st.colouring().last_work(), kPasses * text.size()) << "open";
            // Opening colours the first lines only: a longer text costs no
            // more, but for the search for where each dollar-quoted body
            // opened in the head (and one nested in it) closes.
            const std::size_t search = std::count(c.head.begin(), c.head.end(), '$') / 2 * text.size();
            if (first_open) EXPECT_LE(st.colouring().last_work(), first_open + 4096 + search) << "open";
            else first_open = st.colouring().last_work();

            // A key at the top leaves the lines past the view for later.
            st.show_lines(view);
            st.replace(0, 0, "x", {});
            std::size_t scrolled = 0;
            for (std::size_t last = view; last < st.colouring().line_count() + view; last += view) {
                st.show_lines(std::min(last, st.colouring().line_count()));
                scrolled += st.colouring().last_work();
            }
            EXPECT_LE(scrolled, kPasses * text.size()) << "scroll";
            expect_fresh(st, t, c.lang, c.dialect);

            // A key in the middle with the view around it.
            const std::size_t mid = st.colouring().line_count() / 2;
            st.show_lines(mid + view / 2);
            const std::size_t at = st.colouring().line_start(mid) + 3;
            const std::size_t shown = st.colouring().line_start(mid + view / 2) - st.colouring().line_start(mid - view / 2);
            for (const char* key : {"x", "/*", "'", "\n"}) {
                SCOPED_TRACE(key);
                st.replace(at, at, key, {});
                EXPECT_LE(st.colouring().last_work(), kPasses * shown + 4096) << "key";
                st.undo();
                EXPECT_LE(st.colouring().last_work(), kPasses * shown + 4096) << "undo";
            }
            st.show_lines(st.colouring().line_count());
            expect_fresh(st, t, c.lang, c.dialect);
        }
    }
}

// A dollar-quoted body's lines are code when it closes and a string when
// it doesn't, and the code's own state runs on through them: an edit that
// closes a body, opens it again or moves its close, in view or far below
// the coloured lines, colours them as a fresh colouring does, whether the
// lines are then shown at once or scrolled to.
TEST(EditorColour, DollarBodyColouredByWhetherItCloses) {
    const Theme t = colour_test_theme();
    // Past the lines an open colours at once.
    const std::string script = sql_script(96 << 10);
    const std::string half = sql_script(8 << 10);
    struct Case {
        const char* name;
        std::string text;
        const char* at;  // the edit is at the first of these after `from`
        std::size_t from, remove;
        const char* insert;
        std::size_t view;  // the view's last line, 0 for the edit's line and 20 below it
    };
    const std::string closed = "DO $$\n" + script + "$$;\nSELECT 1;\n";
    const std::string unclosed = "DO $$\n" + script;
    const std::string twice = "DO $$\n" + half + "$$;\n" + half + "SELECT $$ x\n" + half;
    const std::string nested = "DO $$\n" + half + "EXECUTE $q$\n" + script + "$q$;\n" + half + "$$;\n" + half;
    const std::string nested_open = "DO $$\n" + half + "EXECUTE $q$\n" + script + "$$;\n" + half;
    const std::string nested_in_open = "DO $$\n" + half + "EXECUTE $q$\n" + script + "$q$;\n" + half;
    const std::string close_in_string = "DO $$\n" + script + "SELECT 'a\n$$ x';\n" + half + "$$;\n";
    const std::string tag = "$" + std::string(300, 'a') + "$";
    const std::string long_tag = "DO " + tag + "\n" + script + tag + ";\n" + half;
    const std::string tagged = "CREATE FUNCTION f() RETURNS void AS $body$\n" + script + "$body$ LANGUAGE sql;\n" + half;
    const Case cases[] = {
        {"close deleted far below the view", closed, "$$;", 6, 2, "", 30},
        {"close typed far below the view", unclosed, "", 0, 0, "$$", 30},
        {"close typed in view", unclosed, "WHERE", 9000, 0, "$$", 0},
        {"close deleted in view", twice, "$$;", 6, 2, "", 0},
        {"close moved up in view", closed, "WHERE", 9000, 0, " $$ ", 0},
        {"second body closed in view by the first's close deleted", twice, "$$;", 6, 3, "", 0},
        {"letter in a body below a nested one", nested, "WHERE", nested.find("$q$;") + 100, 0, "x", 0},
        {"nested body's close deleted", nested, "$q$;", 0, 3, "", 0},
        {"outer close deleted below a nested body", nested, "$$;", 6, 2, "", 30},
        // The view's lines inside the nested body, its close or the outer one changed far below.
        {"nested body's close deleted below the view in it", nested, "$q$;", 0, 3, "", 400},
        {"nested body's close typed below the view in it", nested_open, "$$;", 6, 0, "$q$", 400},
        {"outer close deleted below the view in a nested body", nested, "$$;", 6, 2, "", 400},
        {"outer close typed below the view in a nested body", nested_in_open, "", 0, 0, "$$", 400},
        {"tag changed at the top", tagged, "$body$", 0, 1, "", 30},
        {"tag changed at the end", tagged, "$body$ LANGUAGE", 0, 1, "", 0},
        {"comment opened in a body", closed, "WHERE", 9000, 0, "/*", 0},
        {"string opened in a body", closed, "WHERE", 9000, 0, "'", 0},
        {"body opened in a comment", closed, "", 0, 0, "/*", 30},
        // The line the close begins is inside the string before it, which runs on once the close is gone.
        {"close broken inside a string", close_in_string, "$ x';", 6, 1, "", 0},
        {"edit in a body whose tag is too long to keep", long_tag, "WHERE", 9000, 0, "$a", 0},
    };
    for (const Dialect d : {Dialect{Dialect::Postgres}, Dialect{Dialect::Snowflake}}) {
        for (const Case& c : cases) {
            for (bool scroll : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (d == Dialect::Postgres ? ", postgres" : ", snowflake") +
                             (scroll ? ", scrolled" : ""));
                editor::State st;
                st.set_language(editor::Language::Sql, d, t);
                st.set_text(c.text);
                const std::size_t pos = *c.at ? c.text.find(c.at, c.from) : c.text.size();
                ASSERT_NE(pos, std::string::npos);
                const std::size_t line = st.colouring().line_of(pos);
                const std::size_t view = c.view ? c.view : line + 20;
                st.show_lines(std::min(view, st.colouring().line_count()));
                st.replace(pos, pos + c.remove, c.insert, {});
                for (int round = 0; round < 2; ++round) {
                    if (scroll) {
                        for (std::size_t last = view; last < st.colouring().line_count() + 30; last += 30)
                            st.show_lines(std::min(last, st.colouring().line_count()));
                    } else {
                        st.show_lines(st.colouring().line_count());
                    }
                    expect_fresh(st, t, editor::Language::Sql, d);
                    if (HasFatalFailure()) return;
                    st.show_lines(std::min(view, st.colouring().line_count()));
                    st.undo();
                }
            }
        }
    }
}

// Edits drawn from a fixed sequence over a text of long dollar-quoted
// bodies (closed, nested, tagged, one left open at the end), and over one
// of long bodies nested in others (closed, nested deeper, the nested or the
// outer one left open), with a view and without: every so often the kept
// colouring equals a fresh one.
TEST(EditorColour, DollarBodiesAfterManyEditsMatchFull) {
    const Theme t = colour_test_theme();
    const std::string part = sql_script(3000);
    const std::string base = "DO $$\n" + part + "EXECUTE $q$ SELECT 1;\n" + part + "$q$;\n/* a /* b */\n" + part +
                             "$$;\nCREATE FUNCTION f() AS $fn$\n'" + part + "$fn$;\nSELECT $$\n" + part;
    const std::string nested = "DO $a$\n" + part + "EXECUTE $b$ /* c\n" + part + "*/ SELECT $c$ x\n" + part +
                               "$c$; '\n" + part + "'$b$;\n" + part + "$a$;\nDO $a$ EXECUTE $b$\n" + part +
                               "$a$;\nDO $$ EXECUTE $b$ \"\n" + part + "\"$b$\n" + part + "DO $x$ EXECUTE $y$\n" + part;
    const std::vector<const char*> snippets = {"$$", "$q$", "$fn$", "$", "'", "/*", "*/", "\n", "--", "x", "\r",
                                               "E'", "\\", "\"", " "};
    std::vector<const char*> nested_snippets = snippets;
    nested_snippets.insert(nested_snippets.end(), {"$a$", "$b$", "$c$", "a$", "b$"});
    struct Run {
        const std::string& text;
        const std::vector<const char*>& snippets;
    };
    for (const Run& run : {Run{base, snippets}, Run{nested, nested_snippets}})
    for (const Dialect d : {Dialect{Dialect::Postgres}, Dialect{Dialect::DuckDb}, Dialect{Dialect::Snowflake}})
    for (unsigned seed : {3u, 17u})
    for (bool view : {false, true}) {
        SCOPED_TRACE(std::string(&run.text == &base ? "bodies" : "nested bodies") + ", dialect " +
                     std::to_string(static_cast<int>(d)) + (view ? " with a view" : " without a view") + ", seed " +
                     std::to_string(seed));
        std::mt19937 rng(seed);
        editor::State st;
        st.set_language(editor::Language::Sql, d, t);
        st.set_text(run.text);
        for (int k = 1; k <= 300; ++k) {
            editor_edits::random_edit(st, rng, run.snippets, view);
            if (k % 10 == 0) {
                st.show_lines(st.colouring().line_count());
                SCOPED_TRACE("edit " + std::to_string(k));
                expect_fresh(st, t, editor::Language::Sql, d);
                if (HasFatalFailure()) return;
            }
        }
    }
}

// Edits drawn from a fixed sequence over a shell script, with a view and
// without, now and then scrolled to the end: every so often the kept
// colouring, with all lines shown, equals a fresh one. The cases that make
// a line's colours depend on other lines: a key on the line after its name,
// regular expressions against division, strings and comments over lines.
TEST(EditorColour, ShellColouringAfterManyEditsMatchesFull) {
    const Theme t = colour_test_theme();
    const std::string base = shell_script(6000) +
                             "db.c.find({name\n\n  : 1, \"$k\"\n: 2})\nx = `a\nb ${c}\n` / 2\n/* a\nb */ /re/.test(s)\n"
                             "db.c.find(\"a\\\nb\", 'c\\\r\nd')\n(a)\n/b/g\nreturn\n/b/\n";
    const char* snippets[] = {"'", "\"", "`", "/*", "*/", "/", "//", "\n", ":", "(", ")", "\\", "\r", "\r\n",
                              "\xE2\x80\xA8", "$", "x", " ", "return ", "]", "{", "\"$"};
    // Seed 26 edits in a template string whose line before begins inside a
    // regular expression run on over a line break.
    for (unsigned seed : {11u, 26u})
    for (bool view : {false, true}) {
        SCOPED_TRACE(std::string(view ? "with a view" : "without a view") + ", seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        editor::State st;
        st.set_language(editor::Language::Shell, Dialect::Mongo, t);
        st.set_text(base);
        for (int k = 1; k <= 600; ++k) {
            editor_edits::random_edit(st, rng, snippets, view);
            if (k % 10 == 0) {
                st.show_lines(st.colouring().line_count());
                SCOPED_TRACE("edit " + std::to_string(k));
                expect_fresh(st, t, editor::Language::Shell, Dialect::Mongo);
                if (HasFatalFailure()) return;
            }
        }
    }
}

// A regular expression runs on over a line break after a backslash: with
// the view ending on its first line, an edit in the comment above still
// reads the slash there as the expression's start, as the whole text does.
TEST(EditorColour, ShellRegexOverALineBreakAtTheViewsEnd) {
    const Theme t = colour_test_theme();
    for (const char* brk : {"\n", "\r", "\r\n", "\xE2\x80\xA8"}) {
        SCOPED_TRACE(brk[0] == '\n' ? "line feed" : brk[0] == '\r' ? "carriage return" : "line separator");
        const std::string text = "a = (1) /* c\nd\ne */ * /: \\" + std::string(brk) + "/ 2\n" + shell_script(2000);
        for (const char* key : {"x", "{"}) {
            editor::State st;
            st.set_language(editor::Language::Shell, Dialect::Mongo, t);
            st.set_text(text);
            st.show_lines(3);
            st.replace(12, 12, key, {});
            st.show_lines(st.colouring().line_count());
            expect_fresh(st, t, editor::Language::Shell, Dialect::Mongo);
        }
    }
}

}  // namespace
