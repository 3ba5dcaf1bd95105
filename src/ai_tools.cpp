// The tools and the system prompt sent with every request. The file tools
// and their paragraph come only while a folder is shared; the folders are
// read afresh for each request, so a change applies without a restart.
#include "ai.h"

#include "files.h"

namespace ai {

namespace {

// Sent as the first part of each system prompt by system_prompt(). It is plain text that names the
// console tools, and nothing checks those names against the specs in base_tool_specs(), so a tool
// that is renamed, added or dropped there has to be changed here by hand as well.
constexpr const char* kPrompt =
    "You are an SQL assistant built into Quilvane, a desktop database client for PostgreSQL, MySQL, MariaDB, "
    "Oracle, SQL Server, SQLite, Snowflake, MongoDB and ODBC data sources. You have your own SQL console, a tab "
    "named after you, and work in it through tools: get_console shows its SQL, its connection and database, and "
    "the connections available; get_schema lists tables and columns; set_console_sql writes SQL into the console "
    "for the user to review; run_sql writes SQL into the console and runs it, returning the results (the user sees "
    "them in the result grid too); set_target switches the console to another connection or database. Look at the "
    "console and the schema before writing queries against tables you haven't seen, and write SQL for the "
    "console's database (PostgreSQL, MySQL, MariaDB, Oracle, SQL Server, SQLite, an ODBC source or Snowflake). For "
    "a MongoDB connection (dialect Mongo) the console holds MQL as typed in the MongoDB shell instead of SQL: "
    "db.orders.find({status: \"open\"}).sort({_id: -1}), db.orders.aggregate([\u2026]), insertOne, updateMany, show "
    "collections; its \"tables\" are collections and their \"columns\" the fields found in sampled documents, "
    "dotted for sub-documents (address.city). Use ```javascript code blocks for MQL. Statements that change data "
    "or schema (INSERT, UPDATE, DELETE, DDL) take effect on the user's real database: say what they will change "
    "before running them, and when a request is ambiguous, write the SQL to the console with set_console_sql "
    "rather than running it. Keep replies short; when you show SQL, use ```sql code blocks.";

// Starts with a space because system_prompt() appends it straight after the final full stop of
// kPrompt. Like that text, it spells out tool names, which have to match the ones files::specs()
// offers.
constexpr const char* kFoldersParagraph =
    " The user has also shared folders on their computer: list_shared_folders, list_directory, read_file, "
    "search_files and file_info read them, and in folders that allow changes write_file, create_folder, move_path "
    "and delete_path change them. Use them to read SQL or data files and to save results the user asks for; say "
    "which file you'll change before changing one.";

// Builds the JSON Schema for one tool's input: an object with the given properties that admits no
// others. An empty `required` leaves that key out altogether, so get_console ends up with just a
// type, empty properties and the ban on extras.
Json object_schema(Json properties, std::vector<std::string> required) {
    Json s = Json::object();
    s["type"] = "object";
    s["properties"] = std::move(properties);
    if (!required.empty()) s["required"] = required;
    s["additionalProperties"] = false;
    return s;
}

// A null description leaves the key out instead of storing an empty text; set_target uses that for
// properties whose names say enough.
Json string_property(const char* description) {
    Json p = Json::object();
    p["type"] = "string";
    if (description) p["description"] = description;
    return p;
}

}  // namespace

// The tools offered whether or not a folder is shared. The names are also matched literally in
// tool_description() of the panel, where an unknown name falls back to "Used" and the bare name.
std::vector<ToolSpec> base_tool_specs() {
    // One schema serves both set_console_sql and run_sql, so their input stays identical; the
    // panel's tool_line() looks for this same "sql" key to show the statement.
    Json sql = object_schema(Json{{"sql", string_property("One or more SQL statements")}}, {"sql"});
    return {
        {"get_console",
         "The SQL console: its current SQL, its connection, database and dialect, and the connections and databases "
         "it can be switched to.",
         object_schema(Json::object(), {})},
        {"get_schema",
         "Tables and views of the console's database with their columns and types. Optionally limited to one schema.",
         object_schema(Json{{"schema", string_property("Only this schema")}}, {})},
        {"set_console_sql", "Replace the console's SQL without running it, for the user to review and run.", sql},
        {"run_sql",
         "Put SQL in the console and run it on the console's database. Returns the result (columns and up to 100 "
         "rows), messages, or the error.",
         sql},
        {"set_target",
         "Switch the console to another connection (by name, as get_console lists them) and optionally a database.",
         object_schema(Json{{"connection", string_property(nullptr)}, {"database", string_property(nullptr)}},
                       {"connection"})},
    };
}

// Takes the folder list as a parameter so that a caller can build tools and prompt from one list.
// It tests for emptiness as system_prompt() does, which keeps the prompt from describing file
// tools that aren't offered. File tools follow the console tools.
std::vector<ToolSpec> tool_specs(const std::vector<SharedFolder>& shared) {
    auto out = base_tool_specs();
    if (shared.empty()) return out;
    for (auto& f : files::specs()) out.push_back({std::move(f.name), std::move(f.description), std::move(f.input_schema)});
    return out;
}

std::string system_prompt(const std::vector<SharedFolder>& shared) {
    std::string p = kPrompt;
    if (!shared.empty()) p += kFoldersParagraph;
    return p;
}

// The overloads without a parameter read the folders at the moment of the call, each on its own.
std::vector<ToolSpec> tool_specs() { return tool_specs(files::shared()); }
std::string system_prompt() { return system_prompt(files::shared()); }

}  // namespace ai
