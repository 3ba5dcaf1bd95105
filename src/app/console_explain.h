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
// Whether MySQL may analyze the statement: its first word is SELECT, TABLE or WITH.
bool starts_with_select(std::string_view statement);

}  // namespace explain
