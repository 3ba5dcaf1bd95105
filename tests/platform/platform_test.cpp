#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/keys.h"
#include "platform/os.h"

namespace {

TEST(Fonts, UnknownFamiliesFallBackToAnInstalledFont) {
    auto f = platform::font_file("SF Pro Text");
    ASSERT_TRUE(f.has_value());
    EXPECT_TRUE(std::filesystem::exists(*f));
    auto m = platform::font_file("Menlo", true);
    ASSERT_TRUE(m.has_value());
    EXPECT_TRUE(std::filesystem::exists(*m));
    EXPECT_FALSE(platform::symbol_font_files().empty());
}

TEST(Fonts, FoldsAstralSymbolsIntoTheBasicPlane) {
    // U+1F4CC pin, followed by a variation selector, then plain text.
    std::string in = "\xF0\x9F\x93\x8C\xEF\xB8\x8F Pin";
    std::string out = platform::fold_symbols(in);
    EXPECT_EQ(out, "\xE2\x9A\x91 Pin");
    // Unknown emoji become a white square; BMP text is untouched.
    EXPECT_EQ(platform::fold_symbols("\xF0\x9F\xA6\x84"), "\xE2\x96\xA1");
    EXPECT_EQ(platform::fold_symbols("\xE2\x9C\xA8 AI"), "\xE2\x9C\xA8 AI");
    // A truncated sequence is copied, not read past the end.
    EXPECT_EQ(platform::fold_symbols("\xF0\x9F"), "\xF0\x9F");
}

TEST(Keys, MacShortcutsReadTheLocalWay) {
    struct Case { const char* mac; const char* want; };
    const Case cases[] = {
        {"\xE2\x87\xA7\xE2\x8C\x98" "A", "Ctrl+Shift+A"},
        {"\xE2\x8C\x98\xE2\x8F\x8E", "Ctrl+Enter"},
        {"\xE2\x8C\xA5\xE2\x8C\x98" "F", "Ctrl+Alt+F"},
        {"F5", "F5"},
    };
    for (auto& c : cases) EXPECT_EQ(platform::shortcut_label(c.mac), c.want);
}

TEST(Os, VersionFromOsRelease) {
    auto dir = std::filesystem::temp_directory_path() / ("qv-os-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "os-release") << "NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n";
    EXPECT_EQ(platform::os_version((dir / "os-release").string()), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(platform::os_version((dir / "missing").string()), "Linux");
    std::filesystem::remove_all(dir);
}

TEST(Dialogs, ContinuationRunsWithTheAnswer) {
    platform::Dialogs d;
    int got = -1;
    d.show({platform::Level::Warning, "Title", "Text", {"Cancel", "OK"}, [&](int a) { got = a; }});
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(got, -1);  // nothing happens until the user answers
    d.answer(1);
    EXPECT_EQ(got, 1);
    EXPECT_TRUE(d.empty());

    // An injected answerer replies at once and the dialog never queues.
    d.set_answerer([](const platform::MessageDialog& m) -> std::optional<int> {
        return m.title == "Auto" ? std::optional<int>(0) : std::nullopt;
    });
    d.show({platform::Level::Info, "Auto", "x", {"OK"}, [&](int a) { got = 10 + a; }});
    EXPECT_EQ(got, 10);
    EXPECT_TRUE(d.empty());
    d.show({platform::Level::Info, "Manual", "x"});
    EXPECT_EQ(d.size(), 1u);
}

}  // namespace
