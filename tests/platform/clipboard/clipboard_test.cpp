// The program's own CLIPBOARD owner on a real X screen, read back by xclip:
// a copied table offers its HTML and its plain text side by side, large
// answers arrive whole, and another program's copy takes the clipboard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/child.h"
#include "platform/clipboard.h"

namespace {

std::shared_ptr<const std::string> shared(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

bool copy_html(std::string html, std::string text) {
    return platform::copy_html(shared(std::move(html)), shared(std::move(text))).has_value();
}

// What xclip reads from the clipboard as `target`.
std::string paste(const std::string& target) {
    platform::child::Command c{.argv = {"xclip", "-o", "-selection", "clipboard", "-t", target}};
    auto r = platform::child::run(c);
    if (!r || !r->ok()) return "<failed>";
    return r->out;
}

TEST(Clipboard, TableOffersHtmlWithItsPlainText) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on a screen of its own";
    const std::string html = "<table><tr><td>name1</td></tr><tr><td>name2</td></tr></table>";
    const std::string text = "name1\nname2\n";
    ASSERT_TRUE(copy_html(html, text));

    const std::string targets = paste("TARGETS");
    for (const char* t : {"TARGETS", "text/html", "UTF8_STRING", "text/plain", "TEXT"})
        EXPECT_NE(targets.find(t), std::string::npos) << t << " missing from " << targets;
    EXPECT_EQ(paste("text/html"), html);
    EXPECT_EQ(paste("UTF8_STRING"), text);
    EXPECT_EQ(paste("text/plain"), text);
    EXPECT_EQ(paste("image/png"), "<failed>");  // a type it doesn't hold is refused
}

// Over one request's worth, an answer goes in parts; every byte arrives.
TEST(Clipboard, LargeTableArrivesWhole) {
    std::string html = "<table>", text;
    for (int i = 0; i < 60000; ++i) {
        html += "<tr><td>row " + std::to_string(i) + "</td></tr>";
        text += "row " + std::to_string(i) + "\n";
    }
    html += "</table>";
    ASSERT_GT(html.size(), 1u << 20);
    ASSERT_TRUE(copy_html(html, text));
    EXPECT_EQ(paste("text/html"), html);
    EXPECT_EQ(paste("UTF8_STRING"), text);
}

// A newer copy replaces the older offer; another program's copy takes the
// clipboard away and ours answers nothing more.
TEST(Clipboard, NewestCopyWinsAndAnotherProgramTakesIt) {
    ASSERT_TRUE(copy_html("<b>old</b>", "old"));
    ASSERT_TRUE(copy_html("<b>new</b>", "new"));
    EXPECT_EQ(paste("UTF8_STRING"), "new");
    EXPECT_EQ(paste("text/html"), "<b>new</b>");

    ASSERT_TRUE(platform::xclip("clipboard", "UTF8_STRING", "from xclip"));
    EXPECT_EQ(paste("UTF8_STRING"), "from xclip");
    // (xclip answers any target with its one text; its TARGETS tell who owns it.)
    EXPECT_EQ(paste("TARGETS").find("text/html"), std::string::npos);
    // And the program can take it back.
    ASSERT_TRUE(copy_html("<b>again</b>", "again"));
    EXPECT_EQ(paste("text/html"), "<b>again</b>");
}

// A text larger than the X server takes in one request (the window
// library's own clipboard fails there) is handed over without a copy and
// read back whole, as each of its text targets; a newer copy replaces it.
TEST(Clipboard, LargeTextIsServedInParts) {
    std::string text;
    for (int i = 0; text.size() < (20u << 20); ++i) text += "value " + std::to_string(i) + "\tmore\n";
    platform::set_clipboard_text(shared(text));
    for (const char* target : {"UTF8_STRING", "text/plain", "TEXT"}) {
        const std::string got = paste(target);
        EXPECT_TRUE(got == text) << target << ": " << got.size() << " bytes of " << text.size();
    }
    EXPECT_EQ(paste("text/html"), "<failed>");
    ASSERT_TRUE(copy_html("<b>small</b>", "small"));
    EXPECT_EQ(paste("UTF8_STRING"), "small");
}

}  // namespace
