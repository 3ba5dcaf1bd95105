// The MongoDB adapter's helpers that need no server: the shell reference to
// a collection, the status line of a statement, and the field types of
// sample documents. They live beside the shell language so the dialect
// helpers, the adapter and the catalog share one copy.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mql/bson.h"
#include "mql/command.h"

namespace db::mongo {

// "db.orders", or db.getCollection("…") for names that aren't plain
// identifiers or that name a database method.
std::string collection_ref(std::string_view name);

// Status line of a statement whose output is documents (a message output
// is its own status line).
std::string summary(const mql::command::Command& command, std::span<const mql::bson::Doc> documents);

// Dotted field paths in first-seen order, each with its type names joined
// by " | "; depth 1 looks at top-level fields only.
std::vector<std::pair<std::string, std::string>> field_types(std::span<const mql::bson::Doc> documents, std::size_t depth);

// MongoDB's $type alias of a value's type ("int", "objectId", …).
std::string_view type_alias(bson_type_t t);

}  // namespace db::mongo
