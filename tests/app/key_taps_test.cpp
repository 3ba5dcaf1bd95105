#include "app/key_taps.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using app::KeyEvent;
using app::KeyTaps;

// GLFW's numbers for the keys used here.
constexpr int kCtrl = 341, kShift = 340, kEnter = 257, kBack = 259, kLeft = 263;

KeyEvent key(KeyEvent::Kind kind, int k, int mods = 0) {
    KeyEvent e;
    e.kind = kind;
    e.key = k;
    e.mods = mods;
    return e;
}
KeyEvent ch(char c) {
    KeyEvent e;
    e.kind = KeyEvent::Kind::Char;
    e.codepoint = static_cast<unsigned char>(c);
    return e;
}

// What a hand does, as the window system reports it: "a" types a letter
// (press, character, release), "^x" is Ctrl with the key x ("^Enter"),
// "BS", "Left" and "Enter" tap a key, "+Ctrl"/"-Ctrl" press or let go of
// Ctrl, "+Enter"/"-Enter" likewise, "~BS" is a repeat of a key held down,
// "BS*3" three presses so quick that the window system reports the second
// and third as repeats of the first, and "|" lets a frame be drawn.
std::vector<std::vector<KeyEvent>> batches(const std::string& script) {
    std::map<std::string, int> named{{"Ctrl", kCtrl}, {"Shift", kShift}, {"Enter", kEnter}, {"BS", kBack}, {"Left", kLeft}};
    std::vector<std::vector<KeyEvent>> out(1);
    std::istringstream in(script);
    std::string w;
    bool ctrl = false;
    auto mods = [&] { return ctrl ? KeyTaps::kModCtrl : 0; };
    auto tap = [&](int k, char c) {
        out.back().push_back(key(KeyEvent::Kind::Press, k, mods()));
        if (c && !ctrl) out.back().push_back(ch(c));
        out.back().push_back(key(KeyEvent::Kind::Release, k, mods()));
    };
    while (in >> w) {
        if (w == "|") {
            out.emplace_back();
        } else if (auto star = w.find('*'); star != std::string::npos) {
            const int k = named.at(w.substr(0, star));
            out.back().push_back(key(KeyEvent::Kind::Press, k, mods()));
            for (int n = std::stoi(w.substr(star + 1)); n > 1; --n) out.back().push_back(key(KeyEvent::Kind::Repeat, k, mods()));
            out.back().push_back(key(KeyEvent::Kind::Release, k, mods()));
        } else if (w[0] == '~') {
            out.back().push_back(key(KeyEvent::Kind::Repeat, named.at(w.substr(1)), mods()));
        } else if (w[0] == '+' || w[0] == '-') {
            int k = named.at(w.substr(1));
            if (k == kCtrl) ctrl = w[0] == '+';
            out.back().push_back(key(w[0] == '+' ? KeyEvent::Kind::Press : KeyEvent::Kind::Release, k, mods()));
        } else if (named.contains(w)) {
            tap(named.at(w), 0);
        } else if (w[0] == '^') {
            out.back().push_back(key(KeyEvent::Kind::Press, kCtrl, KeyTaps::kModCtrl));
            ctrl = true;
            std::string rest = w.substr(1);
            if (named.contains(rest)) tap(named.at(rest), 0);
            else tap(std::toupper(rest[0]), rest[0]);
            ctrl = false;
            out.back().push_back(key(KeyEvent::Kind::Release, kCtrl, 0));
        } else {
            for (char c : w) tap(std::toupper(c), c);
        }
    }
    return out;
}

// The toolkit as it reads the keys (down or not as a frame begins, a press
// being down now and not in the frame before) and a text field that acts
// on one key a frame and then on the characters typed.
struct Field {
    std::string text;
    std::size_t caret = 0;
    int runs = 0, tabs = 0;
    std::bitset<512> down, was_down;
    std::string chars;

    void give(const KeyEvent& e) {
        if (e.kind == KeyEvent::Kind::Char) chars += static_cast<char>(e.codepoint);
        else if (e.kind == KeyEvent::Kind::Press) down.set(e.key);
        else if (e.kind == KeyEvent::Kind::Release) down.reset(e.key);
    }
    void frame() {
        auto pressed = [&](int k) { return down.test(k) && !was_down.test(k); };
        const bool ctrl = down.test(kCtrl);
        if (ctrl && pressed(kEnter)) ++runs;
        else if (ctrl && pressed('T')) ++tabs;
        else if (pressed(kLeft) && caret > 0) --caret;
        else if (pressed(kBack) && caret > 0) text.erase(--caret, 1);
        else if (pressed(kEnter)) text.insert(caret++, 1, '\n');
        if (!ctrl) {
            text.insert(caret, chars);
            caret += chars.size();
        }
        chars.clear();
        was_down = down;
    }
};

// Runs the script through the queue into the field; every event gets
// through in a frame or in the frames after it.
Field play(const std::string& script, std::string text = {}) {
    Field f;
    f.text = text;
    f.caret = text.size();
    KeyTaps taps;
    for (const auto& batch : batches(script)) {
        for (const KeyEvent& e : batch)
            if (taps.pass(e)) f.give(e);
        f.frame();
        for (const KeyEvent& e : taps.frame_done()) f.give(e);
    }
    for (int n = 0; taps.waiting() || n < 2; ++n) {
        EXPECT_LT(n, 1000) << script;
        if (n >= 1000) break;
        f.frame();
        for (const KeyEvent& e : taps.frame_done()) f.give(e);
    }
    return f;
}

// What quick hands do between two frames counts as it does held: a short
// Ctrl+Enter runs, with the Ctrl let go in the same moment or first; each
// of several presses of one key counts; characters and keys keep their order.
TEST(KeyTaps, QuickPressesCountAsHeldOnes) {
    struct Case {
        const char* script;
        const char* text;  // before
        const char* after;
        int runs, tabs;
    } cases[] = {
        {"^Enter", "select 1", "select 1", 1, 0},
        {"+Ctrl | +Enter -Enter -Ctrl", "select 1", "select 1", 1, 0},
        {"+Ctrl +Enter -Ctrl -Enter", "select 1", "select 1", 1, 0},
        {"+Ctrl | +Enter -Ctrl | -Enter", "select 1", "select 1", 1, 0},
        {"^t ^t ^t", "", "", 0, 3},
        {"abcdefgh BS BS BS Left Left Left xy", "", "abxycde", 0, 0},
        {"abcdefgh BS*3 Left*3 xy", "", "abxycde", 0, 0},
        {"abcdefgh | BS*3 | Left*2 x", "", "abcxde", 0, 0},
        // A repeat of a key held down across frames is the toolkit's to time.
        {"+BS | ~BS | ~BS | -BS", "ab", "a", 0, 0},
        {"ab | BS BS", "", "", 0, 0},
        {"ab BS c", "", "ac", 0, 0},
        {"BS c", "ab", "ac", 0, 0},
        {"Enter Enter x", "a", "a\n\nx", 0, 0},
        // Ctrl let go before the key comes: the key alone.
        {"+Ctrl -Ctrl Enter", "a", "a\n", 0, 0},
    };
    for (const Case& c : cases) {
        Field f = play(c.script, c.text);
        EXPECT_EQ(f.text, c.after) << c.script;
        EXPECT_EQ(f.runs, c.runs) << c.script;
        EXPECT_EQ(f.tabs, c.tabs) << c.script;
    }
}

// A tap that begins and ends before a frame: its release waits for the
// frame to be done; a release after a frame saw the press goes at once.
TEST(KeyTaps, TapBetweenFramesIsReleasedAfterTheNextFrame) {
    KeyTaps taps;
    EXPECT_TRUE(taps.pass(key(KeyEvent::Kind::Press, 'Q', KeyTaps::kModCtrl)));
    KeyEvent release = key(KeyEvent::Kind::Release, 'Q', KeyTaps::kModCtrl);
    release.scancode = 24;
    EXPECT_FALSE(taps.pass(release));
    EXPECT_TRUE(taps.waiting());
    const auto kept = taps.frame_done();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].kind, KeyEvent::Kind::Release);
    EXPECT_EQ(kept[0].key, 'Q');
    EXPECT_EQ(kept[0].scancode, 24);
    EXPECT_EQ(kept[0].mods, KeyTaps::kModCtrl);
    EXPECT_FALSE(taps.waiting());
    EXPECT_TRUE(taps.frame_done().empty());

    EXPECT_TRUE(taps.pass(key(KeyEvent::Kind::Press, 'Q')));
    EXPECT_TRUE(taps.frame_done().empty());
    EXPECT_TRUE(taps.pass(key(KeyEvent::Kind::Release, 'Q')));
}

// Repeats, and keys the table has no room for, pass untouched while
// nothing waits; behind a waiting event they wait too, in order.
TEST(KeyTaps, RepeatsAndUnknownKeysPass) {
    KeyTaps taps;
    EXPECT_TRUE(taps.pass(key(KeyEvent::Kind::Press, -1)));
    EXPECT_TRUE(taps.pass(key(KeyEvent::Kind::Release, -1)));
    EXPECT_TRUE(taps.pass(key(KeyEvent::Kind::Release, 100000)));
    EXPECT_TRUE(taps.pass(key(KeyEvent::Kind::Repeat, 'A')));
    EXPECT_TRUE(taps.frame_done().empty());

    EXPECT_TRUE(taps.pass(key(KeyEvent::Kind::Press, kBack)));
    EXPECT_FALSE(taps.pass(key(KeyEvent::Kind::Release, kBack)));
    EXPECT_FALSE(taps.pass(key(KeyEvent::Kind::Repeat, 'A')));
    EXPECT_FALSE(taps.pass(ch('a')));
    const auto next = taps.frame_done();
    ASSERT_EQ(next.size(), 3u);
    EXPECT_EQ(next[0].kind, KeyEvent::Kind::Release);
    EXPECT_EQ(next[1].kind, KeyEvent::Kind::Repeat);
    EXPECT_EQ(next[2].kind, KeyEvent::Kind::Char);
}

}  // namespace
