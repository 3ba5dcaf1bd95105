// Reading delimited files: encodings, separator detection, records and
// fields, the header, names made from texts, and opening files.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import.h"
#include "strutil.h"
#include "support/peers.h"

using namespace import;
using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

TEST(ImportRead, Decode) {
    struct Case {
        std::string bytes, text;
        std::string_view encoding;
        std::vector<std::size_t> undecodable = {};
        std::optional<std::uint64_t> not_utf8_line = std::nullopt;
    };
    const std::vector<Case> cases = {
        {"id,name\nZo\xC3\xAB", "id,name\nZo\xC3\xAB", "UTF-8"},
        {"\xEF\xBB\xBFid,Zo\xC3\xAB", "id,Zo\xC3\xAB", "UTF-8"},
        // A BOM keeps the file UTF-8 even with bad bytes, whose places are
        // noted (a cut-off sequence is one); a U+FFFD the file holds isn't one.
        {"\xEF\xBB\xBF" "a\xFF" "b\xEF\xBF\xBD\xE2\x82", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD", "UTF-8", {1, 8}},
        // Without it they are Latin-1, told with the line of the first.
        {"a\nb\xFF" "b", "a\nb\xC3\xBF" "b", "Latin-1", {}, 2},
        {"caf\xE9;1", "caf\xC3\xA9;1", "Latin-1", {}, 1},
        // 0x80-0x9F as Windows-1252 writes them (quotes, euro), its unused codes as they are.
        {"\x93q\x94 \x80\x81", "\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x82\xAC\xC2\x81", "Latin-1", {}, 1},
        // UTF-16 both ways, with a pair for U+1F600, an odd last byte, an unpaired surrogate.
        {"\xFF\xFE" "a\0,\0\x3D\xD8\x00\xDE"s, "a,\xF0\x9F\x98\x80", "UTF-16"},
        {"\xFE\xFF" "\0a\0\xE9" "x"s, "a\xC3\xA9", "UTF-16"},
        {"\xFF\xFE" "\x00\xD8" "a\0"s, "\xEF\xBF\xBD" "a", "UTF-16", {0}},
        {"\xFF\xFE", "", "UTF-16"},
        {"\xFF", "\xC3\xBF", "Latin-1", {}, 1},
        {"", "", "UTF-8"},
    };
    for (const auto& c : cases) {
        Decoded d = decode(c.bytes);
        EXPECT_EQ(d.text, c.text) << c.bytes;
        EXPECT_EQ(d.encoding, c.encoding) << c.bytes;
        EXPECT_EQ(d.undecodable, c.undecodable) << c.bytes;
        EXPECT_EQ(d.not_utf8_line, c.not_utf8_line) << c.bytes;
    }
}

// A text big enough to be checked in parts on threads is UTF-8 exactly as
// it is whole: characters of every length lie over wherever the parts may
// be cut, and each fault is put near each of those places in turn (a
// stray continuation byte, a lead byte whose character is cut off, a
// byte that is never UTF-8, a character's byte taken out).
TEST(ImportRead, BigTextCheckedAsWhole) {
    std::string text;
    for (int i = 0; text.size() < 2'200'000; ++i)
        text += i % 5 == 0   ? "ab,\xC3\xA9"
                : i % 5 == 1 ? "\xE2\x82\xAC"
                : i % 5 == 2 ? "\xF0\x9F\x98\x80\n"
                : i % 5 == 3 ? "x"
                             : "\xED\x9F\xBF";
    auto judged = [](const std::string& bytes) {
        const Decoded d = decode(bytes);
        const bool valid = strutil::valid_utf8(bytes);
        EXPECT_EQ(d.encoding, valid ? "UTF-8"sv : "Latin-1"sv) << bytes.size();
        // Not EXPECT_EQ: a failure would print megabytes.
        EXPECT_TRUE(!valid || d.text == bytes);
        return valid;
    };
    // Shifted so that the cuts fall at every byte of the characters.
    for (std::size_t shift = 0; shift < 17; ++shift) EXPECT_TRUE(judged(std::string(shift, 'a') + text));
    EXPECT_FALSE(judged("\x80" + text));
    EXPECT_FALSE(judged(text + "\xF0\x9F\x98"));
    EXPECT_FALSE(judged(std::string(2'200'000, '\x80')));
    EXPECT_FALSE(judged(std::string(1'100'000, 'a') + std::string(1'100'000, '\xBF')));
    // A BOM's text is decoded, a UTF-16 mark's isn't UTF-8.
    EXPECT_TRUE(decode("\xEF\xBB\xBF" + text).text == text);
    EXPECT_EQ(decode("\xFF\xFE" + text).encoding, "UTF-16");
    for (std::size_t parts = 2; parts <= 4; ++parts)
        for (std::size_t p = 1; p < parts; ++p)
            for (std::size_t at = text.size() * p / parts - 3; at <= text.size() * p / parts + 3; ++at) {
                std::string bytes = text;
                bytes[at] = '\x80';
                judged(bytes);
                bytes = text;
                bytes[at] = '\xE2';
                judged(bytes);
                bytes = text;
                bytes[at] = '\xFF';
                EXPECT_FALSE(judged(bytes));
                bytes = text;
                bytes.erase(at, 1);
                judged(bytes);
            }
}

std::string lines(std::string_view line, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += std::string(line) + "\n";
    return out;
}

TEST(ImportRead, DetectDelimiter) {
    struct Case {
        std::string text;
        char want;
    };
    const std::vector<Case> cases = {
        {lines("a;b;c", 20) + "x,y\n", ';'},
        {"id|name|note,with,commas\n1|a|b\n", '|'},
        // One line: comma and pipe both score 1002, and the earlier candidate keeps a tie.
        {"id|name|note,with,commas\n", ','},
        {"a\tb\tc\r\n1\t2\t3\r\n", '\t'},
        {"\"a;b\",c\n\"x;y\",z\n", ','},
        {"just words\nmore words\n", ','},
        {"", ','},
        // Only the first 20 non-blank lines count: blank ones are skipped,
        // and the commas below the sample don't outvote the semicolons in it.
        {"a,b;c\n" + lines("x,y", 9) + "\n  \n" + lines("x;y", 10) + lines("x,y", 50), ';'},
    };
    for (const auto& c : cases) EXPECT_EQ(detect_delimiter(c.text), c.want) << c.text;
}

TEST(ImportRead, Reparse) {
    struct Case {
        std::string text;
        char sep;
        bool header;
        std::vector<std::string> names;
        std::vector<Record> rows;
        std::vector<Problem> problems;
    };
    const std::vector<Case> cases = {
        {"a,b\r\n1,2\r\n", ',', true, {"a", "b"}, {{2, {"1", "2"}}}, {}},
        {"a,b\rc,d", ',', false, {"column1", "column2"}, {{1, {"a", "b"}}, {2, {"c", "d"}}}, {}},
        // Quoted separators and line breaks; the later record's line counts the break.
        {"id,note\n1,\"x, y\"\n2,\"one\ntwo\"\n3,z\n", ',', true, {"id", "note"},
         {{2, {"1", "x, y"}}, {3, {"2", "one\ntwo"}}, {5, {"3", "z"}}}, {}},
        {"\"a\r\nb\",c\r\nd,e", ',', false, {"column1", "column2"}, {{1, {"a\r\nb", "c"}}, {3, {"d", "e"}}}, {}},
        {"\"say \"\"hi\"\"\",c\"d\n", ',', false, {"column1", "column2"}, {{1, {"say \"hi\"", "c\"d"}}}, {}},
        {"\"\",\n", ',', false, {"column1", "column2"}, {{1, {"", ""}}}, {}},
        // Text after a closing quote joins the value; one problem per line,
        // on the line the record begins.
        {"\"abc\"def,\"x\"y\n1,\"a\nb\"c\n", ',', false, {"column1", "column2"},
         {{1, {"abcdef", "xy"}}, {2, {"1", "a\nbc"}}},
         {{1, "text after a closing quote"}, {2, "text after a closing quote"}}},
        {"a,\"bc\nd", ',', false, {"column1", "column2"}, {{1, {"a", "bc\nd"}}}, {{1, "a quote that's never closed"}}},
        {"a,\"", ',', false, {"column1", "column2"}, {{1, {"a", ""}}}, {{1, "a quote that's never closed"}}},
        // Blank lines are no records but keep later line numbers.
        {"a\n\n\nb\n\n", ',', false, {"column1"}, {{1, {"a"}}, {4, {"b"}}}, {}},
        // Ragged records stay as read; without a header the widest one names the columns.
        {"a,b\n1\n1,2,3\n", ',', true, {"a", "b"}, {{2, {"1"}}, {3, {"1", "2", "3"}}}, {}},
        {"1,2\n1,2,3,4,5\n1,2,3", ',', false, {"column1", "column2", "column3", "column4", "column5"},
         {{1, {"1", "2"}}, {2, {"1", "2", "3", "4", "5"}}, {3, {"1", "2", "3"}}}, {}},
        {" Name ; Age \n x ; 1 \n", ';', true, {"Name", "Age"}, {{2, {" x ", " 1 "}}}, {}},
        {"a|b", '|', true, {"a", "b"}, {}, {}},
        {"", ',', true, {}, {}, {}},
        {"\n\n", ',', false, {}, {}, {}},
        // The chosen separator splits; the others are text.
        {"a\tb,c\n", '\t', false, {"column1", "column2"}, {{1, {"a", "b,c"}}}, {}},
    };
    for (const auto& c : cases) {
        CsvFile f{.text = c.text};
        f.reparse(c.sep, c.header);
        EXPECT_EQ(f.header, c.names) << c.text;
        EXPECT_EQ(f.records(), c.rows) << c.text;
        for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(f.row(i), c.rows[i]) << c.text;
        EXPECT_EQ(f.problems, c.problems) << c.text;
    }
}

// What a reader hands over, record by record.
struct Seen {
    RowAt at;
    std::vector<std::string> values;
    std::optional<std::string> problem;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(RecordReader r) {
    std::vector<Seen> out;
    while (r.next()) {
        auto p = r.problem();
        out.push_back({r.at(), {r.values().begin(), r.values().end()}, p ? std::optional<std::string>(*p) : std::nullopt});
    }
    return out;
}

// Lines that look plain on their own beside records they are not: quotes
// over lines, line ends of every kind, blank lines, ragged rows, values
// around the eight-byte steps in which lines are searched.
const std::vector<std::string> kTricky = {
    "id,note\n1,\"x, y\"\n2,\"one\ntwo\"\n3,z\n",
    "\"a\nb,c\nd\",e\nf,g\n",
    "a,b\r\n1,2\r\n\r\n3,4\r\n",
    "a,b\rc,d\re\n\rf",
    "a\n\n\nb\n\n",
    "\n\r\n\r\n",
    "ab\"c,d\"e\nx,y\n",
    "\"abc\"def,\"x\"y\n1,\"a\nb\"c\n",
    "a,b,\n,\n,,,\n1,2,3,4,5,6,7,8,9,10,11\n1\n",
    "1234567,9\n12345678,9\n123456789,\n1234567\n,2345678\n",
    "no,final,newline",
    "no,final,newline\r",
    "Zo\xC3\xAB,\xC3\xA9t\xC3\xA9\n\xE2\x82\xAC;\xF0\x9F\x98\x80\t\xC3\xA9\n",
    " , \t ,\n   \n",
    "a,\"bc\nd",
    "a,\"",
    "nul\0here,x\ny,z\n"s,
    "\"a\",\"b\"\n\"\",\"\"\n\"a\"\"b\",c\n\"a\"b,c\nx\"y,\"z\"\n\"a\",\n,\"\"\n",
    "\"a\"\r\n\"b\",\"c\"\r\n\"d\r\",e\r\n\"f\"\r\"g\"\n\"h\"\r",
    "\"1;2\",3\n\"4\t5\"\t6\n\"\"\"\n\"\"\"\"\n\"x\" ,y\n\"a\",\"b",
};

TEST(ImportRead, SplitLinesAsReadByCharacter) {
    for (const std::string& text : kTricky)
        for (char sep : {',', ';', '\t', '"', '\n', '\r'}) {
            const auto by_char = seen(RecordReader(text, sep, false));
            EXPECT_EQ(seen(RecordReader(text, sep)), by_char) << text << " sep " << int(sep);
            // Read again from each record's start, as the passes over parts of the file do.
            for (std::size_t i = 0; i < by_char.size(); ++i) {
                RecordReader r(text, sep, by_char[i].at);
                ASSERT_TRUE(r.next()) << text;
                EXPECT_EQ(r.at(), by_char[i].at) << text;
                EXPECT_EQ(std::vector<std::string>(r.values().begin(), r.values().end()), by_char[i].values) << text;
            }
        }
}

// A text big enough to be read in parts, from every tricky text without a
// quote over and over; after blank lines that fill the first parts; with
// a quote near its end. With quotes, the parts' cuts land inside quoted
// values: every tricky text whose quotes pair up over and over, then with
// one never closed; a value over several cuts.
TEST(ImportRead, BigTextAsReadByCharacter) {
    std::string plain, quoted;
    while (plain.size() < 3'000'000)
        for (const std::string& text : kTricky)
            if (text.find('"') == std::string::npos) (plain += text) += "\n";
    while (quoted.size() < 3'000'000)
        for (const std::string& text : kTricky)
            if (std::ranges::count(text, '"') % 2 == 0) (quoted += text) += "\n";
    // Numbers under a header of names, some with spaces to trim: a guess
    // that took the header for a record would propose text.
    std::string numbers = "id,amount,day\n";
    for (int i = 1; i <= 150'000; ++i)
        numbers += std::to_string(i) + "," + (i % 7 ? std::to_string(i) : " 2.5 ") + ",2024-01-" +
                   (i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "\n";
    for (const std::string& text :
         {plain, std::string(2'000'000, '\n') + plain, plain + "a,\"b\nc\",d\n" + plain.substr(0, 1000), quoted,
          quoted + "a,\"bc\nd\n" + quoted.substr(0, 100'000),
          plain.substr(0, 500'000) + "x,\"" + std::string(2'500'000, '\n') + "\"y\n" + quoted.substr(0, 1'000'000),
          numbers, std::string(2'000'000, '\n') + numbers, numbers + "\"7\n\",1,2024-02-01\n" + numbers.substr(14, 100'000)})
        for (bool header : {true, false}) {
            CsvFile f{.text = text};
            f.reparse(',', header);
            // The same by character: the first record the header, the
            // widest of the others naming the columns without one.
            RecordReader r(text, ',', false);
            std::vector<RowAt> rows;
            std::vector<Problem> problems;
            std::vector<std::string> names;
            std::vector<TypeGuess> guesses;
            std::size_t widest = 0;
            for (bool first = true; r.next(); first = false) {
                if (auto p = r.problem()) problems.push_back({r.line(), std::string(*p)});
                if (first && header) {
                    for (auto v : r.values()) names.emplace_back(strutil::trim(v));
                    continue;
                }
                widest = std::max(widest, r.values().size());
                rows.push_back(r.at());
                if (guesses.size() < r.values().size()) guesses.resize(r.values().size());
                for (std::size_t k = 0; k < r.values().size(); ++k) guesses[k].add(r.values()[k]);
            }
            if (!header)
                for (std::size_t i = 1; i <= widest; ++i) names.push_back("column" + std::to_string(i));
            EXPECT_EQ(f.header, names);
            EXPECT_EQ(f.rows, rows);
            // No more room kept than the rows need, after millions of blank lines too.
            EXPECT_LE(f.rows.capacity(), 2 * f.rows.size() + 1);
            EXPECT_EQ(f.problems, problems);
            // The types the parse guessed as it split the records, as a
            // pass of their own over the records proposes them.
            guesses.resize(std::max(guesses.size(), names.size()));
            for (Dialect d : {Dialect::Postgres, Dialect::Sqlite}) {
                std::vector<std::string> types;
                for (std::size_t k = 0; k < names.size(); ++k) types.push_back(guesses[k].type(d));
                EXPECT_EQ(column_types(d, f), types) << text.substr(0, 40);
            }
            if (f.guesses) {
                for (std::size_t k = 0; k < names.size() && k < f.guesses->size(); ++k)
                    EXPECT_EQ((*f.guesses)[k].untrimmed, guesses[k].untrimmed) << k;
            }
            if (text == numbers && header) {
                ASSERT_TRUE(f.guesses);
                EXPECT_EQ(column_types(Dialect::Postgres, f),
                          (std::vector<std::string>{"bigint", "numeric", "date"}));
            }
        }
}

// Texts made at random from what a split must tell apart: separators of
// each kind, values of every length around the 16-byte steps lines are
// searched in, quotes (closed, doubled, over lines, stray, never closed,
// followed by text), CR, CRLF and LF, blank lines, a last line without its
// end, and lines past the 64 KiB stretch the text is searched ahead in.
std::string mutated(std::mt19937& rng, char sep, std::size_t records, int quotes, int crs) {
    auto chance = [&](int in) { return in > 0 && rng() % static_cast<unsigned>(in) == 0; };
    auto run = [&] {
        std::size_t n = rng() % 4 == 0 ? 0 : rng() % 40;
        if (chance(3000)) n = 70'000 + rng() % 1000;
        std::string v;
        for (std::size_t k = 0; k < n; ++k) v += static_cast<char>('a' + rng() % 26);
        if (chance(3)) v.insert(rng() % (v.size() + 1), 1, ' ');
        return v;
    };
    std::string text;
    for (std::size_t r = 0; r < records; ++r) {
        const std::size_t width = 1 + rng() % 12;
        for (std::size_t f = 0; f < width; ++f) {
            if (f) text += sep;
            std::string v = run();
            if (chance(quotes)) {
                // Inside quotes anything goes: separators, line ends, doubled quotes.
                for (const char* in : {",", ";", "\t", "|", "\n", "\r\n", "\r", "\"\""})
                    if (chance(4)) v.insert(rng() % (v.size() + 1), in);
                v = "\"" + v + (chance(200) ? "" : "\"");
                if (chance(10)) v += run();
            } else if (chance(quotes)) {
                v.insert(rng() % (v.size() + 1), "\"");
            } else if (chance(crs)) {
                v.insert(rng() % (v.size() + 1), "\r");
            }
            text += v;
        }
        if (r + 1 == records && chance(2)) break;
        text += chance(crs) ? (chance(2) ? "\r\n" : "\r") : "\n";
        while (chance(8)) text += chance(crs) ? "\r\n" : "\n";
    }
    return text;
}

TEST(ImportRead, MutatedTextsAsReadByCharacter) {
    std::mt19937 rng(138);
    for (int round = 0; round < 400; ++round) {
        const char sep = ",;\t|"[round % 4];
        // Some texts without quotes or without CRs, whose lines take the
        // split's shortest way.
        const std::string text = mutated(rng, sep, 1 + rng() % 60, round % 3 ? 6 : 0, round % 5 ? 9 : 0);
        EXPECT_EQ(seen(RecordReader(text, sep)), seen(RecordReader(text, sep, false))) << text;
    }
    // Big texts read in parts: one plain, one with a CR in a few parts, one
    // with quotes in a few.
    for (auto [quotes, crs] : {std::pair{0, 0}, std::pair{0, 20'000}, std::pair{20'000, 0}}) {
        const std::string text = mutated(rng, ';', 120'000, quotes, crs);
        CsvFile f{.text = text};
        f.reparse(';', false);
        RecordReader r(text, ';', false);
        std::vector<RowAt> rows;
        std::vector<Problem> problems;
        while (r.next()) {
            if (auto p = r.problem()) problems.push_back({r.line(), std::string(*p)});
            rows.push_back(r.at());
        }
        ASSERT_GT(text.size(), 2'500'000u);
        EXPECT_EQ(f.rows, rows) << quotes << " " << crs;
        EXPECT_EQ(f.problems, problems) << quotes << " " << crs;
    }
}

TEST(ImportRead, Identifier) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" Order Date ", "order_date"},
        {"Unit Price ($)", "unit_price"},
        {"2024 sales", "t_2024_sales"},
        {"***", "t_"},
        {"", "t_"},
        {"Customer__ID", "customer_id"},
        {"Stra\xC3\x9F" "e Nr.", "stra\xC3\x9F" "e_nr"},
        {"\xC3\x84pfel-Menge", "\xC3\x84pfel_menge"},
        {"E-mail", "e_mail"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(identifier(text), want) << text;
}

TEST(ImportRead, OpenFile) {
    peers::TempDir tmp;
    const auto path = tmp / "people.csv";
    std::ofstream(path, std::ios::binary) << "\xFF\xFE" + std::string("i\0d\0;\0n\0\n\0001\0;\0\xE9\0\n\0"s);
    auto f = open_file(path);
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ(f->encoding, "UTF-16");
    EXPECT_EQ(f->header, (std::vector<std::string>{"id", "n"}));
    EXPECT_EQ(f->records(), (std::vector<Record>{{2, {"1", "\xC3\xA9"}}}));
    EXPECT_EQ(f->path, path);

    // A folder, a FIFO (never opened, so never waited on) and a missing file.
    const auto fifo = tmp / "pipe.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& p : {tmp.path(), fifo, tmp / "missing.csv"}) {
        auto r = open_file(p);
        ASSERT_FALSE(r) << p;
        EXPECT_TRUE(r.error().starts_with("Couldn't read " + p.string() + ": ")) << r.error();
    }
    EXPECT_EQ(open_file(fifo).error(), "Couldn't read " + fifo.string() + ": not a regular file");
}

}  // namespace
