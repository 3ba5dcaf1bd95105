// The same canned results read by the oracledb package's thin mode (an
// independent client, run as a black box) and by our client through the
// session's script runner, from the same fake server, compared cell by cell.
//
// Agreed normalisation, per column type, applied to both sides' text:
//   NULL            stays NULL (the driver's null, our empty cell)
//   NUMBER          exact decimal digits: no exponent, no leading "+",
//                   "0." before a bare fraction, no trailing fraction zeros
//   BINARY_FLOAT/   the value parsed as a double and printed with 9 (float)
//   BINARY_DOUBLE   or 17 (double) significant digits; inf, -inf, nan
//   text types      the characters as they are (UTF-8)
//   RAW             upper-case hex digits, no quotes or x prefix
//   BLOB            the same, of the first 64 bytes and "…" after them when
//                   there are more (our cell shows no more than that)
//   DATE            YYYY-MM-DD HH:MM:SS
//   TIMESTAMP(n)    YYYY-MM-DD HH:MM:SS.fff: milliseconds, as the driver's
//                   Date keeps no finer fraction
//   WITH TIME ZONE  the same, of the instant in UTC (our text is the wall
//                   time at its offset; the driver's Date is the instant)
//   INTERVAL        the signed fields in order: years months, or days hours
//                   minutes seconds nanoseconds
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "db/oracle.h"
#include "db/oracle_testing.h"
#include "db/run.h"
#include "db/session.h"

namespace fake = oracle_sql_fake;
namespace ttc = oracle_fake::ttc;
using fake::Bytes;

namespace {

enum class Norm { Number, Float, Double, Text, Raw, Blob, Date, Timestamp, Zoned, YearMonth, DaySecond };

struct Col {
    fake::Column column;
    Norm norm;
};

struct Case {
    std::string sql;
    std::vector<Col> cols;
    std::vector<fake::Row> rows;
    std::size_t generated = 0;  // more rows: "<i>", "row <i>"
    std::optional<fake::Fail> fail;
    std::vector<std::pair<Bytes, Bytes>> lobs;  // locator, content
};

fake::Row generated_row(std::size_t i) { return {std::to_string(i), "row " + std::to_string(i)}; }

fake::Raw raw(const Bytes& b) { return {ttc::lp(b)}; }


Bytes date7(int y, int mo, int d, int h, int mi, int s) {
    return {std::uint8_t(y / 100 + 100), std::uint8_t(y % 100 + 100), std::uint8_t(mo), std::uint8_t(d),
            std::uint8_t(h + 1), std::uint8_t(mi + 1), std::uint8_t(s + 1)};
}
fake::Raw date(int y, int mo, int d, int h, int mi, int s) { return raw(date7(y, mo, d, h, mi, s)); }
fake::Raw timestamp(int y, int mo, int d, int h, int mi, int s, std::uint32_t ns) {
    Bytes b = date7(y, mo, d, h, mi, s);
    for (int i = 3; i >= 0; --i) b.push_back(std::uint8_t(ns >> (8 * i)));
    return raw(b);
}
// Binary floats sort as bytes: a positive value with its sign bit set, a
// negative one with every bit flipped.
template <class F, class U>
fake::Raw binary(F v) {
    U u;
    std::memcpy(&u, &v, sizeof u);
    u = (u >> (sizeof(U) * 8 - 1)) ? ~u : u | (U(1) << (sizeof(U) * 8 - 1));
    Bytes b;
    for (int i = int(sizeof(U)) - 1; i >= 0; --i) b.push_back(std::uint8_t(u >> (8 * i)));
    return raw(b);
}
// Interval fields are offset so that they sort as unsigned bytes.
fake::Raw ym(int years, int months) {
    std::uint32_t y = std::uint32_t(years) + 0x80000000u;
    return raw({std::uint8_t(y >> 24), std::uint8_t(y >> 16), std::uint8_t(y >> 8), std::uint8_t(y),
                std::uint8_t(months + 60)});
}
fake::Raw ds(int days, int hours, int minutes, int seconds, int ns) {
    std::uint32_t d = std::uint32_t(days) + 0x80000000u, f = std::uint32_t(ns) + 0x80000000u;
    return raw({std::uint8_t(d >> 24), std::uint8_t(d >> 16), std::uint8_t(d >> 8), std::uint8_t(d),
                std::uint8_t(hours + 60), std::uint8_t(minutes + 60), std::uint8_t(seconds + 60),
                std::uint8_t(f >> 24), std::uint8_t(f >> 16), std::uint8_t(f >> 8), std::uint8_t(f)});
}
// TIMESTAMP WITH TIME ZONE: the instant in UTC, then the zone: an offset
// (hours + 20, minutes + 60) or a region id with bit 7 of the first byte.
fake::Raw tstz(int y, int mo, int d, int h, int mi, int s, std::uint32_t ns, std::uint8_t tz1, std::uint8_t tz2) {
    Bytes b = date7(y, mo, d, h, mi, s);
    for (int i = 3; i >= 0; --i) b.push_back(std::uint8_t(ns >> (8 * i)));
    b.push_back(tz1);
    b.push_back(tz2);
    return raw(b);
}
// A ROWID in row data: its parts as integers (block address, partition, a
// skipped byte, block, slot) behind a length byte.
fake::Raw rowid(std::uint32_t rba, std::uint16_t partition, std::uint32_t block, std::uint16_t slot) {
    Bytes b = ttc::cat({ttc::ub(rba), ttc::ub(partition), {0}, ttc::ub(block), ttc::ub(slot)});
    b.insert(b.begin(), std::uint8_t(b.size()));
    return {b};
}
// A LOB column's locator; bit 7 of byte 6 marks CLOB text sent as UTF-16.
Bytes locator(std::uint8_t id, bool utf16 = false) {
    Bytes b(20, id);
    b[6] = utf16 ? 0x80 : 0;
    return b;
}
Bytes utf16be(const std::u16string& s) {
    Bytes b;
    for (char16_t c : s) {
        b.push_back(std::uint8_t(c >> 8));
        b.push_back(std::uint8_t(c));
    }
    return b;
}
fake::Raw raw_lob(std::size_t size, const Bytes& loc) { return {ttc::lob(size, loc)}; }
fake::Raw dbl(double v) { return binary<double, std::uint64_t>(v); }
fake::Raw flt(float v) { return binary<float, std::uint32_t>(v); }

std::string number_text(std::string s) {
    if (s.find_first_of("eE") != std::string::npos) return "exponent in " + s;
    bool neg = !s.empty() && s[0] == '-';
    if (neg || (!s.empty() && s[0] == '+')) s.erase(0, 1);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    if (s.empty() || s[0] == '.') s = "0" + s;
    return (neg && s != "0" ? "-" : "") + s;
}

std::string float_text(const std::string& s, int digits) {
    std::string t = s;
    for (auto& ch : t) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    double v = t.find("nan") != std::string::npos ? NAN
               : t.find("inf") != std::string::npos ? (t[0] == '-' ? -INFINITY : INFINITY)
                                                    : std::strtod(s.c_str(), nullptr);
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    return buf;
}

// Date and time text of either side: digits kept in order, the fraction
// cut or padded to `frac` places.
std::string time_text(const std::string& s, int frac) {
    std::string digits;
    for (char ch : s)
        if (std::isdigit(static_cast<unsigned char>(ch))) digits += ch;
    digits.resize(14 + std::size_t(frac), '0');
    std::string out = digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2) + " " +
                      digits.substr(8, 2) + ":" + digits.substr(10, 2) + ":" + digits.substr(12, 2);
    if (frac > 0) out += "." + digits.substr(14, std::size_t(frac));
    return out;
}

// Our "... +HH:MM" (or "-HH:-MM") wall time back to UTC.
std::string zoned_text(const std::string& s) {
    auto at = s.rfind(' ');
    if (at == std::string::npos || at < 19 || (s[at + 1] != '+' && s[at + 1] != '-')) return time_text(s, 3);
    int h = std::stoi(s.substr(at + 1)), m = std::stoi(s.substr(s.find(':', at) + 1));
    auto local = time_text(s.substr(0, at), 3);
    using namespace std::chrono;
    sys_days day{year{std::stoi(local.substr(0, 4))} / std::stoi(local.substr(5, 2)) / std::stoi(local.substr(8, 2))};
    auto t = day + hours{std::stoi(local.substr(11, 2))} + minutes{std::stoi(local.substr(14, 2)) - h * 60 - m};
    auto d = floor<days>(t);
    year_month_day ymd{d};
    hh_mm_ss hms{t - d};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02ld:%02ld:%s", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), long(hms.hours().count()), long(hms.minutes().count()), local.substr(17).c_str());
    return buf;
}

std::string raw_text(std::string s) {
    if (s.starts_with("x'") && s.ends_with("'")) s = s.substr(2, s.size() - 3);
    for (auto& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

std::string blob_text(std::string s) {
    const std::string more = "\u2026";
    if (s.ends_with(more)) return raw_text(s.substr(0, s.size() - more.size())) + more;
    s = raw_text(s);
    return s.size() > 128 ? s.substr(0, 128) + more : s;
}

// The driver's interval object ({"years":..} or {"days":..}) or our text
// (+YY-MM, +DD HH:MI:SS.FFFFFFFFF), both as their signed fields.
std::string interval_text(const std::string& s, bool ym) {
    std::vector<long long> f;
    if (s.starts_with("{")) {
        auto j = nlohmann::json::parse(s, nullptr, false);
        if (j.is_discarded()) return "bad interval " + s;
        for (const char* k : ym ? std::vector<const char*>{"years", "months"}
                                : std::vector<const char*>{"days", "hours", "minutes", "seconds", "fseconds"})
            f.push_back(j.value(k, 0LL));
    } else {
        long long sign = s.starts_with("-") ? -1 : 1;
        std::string digits;
        for (char ch : s.substr(1)) {
            if (std::isdigit(static_cast<unsigned char>(ch))) {
                digits += ch;
            } else if (!digits.empty()) {
                f.push_back(sign * std::stoll(digits));
                digits.clear();
            }
        }
        if (!digits.empty()) f.push_back(sign * std::stoll(digits));
    }
    std::string out;
    for (auto v : f) out += std::to_string(v) + " ";
    return out;
}

std::optional<std::string> normal(Norm n, std::optional<std::string> s) {
    if (!s) return s;
    switch (n) {
        case Norm::Number: return number_text(*s);
        case Norm::Float: return float_text(*s, 9);
        case Norm::Double: return float_text(*s, 17);
        case Norm::Text: return s;
        case Norm::Raw: return raw_text(*s);
        case Norm::Blob: return blob_text(*s);
        case Norm::Date: return time_text(*s, 0);
        case Norm::Timestamp: return time_text(*s, 3);
        case Norm::Zoned: return zoned_text(*s);
        case Norm::YearMonth: return interval_text(*s, true);
        case Norm::DaySecond: return interval_text(*s, false);
    }
    return s;
}

struct Seen {
    std::vector<std::string> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;
    std::optional<std::string> error;
    std::optional<int> offset;
};

std::string module_path() {
    return std::string(QUILVANE_SOURCE_DIR) + "/third_party/oracledb/node_modules/oracledb";
}

// Runs the statements with the driver; one Seen per statement.
std::vector<Seen> driver_reads(std::uint16_t port, const std::vector<std::string>& sql) {
    auto dir = std::filesystem::temp_directory_path() / ("ora_peer_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "in.json") << nlohmann::json(sql).dump();
    std::string cmd = "ORACLEDB_MODULE='" + module_path() + "' TZ=UTC timeout 600 node '" +
                      std::string(QUILVANE_SOURCE_DIR) + "/tests/oracle_net/oracledb_query.cjs' 127.0.0.1 " +
                      std::to_string(port) + " tiger < '" + (dir / "in.json").string() + "' > '" +
                      (dir / "out.json").string() + "' 2>&1";
    std::system(cmd.c_str());
    std::vector<Seen> out;
    std::ifstream in(dir / "out.json");
    for (std::string line; std::getline(in, line);) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded()) {
            out.push_back({{}, {}, "driver said: " + line});
            continue;
        }
        Seen s;
        if (j.contains("error")) s.error = j["error"].get<std::string>();
        if (j.contains("offset") && j["offset"].is_number()) s.offset = j["offset"].get<int>();
        for (auto& c : j.value("columns", nlohmann::json::array())) s.columns.push_back(c.get<std::string>());
        for (auto& r : j.value("rows", nlohmann::json::array())) {
            auto& row = s.rows.emplace_back();
            for (auto& v : r) row.push_back(v.is_null() ? std::nullopt : std::optional(v.get<std::string>()));
        }
        out.push_back(std::move(s));
    }
    std::filesystem::remove_all(dir);
    return out;
}

asio::awaitable<std::vector<Seen>> our_reads(std::uint16_t port, std::vector<std::string> sql) {
    auto s = co_await oracle_testing::session(port);
    auto handle = std::make_shared<db::Session>(db::Session::Oracle{s});
    std::vector<Seen> out;
    for (auto& text : sql) {
        Seen seen;
        auto r = co_await db::run_query(handle, text, 1'000'000);
        if (!r) {
            seen.error = r.error().message;
        } else if (r->result) {
            seen.columns = r->result->columns;
            for (std::size_t i = 0; i < r->result->row_count(); ++i) {
                auto& row = seen.rows.emplace_back();
                for (std::size_t k = 0; k < seen.columns.size(); ++k) {
                    auto c = r->result->cell(i, k);
                    row.push_back(c ? std::optional<std::string>(std::string(*c)) : std::nullopt);
                }
            }
        }
        out.push_back(std::move(seen));
    }
    co_return out;
}

class OracleCrossCheck : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(module_path()) || std::system("node --version > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "node or the oracledb package is missing (scripts/setup.sh installs them)";
    }
    rt::Runtime rt;
    fake::Server db;

    std::pair<std::vector<Seen>, std::vector<Seen>> both(const std::vector<std::string>& sql) {
        auto theirs = driver_reads(db.port(), sql);
        auto ours = rt::block_on(rt, our_reads(db.port(), sql));
        if (!ours) throw std::runtime_error(ours.error());
        return {std::move(theirs), std::move(*ours)};
    }
};

std::vector<Case> cases() {
    using C = fake::Column;
    auto n = [](const char* name) { return Col{C{name, 2, 22}, Norm::Number}; };
    std::vector<Case> out;
    out.push_back({"SELECT n FROM numbers",
                   {n("I"), n("BIG"), n("NEG"), n("FRAC")},
                   {{"1", "12345678901234567890123456789012345678", "-42", "0.5"},
                    {"0", "99999999999999999999999999999999999999", "-12345.678", "123.0001"},
                    {"1000000", "-1", "-0.001", "3.14159265358979323846264338327950288"},
                    {nullptr, nullptr, nullptr, nullptr}}});
    out.push_back({"SELECT f FROM floats",
                   {{C{"F", 100, 4}, Norm::Float}, {C{"D", 101, 8}, Norm::Double}},
                   {{flt(1.5f), dbl(0.1)},
                    {flt(-3.25e10f), dbl(-1e300)},
                    {flt(INFINITY), dbl(-INFINITY)},
                    {flt(NAN), dbl(NAN)},
                    {nullptr, nullptr}}});
    out.push_back({"SELECT s FROM texts",
                   {{C{"V", 1, 40}, Norm::Text}, {C{"C", 96, 5}, Norm::Text}, {C{"R", 23, 16}, Norm::Raw}},
                   {{"plain", "ab   ", raw({0x00, 0xAB, 0xFF})},
                    {"Grüße, 東京", "x    ", raw({0x10})},
                    {nullptr, nullptr, nullptr}}});
    out.push_back({"SELECT nv FROM national",
                   {{C{"NV", 1, 80, 0, 0, 2}, Norm::Text}, {C{"NC", 96, 8, 0, 0, 2}, Norm::Text}},
                   {{"Grüße, 東京 🙂", "ñ   "}, {nullptr, nullptr}}});
    out.push_back({"SELECT d FROM times",
                   {{C{"D", 12, 7}, Norm::Date}, {C{"TS", 180, 11, 0, 9}, Norm::Timestamp}},
                   {{date(2024, 2, 9, 0, 0, 0), timestamp(2024, 1, 15, 10, 30, 0, 500000000)},
                    {date(1999, 12, 31, 23, 59, 59), timestamp(2000, 2, 29, 0, 0, 1, 123456789)},
                    {nullptr, nullptr}}});
    out.push_back({"SELECT z FROM zoned",
                   {{C{"TZ", 181, 13, 0, 9}, Norm::Zoned}},
                   {{tstz(2024, 1, 15, 4, 30, 0, 250000000, 20 + 5, 60 + 30)},
                    {tstz(2023, 12, 31, 23, 0, 0, 0, 20 - 3, 60 - 30)},
                    {tstz(2024, 6, 1, 12, 0, 0, 0, 0x80 | 0x02, 0x80)},
                    {nullptr}}});
    out.push_back({"SELECT rowid FROM t",
                   {{C{"ROWID", 11, 18}, Norm::Text}},
                   {{rowid(1, 2, 3, 4)}, {rowid(0x12345, 7, 0xABCDEF, 300)}, {nullptr}}});
    {
        // 100 KB each: the text in UTF-16 with characters beyond one unit.
        std::u16string text;
        while (text.size() < 50'000) text += u"Grüße, 東京 \U0001F642 ";
        Bytes clob = utf16be(text), blob(100'000), small{'s', 'h', 'o', 'r', 't'};
        for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = std::uint8_t(i * 7 + i / 256);
        out.push_back({"SELECT c, b FROM lobs",
                       {{C{"C", 112, 4000}, Norm::Text}, {C{"B", 113, 4000}, Norm::Blob}},
                       {{raw_lob(text.size(), locator(1, true)), raw_lob(blob.size(), locator(2))},
                        {raw_lob(small.size(), locator(3)), raw_lob(3, locator(4))},
                        {nullptr, nullptr}},
                       0,
                       std::nullopt,
                       {{locator(1, true), clob}, {locator(2), blob}, {locator(3), small}, {locator(4), Bytes{1, 2, 3}}}});
    }
    out.push_back({"SELECT i FROM intervals",
                   {{C{"YM", 182, 5}, Norm::YearMonth}, {C{"DS", 183, 11}, Norm::DaySecond}},
                   {{ym(1, 2), ds(3, 4, 5, 6, 700000000)}, {ym(-1, -2), ds(-3, -4, -5, -6, -700000000)}, {nullptr, nullptr}}});
    out.push_back({"SELECT id, name FROM big", {n("ID"), {C{"NAME", 1, 40}, Norm::Text}}, {}, 10'000});
    out.push_back({"SELECT x FROM nowhere", {}, {}, 0, fake::Fail{942, "ORA-00942: table or view does not exist", 14}});
    out.push_back({"BEGIN NULL; END;", {}, {}});
    return out;
}

}  // namespace

// Replies cut by the session data unit, in three pieces, and one byte per
// packet: neither client may take a packet for a whole reply.
class OracleCrossCheckSplit : public OracleCrossCheck, public ::testing::WithParamInterface<fake::Split> {};

INSTANTIATE_TEST_SUITE_P(Replies, OracleCrossCheckSplit,
                         ::testing::Values(fake::Split::Sdu, fake::Split::Three, fake::Split::OneByte));

TEST_P(OracleCrossCheckSplit, EveryCellReadsTheSame) {
    db.split(GetParam());
    std::vector<std::string> sql;
    auto all = cases();
    for (auto& c : all) {
        if (c.fail) {
            db.on(c.sql, *c.fail);
        } else if (c.cols.empty()) {
            db.on(c.sql, fake::Affected{0});
        } else {
            fake::Rows rows;
            for (const auto& col : c.cols) rows.columns.push_back(col.column);
            rows.rows = c.rows;
            rows.generated = c.generated;
            rows.generate = generated_row;
            db.on(c.sql, rows);
        }
        for (auto& [loc, content] : c.lobs) db.lob(loc, content);
        for (std::size_t i = 0; i < c.generated; ++i) c.rows.push_back(generated_row(i));
        sql.push_back(c.sql);
    }
    auto [theirs, ours] = both(sql);
    ASSERT_EQ(theirs.size(), all.size()) << (theirs.empty() ? "" : theirs.back().error.value_or(""));
    ASSERT_EQ(ours.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].sql);
        if (all[i].fail) {
            // The offset reaches the driver; our client keeps only the text.
            EXPECT_EQ(theirs[i].error, all[i].fail->message);
            EXPECT_EQ(theirs[i].offset, all[i].fail->offset);
            ASSERT_TRUE(ours[i].error);
            EXPECT_NE(ours[i].error->find(all[i].fail->message), std::string::npos) << *ours[i].error;
            continue;
        }
        EXPECT_EQ(theirs[i].error, std::nullopt);
        EXPECT_EQ(ours[i].error, std::nullopt);
        EXPECT_EQ(theirs[i].columns, ours[i].columns);
        ASSERT_EQ(theirs[i].rows.size(), all[i].rows.size());
        ASSERT_EQ(ours[i].rows.size(), all[i].rows.size());
        for (std::size_t r = 0; r < all[i].rows.size(); ++r)
            for (std::size_t k = 0; k < all[i].cols.size(); ++k) {
                auto n = all[i].cols[k].norm;
                EXPECT_EQ(normal(n, theirs[i].rows[r][k]), normal(n, ours[i].rows[r][k]))
                    << "row " << r << " column " << all[i].cols[k].column.name << ": driver "
                    << theirs[i].rows[r][k].value_or("NULL") << ", ours " << ours[i].rows[r][k].value_or("NULL");
            }
    }
    EXPECT_EQ(db.failures(), std::vector<std::string>{});
}
