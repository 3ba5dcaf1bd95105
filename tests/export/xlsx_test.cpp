// The workbook read back by openpyxl (Debian's python3): typed cells, date
// formats, the frozen bold header, autofilter, widths, and the limits.
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "export.h"
#include "support/peers.h"

using namespace export_data;
using db::ValueKind;
using nlohmann::json;

namespace {

// Runs the reader script on the workbook and parses the JSON it prints. Parsing is told not to
// throw, so output that isn't JSON comes back as a discarded value, which a caller can test with
// is_discarded().
json read_back(const std::filesystem::path& file) {
    std::string cmd = "/usr/bin/python3 " EXPORT_TEST_DIR "/read_xlsx.py '" + file.string() + "'";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    // pclose gives the exit status of the command, so a script that failed is reported here with
    // its command line and not just as odd JSON later.
    EXPECT_EQ(::pclose(p), 0) << cmd;
    return json::parse(out, nullptr, false);
}

TEST(ExportXlsx, DateTexts) {
    // An empty want means the text must be refused and so stay text in the sheet. The six numbers
    // are year, month, day, hour, minute and second, and time tells whether the text had a time
    // part.
    struct Case {
        std::string_view text;
        std::optional<std::array<double, 6>> want;
        bool time = false;
    };
    // Accepted are a date alone or a date with hours and minutes, joined by a blank or a T, with
    // optional seconds and fraction; blanks at the ends don't matter. Refused are days that don't
    // exist (2023 is no leap year), one-digit months, other separators, zone marks, and values out
    // of range such as hour 24 or second 60.
    const Case cases[] = {
        {"2024-02-29", std::array<double, 6>{2024, 2, 29, 0, 0, 0}},
        {" 2024-02-29 13:45 ", std::array<double, 6>{2024, 2, 29, 13, 45, 0}, true},
        {"2024-02-29T13:45:07.25", std::array<double, 6>{2024, 2, 29, 13, 45, 7.25}, true},
        {"9999-12-31 23:59:59", std::array<double, 6>{9999, 12, 31, 23, 59, 59}, true},
        {"2023-02-29", {}},
        {"1899-12-31", {}},
        {"2024-13-01", {}},
        {"2024-1-01", {}},
        {"2024/01/01", {}},
        {"2024-01-01 13:45:00+02:00", {}},
        {"2024-01-01 13:45:00Z", {}},
        {"2024-01-01 24:00", {}},
        {"2024-01-01 13:60", {}},
        {"2024-01-01 13", {}},
        {"2024-01-01 13:45:1.2.3", {}},
        {"2024-01-01 13:45:60", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        auto got = excel_datetime(c.text);
        // Stops the test on a mismatch, because the lines below dereference both optionals.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
        if (!got) continue;
        EXPECT_EQ((std::array<double, 6>{double(got->year), double(got->month), double(got->day), double(got->hour),
                                         double(got->minute), got->second}),
                  *c.want)
            << c.text;
        // The flag tells midnight from a date without a time, which have the same six numbers.
        // ReadBack shows its effect: "yyyy-mm-dd" against "yyyy-mm-dd hh:mm:ss".
        EXPECT_EQ(got->has_time, c.time) << c.text;
    }
}

TEST(ExportXlsx, SheetNames) {
    // Characters a sheet name can't hold are dropped, not replaced as in file names, and a name
    // with nothing left becomes "Data". The 40 digits are cut to 31, Excel's limit. The cut counts
    // characters, so the long name with accents also keeps 31 of them although it has more bytes.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"sales/2024?", "sales2024"},
        {"'''", "Data"},
        {"[a]:*b\\", "ab"},
        {"  'quoted' name  ", "'quoted' name"}, {"''quoted' name'", "quoted' name"},
        {std::string_view("0123456789012345678901234567890123456789"), "0123456789012345678901234567890"},
        {"Zoë 東京 ünïcödé and a long tail here", "Zoë 東京 ünïcödé and a long tail"},
        {"", "Data"},
    };
    for (auto [base, want] : cases) EXPECT_EQ(sheet_name(base), want) << base;
}

TEST(ExportXlsx, ReadBack) {
    peers::TempDir dir;
    std::vector<std::string> columns = {"int", "float", "flag", "when", "notes", "id"};
    // Five kinds for six columns: "id" is left without one on purpose.
    std::vector<ValueKind> kinds = {ValueKind::Integer, ValueKind::Float, ValueKind::Boolean, ValueKind::DateTime,
                                    ValueKind::Text};
    std::string two_lines = std::string(20, 'a') + "\r\n" + std::string(70, 'b');
    // Each typed column mixes texts that convert with texts that don't. A value that can't be
    // converted must stay in the sheet as text, not be lost or rounded.
    std::vector<Row> rows = {
        {"123456789012345", " 1.5 ", "t", "2024-02-29 13:45", two_lines, "1"},
        {"1234567890123456", " ", "FALSE", "2024-02-29T13:45:07.5", "x", std::nullopt},
        {"12 kg", "NaN", "yes", "2024-02-29", std::string(kExcelChars, 'z'), "3"},
        {std::nullopt, "-2e3", "0", "2024-02-29 13:45:00+02:00", "<&> \"q\"", "4"},
    };
    // The sheet is named after the "sales/2024?" given here, which is why "sales2024" is expected
    // below.
    auto d = ExportDialog::make("s", "sales/2024?", {}, settings::ExportExtractor::Excel, 0, dir.path());
    Preview p{columns, kinds, rows, {}};
    ASSERT_TRUE(d.write_file(p, d.path).has_value());
    json got = read_back(d.path);
    ASSERT_FALSE(got.is_discarded());
    EXPECT_EQ(got["sheets"], json::array({"sales2024"}));
    EXPECT_EQ(got["freeze"], "A2");
    // Six columns, A to F, and five rows: the header and four of data.
    EXPECT_EQ(got["filter"], "A1:F5");
    // Widths: the longest line plus 2, between 6 and 60 (libxlsxwriter adds its padding).
    std::map<std::string, int> widths;
    // The cast drops the fraction that the padding adds, which leaves the whole numbers to
    // compare.
    for (auto& [k, v] : got["widths"].items()) widths[k] = static_cast<int>(v.get<double>());
    // A is 16 digits plus 2, and D the 25 characters of the text with a zone plus 2. B and C come
    // from five characters, such as "float" and "FALSE". E would be 72 for its 70-letter line and
    // stops at 60; F would be 4 for "id" and is raised to 6.
    EXPECT_EQ(widths, (std::map<std::string, int>{{"A", 18}, {"B", 7}, {"C", 7}, {"D", 27}, {"E", 60}, {"F", 6}}));

    // The script gives each cell as an array: type name, value, number format, bold.
    const json& r = got["rows"];
    ASSERT_EQ(r.size(), 5u);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        EXPECT_EQ(r[0][c][1], columns[c]);
        EXPECT_TRUE(r[0][c][3].get<bool>()) << "bold header";
    }
    // Row 0 is the header, so index 1 is the first data row.
    auto cell = [&](std::size_t row, std::size_t col) { return std::pair{r[row][col][0], r[row][col][1]}; };
    using P = std::pair<json, json>;
    EXPECT_EQ(cell(1, 0), (P{"int", 123456789012345}));
    // Excel keeps 15 significant digits. The 15-digit number above is stored as a number; this one
    // has 16 and would lose its last digit, so it stays text.
    EXPECT_EQ(cell(2, 0), (P{"str", "1234567890123456"}));
    EXPECT_EQ(cell(3, 0), (P{"str", "12 kg"}));
    EXPECT_EQ(cell(4, 0), (P{"NoneType", nullptr}));
    EXPECT_EQ(cell(1, 1), (P{"float", 1.5}));
    // A blank text is not a null: it stays a string, while the null above leaves the cell empty.
    EXPECT_EQ(cell(2, 1), (P{"str", " "}));
    EXPECT_EQ(cell(3, 1), (P{"str", "NaN"}));
    // Stored as a number; openpyxl hands back a whole one as int, even from a Float column.
    EXPECT_EQ(cell(4, 1), (P{"int", -2000}));
    EXPECT_EQ(cell(1, 2), (P{"bool", true}));
    EXPECT_EQ(cell(2, 2), (P{"bool", false}));
    // The Boolean column converts "t", "FALSE" and "0", but "yes" isn't among the accepted
    // spellings.
    EXPECT_EQ(cell(3, 2), (P{"str", "yes"}));
    EXPECT_EQ(cell(4, 2), (P{"bool", false}));
    EXPECT_EQ(cell(1, 3), (P{"datetime", "2024-02-29T13:45:00"}));
    EXPECT_EQ(r[1][3][2], "yyyy-mm-dd hh:mm:ss");
    EXPECT_EQ(cell(2, 3), (P{"datetime", "2024-02-29T13:45:07.500000"}));
    EXPECT_EQ(cell(3, 3), (P{"datetime", "2024-02-29T00:00:00"}));
    EXPECT_EQ(r[3][3][2], "yyyy-mm-dd");
    // An Excel date has no place for a zone, so the text is kept whole instead of dropping the
    // offset.
    EXPECT_EQ(cell(4, 3), (P{"str", "2024-02-29 13:45:00+02:00"}));
    // Control characters are stored as Excel's _xHHHH_ escapes, which openpyxl leaves as they are.
    EXPECT_EQ(cell(1, 4), (P{"str", std::string(20, 'a') + "_x000D_\n" + std::string(70, 'b')}));
    // Exactly at the limit of 32,767 characters, so it must pass uncut.
    EXPECT_EQ(cell(3, 4), (P{"str", std::string(kExcelChars, 'z')}));
    EXPECT_EQ(cell(4, 4), (P{"str", "<&> \"q\""}));
    EXPECT_EQ(cell(1, 5), (P{"str", "1"})) << "a column without a kind is text";
}

TEST(ExportXlsx, NoRows) {
    peers::TempDir dir;
    std::vector<std::string> columns = {"a", "b", "c"};
    // 31 characters, more bytes: the writer counts characters too.
    ASSERT_TRUE(write_xlsx(dir / "e.xlsx", columns, {}, {}, "Zoë 東京 ünïcödé and a long tail here").has_value());
    json got = read_back(dir / "e.xlsx");
    EXPECT_EQ(got["sheets"], json::array({"Zoë 東京 ünïcödé and a long tail"}));
    EXPECT_EQ(got["freeze"], "A2");
    // Without data the filter covers the header row alone.
    EXPECT_EQ(got["filter"], "A1:C1");
    EXPECT_EQ(got["rows"].size(), 1u);
}

TEST(ExportXlsx, Limits) {
    peers::TempDir dir;
    auto target = dir / "big.xlsx";
    std::vector<std::string> one = {"n"};
    // Default rows without cells suffice, as the count alone decides.
    std::vector<Row> rows(kExcelRows + 1);
    EXPECT_EQ(write_xlsx(target, one, {}, rows, "x").error(),
              "An Excel sheet holds at most 1,048,575 rows; this result has 1,048,576");
    std::vector<std::string> wide(kExcelColumns + 1, "c");
    EXPECT_EQ(write_xlsx(target, wide, {}, {}, "x").error(),
              "An Excel sheet holds at most 16384 columns; this result has 16385");
    // The widest sheet allowed is written, which pins the limit from both sides.
    std::vector<std::string> at_most(kExcelColumns, "c");
    EXPECT_TRUE(write_xlsx(target, at_most, {}, {}, "x").has_value());

    std::vector<std::string> cols = {"id", "notes"};
    // The message counts data rows from 1 and leaves out the header, so the third entry is "row 3"
    // although it would sit in the sheet's fourth row.
    std::vector<Row> long_cell = {{"1", "a"}, {"2", "b"}, {"3", std::string(kExcelChars + 1, 'y')}};
    EXPECT_EQ(write_xlsx(target, cols, {}, long_cell, "x").error(),
              "An Excel cell holds at most 32,767 characters; the value in row 3, column \"notes\" has 32,768. "
              "Export as CSV or JSON to keep it whole");
    // Characters, not bytes: 32,767 two-byte letters fit.
    std::string wide_letters;
    // Makes 65,534 bytes, about twice the limit if bytes were counted.
    for (std::size_t i = 0; i < kExcelChars; ++i) wide_letters += "é";
    EXPECT_TRUE(write_xlsx(target, cols, {}, std::vector<Row>{{"1", wide_letters}}, "x").has_value());

    // Through the window's writer a refused workbook leaves the old file alone.
    { std::ofstream(dir / "keep.xlsx") << "old"; }
    auto d = ExportDialog::make("s", "x", {}, settings::ExportExtractor::Excel, 0, dir.path());
    Preview p{cols, {}, long_cell, {}};
    EXPECT_FALSE(d.write_file(p, dir / "keep.xlsx").has_value());
    std::ifstream in(dir / "keep.xlsx");
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(kept, "old");
    // The two are big.xlsx, left by the successful writes above, and keep.xlsx.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "no temporary file left";
}

}  // namespace
