// The token stream's decoding from memory: each response is fed in one
// packet and then one byte per packet, with the same tokens and errors.
#include <gtest/gtest.h>

#include "feed.h"
#include "overloaded.h"
#include "tds/stream/token.h"

using namespace tds;
using namespace tds::codec;
using namespace tds::stream;
using tds_test::Bytes;
using tds_test::hex;

namespace {

// Decodes hand-written token bytes from memory and compares the text of each token, or of the
// error, with the expected list. read_all does the work: it decodes a response twice from equal
// contexts, first as one packet and then one byte at a time, and requires the same result, so the
// table tests check every resume point as well. describe turns a token into text. The context
// carries state between tokens and between calls, such as the version, the packet size, the
// transaction descriptor and the column metadata. Tests that depend on it pass their own; the
// others start from a fresh one.
std::string values(const std::vector<ColumnData>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : ", ") + x.debug();
    return s;
}

std::string describe(const ReceivedToken& t) {
    // There is no catch-all lambda, so a new token type does not compile until it gets a text
    // here.
    return std::visit(
        overloaded{
            [](const received::ColMetaData& m) { return "ColMetaData(" + std::to_string(m.meta->columns.size()) + ")"; },
            [](const received::AltMetaData& m) {
                return "AltMetaData(" + std::to_string(m.meta->id) + ", " + std::to_string(m.meta->columns.size()) + ")";
            },
            [](const TokenRow& r) { return "Row[" + values(r.data) + "]"; },
            [](const TokenAltRow& r) { return "AltRow(" + std::to_string(r.id) + ")[" + values(r.data) + "]"; },
            [](const received::Done& d) { return "Done: " + d.done.to_string(); },
            [](const received::DoneInProc& d) { return "DoneInProc: " + d.done.to_string(); },
            [](const received::DoneProc& d) { return "DoneProc: " + d.done.to_string(); },
            [](const received::ReturnStatus& s) { return "ReturnStatus(" + std::to_string(s.value) + ")"; },
            [](const TokenReturnValue& v) {
                return "ReturnValue(" + std::to_string(v.param_ordinal) + ", " + v.param_name + ", " +
                       (v.udf ? "udf" : "out") + ", " + v.value.debug() + ")";
            },
            [](const TokenOrder& o) {
                std::string s = "Order[";
                for (auto i : o.column_indexes) s += std::to_string(i) + ";";
                return s + "]";
            },
            [](const TokenColInfo& c) {
                // A missing name is shown as "-", which keeps it apart from an empty one.
                std::string s = "ColInfo[";
                for (const auto& i : c.columns)
                    s += std::to_string(i.col_num) + "/" + std::to_string(i.table_num) + "/" +
                         std::to_string(i.status) + "/" + i.col_name.value_or("-") + ";";
                return s + "]";
            },
            [](const TokenTabName& t) {
                // A dot follows each part, so the parts d and t read "(d.t.)" and a table without
                // parts reads "()".
                std::string s = "TabName[";
                for (const auto& n : t.tables) {
                    s += "(";
                    for (const auto& p : n.parts) s += p + ".";
                    s += ")";
                }
                return s + "]";
            },
            [](const TokenEnvChange& e) { return "EnvChange: " + e.to_string(); },
            [](const TokenInfo& i) { return "Info: " + i.to_string(); },
            [](const TokenLoginAck& a) {
                return "LoginAck(" + a.prog_name + ", " + std::to_string(a.version) + ", " + std::to_string(a.tds_version) + ")";
            },
            [](const TokenSspi& s) { return "Sspi(" + std::to_string(s.bytes.size()) + ")"; },
            [](const TokenFeatureExtAck& f) {
                // Tells only whether a nonce came, not its bytes.
                std::string s = "FeatureExtAck[";
                for (const auto& a : f.features) s += a.nonce ? "nonce;" : "none;";
                return s + "]";
            },
            [](const TokenSessionState& s) {
                // For each state it gives the id and the size of the value, not the value.
                std::string out = "SessionState(" + std::to_string(s.seq_no) + ", " + std::to_string(s.status) + ")[";
                for (const auto& v : s.states) out += std::to_string(v.state_id) + ":" + std::to_string(v.value.size()) + ";";
                return out + "]";
            },
            [](const TokenFedAuthInfo& f) {
                return "FedAuthInfo(" + f.sts_url.value_or("-") + ", " + f.spn.value_or("-") + ")";
            },
            [](const TokenError& e) { return "Error: " + e.to_string(); },
        },
        t);
}

// Every token of a response, then "end" or the error; the context as the
// whole-packet run left it.
std::vector<std::string> read_all(const Bytes& response, Context& ctx) {
    // Copied before the first run changes ctx, so that both runs start from the same state.
    Context start = ctx;
    auto run = [&response](Context& c, bool bytewise) {
        ByteReader r;
        // The reader works on this byte reader and context, which is how a decoded token changes
        // the caller's context.
        TokenReader tokens(r, c);
        std::vector<std::string> out;
        std::size_t at = 0;
        // drive calls this when the decoder needs more bytes. False says that nothing is left.
        auto feed = [&](ByteReader& rr) {
            if (at == response.size()) return false;
            std::size_t n = bytewise ? 1 : response.size();
            rr.append(std::span(response.data() + at, n));
            at += n;
            // The end is set together with the last bytes, so the decoder can tell a response that
            // is over, or cut short, from one that merely needs another packet.
            rr.set_message_end(at == response.size());
            return true;
        };
        // For an empty response feed returns false at once and never sets the end, so it is set
        // here.
        if (response.empty()) r.set_message_end(true);
        for (;;) {
            auto step = drive(tokens.step(), r, feed);
            if (!step) {
                // Decoding does not go on after an error; the error takes the place of "end" in
                // the list.
                out.push_back("error: " + step.error().to_string());
                break;
            }
            if (!*step) {
                out.push_back("end");
                break;
            }
            out.push_back(describe(**step));
        }
        return out;
    };
    Context other = start;
    // Only this run works on the caller's context, which then holds the state for the next
    // read_all.
    auto whole = run(ctx, false);
    auto bytewise = run(other, true);
    // EXPECT and not ASSERT, because gtest allows ASSERT only in functions that return void.
    EXPECT_EQ(whole, bytewise) << "one byte per packet differs";
    // The context is not compared as a whole, only in these three fields; a new field that tokens
    // change needs a line of its own.
    EXPECT_EQ(ctx.packet_size, other.packet_size);
    EXPECT_EQ(ctx.version, other.version);
    EXPECT_EQ(ctx.transaction_desc, other.transaction_desc);
    return whole;
}

std::vector<std::string> read_all(const std::string& hex_text) {
    // A fresh context each time, so nothing carries over from one call to the next.
    Context ctx;
    return read_all(hex(hex_text), ctx);
}

using V = std::vector<std::string>;

// US_VARCHAR/B_VARCHAR pieces.
const char* kMsg = "0200 6F006B00";  // "ok"
const char* kSrv = "01 5300";        // "S"
// A length of 0: no procedure name. That is why the expected texts have two spaces between
// "executing" and "on line".
const char* kProc = "00";

// Builds an ERROR (AA) or INFO (AB) token with number 208 (D0), state 1 and class 16 (10 hex). The
// line number has 4 bytes or 2, and the caller has to choose the width that fits the version in
// the context.
std::string error_body(const char* tag, std::uint32_t line, bool wide_line) {
    char lb[32];
    // Low byte first: 70000 is 0x00011170 and gives 70110100.
    if (wide_line) std::snprintf(lb, sizeof lb, "%02X%02X%02X%02X", line & 0xFF, line >> 8 & 0xFF, line >> 16 & 0xFF, line >> 24);
    else std::snprintf(lb, sizeof lb, "%02X%02X", line & 0xFF, line >> 8 & 0xFF);
    std::string body = std::string("D0000000 01 10 ") + kMsg + " " + kSrv + " " + kProc + " " + lb;
    // Counted from the decoded bytes, so the length stays right when the pieces change. With a
    // wide line it is 4 + 2 + 6 + 3 + 1 + 4 = 20, written 1400.
    std::size_t len = hex(body).size();
    char h[24];
    std::snprintf(h, sizeof h, "%02zX%02zX ", len & 0xFF, len >> 8);
    return std::string(tag) + " " + h + body;
}

const std::string kDone = "FD 0000 C100 0000000000000000";
const std::string kInt4Meta = "81 0100 00000000 0100 38 01 6100";

}  // namespace

TEST(TokenStream, ErrorsAreYieldedThenTheFirstOnceMore) {
    // Two different errors with an INFO between them show that reading goes on past an error, and
    // that the one returned at the end is the first and not the last.
    std::string first = error_body("AA", 7, true);
    std::string info = error_body("AB", 8, true);
    std::string second = "AA 1400 D1000000 01 10 0200 6E006F00 01 5300 00 09000000";
    auto out = read_all(first + info + second + kDone);
    std::string first_text = "'ok' on server S executing  on line 7 (code: 208, state: 1, class: 16)";
    EXPECT_EQ(out, (V{"Error: " + first_text, "Info: 'ok' on server S executing  on line 8 (code: 208, state: 1, class: 16)",
                      "Error: 'no' on server S executing  on line 9 (code: 209, state: 1, class: 16)",
                      "Done: Done with status BitFlags<DoneStatus>(0b0)", "error: Token error: " + first_text}));
    // Without an ERROR token the list finishes with "end", even for a response of no bytes.
    EXPECT_EQ(read_all(kDone), (V{"Done: Done with status BitFlags<DoneStatus>(0b0)", "end"}));
    EXPECT_EQ(read_all(""), (V{"end"}));
}

TEST(TokenStream, LineNumberWidthFollowsTheTdsVersion) {
    Context old;
    // With this version the line number has 2 bytes.
    old.version = 0x71000001;
    auto narrow = read_all(hex(error_body("AB", 3, false) + kDone), old);
    EXPECT_EQ(narrow[0], "Info: 'ok' on server S executing  on line 3 (code: 208, state: 1, class: 16)");
    // A LOGINACK announcing 7.4 makes the next line number a u32.
    Context ctx;
    ctx.version = 0x71000001;
    // The version is sent high byte first, 74000004 for 0x74000004 or 1946157060, but the program
    // version low byte first: 00000010 is 0x10000000 or 268435456.
    std::string ack = "AD 1000 01 74000004 03 5300 51004C00 00000010";
    auto out = read_all(hex(ack + error_body("AB", 70000, true)), ctx);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "LoginAck(SQL, 268435456, 1946157060)");
    EXPECT_EQ(out[1], "Info: 'ok' on server S executing  on line 70000 (code: 208, state: 1, class: 16)");
    EXPECT_EQ(ctx.version, 0x74000004u);
    // 00D8 is the code unit D800, half of a surrogate pair with no other half.
    EXPECT_EQ(read_all("AB 0F00 D0000000 01 10 0100 00D8 01 5300 00 0100")[0],
              "error: Protocol error: ERROR/INFO token string is not valid UTF-16");
}

TEST(TokenStream, LoginAckVersions) {
    Context ctx;
    // The same four bytes in the wrong order make an unknown version.
    EXPECT_EQ(read_all(hex("AD 0900 01 04000074 00 00000000"), ctx),
              (V{"error: Protocol error: Login ACK: Invalid TDS version"}));
    // The default version is still in place: a refused LOGINACK leaves the context alone.
    EXPECT_EQ(ctx.version, 0x74000004u);
    // A length of 4 has no room for the fixed fields, so it is refused whatever the bytes are.
    EXPECT_EQ(read_all("AD 0400 01020304"), (V{"error: Protocol error: Login ACK: token length shorter than fixed header"}));
    EXPECT_EQ(read_all("AD 0B00 01 74000004 01 00D8 00000000"),
              (V{"error: Protocol error: Login ACK: ProgName is not valid UTF-16"}));
}

TEST(TokenStream, EnvironmentChanges) {
    // The new value comes before the old one on the wire, while the text names the old one first:
    // the bytes for b2 precede those for a1. Packet sizes are sent as decimal text, so "1x" and an
    // empty string fail as numbers, while 511 and 32768 are numbers outside the accepted range.
    // Each refused size leaves packet_size at 4096.
    struct Case {
        std::string bytes;
        // Unknown change types are printed in hex, so 0E shows as "e". Type 13 is known but
        // ignored, and a token of length 0 fails because not even the type can be read. In the
        // routing case the port 9905 is low byte first: 0x0599 = 1433.
        V out;
        std::uint32_t packet_size;
    } cases[] = {
        {"E3 0B00 01 02 6200 3200 02 6100 3100", {"EnvChange: Database change from 'a1' to 'b2'", "end"}, 4096},
        {"E3 1300 04 04 3800310039003200 04 3400300039003600",
         {"EnvChange: Packet size change from '4096' to '8192'", "end"}, 8192},
        {"E3 1100 04 03 350031003100 04 3400300039003600",
         {"error: Protocol error: server requested an invalid packet size of 511"}, 4096},
        {"E3 1500 04 05 33003200370036003800 04 3400300039003600",
         {"error: Protocol error: server requested an invalid packet size of 32768"}, 4096},
        {"E3 0B00 04 02 3100 7800 02 3100 3100", {"error: Error parsing an integer: invalid digit found in string"}, 4096},
        {"E3 0700 04 00 02 3100 3100", {"error: Error parsing an integer: cannot parse integer from empty string"}, 4096},
        {"E3 0800 07 05 09040000 00 00", {"EnvChange: SQL collation changed to windows-1252", "end"}, 4096},
        {"E3 0300 07 00 00", {"EnvChange: SQL collation change", "end"}, 4096},
        {"E3 0D00 07 05 09040000 00 05 19040000 00",
         {"EnvChange: SQL collation change from windows-1251 to windows-1252", "end"}, 4096},
        {"E3 0100 13", {"EnvChange: Ignored env change: `UserName`", "end"}, 4096},
        {"E3 0100 0E", {"error: Protocol error: invalid envchange type e"}, 4096},
        {"E3 0100 15", {"error: Protocol error: invalid envchange type 15"}, 4096},
        {"E3 0000", {"error: An error occurred during the attempt of performing I/O: failed to fill whole buffer"}, 4096},
        {"E3 0300 08 07 00", {"error: Protocol error: ENVCHANGE transaction descriptor length 7, expected 8"}, 4096},
        {"E3 0400 0D 01 4D00", {"EnvChange: Fallback mirror server: `M`", "end"}, 4096},
        {"E3 0A00 14 0900 00 9905 0100 6800", {"EnvChange: Server requested routing to a new address: h:1433", "end"}, 4096},
        {"E3 0400 01 01 00D8", {"error: UTF-16 error"}, 4096},
    };
    for (const auto& c : cases) {
        // A new context for each case, so a packet size of 8192 cannot leak into the next one.
        Context ctx;
        EXPECT_EQ(read_all(hex(c.bytes), ctx), c.out) << c.bytes;
        EXPECT_EQ(ctx.packet_size, c.packet_size) << c.bytes;
    }
    // Begin (and enlist) set the descriptor; commit clears it.
    for (const char* begin : {"08", "0B"}) {
        // The context is shared by the two calls below, so the commit finds the descriptor that
        // the begin has set.
        Context ctx;
        auto out = read_all(hex(std::string("E3 0B00 ") + begin + " 08 0102030405060708 00"), ctx);
        EXPECT_EQ(out[0], "EnvChange: Begin transaction");
        // The descriptor keeps the order of the bytes on the wire.
        EXPECT_EQ(ctx.transaction_desc, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(read_all(hex("E3 0200 09 00"), ctx)[0], "EnvChange: Commit transaction");
        // No open transaction is stored as eight zero bytes.
        EXPECT_EQ(ctx.transaction_desc, (std::array<std::uint8_t, 8>{}));
    }
}

TEST(TokenStream, FeatureAuthSessionAndSspiTokens) {
    // 64 hex digits make 32 bytes, the 20 hex in the length field. For this feature a length of 0
    // means no nonce, and 5 is refused.
    std::string nonce(64, 'E');
    // FEDAUTHINFO offsets count from the option count. Three options take 4 + 3 * 9 = 31 bytes, so
    // the data starts at 1F with a, then b at 21 and c at 23; the second option of id 1 replaces a
    // with b. In the out-of-bounds case offset 12 plus length 2 makes 14, past the token's 13
    // bytes.
    struct Case {
        // In SESSIONSTATE a length byte of FF says that a 4-byte length follows, here 2 for AABB;
        // otherwise the byte is the length itself. The two tokens of length 16777217 carry no data
        // and still get the limit error, so the length is checked before anything is read or
        // waited for.
        std::string bytes;
        V out;
    } cases[] = {
        {"AE FF", {"FeatureExtAck[]", "end"}},
        {"AE 02 00000000 02 20000000 " + nonce + " FF", {"FeatureExtAck[none;nonce;]", "end"}},
        {"AE 02 05000000", {"error: Protocol error: invalid Feature_Ext_Ack token: invalid data length 5"}},
        {"AE 03", {"error: Protocol error: unsupported feature 3"}},
        {"EE 04000000 00000000", {"FedAuthInfo(-, -)", "end"}},
        // Two options of id 1 (the second wins) and one of id 3 (dropped).
        {"EE 25000000 03000000 01 02000000 1F000000 01 02000000 21000000 03 02000000 23000000 6100 6200 6300",
         {"FedAuthInfo(b, -)", "end"}},
        {"EE 04000000 01000000", {"error: Protocol error: FEDAUTHINFO token truncated while reading an option id"}},
        {"EE 03000000 010000", {"error: Protocol error: FEDAUTHINFO token truncated while reading a DWORD"}},
        {"EE 07000000 01000000 02 0000", {"error: Protocol error: FEDAUTHINFO token truncated while reading a DWORD"}},
        {"EE 0D000000 01000000 02 02000000 0C000000", {"error: Protocol error: FEDAUTHINFO token data offset out of bounds"}},
        {"EE 0E000000 01000000 02 01000000 0D000000 61", {"error: Protocol error: FEDAUTHINFO token data is not valid UTF-16"}},
        {"EE 01000001", {"error: Protocol error: FEDAUTHINFO token length 16777217 exceeds the maximum"}},
        {"E4 05000000 07000000 01", {"SessionState(7, 1)[]", "end"}},
        {"E4 0D000000 07000000 00 02 FF 02000000 AABB", {"SessionState(7, 0)[2:2;]", "end"}},
        {"E4 04000000 07000000", {"error: Protocol error: SESSIONSTATE token too short to contain SeqNo and Status"}},
        {"E4 08000000 07000000 00 02 05 AA",
         {"error: Protocol error: SESSIONSTATE entry length 5 exceeds the 1 bytes remaining in the token"}},
        {"E4 06000000 07000000 00 02", {"error: An error occurred during the attempt of performing I/O: failed to fill whole buffer"}},
        {"E4 01000001", {"error: Protocol error: SESSIONSTATE token length 16777217 exceeds the maximum"}},
        {"ED 0300 010203", {"Sspi(3)", "end"}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_all(c.bytes), c.out) << c.bytes;
}

TEST(TokenStream, RowsAndMetadata) {
    // No metadata: a ROW fails; COLMETADATA 0xFFFF has no columns and a
    // ROW then has no values.
    EXPECT_EQ(read_all("D1 01000000"), (V{"error: Protocol error: ROW token arrived before any COLMETADATA"}));
    // NBCROW needs metadata just as ROW does, and names itself in its error.
    EXPECT_EQ(read_all("D2 00"), (V{"error: Protocol error: NBCROW token arrived before any COLMETADATA"}));
    // FFFF is not a count of 65535 but means that no metadata is sent.
    EXPECT_EQ(read_all("81 FFFF D1"), (V{"ColMetaData(0)", "Row[]", "end"}));

    // A later response decodes its ROW against the earlier metadata.
    Context ctx;
    // The context is kept for the next call: the metadata read here is what gives the lone ROW
    // there its column.
    EXPECT_EQ(read_all(hex(kInt4Meta + " D1 05000000 " + kDone), ctx),
              (V{"ColMetaData(1)", "Row[I32(Some(5))]", "Done: Done with status BitFlags<DoneStatus>(0b0)", "end"}));
    EXPECT_EQ(read_all(hex("D1 06000000"), ctx), (V{"Row[I32(Some(6))]", "end"}));

    // NBCROW with 9 int columns: bitmap 01 01 makes columns 1 and 9 NULL.
    std::string meta9 = "81 0900";
    // Type 26 with a maximum size of 04 is an int that can be NULL, unlike the fixed type 38 in
    // kInt4Meta.
    for (int i = 0; i < 9; ++i) meta9 += " 00000000 0100 26 04 01 6100";
    // Nine columns need two bitmap bytes. Bits count from the lowest, so bit 0 of the first byte
    // is column 1 and bit 0 of the second is column 9.
    std::string values = "D2 0101";
    // NULL columns have no bytes at all in the row, so only columns 2 to 8 are written, each with
    // its length 04 in front.
    for (int i = 2; i <= 8; ++i) values += " 04 0" + std::to_string(i) + "000000";
    auto out = read_all(meta9 + values);
    // Index 1, because the metadata token comes first.
    EXPECT_EQ(out[1], "Row[I32(None), I32(Some(2)), I32(Some(3)), I32(Some(4)), I32(Some(5)), I32(Some(6)), "
                      "I32(Some(7)), I32(Some(8)), I32(None)]");

    // A column name that is not UTF-16.
    EXPECT_EQ(read_all("81 0100 00000000 0100 38 01 00DC"),
              (V{"error: An error occurred during the attempt of performing I/O: Invalid UTF-16 data."}));
}

TEST(TokenStream, DoneTokens) {
    Context old;
    // Before 7.4 the row count has 4 bytes, so this token is four bytes shorter than kDone.
    old.version = 0x71000001;
    EXPECT_EQ(read_all(hex("FD 1000 C100 05000000"), old),
              (V{"Done: Done with status BitFlags<DoneStatus>(0b10000, Count) (5 rows left)", "end"}));
    // Of the status FFFF only the known bits stay, 0b110110111; the others are dropped without an
    // error. One row left is worded in the singular.
    EXPECT_EQ(read_all("FE FFFF 0000 0100000000000000"),
              (V{"DoneProc: Done with status BitFlags<DoneStatus>(0b110110111, More | Error | Inexact | Count | "
                 "Attention | RpcInBatch | SrvError) (1 row left)",
                 "end"}));
    // 4000 is the single bit 0x40, which is not among the known ones, so the status comes out as
    // 0.
    EXPECT_EQ(read_all("FF 4000 0000 0000000000000000"), (V{"DoneInProc: Done with status BitFlags<DoneStatus>(0b0)", "end"}));
    // With 7.4 the row count is 8 bytes: a 4-byte count is cut short.
    EXPECT_EQ(read_all("FD 0000 0000 05000000"),
              (V{"error: An error occurred during the attempt of performing I/O: No more packets in the wire"}));
}

TEST(TokenStream, OtherResultTokens) {
    // ORDER has its length in bytes, so 4 gives two column numbers and 3 is refused. In COLINFO
    // the status bit 20 hex (32) says that a name follows: the second entry has it and the name x,
    // the first does not and shows "-". TABNAME counts the parts of each table, and a count of 0
    // is a table without parts.
    struct Case {
        // ReturnValue status 1 is an output parameter and 2 the result of a function; 3 is
        // refused. An ALTROW finds its columns by the id of an earlier ALTMETADATA, so id 7
        // decodes after its metadata, while id 8 has none and fails. Invalid token types are
        // printed in hex.
        std::string bytes;
        V out;
    } cases[] = {
        {"79 05000000", {"ReturnStatus(5)", "end"}},
        {"A9 0400 0100 0200", {"Order[1;2;]", "end"}},
        {"A9 0000", {"Order[]", "end"}},
        {"A9 0300 010203", {"error: Protocol error: ORDER token length 3 is not a multiple of 2"}},
        {"A5 0900 01 01 00 02 01 20 01 7800", {"ColInfo[1/1/0/-;2/1/32/x;]", "end"}},
        {"A5 0200 0101", {"error: Protocol error: COLINFO entry header extends past the token length"}},
        {"A5 0300 01 01 20", {"error: Protocol error: COLINFO ColName length byte extends past the token length"}},
        {"A5 0500 01 01 20 02 78", {"error: Protocol error: COLINFO ColName extends past the token length"}},
        {"A5 0600 01 01 20 01 00DC", {"error: Protocol error: COLINFO ColName is not valid UTF-16"}},
        {"A4 0B00 00 02 0100 6400 0100 7400 00", {"TabName[()(d.t.)()]", "end"}},
        {"A4 0200 01 01", {"error: Protocol error: TABNAME token truncated while reading part length"}},
        {"A4 0500 01 0200 6100", {"error: Protocol error: TABNAME token truncated while reading part name"}},
        {"A4 0500 01 0100 00D8", {"error: Protocol error: TABNAME token part is not valid UTF-16"}},
        {"AC 0100 01 7000 01 00000000 0100 26 04 04 2A000000", {"ReturnValue(1, p, out, I32(Some(42)))", "end"}},
        {"AC 0000 00 02 00000000 0000 38 07000000", {"ReturnValue(0, , udf, I32(Some(7)))", "end"}},
        {"AC 0000 00 03", {"error: Protocol error: ReturnValue: invalid status"}},
        {"88 0100 0700 01 0100 09 0100 00000000 0100 38 01 6300 D3 0700 2A000000",
         {"AltMetaData(7, 1)", "AltRow(7)[I32(Some(42))]", "end"}},
        {"D3 0800 00", {"error: Protocol error: ALTROW for unknown compute id 8"}},
        {"00", {"error: Protocol error: invalid token type 0"}},
        {"7A", {"error: Protocol error: invalid token type 7a"}},
    };
    // Each case starts from a new context, so the compute id 7 from one case is unknown to the
    // next.
    for (const auto& c : cases) EXPECT_EQ(read_all(c.bytes), c.out) << c.bytes;
}
