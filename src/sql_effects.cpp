/*
 * Finds the function calls in SQL text and judges them by name against fixed lists, without
 * running or resolving anything. A script is split into statements, calls() turns each statement's
 * tokens into Call records, and the three script-level checks walk those records in order and stop
 * at the first hit. escaping() and changes_state() look for names on lists of functions with known
 * effects, while unlisted() works the other way round and reports the first call that reads_only()
 * does not know. The two kinds of list are independent, so a name added to one has no influence on
 * the other. An empty result means only that no call matched the check, and the functions share
 * nothing but constant tables.
 */
#include "sql_effects.h"

#include <algorithm>
#include <set>
#include <span>

#include "sql_lex.h"
#include "strutil.h"

namespace sql_effects {

namespace {

using sql_lex::Kind;
using sql_lex::Token;

// Why a listed function may not run where the connection only reads.
enum class Effect { Outside, Files, Text, Settings };

// One row of the tables below. listed_effect() compares the name with an already lowered call
// name, so a row with a capital letter in it would never match.
struct Escaping {
    std::string_view name;  // lower case; a trailing '*' takes every name with that start
    // Chooses the wording of the message in why(); any listed effect is enough for escaping() to
    // report the call.
    Effect effect;
};

// PostgreSQL: large objects, other servers, other sessions, session locks,
// the server's files and configuration, replication and statistics.
constexpr Escaping kPostgres[] = {
    {"lo_import", Effect::Files},
    {"lo_export", Effect::Outside},
    {"lo_unlink", Effect::Outside},
    {"lo_create", Effect::Outside},
    {"lo_creat", Effect::Outside},
    {"lo_from_bytea", Effect::Outside},
    {"lo_put", Effect::Outside},
    {"lo_open", Effect::Outside},
    {"lowrite", Effect::Outside},
    {"lo_truncate", Effect::Outside},
    {"lo_truncate64", Effect::Outside},
    {"dblink*", Effect::Outside},
    {"pg_background_*", Effect::Outside},
    {"pg_terminate_backend", Effect::Outside},
    {"pg_cancel_backend", Effect::Outside},
    {"pg_signal_backend", Effect::Outside},
    {"pg_log_backend_memory_contexts", Effect::Outside},
    {"pg_promote", Effect::Outside},
    {"pg_reload_conf", Effect::Outside},
    {"pg_rotate_logfile", Effect::Outside},
    {"pg_rotate_logfile_old", Effect::Outside},
    {"pg_advisory_lock", Effect::Outside},
    {"pg_advisory_lock_shared", Effect::Outside},
    {"pg_try_advisory_lock", Effect::Outside},
    {"pg_try_advisory_lock_shared", Effect::Outside},
    {"pg_read_file", Effect::Files},
    {"pg_read_binary_file", Effect::Files},
    {"pg_stat_file", Effect::Files},
    {"pg_ls_*", Effect::Files},
    {"pg_logdir_ls", Effect::Files},
    {"pg_file_*", Effect::Outside},
    {"pg_switch_wal", Effect::Outside},
    {"pg_switch_xlog", Effect::Outside},
    {"pg_create_restore_point", Effect::Outside},
    {"pg_backup_start", Effect::Outside},
    {"pg_backup_stop", Effect::Outside},
    {"pg_start_backup", Effect::Outside},
    {"pg_stop_backup", Effect::Outside},
    {"pg_wal_replay_*", Effect::Outside},
    {"pg_xlog_replay_*", Effect::Outside},
    {"pg_create_physical_replication_slot", Effect::Outside},
    {"pg_create_logical_replication_slot", Effect::Outside},
    {"pg_copy_physical_replication_slot", Effect::Outside},
    {"pg_copy_logical_replication_slot", Effect::Outside},
    {"pg_drop_replication_slot", Effect::Outside},
    {"pg_replication_slot_advance", Effect::Outside},
    {"pg_logical_slot_get_changes", Effect::Outside},
    {"pg_logical_slot_get_binary_changes", Effect::Outside},
    {"pg_logical_emit_message", Effect::Outside},
    {"pg_replication_origin_*", Effect::Outside},
    {"pg_stat_reset*", Effect::Outside},
    {"pg_stat_statements_reset", Effect::Outside},
    {"query_to_xml", Effect::Text},
    {"query_to_xmlschema", Effect::Text},
    {"query_to_xml_and_xmlschema", Effect::Text},
    {"ts_stat", Effect::Text},
    {"ts_rewrite", Effect::Text},
    {"crosstab*", Effect::Text},
};

// MySQL and MariaDB: user locks live with the session, LOAD_FILE reads the
// server's files.
constexpr Escaping kMySql[] = {
    {"get_lock", Effect::Outside},
    {"load_file", Effect::Files},
};

// Sequences and settings: changes a read-only transaction refuses, but that
// a query in a session that may write makes (and no rollback undoes).
constexpr Escaping kState[] = {
    {"nextval", Effect::Outside},
    {"setval", Effect::Outside},
    {"next value for", Effect::Outside},
    {"set_config", Effect::Settings},
};

// SQL Server: text run on a linked server (which may be this one), and a
// sequence's next value, which no rollback gives back.
constexpr Escaping kMsSql[] = {
    {"openquery", Effect::Text},
    {"openrowset", Effect::Text},
    {"opendatasource", Effect::Text},
    {"next value for", Effect::Outside},
};

// Snowflake: other sessions' queries and sessions.
constexpr Escaping kSnowflake[] = {
    {"system$cancel_all_queries", Effect::Outside},
    {"system$cancel_query", Effect::Outside},
    {"system$abort_session", Effect::Outside},
    {"system$abort_transaction", Effect::Outside},
};

// Key words followed by a parenthesis that call nothing.
const std::set<std::string_view, std::less<>> kSyntax = {
    "against", "all", "and", "any", "array", "as", "between", "bernoulli", "by", "case", "cube", "distinct", "else",
    "escape", "except", "exists", "first", "from", "group", "having", "ilike", "in", "index", "intersect", "is",
    "join", "key", "lateral", "like", "limit", "match", "next", "not", "offset", "on", "only", "or", "partition",
    "recursive", "repeatable", "rollup", "row", "select", "sets", "similar", "some", "system", "then", "top",
    "union", "using", "values", "when", "where", "with", "within", "zone",
};

// Words that take a parenthesis only after a call's closing one:
// count(*) OVER (...), sum(x) FILTER (WHERE ...).
const std::set<std::string_view, std::less<>> kAfterCall = {"over", "filter"};

// Built-ins that only read, in every dialect; type names with their sizes
// (numeric(10, 2)) are here too.
const std::set<std::string_view, std::less<>> kReadsEverywhere = {
    "abs", "acos", "ascii", "asin", "atan", "atan2", "avg", "cast", "ceil", "ceiling", "char", "char_length",
    "character", "character_length", "coalesce", "concat", "corr", "cos", "cot", "count", "covar_pop", "covar_samp",
    "cume_dist", "current_time", "current_timestamp", "decimal", "degrees", "dense_rank", "exp", "extract",
    "first_value", "float", "floor", "greatest", "grouping", "lag", "last_value", "lead", "least", "left", "length",
    "ln", "log", "lower", "localtime", "localtimestamp", "lpad", "ltrim", "max", "min", "mod", "nchar", "ntile",
    "nth_value", "nullif", "numeric", "nvarchar", "percent_rank", "pi", "position", "power", "radians", "rank",
    "regr_avgx", "regr_avgy", "regr_count", "regr_intercept", "regr_r2", "regr_slope", "regr_sxx", "regr_sxy",
    "regr_syy", "repeat", "replace", "reverse", "right", "round", "row_number", "rpad", "rtrim", "sign", "sin",
    "sqrt", "stddev", "stddev_pop", "stddev_samp", "substr", "substring", "sum", "tan", "time", "timestamp", "trim",
    "trunc", "upper", "var_pop", "var_samp", "varbinary", "varchar", "variance", "varying",
};

// PostgreSQL's (and DuckDB's, which follows its names).
const std::set<std::string_view, std::less<>> kReadsPostgres = {
    "age", "array_agg", "array_append", "array_cat", "array_dims", "array_fill", "array_length", "array_lower",
    "array_ndims", "array_position", "array_positions", "array_prepend", "array_remove", "array_replace",
    "array_to_json", "array_to_string", "array_to_tsvector", "array_upper", "bigint", "bit", "bit_and",
    "bit_length", "bit_or", "bit_xor", "bool", "bool_and", "bool_or", "boolean", "btrim", "bytea", "cardinality",
    "cbrt", "chr", "clock_timestamp", "col_description", "concat_ws", "convert_from", "convert_to",
    "current_database", "current_schema", "current_schemas", "current_setting", "date", "date_bin", "date_part",
    "date_trunc", "daterange", "decode", "div", "encode", "every", "factorial", "float4", "float8", "format",
    "format_type", "gcd", "gen_random_uuid", "generate_series", "generate_subscripts", "has_any_column_privilege",
    "has_column_privilege", "has_database_privilege", "has_function_privilege", "has_schema_privilege",
    "has_sequence_privilege", "has_table_privilege", "has_type_privilege", "inet", "inet_client_addr",
    "inet_server_addr", "initcap", "int", "int2", "int4", "int4range", "int8", "int8range", "integer", "interval",
    "isempty", "isfinite", "json", "json_agg", "json_array_elements", "json_array_elements_text",
    "json_array_length", "json_build_array", "json_build_object", "json_each", "json_each_text",
    "json_extract_path", "json_extract_path_text", "json_object", "json_object_agg", "json_object_keys",
    "json_populate_record", "json_populate_recordset", "json_strip_nulls", "json_to_record", "json_to_recordset",
    "json_typeof", "jsonb", "jsonb_agg", "jsonb_array_elements", "jsonb_array_elements_text", "jsonb_array_length",
    "jsonb_build_array", "jsonb_build_object", "jsonb_each", "jsonb_each_text", "jsonb_extract_path",
    "jsonb_extract_path_text", "jsonb_insert", "jsonb_object", "jsonb_object_agg", "jsonb_object_keys",
    "jsonb_path_exists", "jsonb_path_match", "jsonb_path_query", "jsonb_path_query_array", "jsonb_path_query_first",
    "jsonb_populate_record", "jsonb_populate_recordset", "jsonb_pretty", "jsonb_set", "jsonb_set_lax",
    "jsonb_strip_nulls", "jsonb_to_record", "jsonb_to_recordset", "jsonb_typeof", "justify_days", "justify_hours",
    "justify_interval", "lcm", "log10", "lower_inc", "lower_inf", "make_date", "make_interval", "make_time",
    "make_timestamp", "make_timestamptz", "md5", "mode", "now", "num_nonnulls", "num_nulls", "numrange",
    "obj_description", "octet_length", "overlay", "percentile_cont", "percentile_disc", "pg_backend_pid",
    "pg_blocking_pids", "pg_column_size", "pg_database_size", "pg_get_constraintdef", "pg_get_expr",
    "pg_get_function_arguments", "pg_get_function_identity_arguments", "pg_get_function_result",
    "pg_get_functiondef", "pg_get_indexdef", "pg_get_keywords", "pg_get_partkeydef", "pg_get_ruledef",
    "pg_get_serial_sequence", "pg_get_statisticsobjdef", "pg_get_triggerdef", "pg_get_userbyid", "pg_get_viewdef",
    "pg_has_role", "pg_indexes_size", "pg_is_in_recovery", "pg_postmaster_start_time", "pg_relation_size",
    "pg_size_bytes", "pg_size_pretty", "pg_sleep", "pg_sleep_for", "pg_sleep_until", "pg_table_is_visible",
    "pg_table_size", "pg_tablespace_size", "pg_total_relation_size", "pg_typeof", "phraseto_tsquery",
    "plainto_tsquery", "quote_ident", "quote_literal", "quote_nullable", "random", "range_agg", "regexp_count",
    "regexp_instr", "regexp_like", "regexp_match", "regexp_matches", "regexp_replace", "regexp_split_to_array",
    "regexp_split_to_table", "regexp_substr", "row_to_json", "scale", "setweight", "sha224", "sha256", "sha384",
    "sha512", "shobj_description", "smallint", "split_part", "starts_with", "statement_timestamp", "string_agg",
    "string_to_array", "string_to_table", "strpos", "text", "timeofday", "timestamptz", "timezone", "to_char",
    "to_date", "to_hex", "to_json", "to_jsonb", "to_number", "to_regclass", "to_regnamespace", "to_regproc",
    "to_regprocedure", "to_regrole", "to_regtype", "to_timestamp", "to_tsquery", "to_tsvector",
    "transaction_timestamp", "translate", "trim_scale", "ts_headline", "ts_rank", "ts_rank_cd", "tsrange",
    "tstzrange", "unnest", "upper_inc", "upper_inf", "uuid", "websearch_to_tsquery", "width_bucket", "xmlagg",
    "xmlattributes", "xmlconcat", "xmlelement", "xmlexists", "xmlforest", "xmlparse", "xmlserialize", "xmltable",
    "xpath", "xpath_exists",
};

// MySQL's and MariaDB's.
const std::set<std::string_view, std::less<>> kReadsMySql = {
    "adddate", "addtime", "any_value", "bin", "binary", "bit_and", "bit_count", "bit_length", "bit_or", "bit_xor",
    "charset", "coercibility", "collation", "concat_ws", "connection_id", "conv", "convert", "convert_tz", "crc32",
    "curdate", "current_date", "current_time", "current_timestamp", "current_user", "curtime", "database", "date",
    "date_add", "date_format", "date_sub", "datediff", "datetime", "day", "dayname", "dayofmonth", "dayofweek",
    "dayofyear", "double", "elt", "field", "find_in_set", "format", "from_base64", "from_days", "from_unixtime",
    "group_concat", "hex", "hour", "if", "ifnull", "inet6_aton", "inet6_ntoa", "inet_aton", "inet_ntoa", "insert",
    "instr", "int", "integer", "interval", "is_free_lock", "is_used_lock", "isnull", "json_array", "json_arrayagg",
    "json_compact", "json_contains", "json_contains_path", "json_depth", "json_detailed", "json_equals",
    "json_exists", "json_extract", "json_keys", "json_length", "json_loose", "json_merge_patch",
    "json_merge_preserve", "json_normalize", "json_object", "json_objectagg", "json_overlaps", "json_pretty",
    "json_query", "json_quote", "json_search", "json_table", "json_type", "json_unquote", "json_valid",
    "json_value", "last_day", "lastval", "lcase", "locate", "log10", "log2", "make_set", "makedate", "maketime",
    "md5", "microsecond", "mid", "minute", "month", "monthname", "now", "nvl", "nvl2", "oct", "octet_length", "ord",
    "period_add", "period_diff", "quarter", "quote", "rand", "regexp_instr", "regexp_like", "regexp_replace",
    "regexp_substr", "schema", "sec_to_time", "second", "session_user", "sha", "sha1", "sha2", "signed", "sleep",
    "soundex", "space", "std", "str_to_date", "strcmp", "subdate", "substring_index", "subtime", "sysdate",
    "system_user", "time_format", "time_to_sec", "timediff", "timestampadd", "timestampdiff", "to_base64",
    "to_days", "to_seconds", "truncate", "ucase", "unhex", "unix_timestamp", "unsigned", "user", "utc_date", "utc_time",
    "utc_timestamp", "uuid", "version", "week", "weekday", "weekofyear", "year", "yearweek",
};

// SQLite's (its pragma_ table functions exist only for pragmas without effects).
const std::set<std::string_view, std::less<>> kReadsSqlite = {
    "changes", "date", "datetime", "format", "glob", "group_concat", "hex", "ifnull", "iif", "instr", "json",
    "json_array", "json_array_length", "json_each", "json_extract", "json_group_array", "json_group_object",
    "json_insert", "json_object", "json_patch", "json_quote", "json_remove", "json_replace", "json_set",
    "json_tree", "json_type", "json_valid", "julianday", "last_insert_rowid", "likelihood", "likely", "printf",
    "quote", "random", "randomblob", "sqlite_version", "strftime", "string_agg", "total", "total_changes", "typeof",
    "unicode", "unixepoch", "unlikely", "zeroblob",
};

// Snowflake's string and number functions named as statements are.
const std::set<std::string_view, std::less<>> kReadsSnowflake = {"insert", "truncate"};

// The token's text for comparing with the lists. A quoted identifier loses its quotes before it is
// lowered, so [Shop] or "Shop" as a qualifier compares as shop; any other token is lowered as
// written.
std::string lower(const Token& t, std::string_view st) {
    return strutil::ascii_lower(t.kind == Kind::QuotedIdent ? sql_lex::unquote(t.text(st)) : std::string(t.text(st)));
}

// Tests one token for a bare key word. An index past the end gives false, and so does i - 1 at i =
// 0, because the unsigned index wraps round to the largest value. Callers therefore look ahead and
// behind without range checks of their own. A quoted identifier is of another kind and never
// matches.
bool word(const std::vector<Token>& toks, std::size_t i, std::string_view st, std::string_view w) {
    return i < toks.size() && toks[i].kind == Kind::Word && sql_lex::word_is(toks[i].text(st), w);
}

// WITH a AS (...), b(x) AS (...): the name and column list of a second
// WITH query, not a call. `open` indexes the list's parenthesis.
bool names_with_query(const std::vector<Token>& toks, std::size_t open, std::string_view st) {
    // The walk starts on the opening parenthesis itself, which brings depth to 1, so depth returns
    // to 0 exactly at its partner and nested pairs are passed over. In b(x) AS (...) it stops at
    // the parenthesis after x, and i + 1 is then AS.
    int depth = 0;
    std::size_t i = open;
    for (; i < toks.size(); ++i) {
        if (toks[i].kind == Kind::Open) ++depth;
        else if (toks[i].kind == Kind::Close && --depth == 0) break;
    }
    // If the list is never closed, i has run to the end of the tokens, this test is false and the
    // name stays a call.
    if (!word(toks, i + 1, st, "as")) return false;
    // AS alone is not enough, because a column alias follows a call in the same way: in sum(x) AS
    // total the next token is total, so sum remains a call. A WITH query goes on with a
    // parenthesis, or with MATERIALIZED or NOT MATERIALIZED before it.
    return (i + 2 < toks.size() && toks[i + 2].kind == Kind::Open) || word(toks, i + 2, st, "materialized") ||
           word(toks, i + 2, st, "not");
}

// Looks a name up in one table, which is scanned from the top, so the first matching row decides
// if an exact name and a starred one both fit. The name must be in lower case already.
std::optional<Effect> listed_effect(std::string_view name, std::span<const Escaping> list) {
    for (const Escaping& e : list) {
        // The star is cut off and the rest is compared as a prefix, which may also be the whole
        // name: dblink* takes dblink as well as dblink_exec, while pg_ls_* needs the last
        // underscore and takes pg_ls_dir.
        if (e.name.ends_with('*') ? name.starts_with(e.name.substr(0, e.name.size() - 1)) : name == e.name)
            return e.effect;
    }
    return std::nullopt;
}

// Picks the table for the dialect. Only the bare name counts here: the qualifier and the quoting
// are ignored, so a listed name is reported under whatever schema it is written.
std::optional<Effect> escaping_effect(const Call& c, Dialect d) {
    const std::string name = strutil::ascii_lower(c.name);
    switch (d) {
    case Dialect::Postgres: return listed_effect(name, kPostgres);
    case Dialect::MySql: return listed_effect(name, kMySql);
    case Dialect::MsSql: return listed_effect(name, kMsSql);
    case Dialect::Snowflake: return listed_effect(name, kSnowflake);
    // An ODBC data source may be any of these servers.
    case Dialect::Odbc:
        // The tables are tried in turn and the first hit wins. For openquery the PostgreSQL table
        // gives nothing and the SQL Server one answers Text; load_file gets as far as the MySQL
        // table.
        if (auto e = listed_effect(name, kPostgres)) return e;
        if (auto e = listed_effect(name, kMsSql)) return e;
        return listed_effect(name, kMySql);
    // Dialects without a table of their own, such as SQLite and DuckDB, have no escaping functions
    // as far as this check goes.
    default: return std::nullopt;
    }
}

}  // namespace

// Whether the call is known by name to do nothing but read. The lists say what is allowed, so an
// unknown function, a user's own included, gives false; a built-in missing from them is refused
// until it is added.
bool reads_only(const Call& c, Dialect d) {
    // Quoting can keep the case of a name, so in PostgreSQL "Count" may be a different function
    // from count. Lowering it below would wrongly match the built-in, so a quoted name is never
    // taken for one.
    if (c.quoted) return false;
    const bool pg_names = d == Dialect::Postgres || d == Dialect::DuckDb;
    // A qualified name is a stored function, except PostgreSQL's own catalog.
    if (!c.qualifier.empty() && !(pg_names && c.qualifier == "pg_catalog")) return false;
    // calls() keeps the name as it was typed, for the messages, so it is lowered here before the
    // lookups.
    const std::string name = strutil::ascii_lower(c.name);
    if (kReadsEverywhere.contains(name)) return true;
    // Reached only by names that are not common to every dialect, so the dialect's own set has the
    // last word.
    switch (d) {
    case Dialect::Postgres:
    case Dialect::DuckDb: return kReadsPostgres.contains(name);
    case Dialect::MySql: return kReadsMySql.contains(name);
    case Dialect::Sqlite: return kReadsSqlite.contains(name) || name.starts_with("pragma_");
    // INSERT and TRUNCATE get here only when a parenthesis follows directly, as in insert(a, 1, 2,
    // b). In INSERT INTO t the next token is a word, so calls() makes no call of the statement's
    // key word.
    case Dialect::Snowflake: return kReadsSnowflake.contains(name);
    // SQL Server and ODBC have no set of their own and get only the names shared by every dialect.
    default: return false;
    }
}

namespace {

// Builds the sentence for the user around the name as it was typed in the script.
std::string why(const Call& c, Effect e) {
    // A name with a space stands for the NEXT VALUE FOR expression that calls() records, which is
    // written without parentheses, so the message leaves them out too.
    if (c.name.find(' ') != std::string::npos) return c.name + " acts outside the read-only transaction";
    switch (e) {
    case Effect::Outside: return c.name + "() acts outside the read-only transaction";
    case Effect::Files: return c.name + "() reads the server's files";
    case Effect::Text: return c.name + "() runs SQL held in a string";
    case Effect::Settings: return c.name + "() changes the session's settings";
    }
    // Each effect returns in the switch above; this line only gives the function a result on every
    // path.
    return c.name + "()";
}

}  // namespace

// Lists what looks like a call in one statement, in the order of the text. There is no parser
// behind it: a name directly before an opening parenthesis is a call unless one of the tests below
// recognises it as syntax, a column list or a WITH query's name. What they don't recognise stays
// in the list, so the checks built on it see a name too many sooner than one too few.
std::vector<Call> calls(std::string_view st, Dialect d) {
    std::vector<Token> toks = sql_lex::tokens(st, d);
    std::erase_if(toks, [](const Token& t) { return t.is_comment(); });
    std::vector<Call> out;
    for (std::size_t i = 0; i < toks.size(); ++i) {
        const Token& t = toks[i];
        // A sequence's next value, without parentheses.
        if (word(toks, i, st, "next") && word(toks, i + 1, st, "value") && word(toks, i + 2, st, "for")) {
            // Recorded under a fixed spelling, however the script writes it. Lowered, it is the
            // "next value for" row of the tables, and its spaces tell the message code to add no
            // parentheses.
            out.push_back(Call{"NEXT VALUE FOR", {}, false});
            // Together with the loop's own step this passes all three words, so the scan goes on
            // at the sequence's name.
            i += 2;
            continue;
        }
        if (t.kind != Kind::Word && t.kind != Kind::QuotedIdent) continue;
        // A function written without parentheses, such as CURRENT_DATE, is therefore not listed.
        // From here on toks[i + 1] is known to be the opening parenthesis, which
        // names_with_query() relies on.
        if (i + 1 >= toks.size() || toks[i + 1].kind != Kind::Open) continue;
        // In pg_catalog.count(x) the name is token 2, the dot token 1 and the qualifier token 0,
        // so i >= 2 also guarantees that toks[i - 2] exists when the qualifier is read further
        // down.
        const bool qualified = i >= 2 && toks[i - 1].kind == Kind::Dot;
        // A name after a dot can't be a key word or start a column list, so the tests in this
        // block are only for bare names.
        if (!qualified) {
            const std::string w = lower(t, st);
            // Only an unquoted word can be syntax: IN (1, 2) is skipped, while "in"(1) names a
            // function and is kept.
            if (t.kind == Kind::Word && kSyntax.contains(w)) continue;
            // The closing parenthesis before it is what makes OVER or FILTER a clause. Anywhere
            // else the same word is kept as a call of that name.
            if (t.kind == Kind::Word && kAfterCall.contains(w) && i > 0 && toks[i - 1].kind == Kind::Close) continue;
            // Column lists: t AS x(a, b), WITH x(a) AS, WITH RECURSIVE x(a) AS.
            if (word(toks, i - 1, st, "as") || word(toks, i - 1, st, "with") || word(toks, i - 1, st, "recursive"))
                continue;
            // The test above sees only the word directly before the name. A second WITH query
            // follows a comma instead, so it has to be recognised by what comes after its column
            // list.
            if (names_with_query(toks, i + 1, st)) continue;
        }
        Call c;
        c.quoted = t.kind == Kind::QuotedIdent;
        // The position belongs to the statement text handed to this function, which is not the
        // whole script when the caller has split it first.
        c.at = t.start;
        c.name = c.quoted ? sql_lex::unquote(t.text(st)) : std::string(t.text(st));
        // Only the part next to the name is kept, in lower case: a.b.f(x) gives the qualifier b.
        // reads_only() and changes_state() compare it with pg_catalog without lowering it again.
        if (qualified) c.qualifier = lower(toks[i - 2], st);
        out.push_back(std::move(c));
    }
    return out;
}

// The reason for the first call in the script with an effect that a read-only transaction would
// not hold back, none if no call is on the dialect's table.
std::optional<std::string> escaping(std::string_view script, Dialect d) {
    for (std::string_view st : sql_lex::statements(script, d))
        for (const Call& c : calls(st, d))
            if (auto e = escaping_effect(c, d)) return why(c, *e);
    return std::nullopt;
}

// A stricter check than escaping(), for sessions that may write: it reports those calls and also
// the ones that move a sequence or change a setting.
std::optional<std::string> changes_state(std::string_view script, Dialect d) {
    // This pass covers the whole script first, so an escaping call in the last statement is
    // reported ahead of a nextval() in the first.
    if (auto e = escaping(script, d)) return e;
    for (std::string_view st : sql_lex::statements(script, d))
        for (const Call& c : calls(st, d)) {
            if (c.quoted || (!c.qualifier.empty() && c.qualifier != "pg_catalog")) continue;
            // This table is used for every dialect. NEXT VALUE FOR reaches it only where the
            // dialect's own table lacks it: on SQL Server the first pass has already answered
            // "acts outside the read-only transaction", on PostgreSQL the answer comes from here
            // as "moves a sequence on".
            if (auto e = listed_effect(strutil::ascii_lower(c.name), kState)) {
                if (*e == Effect::Settings) return c.name + "() changes the session's settings";
                return c.name.find(' ') != std::string::npos ? c.name + " moves a sequence on"
                                                             : c.name + "() moves a sequence on";
            }
        }
    return std::nullopt;
}

// The first call that reads_only() does not vouch for, as a name to show and not a sentence. NEXT
// VALUE FOR is on none of the reading lists, so it is returned as well.
std::optional<std::string> unlisted(std::string_view script, Dialect d) {
    for (std::string_view st : sql_lex::statements(script, d))
        for (const Call& c : calls(st, d))
            if (!reads_only(c, d)) return c.qualifier.empty() ? c.name : c.qualifier + "." + c.name;
    return std::nullopt;
}

}  // namespace sql_effects
