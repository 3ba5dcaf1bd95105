#pragma once
// For tests of the application object: a private program folder (its files
// named by the environment variables the program reads), and a frame pump
// that waits for background results.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "app/app.h"
#include "persist.h"
#include "support/imgui_headless.h"
#include "support/peers.h"

namespace app_test {

struct Env {
    peers::TempDir dir;
    Env() {
        setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        setenv("QUILVANE_CONFIG", (dir / "connections.json").c_str(), 1);
        setenv("QUILVANE_SETTINGS", (dir / "settings.json").c_str(), 1);
        setenv("QUILVANE_QUERIES", (dir / "saved_queries.json").c_str(), 1);
        persist::take_problems();  // nothing left over from another test
    }
    void write(std::string_view name, std::string_view text) const { std::ofstream(dir / name) << text; }
    std::string read(std::string_view name) const {
        std::ifstream in(dir / name);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
};

// Runs frames (5 ms apart) until pred holds or `frames` have run.
template <class P>
bool pump(app::QuilvaneApp& a, ui_test::Headless& ui, P pred, int frames = 400) {
    for (int i = 0; i < frames && !pred(); ++i) {
        ui.frame([&] { a.ui(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

}  // namespace app_test
