// A private program folder for each test of the application object: the
// connections, settings and saved queries files, and the themes folder
// under XDG_CONFIG_HOME, all inside one temporary folder.
#pragma once
#include <cstdlib>

#include "persist.h"
#include "support/peers.h"

namespace ui_test {

struct AppEnv {
    peers::TempDir dir;
    AppEnv() {
        setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        setenv("QUILVANE_CONFIG", (dir / "connections.json").c_str(), 1);
        setenv("QUILVANE_SETTINGS", (dir / "settings.json").c_str(), 1);
        setenv("QUILVANE_QUERIES", (dir / "saved_queries.json").c_str(), 1);
        persist::take_problems();  // nothing left over from another test
    }
};

}  // namespace ui_test
