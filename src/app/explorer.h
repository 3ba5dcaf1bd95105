// The explorer's model apart from QuilvaneApp: node keys, merging one
// refreshed object group into a cached schema, the short server version,
// connection labels, the database and schema chooser's state, and the
// confirmation a pinned table's refresh waits for. Light on purpose: the
// application header includes it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace db {
struct ObjectGroup;
struct ObjId;
}  // namespace db

namespace app {

struct Host;

namespace explorer {

// Node keys: plain concatenations, no quoting; compared as whole texts.
std::string host_key(std::string_view conn);
std::string database_key(std::string_view conn, std::string_view database);
std::string schema_key(std::string_view conn, std::string_view database, std::string_view schema);
std::string group_key(std::string_view conn, std::string_view database, std::string_view schema,
                      std::string_view label);
std::string object_key(std::string_view conn, std::string_view database, std::string_view schema,
                       const db::ObjId& id);

// The schema's groups after a refresh of the one group `label` (db::SchemaObjects).
std::vector<db::ObjectGroup> merge_group(const std::vector<db::ObjectGroup>& cached,
                                         std::vector<db::ObjectGroup> fresh, std::string_view label);


// "Name › database"; "No connection" when no host has the id.
std::string target_label(const std::vector<Host>& hosts, std::string_view conn, std::string_view database);

// The names of `all` that the explorer shows: those in `chosen`, or all of
// them when `chosen` is empty.
std::vector<std::string> shown(const std::vector<std::string>& all, const std::vector<std::string>& chosen);

// The operating system's zone name (an IANA name), when it can be found.
std::optional<std::string> system_time_zone();

}  // namespace explorer

// The database chooser (no database) or the schema chooser of one database.
struct DbChooser {
    std::string conn_id;
    std::vector<std::pair<std::string, bool>> entries;  // name, checked
    std::string filter;
    std::optional<std::string> database;

    // The filter trimmed and lower-cased is contained in the lower-cased name.
    bool matches(std::string_view name) const;
    // "All" and "None": only the entries the filter shows change.
    void check_matching(bool checked);
    std::size_t checked() const;
};

enum class ChooserAnswer : std::uint8_t { Done, Cancel };
// One frame of the modal "db_chooser"; `name` is the connection's display
// name, `default_name` the entry marked "default".
std::optional<ChooserAnswer> db_chooser_ui(DbChooser& c, const std::string& name, const std::string& default_name);

// A pinned table's refresh, read and checked, waiting for the user's yes.
// On a production connection the target's name must be typed first.
struct PinRefreshPrompt {
    std::string table;
    std::string conn_id, database;         // where the table lives
    std::string source_conn, source_database, sql;
    std::string source_label, target_label;
    std::optional<std::string> expected;   // the text to type, on production
    std::string typed;

    bool matches() const;
};

// One frame of the modal "pin_refresh": true to refresh, false to leave
// the table, nothing while the user has not answered.
std::optional<bool> pin_refresh_prompt(PinRefreshPrompt& p);

}  // namespace app
