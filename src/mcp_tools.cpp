// What "tools/list" answers: the database tools' names, titles,
// descriptions, argument schemas and hints, then the file tools. Built
// afresh on every call.
#include <initializer_list>
#include <string>
#include <utility>

#include "files.h"
#include "mcp.h"

namespace mcp {

namespace {

// Builds the JSON a client reads to learn which tools exist and how to call them. The small
// helpers give shared arguments one wording, tool() puts an entry together, and tools() joins the
// database entries with those made from the file specs. is_tool() searches that same list, so a
// name is known exactly when it is listed. Nothing is kept between calls. The names and argument
// keys are plain strings that the runner and the tool bodies compare again, so a renaming has to
// be made on both sides.
Json string_arg(const char* description = nullptr) { return files::schema::text(description); }

Json connection_arg() { return string_arg("Connection name, from list_connections"); }
// Matches the runner, which falls back to the connection's default database when this is missing
// or blank.
Json database_arg() { return string_arg("Database; the connection's default when omitted"); }
Json schema_arg() { return string_arg("Schema; the default schema (public, dbo, \u2026) when omitted"); }

// Hints for the client, not a limit: nothing here stops a tool from writing. File tools that don't
// write use the same set.
Json reading() { return {{"readOnlyHint", true}, {"openWorldHint", false}}; }

// An entry counts as read-only unless it passes its own annotations, so a new tool that can change
// data must do so. The keys in required are written apart from args and have to match them.
Json tool(const char* name, const char* title, const char* description,
          std::initializer_list<std::pair<const char*, Json>> args, std::initializer_list<const char*> required,
          Json annotations = reading()) {
    Json t;
    t["name"] = name;
    t["title"] = title;
    t["description"] = description;
    t["inputSchema"] = files::schema::object(args, required);
    t["annotations"] = std::move(annotations);
    return t;
}

}  // namespace

Json db_tools() {
    Json max_rows;
    max_rows["type"] = "integer";
    max_rows["minimum"] = 1;
    // Tells the client the range, 1 to 5000; nothing is checked at this point. The default of 200
    // stands only in the description text, so a change to it must be made there too.
    max_rows["maximum"] = 5000;
    max_rows["description"] = "Rows to return (default 200)";
    // For run_query, whose SQL may change or delete anything. The list is built without looking at
    // any connection, so the hint is the same for read-only ones.
    Json writing = {{"readOnlyHint", false}, {"destructiveHint", true}, {"openWorldHint", false}};

    Json list = Json::array();
    // Takes no arguments: it is where a client gets the names the other tools ask for, and the
    // runner answers it before looking up a connection.
    list.push_back(tool("list_connections", "List connections",
                        "Database connections the user has shared from Quilvane, with their type (PostgreSQL, MySQL, "
                        "Oracle, SQL Server, SQLite, MongoDB, \u2026) and whether they're read-only. MongoDB "
                        "connections take MQL as typed in the MongoDB shell (db.orders.find({\u2026})) instead of SQL.",
                        {}, {}));
    // Offers no database argument; the runner then opens its session on the connection's default
    // database.
    list.push_back(tool("list_databases", "List databases", "Databases on a connection.",
                        {{"connection", connection_arg()}}, {"connection"}));
    list.push_back(tool("list_schemas", "List schemas", "Schemas in a database.",
                        {{"connection", connection_arg()}, {"database", database_arg()}}, {"connection"}));
    list.push_back(tool("list_objects", "List tables and other objects",
                        "Tables, views and other objects in a schema, grouped by kind, with row estimates and comments.",
                        {{"connection", connection_arg()}, {"database", database_arg()}, {"schema", schema_arg()}},
                        {"connection"}));
    list.push_back(tool("describe_table", "Describe a table",
                        "Columns (types, nullability, defaults, comments), keys, foreign keys, indexes and check "
                        "constraints of a table or view.",
                        {{"connection", connection_arg()},
                         {"database", database_arg()},
                         {"schema", schema_arg()},
                         {"table", string_arg("Table or view name (schema.table also works)")}},
                        {"connection", "table"}));
    // The object goes under "name" here, not "table" as in describe_table; the runner looks it up
    // by that key.
    list.push_back(tool("get_ddl", "Get DDL", "The SQL that creates a table, view or other object.",
                        {{"connection", connection_arg()},
                         {"database", database_arg()},
                         {"schema", schema_arg()},
                         {"name", string_arg("Object name (schema.name also works)")}},
                        {"connection", "name"}));
    list.push_back(tool("run_query", "Run SQL",
                        "Run SQL on a connection and get the rows back (columns, rows as arrays of strings or null). "
                        "Several statements separated by ; are allowed; the last result set is returned. Read-only "
                        "connections only accept queries.",
                        {{"connection", connection_arg()},
                         {"database", database_arg()},
                         {"sql", string_arg("SQL in the connection's dialect")},
                         {"max_rows", max_rows}},
                        {"connection", "sql"}, writing));
    // Both tables share one connection argument. When other_database is left out, the runner uses
    // the first table's database for both.
    list.push_back(tool("compare_tables", "Compare two tables",
                        "Differences between two tables' structure (columns, indexes, keys) on the same connection.",
                        {{"connection", connection_arg()},
                         {"database", database_arg()},
                         {"schema", schema_arg()},
                         {"table", string_arg("Table to compare (schema.table also works)")},
                         {"other_table", string_arg("Table to compare it with (schema.table also works)")},
                         {"other_schema", string_arg("Schema of other_table when it differs")},
                         {"other_database", string_arg("Database of other_table when it differs")}},
                        {"connection", "table", "other_table"}));
    // The search ignores case and looks in each field separately: "Sales" finds a query tagged
    // "sales", but text spanning the name and the description finds nothing.
    list.push_back(tool("list_saved_queries", "List saved queries",
                        "Queries the user saved in Quilvane, newest first, optionally filtered by text in the name, "
                        "description or tags.",
                        {{"search", string_arg("Text to look for in the name, description or tags; all queries when omitted")}}, {}));
    // The lookup also accepts a query's id, and falls back to the name ignoring ASCII case when
    // nothing matches exactly.
    list.push_back(tool("get_saved_query", "Get a saved query", "A saved query's SQL, connection and database.",
                        {{"name", string_arg("The saved query's name, from list_saved_queries")}}, {"name"}));
    return list;
}

Json file_tools() {
    Json list = Json::array();
    for (auto& spec : files::specs()) {
        Json t;
        t["name"] = spec.name;
        t["title"] = spec.title;
        // The same addition goes on each file tool, so the client knows that these paths are on
        // the user's computer and limited to shared folders.
        t["description"] =
            spec.description + " (Files on the user's computer, in folders shared in Quilvane's Settings \u203a AI "
                               "Engines \u203a Files.)";
        // Moving relies on specs() handing out a fresh list each time; a list kept between calls
        // would have lost its schemas by the second one.
        t["inputSchema"] = std::move(spec.input_schema);
        // Among the tools that write, create_folder alone is marked as not destructive; any new
        // writing tool is marked destructive unless it is named here.
        if (!spec.writes) t["annotations"] = reading();
        else
            t["annotations"] = {{"readOnlyHint", false},
                                {"destructiveHint", spec.name != "create_folder"},
                                {"openWorldHint", false}};
        list.push_back(std::move(t));
    }
    return list;
}

Json tools() {
    Json list = db_tools();
    // The temporary list lives until the loop ends, so its entries can be moved out rather than
    // copied.
    for (auto& t : file_tools()) list.push_back(std::move(t));
    return list;
}

// Compares exactly, case included: "run_query" is a tool, "Run_Query" isn't. Each call builds the
// whole list again, descriptions and schemas too, so it is costly for a tight loop.
bool is_tool(std::string_view name) {
    for (const auto& t : tools())
        if (t["name"] == name) return true;
    return false;
}

}  // namespace mcp
