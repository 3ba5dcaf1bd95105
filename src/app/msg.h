// The result of one background task, handed to the user-interface thread.
// Every variant names its owner (tab id and run number, window token, …);
// a message whose owner is gone or has moved on has no effect.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/error.h"
#include "db/pgdebug_snapshot.h"
#include "db/result.h"
#include "er.h"

namespace db {
struct CancelHandle;
struct DbObject;
struct ObjId;
struct ObjectGroup;
struct RelationDetails;
namespace duckdb {
struct PinSource;
}
}  // namespace db
namespace safety {
struct Report;
}
namespace complete {
struct Catalog;
}
namespace explain {
struct Plan;
}
namespace saved {
struct FolderCheck;
}
namespace ai {
struct ModelInfo;
struct Reply;
}
namespace mock_data {
struct Prepared;
}
namespace compare {
struct TableRef;
}
namespace export_data {
struct Clipboard;
}

namespace app {

template <class T>
using Res = std::expected<T, std::string>;

namespace msg {

struct TaskFailed { std::string message; };

// The saved-queries folder as a check (or a commit) left it, for the folder
// and signature it started from.
struct SavedFolderChecked {
    std::filesystem::path folder;
    std::uint64_t signature = 0;
    std::shared_ptr<saved::FolderCheck> result;  // none: the task failed
    // Set when a commit sent it (its status text); only the timed check
    // holds the in-flight mark.
    std::optional<std::string> commit;
};

// The debugger's answers; each travels with the run number of the task
// that produced it (msg::Debugger).
namespace debug {
struct Ready { Res<std::pair<db::pgdebug::Parameters, std::optional<std::string>>> result; };
struct Started { Res<std::pair<db::pgdebug::Handle, db::pgdebug::Snapshot>> result; };
struct Stepped { db::pgdebug::StepOutcome outcome; };
struct Breakpoints { Res<std::vector<db::pgdebug::Breakpoint>> result; };
struct FrameVariables { Res<std::vector<db::pgdebug::Variable>> result; std::int32_t level = 0; };
struct Deposited { Res<std::vector<db::pgdebug::Variable>> result; };
using Event = std::variant<Ready, Started, Stepped, Breakpoints, FrameVariables, Deposited>;
}  // namespace debug

struct Debugger { debug::Event event; std::uint64_t run = 0; };
// A diagram load's tables for the window whose load token it carries.
struct ErLoaded { std::uint64_t token = 0; er::LoadResult result; };
// The explorer's answers carry the request number their cache entry was
// marked with; an answer whose entry has moved on is dropped.
struct Connected {
    std::string conn_id;
    std::expected<std::pair<std::string, std::vector<std::string>>, db::DbError> result;
    std::uint64_t request = 0;
};
struct PinFinished {
    bool from_dialog = false;
    std::uint64_t source_tab = 0;
    Res<std::string> result;
    std::string conn_id, database, table;
};
struct PinSourceRead { std::string conn_id, database, table; Res<std::shared_ptr<db::duckdb::PinSource>> result; };
struct LocalFilesAdded { Res<std::vector<std::string>> result; };
struct SchemasLoaded { std::string conn_id, database; Res<std::vector<std::string>> result; std::uint64_t request = 0; };
struct ObjectsLoaded {
    std::string conn_id, database, schema;
    std::optional<std::string> group;
    Res<std::shared_ptr<std::vector<db::ObjectGroup>>> result;  // db::SchemaObjects
    std::uint64_t request = 0;
};
struct DetailsLoaded {
    std::string conn_id, database;
    std::string object;  // the ObjId's text
    Res<std::shared_ptr<db::RelationDetails>> result;
    std::uint64_t request = 0;
};
struct CancelReady { std::shared_ptr<db::CancelHandle> handle; std::uint64_t tab = 0, run = 0; };
struct QueryFinished { std::expected<db::QueryOutcome, db::DbError> result; std::uint64_t tab = 0, run = 0; };
struct DdlLoaded { Res<std::string> result; std::uint64_t tab = 0; };
struct ConnectionTested { Res<std::string> result; std::uint64_t run = 0; std::optional<std::string> warning; };
struct ModelsListed {
    Res<std::shared_ptr<const std::vector<ai::ModelInfo>>> result;
    std::string engine_id, fingerprint;
};
struct AiReplied {
    std::string engine_id;
    std::uint64_t generation = 0;
    Res<std::shared_ptr<ai::Reply>> result;  // the reply turn with its stop reason
};
// The AI keys read at start-up (engine id -> key), or why a save of them
// failed. The keys are wiped once applied.
struct AiKeys {
    std::map<std::string, std::string> loaded;
    std::optional<std::string> save_error;
    std::uint64_t settings_round = 0;  // the settings change whose keys were saved
};
struct CatalogLoaded {
    std::string conn_id, database;
    Res<std::shared_ptr<const complete::Catalog>> result;
    std::uint64_t request = 0;
};
struct DdlApplied {
    std::string conn_id, database, schema;
    std::shared_ptr<db::DbObject> object;
    std::string sql;
    Res<void> result;
};
struct EditsSaved { std::uint64_t tab = 0, generation = 0; Res<std::uint64_t> result; };
struct MockPrepared { std::string conn_id; std::shared_ptr<db::ObjId> table; Res<std::shared_ptr<mock_data::Prepared>> result; };
struct MockRowsAdded {
    std::string conn_id, database, schema;
    std::shared_ptr<db::DbObject> table;
    Res<std::uint64_t> result;  // the rows added
    std::string note;           // what the insert said beside them
};

// Outcome of a job that may stop part-way.
struct NothingDone { std::string message; };
struct PartlyDone { std::string message; };
struct Done { std::uint64_t rows = 0; };
using JobOutcome = std::variant<NothingDone, PartlyDone, Done>;

struct ImportFinished {
    JobOutcome outcome;
    std::string conn_id, database, schema, target;
    std::shared_ptr<db::ObjId> existing;
    std::uint64_t skipped = 0;  // problem rows left out
    std::uint64_t rounded = 0;  // values rounded to their column's scale
};
struct DatabasesListed { std::string conn_id; Res<std::vector<std::string>> result; std::uint64_t request = 0; };
struct CopyFinished { JobOutcome outcome; std::string conn_id, database, schema, target; };
struct ExplainFinished { Res<std::shared_ptr<explain::Plan>> result; bool analyze = false; std::uint64_t tab = 0, run = 0; };
struct DryRunFinished { Res<std::shared_ptr<safety::Report>> result; std::uint64_t tab = 0, run = 0; };
struct DesignApplied {
    std::string conn_id, database, schema, table;
    std::shared_ptr<db::DbObject> object;  // none for a new table
    Res<void> result;
};

// The keychain's answers. The secrets are wiped once applied.
struct SecretsLoaded {
    std::string conn_id;
    std::string password;
    bool password_loaded = false;
    std::string ssh_secret;
    bool ssh_secret_loaded = false;
};
// A keychain write's end; `typed` when the password came from the prompt.
struct SecretsStored {
    Res<void> result;
    bool typed = false;
};
// The data compare's differences file: its window (by its two tables) and
// the line it shows, "Saved …" or the reason it couldn't.
struct CompareCsvSaved {
    std::shared_ptr<const compare::TableRef> left, right;
    std::string text;
};
// An export written off the frame, for the window of that console tab: to
// a file, or (with no path) rendered for the clipboard.
struct ExportWritten {
    std::string source, path;
    std::uint64_t rows = 0;
    bool more = false;  // the result had rows that were never fetched
    Res<void> result;
    std::shared_ptr<const export_data::Clipboard> copied;  // the clipboard's text, when copying
};

}  // namespace msg

using Msg = std::variant<msg::TaskFailed, msg::SavedFolderChecked, msg::Debugger, msg::ErLoaded, msg::Connected,
                         msg::PinFinished, msg::PinSourceRead, msg::LocalFilesAdded, msg::SchemasLoaded,
                         msg::ObjectsLoaded, msg::DetailsLoaded, msg::CancelReady, msg::QueryFinished,
                         msg::DdlLoaded, msg::ConnectionTested, msg::ModelsListed, msg::AiReplied,
                         msg::CatalogLoaded, msg::DdlApplied, msg::EditsSaved, msg::MockPrepared,
                         msg::MockRowsAdded, msg::ImportFinished, msg::DatabasesListed, msg::CopyFinished,
                         msg::ExplainFinished, msg::DryRunFinished, msg::DesignApplied, msg::SecretsLoaded,
                         msg::SecretsStored, msg::AiKeys, msg::CompareCsvSaved, msg::ExportWritten>;

static_assert(std::variant_size_v<Msg> == 33);

// The text for a task that ended without its result: cancelled, or an
// internal error with the fault's text ("unknown cause" when it has none).
std::string panic_message(bool cancelled, std::string_view text);

}  // namespace app
