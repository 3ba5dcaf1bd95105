// DuckDB's library is opened on first use, not at start-up: binding its
// tens of thousands of symbols cost most of the start of a run that never
// touches DuckDB (`--mcp`). Each function the program calls forwards to the
// library's own, looked up once when the library is opened.
#include "db/duckdb_library.h"

#include "lazy_library.h"

#include <duckdb.h>

#include <string>

namespace {

// clang-format off
#define DUCKDB_FUNCTIONS(X) \
    X(duckdb_append_bool) \
    X(duckdb_append_date) \
    X(duckdb_append_double) \
    X(duckdb_append_int64) \
    X(duckdb_append_null) \
    X(duckdb_append_timestamp) \
    X(duckdb_append_varchar_length) \
    X(duckdb_appender_add_column) \
    X(duckdb_appender_column_count) \
    X(duckdb_appender_column_type) \
    X(duckdb_appender_create_ext) \
    X(duckdb_appender_destroy) \
    X(duckdb_appender_end_row) \
    X(duckdb_appender_error_data) \
    X(duckdb_appender_flush) \
    X(duckdb_array_type_array_size) \
    X(duckdb_array_type_child_type) \
    X(duckdb_array_vector_get_child) \
    X(duckdb_bind_varchar_length) \
    X(duckdb_clear_bindings) \
    X(duckdb_close) \
    X(duckdb_column_count) \
    X(duckdb_column_logical_type) \
    X(duckdb_column_name) \
    X(duckdb_column_type) \
    X(duckdb_connect) \
    X(duckdb_create_config) \
    X(duckdb_data_chunk_get_size) \
    X(duckdb_data_chunk_get_vector) \
    X(duckdb_decimal_internal_type) \
    X(duckdb_decimal_scale) \
    X(duckdb_destroy_config) \
    X(duckdb_destroy_data_chunk) \
    X(duckdb_destroy_error_data) \
    X(duckdb_destroy_logical_type) \
    X(duckdb_destroy_prepare) \
    X(duckdb_destroy_result) \
    X(duckdb_disconnect) \
    X(duckdb_enum_dictionary_size) \
    X(duckdb_enum_dictionary_value) \
    X(duckdb_enum_internal_type) \
    X(duckdb_error_data_message) \
    X(duckdb_execute_prepared) \
    X(duckdb_execute_prepared_streaming) \
    X(duckdb_extract_statements) \
    X(duckdb_extract_statements_error) \
    X(duckdb_destroy_extracted) \
    X(duckdb_prepare_extracted_statement) \
    X(duckdb_fetch_chunk) \
    X(duckdb_free) \
    X(duckdb_from_time_tz) \
    X(duckdb_get_type_id) \
    X(duckdb_interrupt) \
    X(duckdb_list_type_child_type) \
    X(duckdb_list_vector_get_child) \
    X(duckdb_map_type_key_type) \
    X(duckdb_map_type_value_type) \
    X(duckdb_nparams) \
    X(duckdb_open_ext) \
    X(duckdb_prepare) \
    X(duckdb_prepare_error) \
    X(duckdb_prepared_statement_column_count) \
    X(duckdb_prepared_statement_column_logical_type) \
    X(duckdb_query) \
    X(duckdb_query_progress) \
    X(duckdb_result_error) \
    X(duckdb_rows_changed) \
    X(duckdb_set_config) \
    X(duckdb_struct_type_child_count) \
    X(duckdb_struct_type_child_name) \
    X(duckdb_struct_type_child_type) \
    X(duckdb_struct_vector_get_child) \
    X(duckdb_union_type_member_count) \
    X(duckdb_union_type_member_name) \
    X(duckdb_union_type_member_type) \
    X(duckdb_validity_row_is_valid) \
    X(duckdb_vector_get_column_type) \
    X(duckdb_vector_get_data) \
    X(duckdb_vector_get_validity)
// clang-format on

// The program's run path names DuckDB's folder; dlopen reads it.
LAZY_LIBRARY(DUCKDB_FUNCTIONS, "libduckdb.so", "DuckDB's library")

}  // namespace

namespace db::duckdb {

std::optional<std::string> library_error() { return lazy_library::reason(load().error); }

}  // namespace db::duckdb

// The functions the program calls, as the header declares them.
duckdb_state duckdb_append_null(duckdb_appender appender) { return api().duckdb_append_null(appender); }
duckdb_state duckdb_append_varchar_length(duckdb_appender appender, const char* val, idx_t length) {
    return api().duckdb_append_varchar_length(appender, val, length);
}
duckdb_state duckdb_appender_add_column(duckdb_appender appender, const char* name) {
    return api().duckdb_appender_add_column(appender, name);
}
duckdb_state duckdb_appender_create_ext(duckdb_connection connection, const char* catalog, const char* schema,
                                        const char* table, duckdb_appender* out_appender) {
    return api().duckdb_appender_create_ext(connection, catalog, schema, table, out_appender);
}
duckdb_state duckdb_appender_destroy(duckdb_appender* appender) { return api().duckdb_appender_destroy(appender); }
duckdb_state duckdb_appender_end_row(duckdb_appender appender) { return api().duckdb_appender_end_row(appender); }
duckdb_error_data duckdb_appender_error_data(duckdb_appender appender) {
    return api().duckdb_appender_error_data(appender);
}
duckdb_state duckdb_appender_flush(duckdb_appender appender) { return api().duckdb_appender_flush(appender); }
idx_t duckdb_array_type_array_size(duckdb_logical_type type) { return api().duckdb_array_type_array_size(type); }
duckdb_logical_type duckdb_array_type_child_type(duckdb_logical_type type) {
    return api().duckdb_array_type_child_type(type);
}
duckdb_vector duckdb_array_vector_get_child(duckdb_vector vector) {
    return api().duckdb_array_vector_get_child(vector);
}
duckdb_state duckdb_bind_varchar_length(duckdb_prepared_statement prepared_statement, idx_t param_idx, const char* val,
                                        idx_t length) {
    return api().duckdb_bind_varchar_length(prepared_statement, param_idx, val, length);
}
duckdb_state duckdb_clear_bindings(duckdb_prepared_statement prepared_statement) {
    return api().duckdb_clear_bindings(prepared_statement);
}
void duckdb_close(duckdb_database* database) { api().duckdb_close(database); }
idx_t duckdb_column_count(duckdb_result* result) { return api().duckdb_column_count(result); }
duckdb_logical_type duckdb_column_logical_type(duckdb_result* result, idx_t col) {
    return api().duckdb_column_logical_type(result, col);
}
const char* duckdb_column_name(duckdb_result* result, idx_t col) { return api().duckdb_column_name(result, col); }
duckdb_type duckdb_column_type(duckdb_result* result, idx_t col) { return api().duckdb_column_type(result, col); }
duckdb_state duckdb_connect(duckdb_database database, duckdb_connection* out_connection) {
    return api().duckdb_connect(database, out_connection);
}
duckdb_state duckdb_create_config(duckdb_config* out_config) { return api().duckdb_create_config(out_config); }
idx_t duckdb_data_chunk_get_size(duckdb_data_chunk chunk) { return api().duckdb_data_chunk_get_size(chunk); }
duckdb_vector duckdb_data_chunk_get_vector(duckdb_data_chunk chunk, idx_t col_idx) {
    return api().duckdb_data_chunk_get_vector(chunk, col_idx);
}
duckdb_type duckdb_decimal_internal_type(duckdb_logical_type type) { return api().duckdb_decimal_internal_type(type); }
uint8_t duckdb_decimal_scale(duckdb_logical_type type) { return api().duckdb_decimal_scale(type); }
void duckdb_destroy_config(duckdb_config* config) { api().duckdb_destroy_config(config); }
void duckdb_destroy_data_chunk(duckdb_data_chunk* chunk) { api().duckdb_destroy_data_chunk(chunk); }
void duckdb_destroy_error_data(duckdb_error_data* error_data) { api().duckdb_destroy_error_data(error_data); }
void duckdb_destroy_logical_type(duckdb_logical_type* type) { api().duckdb_destroy_logical_type(type); }
void duckdb_destroy_prepare(duckdb_prepared_statement* prepared_statement) {
    api().duckdb_destroy_prepare(prepared_statement);
}
void duckdb_destroy_result(duckdb_result* result) { api().duckdb_destroy_result(result); }
void duckdb_disconnect(duckdb_connection* connection) { api().duckdb_disconnect(connection); }
uint32_t duckdb_enum_dictionary_size(duckdb_logical_type type) { return api().duckdb_enum_dictionary_size(type); }
char* duckdb_enum_dictionary_value(duckdb_logical_type type, idx_t index) {
    return api().duckdb_enum_dictionary_value(type, index);
}
duckdb_type duckdb_enum_internal_type(duckdb_logical_type type) { return api().duckdb_enum_internal_type(type); }
const char* duckdb_error_data_message(duckdb_error_data error_data) {
    return api().duckdb_error_data_message(error_data);
}
duckdb_state duckdb_execute_prepared(duckdb_prepared_statement prepared_statement, duckdb_result* out_result) {
    return api().duckdb_execute_prepared(prepared_statement, out_result);
}
duckdb_state duckdb_execute_prepared_streaming(duckdb_prepared_statement prepared_statement,
                                               duckdb_result* out_result) {
    return api().duckdb_execute_prepared_streaming(prepared_statement, out_result);
}
duckdb_data_chunk duckdb_fetch_chunk(duckdb_result result) { return api().duckdb_fetch_chunk(result); }
void duckdb_free(void* ptr) { api().duckdb_free(ptr); }
duckdb_time_tz_struct duckdb_from_time_tz(duckdb_time_tz micros) { return api().duckdb_from_time_tz(micros); }
duckdb_type duckdb_get_type_id(duckdb_logical_type type) { return api().duckdb_get_type_id(type); }
void duckdb_interrupt(duckdb_connection connection) { api().duckdb_interrupt(connection); }
duckdb_logical_type duckdb_list_type_child_type(duckdb_logical_type type) {
    return api().duckdb_list_type_child_type(type);
}
duckdb_vector duckdb_list_vector_get_child(duckdb_vector vector) { return api().duckdb_list_vector_get_child(vector); }
duckdb_logical_type duckdb_map_type_key_type(duckdb_logical_type type) { return api().duckdb_map_type_key_type(type); }
duckdb_logical_type duckdb_map_type_value_type(duckdb_logical_type type) {
    return api().duckdb_map_type_value_type(type);
}
idx_t duckdb_nparams(duckdb_prepared_statement prepared_statement) { return api().duckdb_nparams(prepared_statement); }
idx_t duckdb_extract_statements(duckdb_connection connection, const char* query,
                                duckdb_extracted_statements* out_extracted_statements) {
    return api().duckdb_extract_statements(connection, query, out_extracted_statements);
}
const char* duckdb_extract_statements_error(duckdb_extracted_statements extracted_statements) {
    return api().duckdb_extract_statements_error(extracted_statements);
}
void duckdb_destroy_extracted(duckdb_extracted_statements* extracted_statements) {
    api().duckdb_destroy_extracted(extracted_statements);
}
duckdb_state duckdb_prepare_extracted_statement(duckdb_connection connection, duckdb_extracted_statements extracted_statements,
                                                idx_t index, duckdb_prepared_statement* out_prepared_statement) {
    return api().duckdb_prepare_extracted_statement(connection, extracted_statements, index, out_prepared_statement);
}
duckdb_state duckdb_open_ext(const char* path, duckdb_database* out_database, duckdb_config config, char** out_error) {
    return api().duckdb_open_ext(path, out_database, config, out_error);
}
duckdb_state duckdb_prepare(duckdb_connection connection, const char* query,
                            duckdb_prepared_statement* out_prepared_statement) {
    return api().duckdb_prepare(connection, query, out_prepared_statement);
}
const char* duckdb_prepare_error(duckdb_prepared_statement prepared_statement) {
    return api().duckdb_prepare_error(prepared_statement);
}
idx_t duckdb_prepared_statement_column_count(duckdb_prepared_statement prepared_statement) {
    return api().duckdb_prepared_statement_column_count(prepared_statement);
}
duckdb_logical_type duckdb_prepared_statement_column_logical_type(duckdb_prepared_statement prepared_statement,
                                                                  idx_t col_idx) {
    return api().duckdb_prepared_statement_column_logical_type(prepared_statement, col_idx);
}
duckdb_state duckdb_query(duckdb_connection connection, const char* query, duckdb_result* out_result) {
    return api().duckdb_query(connection, query, out_result);
}
duckdb_query_progress_type duckdb_query_progress(duckdb_connection connection) {
    return api().duckdb_query_progress(connection);
}
const char* duckdb_result_error(duckdb_result* result) { return api().duckdb_result_error(result); }
idx_t duckdb_rows_changed(duckdb_result* result) { return api().duckdb_rows_changed(result); }
duckdb_state duckdb_set_config(duckdb_config config, const char* name, const char* option) {
    return api().duckdb_set_config(config, name, option);
}
idx_t duckdb_struct_type_child_count(duckdb_logical_type type) { return api().duckdb_struct_type_child_count(type); }
duckdb_logical_type duckdb_struct_type_child_type(duckdb_logical_type type, idx_t index) {
    return api().duckdb_struct_type_child_type(type, index);
}
duckdb_vector duckdb_struct_vector_get_child(duckdb_vector vector, idx_t index) {
    return api().duckdb_struct_vector_get_child(vector, index);
}
idx_t duckdb_union_type_member_count(duckdb_logical_type type) { return api().duckdb_union_type_member_count(type); }
duckdb_logical_type duckdb_union_type_member_type(duckdb_logical_type type, idx_t index) {
    return api().duckdb_union_type_member_type(type, index);
}
bool duckdb_validity_row_is_valid(uint64_t* validity, idx_t row) {
    return api().duckdb_validity_row_is_valid(validity, row);
}
duckdb_logical_type duckdb_vector_get_column_type(duckdb_vector vector) {
    return api().duckdb_vector_get_column_type(vector);
}
void* duckdb_vector_get_data(duckdb_vector vector) { return api().duckdb_vector_get_data(vector); }
uint64_t* duckdb_vector_get_validity(duckdb_vector vector) { return api().duckdb_vector_get_validity(vector); }
char* duckdb_struct_type_child_name(duckdb_logical_type type, idx_t index) {
    return api().duckdb_struct_type_child_name(type, index);
}
char* duckdb_union_type_member_name(duckdb_logical_type type, idx_t index) {
    return api().duckdb_union_type_member_name(type, index);
}

idx_t duckdb_appender_column_count(duckdb_appender appender) { return api().duckdb_appender_column_count(appender); }
duckdb_logical_type duckdb_appender_column_type(duckdb_appender appender, idx_t col_idx) {
    return api().duckdb_appender_column_type(appender, col_idx);
}
duckdb_state duckdb_append_bool(duckdb_appender appender, bool value) { return api().duckdb_append_bool(appender, value); }
duckdb_state duckdb_append_int64(duckdb_appender appender, int64_t value) {
    return api().duckdb_append_int64(appender, value);
}
duckdb_state duckdb_append_double(duckdb_appender appender, double value) {
    return api().duckdb_append_double(appender, value);
}
duckdb_state duckdb_append_date(duckdb_appender appender, duckdb_date value) {
    return api().duckdb_append_date(appender, value);
}
duckdb_state duckdb_append_timestamp(duckdb_appender appender, duckdb_timestamp value) {
    return api().duckdb_append_timestamp(appender, value);
}
