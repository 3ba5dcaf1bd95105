// Function calls in SQL text, held against two lists: the server functions
// whose effects a read-only transaction neither stops nor undoes (refused
// where a connection only reads), and the built-ins known only to read
// (any other call the assistant makes waits for the user's word).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialect.h"

namespace sql_effects {

struct Call {
    std::string name;       // as written, without its quotes
    std::string qualifier;  // the schema or package before it, lower case; empty when bare
    bool quoted = false;
    std::size_t at = 0;     // byte offset of the name in the statement
};

// The calls in one statement: a name followed by "(", outside strings and
// comments. Key words that take a parenthesis (IN, EXISTS, OVER ...) and the
// column lists of aliases and WITH queries are not calls; NEXT VALUE FOR is.
std::vector<Call> calls(std::string_view statement, Dialect dialect);

// For the script's first call of a function that acts outside the
// transaction, reads the server's files or runs SQL held in a string: the
// reason, naming the function. Nothing when there is none.
std::optional<std::string> escaping(std::string_view script, Dialect dialect);

// As escaping, and also the first call that moves a sequence on or changes
// a setting, which a read-only transaction itself refuses: what a query does
// besides reading on a session that may write.
std::optional<std::string> changes_state(std::string_view script, Dialect dialect);

// Whether the call is a built-in known only to read.
bool reads_only(const Call& call, Dialect dialect);

// The script's first call of anything but a built-in known only to read,
// named; nothing when every call is one of those.
std::optional<std::string> unlisted(std::string_view script, Dialect dialect);

}  // namespace sql_effects
