// The value beautifier: JSON, cut-off JSON, XML, shell values, the size
// limit, and the colouring of each kind.
#include "pretty.h"

#include <gtest/gtest.h>

using namespace pretty;

namespace {

std::optional<Pretty> ok(std::string_view in, PrettyKind kind) {
    auto r = beautify(in);
    EXPECT_TRUE(r.has_value()) << in;
    if (r) EXPECT_EQ(r->kind, kind) << in;
    return r;
}

Theme test_theme() {
    Theme t;
    t.foreground = {1, 1, 1, 255};
    t.keyword = {2, 2, 2, 255};
    t.type = {3, 3, 3, 255};
    t.string = {4, 4, 4, 255};
    t.number = {5, 5, 5, 255};
    t.comment = {6, 6, 6, 255};
    t.quoted_name = {7, 7, 7, 255};
    t.operator_ = sql_highlight::Color{8, 8, 8, 255};
    return t;
}

// "text=colour" for each section, colours by the test theme's numbering.
std::vector<std::string> sections(const sql_highlight::LayoutJob& job) {
    std::vector<std::string> out;
    for (const auto& s : job.sections)
        out.push_back(std::string(job.section_text(s)) + "=" + std::to_string(s.format.color.r));
    return out;
}

}  // namespace

TEST(PrettyJson, CompleteDocuments) {
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {R"({"a":1,"b":[1,2]})", "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ]\n}"},
        {"{}", "{}"},
        {"[ ]", "[]"},
        {"\n\n  {\"z\":true,\"a\":null}  \n", "{\n  \"z\": true,\n  \"a\": null\n}"},
        // Numbers and escapes are kept as typed.
        {R"([123456789012345678901234567890, 1.50, "\u00e9\n"])",
         "[\n  123456789012345678901234567890,\n  1.50,\n  \"\\u00e9\\n\"\n]"},
        {R"({"a":{"b":{}}})", "{\n  \"a\": {\n    \"b\": {}\n  }\n}"},
    };
    for (const auto& c : cases) {
        auto r = ok(c.in, PrettyKind::Json);
        if (r) EXPECT_EQ(r->text, c.out) << c.in;
    }
}

TEST(PrettyJson, PartialDocuments) {
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {R"({"a": 1, "b": [1, 2)", "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2"},
        {R"({"a": [], "b": {}, "k": "v\"x", "m": [-1.5e3, true, fals)",
         "{\n  \"a\": [],\n  \"b\": {},\n  \"k\": \"v\\\"x\",\n  \"m\": [\n    -1.5e3,\n    true,\n    fals"},
        {R"({"a": 1, "b": xyz, "c": 2)", "{\n  \"a\": 1,\n  \"b\":\n  xyz, \"c\": 2"},
        {R"({"s": "never closed)", "{\n  \"s\": \"never closed"},
    };
    for (const auto& c : cases) {
        auto r = ok(c.in, PrettyKind::JsonPart);
        if (r) EXPECT_EQ(r->text, c.out) << c.in;
    }
}

TEST(PrettyJson, NothingForOtherText) {
    const std::string_view cases[] = {
        "", "   \n ", "hello", "[1, 2] xyz", "{\"a\": 1]", "[1, 2]]", "{\"a\" xyz", "42",
    };
    for (auto c : cases) EXPECT_FALSE(beautify(c).has_value()) << c;
}

TEST(PrettyJson, WithTail) {
    EXPECT_EQ(with_tail("{\n  \"a\":  \n", "  rest  \n", 2), "{\n  \"a\":\n    rest");
}

TEST(PrettyJson, SizeLimit) {
    // An array padded with blanks to exactly the limit, then one byte more.
    std::string text = "[1]";
    text.append(max_input - text.size(), ' ');
    ASSERT_EQ(text.size(), 8u * 1024 * 1024);
    auto r = beautify(text);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->text, "[\n  1\n]");
    text.push_back(' ');
    EXPECT_FALSE(beautify(text).has_value());
}

TEST(PrettyJson, DeepNestingIsBounded) {
    // Every line is indented by its depth, so an unbounded depth would make
    // the output grow with the square of the input.
    auto nested = [](std::size_t depth, bool closed) {
        return std::string(depth, '[') + "1" + (closed ? std::string(depth, ']') : "");
    };
    auto r = beautify(nested(128, true));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->kind, PrettyKind::Json);
    r = beautify(nested(128, false));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->kind, PrettyKind::JsonPart);
    EXPECT_FALSE(beautify(nested(129, true)).has_value());
    EXPECT_FALSE(beautify(std::string(max_input, '[')).has_value());
}

TEST(PrettyJson, LongCommaRunsAreBounded) {
    // Half a million items at depth 100 would indent to about 100 MB.
    // The first item is no number to the JSON or shell readers, so only the
    // cut-off pass reads on.
    std::string text(100, '[');
    text += "1e+,";
    while (text.size() + 2 < 1024 * 1024) text += "1,";
    EXPECT_FALSE(beautify(text).has_value());
}

TEST(PrettyXml, Reindents) {
    auto r = ok("<root><item id=\"1\">  text  </item>\n   <empty/></root>", PrettyKind::Xml);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->text, "<root>\n  <item id=\"1\">text</item>\n  <empty />\n</root>");

    r = ok("<?xml version=\"1.0\"?><!-- plan --><a><b><c>x &amp; y</c></b></a>", PrettyKind::Xml);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->text, "<?xml version=\"1.0\"?>\n<!-- plan -->\n<a>\n  <b>\n    <c>x &amp; y</c>\n  </b>\n</a>");
}

TEST(PrettyXml, NothingForBrokenOrElementless) {
    const std::string_view cases[] = {
        "<!-- only a comment -->",
        "<a><b></a>",
        "<a>",
        "<",
    };
    for (auto c : cases) EXPECT_FALSE(beautify(c).has_value()) << c;
}

TEST(PrettyShell, ShellValues) {
    auto r = ok("{_id: ObjectId(\"5f1d7f1e9d1f2a3b4c5d6e7f\"), n: NumberLong(5)}", PrettyKind::Shell);
    ASSERT_TRUE(r.has_value());
    EXPECT_NE(r->text.find("ObjectId(\"5f1d7f1e9d1f2a3b4c5d6e7f\")"), std::string::npos);
}

TEST(PrettyHighlight, JsonColours) {
    auto job = highlight("{\n  \"k\": \"v\",\n  \"n\": [-1.5, true]\n}", PrettyKind::Json, {}, test_theme());
    EXPECT_EQ(job.text, "{\n  \"k\": \"v\",\n  \"n\": [-1.5, true]\n}");
    std::vector<std::string> want = {"{=8", "\n  =1", "\"k\"=7", ":=8", " =1", "\"v\"=4", ",=8", "\n  =1",
                                     "\"n\"=7", ":=8", " =1", "[=8", "-1.5=5", ",=8", " =1", "true=2", "]=8",
                                     "\n=1", "}=8"};
    EXPECT_EQ(sections(job), want);

    Theme plain = test_theme();
    plain.operator_.reset();
    job = highlight("[1]", PrettyKind::JsonPart, {}, plain);
    EXPECT_EQ(sections(job), (std::vector<std::string>{"[=1", "1=5", "]=1"}));
}

TEST(PrettyHighlight, ShellUsesTheShellColouring) {
    auto r = ok("{a: ObjectId(\"5f1d7f1e9d1f2a3b4c5d6e7f\")}", PrettyKind::Shell);
    ASSERT_TRUE(r.has_value());
    auto job = highlight(r->text, PrettyKind::Shell, {}, test_theme());
    EXPECT_EQ(job.text, r->text);
    ASSERT_FALSE(job.sections.empty());
    EXPECT_EQ(job.sections.back().end, job.text.size());
    for (const auto& s : job.sections) EXPECT_FALSE(s.format.underline.has_value());
}

TEST(PrettyHighlight, XmlColours) {
    auto job = highlight("<!-- c --><a x=\"1\" y='2'>t</a>", PrettyKind::Xml, {}, test_theme());
    std::vector<std::string> want = {"<!-- c -->=6", "<a=2", " x==3", "\"1\"=4", " y==3", "'2'=4",
                                     ">=2", "t=1", "</a=2", ">=2"};
    EXPECT_EQ(sections(job), want);
    // Every byte is covered, in order.
    std::size_t at = 0;
    for (const auto& s : job.sections) {
        EXPECT_EQ(s.start, at);
        at = s.end;
    }
    EXPECT_EQ(at, job.text.size());
}
