// The text writers against golden files, and the window's file names,
// extensions, preview and clipboard payloads.
#include <filesystem>

#include <gtest/gtest.h>

#include "fixture.h"
#include "support/peers.h"

using namespace export_data;
using export_fixture::golden;
using K = settings::ExportExtractor;

namespace {

// Goes through ExportDialog::make so the tests start from the state the window would have. With
// the slash in the name replaced, the path becomes "/tmp/out/people _ 2024" plus the kind's
// extension. The preset is an index into the preset list, and an empty list stands for the
// built-in one, as DialogState checks.
ExportDialog dialog(K kind, std::size_t preset = 0, std::vector<CsvFormat> presets = {}) {
    return ExportDialog::make("tab 1", "people / 2024", std::move(presets), kind, preset, "/tmp/out");
}

// Renders and unwraps in one step. A refused render is recorded with its message and gives an
// empty string, so the calling test runs on to its own comparison. std::get throws if the output
// isn't text, so pass only kinds that render to a string.
std::string text_of(const ExportDialog& d, const Preview& p, std::size_t limit = kAllRows) {
    auto out = d.render(p, limit);
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error());
    return out ? std::get<std::string>(*out) : std::string();
}

TEST(ExportWriters, Golden) {
    // One result feeds each writer, so the golden files differ by format and not by data.
    const auto p = export_fixture::result();
    const std::pair<K, const char*> kinds[] = {
        {K::Csv, "fixture.csv"},         {K::Json, "fixture.json"},     {K::SqlInserts, "fixture.inserts.sql"},
        {K::SqlUpdates, "fixture.updates.sql"}, {K::Markdown, "fixture.md"}, {K::Html, "fixture.html"},
        {K::Xml, "fixture.xml"},
    };
    // The trace adds the file name to a failure, which would otherwise not tell which kind of the
    // loop it came from.
    for (auto [kind, file] : kinds) {
        SCOPED_TRACE(file);
        golden(file, text_of(dialog(kind), p));
    }
    // The pipe preset, the one whose separator the fixture's note column holds.
    golden("fixture.pipe.txt", text_of(dialog(K::Csv, 2), p));
}

TEST(ExportWriters, JsonValues) {
    Preview p;
    // Four columns but two kinds: the third and fourth have none and are written as text. "12 kg"
    // in the Integer column isn't a number, so it becomes a JSON string, while -1.5e3 is written
    // as it stands, without quotes.
    p.columns = {"b", "n", "t", "b"};
    p.kinds = {db::ValueKind::Boolean, db::ValueKind::Integer};
    p.rows = {{"t", "12 kg", std::nullopt, "yes"}, {"FALSE", "-1.5e3", "x", std::nullopt}};
    // The repeated name keeps the first place and the last column's value.
    EXPECT_EQ(text_of(dialog(K::Json), p),
              "[\n  {\n    \"b\": \"yes\",\n    \"n\": \"12 kg\",\n    \"t\": null\n  },\n"
              "  {\n    \"b\": null,\n    \"n\": -1.5e3,\n    \"t\": \"x\"\n  }\n]\n");
    // A row may be shorter than the column list. Only the first cell exists here, so no second "b"
    // overrides it and the Boolean text "t" shows as true; the columns without a cell are left
    // out, not written as null.
    p.rows = {{"t"}};
    EXPECT_EQ(text_of(dialog(K::Json), p), "[\n  {\n    \"b\": true\n  }\n]\n");
    p.rows.clear();
    EXPECT_EQ(text_of(dialog(K::Json), p), "[]\n");
}

TEST(ExportWriters, MarkdownWidths) {
    Preview p;
    p.columns = {"n", "t"};
    p.kinds = {db::ValueKind::Integer};
    // The 45 letters are longer than the 40 characters the column is padded to, so that row runs
    // over while the others stay aligned. The Integer column is right-aligned and three wide, the
    // length of its "--:" mark. The null becomes blanks, and the bar in "a|b" is escaped so that
    // it doesn't end the cell.
    p.rows = {{"7", std::string(45, 'x')}, {std::nullopt, "a|b"}};
    EXPECT_EQ(text_of(dialog(K::Markdown), p),
              "|   n | t                                        |\n"
              "| --: | ---------------------------------------- |\n"
              "|   7 | " + std::string(45, 'x') + " |\n"
              "|     | a\\|b                                     |\n");
}

TEST(ExportWriters, FileNames) {
    // Blanks at the ends are cut and refused characters become underscores. Letters outside ASCII
    // stay, and the four-byte emoji gives one underscore, so the replacing goes by character and
    // not by byte.
    const std::pair<std::string_view, std::string_view> names[] = {
        {"report / 2024", "report _ 2024"}, {"Zoë 東京-v1.2_x", "Zoë 東京-v1.2_x"}, {"  a:b*c  ", "a_b_c"},
        {"émoji 🙂", "émoji _"}, {"", ""}};
    for (auto [base, want] : names) EXPECT_EQ(file_name(base), want) << base;

    auto presets = CsvFormat::builtin();
    // Lands at index 4, after the four built-in presets. Its separator is a comma and a blank,
    // which isn't the plain comma of CSV, so the extension is "txt".
    presets.push_back(CsvFormat::with_separator("Comma blank", ", "));
    const std::tuple<K, std::size_t, std::string_view> exts[] = {
        {K::Csv, 0, "csv"},      {K::Csv, 1, "tsv"},       {K::Csv, 2, "txt"},   {K::Csv, 4, "txt"},
        {K::Json, 0, "json"},    {K::SqlInserts, 0, "sql"}, {K::SqlUpdates, 0, "sql"}, {K::Markdown, 0, "md"},
        {K::Html, 0, "html"},    {K::Xml, 0, "xml"},       {K::Excel, 0, "xlsx"}};
    for (auto [kind, preset, want] : exts)
        EXPECT_EQ(extension({kind, preset}, presets), want) << settings::to_string(kind) << " " << preset;
}

TEST(ExportWriters, DialogState) {
    auto d = dialog(K::Csv);
    EXPECT_EQ(d.path, "/tmp/out/people _ 2024.csv");
    EXPECT_EQ(d.presets, CsvFormat::builtin());
    d.set_extractor(K::Json, 0);
    EXPECT_EQ(d.path, "/tmp/out/people _ 2024.json");
    d.set_extractor(K::Csv, 3);
    EXPECT_EQ(d.path, "/tmp/out/people _ 2024.txt");
    EXPECT_EQ(d.extractor_name(d.extractor), "Semicolon-separated");
    EXPECT_EQ(d.extractor_name({K::Excel, 0}), "Excel (xlsx)");
    // A path that ends in a slash has no file name whose extension could change, so choosing
    // another kind must leave it alone.
    d.path = "/tmp/out/";
    d.set_extractor(K::Xml, 0);
    EXPECT_EQ(d.path, "/tmp/out/");
    // A remembered index past the list is brought back to its last preset.
    auto one = ExportDialog::make("s", "n", {CsvFormat::with_separator("Only", "\t")}, K::Csv, 9, "");
    EXPECT_EQ(one.extractor.preset, 0u);
    // With an empty folder the path is the bare file name, and the tab separator gives "tsv".
    EXPECT_EQ(one.path, "n.tsv");
}

TEST(ExportWriters, PreviewAndClipboard) {
    auto p = export_fixture::result();
    // These rows have one cell each and take the result past the ten rows a preview shows.
    for (int i = 0; i < 20; ++i) p.rows.push_back({std::to_string(100 + i)});
    auto csv = dialog(K::Csv).preview_text(p);
    ASSERT_TRUE(csv.has_value());
    EXPECT_EQ(std::count(csv->begin(), csv->end(), '\n'), 1 + 10 + 2) << "header, ten rows, two line breaks inside a cell";

    // Excel previews a Markdown table of ten rows and copies tab-separated text with a header, whatever the presets.
    std::vector<CsvFormat> odd = {CsvFormat::with_separator("Odd", "#")};
    // Neither the '#' nor the missing header may show up in what the Excel kind copies below.
    odd[0].header = false;
    auto excel = dialog(K::Excel, 0, odd);
    auto md = excel.preview_text(p);
    ASSERT_TRUE(md.has_value());
    EXPECT_EQ(*md, text_of(dialog(K::Markdown), p, 10));
    auto copied = excel.clipboard(p);
    ASSERT_TRUE(copied.has_value());
    // All rows are expected here, not the ten of the preview.
    EXPECT_EQ(copied->text, write(CsvFormat::with_separator("TSV", "\t"), p.columns, p.rows));
    // Checks the header against a literal too, since the line above gets its expected text from
    // the writer itself. The 22 characters end inside the sixth column's name.
    EXPECT_EQ(copied->text.substr(0, 22), "id\tname\tprice\tok\tat\tno");
    EXPECT_FALSE(copied->html);

    auto html = dialog(K::Html).clipboard(p);
    ASSERT_TRUE(html.has_value());
    ASSERT_TRUE(html->html);
    // The HTML payload is a style block followed by the table, without the page around it that a
    // file gets. The plain text that goes with it is the same tab-separated text the Excel kind
    // copies.
    EXPECT_EQ(html->html->substr(0, 7), "<style>");
    EXPECT_NE(html->html->find("</style>\n<table>\n<thead>"), std::string::npos);
    EXPECT_EQ(html->html->find("<html>"), std::string::npos);
    EXPECT_EQ(html->text, copied->text);

    auto json = dialog(K::Json).clipboard(p);
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(json->text, text_of(dialog(K::Json), p));

    // A result without a key can't be copied or previewed as UPDATE statements.
    p.target.key.clear();
    EXPECT_FALSE(dialog(K::SqlUpdates).preview_text(p).has_value());
    EXPECT_FALSE(dialog(K::SqlUpdates).clipboard(p).has_value());
}

TEST(ExportWriters, ExcelPreviewRowLimit) {
    Preview p;
    p.columns = {"n"};
    // Empty rows are enough, because the limit is judged by the count. The preview would show only
    // ten of them, yet it must refuse what the file writer would refuse.
    p.rows.resize(kExcelRows);
    auto d = dialog(K::Excel);
    EXPECT_TRUE(d.preview_text(p).has_value());
    // One row past the limit: 1,048,575 data rows and the header fill a sheet's 1,048,576 rows.
    p.rows.emplace_back();
    auto refused = d.preview_text(p);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "An Excel sheet holds at most 1,048,575 rows; this result has 1,048,576");
}

TEST(ExportWriters, FileReplacedWhole) {
    peers::TempDir dir;
    auto p = export_fixture::result();
    auto target = dir / "out.csv";
    { std::ofstream(target) << "old contents that are longer than the new ones ........................................"; }
    ASSERT_TRUE(dialog(K::Csv).write_file(p, target).has_value());
    std::ifstream in(target, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), text_of(dialog(K::Csv), p));
    // A refused export leaves the old file and no temporary one beside it.
    p.target.key.clear();
    EXPECT_FALSE(dialog(K::SqlUpdates).write_file(p, target).has_value());
    // The one entry is out.csv. A default-constructed directory_iterator is the end iterator, so
    // the distance counts the folder's entries.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    // A missing folder is reported as an error and not created.
    EXPECT_FALSE(dialog(K::Csv).write_file(p, dir / "missing" / "x.csv").has_value());
}

}  // namespace
