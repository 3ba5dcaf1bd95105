// The MongoDB side of a copy: cells into BSON values by the field's type
// name and back, rows into documents, the indexes a collection gets from a
// table, and the shell script shown for such a copy.
#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "copy_table.h"
#include "copy_table_text.h"
#include "mql/lex.h"
#include "mql/refs.h"
#include "mql/value.h"
#include "strutil.h"

namespace copy_table {

using namespace strutil;
using mql::bson::Doc;
using mql::bson::Value;

namespace {

// The first 40 characters of the cell, in curly quotes.
std::string quoted(std::string_view text) { return fill("\u201c{}\u201d", clip40(text)); }

// The digits are checked by hand before from_chars, which takes a minus but no plus. "+42" loses
// its plus and gives 42, while "+-5" is refused here instead of passing as -5. A number outside
// the 64-bit range gives nothing rather than a clamped value.
std::optional<std::int64_t> int64_of(std::string_view t) {
    std::string_view digits = t;
    if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    if (t.starts_with('+')) t.remove_prefix(1);
    std::int64_t n = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
    return n;
}

// A whole number, also written with a ".0" part.
std::optional<std::int64_t> whole(std::string_view text) {
    const std::string_view t = trim(text);
    if (auto n = int64_of(t)) return n;
    // "12.0" is cut to "12" and read again, while "12.5" and "12.00" give nothing. Text of two
    // characters or fewer is left out, so a bare ".0" is no number.
    if (t.size() > 2 && t.ends_with(".0")) return int64_of(t.substr(0, t.size() - 2));
    return std::nullopt;
}

std::optional<std::uint8_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

// Compact JSON of a relaxed Extended JSON text; an array keeps its order.
std::string compact(const std::string& relaxed, bool array) {
    // Parsing without exceptions yields a discarded value on bad text, which is then passed on
    // unchanged. The ordered type keeps the fields in document order when they are dumped again.
    auto j = nlohmann::ordered_json::parse(relaxed, nullptr, false);
    if (j.is_discarded()) return relaxed;
    if (!array) return j.dump();
    // The keys are dropped and the values kept in the order they stand: {"0": 5, "1": 7} becomes
    // [5,7].
    auto a = nlohmann::ordered_json::array();
    for (auto& [k, v] : j.items()) a.push_back(v);
    return a.dump();
}

// The class describes the source's cell, not the target field. It tells bson_value how the text is
// written, as with hex for a binary column.
Class column_class(const CopyPlan& plan, const CopyColumn& c) {
    return plan.source_dialect == Dialect::Mongo ? mock_data::class_of(pg_type_of_field(c.source_type))
                                                 : read_class(plan.source_dialect, c.source_type);
}

}  // namespace

// The trimmed type name picks the reading, and a name with no branch here ends as a string. The
// class matters only to int, long and binData. Errors quote the value but not its column, which
// row_document puts in front.
std::expected<Value, std::string> bson_value(std::string_view type_name, std::string_view text, Class cls) {
    const std::string_view type = trim(type_name);
    if (type == "int" || type == "long") {
        // A cell from a boolean column may be a word, so it is tried as one first and becomes 1 or
        // 0. Text that boolean_word doesn't know goes on to be read as a number.
        if (cls == Class::Boolean)
            if (auto b = boolean_word(text)) return Value::int32(*b ? 1 : 0);
        auto n = whole(text);
        if (!n) return std::unexpected(fill("{} isn't a whole number", quoted(text)));
        if (type == "long") return Value::int64(*n);
        // The range is checked before the narrowing cast below: 2147483648 is refused for an int
        // but fits a long.
        if (*n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::int32_t>::max())
            return std::unexpected(fill("{} is too big for an int", quoted(text)));
        return Value::int32(static_cast<std::int32_t>(*n));
    }
    if (type == "bool") {
        auto b = boolean_word(text);
        if (!b) return std::unexpected(fill("{} isn't true or false", quoted(text)));
        return Value::boolean(*b);
    }
    if (type == "date") {
        auto s = split_timestamp(text);
        std::optional<std::int64_t> ms;
        // A timestamp without a zone is taken as UTC: date 2024-01-02 and time 03:04:05 are joined
        // as 2024-01-02T03:04:05Z. A failed split and a failed parse both leave ms empty and share
        // one error.
        if (s) ms = mql::value::parse_date(fill("{}T{}{}", s->date, s->time, s->zone.value_or("Z")));
        if (!ms) return std::unexpected(fill("{} isn't a date", quoted(text)));
        return Value::date(*ms);
    }
    if (type == "double") {
        const std::string t(trim(text));
        double d = 0;
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
        // The number must use up the whole text: "1.5x" stops at the x and is refused, as is a
        // value out of a double's range.
        if (t.empty() || ec != std::errc() || p != t.data() + t.size())
            return std::unexpected(fill("{} isn't a number", quoted(text)));
        return Value::dbl(d);
    }
    if (type == "decimal") {
        const std::string t(trim(text));
        bson_decimal128_t d;
        // The conversion reads up to the first NUL, so a cell with one inside is refused;
        // otherwise only the part before it would be stored.
        if (t.empty() || t.contains('\0') || !bson_decimal128_from_string(t.c_str(), &d))
            return std::unexpected(fill("{} isn't a number", quoted(text)));
        // libbson reads text that is no number as NaN.
        bson_decimal128_t nan;
        bson_decimal128_from_string("NaN", &nan);
        // NaN is accepted only where the cell itself says so, in any letter case.
        if (d.high == nan.high && d.low == nan.low && ascii_lower(t) != "nan")
            return std::unexpected(fill("{} isn't a number", quoted(text)));
        return Value::decimal(d);
    }
    if (type == "object") {
        // One JSON value, read in the Extended JSON conventions.
        if (nlohmann::json::accept(text)) {
            std::string error;
            // The value is wrapped as field "v" because a document must be an object at the top,
            // while the cell may hold [1,2] or a plain number. The check above has to come first:
            // text such as 1, "w": 2 would otherwise slip in as a second field.
            if (auto d = Doc::from_json(fill("{\"v\": {}}", text), &error))
                if (auto v = d->get("v")) return *v;
        }
        // Text that is no JSON, or that the document parser refuses, is kept as a string instead
        // of failing the row.
        return Value::str(text);
    }
    if (type == "binData") {
        // Only a binary column's cell is hex text. Any other cell is stored byte for byte, so "4A"
        // from a text column stays two bytes but from a binary column becomes the single byte
        // 0x4A.
        if (cls != Class::Binary) {
            const auto* b = reinterpret_cast<const std::uint8_t*>(text.data());
            return Value::binary(BSON_SUBTYPE_BINARY, std::span(b, text.size()));
        }
        // An even length also keeps text[i + 1] in the loop below within the cell.
        if (text.size() % 2 != 0) return std::unexpected(fill("{} isn't binary data", quoted(text)));
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < text.size(); i += 2) {
            auto hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
            if (!hi || !lo) return std::unexpected(fill("{} isn't binary data", quoted(text)));
            bytes.push_back(static_cast<std::uint8_t>(*hi << 4 | *lo));
        }
        return Value::binary(BSON_SUBTYPE_BINARY, bytes);
    }
    return Value::str(text);
}

// Nothing stands for SQL NULL. Strings are built with their stored length, so a NUL inside doesn't
// cut them short.
std::optional<std::string> field_text(const bson_value_t& v) {
    switch (v.value_type) {
    case BSON_TYPE_DOUBLE: return mql::value::double_text(v.value.v_double);
    case BSON_TYPE_UTF8: return std::string(v.value.v_utf8.str, v.value.v_utf8.len);
    case BSON_TYPE_SYMBOL: return std::string(v.value.v_symbol.symbol, v.value.v_symbol.len);
    case BSON_TYPE_DOCUMENT: return compact(mql::bson::doc_of(v).relaxed_json(), false);
    case BSON_TYPE_ARRAY: return compact(mql::bson::doc_of(v).relaxed_json(), true);
    case BSON_TYPE_BOOL: return v.value.v_bool ? "true" : "false";
    case BSON_TYPE_NULL:
    case BSON_TYPE_UNDEFINED: return std::nullopt;
    case BSON_TYPE_INT32: return std::to_string(v.value.v_int32);
    case BSON_TYPE_INT64: return std::to_string(v.value.v_int64);
    case BSON_TYPE_TIMESTAMP:
        // The seconds are widened to 64 bits before becoming milliseconds, since 1700000000 * 1000
        // overflows 32 bits. The timestamp's increment is not carried over.
        return mql::value::date_text(static_cast<std::int64_t>(v.value.v_timestamp.timestamp) * 1000);
    case BSON_TYPE_BINARY: {
        static constexpr char digits[] = "0123456789ABCDEF";
        std::string out;
        // Two uppercase hex digits per byte, the form bson_value reads back for a binary column.
        for (std::uint32_t i = 0; i < v.value.v_binary.data_len; ++i) {
            out += digits[v.value.v_binary.data[i] >> 4];
            out += digits[v.value.v_binary.data[i] & 15];
        }
        return out;
    }
    case BSON_TYPE_OID: {
        // 24 hex digits and the closing NUL.
        char hex[25];
        bson_oid_to_string(&v.value.v_oid, hex);
        return std::string(hex);
    }
    case BSON_TYPE_DATE_TIME: return mql::value::date_text(v.value.v_datetime);
    case BSON_TYPE_DECIMAL128: {
        char buf[BSON_DECIMAL128_STRING];
        bson_decimal128_to_string(&v.value.v_decimal128, buf);
        return std::string(buf);
    }
    default: {
        std::string out;
        mql::value::write(out, v);
        return out;
    }
    }
}

// Cells pair with the inserted columns by position, so the row must come in that order. The first
// cell that can't be converted ends the row with an error naming its source column.
std::expected<Doc, std::string> CopyPlan::row_document(const std::vector<std::optional<std::string>>& row) const {
    auto cols = inserted();
    Doc doc;
    for (std::size_t i = 0; i < std::min(cols.size(), row.size()); ++i) {
        const CopyColumn& c = *cols[i];
        const std::string field(trim(c.target_name));
        if (!row[i]) {
            // A NULL cell is written as an explicit null, so the field is still there in the
            // document.
            doc.append(field, Value::null());
            continue;
        }
        auto v = bson_value(c.target_type, *row[i], column_class(*this, c));
        if (!v) return std::unexpected(fill("{}: {}", c.source_name, v.error()));
        doc.append(field, *v);
    }
    return doc;
}

// Gives one cell per inserted column, even for a field the document lacks, so positions stay
// aligned. A missing field and a null one both become NULL.
std::vector<std::optional<std::string>> CopyPlan::document_row(const Doc& document) const {
    std::vector<std::optional<std::string>> row;
    for (const auto* c : inserted()) {
        auto v = document.get(c->source_name);
        row.push_back(v ? field_text(v->raw()) : std::nullopt);
    }
    return row;
}

std::vector<MongoIndex> CopyPlan::mongo_indexes() const {
    std::vector<MongoIndex> out;
    const std::string target = target_trimmed();
    for (const auto& k : details.keys) {
        // A foreign key has no counterpart among a collection's indexes.
        if (k.kind == db::KeyKind::Foreign) continue;
        auto fields = mapped_all(k.columns);
        // A key whose columns can't all be mapped is dropped whole: a unique index over only some
        // of them would refuse rows the source allows.
        if (!fields) continue;
        if (k.kind == db::KeyKind::Unique) {
            out.push_back({object_name(k.name), std::move(*fields), true});
            continue;
        }
        // MongoDB already keeps a unique index on _id in a collection.
        if (fields->size() == 1 && fields->front() == "_id") continue;
        // A blank or SQLite-generated name is replaced by one built from the target: "orders"
        // gives orders_pkey.
        const bool unnamed = is_blank(k.name) || k.name.starts_with("sqlite_");
        out.push_back({unnamed ? fill("{}_pkey", target) : object_name(k.name), std::move(*fields), true});
    }
    // Only plain indexes depend on this option; the unique and primary keys above are added either
    // way.
    if (copy_indexes)
        for (auto& ix : index_specs()) {
            // MongoIndex has no place for a predicate, and a unique index without it would also
            // bind the rows it leaves out.
            if (!is_blank(ix.predicate)) continue;
            if (ix.columns.size() == 1 && ix.columns.front() == "_id") continue;
            out.push_back({std::move(ix.name), std::move(ix.columns), ix.unique});
        }
    return out;
}

// The statements follow the order of the copy itself: collection, rows, then indexes. The rows
// appear only as a script comment.
std::string CopyPlan::mongo_script() const {
    const std::string target = target_trimmed();
    std::string out = fill("db.createCollection({});\n", mql::lex::quote(target));
    if (copy_rows)
        out += fill("// The rows of {}, a document each, read a page at a time\n",
                    source_dialect.qualified(source_schema, source_table));
    const Dialect mongo = Dialect::Mongo;
    for (const auto& ix : mongo_indexes()) {
        std::vector<std::string> keys;
        for (const auto& f : ix.fields) keys.push_back(fill("{}: 1", mongo.quote_ident(f)));
        // Each {} is a placeholder and the braces around it are literal: fields a and b of a
        // unique index give, quoting aside, {a: 1, b: 1} and {unique: true, name: ...}.
        out += fill("{}.createIndex({{}}, {{}name: {}});\n", db::mongo::collection_ref(target), join(keys, ", "),
                    ix.unique ? "unique: true, " : "", mql::lex::quote(ix.name));
    }
    return out;
}

}  // namespace copy_table
