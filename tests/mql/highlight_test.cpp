#include "mql/highlight.h"

#include <gtest/gtest.h>

using namespace mql::highlight;
using editor_theme::Color;

namespace {

Theme test_theme(bool with_optional) {
    Theme t;
    t.foreground = {1, 1, 1, 255};
    t.keyword = {2, 2, 2, 255};
    t.type = {3, 3, 3, 255};
    t.string = {4, 4, 4, 255};
    t.number = {5, 5, 5, 255};
    t.comment = {6, 6, 6, 255};
    t.quoted_name = {7, 7, 7, 255};
    t.selection = {100, 200, 255, 128};
    if (with_optional) {
        t.function = Color{8, 8, 8, 255};
        t.operator_ = Color{9, 9, 9, 255};
    }
    return t;
}

// "text=colour-id" for every non-space section.
std::string colours(std::string_view text, const Theme& theme) {
    auto job = highlight_marked(text, {}, theme, {});
    std::string out;
    for (auto& s : job.sections) {
        auto piece = job.section_text(s);
        if (piece.find_first_not_of(" \n") == std::string_view::npos) {
            EXPECT_EQ(s.format.color, theme.foreground);
            continue;
        }
        if (!out.empty()) out += ' ';
        out += std::string(piece) + "=" + std::to_string(s.format.color.r);
    }
    return out;
}

TEST(Highlight, Colours) {
    Theme full = test_theme(true), plain = test_theme(false);
    EXPECT_EQ(colours("db.users.find({ name: 1, $or: [] })", full),
              "db=2 .=1 users=1 .=1 find=8 (=1 {=1 name=7 :=9 1=5 ,=1 $or=2 :=9 [=1 ]=1 }=1 )=1");
    EXPECT_EQ(colours("db.users.find({ name: 1 })", plain), "db=2 .=1 users=1 .=1 find=1 (=1 {=1 name=7 :=1 1=5 }=1 )=1");
    EXPECT_EQ(colours("{'a b': 'x', db: 1} // c", full), "{=1 'a b'=7 :=9 'x'=4 ,=1 db=7 :=9 1=5 }=1 // c=6");
    EXPECT_EQ(colours("f('$price', 'a$', /a/i) /* b */", full), "f=8 (=1 '$price'=7 ,=1 'a$'=4 ,=1 /a/i=4 )=1 /* b */=6");
    EXPECT_EQ(colours("new ObjectId() + Date; x => true", full), "new=2 ObjectId=3 (=1 )=1 +=9 Date=3 ;=1 x=1 =>=9 true=2");
    EXPECT_EQ(colours("show dbs", full), "show=2 dbs=1");
}

TEST(Highlight, SectionsCoverTextWithMarks) {
    Theme theme = test_theme(false);
    std::string text = "db.c.find({a: 1}) x";
    sql_highlight::Marks marks;
    marks.problems = problems(text);
    marks.marked.push_back({0, 2});
    auto job = highlight_marked(text, {sql_highlight::FontFamily::Monospace, 13.0f}, theme, marks);
    std::size_t at = 0;
    for (auto& s : job.sections) {
        EXPECT_EQ(s.start, at);
        at = s.end;
        EXPECT_EQ(s.format.font.size, 13.0f);
    }
    EXPECT_EQ(at, text.size());
    EXPECT_EQ(job.text, text);
    EXPECT_FALSE(job.wrap_width);
    auto& first = job.sections.front();
    EXPECT_EQ(first.format.background, (Color{55, 110, 140, 70}));
    EXPECT_FALSE(first.format.underline);
    auto& last = job.sections.back();
    ASSERT_TRUE(last.format.underline);
    EXPECT_EQ(last.format.underline->width, 1.5f);
    EXPECT_EQ(last.format.underline->color, (Color{235, 80, 70, 255}));
    EXPECT_EQ(last.format.background, (Color{0, 0, 0, 0}));
}

TEST(Highlight, Problems) {
    using R = std::vector<sql_lex::Range>;
    struct Case {
        std::string text;
        R want;
    } cases[] = {
        {"db.c.find({a: 1}) x", {{18, 19}}},
        {"db.c.find({a: 1", {}},
        {"db.c.find({a: 1}", {}},
        {"db.c.find('abc", {}},
        {"db.c.find({a: 1,", {}},
        {"", {}},
        {"db.c.find()\ndb.c.frob()", {}},
        {"db.c.find()\nfoo.bar()", {{12, 21}}},
        {"db.c.find()\n)", {{12, 13}}},
        {"db.orders.find", {{0, 14}}},
        {"db.c.find({a 1})", {{13, 14}}},
        {"db.c.find(\n  {a: 1} x)", {{20, 21}}},
    };
    for (auto& c : cases) EXPECT_EQ(problems(c.text), c.want) << c.text;
}

}  // namespace
