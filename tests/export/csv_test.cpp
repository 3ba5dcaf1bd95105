// Delimited text by preset: quoting rules, escapes, separators, header, and
// the XML text escape the HTML writer relies on.
#include <gtest/gtest.h>

#include "er.h"
#include "export.h"
#include "settings.h"

using namespace export_data;

namespace {

// Checks delimited output from a single field up to the whole text, then the settings that
// describe a format. Most cases start from this preset and change a few members, so an expectation
// shows what those members do. The field test covers quoting and the difference between NULL and
// empty text, the write test covers how rows are framed and ended, and the JSON test compares
// loaded formats with ones built in code. The XML escape is checked apart from all of these.
CsvFormat preset(std::string sep = ",") { return CsvFormat::with_separator("X", std::move(sep)); }

TEST(ExportCsv, Builtin) {
    auto b = CsvFormat::builtin();
    // The loop below indexes four entries, so a different size has to stop the test here.
    ASSERT_EQ(b.size(), 4u);
    const std::pair<const char*, const char*> want[] = {
        {"CSV", ","}, {"TSV", "\t"}, {"Pipe-separated", "|"}, {"Semicolon-separated", ";"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(b[i].name, want[i].first);
        EXPECT_EQ(b[i].value_separator, want[i].second);
        EXPECT_EQ(b[i].row_separator, "\n");
        EXPECT_EQ(b[i].quotes, (std::vector<Quote>{{"\"", "\"", Escape::Duplicate}, {"'", "'", Escape::Duplicate}}));
        EXPECT_EQ(b[i].quote_values, QuoteMode::WhenNeeded);
        EXPECT_FALSE(b[i].trim);
        EXPECT_TRUE(b[i].header);
    }
}

TEST(ExportCsv, Field) {
    // Returns a changed copy of a fresh preset, so no variant can affect another.
    auto with = [](auto change) {
        CsvFormat f = preset();
        change(f);
        return f;
    };
    auto plain = with([](CsvFormat&) {});
    auto null_word = with([](CsvFormat& f) { f.null_text = "NULL"; });
    auto trimmed = with([](CsvFormat& f) { f.trim = true; });
    auto never = with([](CsvFormat& f) { f.quote_values = QuoteMode::Never; });
    auto always = with([](CsvFormat& f) { f.quote_values = QuoteMode::Always; });
    auto always_no_quotes = with([](CsvFormat& f) {
        f.quote_values = QuoteMode::Always;
        f.quotes.clear();
    });
    // A quote pair without an opening mark counts as no quoting: "a,b" is written bare despite its
    // separator.
    auto empty_open = with([](CsvFormat& f) { f.quotes = {{"", "x", Escape::Duplicate}}; });
    // Only the closing mark is doubled inside a value, because an opening one cannot end the
    // field: a]b[c becomes [a]]b[c].
    auto brackets = with([](CsvFormat& f) { f.quotes = {{"[", "]", Escape::Duplicate}}; });
    // With an empty closing mark the opening one ends the field too. Backslashes in the data are
    // doubled before the quote gets its own, so a\"b becomes "a\\\"b"; in the other order the
    // added backslash would be doubled as well.
    auto backslash = with([](CsvFormat& f) { f.quotes = {{"\"", "", Escape::Backslash}}; });
    auto crlf_rows = with([](CsvFormat& f) { f.row_separator = "#"; });
    auto multi = with([](CsvFormat& f) { f.value_separator = ", "; });
    struct Case {
        const char* what;
        // A reference, yet one row builds its format in place. Brace initialization of the array
        // keeps that temporary alive as long as the array itself.
        const CsvFormat& f;
        std::optional<std::string_view> value;
        std::string_view want;
    };
    // Quoting also tells NULL from text. With an empty null_text, NULL is written as nothing and
    // empty text as a pair of quotes; with the word NULL, empty text stays bare and a value
    // spelled NULL is quoted. Trimming happens before the check for outer blanks, so " \t x " ends
    // up as a bare x.
    const Case cases[] = {
        {"plain word", plain, "word", "word"},
        {"separator", plain, "a,b", "\"a,b\""},
        {"quote doubled", plain, "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"empty NULL text: NULL", plain, std::nullopt, ""},
        {"empty NULL text: empty text", plain, "", "\"\""},
        {"NULL word: NULL", null_word, std::nullopt, "NULL"},
        {"NULL word: the word", null_word, "NULL", "\"NULL\""},
        {"NULL word: empty text", null_word, "", ""},
        {"leading blank", plain, " x", "\" x\""},
        {"trailing non-ASCII space", plain, "x\u3000", "\"x\u3000\""},
        {"trim on", trimmed, " \t x \u00a0", "x"},
        {"trim never touches NULL", with([](CsvFormat& f) { f.trim = true; f.null_text = " - "; }), std::nullopt, " - "},
        {"carriage return alone", plain, "a\rb", "\"a\rb\""},
        {"line feed", plain, "a\nb", "\"a\nb\""},
        {"other row separator", crlf_rows, "a#b", "\"a#b\""},
        {"single quote is not the first quote", plain, "it's", "it's"},
        {"never", never, "a,b\"", "a,b\""},
        {"always", always, "x", "\"x\""},
        {"always, empty text", always, "", "\"\""},
        {"always, NULL unquoted", always, std::nullopt, ""},
        {"always without quotes", always_no_quotes, "a,b", "a,b"},
        {"empty open mark", empty_open, "a,b", "a,b"},
        {"brackets: close doubled, open single", brackets, "a]b[c", "[a]]b[c]"},
        {"brackets: open alone needs quotes", brackets, "a[b", "[a[b]"},
        {"backslash before escaping", backslash, "a\\\"b", "\"a\\\\\\\"b\""},
        {"multi-character separator", multi, "a, b", "\"a, b\""},
        {"part of the separator only", multi, "a,b", "a,b"},
    };
    for (const auto& c : cases) EXPECT_EQ(field(c.f, c.value), c.want) << c.what;
}

TEST(ExportCsv, Write) {
    const std::vector<std::string> cols = {"id", "NULL"};
    // The third row has one cell for two columns. Short rows are not padded: it is written as 3
    // with no separator, while the NULL in the first row still leaves "1,".
    const std::vector<Row> rows = {{"1", std::nullopt}, {"2", "a;b"}, {"3"}};
    struct Case {
        const char* what;
        CsvFormat f;
        std::vector<Row> rows;
        std::string want;
    };
    CsvFormat framed = preset(";");
    framed.row_prefix = "(";
    framed.row_suffix = ")";
    framed.row_separator = "\r\n";
    framed.null_text = "NULL";
    // An empty separator must not count as found in every value, or each field would be quoted;
    // the second row is simply joined to 2a;b.
    CsvFormat headless = preset("");
    headless.header = false;
    const Case cases[] = {
        {"csv", preset(), rows, "id,NULL\n1,\n2,a;b\n3\n"},
        {"prefix, suffix, CRLF, NULL word; the header name equal to it quoted", framed, rows,
         "(id;\"NULL\")\r\n(1;NULL)\r\n(2;\"a;b\")\r\n(3)\r\n"},
        {"no separator, no header", headless, rows, "1\n2a;b\n3\n"},
        {"no rows, header", framed, {}, "(id;\"NULL\")\r\n"},
        {"no rows, no header", headless, {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(write(c.f, cols, c.rows), c.want) << c.what;
}

TEST(ExportCsv, PresetFromJson) {
    auto s = settings::from_json(R"({"csv_formats": [{"name": "Mine", "value_separator": "|"}]})");
    ASSERT_TRUE(s.has_value()) << s.error();
    ASSERT_EQ(s->csv_formats.size(), 1u);
    CsvFormat want = CsvFormat::with_separator("Mine", "|");
    EXPECT_EQ(s->csv_formats[0], want);
    auto bad = settings::from_json(R"({"csv_formats": [{"quotes": [{"open": "'", "close": "'"}]}]})");
    EXPECT_FALSE(bad.has_value());
    // The values in key order stand for an object; missing trailing ones take the defaults.
    auto listed = settings::from_json(R"({"csv_formats": [["Semi", ";", "\r\n", "-", "", "", [["[", "]", "Backslash"]], "Always"]]})");
    ASSERT_TRUE(listed.has_value()) << listed.error();
    // The list stops after the quote mode, so trim and header keep their defaults. Each position
    // carries meaning, also inside the nested quote entry (open, close, escape), so reordering the
    // members would change how such settings load.
    CsvFormat semi = CsvFormat::with_separator("Semi", ";");
    semi.row_separator = "\r\n";
    semi.null_text = "-";
    semi.quotes = {{"[", "]", Escape::Backslash}};
    semi.quote_values = QuoteMode::Always;
    EXPECT_EQ(listed->csv_formats.at(0), semi);
    EXPECT_FALSE(settings::from_json(R"({"csv_formats": [{"name": "a", "name": "b"}]})").has_value()) << "duplicate field";
    EXPECT_FALSE(settings::from_json(R"({"csv_formats": [{"quote_values": "Sometimes"}]})").has_value());
}

TEST(ExportCsv, XmlEscape) {
    // Each input character is escaped once and existing entities are not recognised, so "&amp;"
    // turns into "&amp;amp;". Apostrophes and line breaks pass through unchanged.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"a & b", "a &amp; b"},
        {"<td>", "&lt;td&gt;"},
        {"say \"x\"", "say &quot;x&quot;"},
        {"&amp;", "&amp;amp;"},
        {"it's\n", "it's\n"},
    };
    for (auto [in, want] : cases) EXPECT_EQ(er::xml(in), want) << in;
}

}  // namespace
