// Execute, fetch and LOB requests byte for byte.
#include <gtest/gtest.h>

#include "oracle_net/bind.h"
#include "oracle_net/execute.h"
#include "oracle_net/lob_op.h"
#include "support/oracle_ttc.h"

using namespace oracle_net;
using oracle_fake::ttc::cat;
using oracle_fake::ttc::ub;
using B = std::vector<std::uint8_t>;

namespace {

// Only field_version varies and the rest stays as make() sets it, so two messages built from the
// same statement differ just in their version-gated bytes.
Capabilities caps(std::uint8_t fv = 24) {
    auto c = Capabilities::make();
    c.field_version = fv;
    return c;
}

// gtest finds PrintTo through the namespace of the argument's type. A plain std::vector belongs to
// std, so the bytes get a type of their own to make a failed comparison print in hex.
struct Hex {
    B b;
    bool operator==(const Hex&) const = default;
};
void PrintTo(const Hex& h, std::ostream* os) {
    // The int conversion matters: a uint8_t would go out as a character.
    for (auto x : h.b) *os << std::hex << int(x) << ' ';
}

Hex message(const ExecuteMessage& m, std::uint8_t fv = 24) {
    WriteBuffer w;
    auto r = m.write(w, caps(fv));
    // ADD_FAILURE records the error but does not return, so whatever was written so far is still
    // handed back and compared.
    if (!r) ADD_FAILURE() << r.error().to_string();
    return Hex{w.bytes()};
}

B text(const std::string& s) { return B(s.begin(), s.end()); }

// Everything of a full execute from the options word to the end of the
// execution array.
Hex full_execute(std::uint32_t options, std::uint16_t cursor, const std::string* sql, std::uint32_t prefetch_field,
               std::uint32_t binds, std::uint32_t defines, std::uint32_t entry2, std::uint32_t entry8,
               std::uint32_t entry10, std::uint8_t fv = 24) {
    // The third byte is the sequence number, in the same place where the LOB request below shows
    // the number given to LobOpMessage::read.
    B out = cat({{3, 94, 1}});
    if (fv >= 18) out.push_back(0);
    oracle_fake::ttc::add(out, cat({ub(options), ub(cursor)}));
    // A presence flag and then the length. Without text both are zero, and the cursor number
    // written before them has to name the statement.
    oracle_fake::ttc::add(out, sql ? cat({{1}, ub(sql->size())}) : B{0, 0});
    oracle_fake::ttc::add(out, cat({{1}, ub(13), {0, 0}, ub(0), ub(prefetch_field), ub(0x7FFFFFFF)}));
    oracle_fake::ttc::add(out, binds ? cat({{1}, ub(binds)}) : B{0, 0});
    oracle_fake::ttc::add(out, {0, 0, 0, 0, 0});
    oracle_fake::ttc::add(out, defines ? cat({{1}, ub(defines)}) : B{0, 0});
    oracle_fake::ttc::add(out, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    // The gated groups are 1 byte from version 18, 5 from version 8 and 2 from version 9. Version
    // 24 has all of them and version 8 only the five, so the same query is three bytes shorter
    // there.
    if (fv >= 8) oracle_fake::ttc::add(out, {0, 0, 0, 0, 0});
    if (fv >= 9) oracle_fake::ttc::add(out, {0, 0});
    // The word after the text opens the execution array: 1 when text is sent, 0 when an existing
    // cursor is used.
    oracle_fake::ttc::add(out, sql ? cat({oracle_fake::ttc::lp(*sql), ub(1)}) : ub(0));
    // The entry names count from one. The word before is entry 1, then come entry 2, five zeros,
    // entry 8, a zero, entry 10 and three zeros: 13 in all, the number announced in the fixed part
    // above.
    oracle_fake::ttc::add(out, cat({ub(entry2), {0, 0, 0, 0, 0}, ub(entry8), {0}, ub(entry10), {0, 0, 0}}));
    return Hex{out};
}

// Type, size and flags of one bind parameter.
B bind_param(std::uint8_t type, std::uint32_t size, std::uint8_t csfrm, std::uint64_t cont = 0) {
    // Character set 873 goes with a nonzero csfrm only. A NUMBER has csfrm 0 and so character set
    // 0, while text has csfrm 1 and 873.
    return cat({{type, 1, 0, 0}, ub(size), ub(0), ub(cont), ub(0), ub(0), ub(csfrm ? 873 : 0), {csfrm}, ub(0),
                ub(0)});
}

}  // namespace

TEST(ExecuteRequest, NewQueryWithoutBinds) {
    std::string sql = "SELECT 1 FROM dual";
    auto st = Statement::make(sql);
    ExecuteMessage m(st, ExecuteOptions::query());
    EXPECT_EQ(m.function_code, 94);
    EXPECT_EQ(message(m), full_execute(0x8061, 0, &sql, 100, 0, 0, 0, 1, 0x8000));
    // Older servers: no token number and fewer trailing fields.
    EXPECT_EQ(message(m, 8), full_execute(0x8061, 0, &sql, 100, 0, 0, 0, 1, 0x8000, 8));
}

TEST(ExecuteRequest, QueryWithOnePlaceholderAndItsBind) {
    std::string sql = "SELECT * FROM t WHERE a = :a";
    auto st = Statement::make(sql);
    ExecuteMessage m(st, ExecuteOptions::query());
    m.set_bind_values({Value("xyz")});
    // Compared with the query without binds, the options word gains 0x08 (0x8061 becomes 0x8069)
    // and the bind count becomes 1.
    Hex want = full_execute(0x8069, 0, &sql, 100, 1, 0, 0, 1, 0x8000);
    oracle_fake::ttc::add(want.b, bind_param(1, 3, 1));
    // A 7 opens the row of values, and each value follows with its length in front: 3, then the
    // three letters.
    oracle_fake::ttc::add(want.b, {7, 3, 'x', 'y', 'z'});
    EXPECT_EQ(message(m), want);
}

TEST(ExecuteRequest, ReExecutes) {
    auto q = Statement::make("SELECT 1 FROM dual");
    // The constructor picks the function code from the statement, so the cursor number and the
    // executed flag have to be set before the message is built.
    q.cursor_id = 5;
    q.executed = true;
    ExecuteMessage m78(q, ExecuteOptions::query());
    EXPECT_EQ(m78.function_code, 78);
    // The short form carries the cursor number and the prefetch count of 100 but no statement
    // text.
    EXPECT_EQ(message(m78).b, cat({{3, 78, 1, 0}, ub(5), ub(100), ub(32), ub(0)}));

    auto d = Statement::make("UPDATE t SET a = :1");
    d.cursor_id = 6;
    d.executed = true;
    ExecuteMessage m4(d, ExecuteOptions::exec());
    m4.set_bind_values({Value(std::int64_t{7})});
    EXPECT_EQ(m4.function_code, 4);
    // At version 17 no zero byte follows the sequence number. The bind goes as a value only,
    // without its description. The number 7 is two bytes: 0xC1 for a positive value below 100,
    // then the digit plus one, 0x08.
    EXPECT_EQ(message(m4, 17).b, cat({{3, 4, 1}, ub(6), ub(1), ub(0), ub(0), {7, 2, 0xC1, 0x08}}));

    // DDL, an empty text or a pending define always parse afresh.
    auto ddl = Statement::make("CREATE TABLE t (a INT)");
    // The same cursor state as the UPDATE above, so the statement's kind alone brings back
    // function 94.
    ddl.cursor_id = 6;
    ddl.executed = true;
    EXPECT_EQ(ExecuteMessage(ddl, ExecuteOptions::exec()).function_code, 94);
}

TEST(ExecuteRequest, DefineRoundSendsColumnDefines) {
    auto st = Statement::make("SELECT id, doc, r FROM t");
    st.cursor_id = 5;
    // requires_define outweighs the executed flag: despite the open cursor 5 the full request,
    // function 94, is built instead of 78.
    st.executed = st.requires_define = st.no_prefetch = true;
    // The defines come from this list and not from the SQL text, which names three columns while
    // four are described here.
    st.columns = {ColumnInfo{.name = "ID", .oracle_type = OracleType::Number, .buffer_size = 22},
                  ColumnInfo{.name = "DOC", .oracle_type = OracleType::Clob, .buffer_size = 4000, .csfrm = 1},
                  ColumnInfo{.name = "J", .oracle_type = OracleType::Json},
                  ColumnInfo{.name = "R", .oracle_type = OracleType::Rowid, .buffer_size = 10}};
    ExecuteMessage m(st, ExecuteOptions::query());
    EXPECT_EQ(m.function_code, 94);
    // No text is sent and cursor 5 is named instead. There are four defines, and entry 2 carries
    // the 100 that also fills the prefetch field.
    Hex want = full_execute(0x8010, 5, nullptr, 100, 0, 4, 100, 1, 0);
    // Same layout as bind_param except for the field before last, which holds the LOB prefetch
    // size and is fixed at zero there.
    auto define = [](std::uint8_t type, std::uint32_t size, std::uint64_t cont, std::uint8_t csfrm,
                     std::uint32_t prefetch) {
        return cat({{type, 1, 0, 0}, ub(size), ub(0), ub(cont), ub(0), ub(0), ub(csfrm ? 873 : 0), {csfrm},
                    ub(prefetch), ub(0)});
    };
    oracle_fake::ttc::add(want.b, define(2, 22, 0, 0, 0));
    oracle_fake::ttc::add(want.b, define(112, 4000, 0x2000000, 1, 0));
    // JSON has no buffer size in the column description, so 1000000 is used both as size and as
    // prefetch. The CLOB before it keeps its own 4000 and prefetches nothing.
    oracle_fake::ttc::add(want.b, define(119, 1000000, 0x2000000, 0, 1000000));
    // A ROWID is fetched as type 1 with size 4000, not with the 10 bytes of its column
    // description, and without a character set.
    oracle_fake::ttc::add(want.b, define(1, 4000, 0, 0, 0));
    EXPECT_EQ(message(m), want);
}

TEST(ExecuteRequest, PlsqlWithMetadata) {
    std::string sql = "BEGIN :a := :b; END;";
    auto st = Statement::make(sql);
    ExecuteMessage m(st, ExecuteOptions::exec());
    m.set_bind_values({Value(), Value("in")});
    BindParam out{std::nullopt, 0, kBindOut, OracleType::Number};
    BindParam in{Value("in"), 50, kBindIn, OracleType::Varchar};
    // One metadata entry per bind, in the order of the values. The metadata decides type and size,
    // which a null OUT value could not supply.
    m.set_bind_metadata({bind_metadata_for(out, Value()), bind_metadata_for(in, Value("in"))});
    // Against the INSERT options 0x8029 used below, a PL/SQL block has 0x0400 in place of 0x8000.
    Hex want = full_execute(0x0429, 0, &sql, 1, 2, 0, 1, 0, 0x8000);
    // The OUT number was given size 0 and is described with 100.
    oracle_fake::ttc::add(want.b, bind_param(2, 100, 0));
    // The explicit size of 50 wins over the two bytes that the value "in" takes.
    oracle_fake::ttc::add(want.b, bind_param(1, 50, 1));
    // The OUT bind still has its place in the row, as a zero length byte. Leaving it out would
    // shift the values after it.
    oracle_fake::ttc::add(want.b, {7, 0, 2, 'i', 'n'});
    EXPECT_EQ(message(m), want);
}

TEST(ExecuteRequest, BindDescriptionsAndValues) {
    // 300 does not fit a one-byte length, so the value is sent in pieces: 0xFE, a piece with its
    // own length, then a zero length as the end.
    std::string long_text(300, 'q');
    // The locator is 40 bytes long, and its value goes out with that length twice, once as a ub
    // number and once as a plain byte. The bind description says 112 whatever the locator's real
    // length.
    auto lob = LobValue{LobValue::Locator{LobLocator{Bytes(B(40, 1)), 5000000, 8132, OracleType::Blob, 0}}};
    struct Case {
        const char* name;
        Value v;
        B param;
        B value;
    };
    // Dates store century and year plus 100 and time fields plus one: 2024-03-05 10:20:30 gives
    // 120, 124, 3, 5, 11, 21, 31. The timestamp adds nanoseconds, so 5 microseconds are 5000, or
    // 0x1388. For -5 the digit is 101 - 5 = 96 and 102 ends the number. A positive double has its
    // sign bit set, so 1.0 starts with 0xBF instead of 0x3F. An empty string is sent exactly like
    // null.
    std::vector<Case> cases = {
        {"null", Value(), bind_param(1, 1, 1), {0}},
        {"empty string", Value(""), bind_param(1, 1, 1), {0}},
        {"300 bytes", Value(long_text), bind_param(1, 300, 1),
         cat({{0xFE}, ub(300), text(long_text), ub(0)})},
        {"date", Value(OracleDate{2024, 3, 5, 10, 20, 30}), bind_param(12, 7, 0), {7, 120, 124, 3, 5, 11, 21, 31}},
        {"timestamp", Value(OracleTimestamp{2024, 3, 5, 10, 20, 30, 5}), bind_param(180, 13, 0),
         {11, 120, 124, 3, 5, 11, 21, 31, 0, 0, 0x13, 0x88}},
        {"integer", Value(std::int64_t{-5}), bind_param(2, 22, 0), {3, 0x3E, 96, 102}},
        {"double", Value(1.0), bind_param(101, 8, 0), {8, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"raw", Value(B{1, 2}), bind_param(23, 2, 0), {2, 1, 2}},
        {"blob locator", Value(lob), bind_param(113, 112, 0, 0x2000000), cat({ub(40), {40}, B(40, 1)})},
        {"inline clob", Value(LobValue{LobValue::Empty{}}), bind_param(112, 112, 1, 0x2000000), {0}},
        {"cursor", Value(RefCursor{{}, 9, false}), bind_param(102, 0, 0), cat({ub(1), ub(9)})},
        {"boolean", Value(true), bind_param(252, 1, 0), {2, 1, 1}},
    };
    for (const auto& c : cases) {
        auto st = Statement::make("INSERT INTO t VALUES (:1)");
        ExecuteMessage m(st, ExecuteOptions::exec());
        m.set_bind_values({c.v});
        Hex want = full_execute(0x8029, 0, &st.sql, 1, 1, 0, 1, 0, 0x8000);
        oracle_fake::ttc::add(want.b, c.param);
        // The row marker stands between all descriptions and the first value, so it is added here
        // and not in the table.
        want.b.push_back(7);
        oracle_fake::ttc::add(want.b, c.value);
        EXPECT_EQ(message(m), want) << c.name;
    }
}

TEST(ExecuteRequest, JsonBindsBehindALocatorHeaderAndFailWhenTheyCannotBeEncoded) {
    auto st = Statement::make("INSERT INTO t VALUES (:1)");
    ExecuteMessage m(st, ExecuteOptions::exec());
    m.set_bind_values({Value(Json{{"a", 1}})});
    auto bytes = message(m).b;
    auto image = OsonEncoder::encode(Json{{"a", 1}});
    ASSERT_TRUE(image);
    // The locator header is 40 bytes: 10 fixed ones, 8 for the image size and 22 zeros. Its first
    // two bytes hold 38, the length without themselves. The size casts to one byte hold because
    // this image is tiny.
    B tail = cat({{7}, ub(40), {40, 0, 38, 0, 4, 97, 8, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, std::uint8_t(image->size())},
                  B(6 + 16, 0), {std::uint8_t(image->size())}, *image});
    // Checked first because the subtraction below would otherwise step in front of the vector's
    // start.
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(B(bytes.end() - tail.size(), bytes.end()), tail);

    // More than 255 distinct field names cannot be written: the request
    // fails rather than storing NULL.
    Json wide = Json::object();
    for (int i = 0; i < 300; ++i) wide["k" + std::to_string(i)] = i;
    m.set_bind_values({Value(wide)});
    WriteBuffer w;
    EXPECT_FALSE(m.write(w, caps()));

    // The object has a type name but no type OID. The error has to come out of the framing call
    // unchanged, with no packet built.
    auto dbo = DbObject("T");
    dbo.set("_type_name", Value("T"));
    m.set_bind_values({Value(dbo)});
    auto r = m.build_request_with_sdu(caps(), false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "protocol error: Collection missing type OID for IN binding");
}

TEST(ExecuteRequest, PacketFramingAndFetch) {
    auto st = Statement::make("SELECT 1 FROM dual");
    ExecuteMessage m(st, ExecuteOptions::query());
    auto msg = message(m).b;
    for (bool large : {false, true}) {
        auto p = m.build_request_with_sdu(caps(), large);
        ASSERT_TRUE(p);
        // Ten bytes come before the message: the 8-byte header and two flag bytes. The length
        // counts them all.
        std::size_t len = msg.size() + 10;
        // With large framing the length takes all four leading bytes, otherwise the first two. The
        // type 6 stays at offset 4 either way.
        B head = large ? B{0, 0, std::uint8_t(len >> 8), std::uint8_t(len), 6, 0, 0, 0, 0, 0}
                       : B{std::uint8_t(len >> 8), std::uint8_t(len), 0, 0, 6, 0, 0, 0, 0, 0};
        EXPECT_EQ(p->to_vec(), cat({head, msg}));
    }
    FetchMessage f{7, 500};
    auto p18 = f.build_request_with_sdu(caps(18), false);
    auto p17 = f.build_request_with_sdu(caps(17), false);
    ASSERT_TRUE(p18 && p17);
    // Skipping ten bytes leaves the bare message. Version 18 has one zero more than version 17,
    // after the sequence number 0.
    EXPECT_EQ(B(p18->begin() + 10, p18->end()), cat({{3, 5, 0, 0}, ub(7), ub(500)}));
    EXPECT_EQ(B(p17->begin() + 10, p17->end()), cat({{3, 5, 0}, ub(7), ub(500)}));

    WriteBuffer w;
    // 300 needs two bytes, so both lengths of a cursor number occur.
    std::uint16_t ids[] = {5, 300};
    ASSERT_TRUE(write_close_cursors(w, ids, 3, caps()));
    EXPECT_EQ(w.bytes(), cat({{17, 105, 3, 0, 1}, ub(2), ub(5), ub(300)}));
}

TEST(LobRequest, ReadOfAWholeLob) {
    LobLocator loc{Bytes(B{1, 2, 3, 4, 5, 6, 7, 8}), 3000, 8132, OracleType::Clob, 1};
    // The 4 is the sequence number and comes back as the third byte of the message.
    auto m = LobOpMessage::read(loc, 4);
    auto v18 = m.build_message_only(caps(18));
    auto v17 = m.build_message_only(caps(17));
    ASSERT_TRUE(v18 && v17);
    // The locator's length stands near the front, but its bytes come almost last and without a
    // length of their own. The amount, 3000 from the locator's size, ends the message.
    B body = cat({{1}, ub(8), {0}, ub(0), ub(0), ub(0), {0, 0, 0}, ub(2), {0, 0}, ub(1), ub(0), {1, 0, 0, 0, 0, 0, 0},
                  {1, 2, 3, 4, 5, 6, 7, 8}, ub(3000)});
    EXPECT_EQ(v18->to_vec(), cat({{3, 96, 4, 0}, body}));
    EXPECT_EQ(v17->to_vec(), cat({{3, 96, 4}, body}));
    // BFILE locators carry no size: offset 1, amount 0.
    LobLocator bfile{Bytes(B{9}), 0, 0, OracleType::Bfile, 0};
    auto b = LobOpMessage::read(bfile, 1).build_message_only(caps(17));
    ASSERT_TRUE(b);
    // The second 1 is the first byte of the body, not a zero token, since version 17 has none.
    EXPECT_EQ(b->to_vec(), cat({{3, 96, 1, 1}, ub(1), {0}, ub(0), ub(0), ub(0), {0, 0, 0}, ub(2), {0, 0}, ub(1),
                                ub(0), {1, 0, 0, 0, 0, 0, 0}, {9}, ub(0)}));
    auto p = m.build_request(caps(18), true);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->size(), v18->size() + 10);
    // With large framing the low byte of the length is at offset 3. It equals the whole size
    // because this packet is shorter than 256 bytes.
    EXPECT_EQ((*p)[3], p->size());
}
