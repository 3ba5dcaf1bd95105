// The fields an aggregation pipeline produces: which names exist after the
// stages written so far, for completion inside a pipeline.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mql/bson.h"

namespace complete {
struct Catalog;
}

namespace mql::pipeline {

// (dotted name, type text), in the order completion lists them.
using Fields = std::vector<std::pair<std::string, std::string>>;

// The fields after the stages, starting from `fields`; the catalog (may be
// null) gives the columns of $lookup and $graphLookup sources.
Fields fields_after(std::span<const bson::Doc> stages, Fields fields, const complete::Catalog* catalog);
Fields apply(const bson::Doc& stage, Fields fields, const complete::Catalog* catalog);

// Drops `name` and its sub-fields, then appends (name, type).
void set(Fields& fields, std::string_view name, std::string_view type);
// The sub-fields of `path`, with "path." taken off their names.
Fields under(const Fields& fields, std::string_view path);
// The string elements of an array.
std::vector<std::string> names(const bson_value_t& array);

}  // namespace mql::pipeline
