// A console tab as the application core sees it: its identity, its run
// counter and what the last run left. The console itself (editor, grid,
// toolbar) lives with the workspace.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "db/result.h"

namespace db {
struct CancelHandle;
}

namespace app {

struct QueryTab {
    std::uint64_t id = 0;
    std::string title;
    std::uint64_t run = 0;  // incremented by every run, explain and dry run
    std::string conn_id;
    std::string database;
    std::string editor;
    bool running = false;
    std::shared_ptr<db::CancelHandle> cancel;
    std::optional<std::string> message;
    std::optional<db::QueryOutcome> outcome;
    bool transpose = false;   // the grid shows rows as columns
    bool json_view = false;   // the result shown as JSON
};

}  // namespace app
