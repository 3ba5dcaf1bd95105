// Oracle values, column types and errors as the common result model shows them.
#include <gtest/gtest.h>

#include "db/oracle.h"

using namespace db::oracle;
namespace on = oracle_net;
using db::DbErrorKind;
using db::ValueKind;

TEST(OracleValues, Display) {
    struct Case {
        on::Value v;
        std::optional<std::string> want;
    };
    on::Json doc = on::Json::parse(R"({"a": [1, 2], "b": "x y"})");
    const Case cases[] = {
        {on::Value(), std::nullopt},
        {on::Value("text"), "text"},
        {on::Value(std::vector<std::uint8_t>{0x01, 0xAB, 0xFF}), "x'01ABFF'"},
        {on::Value(std::int64_t{-7}), "-7"},
        {on::Value(0.1), "0.1"},
        {on::Value(2.0), "2"},
        {on::Value(1e21), "1000000000000000000000"},
        {on::Value(on::OracleNumber{"-12.5", false, false}), "-12.5"},
        {on::Value(on::OracleDate{2024, 2, 9, 0, 0, 0}), "2024-02-09"},
        {on::Value(on::OracleDate{2024, 2, 9, 0, 0, 1}), "2024-02-09 00:00:01"},
        {on::Value(on::OracleDate{-44, 3, 15, 0, 0, 0}), "-044-03-15"},
        {on::Value(on::OracleTimestamp{2024, 1, 15, 10, 30, 0, 500000, 0, 0}), "2024-01-15 10:30:00.500000"},
        {on::Value(true), "true"},
        {on::Value(doc), R"({"a":[1,2],"b":"x y"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(display(c.v), c.want) << c.v.debug();
}

TEST(OracleValues, HexShowsAtMost64Bytes) {
    EXPECT_EQ(hex(std::string_view()), "x''");
    std::string digits;
    for (int i = 0; i < 64; ++i) digits += "0F";
    EXPECT_EQ(hex(std::string(64, '\x0f')), "x'" + digits + "'");
    EXPECT_EQ(hex(std::string(65, '\x0f')), "x'" + digits + "'\u2026");
}

TEST(OracleValues, TypeText) {
    using O = std::optional<std::string>;
    struct Case {
        const char* type;
        O len, prec, scale;
        const char* want;
    };
    const Case cases[] = {
        {"VARCHAR2", "20", {}, {}, "VARCHAR2(20)"},
        {"CHAR", {}, {}, {}, "CHAR(1)"},
        {"RAW", "16", {}, {}, "RAW(16)"},
        {"FLOAT", {}, "126", {}, "FLOAT(126)"},
        {"FLOAT", {}, {}, {}, "FLOAT"},
        {"NUMBER", {}, "10", "2", "NUMBER(10,2)"},
        {"NUMBER", {}, "10", "0", "NUMBER(10)"},
        {"NUMBER", {}, "10", {}, "NUMBER"},
        {"NUMBER", {}, {}, "0", "INTEGER"},
        {"NUMBER", {}, {}, {}, "NUMBER"},
        {"varchar2", "20", {}, {}, "varchar2"},
        {"TIMESTAMP(6)", {}, {}, {}, "TIMESTAMP(6)"},
    };
    for (const auto& c : cases) EXPECT_EQ(type_text(c.type, c.len, c.prec, c.scale), c.want) << c.type;
}

TEST(OracleValues, ColumnKinds) {
    using T = on::OracleType;
    std::vector<on::ColumnInfo> cols;
    const T types[] = {T::Varchar, T::Long,      T::Char,      T::Clob,  T::Number, T::BinaryInteger,
                       T::BinaryFloat, T::BinaryDouble, T::Boolean, T::Date, T::Timestamp, T::TimestampTz,
                       T::TimestampLtz, T::Raw, T::Rowid, T::Blob, T::Json, T::Vector, T::IntervalDs, T::Cursor};
    for (T t : types) cols.push_back(on::ColumnInfo{.oracle_type = t});
    using K = ValueKind;
    EXPECT_EQ(column_kinds(cols),
              (std::vector<K>{K::Text, K::Text, K::Text, K::Text, K::Integer, K::Integer, K::Float, K::Float,
                              K::Boolean, K::DateTime, K::DateTime, K::DateTime, K::DateTime, K::Other, K::Other,
                              K::Other, K::Other, K::Other, K::Other, K::Other}));
}

TEST(OracleValues, Errors) {
    using E = on::Error;
    struct Case {
        on::Error e;
        std::string message;
        DbErrorKind kind;
    };
    const Case cases[] = {
        {E::OracleError{942, "ORA-00942: table or view does not exist"}, "ORA-00942: table or view does not exist",
         DbErrorKind::Sql},
        {E::Server{1017, "invalid username/password; logon denied"},
         "ORA-01017: invalid username/password; logon denied", DbErrorKind::Authentication},
        {E::OracleError{0, "boom"}, "ORA-00000: boom", DbErrorKind::Sql},
        {E::OracleError{1013, "ORA-01013: user requested cancel"}, "ORA-01013: user requested cancel",
         DbErrorKind::Cancelled},
        {E::OracleError{28001, "the password has expired"}, "ORA-28001: the password has expired",
         DbErrorKind::Authentication},
        {E::OracleError{12514, "ORA-12514: listener does not know of service"},
         "ORA-12514: listener does not know of service", DbErrorKind::ConnectionLost},
        {E::OracleError{3113, "ORA"}, "ORA-03113: ORA", DbErrorKind::ConnectionLost},
        {E::Protocol{"Empty DML response"}, E(E::Protocol{"Empty DML response"}).to_string(), DbErrorKind::Other},
        {E::ConnectionClosed{}, E(E::ConnectionClosed{}).to_string(), DbErrorKind::ConnectionLost},
        {E::InvalidCredentials{}, E(E::InvalidCredentials{}).to_string(), DbErrorKind::Authentication},
        {E::SqlExecution{"bad"}, E(E::SqlExecution{"bad"}).to_string(), DbErrorKind::Sql},
        {E::Internal{"x"}, E(E::Internal{"x"}).to_string(), DbErrorKind::Other},
        // A timed-out connect says what to look at, not only the bound.
        {E::ConnectionTimeout{std::chrono::seconds(10)},
         "connection timeout after 10s: the listener didn't finish the connect in time; check the host, port and "
         "service name, and that the listener is running",
         DbErrorKind::ConnectionLost},
    };
    for (const auto& c : cases) {
        auto d = err(c.e);
        EXPECT_EQ(d.message, c.message);
        EXPECT_EQ(d.kind, c.kind) << c.message;
    }
}
