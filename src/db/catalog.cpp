// Text forms of the catalog values.
#include "db/catalog.h"

#include "db/error.h"

namespace db {

std::string_view to_string(ObjKind k) {
    switch (k) {
    case ObjKind::Table: return "Table";
    case ObjKind::PartitionedTable: return "PartitionedTable";
    case ObjKind::View: return "View";
    case ObjKind::MatView: return "MatView";
    case ObjKind::ForeignTable: return "ForeignTable";
    case ObjKind::Sequence: return "Sequence";
    case ObjKind::Function: return "Function";
    case ObjKind::Procedure: return "Procedure";
    case ObjKind::Type: return "Type";
    case ObjKind::Index: return "Index";
    case ObjKind::Trigger: return "Trigger";
    }
    return "Table";
}

std::string_view to_string(KeyKind k) {
    switch (k) {
    case KeyKind::Primary: return "Primary";
    case KeyKind::Unique: return "Unique";
    case KeyKind::Foreign: return "Foreign";
    }
    return "Primary";
}

std::string ObjId::to_string() const {
    std::string out;
    out.reserve(schema.size() + name.size() + 32);
    out += schema;
    out += '.';
    out += name;
    out += ':';
    out += db::to_string(kind);
    out += '#';
    out += std::to_string(oid);
    return out;
}

std::string estimate_detail(double estimate) {
    if (estimate < 0) return {};
    return "~" + human_count(estimate);
}

std::vector<std::string> RelationDetails::primary_key_columns() const {
    std::vector<std::string> out;
    for (const auto& k : keys)
        if (k.kind == KeyKind::Primary) out.insert(out.end(), k.columns.begin(), k.columns.end());
    return out;
}

std::string references_text(std::string_view schema, std::string_view table,
                            const std::vector<std::string>& columns) {
    std::string out;
    out += schema;
    out += '.';
    out += table;
    out += " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) out += ", ";
        out += columns[i];
    }
    out += ')';
    return out;
}

}  // namespace db
