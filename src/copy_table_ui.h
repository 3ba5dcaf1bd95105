// The Copy Table window (Copy Collection for a MongoDB source): where the
// copy goes, what it includes, its columns, notes on what can't be carried
// over, its script, and the progress of a running copy. It never touches a
// database: the application hands it the source's details (init), the
// target lists every frame (CopyTargets) and the running copy's Progress,
// and carries out the action it returns.
#pragma once
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "copy_table.h"
#include "db/catalog.h"
#include "dialect.h"
#include "menu.h"
#include "native_window.h"

namespace copy_table {

// A list the application loads: nothing while loading, else the names or
// the error text.
using Names = std::optional<std::expected<std::vector<std::string>, std::string>>;

// One saved connection the copy can go to.
struct Destination {
    std::string id;
    std::string label;
    std::string default_db;  // where a new session of it starts
    Dialect dialect;
    // The engine's own name (MariaDB shares MySQL's dialect, not its name);
    // empty: the dialect's.
    std::string engine = {};
};

struct CopyTargets {
    Names databases;  // of for_conn
    Names schemas;    // of for_conn and for_db
    std::vector<Destination> destinations;
    std::string for_conn, for_db;
    // The objects already in the target schema, once the explorer has them.
    std::optional<std::vector<std::string>> existing_names;
};

namespace action {
struct Close {};
struct Start {};
struct Stop {};
struct OpenInConsole {
    std::string script;
};
}  // namespace action
using CopyAction = std::variant<action::Close, action::Start, action::Stop, action::OpenInConsole>;

struct CopyDialog {
    std::string source_conn, source_db, source_schema;
    db::DbObject source_object;
    std::string source_label;
    std::string target_conn, target_db, target_schema;
    std::optional<CopyPlan> plan;
    std::optional<std::string> message;
    std::shared_ptr<Progress> progress;  // set while a copy runs
    bool sql_open = false;
    Dialect source_dialect;

    // The target starts as the source.
    static CopyDialog make(std::string conn, std::string database, std::string schema, db::DbObject object,
                           Dialect dialect, std::string label);
    // Builds the plan from the source's details (replacing any earlier one).
    void init(const db::RelationDetails& details);
    bool is_for(std::string_view conn, std::string_view database, const db::DbObject& object) const;
    std::string title() const;
    // While a copy runs the window wants a frame every 100 ms, so that its
    // progress bar moves without input.
    bool wants_frames() const { return progress != nullptr; }

    // One frame in the window's own native window; closing it is Close,
    // except while a copy runs.
    native_window::WindowOutput<std::optional<CopyAction>> show(std::vector<menu::Command>& edits,
                                                                const CopyTargets& targets);
    // One frame into the current window's area: footer and body.
    std::optional<CopyAction> contents(const CopyTargets& targets);
};

// The sections of the body, in order.
void place_section(CopyDialog& d, const CopyTargets& targets);
// After the place section: picks a database and schema once their lists
// load, and follows a changed target in the plan.
void settle_target(CopyDialog& d, const CopyTargets& targets, bool changed);
// A drop-down over a loaded list (a spinner while loading, the error in
// red); true when another name was chosen.
bool pick(const char* id, std::string& chosen, const Names& list);
void options_section(CopyDialog& d);
void columns_section(std::vector<CopyColumn>& columns, bool to_mongo, bool dialects_differ);
// The note lines under the columns.
std::vector<std::string> notes(const CopyDialog& d);
void notes_section(const CopyDialog& d);
void sql_section(CopyDialog& d);

}  // namespace copy_table
