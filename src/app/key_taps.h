#pragma once
// Keys pressed and let go again before a frame began. The toolkit reads
// only whether a key is down when a frame begins, so such a tap would be
// lost: a busy machine can draw less often than a quick tap lasts. The
// release of a key pressed since the last frame is kept back until that
// frame is done, so one frame sees the key down.

#include <bitset>
#include <vector>

namespace app {

class KeyTaps {
public:
    struct Release {
        int key, scancode, mods;
    };

    // Whether the key event goes to the toolkit now; false for a release
    // kept back.
    bool pass(int key, int scancode, bool press, bool release, int mods) {
        if (key < 0 || key >= static_cast<int>(pressed_.size())) return true;
        if (press) pressed_.set(key);
        if (release && pressed_.test(key)) {
            kept_.push_back({key, scancode, mods});
            return false;
        }
        return true;
    }

    // Once a frame is done: the releases kept back, to give the toolkit
    // before the next frame.
    std::vector<Release> frame_done() {
        pressed_.reset();
        std::vector<Release> out;
        out.swap(kept_);
        return out;
    }

private:
    std::bitset<512> pressed_;
    std::vector<Release> kept_;
};

}  // namespace app
