// The keywords and functions offered per SQL dialect, in the order they
// are appended; the case they are stored in never reaches the user.
#include "complete_lists.h"

namespace complete {

namespace {

// Entries are written here and nowhere else, because the conversion to a span takes the length
// from the array. Keep the comma after each one: C++ joins neighbouring literals, so ASC and DESC
// without a comma between them would compile as the single entry ASCDESC. The views point at
// string literals, which live as long as the program. A phrase such as GROUP BY or DO UPDATE SET
// is one entry with single spaces inside, not a run of separate words.
constexpr std::string_view kw_postgres[] = {
    "SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "NULL", "IS", "IN", "EXISTS", "BETWEEN", "LIKE", "ILIKE",
    "AS", "ON", "JOIN", "INNER JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN", "CROSS JOIN", "LATERAL",
    "USING", "GROUP BY", "ORDER BY", "HAVING", "LIMIT", "OFFSET", "DISTINCT", "UNION", "UNION ALL",
    "INTERSECT", "EXCEPT", "WITH RECURSIVE", "CASE", "WHEN", "THEN", "ELSE", "END", "ASC", "DESC",
    "NULLS FIRST", "NULLS LAST", "INSERT INTO", "VALUES", "UPDATE", "SET", "DELETE FROM", "RETURNING",
    "ON CONFLICT", "DO NOTHING", "DO UPDATE SET", "CREATE TABLE", "CREATE INDEX", "CREATE VIEW",
    "ALTER TABLE", "DROP TABLE", "TRUNCATE", "BEGIN", "COMMIT", "ROLLBACK", "EXPLAIN", "EXPLAIN ANALYZE",
    "TRUE", "FALSE", "PRIMARY KEY", "FOREIGN KEY", "REFERENCES", "DEFAULT", "CHECK", "UNIQUE", "INTERVAL",
    "FILTER", "OVER", "PARTITION BY", "WINDOW",
};
// Bare names, with no parentheses or arguments, so an entry does not tell how it is called. In
// SQL, current_date and current_timestamp stand without parentheses, while cast and extract take
// AS and FROM inside theirs. The names from row_number to last_value need an OVER clause, whose
// keyword is in kw_postgres. No name here is also in kw_postgres when case is ignored.
constexpr std::string_view fn_postgres[] = {
    "count", "sum", "avg", "min", "max", "coalesce", "nullif", "greatest", "least", "now", "current_date",
    "current_timestamp", "date_trunc", "date_part", "extract", "to_char", "to_date", "to_timestamp", "age",
    "lower", "upper", "length", "trim", "substring", "replace", "concat", "concat_ws", "split_part",
    "string_agg", "array_agg", "json_agg", "jsonb_agg", "json_build_object", "jsonb_build_object",
    "jsonb_set", "row_number", "rank", "dense_rank", "lag", "lead", "first_value", "last_value", "round",
    "floor", "ceil", "abs", "random", "generate_series", "unnest", "cast", "regexp_replace", "regexp_matches",
    "format", "gen_random_uuid",
};
constexpr std::string_view kw_sqlite[] = {
    "SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "NULL", "IS", "IN", "EXISTS", "BETWEEN", "LIKE", "AS",
    "ON", "JOIN", "INNER JOIN", "LEFT JOIN", "RIGHT JOIN", "CROSS JOIN", "USING", "GROUP BY", "ORDER BY",
    "HAVING", "LIMIT", "OFFSET", "DISTINCT", "UNION", "UNION ALL", "INTERSECT", "EXCEPT", "WITH", "CASE",
    "WHEN", "THEN", "ELSE", "END", "ASC", "DESC", "INSERT INTO", "VALUES", "UPDATE", "SET", "DELETE FROM",
    "RETURNING", "CREATE TABLE", "CREATE INDEX", "CREATE VIEW", "ALTER TABLE", "DROP TABLE", "BEGIN",
    "COMMIT", "ROLLBACK", "EXPLAIN", "TRUE", "FALSE", "PRIMARY KEY", "FOREIGN KEY", "REFERENCES", "DEFAULT",
    "CHECK", "UNIQUE", "OVER", "WITH RECURSIVE", "ON CONFLICT", "DO NOTHING", "DO UPDATE SET",
    "INSERT OR REPLACE INTO", "INSERT OR IGNORE INTO", "REPLACE INTO", "PRAGMA", "ATTACH DATABASE",
    "DETACH DATABASE", "VACUUM", "ANALYZE", "EXPLAIN QUERY PLAN", "WITHOUT ROWID", "STRICT", "AUTOINCREMENT",
    "GLOB", "REGEXP", "COLLATE", "NOCASE", "CREATE TRIGGER", "CREATE VIRTUAL TABLE", "IF NOT EXISTS",
    "IF EXISTS", "FILTER", "WINDOW", "PARTITION BY", "NULLS FIRST", "NULLS LAST", "RECURSIVE", "FULL JOIN",
};
// The names glob and like are also in kw_sqlite as GLOB and LIKE, because SQLite has both the
// operator and a function behind it. The two spellings differ in case, so a check for duplicates
// that compares bytes would see two different words. json_each and json_tree return rows and
// belong after FROM, yet they sit here among the scalar functions.
constexpr std::string_view fn_sqlite[] = {
    "count", "sum", "total", "avg", "min", "max", "coalesce", "ifnull", "nullif", "iif", "length", "lower",
    "upper", "trim", "ltrim", "rtrim", "substr", "replace", "instr", "printf", "format", "group_concat",
    "string_agg", "abs", "round", "random", "typeof", "cast", "date", "time", "datetime", "julianday",
    "unixepoch", "strftime", "json", "json_extract", "json_object", "json_array", "json_group_array",
    "json_group_object", "json_each", "json_tree", "row_number", "rank", "dense_rank", "lag", "lead",
    "first_value", "last_value", "hex", "quote", "last_insert_rowid", "changes", "glob", "like",
    "sqlite_version",
};
// Single words in alphabetical order, unlike the phrases of kw_postgres, kw_sqlite and kw_duckdb.
// GROUP BY is therefore two entries, GROUP and BY, and so is ORDER BY. Adding a phrase here would
// put it beside its own parts.
constexpr std::string_view kw_snowflake[] = {
    "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "BEGIN", "BETWEEN", "BY", "CASE", "CAST", "CLONE", "CLUSTER",
    "COMMENT", "COMMIT", "CONSTRAINT", "COPY", "CREATE", "CROSS", "CURRENT", "DATABASE", "DEFAULT", "DELETE",
    "DESC", "DESCRIBE", "DISTINCT", "DROP", "ELSE", "END", "EXCEPT", "EXISTS", "EXPLAIN", "FALSE", "FETCH",
    "FILE", "FIRST", "FOLLOWING", "FOR", "FOREIGN", "FORMAT", "FROM", "FULL", "FUNCTION", "GRANT", "GROUP",
    "HAVING", "IF", "ILIKE", "IN", "INNER", "INSERT", "INTERSECT", "INTO", "IS", "JOIN", "KEY", "LAST",
    "LATERAL", "LEFT", "LIKE", "LIMIT", "MATCH_RECOGNIZE", "MERGE", "MINUS", "NATURAL", "NOT", "NULL",
    "NULLS", "OFFSET", "ON", "OR", "ORDER", "OUTER", "OVER", "PARTITION", "PIVOT", "PRECEDING", "PRIMARY",
    "PROCEDURE", "QUALIFY", "RANGE", "RECURSIVE", "REFERENCES", "REPLACE", "RETURNS", "REVOKE", "RIGHT",
    "RLIKE", "ROLE", "ROLLBACK", "ROW", "ROWS", "SAMPLE", "SCHEMA", "SELECT", "SEQUENCE", "SET", "SHOW",
    "STAGE", "STREAM", "TABLE", "TABLESAMPLE", "TASK", "TEMPORARY", "THEN", "TO", "TOP", "TRANSIENT", "TRUE",
    "TRUNCATE", "UNBOUNDED", "UNDROP", "UNION", "UNIQUE", "UNPIVOT", "UPDATE", "USE", "USING", "VALUES",
    "VIEW", "WAREHOUSE", "WHEN", "WHERE", "WINDOW", "WITH",
};
// ILIKE, LEFT, REPLACE and RIGHT are in kw_snowflake too, in the same case, so code that joins
// both lists gets each of them twice. The order is that of the bytes, where an underscore comes
// after the capitals: DATEDIFF stands before DATE_PART. fn_mysql does it the other way round, with
// DATE_SUB before DATEDIFF, so one binary search would not work for both lists.
constexpr std::string_view fn_snowflake[] = {
    "ABS", "ANY_VALUE", "ARRAY_AGG", "ARRAY_CONSTRUCT", "ARRAY_CONTAINS", "ARRAY_SIZE", "AVG", "CEIL",
    "COALESCE", "CONCAT", "CONTAINS", "CONVERT_TIMEZONE", "COUNT", "COUNT_IF", "CURRENT_DATABASE",
    "CURRENT_DATE", "CURRENT_ROLE", "CURRENT_SCHEMA", "CURRENT_TIMESTAMP", "CURRENT_USER",
    "CURRENT_WAREHOUSE", "DATEADD", "DATEDIFF", "DATE_PART", "DATE_TRUNC", "DAYNAME", "DECODE", "DENSE_RANK",
    "DIV0", "EQUAL_NULL", "EXTRACT", "FIRST_VALUE", "FLATTEN", "FLOOR", "GENERATOR", "GET", "GET_DDL",
    "GET_PATH", "GREATEST", "HASH", "IFF", "IFNULL", "ILIKE", "INITCAP", "IS_NULL_VALUE", "LAG", "LAST_DAY",
    "LAST_VALUE", "LEAD", "LEAST", "LEFT", "LENGTH", "LISTAGG", "LOWER", "LPAD", "LTRIM", "MAX", "MD5",
    "MEDIAN", "MIN", "MOD", "MONTHNAME", "NTILE", "NULLIF", "NVL", "NVL2", "OBJECT_CONSTRUCT", "OBJECT_KEYS",
    "PARSE_JSON", "PERCENTILE_CONT", "POSITION", "RANDOM", "RANK", "RATIO_TO_REPORT", "REGEXP_LIKE",
    "REGEXP_REPLACE", "REGEXP_SUBSTR", "REPLACE", "RIGHT", "ROUND", "ROW_NUMBER", "RPAD", "RTRIM", "SEQ4",
    "SHA2", "SPLIT", "SPLIT_PART", "SQUARE", "STARTSWITH", "STDDEV", "STRTOK", "SUBSTR", "SUM", "SYSDATE",
    "TIMEADD", "TIMEDIFF", "TIMESTAMPADD", "TIMESTAMPDIFF", "TO_ARRAY", "TO_BOOLEAN", "TO_CHAR", "TO_DATE",
    "TO_DECIMAL", "TO_JSON", "TO_NUMBER", "TO_TIME", "TO_TIMESTAMP", "TO_TIMESTAMP_LTZ", "TO_TIMESTAMP_NTZ",
    "TO_TIMESTAMP_TZ", "TO_VARCHAR", "TO_VARIANT", "TRIM", "TRUNC", "TRY_CAST", "TRY_PARSE_JSON",
    "TRY_TO_DATE", "TRY_TO_NUMBER", "TRY_TO_TIMESTAMP", "TYPEOF", "UNIFORM", "UPPER", "UUID_STRING",
    "VARIANCE", "YEAR", "ZEROIFNULL",
};
// Clauses are spelled out of single words: ON DUPLICATE KEY UPDATE needs the four entries ON,
// DUPLICATE, KEY and UPDATE. Removing a word that looks useless alone, such as DUPLICATE, takes it
// out of each clause that contains it.
constexpr std::string_view kw_mysql[] = {
    "ADD", "ALL", "ALTER", "AND", "AS", "ASC", "AUTO_INCREMENT", "BEGIN", "BETWEEN", "BY", "CASCADE", "CASE",
    "CHANGE", "CHARSET", "CHECK", "COLLATE", "COLUMN", "COMMENT", "COMMIT", "CONSTRAINT", "CREATE", "CROSS",
    "DATABASE", "DEFAULT", "DELETE", "DESC", "DESCRIBE", "DISTINCT", "DROP", "DUPLICATE", "ELSE", "END",
    "ENGINE", "EXISTS", "EXPLAIN", "FALSE", "FOREIGN", "FROM", "FULL", "GROUP", "HAVING", "IF", "IGNORE",
    "IN", "INDEX", "INNER", "INSERT", "INTERVAL", "INTO", "IS", "JOIN", "KEY", "LEFT", "LIKE", "LIMIT",
    "LOCK", "MODIFY", "NOT", "NULL", "OFFSET", "ON", "OR", "ORDER", "OUTER", "PRIMARY", "PROCEDURE",
    "REFERENCES", "REGEXP", "RENAME", "REPLACE", "RIGHT", "ROLLBACK", "SCHEMA", "SELECT", "SET", "SHOW",
    "START", "STRAIGHT_JOIN", "TABLE", "TEMPORARY", "THEN", "TRANSACTION", "TRIGGER", "TRUE", "TRUNCATE",
    "UNION", "UNIQUE", "UNSIGNED", "UPDATE", "USE", "USING", "VALUES", "VIEW", "WHEN", "WHERE", "WINDOW",
    "WITH",
};
// Six names are also keywords in kw_mysql: DATABASE, IF, LEFT, REPLACE, RIGHT and TRUNCATE. Each
// has two meanings in MySQL, for example LEFT in LEFT JOIN and LEFT as the string function, so
// neither entry can stand in for the other when the two lists are used apart.
constexpr std::string_view fn_mysql[] = {
    "ABS", "ADDDATE", "AVG", "CAST", "CEIL", "CHAR_LENGTH", "COALESCE", "CONCAT", "CONCAT_WS", "CONVERT",
    "COUNT", "CURDATE", "CURRENT_DATE", "CURRENT_TIMESTAMP", "CURTIME", "DATABASE", "DATE", "DATE_ADD",
    "DATE_FORMAT", "DATE_SUB", "DATEDIFF", "DAY", "DAYNAME", "DENSE_RANK", "FIELD", "FIND_IN_SET", "FLOOR",
    "FORMAT", "FROM_UNIXTIME", "GREATEST", "GROUP_CONCAT", "HOUR", "IF", "IFNULL", "INSTR", "JSON_ARRAY",
    "JSON_EXTRACT", "JSON_OBJECT", "JSON_UNQUOTE", "LAG", "LAST_INSERT_ID", "LEAD", "LEAST", "LEFT", "LENGTH",
    "LOCATE", "LOWER", "LPAD", "LTRIM", "MAX", "MD5", "MIN", "MINUTE", "MOD", "MONTH", "NOW", "NULLIF",
    "RAND", "RANK", "REPLACE", "REVERSE", "RIGHT", "ROUND", "ROW_NUMBER", "RPAD", "RTRIM", "SHA2",
    "STR_TO_DATE", "SUBSTRING", "SUBSTRING_INDEX", "SUM", "TIMESTAMPDIFF", "TRIM", "TRUNCATE",
    "UNIX_TIMESTAMP", "UPPER", "UUID", "VERSION", "WEEK", "YEAR",
};
// More than reserved words: type names such as CLOB, NUMBER and VARCHAR2 are here, as are the
// pseudocolumns LEVEL, ROWID and ROWNUM and the one-row table DUAL. SYSDATE counts as a keyword
// here, though fn_snowflake has the same name as a function. There is no LIMIT; rows are cut off
// in Oracle with ROWNUM or with OFFSET and FETCH, which are all present.
constexpr std::string_view kw_oracle[] = {
    "ACCESS", "ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "AUDIT", "BEGIN", "BETWEEN", "BLOB",
    "BOOLEAN", "BY", "CASCADE", "CASE", "CHAR", "CHECK", "CLOB", "CLUSTER", "COLUMN", "COMMENT", "COMMIT",
    "COMPRESS", "CONNECT", "CONSTRAINT", "CREATE", "CROSS", "CURRENT", "DATE", "DECIMAL", "DECLARE",
    "DEFAULT", "DELETE", "DESC", "DISTINCT", "DROP", "DUAL", "ELSE", "END", "EXCEPTION", "EXCLUSIVE",
    "EXECUTE", "EXISTS", "FETCH", "FILE", "FIRST", "FLOAT", "FOR", "FOREIGN", "FROM", "FULL", "FUNCTION",
    "GRANT", "GROUP", "HAVING", "IDENTIFIED", "IF", "IMMEDIATE", "IN", "INCREMENT", "INDEX", "INITIAL",
    "INNER", "INSERT", "INTEGER", "INTERSECT", "INTERVAL", "INTO", "IS", "JOIN", "KEY", "LAST", "LEFT",
    "LEVEL", "LIKE", "LOCK", "LONG", "LOOP", "MATERIALIZED", "MAXEXTENTS", "MERGE", "MINUS", "MLSLABEL",
    "MODE", "MODIFY", "NCHAR", "NEXT", "NOAUDIT", "NOCOMPRESS", "NOT", "NOWAIT", "NULL", "NULLS", "NUMBER",
    "NVARCHAR2", "OF", "OFFLINE", "OFFSET", "ON", "ONLINE", "ONLY", "OPTION", "OR", "ORDER", "OUTER", "OVER",
    "PACKAGE", "PARTITION", "PCTFREE", "PRIMARY", "PRIOR", "PROCEDURE", "PUBLIC", "RAW", "REFERENCES",
    "RENAME", "REPLACE", "RESOURCE", "RETURN", "RETURNING", "REVOKE", "RIGHT", "ROLLBACK", "ROW", "ROWID",
    "ROWNUM", "ROWS", "SAVEPOINT", "SELECT", "SEQUENCE", "SESSION", "SET", "SHARE", "SIZE", "SMALLINT",
    "START", "SUCCESSFUL", "SYNONYM", "SYSDATE", "TABLE", "THEN", "TIMESTAMP", "TO", "TRIGGER", "TRUNCATE",
    "TYPE", "UID", "UNION", "UNIQUE", "UPDATE", "USER", "USING", "VALIDATE", "VALUES", "VARCHAR", "VARCHAR2",
    "VIEW", "WHEN", "WHENEVER", "WHERE", "WITH",
};
// Alphabetical down to USER, after which four JSON names follow in an order of their own, so
// nothing may rely on this list being sorted. REPLACE and USER are in kw_oracle as well.
// SYSTIMESTAMP is a function here, while its relative SYSDATE is found only among the keywords.
constexpr std::string_view fn_oracle[] = {
    "ABS", "ADD_MONTHS", "AVG", "CAST", "CEIL", "COALESCE", "CONCAT", "COUNT", "CURRENT_DATE",
    "CURRENT_TIMESTAMP", "DECODE", "DENSE_RANK", "EXTRACT", "FLOOR", "GREATEST", "HEXTORAW", "INITCAP",
    "INSTR", "LAG", "LAST_DAY", "LEAD", "LEAST", "LENGTH", "LISTAGG", "LOWER", "LPAD", "LTRIM", "MAX",
    "MEDIAN", "MIN", "MOD", "MONTHS_BETWEEN", "NEXT_DAY", "NULLIF", "NVL", "NVL2", "RANK", "RAWTOHEX",
    "REGEXP_INSTR", "REGEXP_LIKE", "REGEXP_REPLACE", "REGEXP_SUBSTR", "REPLACE", "ROUND", "ROW_NUMBER",
    "RPAD", "RTRIM", "SIGN", "SUBSTR", "SUM", "SYS_CONTEXT", "SYS_GUID", "SYSTIMESTAMP", "TO_CHAR", "TO_CLOB",
    "TO_DATE", "TO_NUMBER", "TO_TIMESTAMP", "TRANSLATE", "TRIM", "TRUNC", "UPPER", "USER", "JSON_VALUE",
    "JSON_QUERY", "JSON_OBJECT", "JSON_ARRAYAGG",
};
// Several entries are not statement keywords in the strict sense. GO separates batches and is read
// by client tools, not by the server, and INSERTED and DELETED name the row sets seen by triggers
// and OUTPUT. CURRENT_TIMESTAMP, CURRENT_USER, SESSION_USER and SYSTEM_USER are functions written
// without parentheses, and they appear only in this list. Row limits use TOP or OFFSET with FETCH,
// so LIMIT is absent.
constexpr std::string_view kw_mssql[] = {
    "ADD", "ALL", "ALTER", "AND", "ANY", "APPLY", "AS", "ASC", "AUTHORIZATION", "BACKUP", "BEGIN", "BETWEEN",
    "BIGINT", "BIT", "BREAK", "BROWSE", "BULK", "BY", "CASCADE", "CASE", "CATCH", "CHECK", "CHECKPOINT",
    "CLOSE", "CLUSTERED", "COALESCE", "COLLATE", "COLUMN", "COMMIT", "COMPUTE", "CONSTRAINT", "CONTAINS",
    "CONTAINSTABLE", "CONTINUE", "CONVERT", "CREATE", "CROSS", "CURRENT", "CURRENT_DATE", "CURRENT_TIME",
    "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR", "DATABASE", "DATETIME2", "DBCC", "DEALLOCATE", "DECIMAL",
    "DECLARE", "DEFAULT", "DELETE", "DELETED", "DENY", "DESC", "DISK", "DISTINCT", "DISTRIBUTED", "DOUBLE",
    "DROP", "DUMP", "ELSE", "END", "ERRLVL", "ESCAPE", "EXCEPT", "EXEC", "EXECUTE", "EXISTS", "EXIT",
    "EXTERNAL", "FETCH", "FILE", "FILLFACTOR", "FOR", "FOREIGN", "FREETEXT", "FREETEXTTABLE", "FROM", "FULL",
    "FUNCTION", "GO", "GOTO", "GRANT", "GROUP", "HAVING", "HOLDLOCK", "IDENTITY", "IDENTITYCOL",
    "IDENTITY_INSERT", "IF", "IN", "INDEX", "INNER", "INSERT", "INSERTED", "INT", "INTERSECT", "INTO", "IS",
    "JOIN", "KEY", "KILL", "LEFT", "LIKE", "LINENO", "LOAD", "MERGE", "NATIONAL", "NEXT", "NOCHECK",
    "NOCOUNT", "NONCLUSTERED", "NOT", "NULL", "NULLIF", "NVARCHAR", "OF", "OFF", "OFFSET", "OFFSETS", "ON",
    "ONLY", "OPEN", "OPENDATASOURCE", "OPENQUERY", "OPENROWSET", "OPENXML", "OPTION", "OR", "ORDER", "OUTER",
    "OUTPUT", "OVER", "PERCENT", "PIVOT", "PLAN", "PRECISION", "PRIMARY", "PRINT", "PROC", "PROCEDURE",
    "PUBLIC", "RAISERROR", "READ", "READTEXT", "RECONFIGURE", "REFERENCES", "REPLICATION", "RESTORE",
    "RESTRICT", "RETURN", "REVERT", "REVOKE", "RIGHT", "ROLLBACK", "ROWCOUNT", "ROWGUIDCOL", "ROWS", "RULE",
    "SAVE", "SCHEMA", "SECURITYAUDIT", "SELECT", "SEMANTICKEYPHRASETABLE", "SESSION_USER", "SET", "SETUSER",
    "SHUTDOWN", "SOME", "STATISTICS", "SYSTEM_USER", "TABLE", "TABLESAMPLE", "TEXTSIZE", "THEN", "THROW",
    "TO", "TOP", "TRAN", "TRANSACTION", "TRIGGER", "TRUNCATE", "TRY", "TRY_CONVERT", "TSEQUAL", "UNION",
    "UNIQUE", "UNIQUEIDENTIFIER", "UNPIVOT", "UPDATE", "UPDATETEXT", "USE", "USER", "VALUES", "VARCHAR",
    "VARYING", "VIEW", "WAITFOR", "WHEN", "WHERE", "WHILE", "WITH", "WITHIN", "WRITETEXT", "XACT_ABORT",
};
// COALESCE, CONVERT, LEFT, NULLIF, RIGHT and TRY_CONVERT are in kw_mssql too, in the same case.
// TRY_CAST is only here, so a lookup that needs both conversion functions should read this list
// and not the keywords.
constexpr std::string_view fn_mssql[] = {
    "ABS", "AVG", "CAST", "CEILING", "CHARINDEX", "COALESCE", "CONCAT", "CONCAT_WS", "CONVERT", "COUNT",
    "COUNT_BIG", "DATEADD", "DATEDIFF", "DATEFROMPARTS", "DATENAME", "DATEPART", "DAY", "DB_NAME",
    "DENSE_RANK", "EOMONTH", "FORMAT", "GETDATE", "GETUTCDATE", "ISNULL", "ISNUMERIC", "JSON_QUERY",
    "JSON_VALUE", "LAG", "LEAD", "LEFT", "LEN", "LOWER", "LTRIM", "MAX", "MIN", "MONTH", "NEWID", "NTILE",
    "NULLIF", "OBJECT_ID", "OBJECT_NAME", "RANK", "REPLACE", "REPLICATE", "REVERSE", "RIGHT", "ROUND",
    "ROW_NUMBER", "RTRIM", "SCHEMA_NAME", "SCOPE_IDENTITY", "STRING_AGG", "STRING_SPLIT", "STUFF",
    "SUBSTRING", "SUM", "SYSDATETIME", "SYSDATETIMEOFFSET", "TRIM", "TRY_CAST", "TRY_CONVERT", "UPPER",
    "YEAR",
};
// ODBC is a driver interface and not a dialect, so the database behind it can be anything. The
// words are general SQL that many servers share. LIMIT is left out, since servers differ on it,
// while OFFSET, FETCH, FIRST and ROWS from standard SQL are in. A word that only one product knows
// does not fit here.
constexpr std::string_view kw_odbc[] = {
    "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "BETWEEN", "BY", "CASE", "CAST", "CHECK", "COLUMN",
    "CONSTRAINT", "CREATE", "CROSS", "DEFAULT", "DELETE", "DESC", "DISTINCT", "DROP", "ELSE", "END", "EXCEPT",
    "EXISTS", "FALSE", "FETCH", "FIRST", "FOREIGN", "FROM", "FULL", "GROUP", "HAVING", "IN", "INDEX", "INNER",
    "INSERT", "INTERSECT", "INTO", "IS", "JOIN", "KEY", "LEFT", "LIKE", "NOT", "NULL", "OFFSET", "ON", "OR",
    "ORDER", "OUTER", "PRIMARY", "REFERENCES", "RIGHT", "ROWS", "SELECT", "SET", "TABLE", "THEN", "TRUE",
    "UNION", "UNIQUE", "UPDATE", "USING", "VALUES", "VIEW", "WHEN", "WHERE", "WITH",
};
// The shortest function list, for the same reason as kw_odbc: each name should mean the same on
// whatever server answers. CAST is the one name found in both ODBC lists.
constexpr std::string_view fn_odbc[] = {
    "ABS", "AVG", "CAST", "COALESCE", "COUNT", "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "LOWER",
    "MAX", "MIN", "NULLIF", "ROUND", "SUBSTRING", "SUM", "TRIM", "UPPER",
};
// Phrases again, with DuckDB's own forms next to the general ones: GROUP BY ALL after GROUP BY,
// UNION BY NAME after UNION ALL. EXCLUDE, REPLACE and COLUMNS go with a star in the select list.
// Unlike kw_postgres and kw_sqlite, WITH and RECURSIVE are here only as two separate entries.
constexpr std::string_view kw_duckdb[] = {
    "SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "NULL", "IS", "IN", "EXISTS", "BETWEEN", "LIKE", "ILIKE",
    "SIMILAR TO", "GLOB", "AS", "ON", "USING", "JOIN", "INNER JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN",
    "CROSS JOIN", "ASOF JOIN", "POSITIONAL JOIN", "ANTI JOIN", "SEMI JOIN", "NATURAL", "LATERAL", "GROUP BY",
    "GROUP BY ALL", "ORDER BY", "ORDER BY ALL", "HAVING", "QUALIFY", "LIMIT", "OFFSET", "SAMPLE", "UNION",
    "UNION ALL", "UNION BY NAME", "INTERSECT", "EXCEPT", "DISTINCT", "DISTINCT ON", "ALL", "EXCLUDE",
    "REPLACE", "COLUMNS", "CASE", "WHEN", "THEN", "ELSE", "END", "WITH", "RECURSIVE", "OVER", "PARTITION BY",
    "WINDOW", "FILTER", "PIVOT", "UNPIVOT", "INSERT INTO", "INSERT OR REPLACE", "VALUES", "UPDATE", "SET",
    "DELETE FROM", "RETURNING", "ON CONFLICT", "DO NOTHING", "CREATE TABLE", "CREATE OR REPLACE",
    "CREATE VIEW", "CREATE MACRO", "CREATE SEQUENCE", "CREATE INDEX", "CREATE SCHEMA", "CREATE TYPE", "DROP",
    "ALTER TABLE", "ADD COLUMN", "RENAME TO", "PRIMARY KEY", "FOREIGN KEY", "REFERENCES", "UNIQUE", "CHECK",
    "DEFAULT", "NOT NULL", "COPY", "TO", "EXPORT DATABASE", "IMPORT DATABASE", "ATTACH", "DETACH", "USE",
    "INSTALL", "LOAD", "DESCRIBE", "SHOW", "SHOW TABLES", "SUMMARIZE", "PRAGMA", "EXPLAIN", "EXPLAIN ANALYZE",
    "BEGIN", "COMMIT", "ROLLBACK", "CHECKPOINT", "COMMENT ON", "TRUE", "FALSE", "ASC", "DESC", "NULLS FIRST",
    "NULLS LAST", "CAST", "TRY_CAST",
};
// glob and replace are in kw_duckdb too, in capitals. The read_ functions, parquet_schema, glob,
// range, generate_series and unnest can produce rows and so also fit after FROM, which is why a
// file can be queried without a table.
constexpr std::string_view fn_duckdb[] = {
    "count", "sum", "avg", "min", "max", "arg_min", "arg_max", "any_value", "first", "last", "list",
    "string_agg", "median", "mode", "quantile_cont", "approx_count_distinct", "stddev", "coalesce", "nullif",
    "greatest", "least", "ifnull", "now", "current_date", "current_timestamp", "date_trunc", "date_part",
    "date_diff", "date_add", "strftime", "strptime", "epoch", "make_date", "to_timestamp", "length", "lower",
    "upper", "trim", "substring", "replace", "concat", "concat_ws", "split_part", "string_split",
    "regexp_matches", "regexp_replace", "regexp_extract", "contains", "starts_with", "format", "printf",
    "round", "floor", "ceil", "abs", "row_number", "rank", "dense_rank", "lag", "lead", "ntile", "unnest",
    "list_value", "list_contains", "list_aggregate", "struct_pack", "map", "range", "generate_series",
    "read_csv", "read_csv_auto", "read_parquet", "read_json", "read_json_auto", "parquet_schema", "glob",
    "json_extract", "json_extract_string", "to_json", "hash", "md5", "uuid", "typeof",
};

}  // namespace

// Each case turns a whole array into a span over static storage, so nothing is copied and the
// result may be kept for as long as the program runs. The arrays are private to this file, which
// makes this function and function_list the only way to reach them.
std::span<const std::string_view> keyword_list(Dialect d) {
    switch (d.value) {
    case Dialect::Postgres: return kw_postgres;
    case Dialect::Sqlite: return kw_sqlite;
    case Dialect::Snowflake: return kw_snowflake;
    case Dialect::MySql: return kw_mysql;
    case Dialect::Oracle: return kw_oracle;
    case Dialect::MsSql: return kw_mssql;
    case Dialect::Odbc: return kw_odbc;
    case Dialect::DuckDb: return kw_duckdb;
    // Named instead of covered by a default, so that a compiler that checks switches over an enum
    // can report a dialect added later without a case.
    case Dialect::Mongo: break;
    }
    // Reached for Mongo and for a value without a case. The span has size zero, so a loop over it
    // does nothing and a caller needs no test of its own.
    return {};
}

// The twin of keyword_list: a new dialect needs a case in both, or it would offer words from one
// list and none from the other. The pairs must also agree, since nothing checks that kw_ and fn_
// arrays of the same dialect are returned together.
std::span<const std::string_view> function_list(Dialect d) {
    switch (d.value) {
    case Dialect::Postgres: return fn_postgres;
    case Dialect::Sqlite: return fn_sqlite;
    case Dialect::Snowflake: return fn_snowflake;
    case Dialect::MySql: return fn_mysql;
    case Dialect::Oracle: return fn_oracle;
    case Dialect::MsSql: return fn_mssql;
    case Dialect::Odbc: return fn_odbc;
    case Dialect::DuckDb: return fn_duckdb;
    // An empty result is the intended answer here too, handled by the return below the switch.
    case Dialect::Mongo: break;
    }
    return {};
}

}  // namespace complete
