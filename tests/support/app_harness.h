#pragma once
// A QuilvaneApp for tests: a private program folder with its own files, and
// frames run until a condition holds. Header only: the test links q_app.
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

// A private program folder and files for each test.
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

// Runs frames (5 ms apart) until pred holds or `within` has passed; pred's
// last answer. The bound is a minute: a busy machine may be slow, and a
// passing test never waits it out.
template <class P>
bool pump(app::QuilvaneApp& a, ui_test::Headless& ui, P pred,
          std::chrono::milliseconds within = std::chrono::minutes(1)) {
    auto end = std::chrono::steady_clock::now() + within;
    while (!pred() && std::chrono::steady_clock::now() < end) {
        ui.frame([&] { a.ui(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

}  // namespace app_test
