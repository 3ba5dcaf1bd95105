// The formatter's test scripts: tests/format/{golden,corpus,engines}, each
// named name.<dialect>.sql (no dialect part: Postgres).
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dialect.h"

namespace format_files {

// From the source folder: __FILE__ may be relative to the build folder.
inline std::filesystem::path dir() { return std::filesystem::path(QUILVANE_SOURCE_DIR) / "tests" / "format"; }

inline std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline Dialect dialect_of(const std::filesystem::path& p) {
    auto stem = std::filesystem::path(p.stem()).extension().string();
    if (stem == ".sqlite") return Dialect::Sqlite;
    if (stem == ".snowflake") return Dialect::Snowflake;
    if (stem == ".mysql") return Dialect::MySql;
    if (stem == ".oracle") return Dialect::Oracle;
    if (stem == ".mssql") return Dialect::MsSql;
    if (stem == ".odbc") return Dialect::Odbc;
    if (stem == ".duckdb") return Dialect::DuckDb;
    return Dialect::Postgres;
}

}  // namespace format_files
