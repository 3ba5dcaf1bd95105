// Documents to grid cells: columns in first-seen order with "_id" first,
// one value kind per column, edit targets shared per column.
#include "mql/cells.h"
#include "strutil.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "mql/fill.h"
#include "mql/value.h"

namespace mql::cells {

using db::ValueKind;

CellType cell_type(const bson_value_t& v) {
    switch (v.value_type) {
    case BSON_TYPE_NULL:
    case BSON_TYPE_UNDEFINED: return CellType::Null;
    case BSON_TYPE_UTF8: return CellType::String;
    case BSON_TYPE_INT32: return CellType::Int32;
    case BSON_TYPE_INT64: return CellType::Int64;
    case BSON_TYPE_DOUBLE: return CellType::Double;
    case BSON_TYPE_BOOL: return CellType::Boolean;
    case BSON_TYPE_DATE_TIME: return CellType::Date;
    default: return CellType::Other;
    }
}

namespace {

// The kind a column's cells make; a mix of integers and doubles is integer.
ValueKind column_kind(const std::vector<std::vector<CellType>>& types, std::size_t col) {
    std::optional<ValueKind> kind;
    for (const auto& row : types) {
        CellType t = row[col];
        if (t == CellType::Missing || t == CellType::Null) continue;
        std::optional<ValueKind> k;
        switch (t) {
        case CellType::String: k = ValueKind::Text; break;
        case CellType::Boolean: k = ValueKind::Boolean; break;
        case CellType::Date: k = ValueKind::DateTime; break;
        case CellType::Int32:
        case CellType::Int64: k = ValueKind::Integer; break;
        case CellType::Double: k = ValueKind::Float; break;
        default: return ValueKind::Other;
        }
        bool number = *k == ValueKind::Integer || *k == ValueKind::Float;
        if (!kind) {
            kind = k;
        } else if (*kind == *k) {
        } else if (number && (*kind == ValueKind::Integer || *kind == ValueKind::Float)) {
            kind = ValueKind::Integer;
        } else {
            return ValueKind::Other;
        }
    }
    return kind.value_or(ValueKind::Other);
}

std::string trim(std::string_view s) { return std::string(strutil::trim(s)); }

}  // namespace

db::ResultSet result_set(const std::vector<bson::Doc>& documents, const Source& source, bool more) {
    db::ResultSet rs;
    rs.dialect = Dialect::Mongo;
    rs.more = more;
    std::unordered_map<std::string, std::size_t> index;
    bool has_id = std::any_of(documents.begin(), documents.end(), [](const bson::Doc& d) { return bson_has_field(d.get(), "_id"); });
    if (has_id) {
        index.emplace("_id", 0);
        rs.columns.push_back("_id");
    }
    for (const auto& d : documents)
        d.each([&](std::string_view key, const bson_value_t&) {
            if (index.emplace(std::string(key), rs.columns.size()).second) rs.columns.emplace_back(key);
        });
    std::size_t width = rs.columns.size();

    // One pass over the documents: types, and the values kept for texts.
    auto meta = std::make_shared<MongoMeta>();
    meta->types.assign(documents.size(), std::vector<CellType>(width, CellType::Missing));
    // Shallow copies of the values: they point into the documents' bytes,
    // which outlive this function's use of them.
    struct Cell {
        bson_value_t value;
        bool present;
    };
    std::vector<Cell> cells(documents.size() * width, Cell{{}, false});
    for (std::size_t r = 0; r < documents.size(); ++r) {
        bson_iter_t it;
        if (!bson_iter_init(&it, documents[r].get())) continue;
        while (bson_iter_next(&it)) {
            std::size_t c = index.at(std::string(bson_iter_key(&it), bson_iter_key_len(&it)));
            // A key seen twice in one document: the first entry counts.
            Cell& cell = cells[r * width + c];
            if (cell.present) continue;
            cell = {*bson_iter_value(&it), true};
            meta->types[r][c] = cell_type(cell.value);
        }
    }
    for (std::size_t c = 0; c < width; ++c) rs.kinds.push_back(column_kind(meta->types, c));

    rs.rows = db::Rows(width);
    for (std::size_t r = 0; r < documents.size(); ++r) {
        rs.rows.begin_row();
        for (std::size_t c = 0; c < width; ++c) {
            std::optional<std::string> text;
            if (const Cell& cell = cells[r * width + c]; cell.present) text = cell_text(cell.value, rs.kinds[c]);
            rs.rows.add(text ? std::optional<std::string_view>(*text) : std::nullopt);
        }
    }

    for (std::size_t c = 0; c < width; ++c) rs.key_positions.push_back(rs.columns[c] == "_id" ? std::optional<std::uint32_t>(0) : std::nullopt);

    for (std::size_t c = 0; c < width; ++c) {
        if (auto* no = std::get_if<NotEditable>(&source)) {
            rs.edit.emplace_back(no->reason);
        } else if (!has_id) {
            rs.edit.emplace_back(std::string("the results don't include _id"));
        } else if (c == 0) {
            rs.edit.emplace_back(std::string("_id can't be changed"));
        } else {
            auto target = std::make_shared<db::EditTarget>();
            target->table = std::get<FromCollection>(source).name;
            target->column = rs.columns[c];
            target->key.emplace_back("_id", 0);
            rs.edit.emplace_back(std::shared_ptr<const db::EditTarget>(std::move(target)));
        }
    }
    rs.mongo = std::move(meta);
    return rs;
}

std::optional<std::string> cell_text(const bson_value_t& v, ValueKind kind) {
    switch (v.value_type) {
    case BSON_TYPE_NULL:
    case BSON_TYPE_UNDEFINED: return std::nullopt;
    case BSON_TYPE_DATE_TIME:
        if (kind == ValueKind::DateTime)
            if (auto t = value::date_text(v.value.v_datetime)) return *t;
        break;
    case BSON_TYPE_INT32:
        if (kind == ValueKind::Integer || kind == ValueKind::Float) return std::to_string(v.value.v_int32);
        break;
    case BSON_TYPE_INT64:
        if (kind == ValueKind::Integer || kind == ValueKind::Float) return std::to_string(v.value.v_int64);
        break;
    case BSON_TYPE_DOUBLE:
        if (kind == ValueKind::Integer || kind == ValueKind::Float) return value::double_text(v.value.v_double);
        break;
    case BSON_TYPE_UTF8:
        if (kind == ValueKind::Text) return std::string(v.value.v_utf8.str, v.value.v_utf8.len);
        break;
    case BSON_TYPE_BOOL:
        if (kind == ValueKind::Boolean) return v.value.v_bool ? "true" : "false";
        break;
    default: break;
    }
    return value::render(v);
}

std::expected<bson::Value, std::string> cell_value(ValueKind kind, CellType old_type, std::string_view text) {
    switch (kind) {
    case ValueKind::Text: return bson::Value::str(text);
    case ValueKind::Integer:
    case ValueKind::Float: {
        std::string t = trim(text);
        auto v = value::parse(t);
        auto not_number = std::unexpected(fill("“{}” isn't a number", {t}));
        if (!v) return not_number;
        switch (v->type()) {
        case BSON_TYPE_DOUBLE: return *v;
        case BSON_TYPE_INT32: {
            std::int32_t i = v->raw().value.v_int32;
            bool was_empty = old_type == CellType::Missing || old_type == CellType::Null;
            if (old_type == CellType::Double || (was_empty && kind == ValueKind::Float)) return bson::Value::dbl(i);
            if (old_type == CellType::Int64) return bson::Value::int64(i);
            return *v;
        }
        case BSON_TYPE_INT64:
            if (old_type == CellType::Double) return bson::Value::dbl(static_cast<double>(v->raw().value.v_int64));
            return *v;
        default: return not_number;
        }
    }
    case ValueKind::Boolean: {
        std::string t = trim(text);
        std::transform(t.begin(), t.end(), t.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        if (t == "1" || t == "t" || t == "true") return bson::Value::boolean(true);
        if (t == "0" || t == "f" || t == "false") return bson::Value::boolean(false);
        return std::unexpected(fill("“{}” isn't true or false", {t}));
    }
    case ValueKind::DateTime: {
        std::string t = trim(text);
        if (auto ms = value::parse_date(t)) return bson::Value::date(*ms);
        if (auto v = value::parse(t); v && v->type() == BSON_TYPE_DATE_TIME) return *v;
        return std::unexpected(fill("“{}” isn't a date (such as 2024-05-01T10:00:00Z)", {t}));
    }
    case ValueKind::Other:
    default: {
        auto v = value::parse(text);
        if (!v) return std::unexpected(v.error());
        return *v;
    }
    }
}

CellType type_after_edit(ValueKind kind, CellType old_type, std::optional<std::string_view> text) {
    if (!text) return CellType::Null;
    auto v = cell_value(kind, old_type, *text);
    if (!v) return CellType::Other;
    return cell_type(v->raw());
}

}  // namespace mql::cells
