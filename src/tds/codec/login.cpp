// LOGIN7 layout: a 94-byte fixed part with an offset/length table, then the
// variable data in slot order. The password is scrambled in place inside the
// exact buffer, so its plain UTF-16 form exists nowhere else.
#include "tds/codec/login.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "tds/fatal.h"
#include "tds/log.h"
#include "tds/utf16.h"

namespace tds::codec {

namespace {

// Turns a LoginMessage into the bytes of a LOGIN7 request. encoded_len computes the size, then
// encode_to_boxed_slice allocates that much once and fills it through Out, whose cursor follows
// the variable data while the table is written at separate positions. Both size calculations must
// agree to the byte, since too little room and room left over each stop the process. The setters
// for token and integrated security change an option flag together with its field. Encoding gives
// up the password and the feature extension at the end, so a message serves for one encoding.
constexpr std::size_t kFixed = 94;
constexpr const char* kReallocText =
    "LOGIN7 encode buffer reallocated during encoding: a plaintext-equivalent password copy may have been left in "
    "freed heap. `encoded_len()` under-reserved.";

// Writes into the exact buffer; running past its end is the under-reserve
// fault.
struct Out {
    WipedBytes& buf;
    std::size_t at = 0;
    std::uint8_t* take(std::size_t n) {
        // The cursor stays within the buffer, so this subtraction cannot wrap, as at + n could.
        if (n > buf.size() - at) fatal(kReallocText);
        auto* p = buf.data() + at;
        at += n;
        return p;
    }
    void u8(std::uint8_t v) { *take(1) = v; }
    void le(std::uint64_t v, int n) {
        auto* p = take(n);
        for (int i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    // Leaves the cursor alone and checks no bounds: callers pass positions inside the fixed part,
    // which the buffer always covers.
    void put_le_at(std::size_t pos, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) buf.data()[pos + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
};

std::string_view text_of(const WipedBytes& b) { return b.text(); }

}  // namespace

std::string machine_host_name() {
    char buf[256];
    if (gethostname(buf, sizeof buf) != 0) {
        log::write(log::Level::Error, std::string("gethostname failed: ") + std::strerror(errno));
        return {};
    }
    // A truncated name may come back without its terminating NUL, so the search is bounded by the
    // buffer.
    std::size_t n = strnlen(buf, sizeof buf);
    return utf16::utf8_lossy(std::string_view(buf, n));
}

LoginMessage LoginMessage::make() {
    LoginMessage m;
    m.host_name = machine_host_name();
    return m;
}

void LoginMessage::password(std::string_view text) {
    password_ = WipedBytes::copy_of({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void LoginMessage::aad_token(std::string_view token, bool echo, std::optional<std::array<std::uint8_t, 32>> nonce) {
    // This bit announces the feature extension; it belongs with feature_ext being set.
    option_flags3 |= 0x10;
    FedAuthExt ext;
    ext.token = WipedBytes::copy_of({reinterpret_cast<const std::uint8_t*>(token.data()), token.size()});
    ext.nonce = nonce;
    ext.fed_auth_echo = echo;
    feature_ext = std::move(ext);
}

void LoginMessage::integrated_security(std::optional<std::vector<std::uint8_t>> bytes) {
    // The integrated security bit follows the presence of the bytes, so nullopt clears both.
    if (bytes) option_flags2 |= 0x80;
    else option_flags2 &= static_cast<std::uint8_t>(~0x80);
    sspi = std::move(bytes);
}

void LoginMessage::readonly(bool on) {
    if (on) type_flags |= 0x20;
    else type_flags &= 0x01 | 0x10;
}

std::size_t LoginMessage::encoded_len() const {
    std::size_t n = kFixed;
    // Counted in UTF-16 code units of two bytes each: a character outside the basic plane is two
    // units and adds 4 bytes.
    for (std::string_view s : {std::string_view(host_name), std::string_view(user_name), text_of(password_),
                               std::string_view(app_name), std::string_view(server_name), std::string_view(database)})
        n += 2 * utf16::units(s);
    if (sspi) n += sspi->size();
    // The 15 bytes are the extension offset (4), feature id (1), feature length (4), options (1),
    // token length (4) and terminator (1).
    if (feature_ext) n += 15 + 2 * utf16::units(text_of(feature_ext->token)) + (feature_ext->nonce ? 32 : 0);
    return n;
}

std::expected<WipedBytes, Error> LoginMessage::encode_to_boxed_slice() && {
    const std::size_t total = encoded_len();
    WipedBytes buf(total);
    Out o{buf};
    o.le(0, 4);  // total length, written last
    o.le(tds_version, 4);
    o.le(packet_size, 4);
    o.le(client_prog_ver, 4);
    o.le(client_pid, 4);
    o.le(connection_id, 4);
    o.u8(option_flags1);
    o.u8(option_flags2);
    o.u8(type_flags);
    o.u8(option_flags3);
    o.le(static_cast<std::uint32_t>(client_time_zone), 4);
    o.le(client_lcid, 4);

    // The table is written at `table`, the data at `o.at` (from 94 on).
    std::size_t table = 36;
    // The fields so far end at 36, where the table starts; the cursor skips the table's 58 bytes.
    o.at = kFixed;
    auto slot = [&o, &table](std::size_t offset, std::size_t length) {
        o.put_le_at(table, offset, 2);
        o.put_le_at(table + 2, length & 0x7FFF, 2);
        table += 4;
    };
    auto text_slot = [&o, &slot](std::string_view s, bool scramble) {
        // Noted before take moves the cursor, since the slot must point at the start of the text.
        std::size_t start = o.at;
        std::size_t n = utf16::units(s);
        std::uint8_t* p = o.take(2 * n);
        utf16::write_le(s, p);
        // Swaps the two halves of each byte, then XORs with 0xA5. The letter a is 61 00 in
        // UTF-16LE: 0x61 becomes 0x16, then 0xB3, and 0x00 becomes 0xA5.
        if (scramble)
            for (std::size_t i = 0; i < 2 * n; ++i)
                p[i] = static_cast<std::uint8_t>(((p[i] << 4) | (p[i] >> 4)) ^ 0xA5);
        slot(start, n);
    };
    // Each slot moves the table on by 4, so the order of these calls is the wire order; the nine
    // slots through database take it from 36 to 72.
    text_slot(host_name, false);
    text_slot(user_name, false);
    text_slot(text_of(password_), true);
    text_slot(app_name, false);
    text_slot(server_name, false);
    // Remembered because the extension data comes after the other variable data, when its offset
    // is finally known.
    std::size_t extension_slot = table;
    slot(o.at, 0);  // extension, patched below
    slot(o.at, 0);  // client interface name
    slot(o.at, 0);  // language
    text_slot(database, false);
    // ClientID: a u32 0 and a u16 42.
    o.put_le_at(table, 0, 4);
    o.put_le_at(table + 4, 42, 2);
    table += 6;
    if (sspi) {
        std::size_t start = o.at;
        if (!sspi->empty()) std::memcpy(o.take(sspi->size()), sspi->data(), sspi->size());
        o.put_le_at(table, start, 2);
        o.put_le_at(table + 2, sspi->size(), 2);
        table += 4;
    } else {
        slot(o.at, 0);
    }
    slot(o.at, 0);  // attach db file
    slot(o.at, 0);  // change password
    // The table stands at 90 here, so these 4 bytes complete the fixed part.
    o.put_le_at(table, 0, 4);  // cbSSPILong

    if (feature_ext) {
        // The slot points to a 4-byte offset, which in turn points to the feature block. If the
        // data ends at 200, the slot holds 200 with length 4, and the bytes at 200 hold 204.
        o.put_le_at(extension_slot, o.at, 2);
        o.put_le_at(extension_slot + 2, 4, 2);
        std::size_t here = o.at;
        o.le(here + 4, 4);
        std::string_view token = text_of(feature_ext->token);
        WipedBytes token16(2 * utf16::units(token));
        utf16::write_le(token, token16.data());
        o.u8(0x02);  // FEDAUTH
        // Counts what follows this field: one option byte, the 4-byte token length, the token and
        // the nonce. Ten ASCII characters without a nonce give 20 + 5 = 25.
        o.le(token16.size() + 5 + (feature_ext->nonce ? 32 : 0), 4);
        o.u8(static_cast<std::uint8_t>(0x02 | (feature_ext->fed_auth_echo ? 0x01 : 0x00)));
        o.le(token16.size(), 4);
        if (!token16.empty()) std::memcpy(o.take(token16.size()), token16.data(), token16.size());
        if (feature_ext->nonce) std::memcpy(o.take(32), feature_ext->nonce->data(), 32);
        o.u8(0xFF);
    }
    o.put_le_at(0, total, 4);
    // take stops an overrun; this also catches a buffer that was not filled completely.
    if (o.at != total) fatal(kReallocText);
    password_.release();
    feature_ext.reset();
    return buf;
}

std::expected<void, Error> LoginMessage::encode(std::vector<std::uint8_t>& dst) && {
    auto b = std::move(*this).encode_to_boxed_slice();
    if (!b) return std::unexpected(b.error());
    dst.insert(dst.end(), b->data(), b->data() + b->size());
    b->release();
    return {};
}

}  // namespace tds::codec
