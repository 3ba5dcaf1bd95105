// Prints what a query answers on a DuckDB file, one row a line with the
// cells separated by tabs: the end-to-end tests read the Local database
// with it after the program has quit.
//
//   duckdb_query FILE SQL
#include <duckdb.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: duckdb_query FILE SQL\n");
        return 2;
    }
    duckdb_database db;
    duckdb_connection con;
    duckdb_result res;
    if (duckdb_open(argv[1], &db) != DuckDBSuccess) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    duckdb_connect(db, &con);
    int rc = 0;
    if (duckdb_query(con, argv[2], &res) != DuckDBSuccess) {
        std::fprintf(stderr, "%s\n", duckdb_result_error(&res));
        rc = 1;
    } else {
        idx_t cols = duckdb_column_count(&res);
        for (idx_t r = 0; r < duckdb_row_count(&res); ++r) {
            for (idx_t c = 0; c < cols; ++c) {
                char* v = duckdb_value_varchar(&res, c, r);
                std::printf("%s%s", c ? "\t" : "", v ? v : "NULL");
                duckdb_free(v);
            }
            std::printf("\n");
        }
    }
    duckdb_destroy_result(&res);
    duckdb_disconnect(&con);
    duckdb_close(&db);
    return rc;
}
