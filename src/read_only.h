// Read-only connections: the session default that a script could undo
// (BEGIN READ WRITE, SET default_transaction_read_only, set_config(...),
// SET SESSION TRANSACTION READ WRITE, transaction_read_only) is refused
// before anything runs. One text check over the lexer's tokens, whatever
// the engine.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "dialect.h"

namespace read_only {

// The refusal for the script's first statement that changes the session's
// read-only mode, naming that statement; nothing when no statement does.
// Statements that only read may name the settings (SHOW, current_setting,
// @@transaction_read_only); set_config is refused everywhere.
std::optional<std::string> refusal(std::string_view script, Dialect dialect);

}  // namespace read_only
