// What a console sends to ask for a statement's plan, and the plan as it
// comes back. Reading the rows into a plan tree is the plan view's work;
// until then the console keeps the rows the database returned.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/result.h"
#include "dialect.h"

namespace app::later {

struct ExplainPlan {
    db::ResultSet rows;
};

}  // namespace app::later

namespace explain {

// The script that asks the dialect for the statement's plan, or the text
// that says why there is none.
std::expected<std::string, std::string> script(Dialect dialect, std::string_view statement, bool analyze);
// The second form tried when the first is rejected (MySQL dialect only).
std::optional<std::string> fallback_script(Dialect dialect, std::string_view statement, bool analyze);
// Explain Analyze when the console's session already has a transaction
// open: the script's own BEGIN ... ROLLBACK would throw away the user's
// uncommitted work, so the statement is undone to a savepoint instead, or
// refused where the engine has no savepoints. Nothing for the forms that
// open no transaction.
struct InTransaction {
    std::expected<std::string, std::string> script;  // or why it can't run there
    std::string cleanup;                              // after a failure: back to the savepoint
};
std::optional<InTransaction> in_transaction(Dialect dialect, std::string_view statement, bool analyze);
// Whether MySQL may analyze the statement: its first word is SELECT, TABLE or WITH.
bool starts_with_select(std::string_view statement);

}  // namespace explain
