// The SQL-answering fake Oracle server: blocking sockets, one thread per
// connection, requests read with a small TTC reader of its own (apart from
// the client's code), replies written with the ttc fixtures and cut into
// DATA packets by the session data unit.
#include "support/oracle_sql_fake.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>

#include "oracle_net/ano_server.h"
#include "oracle_net/o5logon_server.h"
#include "support/oracle_fake.h"

namespace oracle_sql_fake {

namespace ttc = oracle_fake::ttc;

namespace {

// Marks an execute call as the define round of an open cursor.
constexpr std::uint32_t kOptDefine = 0x0010;
// Marks an execute call as a query; without it the call is recorded as Execute or Plsql.
constexpr std::uint32_t kOptFetch = 0x0040;
// Tested for its absence: a call that is no query and lacks this bit counts as PL/SQL.
constexpr std::uint32_t kOptNotPlsql = 0x8000;

// Reads the request's TTC fields; any shortfall throws and the fake
// records it as a failure.
struct Reader {
    // A reference, not a copy: the packet must stay alive and unchanged while the reader is in
    // use.
    const Bytes& b;
    // Offset of the next unread byte. It starts at 10 for a packet, past the 8 header bytes and
    // two data flag bytes, and at 0 for a LOB cell's image.
    std::size_t at;
    // The other readers take their bytes through here, so this one check covers them too.
    std::uint8_t u8() {
        if (at >= b.size()) throw std::runtime_error("request ends early");
        return b[at++];
    }
    // A number is a count byte followed by that many bytes, highest first: 02 01 F4 reads as 500,
    // and a lone 00 as 0. The sign is dropped.
    std::uint64_t ub() {
        std::uint8_t n = u8();
        if (n & 0x80) n &= 0x7F;  // a negative marker: the value is still n bytes
        std::uint64_t v = 0;
        for (std::uint8_t i = 0; i < n; ++i) v = v << 8 | u8();
        return v;
    }
    // Reads a string by its first byte: 0 or 0xFF gives an empty string, 0xFE starts a chunked
    // one, and anything else is the length, so 03 41 42 43 reads as "ABC".
    std::string lp() {
        std::uint8_t n = u8();
        std::string out;
        if (n == 0 || n == 0xFF) return out;
        if (n != 0xFE) {
            for (std::uint8_t i = 0; i < n; ++i) out += char(u8());
            return out;
        }
        // Each chunk has its length in front as a number, and a length of 0 ends the string.
        for (;;) {
            auto chunk = ub();
            if (chunk == 0) return out;
            for (std::uint64_t i = 0; i < chunk; ++i) out += char(u8());
        }
    }
};

// The status block that ends a call, without batch entries.
Bytes end_of_call(std::uint32_t number, std::uint64_t row_count = 0, std::uint16_t cursor = 0,
                  const std::optional<std::string>& message = std::nullopt, std::uint16_t position = 0) {
    return ttc::error(number, row_count, cursor, message, false, position);
}

// Only character columns carry a character set form, as on a server.
std::vector<Column> described(std::vector<Column> cols) {
    // Works on its own copy: the answer itself is const and shared between connections.
    for (auto& c : cols)
        if (c.type != 1 && c.type != 96 && c.type != 8 && c.type != 112) c.csfrm = 0;
    return cols;
}

// One such column is enough to make the execute reply carry no rows; the client must send a define
// call before they come.
bool needs_define(const std::vector<Column>& cols) {
    for (const auto& c : cols)
        if (c.type == 112 || c.type == 113 || c.type == 114 || c.type == 119 || c.type == 127) return true;
    return false;
}

// An empty string is a single 0 byte, unlike the 0xFF that put_cell() writes for NULL. Up to 252
// bytes fit behind one length byte; longer text goes through ttc::lp().
void put_lp(Bytes& out, std::string_view s) {
    if (s.empty()) {
        out.push_back(0);
    } else if (s.size() <= 252) {
        out.push_back(std::uint8_t(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    } else {
        ttc::add(out, ttc::lp(std::string(s)));
    }
}

// National character columns travel in the national character set the
// fake announces (2000, UTF-16 big-endian).
std::string utf16be(std::string_view s) {
    std::string out;
    auto put = [&](std::uint32_t u) {
        out += char(u >> 8);
        out += char(u & 0xFF);
    };
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        // The lead byte tells how many bytes the character takes.
        int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // The mask keeps the lead byte's value bits: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four. For C3 A9, C3 gives 3, and 3 << 6 | 0x29 makes 0xE9, written as 00 E9.
        std::uint32_t cp = n == 1 ? b : b & (0x3F >> (n - 1));
        // The bound check stops at the end of the text when the last character is cut short.
        for (int k = 1; k < n && i + std::size_t(k) < s.size(); ++k) cp = cp << 6 | (s[i + std::size_t(k)] & 0x3F);
        i += std::size_t(n);
        // Above 0xFFFF a character takes two units. U+1F600 less 0x10000 is 0xF600: its upper bits
        // 0x3D give D83D and its lower ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

// UTF-16 big-endian back to UTF-8 (a CLOB sent as LONG text).
Bytes utf8_of_utf16be(const Bytes& b) {
    std::string out;
    // Takes two bytes at a time; an odd last byte is left out.
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        std::uint32_t u = std::uint32_t(b[i]) << 8 | b[i + 1];
        // A high surrogate with another unit behind it makes one character: D83D DE00 gives
        // 0x10000 + 0xF400 + 0x200 = 0x1F600. The second unit is then skipped by the extra step of
        // 2.
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size()) {
            u = 0x10000 + ((u - 0xD800) << 10) + ((std::uint32_t(b[i + 2]) << 8 | b[i + 3]) - 0xDC00);
            i += 2;
        }
        // Writes one to four bytes by size: 0xE9 falls in the second case and becomes C3 A9.
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | u >> 6);
            out += char(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += char(0xE0 | u >> 12);
            out += char(0x80 | (u >> 6 & 0x3F));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xF0 | u >> 18);
            out += char(0x80 | (u >> 12 & 0x3F));
            out += char(0x80 | (u >> 6 & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return Bytes(out.begin(), out.end());
}

// The order of the tests matters: NULL and Raw are settled before the column type is asked for
// text, so a Raw cell can stand in a column of any type.
void put_cell(Bytes& out, const Cell& cell, const Column& col) {
    if (std::holds_alternative<std::nullptr_t>(cell)) {
        // A LOB column's NULL is a zero locator length.
        bool lob = col.type == 112 || col.type == 113 || col.type == 114;
        out.push_back(lob ? 0 : 0xFF);
    } else if (auto* raw = std::get_if<Raw>(&cell)) {
        // Added as it stands, so the image must bring its own length bytes.
        ttc::add(out, raw->image);
    } else if (col.type == 2) {
        ttc::add(out, ttc::number(std::get<std::string>(cell)));
    } else if (col.csfrm == 2) {
        put_lp(out, utf16be(std::get<std::string>(cell)));
    } else {
        put_lp(out, std::get<std::string>(cell));
    }
}

}  // namespace

// One client connection. Its cursors are used only by the thread that runs talk(), so they need no
// lock; fd is also shut down from other threads, which find it through conns_ under m_.
struct Server::Conn {
    std::size_t index = 0;
    int fd = -1;
    // Open cursors: their text, answer and rows sent so far.
    struct Cursor {
        std::string sql;
        // Kept for later fetches, which consult no rules: rows go on coming from the answer the
        // execute got.
        std::shared_ptr<const Answer> answer;
        // Also the index of the next row to send.
        std::size_t sent = 0;
        // Column types the client's define asked for (a LOB as LONG or
        // LONG RAW: its content comes inline instead of a locator).
        std::vector<std::uint8_t> defined;
    };
    std::map<std::uint16_t, Cursor> cursors;
    // Counted per connection, so two connections can both have a cursor 1.
    std::uint16_t next_cursor = 1;

    bool read_exact(std::uint8_t* p, std::size_t n) {
        std::size_t have = 0;
        while (have < n) {
            ssize_t r = ::recv(fd, p + have, n - have, 0);
            if (r <= 0) return false;
            have += std::size_t(r);
        }
        return true;
    }
    // Gives the whole packet, header included. A length below 8 can't even cover the header and is
    // treated like an ended connection.
    bool read_packet(bool large, Bytes& p) {
        p.assign(8, 0);
        if (!read_exact(p.data(), 8)) return false;
        std::size_t len = large ? (std::size_t{p[0]} << 24 | std::size_t{p[1]} << 16 | std::size_t{p[2]} << 8 | p[3])
                                : (std::size_t{p[0]} << 8 | p[1]);
        if (len < 8) return false;
        p.resize(len);
        return len == 8 || read_exact(p.data() + 8, len - 8);
    }
    bool send_all(const Bytes& b) {
        std::size_t sent = 0;
        while (sent < b.size()) {
            ssize_t w = ::send(fd, b.data() + sent, b.size() - sent, MSG_NOSIGNAL);
            if (w <= 0) return false;
            sent += std::size_t(w);
        }
        return true;
    }
};

// sdu must be above 10, because talk() cuts replies into pieces of sdu - 10 bytes and would not
// move forward with pieces of 0.
Server::Server(std::string password, std::uint32_t sdu) : password_(std::move(password)), sdu_(sdu) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_fd_, 16) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("oracle sql fake: cannot listen on loopback");
    port_ = ntohs(a.sin_port);
    // Started once the socket listens and port_ is set.
    acceptor_ = std::thread([this] { accept_loop(); });
}

// stop_ and the shutdowns happen under the lock accept_loop() takes to add a connection, so none
// can slip in unseen. The acceptor is joined first, after which threads_ no longer grows and can
// be walked without the lock. Descriptors are closed last, when no thread uses them.
Server::~Server() {
    {
        std::lock_guard lk(m_);
        stop_ = true;
        ::shutdown(listen_fd_, SHUT_RDWR);
        for (auto& c : conns_) ::shutdown(c->fd, SHUT_RDWR);
    }
    // Wakes a break that is still waiting for its statement.
    arrived_.notify_all();
    acceptor_.join();
    for (auto& t : threads_) t.join();
    for (auto& c : conns_) ::close(c->fd);
    ::close(listen_fd_);
}

// Matches the whole text exactly, case and spaces included.
void Server::on(std::string sql, Answer a) {
    on([s = std::move(sql)](std::string_view text) { return text == s; }, std::move(a));
}

// Rules may be added while clients are connected. answer_for() looks from the newest back, so a
// later rule overrides an earlier one for the same text.
void Server::on(std::function<bool(std::string_view)> match, Answer a) {
    std::lock_guard lk(m_);
    rules_.push_back({std::move(match), std::make_shared<const Answer>(std::move(a))});
}

// Answers one statement, then steps aside for older rules: after on(X, A) and once(X, B), the
// first X gets B and the next ones get A.
void Server::once(std::string sql, Answer a) {
    std::lock_guard lk(m_);
    rules_.push_back({[s = std::move(sql)](std::string_view text) { return text == s; },
                      std::make_shared<const Answer>(std::move(a)), true});
}

void Server::once(std::function<bool(std::string_view)> match, Answer a) {
    std::lock_guard lk(m_);
    rules_.push_back({std::move(match), std::make_shared<const Answer>(std::move(a)), true});
}

// A locator may be given again with new content: both lookups run through the whole list, so the
// last entry wins.
void Server::lob(Bytes locator, Bytes content) {
    std::lock_guard lk(m_);
    lobs_.emplace_back(std::move(locator), std::move(content));
}

// Holds executes and re-executes in the order they came, statements without a rule included;
// fetches and defines show only in requests().
std::vector<std::string> Server::sql() const {
    std::lock_guard lk(m_);
    return sql_;
}

std::vector<Request> Server::requests() const {
    std::lock_guard lk(m_);
    return requests_;
}

// Counts the connections accepted so far, closed ones too, since conns_ never shrinks.
std::size_t Server::connections() const {
    std::lock_guard lk(m_);
    return conns_.size();
}

std::vector<std::string> Server::failures() const {
    std::lock_guard lk(m_);
    return failures_;
}

// Wakes the threads blocked in recv(), which then end their talks. The listening socket stays
// open, so clients can connect again.
void Server::drop_connections() {
    std::lock_guard lk(m_);
    for (auto& c : conns_) ::shutdown(c->fd, SHUT_RDWR);
}

// Applies from the next reply on; send_ttc() reads the setting once per reply.
void Server::split(Split s) {
    std::lock_guard lk(m_);
    split_ = s;
}

void Server::fail(std::string why) {
    std::lock_guard lk(m_);
    failures_.push_back(std::move(why));
}

void Server::record(Request r) {
    std::lock_guard lk(m_);
    requests_.push_back(std::move(r));
}

// Notes the text before it looks for a rule, so statements nobody scripted are listed as well and
// a break waiting for this text wakes. The match functions run with m_ held, so they must not call
// back into the server.
std::shared_ptr<const Answer> Server::answer_for(const std::string& sql) {
    std::lock_guard lk(m_);
    sql_.push_back(sql);
    arrived_.notify_all();
    for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
        if (it->used || !it->match(sql)) continue;
        if (it->once) it->used = true;
        return it->answer;
    }
    return nullptr;
}

// Ends when the destructor shuts down the listening socket and accept() fails. A client accepted
// just as stop_ was set is closed without being served.
void Server::accept_loop() {
    for (;;) {
        int fd = ::accept(listen_fd_, nullptr, nullptr);
        // Taken after accept() returns: held across it, the lock would block the whole server
        // while no client comes.
        std::lock_guard lk(m_);
        if (fd < 0 || stop_) {
            if (fd >= 0) ::close(fd);
            return;
        }
        // Replies go out in several writes: without this, each waits for
        // the client's delayed acknowledgement.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_shared<Conn>();
        c->fd = fd;
        // The connection's place in order of arrival; requests and failure messages name it by
        // this number.
        c->index = conns_.size();
        conns_.push_back(c);
        // The lambda holds its own reference to the connection. The thread is added under the same
        // lock as the connection.
        threads_.emplace_back([this, c] { serve(c); });
    }
}

// Shuts down but does not close: drop_connections() and the destructor still use the descriptor,
// whose number could otherwise be given to a newer connection.
void Server::serve(std::shared_ptr<Conn> c) {
    talk(*c);
    // Whatever ended the talk (a hang-up included), the client sees the end.
    ::shutdown(c->fd, SHUT_RDWR);
}

// Holds the whole session: connect, login, then one reply per request. It returns to end the
// connection, which is why each failed read or send below simply returns.
void Server::talk(Conn& conn) {
    Conn* c = &conn;
    Bytes p;
    // CONNECT, then ACCEPT at protocol 318 (4-byte packet lengths after it).
    if (!c->read_packet(false, p) || !c->send_all(oracle_fake::accept(318, sdu_))) return;
    // From here on, packets have the 4-byte length form in both directions.
    if (!c->read_packet(true, p)) return;
    // A client that keeps the NA services on asks about them first.
    if (fake_ano::is_request(p) && (!c->send_all(fake_ano::reply(p)) || !c->read_packet(true, p))) return;
    auto send_ttc = [&](const Bytes& ttc_bytes) {
        // Cut by the session data unit, as a server does, or finer.
        if (ttc_bytes.empty()) return c->send_all(oracle_fake::data({}, true));
        Split split;
        {
            std::lock_guard lk(m_);
            split = split_;
        }
        // The 10 bytes taken off are the 8-byte header and the two data flag bytes. With an sdu of
        // 8192, 20000 bytes go out as 8182, 8182 and 3636. Split::Three rounds up, so 10 bytes go
        // as 4, 4 and 2; a reply too long for three full packets takes more.
        std::size_t room = split == Split::OneByte ? 1
                           : split == Split::Three ? std::min<std::size_t>(sdu_ - 10, (ttc_bytes.size() + 2) / 3)
                                                   : sdu_ - 10;
        for (std::size_t at = 0; at < ttc_bytes.size(); at += room) {
            std::size_t n = std::min(room, ttc_bytes.size() - at);
            Bytes part(ttc_bytes.begin() + std::ptrdiff_t(at), ttc_bytes.begin() + std::ptrdiff_t(at + n));
            if (!c->send_all(oracle_fake::data(part, true))) return false;
        }
        return true;
    };
    // The login replies are cut like any other: the TTC bytes of the one
    // DATA packet each fixture makes.
    auto resend = [&](const Bytes& packet) { return send_ttc(Bytes(packet.begin() + 10, packet.end())); };
    if (!resend(oracle_fake::protocol_reply(true, oracle_fake::server_compile_caps(), Bytes(11, 0)))) return;
    if (!c->read_packet(true, p) || !resend(oracle_fake::data_types_reply())) return;
    // Lives across both login phases; the second reply goes out before the result is looked at.
    fake_o5logon::Server login;
    login.password = password_;
    try {
        if (!c->read_packet(true, p) || !resend(login.phase_one(p))) return;
        if (!c->read_packet(true, p) || !resend(login.phase_two(p))) return;
    } catch (const std::exception& e) {
        fail(std::string("login: ") + e.what());
        return;
    }
    // After a wrong password no request is served, but the connection stays open until the client
    // closes it, so the client can read the login reply first.
    if (!login.password_ok) {
        while (c->read_packet(true, p)) {
        }
        return;
    }

    // The order is fixed: a break marker, one packet from the client, a reset marker, then the
    // error block. The client's packet is only waited for, and its content is not checked.
    auto send_break = [&](const Break& b) {
        if (b.until) {
            // Waits until a statement starting with this text has come in on any connection. sql_
            // keeps all earlier ones, so a text already seen lets the break through at once.
            std::unique_lock lk(m_);
            arrived_.wait(lk, [&] {
                if (stop_) return true;
                for (const auto& s : sql_)
                    if (s.starts_with(*b.until)) return true;
                return false;
            });
        }
        if (!c->send_all(oracle_fake::marker(1, true))) return false;
        Bytes reset;
        if (!c->read_packet(true, reset)) return false;
        if (!c->send_all(oracle_fake::marker(2, true))) return false;
        return send_ttc(end_of_call(b.code, 0, 0, b.message));
    };
    // The content behind a LOB cell's locator; CLOB text as UTF-8.
    auto inline_lob = [&](const Bytes& image, bool text) {
        // The image holds three numbers, which are skipped, and then the locator with its length.
        // A locator that lob() never got gives empty content.
        Reader r{image, 0};
        r.ub();
        r.ub();
        r.ub();
        std::string loc = r.lp();
        Bytes locator(loc.begin(), loc.end()), content;
        {
            std::lock_guard lk(m_);
            for (const auto& [l, data] : lobs_)
                if (l == locator) content = data;
        }
        // The content is converted only when it is wanted as text and the 0x80 bit of locator byte
        // 6 is set; otherwise it goes out as registered.
        return text && locator.size() > 6 && (locator[6] & 0x80) ? utf8_of_utf16be(content) : content;
    };
    // Rows from the cursor's position: at most n, then the closing error
    // block (1403 once a fetch came back short).
    auto batch = [&](Bytes& out, std::uint16_t id, Conn::Cursor& cur, std::uint32_t n) {
        // The cursor must hold a Rows answer; std::get throws for any other.
        const auto& rows = std::get<Rows>(*cur.answer);
        std::size_t total = rows.size();
        // With 10 rows, 8 sent and n = 5, this gives 10: two rows go out and the fetch is short.
        // When n rows exactly use up the rest, it is not short, and the next fetch brings no rows
        // and the 1403.
        std::size_t end = std::min<std::size_t>(total, cur.sent + n);
        // LONG defines change the bytes: such pages are not kept.
        bool keep = rows.keep_pages && std::none_of(cur.defined.begin(), cur.defined.end(),
                                                     [](std::uint8_t as) { return as == 8 || as == 24; });
        // The address can serve as a key because the kept page also holds the answer, so no other
        // Rows can take that address while the entry exists.
        auto key = std::tuple<const void*, std::size_t, std::size_t>(&rows, cur.sent, end);
        std::shared_ptr<const Bytes> kept;
        if (keep) {
            std::lock_guard lk(m_);
            if (auto it = pages_.find(key); it != pages_.end()) kept = it->second.second;
        }
        std::size_t page_at = out.size();
        if (kept) out.insert(out.end(), kept->begin(), kept->end());
        // A kept page is already in the output, so the loop starts at its end and does nothing.
        for (std::size_t i = kept ? end : cur.sent; i < end; ++i) {
            ttc::add(out, ttc::row_header());
            out.push_back(7);
            Row made;
            const Row* r = nullptr;
            // Fixed rows come first and generated ones follow, counted from 0: after 3 fixed rows,
            // row 3 is generate(0).
            if (i < rows.rows.size()) {
                r = &rows.rows[i];
            } else {
                made = rows.generate(i - rows.rows.size());
                r = &made;
            }
            for (std::size_t k = 0; k < rows.columns.size(); ++k) {
                // A row shorter than the column list is filled up with NULLs.
                const Cell& cell = k < r->size() ? (*r)[k] : Cell(nullptr);
                // 0 without a define, which sends the cell in its column's own form.
                std::uint8_t as = k < cur.defined.size() ? cur.defined[k] : 0;
                if (as == 8 || as == 24) {
                    // LONG data: the bytes, then two numbers the fake leaves at 0.
                    auto* lob = std::get_if<Raw>(&cell);
                    // A cell that is not Raw, such as a NULL, becomes a single 0 byte.
                    ttc::add(out, lob ? ttc::lp(inline_lob(lob->image, as == 8)) : Bytes{0});
                    ttc::add(out, ttc::cat({ttc::ub(0), ttc::ub(0)}));
                    continue;
                }
                put_cell(out, cell, rows.columns[k]);
            }
        }
        // Stores only the bytes of the rows: the closing block names the cursor, so it is written
        // anew each time. Rows are built without the lock, so two connections may make the same
        // page, and the later one stays.
        if (keep && !kept) {
            std::lock_guard lk(m_);
            pages_[key] = {cur.answer, std::make_shared<const Bytes>(out.begin() + std::ptrdiff_t(page_at), out.end())};
        }
        // Must be worked out before sent moves on. With n = 0 it is never true.
        bool done = end - cur.sent < n;
        cur.sent = end;
        ttc::add(out, end_of_call(done ? 1403 : 0, cur.sent, id,
                                 done ? std::optional<std::string>("ORA-01403: no data found") : std::nullopt));
    };

    // Takes one packet per turn and reads the request from that packet alone. In the branches,
    // continue waits for the next request and return ends the connection.
    while (c->read_packet(true, p)) {
        // A client's own break ends with its reset marker: answer it as a
        // server does, or the client waits for ever.
        if (p[4] == 12 && p.size() >= 11 && p[10] == 2) {
            if (!c->send_all(oracle_fake::marker(2, true)) ||
                !send_ttc(end_of_call(1013, 0, 0, "ORA-01013: user requested cancel of current operation")))
                return;
            continue;
        }
        if (p[4] != 6) continue;  // stray markers
        try {
            Reader r{p, 10};
            // Cursor closes riding in front of the call.
            if (r.b.size() > r.at + 1 && r.b[r.at] == 17 && r.b[r.at + 1] == 105) {
                // Skips the two bytes just tested and the one after them. The call proper follows
                // the list of closed cursors in the same packet.
                r.at += 3;
                r.ub();
                r.u8();
                auto n = r.ub();
                // A number with no open cursor is passed over.
                for (std::uint64_t i = 0; i < n; ++i) c->cursors.erase(std::uint16_t(r.ub()));
            }
            if (r.u8() != 3) throw std::runtime_error("not a function call");
            std::uint8_t fn = r.u8();
            r.u8();  // sequence
            r.ub();
            // The cursors were already erased by the block above, so the call is only recorded and
            // answered with an empty packet.
            if (fn == 147) {
                record({c->index, Call::CloseCursors, "", 0});
                if (!send_ttc({})) return;
                continue;
            }
            if (fn == 9) {
                record({c->index, Call::Logoff, "", 0});
                send_ttc({});
                return;
            }
            // The fetch call carries the cursor and the number of rows wanted.
            if (fn == 5) {
                auto id = std::uint16_t(r.ub());
                auto n = std::uint32_t(r.ub());
                auto it = c->cursors.find(id);
                // Answered with an error as well as recorded, so the client gets its reply and the
                // connection goes on.
                if (it == c->cursors.end()) {
                    fail("fetch on unknown cursor " + std::to_string(id));
                    if (!send_ttc(end_of_call(1001, 0, id, "ORA-01001: invalid cursor"))) return;
                    continue;
                }
                record({c->index, Call::Fetch, it->second.sql, n});
                const auto& rows = std::get<Rows>(*it->second.answer);
                // Tested only between fetches, so a batch is never cut: with break_at 5 and 3 rows
                // at a time, 6 rows go out before the break. The cursor is gone afterwards.
                if (rows.break_at && it->second.sent >= *rows.break_at) {
                    c->cursors.erase(it);
                    if (!send_break(Break{})) return;
                    continue;
                }
                Bytes out;
                batch(out, id, it->second, n);
                if (!send_ttc(out)) return;
                continue;
            }
            // A LOB read. The fields it doesn't need are still read one by one in wire order,
            // because the locator stands behind them and numbers vary in length.
            if (fn == 96) {
                bool has = r.u8() == 1;
                auto size = r.ub();
                r.u8();
                r.ub();
                r.ub();
                r.ub();
                for (int i = 0; i < 3; ++i) r.u8();
                r.ub();
                r.u8();
                r.u8();
                r.ub();
                r.ub();
                // Only says whether an amount is present; the amount itself comes after the
                // locator.
                bool amount = r.u8() == 1;
                for (int i = 0; i < 6; ++i) r.u8();
                Bytes locator;
                for (std::uint64_t i = 0; has && i < size; ++i) locator.push_back(r.u8());
                if (amount) r.ub();
                record({c->index, Call::LobRead, "", 0});
                // Tells a locator nobody registered, which gets an error, from one whose content
                // is empty.
                std::optional<Bytes> content;
                {
                    std::lock_guard lk(m_);
                    for (const auto& [l, data] : lobs_)
                        if (l == locator) content = data;
                }
                Bytes out;
                if (content)
                    out = ttc::cat({ttc::lob_data(*content), end_of_call(0), {29}});
                else
                    out = ttc::cat({end_of_call(22922, 0, 0, "ORA-22922: nonexistent LOB value"), {29}});
                // Sent past send_ttc() because it needs its own data flags. It is therefore one
                // packet whatever its size, and split() has no effect on it.
                if (!c->send_all(oracle_fake::data(out, true, 0x0040))) return;
                continue;
            }
            // Both run an open cursor again, but only 78 brings rows back; a Rows answer under 4
            // gets a bare status block.
            if (fn == 4 || fn == 78) {
                auto id = std::uint16_t(r.ub());
                auto n = std::uint32_t(r.ub());
                auto it = c->cursors.find(id);
                // Unlike an unknown cursor in a fetch, this goes to the handler at the end, which
                // records it and replies with 3113.
                if (it == c->cursors.end()) throw std::runtime_error("re-execute of unknown cursor");
                record({c->index, Call::Reexecute, it->second.sql, n});
                {
                    // Listed directly and not through answer_for(), so no rule is looked up or
                    // used up: the cursor keeps its answer.
                    std::lock_guard lk(m_);
                    sql_.push_back(it->second.sql);
                }
                // Rows start again from the first; the types from an earlier define stay.
                it->second.sent = 0;
                const Answer& a = *it->second.answer;
                Bytes out;
                if (std::holds_alternative<Rows>(a) && fn == 78) {
                    batch(out, id, it->second, n);
                } else if (auto* af = std::get_if<Affected>(&a)) {
                    ttc::add(out, end_of_call(0, af->count, id));
                } else {
                    ttc::add(out, end_of_call(0, 0, id));
                }
                if (!send_ttc(out)) return;
                continue;
            }
            // The execute call is the last one known; any other function number is recorded as a
            // failure through the handler below.
            if (fn != 94) throw std::runtime_error("function " + std::to_string(fn));
            // Of the fields that follow, only the options, cursor, parse flag, count and text are
            // kept. The rest must be read in just this order and kind: u8() takes one byte, ub() a
            // count byte and as many as it says, so one swapped call shifts what comes after.
            auto opts = std::uint32_t(r.ub());
            auto cursor = std::uint16_t(r.ub());
            bool parse = r.u8() == 1;
            r.ub();
            r.u8();
            r.ub();
            r.u8();
            r.u8();
            r.ub();
            auto count = std::uint32_t(r.ub());  // prefetch rows or executions
            r.ub();
            r.u8();
            r.ub();
            for (int i = 0; i < 5; ++i) r.u8();
            r.u8();
            r.ub();
            r.ub();
            for (int i = 0; i < 3; ++i) r.u8();
            r.ub();
            r.u8();
            r.ub();
            r.ub();
            r.u8();
            r.ub();
            r.u8();
            r.u8();
            r.ub();
            r.u8();
            r.ub();
            r.u8();
            r.u8();
            r.ub();
            // The text stands behind the fixed fields and is there only with the parse flag. In
            // calls other than a define, whatever follows it is left unread.
            std::string sql = parse ? r.lp() : std::string();

            if (opts & kOptDefine) {
                auto it = c->cursors.find(cursor);
                if (it == c->cursors.end()) throw std::runtime_error("define on unknown cursor");
                record({c->index, Call::Define, it->second.sql, count});
                r.ub();  // no statement text
                for (int i = 0; i < 12; ++i) r.ub();
                // A new define replaces the earlier one instead of adding to it.
                it->second.defined.clear();
                // Expects one entry for each column of the answer and keeps its first byte, the
                // type wanted; too few entries make the reader throw.
                for (std::size_t k = 0; k < std::get<Rows>(*it->second.answer).columns.size(); ++k) {
                    it->second.defined.push_back(r.u8());
                    r.u8();
                    r.u8();
                    r.u8();
                    for (int i = 0; i < 6; ++i) r.ub();
                    r.u8();
                    r.ub();
                    r.ub();
                }
                Bytes out;
                // The first rows for such a cursor: the execute sent only the description, so sent
                // is still 0.
                batch(out, cursor, it->second, count);
                if (!send_ttc(out)) return;
                continue;
            }
            // Runs the text of an open cursor, but unlike functions 4 and 78 it asks the rules
            // again, so the answer may be a new one.
            if (!parse) {
                auto it = c->cursors.find(cursor);
                if (it == c->cursors.end()) throw std::runtime_error("execute of unknown cursor");
                sql = it->second.sql;
            }
            bool query = opts & kOptFetch;
            bool plsql = !(opts & kOptNotPlsql);
            // The fetch bit is looked at first: options 0x8040 make a Query, 0x8000 an Execute,
            // and 0 a Plsql.
            record({c->index, query ? Call::Query : plsql ? Call::Plsql : Call::Execute, sql, count});
            auto answer = answer_for(sql);
            if (!answer) {
                // Without a rule a query fails with the default Fail, so a forgotten one shows up
                // in the test, while other statements succeed with no rows affected.
                answer = std::make_shared<const Answer>(query ? Answer(Fail{}) : Answer(Affected{0}));
            }
            Bytes out;
            // Leaves without a reply; serve() then shuts the connection down.
            if (std::holds_alternative<Hangup>(*answer)) return;
            if (auto* b = std::get_if<Break>(answer.get())) {
                if (!send_break(*b)) return;
                continue;
            }
            // No cursor is opened and no cursor number is used up for a failed statement.
            if (auto* f = std::get_if<Fail>(answer.get())) {
                if (!send_ttc(end_of_call(f->code, 0, 0, f->message, f->offset))) return;
                continue;
            }
            // Parsed statements get a fresh number; the others keep the one the client named.
            std::uint16_t id = parse ? c->next_cursor++ : cursor;
            if (auto* af = std::get_if<Affected>(answer.get())) {
                ttc::add(out, end_of_call(0, af->count, id));
                if (!send_ttc(out)) return;
                continue;
            }
            const auto& rows = std::get<Rows>(*answer);
            // Replaces whatever the number held before, so both the row position and the define
            // types start afresh. The reference stays valid while other cursors come and go, since
            // std::map does not move its entries.
            auto& cur = c->cursors[id] = Conn::Cursor{sql, answer, 0};
            ttc::add(out, ttc::describe(described(rows.columns)));
            if (needs_define(rows.columns)) {
                ttc::add(out, end_of_call(0, 0, id));  // rows come after the define round
            } else if (rows.break_at && *rows.break_at == 0) {
                // The break takes the place of the whole reply: the description already put
                // together is dropped along with the cursor.
                c->cursors.erase(id);
                if (!send_break(Break{})) return;
                continue;
            } else {
                // With 0 rows asked for, a Rows answer to a call that is no query gives the
                // description and a status block without 1403.
                batch(out, id, cur, query ? count : 0);
            }
            if (!send_ttc(out)) return;
        } catch (const std::exception& e) {
            // One unreadable request does not end the connection: the test finds it in failures(),
            // the client gets an error instead of waiting, and the loop goes on with the next
            // packet.
            fail(std::string("connection ") + std::to_string(c->index) + ": " + e.what());
            if (!send_ttc(end_of_call(3113, 0, 0, "ORA-03113: the fake could not read the request"))) return;
        }
    }
}

}  // namespace oracle_sql_fake
