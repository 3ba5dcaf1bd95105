/*
 * Pins the exact bytes of the mail addresses behind the issue and feature requests, then the way a
 * mail program is started, and finally the sharing of the decoded app icon. Text goes through
 * percent_encode into mail_address, and compose hands the result to a launcher as an argument
 * vector. A launcher answers with nullopt on success or an error text on failure, which lets the
 * tests swap in lambdas that start nothing. The icon test shares process-wide state through
 * set_uploader and puts it back to null when done.
 */
#include <gtest/gtest.h>

#include "about.h"
#include "app_icon.h"
#include "build_info.h"
#include "platform/os.h"

namespace {

TEST(About, PercentEncoding) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a b", "a%20b"},
        {"a\nb", "a%0D%0Ab"},
        {"a\r\nb", "a%0D%0Ab"},
        {"a\rb", "a%0Db"},
        {"\u00E9", "%C3%A9"},
        {"1+1/2", "1%2B1%2F2"},
        {"A-z_0.9~", "A-z_0.9~"},
        {"?&=#%", "%3F%26%3D%23%25"},
    };
    for (auto& c : cases) EXPECT_EQ(about::percent_encode(c.in), c.out) << c.in;
}

TEST(About, IssueReportAddress) {
    const std::string a = about::mail_address(false, "Debian GNU/Linux 12 (bookworm) (x86_64)");
    const std::string expect_prefix =
        "mailto:support@quilvane.app?subject=Quilvane%20Issue%20Report&body=What%20happened%3A%0D%0A%0D%0A%0D%0A"
        "Steps%20to%20reproduce%3A%0D%0A1.%20%0D%0A2.%20%0D%0A%0D%0AWhat%20you%20expected%3A%0D%0A%0D%0A"
        "%0D%0A---%0D%0AQuilvane%20";
    EXPECT_EQ(a.substr(0, expect_prefix.size()), expect_prefix);
    const std::string tail = about::percent_encode(std::string(" ") + build_info::long_version() + ", built " +
                                                   build_info::date + "\nDebian GNU/Linux 12 (bookworm) (x86_64)\n");
    // The prefix ends in %20 and the tail starts with the same encoded space, hence the step back
    // of 3 characters. Comparing the whole rest also proves that nothing follows the system line.
    EXPECT_EQ(a.substr(expect_prefix.size() - 3), tail);
}

TEST(About, FeatureRequestAddress) {
    const std::string a = about::mail_address(true, "X");
    EXPECT_NE(a.find("?subject=Quilvane%20Feature%20Request&body=The%20feature%20you%27d%20like%3A%0D%0A%0D%0A%0D%0A"
                     "How%20it%20would%20help%20you%3A%0D%0A%0D%0A%0D%0A---"),
              std::string::npos);
}

TEST(About, ComposeHandsTheExactAddressToTheMailProgram) {
    std::vector<std::vector<std::string>> started;
    auto ok = [&](const std::vector<std::string>& argv) -> std::optional<std::string> {
        started.push_back(argv);
        return std::nullopt;
    };
    EXPECT_EQ(about::compose(false, ok), std::nullopt);
    // Must be put together just as compose does it, since the address is compared whole.
    const std::string system = platform::os_version() + " (" + build_info::arch + ")";
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (std::vector<std::string>{"xdg-email", about::mail_address(false, system)}));
}

TEST(About, ComposeFallsBackToXdgOpenThenReportsTheError) {
    std::vector<std::string> tried;
    // Fails for the first program alone, so the order in tried shows that the second is started
    // after an error and that its success clears that error.
    auto missing_email = [&](const std::vector<std::string>& argv) -> std::optional<std::string> {
        tried.push_back(argv[0]);
        if (argv[0] == "xdg-email") return "No such file or directory";
        return std::nullopt;
    };
    EXPECT_EQ(about::compose(true, missing_email), std::nullopt);
    EXPECT_EQ(tried, (std::vector<std::string>{"xdg-email", "xdg-open"}));

    auto none = [](const std::vector<std::string>&) -> std::optional<std::string> { return "No such file or directory"; };
    EXPECT_EQ(about::compose(true, none), "Could not open your mail app: No such file or directory");
}

TEST(About, SpawningAMissingProgramSaysWhy) {
    auto err = about::spawn_detached({"quilvane-no-such-program-here", "mailto:x"});
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(*err, "No such file or directory");
    // A real program with a shell-looking argument: started as one argv, no shell.
    EXPECT_EQ(about::spawn_detached({"true", "mailto:a@b?subject=$(touch /tmp/x);`id`"}), std::nullopt);
}

}  // namespace

// The icon is decoded once, at the largest size it is shown (256 pixels),
// and every texture and the window's icon take those same pixels.
TEST(AppIcon, DecodedOnceAtTheSizeShown) {
    const app_icon::Image* icon = app_icon::image();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 256);
    EXPECT_EQ(icon->height, 256);
    EXPECT_EQ(icon->rgba.size(), 256u * 256u * 4u);
    EXPECT_EQ(app_icon::image(), icon);
    // Static, because the lambda below captures nothing and could not reach a local vector.
    static std::vector<const unsigned char*> uploads;
    app_icon::set_uploader(
        [](int, int, const unsigned char* rgba) -> std::uintptr_t {
            uploads.push_back(rgba);
            return uploads.size();
        },
        [](std::uintptr_t) {});
    EXPECT_EQ(app_icon::make_texture(), 1u);
    EXPECT_EQ(app_icon::make_texture(), 2u);
    app_icon::set_uploader(nullptr, nullptr);
    // Compares pointers, not pixels: a copy made for a texture would fail here even with equal
    // content.
    EXPECT_EQ(uploads, (std::vector<const unsigned char*>{icon->rgba.data(), icon->rgba.data()}));
}
