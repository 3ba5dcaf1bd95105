// The awaiting decoders: bounded values wait until they are wholly
// buffered, then decode from the buffer; the rest read as they arrive.
#include "tds/codec/column_data.h"

namespace tds::codec {
namespace column_data {

namespace {

// The size is asked for again after each wait, since the prefix has to arrive before it can tell
// the full length. A short-form value of 6 bytes needs 2, then 8. An invalid length keeps n at the
// prefix, so the loop ends and decode_buffered() returns the error.
Task<std::expected<ColumnData, Error>> when_buffered(ByteReader& r, const TypeInfo& ty) {
    for (;;) {
        std::size_t n = value_size(ty, {r.peek(), r.available()});
        if (n <= r.available()) break;
        TDS_TRY(ok, r.need(n));
    }
    co_return decode_buffered(r, ty);
}

}  // namespace

Task<std::expected<ColumnData, Error>> fixed_len(ByteReader& r, FixedLenType ty) {
    // info lives in this coroutine's frame, which outlasts the awaited call that refers to it.
    const TypeInfo info = ti::FixedLen{ty};
    co_return co_await when_buffered(r, info);
}

Task<std::expected<ColumnData, Error>> var_len(ByteReader& r, const VarLenContext& ctx) {
    const TypeInfo info = ti::VarLenSized{ctx};
    // What remains after this is the chunked form, the text-pointer types and sql_variant.
    if (bounded(info)) co_return co_await when_buffered(r, info);
    switch (ctx.type) {
    case VarLenType::BigVarBin:
    case VarLenType::BigBinary: {
        TDS_TRY(b, plp(r, ctx.len));
        if (!*b) co_return ColumnData::null(Kind::Binary);
        co_return ColumnData::of<Kind::Binary>(std::move(**b));
    }
    case VarLenType::Text: co_return co_await text(r, ctx.collation);
    // Passing no collation is what selects UTF-16 in text(), even if ctx holds one.
    case VarLenType::NText: co_return co_await text(r, std::nullopt);
    case VarLenType::Image: co_return co_await image(r);
    case VarLenType::SSVariant: co_return co_await sql_variant(r);
    // Character types in the chunked form.
    default: co_return co_await string(r, ctx.type, ctx.len, ctx.collation);
    }
}

}  // namespace column_data

Task<std::expected<ColumnData, Error>> ColumnData::decode(ByteReader& r, const TypeInfo& ty) {
    if (column_data::bounded(ty)) {
        // A value already buffered is decoded without starting another coroutine. If it is not,
        // nothing was consumed and the wait begins at its prefix.
        if (auto v = column_data::try_buffered(r, ty)) co_return std::move(*v);
        co_return co_await column_data::when_buffered(r, ty);
    }
    if (auto* v = std::get_if<ti::VarLenSized>(&ty)) co_return co_await column_data::var_len(r, v->ctx);
    if (auto* x = std::get_if<ti::Xml>(&ty)) {
        // XML text arrives as UTF-16. x->size selects the short or chunked form in plp(), and a
        // null string is turned into a null of kind Xml.
        TDS_TRY(s, column_data::string(r, VarLenType::Xml, x->size, std::nullopt));
        if (s->is_null()) co_return null(Kind::Xml);
        XmlData data{std::move(std::get<std::string>(s->value)), nullptr};
        if (x->schema) data.set_schema(x->schema);
        co_return of<Kind::Xml>(std::move(data));
    }
    // The remaining column type is always chunked: this declared length is above the short-form
    // limit in plp().
    TDS_TRY(b, column_data::plp(r, 0xFFFFFFFF));
    if (!*b) co_return null(Kind::Binary);
    co_return of<Kind::Binary>(std::move(**b));
}

}  // namespace tds::codec
