// Reply readers: describe info, rows and bit vectors, column values, error
// blocks, query, fetch, DML and LOB replies.
#include <gtest/gtest.h>

#include "oracle_net/lob_op.h"
#include "oracle_net/plsql.h"
#include "oracle_net/reply.h"
#include "support/oracle_ttc.h"

using namespace oracle_net;
namespace ttc = oracle_fake::ttc;
using ttc::cat;
using ttc::ub;
using B = std::vector<std::uint8_t>;

namespace {

// Tests that call parse_column_value or ReplyReader directly pass 24 by hand, the same number as
// this default, so they read with the same field version as the tests that go through caps().
Capabilities caps(std::uint8_t fv = 24) {
    auto c = Capabilities::make();
    c.field_version = fv;
    return c;
}

// Puts two zero bytes in front and joins the messages in the order given, so the first message
// type sits at index 2: payload({{29}}) is 0, 0, 29. The "too short" cases pass that bare prefix,
// or less, instead.
B payload(std::initializer_list<B> messages) {
    B out{0, 0};
    for (const auto& m : messages) ttc::add(out, m);
    return out;
}

// Uses the debug form to keep a NULL and a string apart: a NULL gives Null, while a string with
// that text would give String("Null").
std::vector<std::string> texts(const Row& r) {
    std::vector<std::string> out;
    for (const auto& v : r.values) out.push_back(v.debug());
    return out;
}

// The order fixes the bits of a bit vector: bit 0 is ID, bit 1 is NAME. A set bit means the column
// is present in the row message, so {0x02} sends NAME and leaves ID to be copied from the row
// before.
const std::vector<ttc::Column> kTwo = {{"ID", 2, 22}, {"NAME", 1, 40}};

}  // namespace

TEST(Describe, EveryFieldVersionAndNoColumns) {
    // Between them the columns cover a plain number with precision and scale, an empty name with a
    // type number the parser doesn't know, an object type with schema and type name, and the
    // national character form as the last field of N.
    std::vector<ttc::Column> cols = {{"ID", 2, 22, 10, 0x81, 0}, {"", 250, 30}, {"O", 109, 0, 0, 0, 0, "HR", "T"},
                                     {"N", 1, 40, 0, 0, 2}};
    // The layout of a describe body depends on the field version, so the builder and the parser
    // must get the same one.
    for (std::uint8_t fv : {8, 17, 20, 24}) {
        // The extra 0xEE is a marker behind the body. Reading it back at the end of the loop
        // proves that the parser took exactly the body's bytes, which the values alone would not
        // show.
        B bytes = cat({ttc::describe_body(cols, fv), {0xEE}});
        ReadBuffer r{Bytes(bytes)};
        auto got = parse_describe_info(r, fv);
        ASSERT_TRUE(got) << int(fv) << ": " << got.error().to_string();
        ASSERT_EQ(got->size(), 4u);
        EXPECT_EQ((*got)[0].name, "ID");
        EXPECT_EQ((*got)[0].oracle_type, OracleType::Number);
        EXPECT_EQ((*got)[0].precision, 10);
        // The scale byte 0x81 is expected as 129: it is widened without a sign and does not turn
        // into -127.
        EXPECT_EQ((*got)[0].scale, 129);
        EXPECT_EQ((*got)[0].data_size, 22u);
        EXPECT_EQ((*got)[0].buffer_size, 0u);
        EXPECT_TRUE((*got)[0].nullable);
        // An unknown type number reads as VARCHAR; an absent name is empty.
        EXPECT_EQ((*got)[1].oracle_type, OracleType::Varchar);
        EXPECT_EQ((*got)[1].name, "");
        EXPECT_EQ((*got)[2].type_schema, "HR");
        EXPECT_EQ((*got)[2].type_name, "T");
        // Only the national form marks UTF-16 text; the form itself is not kept.
        EXPECT_FALSE((*got)[1].national);
        EXPECT_TRUE((*got)[3].national);
        EXPECT_EQ((*got)[3].csfrm, 0);
        EXPECT_EQ(*r.read_u8(), 0xEE) << "field version " << int(fv) << " read a different length";
    }
    // With a column count of 0 the body ends right after the count, so the marker must be the next
    // byte. A parser that looked for column fields here would swallow it.
    B none = cat({ub(100), ub(0), {0xEE}});
    ReadBuffer r{Bytes(none)};
    auto got = parse_describe_info(r, 24);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->empty());
    EXPECT_EQ(*r.read_u8(), 0xEE);
}

TEST(QueryReply, RowsBitVectorsAndEnding) {
    // Row 2 repeats ID through the bit vector message, row 3 through the
    // header's bit vector is ignored in a query reply; a short bit vector
    // marks later columns as sent.
    auto p = payload({ttc::describe(kTwo), ttc::row_header(), ttc::row({ttc::number("1"), ttc::lp(std::string("a"))}),
                      ttc::bit_vector(1, {0x02}), ttc::row({ttc::lp(std::string("b"))}),
                      ttc::row({ttc::number("3"), ttc::null_value()}), ttc::status(), ttc::error(0, 3, 12)});
    auto got = parse_query_response(p, caps());
    ASSERT_TRUE(got) << got.error().to_string();
    // A bit vector covers one row. Row 2 uses up {0x02} and takes its ID from row 1; row 3 has no
    // vector before it, so both of its columns are read from the message.
    ASSERT_EQ(got->rows.size(), 3u);
    EXPECT_EQ(texts(got->rows[0]), (std::vector<std::string>{"String(\"1\")", "String(\"a\")"}));
    EXPECT_EQ(texts(got->rows[1]), (std::vector<std::string>{"String(\"1\")", "String(\"b\")"}));
    EXPECT_EQ(texts(got->rows[2]), (std::vector<std::string>{"String(\"3\")", "Null"}));
    EXPECT_EQ(got->row_count, 3u);
    // The cursor id is taken from the closing error message, built from number, row count, cursor
    // id and text, in that order.
    EXPECT_EQ(got->cursor_id, 12);
    // Number 0 after described rows means that the cursor may hold more. The cases below show what
    // clears the flag.
    EXPECT_TRUE(got->has_more_rows);

    // The field more is compared when the parse succeeds and error when it fails, so the other one
    // is just a filler in each case.
    struct Case {
        const char* name;
        B payload;
        bool ok;
        bool more;
        std::string error;
    };
    // Number 1403 ends the rows without being a failure. Number 0 without a describe message also
    // leaves no rows to fetch, and a reply may stop after a status message. A server error has its
    // text trimmed and the code put in front, which is why ORA-00942 appears twice. The row that
    // stops after ID fails instead of giving a half-filled row.
    std::vector<Case> cases = {
        {"1403 ends", payload({ttc::describe(kTwo), ttc::error(1403, 0, 12, "ORA-01403: no data found")}), true,
         false, ""},
        {"no columns", payload({ttc::error(0, 1)}), true, false, ""},
        {"ends after status", payload({ttc::describe(kTwo), ttc::status()}), true, false, ""},
        {"cleared bit in first row", payload({ttc::describe(kTwo), ttc::bit_vector(1, {0x02}),
                                             ttc::row({ttc::lp(std::string("x"))}), ttc::error(1403)}),
         true, false, ""},
        {"server error", payload({ttc::describe(kTwo), ttc::error(942, 0, 0, "  ORA-00942: table or view does not exist\n")}),
         false, false, "ORA-00942: ORA-00942: table or view does not exist"},
        {"unknown type", payload({ttc::describe(kTwo), {42}, ttc::error(0)}), false, false,
         "protocol error: Unknown message type 42 in a query reply"},
        {"ends mid-row", payload({ttc::describe(kTwo), ttc::row({ttc::number("1")})}), false, false,
         "buffer underflow: need 1 bytes but only 0 available"},
        {"too short", B{0, 0}, false, false, "protocol error: Query response too short"},
    };
    for (const auto& c : cases) {
        auto r = parse_query_response(c.payload, caps());
        // The conditional keeps error() from being called on a result that holds a value, since a
        // mismatch can go either way.
        ASSERT_EQ(r.has_value(), c.ok) << c.name << (r ? "" : ": " + r.error().to_string());
        if (r) {
            EXPECT_EQ(r->has_more_rows, c.more) << c.name;
        } else if (!c.error.empty()) {
            EXPECT_EQ(r.error().to_string(), c.error) << c.name;
        }
    }
    // Index 3 is the "cleared bit in first row" case, picked by position, so a case inserted above
    // it shifts this index. The vector says that ID repeats, but there is no earlier row to copy,
    // and ID comes out as NULL while NAME is read normally.
    auto first_null = parse_query_response(cases[3].payload, caps());
    ASSERT_TRUE(first_null);
    EXPECT_EQ(texts(first_null->rows[0]), (std::vector<std::string>{"Null", "String(\"x\")"}));
}

TEST(FetchReply, HeaderBitVectorAndTheMessagesAQueryReplyReads) {
    // The fetch replies here carry no describe message, so the caller supplies the columns that
    // tell the reader how to decode each value.
    std::vector<ColumnInfo> cols = {{.name = "ID", .oracle_type = OracleType::Number},
                                    {.name = "NAME", .oracle_type = OracleType::Varchar}};
    // Here the vector in the second row header counts: {0x01} sends ID and repeats NAME, so row 2
    // is "2" and "a". The parameter message must be stepped over by its exact length, or the
    // closing error message would be read from the wrong byte.
    auto p = payload({ttc::row_header(), ttc::row({ttc::number("1"), ttc::lp(std::string("a"))}),
                      ttc::row_header({0x01}), ttc::row({ttc::number("2")}), ttc::status(),
                      {8, 0, 0, 0, 0},  // an empty parameter message
                      ttc::error(0)});
    auto got = parse_fetch_response(p, caps(), cols);
    ASSERT_TRUE(got) << got.error().to_string();
    ASSERT_EQ(got->rows.size(), 2u);
    EXPECT_EQ(texts(got->rows[1]), (std::vector<std::string>{"String(\"2\")", "String(\"a\")"}));
    EXPECT_TRUE(got->has_more_rows);
    EXPECT_EQ(got->columns, cols);

    // The row is accepted without a row header in front of it, and 1403 clears the flag for more
    // rows.
    auto end = parse_fetch_response(payload({ttc::row({ttc::number("1"), ttc::null_value()}), ttc::error(1403)}),
                                    caps(), cols);
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->has_more_rows);
    // The same row with nothing after it runs out of bytes before a closing message. That is an
    // underflow and not an end of rows, so a partial reply can't pass for a complete one.
    auto cut = parse_fetch_response(payload({ttc::row({ttc::number("1"), ttc::null_value()})}), caps(), cols);
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().is<Error::BufferUnderflow>());
    auto unknown = parse_fetch_response(payload({{99}}), caps(), cols);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().to_string(), "protocol error: Unknown message type 99 in a fetch reply");
}

// Rows read as text cells must give what the values would: strings and
// numbers as text, NULLs as NULL, every other value kept as it is, repeated
// columns copied from the row before, and a row cut off by the end of a
// packet read again whole from the next one.
TEST(FetchReply, TextCellsMatchTheValuesHoweverTheReplyIsCut) {
    // Column order gives the bits used further down: N is bit 0, S bit 1, D bit 2, U bit 3, C bit
    // 4 and L bit 5.
    std::vector<ColumnInfo> cols = {{.name = "N", .oracle_type = OracleType::Number},
                                    {.name = "S", .oracle_type = OracleType::Varchar},
                                    {.name = "D", .oracle_type = OracleType::Date},
                                    {.name = "U", .oracle_type = OracleType::Varchar, .national = true},
                                    {.name = "C", .oracle_type = OracleType::Clob},
                                    {.name = "L", .oracle_type = OracleType::Char}};
    // Century and year are stored plus 100, and hour, minute and second plus 1, so these bytes are
    // 2024-03-05 10:20:30.
    B date{120, 124, 3, 5, 11, 21, 31};
    B utf16{0, 'h', 0, 'i'};
    // 0xC3 opens a two-byte UTF-8 sequence that 'b' can't continue. The cell therefore needs a
    // replacement character, and both forms must repair it alike.
    B bad_utf8{'a', 0xC3, 'b'};
    std::string long_text(300, 'q');  // the chunked form
    // The header mask 0b1001 sends N and U, so the next row holds two values and takes the other
    // four from row 1. The mask 0b111110 then sends everything but N, which stays 7 from row 2.
    // The last row has no vector and sends all six.
    auto p = payload({
        ttc::row_header(),
        ttc::row({ttc::number("-12.5"), ttc::lp(std::string("first")), ttc::lp(date), ttc::lp(utf16),
                  ttc::lob(10, B(40, 3)), ttc::lp(long_text)}),
        // Repeats S (text), D and C (kept values) and L (long text).
        ttc::row_header({0b0000'1001}),
        ttc::row({ttc::number("7"), ttc::null_value()}),
        // Repeats N; S has bad UTF-8; NULLs elsewhere, C's LOB NULL included.
        ttc::bit_vector(6, {0b0011'1110}),
        ttc::row({ttc::lp(bad_utf8), ttc::null_value(), ttc::lp(B{}), ub(0), ttc::null_value()}),
        ttc::row({ttc::number("0"), ttc::lp(std::string("x")), ttc::null_value(), ttc::null_value(), ub(0),
                  ttc::lp(std::string("y"))}),
        ttc::error(0),
    });
    // One parse of the whole reply into values is the reference for every cut tried below.
    auto values = parse_fetch_response(p, caps(), cols);
    ASSERT_TRUE(values) << values.error().to_string();
    ASSERT_EQ(values->rows.size(), 4u);

    // One text per cell: "text:", "null" or "kept:" and the value's debug form.
    auto from_values = [&] {
        std::vector<std::string> out;
        for (const auto& row : values->rows)
            for (const auto& v : row.values) {
                // Numbers and national text are held as strings too, so both get the "text:"
                // prefix here, and the cell side has to label them the same way.
                if (v.is_null()) out.push_back("null");
                else if (auto* s = std::get_if<std::string>(&v.v)) out.push_back("text:" + *s);
                else out.push_back("kept:" + v.debug());
            }
        return out;
    }();
    auto from_cells = [](const TextCells& c) {
        std::vector<std::string> out;
        // Kept values lie in one list in cell order and are matched by counting. The counter runs
        // on across rows, so the cells must be walked from first to last without skipping.
        std::size_t kept = 0;
        for (std::size_t r = 0; r < c.rows(); ++r) {
            // The pair is a half-open range of cell indexes, which run on through all rows; it is
            // not a range of text offsets.
            auto [first, last] = c.row(r);
            for (std::size_t i = first; i < last; ++i) {
                auto [b, e] = c.span_of(i);
                // An entry of ends carries flag bits, and they are tested before the span is used.
                // Without that, a NULL would show up as a text cell.
                if (c.ends[i] & TextCells::kNull) out.push_back("null");
                else if (c.ends[i] & TextCells::kKept) {
                    // A kept string (national text) shows as its text too.
                    const Value& v = c.kept[kept++];
                    auto* str = std::get_if<std::string>(&v.v);
                    out.push_back(str ? "text:" + *str : "kept:" + v.debug());
                }
                else out.push_back("text:" + c.text.substr(b, e - b));
            }
        }
        // A kept value left over would mean that some cell lost its flag. EXPECT is needed here
        // because the ASSERT macros return without a value, which a lambda returning a vector does
        // not allow.
        EXPECT_EQ(kept, c.kept.size());
        return out;
    };
    // Cell 3 is U in the first row. Checking it by hand shows that the reference itself decoded
    // the UTF-16, since comparing the two forms can't reveal a mistake they share.
    ASSERT_EQ(from_values[3], "text:hi");

    // Starts at 3, the two prefix bytes and one message byte, and ends with the uncut reply. The
    // reader keeps state between calls, so each cut gets a new one.
    for (std::size_t cut = 3; cut <= p.size(); ++cut) {
        ReplyReader reader(ReplyReader::Kind::Fetch, 24, cols, ReplyReader::Form::Text);
        B got(p.begin(), p.begin() + std::ptrdiff_t(cut));
        auto first = reader.resume(got);
        ASSERT_TRUE(first) << cut;
        // An empty inner result means that the reply is not complete yet, which is not an error.
        // The second call passes the reply from its beginning and not just the missing bytes; rows
        // already taken in must not appear twice.
        if (!*first) {
            got = p;
            first = reader.resume(got);
            ASSERT_TRUE(first && *first) << cut;
        }
        const auto& cells = (*first)->cells;
        ASSERT_TRUE((*first)->rows.empty());
        ASSERT_EQ(from_cells(cells), from_values) << "cut at " << cut;
        EXPECT_TRUE((*first)->has_more_rows);
    }

    // An undecodable NUMBER fails the reply in both forms.
    auto bad = payload({ttc::row({B{2, 0xC1, 0xFF}, ttc::null_value(), ttc::null_value(), ttc::null_value(),
                                  ub(0), ttc::null_value()}),
                        ttc::error(0)});
    // The first cell is a length byte of 2 and then 0xC1 0xFF. The text form has to decode numbers
    // as well, so it fails here instead of passing raw bytes on as text.
    auto as_values = parse_fetch_response(bad, caps(), cols);
    ReplyReader reader(ReplyReader::Kind::Fetch, 24, cols, ReplyReader::Form::Text);
    auto as_text = reader.resume(bad);
    ASSERT_FALSE(as_values);
    ASSERT_FALSE(as_text);
    EXPECT_EQ(as_text.error().to_string(), as_values.error().to_string());
}

TEST(ColumnValues, EachType) {
    B clob_loc(40, 3);
    // An empty want skips the comparison of the debug text; the BLOB case uses this and has its
    // fields checked after the loop.
    struct Case {
        std::uint8_t type;
        B bytes;
        std::string want;
        bool national = false;  // described with the national character set form
    };
    // Some values worked out: the pair D83D DE42 is 0x10000 + (0x3D << 10) + 0x242 = U+1F642. The
    // fraction 0x00001388 is 5000 nanoseconds, so 5 microseconds. Binary floats are stored with
    // the sign bit flipped for positive numbers: BF F0 becomes 3F F0, which is 1, and C0 20
    // becomes 40 20, which is 2.5.
    std::vector<Case> cases = {
        {1, ttc::lp(B{'h', 0xFF, 'i'}), "String(\"h\xEF\xBF\xBDi\")"},
        // National text is UTF-16: a pair, and a lone surrogate.
        {1, ttc::lp(B{0, 'N', 0, 0xF1, 0xD8, 0x3D, 0xDE, 0x42}), "String(\"N\xC3\xB1\xF0\x9F\x99\x82\")", true},
        {96, ttc::lp(B{0xD8, 0x3D, 0, 'x'}), "String(\"\xEF\xBF\xBDx\")", true},
        {96, ttc::lp(std::string("c")), "String(\"c\")"},
        {2, ttc::number("-12.5"), "String(\"-12.5\")"},
        {12, ttc::lp(B{120, 124, 3, 5, 11, 21, 31}),
         "Date(OracleDate { year: 2024, month: 3, day: 5, hour: 10, minute: 20, second: 30 })"},
        {180, ttc::lp(B{120, 124, 3, 5, 11, 21, 31, 0, 0, 0x13, 0x88}),
         "Timestamp(OracleTimestamp { year: 2024, month: 3, day: 5, hour: 10, minute: 20, second: 30, microsecond: 5, "
         "tz_hour_offset: 0, tz_minute_offset: 0 })"},
        {23, ttc::lp(B{1, 2}), "Bytes([1, 2])"},
        {101, ttc::lp(B{0xBF, 0xF0, 0, 0, 0, 0, 0, 0}), "Float(1)"},
        {100, ttc::lp(B{0xC0, 0x20, 0, 0}), "Float(2.5)"},
        {252, ttc::lp(B{1, 1}), "Boolean(true)"},
        {252, ttc::lp(B{1, 0}), "Boolean(false)"},
        {11, cat({{9}, ub(1), ub(2), {0}, ub(3), ub(4)}), "RowId(RowId { rba: 1, partition_id: 2, block_num: 3, slot_num: 4 })"},
        {11, {0}, "Null"},
        {1, {0}, "Null"},
        {112, ub(0), "Lob(Null)"},
        {112, cat({ub(40), ub(0), ub(0), {0}}), "Lob(Empty)"},
        {113, ttc::lob(7, clob_loc), ""},
        {114, ttc::lob(0, B{5}, true), "Lob(Locator(LobLocator { locator: [5], size: 0, chunk_size: 0, oracle_type: Bfile, _csfrm: 0 }))"},
        {102, cat({{0}, ttc::describe_body({{"X", 2, 22}}), ub(33)}), "Cursor(RefCursor { cursor_id: 33, columns: [ColumnInfo { name: \"X\", oracle_type: Number }], fetched: false })"},
        {119, ub(0), "Json(null)"},
        {127, ub(0), "Null"},
        {109, cat({ub(0), ub(0), ub(0), ub(1), ub(3), ub(0), ttc::lp(B{0x01, 2, 3})}),
         "Collection(DbObject { type_name: \"UNKNOWN\", values: {\"_RAW_DATA\": Bytes([1, 2, 3])}, elements: [], is_collection: false })"},
        {109, cat({ub(0), ub(0), ub(0), ub(1), ub(0), ub(0)}), "Null"},
    };
    for (const auto& c : cases) {
        // Values follow each other in a row without separators, so one that takes a byte too many
        // or too few would spoil all columns after it. The marker catches this even when the value
        // itself looks right.
        B bytes = cat({c.bytes, {0xEE}});
        ReadBuffer r{Bytes(bytes)};
        // The result of oracle_type_from is dereferenced directly, so a case needs a type number
        // that it knows.
        ColumnInfo col{.oracle_type = *oracle_type_from(c.type), .national = c.national};
        auto v = parse_column_value(r, col, 24);
        ASSERT_TRUE(v) << int(c.type) << ": " << v.error().to_string();
        if (!c.want.empty()) {
            EXPECT_EQ(v->debug(), c.want) << int(c.type);
        }
        EXPECT_EQ(*r.read_u8(), 0xEE) << int(c.type);
    }
    // The BLOB locator keeps size and chunk size.
    ReadBuffer r{Bytes(ttc::lob(7, clob_loc))};
    auto blob = parse_column_value(r, ColumnInfo{.oracle_type = OracleType::Blob, .csfrm = 0}, 24);
    ASSERT_TRUE(blob);
    // The value is a variant inside a variant, so it is unpacked twice; std::get throws if either
    // holds another kind. The reference points into blob, which must outlive it.
    auto& loc = std::get<LobValue::Locator>(std::get<LobValue>(blob->v).v).locator;
    EXPECT_EQ(loc.size, 7u);
    // The chunk size comes from the ttc::lob builder, which is given just the size 7 and the
    // locator here.
    EXPECT_EQ(loc.chunk_size, 8132u);
    EXPECT_EQ(loc.locator.size(), 40u);
}

TEST(ColumnValues, UndecodableImagesFailTheValue) {
    struct Case {
        std::uint8_t type;
        B bytes;
    };
    // The DATE has two bytes where the format needs seven. Types 119 and 127 get a three-byte
    // image that can't be decoded. All of them must surface as errors, not as NULL or a guessed
    // value.
    std::vector<Case> cases = {
        {2, ttc::lp(B{0xC1, 0x00, 0x00, 0x00})},
        {12, ttc::lp(B{1, 2})},
        {119, cat({ub(10), ub(0), ub(0), ttc::lp(B{1, 2, 3}), {0}})},
        {127, cat({ub(10), ub(0), ub(0), ttc::lp(B{1, 2, 3}), {0}})},
    };
    for (const auto& c : cases) {
        ReadBuffer r{Bytes(c.bytes)};
        EXPECT_FALSE(parse_column_value(r, ColumnInfo{.oracle_type = *oracle_type_from(c.type)}, 24)) << int(c.type);
    }
}

TEST(ErrorBlock, FieldsMessagesAndErrorOnlyReplies) {
    B block = ttc::error(904, 2, 17, "\tORA-00904: \"X\": invalid identifier\n");
    // The first byte, the message type, is dropped because these parsers start behind it, and the
    // block has no payload prefix either.
    ReadBuffer r{Bytes(B(block.begin() + 1, block.end()))};
    auto info = parse_error_info_with_rowcount(r);
    ASSERT_TRUE(info) << info.error().to_string();
    EXPECT_EQ(info->error_number, 904u);
    EXPECT_EQ(info->row_count, 2u);
    EXPECT_EQ(info->cursor_id, 17);
    // The tab in front and the newline behind are trimmed; the quotes inside the text stay.
    EXPECT_EQ(info->message, "ORA-00904: \"X\": invalid identifier");
    EXPECT_EQ(r.remaining(), 0u);

    // Number 0 carries no text on the wire.
    B ok = ttc::error(0, 5, 3);
    ReadBuffer r0{Bytes(B(ok.begin() + 1, ok.end()))};
    auto [msg, number, success] = *parse_error_message_info(r0);
    EXPECT_EQ(msg, "");
    EXPECT_TRUE(success);
    // The parser must not look for a text after number 0, or it would run past the end of the
    // block.
    EXPECT_EQ(r0.remaining(), 0u);

    struct Case {
        B payload;
        std::string want;
    };
    // This parser yields an error even for number 0. The number is padded to five digits and, when
    // the server sent no text, stands in for the message too: 904 gives "ORA-00904: ORA-00904".
    std::vector<Case> cases = {
        {payload({ttc::error(0)}), "ORA-00000: ORA-00000"},
        {payload({ttc::error(904)}), "ORA-00904: ORA-00904"},
        {payload({ttc::error(1013, 0, 0, "ORA-01013: user requested cancel")}),
         "ORA-01013: ORA-01013: user requested cancel"},
        {payload({{9}}), "protocol error: Expected error message type 4, got 9"},
        {B{0, 0}, "protocol error: Error response too short"},
    };
    for (const auto& c : cases) {
        auto e = parse_error_response(c.payload);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().to_string(), c.want);
    }
}

TEST(DmlReply, RowCountsAndErrors) {
    // An empty rows means that the parse must fail with the given error text.
    struct Case {
        const char* name;
        B payload;
        std::optional<std::uint64_t> rows;
        std::string error;
    };
    // The count comes from the error message, and 1403 still succeeds with its count of 2. The end
    // message 29 is optional. An unknown byte is stepped over here, while query and fetch replies
    // reject it.
    std::vector<Case> cases = {
        {"plain", payload({ttc::error(0, 3, 4), {29}}), 3, ""},
        {"no end message", payload({ttc::status(), ttc::error(0, 7, 4)}), 7, ""},
        {"1403", payload({ttc::error(1403, 2)}), 2, ""},
        {"unknown byte stepped over", payload({{0x63}, ttc::error(0, 1), {29}}), 1, ""},
        {"parameter and bit vector", payload({{8, 0, 0, 0, 0}, {21}, ub(1), {0xFF}, ttc::error(0, 4)}), 4, ""},
        {"server error", payload({ttc::error(1, 0, 0, "ORA-00001: unique constraint violated")}), std::nullopt,
         "ORA-00001: ORA-00001: unique constraint violated"},
        {"too short", B{0}, std::nullopt, "protocol error: DML response too short"},
    };
    for (const auto& c : cases) {
        auto r = parse_dml_response(c.payload);
        if (c.rows) {
            ASSERT_TRUE(r) << c.name << ": " << r.error().to_string();
            EXPECT_EQ(r->row_count, *c.rows) << c.name;
            EXPECT_FALSE(r->has_more_rows);
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().to_string(), c.error) << c.name;
        }
    }
}

TEST(LobReply, ContentByLocatorKind) {
    // Bit 0x80 in byte 6 of the locator marks the content as UTF-16. clob8 has the bit clear, so
    // the same four data bytes come back as four characters, NULs included.
    B utf16_loc(10, 0);
    utf16_loc[6] = 0x80;
    LobLocator clob16{Bytes(utf16_loc), 2, 0, OracleType::Clob, 1};
    LobLocator clob8{Bytes(B(10, 0)), 4, 0, OracleType::Clob, 1};
    LobLocator blob{Bytes(B(10, 0)), 4, 0, OracleType::Blob, 0};
    B data = {0, 'A', 0, 'B'};
    // Number 0 in front does not end the reply. The ten locator bytes after type 8 carry no length
    // of their own, and the three locators passed in are ten bytes long as well.
    auto p = payload({ttc::error(0), {8}, B(10, 0), ub(4), ttc::lob_data(data), {29}});
    auto a = parse_lob_read_response(p, clob16);
    ASSERT_TRUE(a) << a.error().to_string();
    EXPECT_EQ(std::get<std::string>(a->v), "AB");
    auto b = parse_lob_read_response(p, clob8);
    ASSERT_TRUE(b);
    // The explicit length 4 is needed because the literal starts with a NUL and would otherwise
    // give an empty string.
    EXPECT_EQ(std::get<std::string>(b->v), std::string("\0A\0B", 4));
    auto c = parse_lob_read_response(p, blob);
    ASSERT_TRUE(c);
    EXPECT_EQ(std::get<Bytes>(c->v).to_vec(), data);
    // Unpaired surrogates become U+FFFD; a trailing odd byte is dropped.
    auto d = parse_lob_read_response(payload({ttc::lob_data({0xD8, 0x00, 0, 'x', 0})}), clob16);
    ASSERT_TRUE(d);
    EXPECT_EQ(std::get<std::string>(d->v), "\xEF\xBF\xBDx");

    // A reply without a data message is empty content, not NULL and not an error. The locator's
    // type decides whether that is an empty string or empty bytes.
    auto none = parse_lob_read_response(payload({{29}}), clob8);
    ASSERT_TRUE(none);
    EXPECT_EQ(std::get<std::string>(none->v), "");
    auto none_b = parse_lob_read_response(payload({{29}}), blob);
    ASSERT_TRUE(none_b);
    EXPECT_TRUE(std::get<Bytes>(none_b->v).empty());
    auto err = parse_lob_read_response(payload({ttc::error(22922)}), blob);
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().to_string(), "ORA-22922: LOB error");

    B block = ttc::error(0);
    ReadBuffer r{Bytes(B(block.begin() + 1, block.end()))};
    // The result is an error whatever the block holds: number 0 gives a text for an unknown error,
    // and a block too short to read gives a general failure instead of an underflow.
    EXPECT_EQ(parse_lob_error(r).error().to_string(), "ORA-00000: Unknown LOB error");
    ReadBuffer bad{Bytes(B{1})};
    EXPECT_EQ(parse_lob_error(bad).error().to_string(), "protocol error: LOB operation failed");
}

TEST(PlsqlReply, IoVectorRowsCursorsAndImplicitResults) {
    std::vector<BindParam> params{{std::nullopt, 0, kBindOut, OracleType::Cursor},
                                  {std::nullopt, 0, kBindOut, OracleType::Cursor}};
    // The I/O vector ends with one byte for each bind, two here, so it has to match the length of
    // params.
    B io = cat({{11, 0}, ub(5), ub(0), ub(1), ub(0), ub(0), ub(0), {16, 16}});
    B cursor0 = cat({{0}, ttc::describe_body({}), ub(0)});
    B cursor7 = cat({{0}, ttc::describe_body({{"X", 2, 22}}), ub(7)});
    // Each implicit result starts with a length byte and that many bytes to skip: 0 and nothing
    // for the first, 1 and the byte 9 for the second. Its columns and cursor id follow.
    B implicit = cat({{27}, ub(2), {0}, ttc::describe_body({{"A", 2, 22}}), ub(20), {1, 9},
                      ttc::describe_body({{"B", 1, 10}, {"C", 1, 10}}), ub(21)});
    auto p = payload({io, ttc::row({cursor0, cursor7}), implicit, ttc::error(0, 0)});
    auto r = parse_plsql_response(p, caps(), params);
    ASSERT_TRUE(r) << r.error().to_string();
    // The first cursor has id 0 and is passed over, so the id reported is 7. Both cursors still
    // count as OUT values.
    EXPECT_EQ(r->ref_cursor_id, 7);
    EXPECT_EQ(r->out_values.size(), 2u);
    ASSERT_EQ(r->implicit_results.size(), 2u);
    EXPECT_EQ(r->implicit_results[1].columns.size(), 2u);
    EXPECT_EQ(r->implicit_results[1].cursor_id, 21);

    // A row before any I/O vector ends the reply; so does a clean end.
    auto early = parse_plsql_response(payload({ttc::row({}), ttc::error(0, 5)}), caps(), params);
    ASSERT_TRUE(early);
    // The closing message says 5 rows, but the reader stopped at the row and did not get that far.
    EXPECT_EQ(early->row_count, 0u);
    auto bare = parse_plsql_response(payload({ttc::status()}), caps(), params);
    ASSERT_TRUE(bare);
    EXPECT_EQ(parse_plsql_response(B{0, 0}, caps(), params).error().to_string(),
              "protocol error: PL/SQL response too short");
}
