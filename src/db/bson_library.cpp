// libbson is opened on first use, not at start-up: a run that never reads a
// MongoDB document or shell value (`--mcp` serving other engines, a window
// without MongoDB) does not pay for loading it. Each function the program
// calls forwards to the library's own, looked up once when it is opened.
#include "db/bson_library.h"

#include <bson/bson.h>

#include <string>

#include "lazy_library.h"

namespace {

// clang-format off
#define BSON_FUNCTIONS(X) \
    X(bson_append_value) \
    X(bson_as_canonical_extended_json) \
    X(bson_as_relaxed_extended_json) \
    X(bson_concat) \
    X(bson_copy) \
    X(bson_count_keys) \
    X(bson_decimal128_from_string) \
    X(bson_decimal128_to_string) \
    X(bson_destroy) \
    X(bson_free) \
    X(bson_get_data) \
    X(bson_has_field) \
    X(bson_init_static) \
    X(bson_iter_init) \
    X(bson_iter_key) \
    X(bson_iter_key_len) \
    X(bson_iter_next) \
    X(bson_iter_type) \
    X(bson_iter_value) \
    X(bson_new) \
    X(bson_new_from_json) \
    X(bson_oid_copy) \
    X(bson_oid_init) \
    X(bson_oid_init_from_string) \
    X(bson_oid_is_valid) \
    X(bson_oid_to_string) \
    X(bson_value_copy) \
    X(bson_value_destroy)
// clang-format on

LAZY_LIBRARY(BSON_FUNCTIONS, "libbson-1.0.so.0", "The BSON library")

}  // namespace

namespace db::bson {

std::optional<std::string> library_error() { return lazy_library::reason(load().error); }

}  // namespace db::bson

// Hidden: where a test links the library itself too, the library's calls
// among its own functions must not come through here.
#pragma GCC visibility push(hidden)

// The functions the program calls, as the library's headers declare them.
bool bson_append_value(bson_t* b, const char* key, int key_length, const bson_value_t* value) {
    return api().bson_append_value(b, key, key_length, value);
}
char* bson_as_canonical_extended_json(const bson_t* b, size_t* length) {
    return api().bson_as_canonical_extended_json(b, length);
}
char* bson_as_relaxed_extended_json(const bson_t* b, size_t* length) {
    return api().bson_as_relaxed_extended_json(b, length);
}
bool bson_concat(bson_t* dst, const bson_t* src) { return api().bson_concat(dst, src); }
bson_t* bson_copy(const bson_t* b) { return api().bson_copy(b); }
uint32_t bson_count_keys(const bson_t* b) { return api().bson_count_keys(b); }
bool bson_decimal128_from_string(const char* string, bson_decimal128_t* dec) {
    return api().bson_decimal128_from_string(string, dec);
}
void bson_decimal128_to_string(const bson_decimal128_t* dec, char* str) { api().bson_decimal128_to_string(dec, str); }
void bson_destroy(bson_t* b) { api().bson_destroy(b); }
void bson_free(void* mem) { api().bson_free(mem); }
const uint8_t* bson_get_data(const bson_t* b) { return api().bson_get_data(b); }
bool bson_has_field(const bson_t* b, const char* key) { return api().bson_has_field(b, key); }
bool bson_init_static(bson_t* b, const uint8_t* data, size_t length) { return api().bson_init_static(b, data, length); }
bool bson_iter_init(bson_iter_t* iter, const bson_t* b) { return api().bson_iter_init(iter, b); }
const char* bson_iter_key(const bson_iter_t* iter) { return api().bson_iter_key(iter); }
uint32_t bson_iter_key_len(const bson_iter_t* iter) { return api().bson_iter_key_len(iter); }
bool bson_iter_next(bson_iter_t* iter) { return api().bson_iter_next(iter); }
bson_type_t bson_iter_type(const bson_iter_t* iter) { return api().bson_iter_type(iter); }
const bson_value_t* bson_iter_value(bson_iter_t* iter) { return api().bson_iter_value(iter); }
bson_t* bson_new(void) { return api().bson_new(); }
bson_t* bson_new_from_json(const uint8_t* data, ssize_t len, bson_error_t* error) {
    return api().bson_new_from_json(data, len, error);
}
void bson_oid_copy(const bson_oid_t* src, bson_oid_t* dst) { api().bson_oid_copy(src, dst); }
void bson_oid_init(bson_oid_t* oid, bson_context_t* context) { api().bson_oid_init(oid, context); }
void bson_oid_init_from_string(bson_oid_t* oid, const char* str) { api().bson_oid_init_from_string(oid, str); }
bool bson_oid_is_valid(const char* str, size_t length) { return api().bson_oid_is_valid(str, length); }
void bson_oid_to_string(const bson_oid_t* oid, char str[25]) { api().bson_oid_to_string(oid, str); }
void bson_value_copy(const bson_value_t* src, bson_value_t* dst) { api().bson_value_copy(src, dst); }
void bson_value_destroy(bson_value_t* value) { api().bson_value_destroy(value); }

#pragma GCC visibility pop
