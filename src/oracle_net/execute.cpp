// Execute, fetch and close-cursors requests, written in one pass into one
// growing buffer.
#include "oracle_net/execute.h"

#include <algorithm>

#include "oracle_net/bind.h"
#include "oracle_net/types/pickle.h"
#include "overloaded.h"

namespace oracle_net {

namespace {

constexpr std::uint32_t kOptParse = 0x0001;
constexpr std::uint32_t kOptBind = 0x0008;
constexpr std::uint32_t kOptDefine = 0x0010;
constexpr std::uint32_t kOptExecute = 0x0020;
constexpr std::uint32_t kOptFetch = 0x0040;
constexpr std::uint32_t kOptPlsqlBinds = 0x0400;
constexpr std::uint32_t kOptNotPlsql = 0x8000;
constexpr std::uint64_t kLobContinuation = 0x2000000;
constexpr std::uint16_t kCharset = 873;

bool needs_parse(const Statement& s) { return s.cursor_id == 0 || s.kind == StatementKind::Ddl; }

std::uint8_t type_byte(OracleType t) { return static_cast<std::uint8_t>(t); }

std::uint8_t charset_form_of(OracleType t) {
    switch (t) {
        case OracleType::Varchar:
        case OracleType::Long:
        case OracleType::Char:
        case OracleType::Clob:
        case OracleType::Json: return 1;
        default: return 0;
    }
}

std::uint64_t continuation_of(OracleType t) {
    switch (t) {
        case OracleType::Clob:
        case OracleType::Blob:
        case OracleType::Json:
        case OracleType::Vector: return kLobContinuation;
        default: return 0;
    }
}

std::optional<std::string> json_text(const Json& j) {
    try {
        return j.dump();
    } catch (...) {
        return std::nullopt;
    }
}

std::size_t vector_size(const OracleVector& v) {
    if (std::holds_alternative<SparseVector>(v.v)) return 8 * static_cast<std::size_t>(v.dimensions());
    const auto& d = std::get<VectorData>(v.v);
    if (auto* b = std::get_if<VectorData::Binary>(&d.data)) return 64 * b->v.size();
    return 8 * d.size();
}

// The size a value needs at its position (the largest over the rows wins).
std::size_t value_size(const Value& v) {
    if (auto* s = std::get_if<std::string>(&v.v)) return s->size();
    if (auto* b = std::get_if<std::vector<std::uint8_t>>(&v.v)) return b->size();
    if (auto* j = std::get_if<Json>(&v.v)) {
        auto t = json_text(*j);
        return t ? t->size() : 100;
    }
    if (auto* x = std::get_if<OracleVector>(&v.v)) return vector_size(*x);
    return 0;
}

struct BindDesc {
    OracleType type = OracleType::Varchar;
    std::uint32_t size = 1;
    std::uint8_t csfrm = 0;
    std::uint64_t continuation = 0;
};

BindDesc describe_value(const Value& v, std::size_t max) {
    auto at_least = [&](std::size_t floor) { return static_cast<std::uint32_t>(std::max(max, floor)); };
    return std::visit(
        overloaded{
            [&](const Value::Null&) { return BindDesc{OracleType::Varchar, 1, 1, 0}; },
            [&](const std::string&) { return BindDesc{OracleType::Varchar, at_least(1), 1, 0}; },
            [&](const std::vector<std::uint8_t>&) { return BindDesc{OracleType::Raw, at_least(1), 0, 0}; },
            [&](std::int64_t) { return BindDesc{OracleType::Number, 22, 0, 0}; },
            [&](const OracleNumber&) { return BindDesc{OracleType::Number, 22, 0, 0}; },
            [&](double) { return BindDesc{OracleType::BinaryDouble, 8, 0, 0}; },
            [&](const OracleDate&) { return BindDesc{OracleType::Date, 7, 0, 0}; },
            [&](const OracleTimestamp&) { return BindDesc{OracleType::Timestamp, 13, 0, 0}; },
            [&](const RowId&) { return BindDesc{OracleType::Varchar, 18, 1, 0}; },
            [&](bool) { return BindDesc{OracleType::Boolean, 1, 0, 0}; },
            [&](const LobValue& l) {
                // The size is the locator slot's, whatever the LOB's length.
                if (auto* loc = std::get_if<LobValue::Locator>(&l.v)) {
                    auto t = loc->locator.oracle_type;
                    return BindDesc{t, 112, std::uint8_t(t == OracleType::Blob ? 0 : 1), kLobContinuation};
                }
                return BindDesc{OracleType::Clob, 112, 1, kLobContinuation};
            },
            [&](const Json&) { return BindDesc{OracleType::Json, at_least(100), 1, kLobContinuation}; },
            [&](const OracleVector&) { return BindDesc{OracleType::Vector, at_least(100), 0, kLobContinuation}; },
            [&](const RefCursor&) { return BindDesc{OracleType::Cursor, 0, 0, 0}; },
            [&](const DbObject&) { return BindDesc{OracleType::Object, 0, 0, 0}; },
        },
        v.v);
}

const Value* attribute(const Value& v, std::string_view name) {
    auto* o = std::get_if<DbObject>(&v.v);
    return o ? o->get(name) : nullptr;
}

std::optional<std::vector<std::uint8_t>> type_oid(const Value& v) {
    const Value* oid = attribute(v, "_type_oid");
    if (!oid) return std::nullopt;
    if (auto* s = std::get_if<std::string>(&oid->v)) return std::vector<std::uint8_t>(s->begin(), s->end());
    if (auto* b = std::get_if<std::vector<std::uint8_t>>(&oid->v)) return *b;
    return std::nullopt;
}

Result<void> write_bind_param(WriteBuffer& w, const BindDesc& d, const Value& first, std::uint8_t fv) {
    ORA_CHECK(w.write_u8(type_byte(d.type)));
    ORA_CHECK(w.write_u8(1));
    ORA_CHECK(w.write_u8(0));
    ORA_CHECK(w.write_u8(0));
    ORA_CHECK(w.write_ub4(d.size));
    ORA_CHECK(w.write_ub4(0));
    ORA_CHECK(w.write_ub8(d.continuation));
    if (d.type == OracleType::Object) {
        if (auto oid = type_oid(first)) {
            ORA_CHECK(w.write_ub4(static_cast<std::uint32_t>(oid->size())));
            ORA_CHECK(w.write_bytes_with_length(std::span<const std::uint8_t>(*oid)));
            ORA_CHECK(w.write_ub4(0));
        } else {
            ORA_CHECK(w.write_ub4(0));
            ORA_CHECK(w.write_ub4(0));
        }
    } else {
        ORA_CHECK(w.write_ub4(0));
        ORA_CHECK(w.write_ub2(0));
    }
    ORA_CHECK(w.write_ub2(d.csfrm == 1 ? kCharset : 0));
    ORA_CHECK(w.write_u8(d.csfrm));
    ORA_CHECK(w.write_ub4(0));
    if (fv >= 8) ORA_CHECK(w.write_ub4(0));
    return {};
}

// JSON and VECTOR images travel behind a locator header.
Result<void> write_locator_image(WriteBuffer& w, std::span<const std::uint8_t> image) {
    auto n = static_cast<std::uint64_t>(image.size());
    ORA_CHECK(w.write_ub4(40));
    ORA_CHECK(w.write_u8(40));
    ORA_CHECK(w.write_u16_be(38));
    ORA_CHECK(w.write_u16_be(4));
    ORA_CHECK(w.write_u8(97));
    ORA_CHECK(w.write_u8(8));
    ORA_CHECK(w.write_u16_be(0));
    ORA_CHECK(w.write_u16_be(1));
    ORA_CHECK(w.write_u64_be(n));
    for (int i = 0; i < 3; ++i) ORA_CHECK(w.write_u16_be(0));
    ORA_CHECK(w.write_u64_be(0));
    ORA_CHECK(w.write_u64_be(0));
    if (n <= 253) {
        ORA_CHECK(w.write_u8(static_cast<std::uint8_t>(n)));
    } else if (n <= 65535) {
        ORA_CHECK(w.write_u8(254));
        ORA_CHECK(w.write_u16_be(static_cast<std::uint16_t>(n)));
    } else {
        ORA_CHECK(w.write_u8(255));
        ORA_CHECK(w.write_u32_be(static_cast<std::uint32_t>(n)));
    }
    return w.write_bytes(image);
}

Result<void> write_object(WriteBuffer& w, const DbObject& o, const Value& v) {
    if (o.values.empty()) {
        for (int i = 0; i < 3; ++i) ORA_CHECK(w.write_ub4(0));
        ORA_CHECK(w.write_ub2(0));
        ORA_CHECK(w.write_ub4(0));
        return w.write_ub4(1);
    }
    auto oid = type_oid(v);
    if (!oid) return std::unexpected(Error::Protocol{"Collection missing type OID for IN binding"});
    std::vector<std::uint8_t> desc{0x00, 0x22, 0x02, 0x08};
    desc.insert(desc.end(), oid->begin(), oid->end());
    desc.insert(desc.end(), 12, 0);
    desc.insert(desc.end(), {0x00, 0x01, 0x00, 0x01});
    auto text = [&](std::string_view name) {
        const Value* a = o.get(name);
        auto* s = a ? std::get_if<std::string>(&a->v) : nullptr;
        return s ? *s : std::string();
    };
    OracleType element = OracleType::Varchar;
    if (const Value* e = o.get("_element_type")) {
        if (auto* n = std::get_if<std::int64_t>(&e->v); n && *n >= 0 && *n <= 255)
            if (auto t = oracle_type_from(static_cast<std::uint8_t>(*n))) element = *t;
    }
    CollectionType kind = CollectionType::Varray;
    if (const Value* c = o.get("_collection_type")) {
        if (auto* n = std::get_if<std::int64_t>(&c->v)) {
            if (*n == 1) kind = CollectionType::IndexBy;
            if (*n == 2) kind = CollectionType::NestedTable;
        }
    }
    auto type = DbObjectType::collection(text("_type_schema"), text("_type_name"), kind, element);
    ORA_TRY(image, encode_collection(o, type));
    ORA_CHECK(w.write_ub4(static_cast<std::uint32_t>(desc.size())));
    ORA_CHECK(w.write_bytes_with_length(std::span<const std::uint8_t>(desc)));
    for (int i = 0; i < 3; ++i) ORA_CHECK(w.write_ub4(0));
    ORA_CHECK(w.write_ub4(static_cast<std::uint32_t>(image.size())));
    ORA_CHECK(w.write_ub4(1));
    return w.write_bytes_with_length(std::span<const std::uint8_t>(image));
}

Result<void> write_short(WriteBuffer& w, std::span<const std::uint8_t> b) {
    ORA_CHECK(w.write_u8(static_cast<std::uint8_t>(b.size())));
    return w.write_bytes(b);
}

Result<void> write_column_defines(WriteBuffer& w, const Statement& s, std::uint8_t fv) {
    for (const auto& c : s.columns) {
        OracleType t = c.oracle_type;
        std::uint32_t size = c.buffer_size;
        std::uint64_t cont = 0;
        std::uint32_t prefetch = 0;
        switch (t) {
            case OracleType::Rowid:
            case OracleType::Urowid:
                t = OracleType::Varchar;
                size = 4000;
                break;
            case OracleType::Clob:
            case OracleType::Blob: cont = kLobContinuation; break;
            case OracleType::Json:
            case OracleType::Vector:
                size = 1000000;
                cont = kLobContinuation;
                prefetch = 1000000;
                break;
            default: break;
        }
        ORA_CHECK(w.write_u8(type_byte(t)));
        ORA_CHECK(w.write_u8(1));
        ORA_CHECK(w.write_u8(0));
        ORA_CHECK(w.write_u8(0));
        ORA_CHECK(w.write_ub4(size));
        ORA_CHECK(w.write_ub4(0));
        ORA_CHECK(w.write_ub8(cont));
        ORA_CHECK(w.write_ub4(0));
        ORA_CHECK(w.write_ub2(0));
        ORA_CHECK(w.write_ub2(c.csfrm != 0 ? kCharset : 0));
        ORA_CHECK(w.write_u8(c.csfrm));
        ORA_CHECK(w.write_ub4(prefetch));
        if (fv >= 8) ORA_CHECK(w.write_ub4(0));
    }
    return {};
}

Result<void> write_rows(WriteBuffer& w, const std::vector<std::vector<Value>>& rows) {
    for (const auto& row : rows) {
        ORA_CHECK(w.write_u8(7));
        for (const auto& v : row) ORA_CHECK(write_bind_value(w, v));
    }
    return {};
}

}  // namespace

Result<void> write_bind_value(WriteBuffer& w, const Value& value) {
    return std::visit(
        overloaded{
            [&](const Value::Null&) { return w.write_u8(0); },
            [&](const std::string& s) -> Result<void> {
                if (s.empty()) return w.write_u8(0);
                return w.write_bytes_with_length(
                    std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
            },
            [&](const std::vector<std::uint8_t>& b) -> Result<void> {
                if (b.empty()) return w.write_u8(0);
                return w.write_bytes_with_length(std::span<const std::uint8_t>(b));
            },
            [&](std::int64_t i) -> Result<void> {
                ORA_TRY(image, encode_oracle_number(std::to_string(i)));
                return write_short(w, image);
            },
            [&](const OracleNumber& n) -> Result<void> {
                ORA_TRY(image, encode_oracle_number(n.value));
                return write_short(w, image);
            },
            [&](double f) { return write_short(w, encode_binary_double(f)); },
            [&](const OracleDate& d) { return write_short(w, encode_oracle_date(d)); },
            [&](const OracleTimestamp& t) { return write_short(w, encode_oracle_timestamp(t)); },
            [&](const RowId& r) -> Result<void> {
                auto text = r.to_string();
                if (!text) return w.write_u8(0);
                return write_short(w, std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
            },
            // A well-formed two-byte image whose last byte is the value, as
            // the decoder reads BOOLEAN.
            [&](bool b) -> Result<void> {
                const std::uint8_t image[] = {1, std::uint8_t(b ? 1 : 0)};
                return write_short(w, image);
            },
            [&](const LobValue& l) -> Result<void> {
                auto* loc = std::get_if<LobValue::Locator>(&l.v);
                if (!loc) return w.write_u8(0);
                ORA_CHECK(w.write_ub4(static_cast<std::uint32_t>(loc->locator.locator.size())));
                return w.write_bytes_with_length(loc->locator.locator.span());
            },
            // A value that cannot be encoded fails the request: sending NULL
            // would store something else than the caller gave.
            [&](const Json& j) -> Result<void> {
                ORA_TRY(image, OsonEncoder::encode(j));
                return write_locator_image(w, image);
            },
            [&](const OracleVector& v) { return write_locator_image(w, encode_vector(v)); },
            [&](const RefCursor& c) -> Result<void> {
                if (c.cursor_id == 0) {
                    ORA_CHECK(w.write_u8(1));
                    return w.write_u8(0);
                }
                ORA_CHECK(w.write_ub4(1));
                return w.write_ub4(c.cursor_id);
            },
            [&](const DbObject& o) { return write_object(w, o, value); },
        },
        value.v);
}

BindMetadata bind_metadata_for(const BindParam& param, const Value& value) {
    BindMetadata m{param.max_size, param.oracle_type};
    if (m.max_size != 0) return m;
    m.max_size = std::visit(
        overloaded{
            [](const std::string& s) { return static_cast<std::uint32_t>(std::max<std::size_t>(s.size(), 1)); },
            [](const std::vector<std::uint8_t>& b) {
                return static_cast<std::uint32_t>(std::max<std::size_t>(b.size(), 1));
            },
            [](std::int64_t) { return 22u; },
            [](const OracleNumber&) { return 22u; },
            [](double) { return 8u; },
            [](const OracleDate&) { return 7u; },
            [](const OracleTimestamp&) { return 13u; },
            [](const RowId&) { return 18u; },
            [](bool) { return 1u; },
            [](const auto&) { return 100u; },
        },
        value.v);
    return m;
}

ExecuteMessage::ExecuteMessage(const Statement& s, ExecuteOptions o) : statement(&s), options(o) {
    bool reuse = s.cursor_id != 0 && s.executed && !s.sql.empty() && s.kind != StatementKind::Ddl &&
                 !s.requires_define;
    if (!reuse)
        function_code = kFunctionExecute;
    else if (s.kind == StatementKind::Query && o.prefetch_rows != 0)
        function_code = kFunctionReexecuteFetch;
    else
        function_code = kFunctionReexecute;
}

Result<void> ExecuteMessage::write(WriteBuffer& w, const Capabilities& caps) const {
    const Statement& s = *statement;
    const std::uint8_t fv = caps.field_version;
    bool has_values = !bind_rows.empty() && !bind_rows.front().empty();
    ORA_CHECK(w.write_u8(3));
    ORA_CHECK(w.write_u8(function_code));
    ORA_CHECK(w.write_u8(sequence));
    if (fv >= 18) ORA_CHECK(w.write_ub8(0));

    if (function_code != kFunctionExecute) {
        bool fetch = function_code == kFunctionReexecuteFetch;
        ORA_CHECK(w.write_ub4(s.cursor_id));
        ORA_CHECK(w.write_ub4(fetch ? options.prefetch_rows : options.executions));
        ORA_CHECK(w.write_ub4(fetch ? 32 : 0));
        ORA_CHECK(w.write_ub4(0));
        if (has_values) ORA_CHECK(write_rows(w, bind_rows));
        return {};
    }

    bool parse = needs_parse(s);
    bool query = s.kind == StatementKind::Query;
    bool plsql = s.kind == StatementKind::PlSql;
    std::uint32_t binds = 0;
    if (!s.requires_define) {
        if (!s.binds.empty())
            binds = static_cast<std::uint32_t>(s.binds.size());
        else if (!bind_rows.empty())
            binds = static_cast<std::uint32_t>(bind_rows.front().size());
    }
    std::uint32_t opts = 0;
    if (parse) opts |= kOptParse;
    if (s.requires_define) {
        opts |= kOptDefine;
    } else {
        if (binds != 0) opts |= kOptBind;
        if (!s.sql.empty() && options.execute) opts |= kOptExecute;
    }
    if (options.fetch && options.prefetch_rows != 0 && !s.no_prefetch) opts |= kOptFetch;
    if (plsql && binds != 0) opts |= kOptPlsqlBinds;
    if (!plsql) opts |= kOptNotPlsql;

    ORA_CHECK(w.write_ub4(opts));
    ORA_CHECK(w.write_ub4(s.cursor_id));
    ORA_CHECK(w.write_u8(parse ? 1 : 0));
    ORA_CHECK(w.write_ub4(parse ? static_cast<std::uint32_t>(s.sql_bytes.size()) : 0));
    ORA_CHECK(w.write_u8(1));
    ORA_CHECK(w.write_ub4(13));
    ORA_CHECK(w.write_u8(0));
    ORA_CHECK(w.write_u8(0));
    ORA_CHECK(w.write_ub4(0));
    ORA_CHECK(w.write_ub4(query ? options.prefetch_rows : options.executions));
    ORA_CHECK(w.write_ub4(0x7FFFFFFF));
    ORA_CHECK(w.write_u8(binds ? 1 : 0));
    ORA_CHECK(w.write_ub4(binds));
    for (int i = 0; i < 5; ++i) ORA_CHECK(w.write_u8(0));
    ORA_CHECK(w.write_u8(s.requires_define ? 1 : 0));
    ORA_CHECK(w.write_ub4(s.requires_define ? static_cast<std::uint32_t>(s.columns.size()) : 0));
    ORA_CHECK(w.write_ub4(0));
    ORA_CHECK(w.write_u8(0));
    ORA_CHECK(w.write_u8(1));
    ORA_CHECK(w.write_u8(0));
    ORA_CHECK(w.write_ub4(0));
    ORA_CHECK(w.write_u8(0));
    ORA_CHECK(w.write_ub4(0));
    ORA_CHECK(w.write_ub4(0));
    ORA_CHECK(w.write_u8(0));
    ORA_CHECK(w.write_ub4(0));
    ORA_CHECK(w.write_u8(0));
    if (fv >= 8) {
        ORA_CHECK(w.write_u8(0));
        ORA_CHECK(w.write_ub4(0));
        ORA_CHECK(w.write_u8(0));
        ORA_CHECK(w.write_ub4(0));
        ORA_CHECK(w.write_u8(0));
        if (fv >= 9) {
            ORA_CHECK(w.write_u8(0));
            ORA_CHECK(w.write_ub4(0));
        }
    }
    if (parse) {
        ORA_CHECK(w.write_bytes_with_length(std::span<const std::uint8_t>(s.sql_bytes)));
        ORA_CHECK(w.write_ub4(1));
    } else {
        ORA_CHECK(w.write_ub4(0));
    }
    std::uint32_t second = !s.requires_define && !s.sql.empty() ? 0x8000 : 0;
    const std::uint32_t entries[12] = {query ? (s.cursor_id != 0 ? options.prefetch_rows : 0) : options.executions,
                                       0, 0, 0, 0, 0, query ? 1u : 0u, 0, second, 0, 0, 0};
    for (auto e : entries) ORA_CHECK(w.write_ub4(e));

    if (s.requires_define) return write_column_defines(w, s, fv);
    if (!has_values) return {};
    const auto& first = bind_rows.front();
    for (std::size_t i = 0; i < first.size(); ++i) {
        BindDesc d;
        if (bind_metadata && i < bind_metadata->size()) {
            const auto& m = (*bind_metadata)[i];
            d = BindDesc{m.oracle_type, m.max_size, charset_form_of(m.oracle_type), continuation_of(m.oracle_type)};
        } else {
            std::size_t max = 0;
            for (const auto& row : bind_rows)
                if (i < row.size()) max = std::max(max, value_size(row[i]));
            d = describe_value(first[i], max);
        }
        ORA_CHECK(write_bind_param(w, d, first[i], fv));
    }
    return write_rows(w, bind_rows);
}

Result<Bytes> ExecuteMessage::build_request_with_sdu(const Capabilities& caps, bool large_sdu) const {
    return data_request(large_sdu, [&](WriteBuffer& w) { return write(w, caps); });
}

Result<void> FetchMessage::write(WriteBuffer& w, const Capabilities& caps) const {
    ORA_CHECK(w.write_u8(3));
    ORA_CHECK(w.write_u8(5));
    ORA_CHECK(w.write_u8(0));
    if (caps.field_version >= 18) ORA_CHECK(w.write_u8(0));
    ORA_CHECK(w.write_ub4(cursor_id));
    ORA_CHECK(w.write_ub4(num_rows));
    if (scroll_operation != 0) {
        ORA_CHECK(w.write_ub4(scroll_operation));
        ORA_CHECK(w.write_ub4(scroll_offset));
    }
    return {};
}

Result<Bytes> FetchMessage::build_request_with_sdu(const Capabilities& caps, bool large_sdu) const {
    return data_request(large_sdu, [&](WriteBuffer& w) { return write(w, caps); });
}

Result<void> write_close_cursors(WriteBuffer& w, std::span<const std::uint16_t> ids, std::uint8_t sequence,
                                 const Capabilities& caps) {
    ORA_CHECK(w.write_u8(17));
    ORA_CHECK(w.write_u8(105));
    ORA_CHECK(w.write_u8(sequence));
    if (caps.field_version >= 18) ORA_CHECK(w.write_ub8(0));
    ORA_CHECK(w.write_u8(1));
    ORA_CHECK(w.write_ub4(static_cast<std::uint32_t>(ids.size())));
    for (auto id : ids) ORA_CHECK(w.write_ub4(id));
    return {};
}

}  // namespace oracle_net
