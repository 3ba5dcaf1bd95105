// The session-opening messages. Every builder returns one whole packet:
// the header is written last, once the length is known.
#include "oracle_net/messages.h"

#include <algorithm>

namespace oracle_net {

namespace {

constexpr char kClientName[] = "lanthorn : 0.1.0";

struct TypeRow {
    std::uint16_t data_type;
    std::uint16_t conversion;
    std::uint16_t representation;
};

// The data types the client can take, with their conversions.
constexpr TypeRow kDataTypes[] = {
    {1, 1, 1}, {2, 2, 10}, {8, 8, 1}, {12, 12, 10}, {23, 23, 1}, {24, 24, 1}, {25, 25, 1}, {26, 26, 1},
    {27, 27, 10}, {28, 28, 1}, {29, 29, 1}, {30, 30, 1}, {31, 31, 1}, {32, 32, 1}, {33, 33, 1}, {10, 10, 1},
    {11, 11, 1}, {40, 40, 1}, {41, 41, 1}, {117, 117, 1}, {120, 120, 1}, {290, 290, 1}, {291, 291, 1},
    {292, 292, 1}, {293, 293, 1}, {294, 294, 1}, {298, 298, 1}, {299, 299, 1}, {300, 300, 1}, {301, 301, 1},
    {302, 302, 1}, {303, 303, 1}, {304, 304, 1}, {305, 305, 1}, {306, 306, 1}, {307, 307, 1}, {308, 308, 1},
    {309, 309, 1}, {310, 310, 1}, {311, 311, 1}, {312, 312, 1}, {313, 313, 1}, {315, 315, 1}, {316, 316, 1},
    {317, 317, 1}, {318, 318, 1}, {319, 319, 1}, {320, 320, 1}, {321, 321, 1}, {322, 322, 1}, {323, 323, 1},
    {327, 327, 1}, {328, 328, 1}, {329, 329, 1}, {331, 331, 1}, {333, 333, 1}, {334, 334, 1}, {335, 335, 1},
    {336, 336, 1}, {337, 337, 1}, {338, 338, 1}, {339, 339, 1}, {340, 340, 1}, {341, 341, 1}, {342, 342, 1},
    {343, 343, 1}, {344, 344, 1}, {345, 345, 1}, {346, 346, 1}, {348, 348, 1}, {349, 349, 1}, {354, 354, 1},
    {355, 355, 1}, {359, 359, 1}, {363, 363, 1}, {380, 380, 1}, {381, 381, 1}, {382, 382, 1}, {383, 383, 1},
    {384, 384, 1}, {385, 385, 1}, {386, 386, 1}, {387, 387, 1}, {388, 388, 1}, {389, 389, 1}, {390, 390, 1},
    {391, 391, 1}, {393, 393, 1}, {394, 394, 1}, {395, 395, 1}, {396, 396, 1}, {397, 397, 1}, {398, 398, 1},
    {399, 399, 1}, {400, 400, 1}, {401, 401, 1}, {404, 404, 1}, {405, 405, 1}, {406, 406, 1}, {407, 407, 1},
    {413, 413, 1}, {414, 414, 1}, {415, 415, 1}, {416, 416, 1}, {417, 417, 1}, {418, 418, 1}, {419, 419, 1},
    {420, 420, 1}, {421, 421, 1}, {422, 422, 1}, {423, 423, 1}, {424, 424, 1}, {425, 425, 1}, {426, 426, 1},
    {427, 427, 1}, {429, 429, 1}, {430, 430, 1}, {431, 431, 1}, {432, 432, 1}, {433, 433, 1}, {449, 449, 1},
    {450, 450, 1}, {454, 454, 1}, {455, 455, 1}, {456, 456, 1}, {457, 457, 1}, {458, 458, 1}, {459, 459, 1},
    {460, 460, 1}, {461, 461, 1}, {462, 462, 1}, {463, 463, 1}, {466, 466, 1}, {467, 467, 1}, {468, 468, 1},
    {469, 469, 1}, {470, 470, 1}, {471, 471, 1}, {472, 472, 1}, {473, 473, 1}, {474, 474, 1}, {475, 475, 1},
    {476, 476, 1}, {477, 477, 1}, {478, 478, 1}, {479, 479, 1}, {480, 480, 1}, {481, 481, 1}, {482, 482, 1},
    {483, 483, 1}, {484, 484, 1}, {485, 485, 1}, {486, 486, 1}, {490, 490, 1}, {491, 491, 1}, {492, 492, 1},
    {493, 493, 1}, {494, 494, 1}, {495, 495, 1}, {496, 496, 1}, {498, 498, 1}, {499, 499, 1}, {500, 500, 1},
    {501, 501, 1}, {502, 502, 1}, {509, 509, 1}, {510, 510, 1}, {513, 513, 1}, {514, 514, 1}, {516, 516, 1},
    {517, 517, 1}, {518, 518, 1}, {519, 519, 1}, {520, 520, 1}, {521, 521, 1}, {522, 522, 1}, {523, 523, 1},
    {524, 524, 1}, {525, 525, 1}, {526, 526, 1}, {527, 527, 1}, {528, 528, 1}, {529, 529, 1}, {530, 530, 1},
    {531, 531, 1}, {532, 532, 1}, {533, 533, 1}, {534, 534, 1}, {535, 535, 1}, {536, 536, 1}, {537, 537, 1},
    {538, 538, 1}, {539, 539, 1}, {540, 540, 1}, {541, 541, 1}, {542, 542, 1}, {543, 543, 1}, {560, 560, 1},
    {565, 565, 1}, {572, 572, 1}, {573, 573, 1}, {574, 574, 1}, {575, 575, 1}, {576, 576, 1}, {578, 578, 1},
    {563, 563, 1}, {564, 564, 1}, {579, 579, 1}, {580, 580, 1}, {581, 581, 1}, {582, 582, 1}, {583, 583, 1},
    {584, 584, 1}, {585, 585, 1}, {3, 2, 10}, {4, 2, 10}, {5, 1, 1}, {6, 2, 10}, {7, 2, 10}, {9, 1, 1},
    {15, 1, 1}, {39, 39, 1}, {68, 2, 10}, {91, 2, 10}, {94, 1, 1}, {95, 23, 1}, {96, 96, 1}, {97, 96, 1},
    {100, 100, 1}, {101, 101, 1}, {102, 102, 1}, {104, 11, 1}, {106, 106, 1}, {108, 109, 1}, {109, 109, 1},
    {110, 111, 1}, {111, 111, 1}, {112, 112, 1}, {113, 113, 1}, {114, 114, 1}, {115, 115, 1}, {116, 102, 1},
    {119, 119, 1}, {198, 198, 1}, {146, 146, 1}, {152, 2, 10}, {153, 2, 10}, {154, 2, 10}, {155, 1, 1},
    {156, 12, 10}, {172, 2, 10}, {178, 178, 1}, {179, 179, 1}, {180, 180, 1}, {181, 181, 1}, {182, 182, 1},
    {183, 183, 1}, {184, 12, 10}, {185, 185, 1}, {186, 186, 1}, {187, 187, 1}, {188, 188, 1}, {189, 189, 1},
    {190, 190, 1}, {195, 112, 1}, {196, 113, 1}, {197, 114, 1}, {208, 208, 1}, {231, 231, 1}, {232, 231, 1},
    {233, 233, 1}, {241, 109, 1}, {252, 252, 1}, {590, 590, 1}, {591, 591, 1}, {592, 592, 1}, {613, 613, 1},
    {614, 614, 1}, {615, 615, 1}, {616, 616, 1}, {611, 611, 1}, {612, 612, 1}, {593, 593, 1}, {594, 594, 1},
    {595, 595, 1}, {596, 596, 1}, {597, 597, 1}, {598, 598, 1}, {599, 599, 1}, {600, 600, 1}, {601, 601, 1},
    {602, 602, 1}, {603, 603, 1}, {604, 604, 1}, {605, 605, 1}, {622, 622, 1}, {623, 623, 1}, {624, 624, 1},
    {625, 625, 1}, {626, 626, 1}, {627, 627, 1}, {628, 628, 1}, {629, 629, 1}, {630, 630, 1}, {631, 631, 1},
    {632, 632, 1}, {637, 637, 1}, {638, 638, 1}, {636, 636, 1}, {639, 639, 1}, {663, 663, 1}, {640, 640, 1},
    {652, 652, 1}, {646, 646, 1}, {647, 647, 1}, {127, 127, 1}, {660, 660, 1}, {661, 661, 1}, {665, 665, 1},
};
static_assert(std::size(kDataTypes) == 319);

}  // namespace

Result<ConnectMessage> ConnectMessage::from_config(const Config& config) {
    ConnectMessage m;
    ORA_TRY(descriptor, config.build_connect_string());
    m.connect_data = std::move(descriptor);
    m.sdu = config.sdu;
    return m;
}

Result<Bytes> ConnectMessage::build() const {
    WriteBuffer w;
    ORA_CHECK(w.write_zeros(8));
    ORA_CHECK(w.write_u16_be(version));
    ORA_CHECK(w.write_u16_be(min_version));
    ORA_CHECK(w.write_u16_be(service_options));
    ORA_CHECK(w.write_u16_be(static_cast<std::uint16_t>(std::min<std::uint32_t>(sdu, 65535))));
    ORA_CHECK(w.write_u16_be(static_cast<std::uint16_t>(std::min<std::uint32_t>(tdu, 65535))));
    ORA_CHECK(w.write_u16_be(characteristics));
    ORA_CHECK(w.write_u16_be(0));
    ORA_CHECK(w.write_u16_be(1));
    ORA_CHECK(w.write_u16_be(static_cast<std::uint16_t>(connect_data.size())));
    ORA_CHECK(w.write_u16_be(74));
    ORA_CHECK(w.write_u32_be(0));
    ORA_CHECK(w.write_u8(nsi_flags));
    ORA_CHECK(w.write_u8(nsi_flags));
    ORA_CHECK(w.write_zeros(24));
    ORA_CHECK(w.write_u32_be(sdu));
    ORA_CHECK(w.write_u32_be(tdu));
    ORA_CHECK(w.write_u32_be(flags1));
    ORA_CHECK(w.write_u32_be(flags2));
    if (connect_data.size() <= kMaxInlineConnectData)
        ORA_CHECK(w.write_bytes({reinterpret_cast<const std::uint8_t*>(connect_data.data()), connect_data.size()}));
    return finish_packet(std::move(w), PacketType::Connect, false);
}

Result<std::pair<Bytes, std::optional<Bytes>>> ConnectMessage::build_with_continuation() const {
    ORA_TRY(connect, build());
    if (connect_data.size() <= kMaxInlineConnectData) return std::pair{connect, std::optional<Bytes>{}};
    auto data = data_packet({reinterpret_cast<const std::uint8_t*>(connect_data.data()), connect_data.size()}, false);
    return std::pair{connect, std::optional<Bytes>{data}};
}

Result<AcceptMessage> AcceptMessage::parse(const Packet& packet) {
    if (packet.header.packet_type != PacketType::Accept)
        return std::unexpected(Error::UnexpectedPacketType{static_cast<std::uint8_t>(PacketType::Accept),
                                                           static_cast<std::uint8_t>(packet.header.packet_type)});
    ReadBuffer rb(packet.payload);
    AcceptMessage m;
    ORA_TRY(version, rb.read_u16_be());
    m.version = version;
    if (version < 315) return std::unexpected(Error::UnsupportedProtocolVersion{version, 315});
    ORA_TRY(options, rb.read_u16_be());
    m.service_options = options;
    ORA_CHECK(rb.skip(2));
    ORA_TRY(tdu, rb.read_u16_be());
    m.tdu = tdu;
    ORA_CHECK(rb.skip(2));
    ORA_CHECK(rb.read_u16_be());  // accept data length
    ORA_CHECK(rb.read_u16_be());  // accept data offset
    ORA_TRY(nsi, rb.read_u8());
    m.nsi_flags = nsi;
    ORA_CHECK(rb.read_u8());
    if (nsi & 0x10) return std::unexpected(Error::NativeEncryptionRequired{});
    ORA_CHECK(rb.skip(8));
    ORA_TRY(sdu, rb.read_u32_be());
    m.sdu = sdu;
    if (version >= 318) {
        ORA_CHECK(rb.skip(5));
        ORA_TRY(flags, rb.read_u32_be());
        m.flags = flags;
    }
    m.oob = (options & 0x0400) != 0;
    return m;
}

Result<Bytes> ProtocolMessage::build_request(bool large_sdu) {
    auto w = WriteBuffer::with_capacity(64);
    ORA_CHECK(w.write_zeros(8));
    ORA_CHECK(w.write_u16_be(0));
    ORA_CHECK(w.write_u8(1));
    ORA_CHECK(w.write_u8(6));
    ORA_CHECK(w.write_u8(0));
    ORA_CHECK(w.write_bytes({reinterpret_cast<const std::uint8_t*>(kClientName), sizeof kClientName - 1}));
    ORA_CHECK(w.write_u8(0));
    return finish_packet(std::move(w), PacketType::Data, large_sdu);
}

Result<void> ProtocolMessage::parse_response(std::span<const std::uint8_t> payload, Capabilities& caps) {
    ReadBuffer rb(Bytes::borrow(payload));
    ORA_CHECK(rb.skip(2));
    ORA_TRY(type, rb.read_u8());
    if (type != 1)
        return std::unexpected(Error::Protocol{"protocol negotiation answered with message type " +
                                               std::to_string(type) + ", not 1"});
    ORA_TRY(version, rb.read_u8());
    server_version = version;
    ORA_CHECK(rb.skip(1));
    std::size_t start = rb.position();
    for (;;) {
        ORA_TRY(b, rb.read_u8());
        if (b == 0) break;
    }
    banner = utf8_lossy(payload.subspan(start, rb.position() - 1 - start));
    ORA_TRY(charset, rb.read_u16_le());
    caps.charset = charset;
    ORA_TRY(flags, rb.read_u8());
    server_flags = flags;
    ORA_TRY(count, rb.read_u16_le());
    ORA_CHECK(rb.skip(std::size_t{count} * 5));
    ORA_TRY(fdo_len, rb.read_u16_be());
    if (fdo_len > 0) {
        ORA_TRY(fdo, rb.read_bytes_vec(fdo_len));
        if (fdo_len >= 7) {
            std::size_t k = std::size_t{fdo[5]} + fdo[6];
            if (k + 11 <= fdo_len) caps.ncharset = static_cast<std::uint16_t>(fdo[k + 9] << 8 | fdo[k + 10]);
        }
    }
    ORA_TRY(compile, rb.read_bytes_with_length());
    if (compile) {
        server_compile_caps = *compile;
        caps.adjust_for_server_compile_caps(*compile);
    }
    ORA_TRY(runtime, rb.read_bytes_with_length());
    if (runtime) {
        server_runtime_caps = *runtime;
        if (runtime->size() >= 7) {
            std::uint8_t r = (*runtime)[6];
            caps.max_string_bytes = (r & 0x04) ? 32767 : 4000;
            if (!(r & 0x10)) caps.request_boundaries = false;
        }
    }
    return {};
}

bool ProtocolMessage::reply_complete(std::span<const std::uint8_t> payload) {
    Capabilities probe;
    ProtocolMessage m;
    auto r = m.parse_response(payload, probe);
    return r || !r.error().is<Error::BufferUnderflow>();
}

bool DataTypesMessage::reply_complete(std::span<const std::uint8_t> payload) {
    ReadBuffer rb(Bytes::borrow(payload));
    auto done = [&]() -> Result<bool> {
        ORA_CHECK(rb.skip(3));  // data flags, message type
        for (;;) {
            ORA_TRY(type, rb.read_u16_be());
            if (type == 0) return true;
            ORA_TRY(conversion, rb.read_u16_be());
            if (conversion != 0) ORA_CHECK(rb.skip(4));
        }
    }();
    return done.value_or(false);
}

Result<Bytes> DataTypesMessage::build_request(const Capabilities& caps, bool large_sdu) {
    auto w = WriteBuffer::with_capacity(4096);
    ORA_CHECK(w.write_zeros(8));
    ORA_CHECK(w.write_u16_be(0));
    ORA_CHECK(w.write_u8(2));
    ORA_CHECK(w.write_u16_le(873));
    ORA_CHECK(w.write_u16_le(873));
    ORA_CHECK(w.write_u8(3));
    ORA_CHECK(w.write_bytes_with_length(std::span<const std::uint8_t>(caps.compile_caps)));
    ORA_CHECK(w.write_bytes_with_length(std::span<const std::uint8_t>(caps.runtime_caps)));
    for (const auto& row : kDataTypes) {
        ORA_CHECK(w.write_u16_be(row.data_type));
        ORA_CHECK(w.write_u16_be(row.conversion));
        ORA_CHECK(w.write_u16_be(row.representation));
        ORA_CHECK(w.write_u16_be(0));
    }
    ORA_CHECK(w.write_u16_be(0));
    return finish_packet(std::move(w), PacketType::Data, large_sdu);
}

}  // namespace oracle_net
