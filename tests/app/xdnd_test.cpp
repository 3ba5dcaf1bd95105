// Reading the desktop's drag-and-drop messages: which ones show or hide the
// files-dragged-over overlay of the main window.
#include <gtest/gtest.h>

#include "app/xdnd.h"

namespace {

using app::xdnd::files_over;
using app::xdnd::Message;

TEST(Xdnd, DragMessagesForOurWindowOnly) {
    const app::xdnd::Atoms atoms{.enter = 401, .position = 402, .leave = 403, .drop = 404};
    const unsigned long ours = 0x2a00007, other = 0x3100002;
    struct Case {
        const char* what;
        Message m;
        std::optional<bool> want;
    };
    const Case cases[] = {
        {"enter", {ours, 401, 32}, true},
        {"position", {ours, 402, 32}, true},
        {"leave", {ours, 403, 32}, false},
        {"drop", {ours, 404, 32}, false},
        {"enter for another window", {other, 401, 32}, std::nullopt},
        {"drop for another window", {other, 404, 32}, std::nullopt},
        {"another atom", {ours, 405, 32}, std::nullopt},
        {"no atom", {ours, 0, 32}, std::nullopt},
        {"not 32-bit data", {ours, 401, 8}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(files_over(c.m, atoms, ours), c.want) << c.what;
}

TEST(Xdnd, AtomsNotLookedUpMatchNothing) {
    // Atom 0 is X's "none"; a message without a type must not count as a drag.
    EXPECT_EQ(files_over({7, 0, 32}, {}, 7), std::nullopt);
}

}  // namespace
