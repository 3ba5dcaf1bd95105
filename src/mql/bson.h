// Owning C++ handles over libbson's value and document types, so values can
// live in containers and results without manual destroy calls.
#pragma once
#include <bson/bson.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mql::bson {

class Doc;

// One BSON value of any of the 21 types; copies are deep.
class Value {
public:
    Value();  // null
    Value(const Value& o);
    Value(Value&& o) noexcept;
    Value& operator=(const Value& o);
    Value& operator=(Value&& o) noexcept;
    ~Value();

    static Value from(const bson_value_t& v);  // deep copy
    static Value dbl(double d);
    static Value str(std::string_view s);
    static Value symbol(std::string_view s);
    static Value code(std::string_view s);
    static Value int32(std::int32_t i);
    static Value int64(std::int64_t i);
    static Value boolean(bool b);
    static Value null();
    static Value undefined();
    static Value min_key();
    static Value max_key();
    static Value date(std::int64_t ms);
    static Value oid(const bson_oid_t& oid);
    static Value regex(std::string_view pattern, std::string_view options);
    static Value timestamp(std::uint32_t time, std::uint32_t increment);
    static Value binary(std::uint8_t subtype, std::span<const std::uint8_t> bytes);
    static Value decimal(const bson_decimal128_t& d);
    static Value document(const Doc& d);
    static Value array(const Doc& d);

    bson_type_t type() const { return v_.value_type; }
    const bson_value_t& raw() const { return v_; }
    // The document or array held by this value (an empty one for other types).
    Doc doc() const;
    std::string_view string() const;  // UTF-8 strings, symbols and code

private:
    bson_value_t v_;
};

// One BSON document (insertion-ordered, unique keys when built by us).
class Doc {
public:
    Doc();
    explicit Doc(const bson_t* src);  // copies
    static Doc from_data(const std::uint8_t* data, std::size_t len);
    // Parses canonical or relaxed Extended JSON; the reader's message on failure.
    static std::optional<Doc> from_json(std::string_view json, std::string* error);
    Doc(const Doc& o);
    Doc(Doc&& o) noexcept;
    Doc& operator=(const Doc& o);
    Doc& operator=(Doc&& o) noexcept;
    ~Doc();

    // False when libbson refuses the key (an embedded NUL) or the size.
    bool append(std::string_view key, const Value& v);
    bool empty() const { return b_->len <= 5; }
    std::size_t count() const;
    std::optional<Value> get(std::string_view key) const;  // first entry named key
    const bson_t* get() const { return b_; }
    bson_t* get() { return b_; }
    std::string relaxed_json() const;

    // Calls f(key, value) for each entry in order.
    template <class F>
    void each(F&& f) const {
        bson_iter_t it;
        if (!bson_iter_init(&it, b_)) return;
        while (bson_iter_next(&it)) f(std::string_view(bson_iter_key(&it), bson_iter_key_len(&it)), *bson_iter_value(&it));
    }

private:
    bson_t* b_;
};

// Document from a value of document or array type (borrowed bytes copied).
Doc doc_of(const bson_value_t& v);

}  // namespace mql::bson
