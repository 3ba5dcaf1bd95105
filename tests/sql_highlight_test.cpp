/*
 * Colours short SQL texts through the highlighter and compares the result with lists of text and
 * colour written by hand. A test theme gives each token kind its own grey value, so a wrong kind
 * shows up as a wrong number. Most tests reduce a job to pairs of text and colour and ignore the
 * other formatting. The later ones look at the job itself, for marks, underlines and reuse, or
 * call the callback form that reports offsets.
 */
#include "sql_highlight.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using sql_highlight::Color;
using sql_highlight::LayoutJob;
using sql_highlight::Marks;

namespace {

Color c(std::uint8_t v) { return Color{v, v, v, 255}; }

// With with_optional false, function and operator_ stay unset, and the tests then expect calls and
// operators in the foreground colour.
Theme make_theme(bool with_optional) {
    Theme t;
    t.foreground = c(1);
    t.keyword = c(2);
    t.type = c(3);
    t.string = c(4);
    t.number = c(5);
    t.comment = c(6);
    t.quoted_name = c(7);
    // The channels differ, unlike the greys, so a swapped or badly scaled channel shows in the
    // background that the Marks test expects.
    t.selection = Color{100, 201, 255, 128};
    if (with_optional) {
        t.function = c(8);
        t.operator_ = c(9);
    }
    return t;
}

// Background and underline are left out, so equality says nothing about marks.
struct Piece {
    std::string text;
    Color color;
    friend bool operator==(const Piece&, const Piece&) = default;
};

std::ostream& operator<<(std::ostream& os, const Piece& p) {
    // The red channel stands for the whole colour, since c() sets all three alike. Without int()
    // the byte would print as a character.
    return os << "[" << p.text << "]=" << int(p.color.r);
}

std::vector<Piece> pieces(const LayoutJob& job) {
    std::vector<Piece> out;
    // The text is copied because colour() passes a temporary job, which is gone when the result is
    // compared.
    for (const auto& s : job.sections) out.push_back({std::string(job.section_text(s)), s.format.color});
    return out;
}

// Neighbours of one colour are drawn as one section.
std::vector<Piece> merged(const std::vector<Piece>& in) {
    std::vector<Piece> out;
    for (const Piece& p : in) {
        // Comparing with the last piece written lets a run of any length collapse: "(", "x", ")"
        // and "::", all in the foreground, become "(x)::".
        if (!out.empty() && out.back().color == p.color) out.back().text += p.text;
        else out.push_back(p);
    }
    return out;
}

std::vector<Piece> colour(std::string_view text, Dialect d = Dialect::Postgres, bool optional = true) {
    return pieces(sql_highlight::highlight_marked(text, d, {}, make_theme(optional), {}));
}

TEST(SqlHighlight, EveryTokenKind) {
    const auto F = c(1), K = c(2), T = c(3), S = c(4), N = c(5), C = c(6), Q = c(7), FN = c(8), OP = c(9);
    // The blank before the bracket doesn't stop count from being a function. The cast "::" and $1
    // stay in the foreground, while + and >= take the operator colour.
    std::string text = "SELECT \"Id\", count (x)::int + $1, 'a' -- c\n/* b */ FROM t.u WHERE a[1] >= 2;";
    std::vector<Piece> want = {
        {"SELECT", K}, {" ", F}, {"\"Id\"", Q}, {",", F}, {" ", F}, {"count", FN}, {" ", F}, {"(", F},
        {"x", F},      {")", F}, {"::", F},     {"int", T}, {" ", F}, {"+", OP},    {" ", F}, {"$1", F},
        {",", F},      {" ", F}, {"'a'", S},    {" ", F},   {"-- c", C}, {"\n", F}, {"/* b */", C},
        {" ", F},      {"FROM", K}, {" ", F},   {"t", F},   {".", F},  {"u", F},    {" ", F}, {"WHERE", K},
        {" ", F},      {"a", F},  {"[", F},     {"1", N},   {"]", F},  {" ", F},    {">=", OP}, {" ", F},
        {"2", N},      {";", F},
    };
    EXPECT_EQ(colour(text), merged(want));
    EXPECT_EQ(colour("select\nGO\n", Dialect::MsSql), (std::vector<Piece>{{"select", K}, {"\n", F}, {"GO", K}, {"\n", F}}));
}

TEST(SqlHighlight, WordsAndOptionalColours) {
    const auto F = c(1), K = c(2), FN = c(8);
    for (std::string w : {"SELECT", "select", "Select"}) EXPECT_EQ(colour(w), (std::vector<Piece>{{w, K}})) << w;
    EXPECT_EQ(colour("f\t(")[0], (Piece{"f", FN}));
    // A line break before the bracket makes f a plain name, where the tab above did not.
    EXPECT_EQ(colour("f\n("), (std::vector<Piece>{{"f\n(", F}}));
    EXPECT_EQ(colour("f (", Dialect::Postgres, false), (std::vector<Piece>{{"f (", F}}));
    EXPECT_EQ(colour("a + b", Dialect::Postgres, false), (std::vector<Piece>{{"a + b", F}}));
    EXPECT_EQ(colour("a ? b", Dialect::Postgres), (std::vector<Piece>{{"a ? b", F}}));
    EXPECT_EQ(colour("a #> b", Dialect::Postgres), (std::vector<Piece>{{"a #> b", F}}));
}

TEST(SqlHighlight, DollarBodiesAreCode) {
    const auto F = c(1), K = c(2), S = c(4), N = c(5);
    EXPECT_EQ(colour("AS $f$select 1$f$"),
              (std::vector<Piece>{{"AS", K}, {" ", F}, {"$f$", S}, {"select", K}, {" ", F}, {"1", N}, {"$f$", S}}));
    // An open body stays a string to the end of the text, so select gets no keyword colour until
    // the closing $$ is there.
    EXPECT_EQ(colour("$$ select"), (std::vector<Piece>{{"$$ select", S}}));
    EXPECT_EQ(colour("$$$$"), (std::vector<Piece>{{"$$$$", S}}));
}

// A Snowflake // comment ends at its line: what follows is code again.
TEST(SqlHighlight, SnowflakeSlashComment) {
    const auto F = c(1), K = c(2), N = c(5), C = c(6);
    // Read as code, the apostrophe in don't would open a string and swallow DELETE.
    EXPECT_EQ(colour("1; // don't\nDELETE", Dialect::Snowflake),
              (std::vector<Piece>{{"1", N}, {"; ", F}, {"// don't", C}, {"\n", F}, {"DELETE", K}}));
}

TEST(SqlHighlight, EmptyAndBlank) {
    EXPECT_TRUE(colour("").empty());
    EXPECT_EQ(colour("  \n"), (std::vector<Piece>{{"  \n", c(1)}}));
}

TEST(SqlHighlight, Marks) {
    Marks marks;
    marks.problems = {{9, 10}};  // inside "users"
    marks.marked = {{0, 6}};     // exactly "select"; touches the blank after it only at its edge
    Theme theme = make_theme(true);
    auto job = sql_highlight::highlight_marked("select * users", Dialect::Postgres, {}, theme, marks);
    // The star's operator colour keeps the two blanks apart; in the foreground colour all three
    // would be one section.
    ASSERT_EQ(job.sections.size(), 5u);
    const auto& sel = job.sections[0].format;
    // The selection colour {100, 201, 255, 128} times 0.55, rounded, alpha included: 201 gives
    // 110.55 and so 111, 128 gives 70.4 and so 70.
    EXPECT_EQ(sel.background, (Color{55, 111, 140, 70}));
    EXPECT_FALSE(sel.underline);
    const auto& blank = job.sections[1].format;
    EXPECT_EQ(blank.background, (Color{0, 0, 0, 0}));
    const auto& users = job.sections[4];
    EXPECT_EQ(job.section_text(users), "users");
    ASSERT_TRUE(users.format.underline);
    EXPECT_EQ(users.format.underline->width, 1.5f);
    EXPECT_EQ(users.format.underline->color, (Color{235, 80, 70, 255}));
    EXPECT_FALSE(job.wrap_width);
    EXPECT_EQ(job.max_rows, 0u);
}

// The marks are matched against sections in one pass; unsorted, nested and
// empty ranges decorate exactly the sections they overlap, and a reused job
// holds what a fresh one would.
TEST(SqlHighlight, MarksInAnyOrderAndReusedJobs) {
    std::string text = "select a, b from t where x = 'y' -- c\nand $$ z $$ = f(1)";
    Marks marks;
    marks.problems = {{30, 31}, {2, 40}, {7, 8}, {12, 12}};
    // The first range runs past the end of the text, which is 56 bytes long; {17, 18} is exactly
    // the name t.
    marks.marked = {{50, 60}, {0, 1}, {17, 18}};
    Theme theme = make_theme(true);
    sql_highlight::LayoutJob job;
    sql_highlight::highlight_marked(job, "an earlier, longer text that the job held before", Dialect::Postgres, {},
                                    theme, {});
    sql_highlight::highlight_marked(job, text, Dialect::Postgres, {}, theme, marks);
    auto fresh = sql_highlight::highlight_marked(text, Dialect::Postgres, {}, theme, marks);
    EXPECT_EQ(job.text, text);
    ASSERT_EQ(job.sections.size(), fresh.sections.size());
    for (std::size_t i = 0; i < job.sections.size(); ++i) {
        const auto& s = job.sections[i];
        // Tries the ranges one by one for a section, which is slow but doesn't depend on their
        // order, so it can check the single pass.
        auto hit = [&](const std::vector<sql_lex::Range>& rs) {
            for (auto r : rs)
                if (sql_highlight::overlaps(r, s.start, s.end)) return true;
            return false;
        };
        EXPECT_EQ(s.format.underline.has_value(), hit(marks.problems)) << job.section_text(s);
        EXPECT_EQ(s.format.background != (Color{0, 0, 0, 0}), hit(marks.marked)) << job.section_text(s);
        EXPECT_EQ(s.start, fresh.sections[i].start);
        EXPECT_EQ(s.format, fresh.sections[i].format);
    }
}

TEST(SqlHighlight, ColorRangeCoversOnlyItsRange) {
    std::string text = "select 1; select 'x'";
    std::vector<std::pair<std::size_t, std::size_t>> got;
    sql_highlight::color_range(text, 10, text.size(), Dialect::Postgres, make_theme(true),
                               [&](std::size_t a, std::size_t b, Color) { got.emplace_back(a, b); });
    // Offsets count from the start of the whole text, not from 10, and the blank at 16 is reported
    // too.
    EXPECT_EQ(got, (std::vector<std::pair<std::size_t, std::size_t>>{{10, 16}, {16, 17}, {17, 20}}));
}

}  // namespace
