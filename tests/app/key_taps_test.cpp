#include "app/key_taps.h"

#include <gtest/gtest.h>

namespace {

using app::KeyTaps;

// A tap that begins and ends before a frame: its release waits for the
// frame to be done; a release after a frame saw the press goes at once.
TEST(KeyTaps, TapBetweenFramesIsReleasedAfterTheNextFrame) {
    KeyTaps taps;
    EXPECT_TRUE(taps.pass('Q', 24, true, false, 2));
    EXPECT_FALSE(taps.pass('Q', 24, false, true, 2));
    const auto kept = taps.frame_done();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].key, 'Q');
    EXPECT_EQ(kept[0].scancode, 24);
    EXPECT_EQ(kept[0].mods, 2);
    EXPECT_TRUE(taps.frame_done().empty());

    EXPECT_TRUE(taps.pass('Q', 24, true, false, 0));
    EXPECT_TRUE(taps.frame_done().empty());
    EXPECT_TRUE(taps.pass('Q', 24, false, true, 0));
}

// Repeats, and keys the table has no room for, pass untouched.
TEST(KeyTaps, RepeatsAndUnknownKeysPass) {
    KeyTaps taps;
    EXPECT_TRUE(taps.pass(-1, 0, true, false, 0));
    EXPECT_TRUE(taps.pass(-1, 0, false, true, 0));
    EXPECT_TRUE(taps.pass(100000, 0, false, true, 0));
    EXPECT_TRUE(taps.pass('A', 0, false, false, 0));
    EXPECT_TRUE(taps.frame_done().empty());
}

}  // namespace
