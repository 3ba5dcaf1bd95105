// libbson handles: every Value owns its bytes through bson_value_copy and
// bson_value_destroy, every Doc owns a heap bson_t.
#include "mql/bson.h"

#include <cstring>

#include "db/bson_library.h"

namespace mql::bson {

namespace {

// Clears the whole union as well as the type, so pointers start as null and lengths as 0. A null
// value owns no memory, which makes it the state to start from and to leave behind after a move.
bson_value_t make(bson_type_t t) {
    bson_value_t v;
    std::memset(&v, 0, sizeof v);
    v.value_type = t;
    return v;
}

// Deep copy of a value that points at caller memory.
Value own(const bson_value_t& borrowed) { return Value::from(borrowed); }

}  // namespace

Value::Value() : v_(make(BSON_TYPE_NULL)) {}
// bson_value_copy writes over its target without freeing it, which suits a constructor, where v_
// holds nothing yet.
Value::Value(const Value& o) { bson_value_copy(&o.v_, &v_); }
// Takes over the pointers as they are, then resets the source to null so that its destructor
// doesn't free the same memory.
Value::Value(Value&& o) noexcept : v_(o.v_) { o.v_ = make(BSON_TYPE_NULL); }
Value& Value::operator=(const Value& o) {
    if (this != &o) {
        // Since the copy frees nothing in its target, the old value is destroyed by hand, and only
        // after the new one is complete.
        bson_value_t copy;
        bson_value_copy(&o.v_, &copy);
        bson_value_destroy(&v_);
        v_ = copy;
    }
    return *this;
}
Value& Value::operator=(Value&& o) noexcept {
    if (this != &o) {
        bson_value_destroy(&v_);
        v_ = o.v_;
        o.v_ = make(BSON_TYPE_NULL);
    }
    return *this;
}
Value::~Value() { bson_value_destroy(&v_); }

// The fresh out is null and owns nothing, so copying over it leaks nothing. The result no longer
// depends on the caller's bytes.
Value Value::from(const bson_value_t& v) {
    Value out;
    bson_value_copy(&v, &out.v_);
    return out;
}

// Scalars like this one are stored inside the union itself, so setting the type and the field is
// enough and no deep copy is needed.
Value Value::dbl(double d) {
    Value out;
    out.v_.value_type = BSON_TYPE_DOUBLE;
    out.v_.value.v_double = d;
    return out;
}

// Builds a value that points into the local buf and returns a deep copy, made before buf goes
// away. The length travels with the bytes, so a NUL inside the text is kept. The last branch is
// for code, the only other type passed by the callers below.
static Value text_value(bson_type_t t, std::string_view s) {
    bson_value_t v = make(t);
    // bson_value_copy copies len bytes plus a terminator it adds itself.
    std::string buf(s);
    if (t == BSON_TYPE_UTF8) {
        v.value.v_utf8.str = buf.data();
        v.value.v_utf8.len = static_cast<std::uint32_t>(buf.size());
    } else if (t == BSON_TYPE_SYMBOL) {
        v.value.v_symbol.symbol = buf.data();
        v.value.v_symbol.len = static_cast<std::uint32_t>(buf.size());
    } else {
        v.value.v_code.code = buf.data();
        v.value.v_code.code_len = static_cast<std::uint32_t>(buf.size());
    }
    return own(v);
}

Value Value::str(std::string_view s) { return text_value(BSON_TYPE_UTF8, s); }
Value Value::symbol(std::string_view s) { return text_value(BSON_TYPE_SYMBOL, s); }
Value Value::code(std::string_view s) { return text_value(BSON_TYPE_CODE, s); }

Value Value::int32(std::int32_t i) {
    Value out;
    out.v_.value_type = BSON_TYPE_INT32;
    out.v_.value.v_int32 = i;
    return out;
}
Value Value::int64(std::int64_t i) {
    Value out;
    out.v_.value_type = BSON_TYPE_INT64;
    out.v_.value.v_int64 = i;
    return out;
}
Value Value::boolean(bool b) {
    Value out;
    out.v_.value_type = BSON_TYPE_BOOL;
    out.v_.value.v_bool = b;
    return out;
}
Value Value::null() { return Value(); }
Value Value::undefined() {
    Value out;
    out.v_.value_type = BSON_TYPE_UNDEFINED;
    return out;
}
Value Value::min_key() {
    Value out;
    out.v_.value_type = BSON_TYPE_MINKEY;
    return out;
}
Value Value::max_key() {
    Value out;
    out.v_.value_type = BSON_TYPE_MAXKEY;
    return out;
}
// Milliseconds since the start of 1970 in UTC, negative before it: 86400000 is 2 January 1970.
Value Value::date(std::int64_t ms) {
    Value out;
    out.v_.value_type = BSON_TYPE_DATE_TIME;
    out.v_.value.v_datetime = ms;
    return out;
}
Value Value::oid(const bson_oid_t& oid) {
    Value out;
    out.v_.value_type = BSON_TYPE_OID;
    bson_oid_copy(&oid, &out.v_.value.v_oid);
    return out;
}
Value Value::regex(std::string_view pattern, std::string_view options) {
    // The regex fields have no lengths and are read up to a NUL, which a string_view needn't have
    // at its end; the two strings supply it. A pattern with a NUL inside would end there.
    std::string p(pattern), o(options);
    bson_value_t v = make(BSON_TYPE_REGEX);
    v.value.v_regex.regex = p.data();
    v.value.v_regex.options = o.data();
    return own(v);
}
Value Value::timestamp(std::uint32_t time, std::uint32_t increment) {
    Value out;
    out.v_.value_type = BSON_TYPE_TIMESTAMP;
    out.v_.value.v_timestamp.timestamp = time;
    out.v_.value.v_timestamp.increment = increment;
    return out;
}
Value Value::binary(std::uint8_t subtype, std::span<const std::uint8_t> bytes) {
    bson_value_t v = make(BSON_TYPE_BINARY);
    v.value.v_binary.subtype = static_cast<bson_subtype_t>(subtype);
    // The cast only satisfies the field's type: own() reads the bytes and copies them.
    v.value.v_binary.data = const_cast<std::uint8_t*>(bytes.data());
    v.value.v_binary.data_len = static_cast<std::uint32_t>(bytes.size());
    return own(v);
}
Value Value::decimal(const bson_decimal128_t& d) {
    Value out;
    out.v_.value_type = BSON_TYPE_DECIMAL128;
    out.v_.value.v_decimal128 = d;
    return out;
}
// Documents and arrays have the same bytes in BSON and differ only in the type. The keys "0", "1"
// and so on of an array are up to whoever filled the Doc.
static Value doc_value(bson_type_t t, const Doc& d) {
    bson_value_t v = make(t);
    v.value.v_doc.data = const_cast<std::uint8_t*>(bson_get_data(d.get()));
    v.value.v_doc.data_len = d.get()->len;
    return own(v);
}
Value Value::document(const Doc& d) { return doc_value(BSON_TYPE_DOCUMENT, d); }
Value Value::array(const Doc& d) { return doc_value(BSON_TYPE_ARRAY, d); }

Doc Value::doc() const { return doc_of(v_); }

// The view points into this value's own memory and ends with it, or with the next assignment to
// it. Types without text give an empty view, just as an empty string does.
std::string_view Value::string() const {
    switch (v_.value_type) {
    case BSON_TYPE_UTF8: return {v_.value.v_utf8.str, v_.value.v_utf8.len};
    case BSON_TYPE_SYMBOL: return {v_.value.v_symbol.symbol, v_.value.v_symbol.len};
    case BSON_TYPE_CODE: return {v_.value.v_code.code, v_.value.v_code.code_len};
    case BSON_TYPE_CODEWSCOPE: return {v_.value.v_codewscope.code, v_.value.v_codewscope.code_len};
    default: return {};
    }
}

Doc::Doc() : b_(bson_new()) {}
Doc::Doc(const bson_t* src) : b_(bson_copy(src)) {}
Doc Doc::from_data(const std::uint8_t* data, std::size_t len) {
    Doc d;
    bson_t view;
    // view only borrows the caller's bytes, hence the copy. If libbson refuses the data, for
    // instance because its stored length differs from len, the result stays the empty document.
    if (bson_init_static(&view, data, len)) {
        bson_destroy(d.b_);
        d.b_ = bson_copy(&view);
    }
    return d;
}
std::optional<Doc> Doc::from_json(std::string_view json, std::string* error) {
    // Asked before the parser is called, so a library problem is reported as the error text. error
    // may be null in both failing paths.
    if (auto why = db::bson::library_error()) {
        if (error) *error = *why;
        return std::nullopt;
    }
    bson_error_t err;
    bson_t* b = bson_new_from_json(reinterpret_cast<const std::uint8_t*>(json.data()), static_cast<ssize_t>(json.size()), &err);
    if (!b) {
        if (error) *error = err.message;
        return std::nullopt;
    }
    Doc d;
    // The parsed document is already on the heap, so d gives up its empty one and takes ownership
    // without a copy.
    bson_destroy(d.b_);
    d.b_ = b;
    return d;
}
Doc::Doc(const Doc& o) : b_(bson_copy(o.b_)) {}
// The source gets a new empty document, not null, because the other methods use b_ without testing
// it.
Doc::Doc(Doc&& o) noexcept : b_(o.b_) { o.b_ = bson_new(); }
Doc& Doc::operator=(const Doc& o) {
    if (this != &o) {
        bson_t* c = bson_copy(o.b_);
        bson_destroy(b_);
        b_ = c;
    }
    return *this;
}
Doc& Doc::operator=(Doc&& o) noexcept {
    // The swap keeps both sides valid: the old document moves to o and is freed with it, and
    // moving a Doc to itself changes nothing.
    std::swap(b_, o.b_);
    return *this;
}
Doc::~Doc() { bson_destroy(b_); }

namespace {

// BSON stores integers with the lowest byte first, and the shifts do so on any machine: 258
// becomes 02 01 00 00.
void put_i32(std::string& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

// Appends one element written by hand: its type byte, key and body bytes.
bool append_element(bson_t* b, bson_type_t type, std::string_view key, std::string_view body) {
    std::string el;
    el.push_back(static_cast<char>(type));
    el.append(key).push_back('\0');
    el += body;
    std::string bytes;
    // The length counts its own 4 bytes and the closing zero. Key "r" with the pattern "a" and
    // option "g" makes an element of 1 + 2 + 4 = 7 bytes, so 12 in all.
    put_i32(bytes, static_cast<std::uint32_t>(4 + el.size() + 1));
    bytes += el;
    bytes.push_back('\0');
    bson_t one;
    if (!bson_init_static(&one, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())) return false;
    return bson_concat(b, &one);
}

// A BSON string body: its length with the terminator, the bytes, the terminator.
std::string string_body(std::string_view s) {
    std::string out;
    put_i32(out, static_cast<std::uint32_t>(s.size() + 1));
    out += s;
    out.push_back('\0');
    return out;
}

}  // namespace

bool Doc::append(std::string_view key, const Value& v) {
    // Keys are stored up to a NUL, so one inside the key would end it early and its rest would be
    // read as the value. Duplicate keys aren't looked for: a second element is added.
    if (key.find('\0') != std::string_view::npos) return false;
    const bson_value_t& r = v.raw();
    switch (v.type()) {
    case BSON_TYPE_REGEX: {
        // libbson drops option letters it doesn't know ("g"); the shell keeps
        // them, so the element is written by hand.
        std::string body(r.value.v_regex.regex);
        body.push_back('\0');
        body += r.value.v_regex.options;
        body.push_back('\0');
        return append_element(b_, BSON_TYPE_REGEX, key, body);
    }
    // libbson appends code as a C string, which would cut it at an embedded
    // NUL; written with its length, as BSON stores it, it stays whole.
    case BSON_TYPE_CODE:
        return append_element(b_, BSON_TYPE_CODE, key, string_body({r.value.v_code.code, r.value.v_code.code_len}));
    case BSON_TYPE_CODEWSCOPE: {
        std::string code = string_body({r.value.v_codewscope.code, r.value.v_codewscope.code_len});
        std::string body;
        // Unlike a string's length, this one includes its own 4 bytes: the code "x" takes 6 and an
        // empty scope 5, which gives 15.
        put_i32(body, static_cast<std::uint32_t>(4 + code.size() + r.value.v_codewscope.scope_len));
        body += code;
        body.append(reinterpret_cast<const char*>(r.value.v_codewscope.scope_data), r.value.v_codewscope.scope_len);
        return append_element(b_, BSON_TYPE_CODEWSCOPE, key, body);
    }
    default:
        // The size is passed along because the key's view needn't end in a NUL.
        return bson_append_value(b_, key.data(), static_cast<int>(key.size()), &r);
    }
}

std::size_t Doc::count() const { return bson_count_keys(b_); }

std::optional<Value> Doc::get(std::string_view key) const {
    std::optional<Value> out;
    each([&](std::string_view k, const bson_value_t& v) {
        // The test on out keeps the first of several equal keys. The value is copied, so it stays
        // valid after the document changes.
        if (!out && k == key) out = Value::from(v);
    });
    return out;
}

std::string Doc::relaxed_json() const {
    std::size_t len = 0;
    char* s = bson_as_relaxed_extended_json(b_, &len);
    // A failed conversion gives a null pointer and so an empty string. The text is copied before
    // bson_free, which accepts null.
    std::string out = s ? std::string(s, len) : std::string();
    bson_free(s);
    return out;
}

Doc doc_of(const bson_value_t& v) {
    // Any other type gives an empty document, so a caller who must tell the two apart has to check
    // the type first.
    if (v.value_type != BSON_TYPE_DOCUMENT && v.value_type != BSON_TYPE_ARRAY) return Doc();
    return Doc::from_data(v.value.v_doc.data, v.value.v_doc.data_len);
}

}  // namespace mql::bson
