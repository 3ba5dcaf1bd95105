// MongoDB documents as rows of grid cells, and edited cells back to BSON of
// the right type. Sub-documents are not flattened: one field, one cell.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/result.h"
#include "mql/bson.h"

namespace mql::cells {

enum class CellType : std::uint8_t {
    Missing = 0,
    Null = 1,
    String = 2,
    Int32 = 3,
    Int64 = 4,
    Double = 5,
    Boolean = 6,
    Date = 7,
    Other = 8,
};

// What each cell held, so grid edits are typed without the documents.
struct MongoMeta {
    std::vector<std::vector<CellType>> types;  // per row, per column
};

// Where the documents can be written back to, or why they can't.
struct FromCollection {
    std::string name;
};
struct NotEditable {
    std::string reason;
};
using Source = std::variant<FromCollection, NotEditable>;

db::ResultSet result_set(const std::vector<bson::Doc>& documents, const Source& source, bool more);

CellType cell_type(const bson_value_t& v);
// Nothing means NULL.
std::optional<std::string> cell_text(const bson_value_t& v, db::ValueKind kind);
std::expected<bson::Value, std::string> cell_value(db::ValueKind kind, CellType old_type, std::string_view text);
// The type after saving; no text means the cell was set to NULL.
CellType type_after_edit(db::ValueKind kind, CellType old_type, std::optional<std::string_view> text);

}  // namespace mql::cells
