// The tedious package, a TDS client written apart from ours, logs in to the
// fake SQL Server and reads its canned answers; the session (db::run_query)
// reads the same result, and every cell must agree once both texts are put
// in the one form per type written down below. Run by peers_check.sh, which
// names the package and the reader script.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config.h"
#include "db/connect.h"
#include "db/run.h"
#include "rt/asio.h"
#include "support/fake_tds.h"
#include "support/records.h"
#include "tls_pki.h"

using nlohmann::json;

namespace {

const char* kPassword = "Pw-123";

// The agreed form of each type:
//   Int     integers: the decimal digits as they stand
//   Decimal decimal and money: 15 significant digits (tedious turns them
//           into doubles, not always the nearest one)
//   Double  float: the nearest double in its shortest round-trip digits
//   Single  real: the nearest float in its shortest round-trip digits
//   Bit     1 or 0
//   Date    YYYY-MM-DD
//   Time0/7 HH:MM:SS and as many fraction digits as the type keeps
//   DateTime, SmallDateTime, DateTime2
//           YYYY-MM-DD HH:MM:SS and 3, 0 or 7 fraction digits
//   Utc     datetimeoffset(7): the UTC instant as datetime2(7) (tedious
//           gives the instant and no offset)
//   Text    text and xml: the characters as they stand
//   Binary  lower-case hex of the first 64 bytes, no prefix, then "…" when
//           longer (the session shows no more)
//   Guid    upper-case canonical form
//   NULL is NULL in every type.
enum class K { Int, Decimal, Double, Single, Bit, Date, Time0, Time7, DateTime, SmallDateTime, DateTime2, Utc, Text, Binary, Guid };

// The canned columns; b is the type of the second values where a
// sql_variant's base type changes.
struct Col {
    const char* name;
    K a, b;
};
const Col kCols[] = {
    {"c_tinyint", K::Int, K::Int},
    {"c_smallint", K::Int, K::Int},
    {"c_int", K::Int, K::Int},
    {"c_bigint", K::Int, K::Int},
    {"c_decimal", K::Decimal, K::Decimal},
    {"c_money", K::Decimal, K::Decimal},
    {"c_smallmoney", K::Decimal, K::Decimal},
    {"c_real", K::Single, K::Single},
    {"c_float", K::Double, K::Double},
    {"c_bit", K::Bit, K::Bit},
    {"c_date", K::Date, K::Date},
    {"c_time0", K::Time0, K::Time0},
    {"c_time7", K::Time7, K::Time7},
    {"c_datetime", K::DateTime, K::DateTime},
    {"c_smalldatetime", K::SmallDateTime, K::SmallDateTime},
    {"c_datetime2", K::DateTime2, K::DateTime2},
    {"c_datetimeoffset", K::Utc, K::Utc},
    {"c_char_latin1", K::Text, K::Text},
    {"c_varchar_latin1", K::Text, K::Text},
    {"c_varchar_utf8", K::Text, K::Text},
    {"c_nchar", K::Text, K::Text},
    {"c_nvarchar", K::Text, K::Text},
    {"c_varchar_max", K::Text, K::Text},
    {"c_nvarchar_max", K::Text, K::Text},
    {"c_varbinary_max", K::Binary, K::Binary},
    {"c_varbinary", K::Binary, K::Binary},
    {"c_uniqueidentifier", K::Guid, K::Guid},
    {"c_xml", K::Text, K::Text},
    {"c_variant_int", K::Int, K::Int},
    {"c_variant_number", K::Decimal, K::Double},
    {"c_variant_text", K::Text, K::Text},
    {"c_variant_other", K::Date, K::Guid},
    {"c_variant_more", K::Bit, K::DateTime},
};
// The canned rows: values, NULLs, the second values, NULLs, values with
// every other column NULL.
const int kSecondValuesRow = 2;

std::string digits15(const std::string& v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.15g", std::strtod(v.c_str(), nullptr));
    return b;
}
std::string shortest(double d) {
    char b[64];
    return std::string(b, std::to_chars(b, b + sizeof b, d).ptr);
}
std::string shortest(float f) {
    char b[64];
    return std::string(b, std::to_chars(b, b + sizeof b, f).ptr);
}
int fraction_digits(K k) {
    switch (k) {
    case K::Time7:
    case K::DateTime2:
    case K::Utc: return 7;
    case K::DateTime: return 3;
    default: return 0;
    }
}
// "HH:MM:SS" with the fraction cut or padded to n digits.
std::string clock(const std::string& hms, std::string fraction, int n) {
    fraction.resize(static_cast<std::size_t>(n), '0');
    return n ? hms + "." + fraction : hms;
}
std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The session's text: "2024-02-29 12:00:00.123456700 +05:30" and the like.
std::string from_session(K k, std::string v) {
    switch (k) {
    case K::Decimal: return digits15(v);
    case K::Double: return shortest(std::strtod(v.c_str(), nullptr));
    case K::Single: return shortest(std::strtof(v.c_str(), nullptr));
    case K::Binary: return lower(v.starts_with("0x") ? v.substr(2) : v);
    case K::Guid: return upper(v);
    case K::Time0:
    case K::Time7: {
        auto dot = v.find('.');
        return clock(v.substr(0, 8), dot == std::string::npos ? "" : v.substr(dot + 1), fraction_digits(k));
    }
    case K::DateTime:
    case K::SmallDateTime:
    case K::DateTime2: {
        auto dot = v.find('.');
        return v.substr(0, 11) + clock(v.substr(11, 8), dot == std::string::npos ? "" : v.substr(dot + 1, 9),
                                       fraction_digits(k));
    }
    case K::Utc: {
        // Local date and time, then the offset after the last space.
        auto space = v.rfind(' ');
        std::string local = v.substr(0, space), off = v.substr(space + 1);
        using namespace std::chrono;
        int y = std::stoi(local.substr(0, 4)), mo = std::stoi(local.substr(5, 2)), d = std::stoi(local.substr(8, 2));
        seconds t = hours(std::stoi(local.substr(11, 2))) + minutes(std::stoi(local.substr(14, 2))) +
                    seconds(std::stoi(local.substr(17, 2)));
        minutes offset = hours(std::stoi(off.substr(1, 2))) + minutes(std::stoi(off.substr(4, 2)));
        if (off[0] == '-') offset = -offset;
        auto utc = sys_days(year(y) / mo / d) + t - offset;
        auto day = floor<days>(utc);
        year_month_day ymd(day);
        hh_mm_ss hms(utc - day);
        char b[32];
        std::snprintf(b, sizeof b, "%04d-%02u-%02u %02ld:%02ld:%02lld", int(ymd.year()), unsigned(ymd.month()),
                      unsigned(ymd.day()), long(hms.hours().count()), long(hms.minutes().count()),
                      static_cast<long long>(hms.seconds().count()));
        auto dot = local.find('.');
        return std::string(b, 11) + clock(b + 11, dot == std::string::npos ? "" : local.substr(dot + 1), 7);
    }
    default: return v;
    }
}

// tedious's tagged text (see tedious_read.cjs).
std::string from_tedious(K k, const std::string& tagged) {
    std::string tag = tagged.substr(0, 2), v = tagged.substr(2);
    if (tag == "t:") return v == "true" ? "1" : "0";
    if (tag == "d:") {  // YYYY-MM-DDTHH:MM:SS.fffffff
        if (k == K::Date) return v.substr(0, 10);
        if (k == K::Time0 || k == K::Time7) return clock(v.substr(11, 8), v.substr(20), fraction_digits(k));
        return v.substr(0, 10) + " " + clock(v.substr(11, 8), v.substr(20), fraction_digits(k));
    }
    switch (k) {
    case K::Decimal: return digits15(v);
    case K::Double: return shortest(std::strtod(v.c_str(), nullptr));
    case K::Single: return shortest(std::strtof(v.c_str(), nullptr));
    case K::Guid: return upper(v);
    case K::Binary: return v.size() > 128 ? v.substr(0, 128) + "\u2026" : v;
    default: return v;
    }
}

// Runs the reader script: one JSON value per line it printed.
std::vector<json> tedious(std::uint16_t port, const std::string& password, const std::string& encrypt,
                          const std::vector<std::string>& sql) {
    std::string cmd = "timeout 600 node --no-deprecation '" + std::string(std::getenv("TEDIOUS_SCRIPT")) + "' " + std::to_string(port) +
                      " '" + password + "' " + encrypt;
    for (auto& s : sql) cmd += " \"" + s + "\"";
    std::vector<json> out;
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return out;
    std::string text;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    ::pclose(p);
    for (std::size_t at = 0; at < text.size();) {
        auto end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        auto line = text.substr(at, end - at);
        at = end + 1;
        auto j = json::parse(line, nullptr, false);
        out.push_back(j.is_discarded() ? json{{"unparsed", line}} : j);
    }
    return out;
}

std::string lines(const std::vector<json>& events) {
    std::string s;
    for (auto& e : events) s += e.dump().substr(0, 300) + "\n";
    return s;
}

fake_tds::Options server_options(fake_tds::Enc enc) {
    fake_tds::Options o;
    o.encryption = enc;
    o.password = kPassword;
    o.on_batch = fake_tds::canned_reply;
    o.cert_path = tds_test::pki().at("srv.pem");
    o.key_path = tds_test::pki().at("srv.key");
    return o;
}

std::expected<db::QueryOutcome, db::DbError> session_run(std::uint16_t port, const std::string& password,
                                                          const std::string& sql) {
    rt::Runtime runtime;
    auto c = fake_tds::record(port);
    c.password = password;
    auto s = rt::block_on(runtime, db::connect(c, ""));
    if (!s) return std::unexpected(db::DbError("runtime: " + s.error()));
    if (!*s) return std::unexpected(s->error());
    auto handle = std::make_shared<db::Session>(std::move(**s));
    auto r = rt::block_on(runtime, db::run_query(handle, sql, 100));
    if (!r) return std::unexpected(db::DbError("runtime: " + r.error()));
    return std::move(*r);
}

}  // namespace

TEST(Tedious, ReadsEveryTypeAsTheSessionDoes) {
    // Login-only encryption for both clients.
    fake_tds::Server server(server_options(fake_tds::Enc::Off));
    auto peer = tedious(server.port(), kPassword, "off", {"rpc:select types"});
    auto ours = session_run(server.port(), kPassword, "select types");
    ASSERT_TRUE(ours) << ours.error().message;
    ASSERT_TRUE(ours->result);
    const auto& rs = *ours->result;

    std::vector<json> rows;
    json columns;
    for (auto& e : peer) {
        if (e.contains("columns")) columns = e["columns"];
        if (e.contains("row")) rows.push_back(e["row"]);
    }
    ASSERT_EQ(rows.size(), 5u) << lines(peer);
    ASSERT_EQ(rs.row_count(), rows.size());
    ASSERT_EQ(columns.size(), std::size(kCols));
    ASSERT_EQ(rs.columns.size(), std::size(kCols));
    for (std::size_t c = 0; c < std::size(kCols); ++c) {
        EXPECT_EQ(columns[c]["name"], kCols[c].name);
        EXPECT_EQ(rs.columns[c], kCols[c].name);
    }
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < std::size(kCols); ++c) {
            SCOPED_TRACE("row " + std::to_string(r) + " " + kCols[c].name);
            K k = r == kSecondValuesRow ? kCols[c].b : kCols[c].a;
            auto cell = rs.cell(r, c);
            std::string mine = cell ? from_session(k, std::string(*cell)) : "NULL";
            std::string theirs = rows[r][c].is_null() ? "NULL" : from_tedious(k, rows[r][c].get<std::string>());
            if (mine.size() > 200 || theirs.size() > 200) {
                // 100 KB values: report where they part.
                auto at = std::mismatch(mine.begin(), mine.end(), theirs.begin(), theirs.end()).first - mine.begin();
                EXPECT_EQ(mine.size(), theirs.size());
                EXPECT_EQ(mine.substr(at, 40), theirs.substr(std::min<std::size_t>(at, theirs.size()), 40))
                    << "at byte " << at;
            } else {
                EXPECT_EQ(mine, theirs);
            }
        }
    // Both NULL rows and the half-NULL row came as NBCROW, the rest as ROW.
    for (std::size_t c = 0; c < std::size(kCols); ++c) {
        EXPECT_FALSE(rs.cell(1, c));
        EXPECT_EQ(rs.cell(4, c).has_value(), c % 2 == 0);
    }
}

// Logins against each server answer, then several result sets in one
// batch, an error with its line (from an sp_executesql call) and a
// cancelled batch. tedious has no
// login-only encryption: without encrypt it offers ENCRYPT_NOT_SUP, so a
// server answering ENCRYPT_OFF takes its login in clear (tsql_test covers
// login-only TLS).
TEST(Tedious, LogsInAndReadsBatchesUnderEachEncryption) {
    struct Case {
        const char* name;
        fake_tds::Enc server;
        const char* encrypt;
        std::uint8_t offered;  // the client's PRELOGIN encryption byte
        bool tls;
    } cases[] = {
        {"off", fake_tds::Enc::NotSupported, "off", 2, false},
        {"server off", fake_tds::Enc::Off, "off", 2, false},
        {"required", fake_tds::Enc::Required, "require", 1, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_tds::Server server(server_options(c.server));
        auto peer = tedious(server.port(), kPassword, c.encrypt,
                            {"select three", "rpc:select error", "waitfor delay '00:01'", "select 1"});
        std::vector<json> want{
            {{"login", "ok"}},
            {{"columns", {{{"name", "a"}, {"type", "IntN"}}}}},
            {{"row", {"n:1"}}},
            {{"done", 1}},
            {{"columns", {{{"name", "b"}, {"type", "IntN"}}}}},
            {{"row", {"n:2"}}},
            {{"row", {"n:3"}}},
            {{"done", 2}},
            {{"columns", {{{"name", "c"}, {"type", "IntN"}}}}},
            {{"row", {"n:4"}}},
            {{"row", {"n:5"}}},
            {{"row", {"n:6"}}},
            {{"done", 3}},
            {{"columns", {{{"name", "a"}, {"type", "IntN"}}}}},
            {{"row", {"n:1"}}},
            {{"done", 1}},
            json::object(),  // the DONE after the error counts no rows
            {{"error", {{"number", 207}, {"line", 3}, {"message", "Invalid column name 'nope'."}}}},
            {{"cancelled", true}},
            {{"columns", {{{"name", ""}, {"type", "IntN"}}}}},
            {{"row", {"n:1"}}},
            {{"done", 1}},
        };
        EXPECT_EQ(lines(peer), lines(want));
        ASSERT_TRUE(server.wait_closed(1));
        auto seen = server.seen().at(0);
        EXPECT_TRUE(seen.failures.empty()) << seen.failures.front();
        EXPECT_EQ(seen.client_encryption, c.offered);
        EXPECT_EQ(seen.login_under_tls, c.tls);
        EXPECT_EQ(seen.handshakes, c.tls ? 1 : 0);
        ASSERT_FALSE(seen.batches.empty());
        EXPECT_EQ(seen.batches.back().sql, "select 1");
        EXPECT_EQ(seen.batches.back().under_tls, c.tls);
        EXPECT_EQ(seen.attentions, 1);
        if (c.tls) EXPECT_EQ(seen.tls_version, "TLSv1.2");
    }
}

TEST(Tedious, WrongPasswordIsRefusedByBoth) {
    fake_tds::Server server(server_options(fake_tds::Enc::Off));
    auto peer = tedious(server.port(), "not-it", "off", {"select 1"});
    ASSERT_EQ(peer.size(), 1u) << lines(peer);
    EXPECT_EQ(peer[0], json({{"login_error", "Login failed for user 'sa'."}}));

    auto ours = session_run(server.port(), "not-it", "select 1");
    ASSERT_FALSE(ours);
    EXPECT_EQ(ours.error().kind, db::DbErrorKind::Authentication) << ours.error().message;
    EXPECT_NE(ours.error().message.find("Login failed for user 'sa'."), std::string::npos) << ours.error().message;
}
