#pragma once
// Keys and characters as the toolkit can take them. It reads only whether
// a key is down when a frame begins, and the widgets act on one key press
// in a frame, so what a quick hand does between two frames would be lost:
// a key pressed and let go again, a modifier let go together with its key,
// a key pressed twice. Each frame takes the events in the order they came
// as long as it can tell them apart; the rest wait, in order, for the
// frames after it.
//
//   in a frame   at most one change of each key (so a tap's release waits);
//                at most one command press (a key that acts: Enter, an
//                arrow, BackSpace, or any key with Ctrl, Alt or Super held),
//                and no modifier going down or up with it: the modifier
//                goes a frame before and comes up a frame after, as when
//                held (the toolkit's keyboard navigation reads a modifier
//                that goes down with a key as a move of its own);
//                no command press after typed characters, nor characters
//                after a command press (widgets take them in either order).

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <deque>
#include <vector>

namespace app {

struct KeyEvent {
    enum class Kind : std::uint8_t { Press, Release, Repeat, Char };
    Kind kind = Kind::Press;
    int key = -1, scancode = 0, mods = 0;  // as GLFW gives them
    unsigned codepoint = 0;                // for a Char
};

class KeyTaps {
public:
    // Whether the event goes to the toolkit now; false when it waits. The
    // window system reports a key let go and pressed again at once as a
    // repeat: one that comes before any frame saw the key's press is
    // such a second press, and goes on as a release and a press. (A key
    // held down repeats only long after a frame saw it go down.)
    bool pass(const KeyEvent& e) {
        if (e.kind == KeyEvent::Kind::Repeat && known(e.key) && unseen_press(e.key)) {
            KeyEvent up = e, down = e;
            up.kind = KeyEvent::Kind::Release;
            down.kind = KeyEvent::Kind::Press;
            const bool now = pass(up);
            return pass(down) && now;
        }
        if (!queue_.empty() || !fits(e)) {
            queue_.push_back(e);
            return false;
        }
        take(e);
        return true;
    }

    // Once a frame is done: the waiting events that the next frame takes,
    // to give the toolkit before it begins. The first always fits.
    std::vector<KeyEvent> frame_done() {
        frame_ = {};
        std::vector<KeyEvent> out;
        while (!queue_.empty() && fits(queue_.front())) {
            take(queue_.front());
            out.push_back(queue_.front());
            queue_.pop_front();
        }
        return out;
    }

    // Events still waiting for a frame after the next.
    bool waiting() const { return !queue_.empty(); }

    // GLFW's key numbers and modifier bits.
    static constexpr int kShift = 340, kSuper2 = 347;  // left shift .. right super
    static constexpr int kModCtrl = 0x2, kModAlt = 0x4, kModSuper = 0x8;

    static bool modifier(int key) { return key >= kShift && key <= kSuper2; }
    // Keys that type a character (letters, digits, punctuation, space, the
    // keypad's digits and signs): alone they only type.
    static bool types(int key) {
        return (key >= 32 && key <= 96) || key == 161 || key == 162 || (key >= 320 && key <= 334) || key == 336;
    }
    static bool command(const KeyEvent& e) {
        return !modifier(e.key) && (!types(e.key) || (e.mods & (kModCtrl | kModAlt | kModSuper)));
    }

private:
    static bool known(int key) { return key >= 0 && key < 512; }

    // A press of the key that no frame has seen yet: given for the next
    // frame, or waiting.
    bool unseen_press(int key) const {
        if (frame_.pressed.test(static_cast<std::size_t>(key))) return true;
        return std::ranges::any_of(queue_, [&](const KeyEvent& q) { return q.kind == KeyEvent::Kind::Press && q.key == key; });
    }

    bool fits(const KeyEvent& e) const {
        switch (e.kind) {
        case KeyEvent::Kind::Char: return !frame_.command;
        case KeyEvent::Kind::Repeat: return true;
        case KeyEvent::Kind::Press:
        case KeyEvent::Kind::Release:
            if (!known(e.key)) return true;
            if (frame_.changed.test(static_cast<std::size_t>(e.key))) return false;
            if (modifier(e.key)) return !frame_.command;
            if (e.kind == KeyEvent::Kind::Press && command(e))
                return !frame_.command && !frame_.chars && !frame_.modifier;
            return true;
        }
        return true;
    }

    void take(const KeyEvent& e) {
        if (e.kind == KeyEvent::Kind::Char) {
            frame_.chars = true;
            return;
        }
        if (e.kind == KeyEvent::Kind::Repeat || !known(e.key)) return;
        frame_.changed.set(static_cast<std::size_t>(e.key));
        if (modifier(e.key)) frame_.modifier = true;
        if (e.kind == KeyEvent::Kind::Press) frame_.pressed.set(static_cast<std::size_t>(e.key));
        if (e.kind == KeyEvent::Kind::Press && command(e)) frame_.command = true;
    }

    struct Frame {
        std::bitset<512> changed, pressed;
        bool command = false, chars = false, modifier = false;
    };
    Frame frame_;
    std::deque<KeyEvent> queue_;
};

}  // namespace app
