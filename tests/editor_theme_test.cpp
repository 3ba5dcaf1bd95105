// Editor themes: colour notation, built-ins, the themes folder and VS Code import.
#include "editor_theme.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "config/scratch.h"

namespace fs = std::filesystem;
using editor_theme::Color;
using editor_theme::Library;
using editor_theme::parse_color;
using editor_theme::Theme;
using scratch::read;
using scratch::write;

namespace {

fs::path fixture(const std::string& name) { return fs::path(QUILVANE_SOURCE_DIR) / "tests" / "settings" / name; }

// A fixture that can't be read records a non-fatal failure and comes back as empty text, so the
// caller goes on to its own checks. ASSERT_TRUE would not compile here, because it returns without
// a value.
std::string fixture_text(const std::string& name) {
    auto t = read(fixture(name));
    EXPECT_TRUE(t) << name;
    return t.value_or("");
}

// Fully opaque, as parse_color's results are expected to be, so the comparisons below can use
// plain equality on all four channels.
Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Color{r, g, b, 255}; }

// Every field, the flags included.
bool same(const Theme& a, const Theme& b) {
    // A field added to Theme has to be added here too, or the round-trip and VS Code comparisons
    // will pass without looking at it. function and operator_ are optional, so an empty one equals
    // only another empty one.
    return a.name == b.name && a.dark == b.dark && a.background == b.background && a.foreground == b.foreground &&
           a.keyword == b.keyword && a.type == b.type && a.string == b.string && a.number == b.number &&
           a.comment == b.comment && a.quoted_name == b.quoted_name && a.selection == b.selection &&
           a.cursor == b.cursor && a.function == b.function && a.operator_ == b.operator_ && a.builtin == b.builtin;
}

TEST(Color, Notation) {
    // Three, four, six or eight hex digits after the # are a colour; five or seven are not. In the
    // short forms each digit is doubled, so #ABC gives aa, bb, cc. With no background given, the
    // alpha digits of #abcd and #aabbccdd are read and dropped. The case ending in \xc3\xa9 has
    // six characters but seven bytes after the #, and is refused because the last one is no hex
    // digit.
    struct Case {
        const char* text;
        std::optional<Color> want;
    } cases[] = {
        {"#ABC", rgb(0xaa, 0xbb, 0xcc)},
        {"  #abc \t", rgb(0xaa, 0xbb, 0xcc)},
        {"#aabbcc", rgb(0xaa, 0xbb, 0xcc)},
        {"\xc2\xa0#aabbcc\xe3\x80\x80", rgb(0xaa, 0xbb, 0xcc)},  // Unicode blanks around it
        {"#abcd", rgb(0xaa, 0xbb, 0xcc)},
        {"#aabbccdd", rgb(0xaa, 0xbb, 0xcc)},
        {"#12345", std::nullopt},
        {"123456", std::nullopt},
        {"#gg0000", std::nullopt},
        {"#", std::nullopt},
        {"", std::nullopt},
        {"#aabbc\xc3\xa9", std::nullopt},
        {"#aabbccd", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_color(c.text), c.want) << c.text;
}

TEST(Color, AlphaBlendsOverABackground) {
    // Alpha 0x80 is 128 of 255. Over white, green becomes 0 * 128/255 + 255 * 127/255 = 127, while
    // red stays 255. Over black, red becomes 255 * 128/255 = 128.
    EXPECT_EQ(parse_color("#ff000080", rgb(255, 255, 255)), rgb(255, 127, 127));
    EXPECT_EQ(parse_color("#ff000080", rgb(0, 0, 0)), rgb(128, 0, 0));
    EXPECT_EQ(parse_color("#ff000080"), rgb(255, 0, 0));
    EXPECT_EQ(parse_color("#ff0000ff", rgb(0, 0, 0)), rgb(255, 0, 0));
    // The short form doubles its alpha digit as well: 8 becomes 0x88, which is 136, so red over
    // black is 136.
    EXPECT_EQ(parse_color("#f008", rgb(0, 0, 0)), rgb(136, 0, 0));
    EXPECT_EQ(parse_color("#ff0000", rgb(0, 0, 0)), rgb(255, 0, 0));
    // Even a fully transparent colour comes out opaque once it has been blended, so no theme field
    // carries alpha on to later code.
    EXPECT_EQ(parse_color("#abcdef00", rgb(1, 2, 3))->a, 255);
}

TEST(Color, Hex) {
    // Digits are lower case and each channel is padded to two, so 0x0c is written as 0c. The alpha
    // of 255 isn't written.
    EXPECT_EQ(editor_theme::hex(rgb(0xab, 0x0c, 0xff)), "#ab0cff");
    EXPECT_EQ(editor_theme::hex_opt(std::nullopt), std::nullopt);
    EXPECT_EQ(editor_theme::hex_opt(rgb(1, 2, 3)), "#010203");
}

// The order matters beyond this test: others take Darcula as index 0 and Pastel Night as index 16,
// and treat index 17 as the first theme loaded from a folder or imported. Adding a built-in means
// changing those numbers and the expected list sizes too.
TEST(Builtins, SeventeenInOrder) {
    auto themes = editor_theme::builtins();
    std::vector<std::string> names;
    for (const auto& t : themes) names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Darcula", "IntelliJ Light", "Solarized Dark", "Solarized Light", "Dracula", "One Dark",
                         "One Light", "Monokai", "Nord", "Gruvbox Dark", "Gruvbox Light", "Tokyo Night",
                         "GitHub Dark", "GitHub Light", "Catppuccin Mocha", "Catppuccin Latte", "Pastel Night"}));
    for (const auto& t : themes) {
        EXPECT_TRUE(t.builtin);
        EXPECT_EQ(t.background.a, 255);
        // Pastel Night is the one built-in with its own function and operator colours, checked at
        // the end of this test. The others leave both empty, which is a different state from
        // holding some default colour.
        if (t.name != "Pastel Night") {
            EXPECT_FALSE(t.function) << t.name;
            EXPECT_FALSE(t.operator_) << t.name;
        }
    }
    const Theme& darcula = themes[0];
    EXPECT_TRUE(darcula.dark);
    EXPECT_EQ(darcula.background, rgb(0x2b, 0x2b, 0x2b));
    EXPECT_EQ(darcula.selection, rgb(0x21, 0x42, 0x83));
    EXPECT_EQ(darcula.cursor, rgb(0xbb, 0xbb, 0xbb));
    EXPECT_EQ(darcula.keyword, rgb(0xcc, 0x7a, 0x32));
    EXPECT_EQ(darcula.quoted_name, rgb(0xc7, 0x7d, 0xbb));
    EXPECT_FALSE(themes[1].dark);
    EXPECT_EQ(themes[16].function, rgb(0xe6, 0xa5, 0x7c));
    EXPECT_EQ(themes[16].operator_, rgb(0xec, 0xaa, 0xc7));
}

TEST(Builtins, BadLiteralIsAProgrammingError) {
    // The colours of a built-in are literals in the program, so a malformed one throws. from_file,
    // which reads text from outside, returns an error for the same mistake.
    EXPECT_THROW(editor_theme::theme("x", true, {"#000", "#000", "#000", "nope"},
                                     {"#000", "#000", "#000", "#000", "#000", "#000"}),
                 std::logic_error);
}

TEST(ThemeFile, SafeFileName) {
    // Letters of any script shown here, digits, spaces, dots, hyphens and underscores are kept;
    // each other character turns into one underscore. Replacement goes by character and not by
    // byte: the three-byte dash in the fourth case gives a single underscore. That literal is
    // split before the b because b is a hex digit and would otherwise be taken into the \x94
    // escape.
    struct Case {
        const char* name;
        const char* want;
    } cases[] = {
        {"Darcula (imported)", "Darcula _imported_"},
        {"A/B:C", "A_B_C"},
        {"Caf\xc3\xa9 \xc3\x9f \xe4\xb8\xad-1_2.3", "Caf\xc3\xa9 \xc3\x9f \xe4\xb8\xad-1_2.3"},
        {"a\xe2\x80\x94" "b*?", "a_b__"},
        {"..", ".."},
    };
    for (const auto& c : cases) EXPECT_EQ(editor_theme::safe_file_name(c.name), c.want) << c.name;
}

TEST(ThemeFile, WrittenFormAndRoundTrip) {
    // Pastel Night has both optional colours, so the written file shows the full set of keys.
    Theme t = editor_theme::builtins()[16];
    t.name = "Mine";
    auto text = editor_theme::to_file(t);
    // ordered_json keeps the keys as they stand in the text. Plain nlohmann::json would sort them
    // by name, and the order check below would then say nothing about the file.
    auto j = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "dark", "background", "foreground", "keyword", "type", "string",
                                              "number", "comment", "quoted_name", "selection", "cursor", "function",
                                              "operator"}));
    EXPECT_NE(text.find("\n  \"background\": \"#2a2a2a\",\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("builtin"), std::string::npos);
    auto back = editor_theme::from_file(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_FALSE(back->builtin);
    // The builtin flag isn't written, and a theme read from a file has it off. The copy taken from
    // the built-ins must drop it before the two can compare equal.
    t.builtin = false;
    EXPECT_TRUE(same(*back, t));

    // Darcula has neither optional colour, and its file leaves the two keys out instead of writing
    // null.
    Theme plain = editor_theme::builtins()[0];
    auto plain_text = editor_theme::to_file(plain);
    EXPECT_EQ(plain_text.find("function"), std::string::npos);
    EXPECT_EQ(plain_text.find("operator"), std::string::npos);
}

std::string theme_json(const std::string& name, const std::string& extra = "") {
    // The name is pasted in without JSON escaping, so it must not hold a double quote or a
    // backslash. extra lands after the last field, so it has to begin with a comma. Naming a field
    // there that is already present gives a duplicate key.
    return "{\"name\": \"" + name + "\", \"dark\": true, \"background\": \"#000000\", \"foreground\": \"#ffffff\"," +
           " \"keyword\": \"#111111\", \"type\": \"#222222\", \"string\": \"#333333\", \"number\": \"#444444\"," +
           " \"comment\": \"#555555\", \"quoted_name\": \"#666666\", \"selection\": \"#777777\"," +
           " \"cursor\": \"#888888\"" + extra + "}";
}

TEST(ThemeFile, Reading) {
    // Unknown keys are skipped, and null for an optional colour reads like a missing key. A
    // repeated key is refused even when both values agree, as the second cursor shows. The two
    // cases with missing fields expect the first absent one to be named: name when it is gone,
    // background when name and dark are there.
    struct Case {
        std::string text;
        std::string error;  // empty: reads; else a piece of the error
    } cases[] = {
        {theme_json("T"), ""},
        {theme_json("T", ", \"function\": null, \"operator\": null"), ""},
        {theme_json("T", ", \"extra\": 1, \"alpha\": \"#11223344\""), ""},
        {theme_json("T", ", \"cursor\": \"#888888\""), "duplicate field `cursor`"},
        {theme_json("T", ", \"function\": \"blue\""), "not a color: blue"},
        {theme_json("T", ", \"function\": 5"), "invalid type"},
        {"{\"name\": \"T\", \"dark\": true}", "missing field `background`"},
        {"{\"dark\": true}", "missing field `name`"},
        {"[1]", "invalid type"},
        {"{", "parse error"},
    };
    for (const auto& c : cases) {
        auto r = editor_theme::from_file(c.text);
        if (c.error.empty()) {
            // GoogleTest evaluates the streamed operands only when the check fails, so error()
            // isn't called on a result that holds a value.
            EXPECT_TRUE(r) << c.text << ": " << r.error();
        } else {
            // ASSERT_FALSE leaves the whole test, so the cases after a failing one don't run.
            // Going on would call error() on a result that has none.
            ASSERT_FALSE(r) << c.text;
            EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
        }
    }
    // Both calls build the same text, so the offset found in one is valid in the other. The
    // replacement is seven characters long, like the value it covers. The expected error names the
    // field and the position; the line is 1 because theme_json writes no line breaks.
    auto colour = editor_theme::from_file(theme_json("T").replace(theme_json("T").find("#111111"), 7, "#zz1111"));
    ASSERT_FALSE(colour);
    EXPECT_TRUE(colour.error().starts_with("not a color: #zz1111 at keyword, line 1 column ")) << colour.error();
    auto none = editor_theme::from_file(theme_json("T", ", \"function\": null"));
    ASSERT_TRUE(none);
    // A null colour leaves no trace: the field is empty after reading, and writing the theme again
    // drops the key.
    EXPECT_FALSE(none->function);
    EXPECT_EQ(editor_theme::to_file(*none).find("function"), std::string::npos);
}

// ---- the library ------------------------------------------------------------------

std::vector<std::string> names_of(const Library& lib) {
    // Keeps the order of the library's list, which the tests rely on: the 17 built-ins first, then
    // themes in load or import order.
    std::vector<std::string> out;
    for (const auto& t : lib.themes) out.push_back(t.name);
    return out;
}

TEST(Library, FoldersWithoutThemesGiveTheBuiltIns) {
    scratch::Dir dir;
    fs::create_directory(dir / "empty");
    fs::create_directory(dir / "upper");
    // The content is a valid theme, so it is the upper-case extension alone that keeps this file
    // out. Neither it nor the text file counts as a problem, and nor does a folder that doesn't
    // exist.
    write(dir / "upper" / "theme.JSON", theme_json("Upper"));
    write(dir / "upper" / "notes.txt", "x");
    for (const char* sub : {"empty", "missing", "upper"}) {
        auto lib = Library::load_from(dir / sub);
        EXPECT_EQ(lib.themes.size(), 17u) << sub;
        EXPECT_TRUE(lib.problems.empty()) << sub;
    }
}

TEST(Library, LoadsFilesInNameOrderAndReportsProblems) {
    scratch::Dir dir;
    // b.json is written before a.json, so creation order can't pass for name order. a.json loads
    // first and takes the name Same, which makes b.json the duplicate.
    write(dir / "b.json", theme_json("Same"));
    write(dir / "a.json", theme_json("Same"));
    write(dir / "c.json", theme_json("Darcula"));
    write(dir / "d.json", "{ not json");
    // #1234 is a valid colour, so the repeated key is the thing that gets this file refused.
    write(dir / "e.json", theme_json("Bad", ", \"keyword\": \"#1234\""));
    write(dir / "f.json", theme_json("Last"));
    // These two bytes are not valid UTF-8. Together with the directory on the next line they show
    // that an unreadable entry is reported and loading goes on with the rest.
    write(dir / "g.json", "\xff\xfe");
    fs::create_directory(dir / "h.json");
    auto lib = Library::load_from(dir.path());
    auto names = names_of(lib);
    // 17 built-ins plus a.json and f.json. The other six entries each give one problem, listed in
    // file-name order as a pair of file name and message.
    ASSERT_EQ(names.size(), 19u);
    EXPECT_EQ(names[17], "Same");
    EXPECT_EQ(names[18], "Last");
    ASSERT_EQ(lib.problems.size(), 6u);
    EXPECT_EQ(lib.problems[0], (std::pair<std::string, std::string>{"b.json", "a theme named Same is already loaded"}));
    EXPECT_EQ(lib.problems[1],
              (std::pair<std::string, std::string>{"c.json", "a theme named Darcula is already loaded"}));
    EXPECT_EQ(lib.problems[2].first, "d.json");
    EXPECT_EQ(lib.problems[3].first, "e.json");
    EXPECT_NE(lib.problems[3].second.find("duplicate field `keyword`"), std::string::npos) << lib.problems[3].second;
    EXPECT_EQ(lib.problems[4].first, "g.json");
    EXPECT_EQ(lib.problems[5], (std::pair<std::string, std::string>{"h.json", "Is a directory"}));
}

TEST(Library, ForMode) {
    scratch::Dir dir;
    auto lib = Library::load_from(dir.path());
    // The first name is used in dark mode and the second in light mode; the flag picks between
    // them. A name that isn't in the list falls back to Darcula or IntelliJ Light.
    EXPECT_EQ(lib.for_mode("Nope", "Nope", true).name, "Darcula");
    EXPECT_EQ(lib.for_mode("Nope", "Nope", false).name, "IntelliJ Light");
    // The name decides, not the theme's own dark flag: a light theme may be chosen for dark mode,
    // and the other way round.
    EXPECT_EQ(lib.for_mode("Solarized Light", "Nord", true).name, "Solarized Light");
    EXPECT_EQ(lib.for_mode("Solarized Light", "Nord", false).name, "Nord");
    EXPECT_EQ(lib.for_mode("nord", "nord", false).name, "IntelliJ Light");  // exact names only
    // Takes out Darcula and IntelliJ Light, the two fallbacks. An unknown name still has to give a
    // theme, here Solarized Dark, which is now at the front of the list.
    lib.themes.erase(lib.themes.begin(), lib.themes.begin() + 2);
    EXPECT_EQ(lib.for_mode("x", "y", true).name, "Solarized Dark");
}

Theme imported(const std::string& name, std::uint8_t shade) {
    // Starts from a complete theme so that the file written from it can be read back. The grey
    // keyword colour works as a label: reading it back tells which of several imports a list entry
    // or file came from.
    Theme t = editor_theme::builtins()[0];
    t.name = name;
    t.builtin = false;
    t.keyword = rgb(shade, shade, shade);
    return t;
}

TEST(Library, AddReplacesAnEarlierImportOfTheSameName) {
    scratch::Dir dir;
    auto folder = dir / "themes";  // made by the first import
    auto lib = Library::load_from(folder);
    ASSERT_TRUE(lib.add(imported("Mine", 1)));
    ASSERT_TRUE(lib.add(imported("Other", 2)));
    // The second import of Mine replaces the first and moves to the end, so the list ends with
    // Other, Mine. On disk it overwrites Mine.json and leaves no backup behind.
    ASSERT_TRUE(lib.add(imported("Mine", 3)));
    auto names = names_of(lib);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Mine"), 1);
    EXPECT_EQ(names.back(), "Mine");
    EXPECT_EQ(lib.themes.back().keyword, rgb(3, 3, 3));
    EXPECT_FALSE(lib.themes.back().builtin);
    auto file = editor_theme::from_file(*read(folder / "Mine.json"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->keyword, rgb(3, 3, 3));
    EXPECT_FALSE(fs::exists(folder / "Mine.json.bak"));
    auto reloaded = Library::load_from(folder);
    // 17 built-ins plus Mine and Other. A leftover file from the first import of Mine would show
    // up here as a duplicate-name problem.
    EXPECT_EQ(reloaded.themes.size(), 19u);
    EXPECT_TRUE(reloaded.problems.empty());
}

TEST(Library, ImportedThemeFilesAreOwnerOnly) {
    scratch::Dir dir;
    auto folder = dir / "themes";
    // Under this mask, default creation modes would give 755 for the folder and 644 for the file.
    // The 700 and 600 expected below can therefore not come from the mask.
    auto old_mask = ::umask(022);
    auto lib = Library::load_from(folder);
    // The result is kept and checked after the mask is put back. The mask belongs to the whole
    // process, and an ASSERT that failed here would leave the test with it still changed.
    auto added = lib.add(imported("Mine", 1));
    ::umask(old_mask);
    ASSERT_TRUE(added);
    // Masking with perms::all keeps the nine permission bits and drops others, such as a
    // set-group-ID bit that a folder can inherit from its parent.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder / "Mine.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Library, NamesSharingAFileNameKeepTheirOwnFiles) {
    scratch::Dir dir;
    auto lib = Library::load_from(dir.path());
    // All three names turn into the file name A_B, because /, : and ? each become an underscore.
    // The first import gets the plain name, and later ones get a number starting at 2.
    ASSERT_TRUE(lib.add(imported("A/B", 1)));
    ASSERT_TRUE(lib.add(imported("A:B", 2)));
    ASSERT_TRUE(lib.add(imported("A?B", 3)));
    EXPECT_TRUE(fs::exists(dir / "A_B.json"));
    EXPECT_TRUE(fs::exists(dir / "A_B 2.json"));
    EXPECT_TRUE(fs::exists(dir / "A_B 3.json"));
    // Re-importing one of them overwrites its own file only.
    ASSERT_TRUE(lib.add(imported("A:B", 4)));
    EXPECT_FALSE(fs::exists(dir / "A_B 4.json"));
    EXPECT_EQ(editor_theme::from_file(*read(dir / "A_B 2.json"))->keyword, rgb(4, 4, 4));

    auto reloaded = Library::load_from(dir.path());
    auto names = names_of(reloaded);
    // Files load in byte order of their names: "A_B 2.json" sorts before "A_B.json".
    EXPECT_EQ(std::vector<std::string>(names.begin() + 17, names.end()),
              (std::vector<std::string>{"A:B", "A?B", "A/B"}));
    EXPECT_TRUE(reloaded.problems.empty());

    // Removing one deletes its own file, not its neighbour's.
    ASSERT_TRUE(lib.remove("A/B"));
    // The deleted file must be the one that holds the theme of that name. Deleting by safe file
    // name alone would pick A_B.json for each of the three names.
    EXPECT_FALSE(fs::exists(dir / "A_B.json"));
    EXPECT_TRUE(fs::exists(dir / "A_B 2.json"));
    ASSERT_TRUE(lib.remove("A?B"));
    EXPECT_FALSE(fs::exists(dir / "A_B 3.json"));
    EXPECT_TRUE(fs::exists(dir / "A_B 2.json"));
    names = names_of(lib);
    EXPECT_EQ(names.back(), "A:B");
    // 17 built-ins and A:B, the one import left.
    EXPECT_EQ(names.size(), 18u);

    // A new name takes the first free file; a re-import finds its own file past the gap.
    ASSERT_TRUE(lib.add(imported("A*B", 5)));
    // A*B also becomes A_B, and that file was freed by removing A/B.
    EXPECT_EQ(editor_theme::from_file(*read(dir / "A_B.json"))->name, "A*B");
    ASSERT_TRUE(lib.add(imported("A:B", 6)));
    EXPECT_EQ(editor_theme::from_file(*read(dir / "A_B 2.json"))->keyword, rgb(6, 6, 6));
    EXPECT_TRUE(Library::load_from(dir.path()).problems.empty());
}

// Renaming an imported theme is importing it under the new name and removing the old one.
TEST(Library, RenameAmongCollidingNames) {
    scratch::Dir dir;
    auto lib = Library::load_from(dir.path());
    ASSERT_TRUE(lib.add(imported("A/B", 1)));
    ASSERT_TRUE(lib.add(imported("A?B", 2)));
    // A copy of A/B, the first entry after the built-ins. Changing the name on the copy leaves the
    // library's own entry alone, so remove can still find it.
    Theme renamed = lib.themes[17];
    renamed.name = "A:B";
    ASSERT_TRUE(lib.add(renamed));
    // Adding comes before removing, so A_B.json is still taken and the new name goes to A_B
    // 3.json. In the other order it would get the freed A_B.json. It also means that a failed add
    // leaves the old theme in place.
    ASSERT_TRUE(lib.remove("A/B"));
    EXPECT_FALSE(fs::exists(dir / "A_B.json"));
    EXPECT_EQ(editor_theme::from_file(*read(dir / "A_B 2.json"))->name, "A?B");
    EXPECT_EQ(editor_theme::from_file(*read(dir / "A_B 3.json"))->name, "A:B");
    auto reloaded = names_of(Library::load_from(dir.path()));
    EXPECT_EQ(std::vector<std::string>(reloaded.begin() + 17, reloaded.end()),
              (std::vector<std::string>{"A?B", "A:B"}));
    auto now = names_of(lib);
    EXPECT_EQ(std::vector<std::string>(now.begin() + 17, now.end()), (std::vector<std::string>{"A?B", "A:B"}));
}

TEST(Library, UserFileWithTheStemsNameIsNotOverwritten) {
    scratch::Dir dir;
    // The file name suggests Mine, but the theme inside has another name. An import of Mine must
    // not take the file over, and goes to Mine 2.json.
    write(dir / "Mine.json", theme_json("Someone else's"));
    auto lib = Library::load_from(dir.path());
    ASSERT_TRUE(lib.add(imported("Mine", 9)));
    EXPECT_EQ(editor_theme::from_file(*read(dir / "Mine.json"))->name, "Someone else's");
    EXPECT_EQ(editor_theme::from_file(*read(dir / "Mine 2.json"))->name, "Mine");
}

TEST(Library, AddAndRemoveRefusals) {
    scratch::Dir dir;
    auto lib = Library::load_from(dir.path());
    auto r = lib.add(imported("Darcula", 1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Darcula is a built-in theme's name");
    // The refusal comes before anything is written, so the folder stays empty.
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // A built-in is never removed.
    ASSERT_TRUE(lib.remove("Darcula"));
    EXPECT_EQ(lib.themes.size(), 17u);
    EXPECT_EQ(lib.themes[0].name, "Darcula");

    // A theme whose file is absent just leaves the list.
    lib.themes.push_back(imported("Loose", 1));
    ASSERT_TRUE(lib.remove("Loose"));
    EXPECT_EQ(lib.themes.size(), 17u);

    // A write that fails leaves the list as it was.
    write(dir / "blocker", "x");
    // The parent of this path is a plain file, so the folder can't be created, whatever the user's
    // rights are. Loading still gives the 17 built-ins; the failure comes with add, and its
    // message begins with the folder's path.
    auto blocked = Library::load_from(dir / "blocker" / "themes");
    auto failed = blocked.add(imported("New", 1));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with((dir / "blocker").string() + "/themes: ")) << failed.error();
    EXPECT_EQ(blocked.themes.size(), 17u);
}

TEST(Library, LoadUsesTheProgramsThemesFolder) {
    scratch::Dir dir;
    // themes_folder builds on XDG_CONFIG_HOME, so pointing it at the scratch folder keeps load()
    // away from the themes of whoever runs the test.
    scratch::Env xdg("XDG_CONFIG_HOME", dir.path().string());
    EXPECT_EQ(editor_theme::themes_folder(), dir / "Quilvane" / "themes");
    fs::create_directories(dir / "Quilvane" / "themes");
    write(dir / "Quilvane" / "themes" / "x.json", theme_json("From Folder"));
    auto lib = Library::load();
    EXPECT_EQ(lib.themes.back().name, "From Folder");
}

// ---- VS Code import ------------------------------------------------------------------

TEST(VsCode, CommentsAndTrailingCommasReadAsIfAbsent) {
    auto with = editor_theme::from_vscode(fixture_text("commented.jsonc"), "fallback");
    auto without = editor_theme::from_vscode(fixture_text("plain.json"), "fallback");
    ASSERT_TRUE(with) << with.error();
    ASSERT_TRUE(without) << without.error();
    // Comparing with the same theme in plain JSON shows that stripping comments and commas changes
    // no field. The checks after it then pin the actual values, which would otherwise be free to
    // be wrong in both.
    EXPECT_TRUE(same(*with, *without));
    const Theme& t = *with;
    EXPECT_EQ(t.name, "Harbour Night");
    EXPECT_TRUE(t.dark);
    EXPECT_FALSE(t.builtin);
    EXPECT_EQ(t.background, rgb(0x10, 0x18, 0x20));
    EXPECT_EQ(t.foreground, rgb(0xe0, 0xe0, 0xe0));
    EXPECT_EQ(t.cursor, rgb(0xff, 0xcc, 0x00));
    // #264f78 at alpha 0x80 over #101820.
    EXPECT_EQ(t.selection, rgb(27, 52, 76));
    EXPECT_EQ(t.keyword, rgb(0xc5, 0x86, 0xc0));  // "keyword.other.DML" is the longest rule for the first scope
    EXPECT_EQ(t.type, rgb(0x56, 0x9c, 0xd6));
    EXPECT_EQ(t.string, rgb(0xce, 0x91, 0x78));
    EXPECT_EQ(t.number, rgb(0xb5, 0xce, 0xa8));
    EXPECT_EQ(t.comment, rgb(0x6a, 0x99, 0x55));
    EXPECT_EQ(t.quoted_name, rgb(0xdc, 0xdc, 0xaa));  // from entity.name.function
    EXPECT_EQ(t.function, rgb(0xdc, 0xdc, 0xaa));
    EXPECT_EQ(t.operator_, rgb(0xd4, 0xd4, 0xd4));
}

TEST(VsCode, ProblemTexts) {
    struct Case {
        const char* file;
        std::string error;
    } cases[] = {
        {"include_only.json", "This theme builds on another theme file (\"include\"); import that one instead"},
        {"token_file.json", "This theme keeps its colors in another file (./split-theme.tmTheme); import that file "
                            "instead"},
        {"no_scope.json", "This theme has no syntax colors (tokenColors)"},
    };
    for (const auto& c : cases) {
        auto r = editor_theme::from_vscode(fixture_text(c.file), "x");
        ASSERT_FALSE(r) << c.file;
        EXPECT_EQ(r.error(), c.error) << c.file;
    }
    auto bad = editor_theme::from_vscode("{ \"name\": ", "x");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("This isn't a Visual Studio Code theme file: ")) << bad.error();
    // The prefix has to be followed by some detail; its wording isn't fixed here.
    EXPECT_GT(bad.error().size(), std::string("This isn't a Visual Studio Code theme file: ").size());
}

TEST(VsCode, IncludeIsIgnoredWhenTheFileHasItsOwnRules) {
    auto r = editor_theme::from_vscode(fixture_text("include_with_rules.json"), "x");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->name, "Derived With Rules");
    // The cursor checked at the end of this test comes out equal to the foreground, the same
    // fallback that a theme without any colours gets.
    EXPECT_FALSE(r->dark);  // from the white background
    EXPECT_EQ(r->keyword, rgb(0, 0, 0xff));
    EXPECT_EQ(r->foreground, rgb(0x20, 0x20, 0x20));
    EXPECT_EQ(r->selection, rgb(0xad, 0xd6, 0xff));
    EXPECT_EQ(r->cursor, r->foreground);
}

// A theme made of the given rules (as JSON array elements) and colours.
std::expected<Theme, std::string> vscode(const std::string& rules, const std::string& extra = "",
                                         const std::string& fallback = "Fallback") {
    // extra goes in front of tokenColors, so unlike theme_json's it must end with a comma. Several
    // rules are joined by the caller with commas.
    return editor_theme::from_vscode("{" + extra + "\"tokenColors\": [" + rules + "]}", fallback);
}

std::string rule(const std::string& scope_json, const std::string& fg) {
    // The scope is pasted in as raw JSON, so a caller adds the quotes itself and can pass an array
    // instead of a string.
    return "{\"scope\": " + scope_json + ", \"settings\": {\"foreground\": \"" + fg + "\"}}";
}

TEST(VsCode, ScopeMatching) {
    // Each field has a list of scopes that are tried in order. A rule fits a scope when it equals
    // it or is its beginning up to a dot: keyword fits keyword.other, key does not. For one scope
    // the longest fitting rule wins, and the later one among equals. The first scope that yields a
    // valid colour settles the field, which is why the short rule keyword beats keyword.control in
    // the first case. With no match at all, keyword takes the default dark foreground, #d4d4d4.
    struct Case {
        const char* what;
        std::string rules;
        Color Theme::*field;
        Color want;
    } cases[] = {
        {"first candidate matched by a short rule", rule("\"keyword\"", "#ff0000") + "," +
                                                         rule("\"keyword.control\"", "#0000ff"),
         &Theme::keyword, rgb(255, 0, 0)},
        {"longer matching rule wins", rule("\"keyword\"", "#ff0000") + "," + rule("\"keyword.other\"", "#00ff00"),
         &Theme::keyword, rgb(0, 255, 0)},
        {"later of equal rules wins", rule("\"string\"", "#111111") + "," + rule("\"string\"", "#222222"),
         &Theme::string, rgb(0x22, 0x22, 0x22)},
        {"comma-separated scopes", rule("\"keyword, storage.type\"", "#123456"), &Theme::type,
         rgb(0x12, 0x34, 0x56)},
        {"last word of a selector", rule("\"meta.embedded keyword.control\"", "#abcdef"), &Theme::keyword,
         rgb(0xab, 0xcd, 0xef)},
        {"a longer rule does not match a shorter scope", rule("\"keyword.control.sql\"", "#010101") + "," +
                                                             rule("\"comment\"", "#020202"),
         &Theme::keyword, rgb(0xd4, 0xd4, 0xd4)},
        {"a prefix that is not a whole part does not match", rule("\"key\"", "#010101") + "," +
                                                                 rule("\"comment\"", "#020202"),
         &Theme::keyword, rgb(0xd4, 0xd4, 0xd4)},
        {"array scopes, non-strings skipped", rule("[\" constant.numeric \", 5]", "#0a0b0c"), &Theme::number,
         rgb(0x0a, 0x0b, 0x0c)},
        {"a bad colour falls through to the next candidate", rule("\"keyword\"", "red") + "," +
                                                                 rule("\"storage.modifier\"", "#0f0f0f"),
         &Theme::keyword, rgb(0x0f, 0x0f, 0x0f)},
        {"rule colour blended over the background", rule("\"comment\"", "#ffffff80"), &Theme::comment,
         rgb(0x8f, 0x8f, 0x8f)},
    };
    for (const auto& c : cases) {
        auto t = vscode(c.rules);
        ASSERT_TRUE(t) << c.what << ": " << t.error();
        // The member pointer picks the field to check. Its type is Color, so the optional function
        // and operator_ can't be listed in this table.
        EXPECT_EQ((*t).*c.field, c.want) << c.what;
    }
}

TEST(VsCode, FallbacksAndDefaults) {
    // No colours: dark defaults, foreground from a rule without scope.
    auto t = vscode(rule("\"comment\"", "#333333") + ",{\"settings\": {\"foreground\": \"#999999\"}}");
    ASSERT_TRUE(t) << t.error();
    EXPECT_TRUE(t->dark);
    EXPECT_EQ(t->background, rgb(0x1e, 0x1e, 0x1e));
    EXPECT_EQ(t->foreground, rgb(0x99, 0x99, 0x99));
    // Keyword has no rule of its own and takes the foreground. The optional function and operator_
    // stay empty instead.
    EXPECT_EQ(t->keyword, t->foreground);
    EXPECT_EQ(t->selection, rgb(0x26, 0x4f, 0x78));
    EXPECT_EQ(t->cursor, t->foreground);
    EXPECT_FALSE(t->function);
    EXPECT_FALSE(t->operator_);
    EXPECT_EQ(t->name, "Fallback");

    // A recognised type settles the mode, even against the background: hc with a white background
    // is dark. Without one, the brightness of editor.background decides, and without a usable
    // background the theme is dark. Type is case-sensitive, so Light counts as unknown. Colours
    // given as an array or in bad notation are ignored and don't make the import fail.
    struct Mode {
        std::string extra;
        bool dark;
        Color background;
    } modes[] = {
        {"\"colors\": {\"editor.background\": \"#ffffff\"},", false, rgb(255, 255, 255)},
        {"\"colors\": {\"editor.background\": \"#000000\"},", true, rgb(0, 0, 0)},
        {"\"type\": \"light\",", false, rgb(255, 255, 255)},
        {"\"type\": \"hcLight\",", false, rgb(255, 255, 255)},
        {"\"type\": \"hc\", \"colors\": {\"editor.background\": \"#ffffff\"},", true, rgb(255, 255, 255)},
        {"\"type\": \"Light\",", true, rgb(0x1e, 0x1e, 0x1e)},
        {"\"colors\": [\"editor.background\"],", true, rgb(0x1e, 0x1e, 0x1e)},
        {"\"colors\": {\"editor.background\": \"nope\"},", true, rgb(0x1e, 0x1e, 0x1e)},
    };
    for (const auto& m : modes) {
        auto r = vscode(rule("\"comment\"", "#333333"), m.extra);
        ASSERT_TRUE(r) << m.extra << r.error();
        EXPECT_EQ(r->dark, m.dark) << m.extra;
        EXPECT_EQ(r->background, m.background) << m.extra;
    }
    auto light = vscode(rule("\"comment\"", "#333333"), "\"type\": \"light\",");
    EXPECT_EQ(light->foreground, rgb(0x20, 0x20, 0x20));
    EXPECT_EQ(light->selection, rgb(0xad, 0xd6, 0xff));

    // A name of blanks counts as missing, so the fallback is used, trimmed in the same way as a
    // name from the file.
    auto named = vscode(rule("\"comment\"", "#333333"), "\"name\": \"   \",", "  From File  ");
    EXPECT_EQ(named->name, "From File");
    auto trimmed = vscode(rule("\"comment\"", "#333333"), "\"name\": \"  Night  \",");
    EXPECT_EQ(trimmed->name, "Night");
}

TEST(VsCode, CommentMarkersInStrings) {
    const char* text = R"({
        "name": "a // b /* c */", // trailing
        "tokenColors": [ /* first */ {"scope": "string", "settings": {"foreground": "#010203",}}, ],
        "colors": {"editor.background": "#000000", /* unclosed at the end
    )";
    // An unclosed block comment drops the rest, which leaves broken JSON.
    EXPECT_FALSE(editor_theme::from_vscode(text, "x"));
    auto ok = editor_theme::from_vscode(R"({"name": "a // b /* c */", "tokenColors": [{"scope": "s\"//x", )"
                                        R"("settings": {"foreground": "#010203"}} /*/ still comment */ ,],})",
                                        "x");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->name, "a // b /* c */");
}

}  // namespace
