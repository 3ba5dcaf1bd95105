// SSH tunnels over libssh. libssh sessions are not thread-safe, so every
// call on a session and its channels happens under the session's mutex.
// Connecting and signing in block and run on the runtime's blocking pool.
// After that the session is non-blocking and one pump thread per session
// does everything else: it opens channels (an open the jump host is slow
// to answer must not hold the mutex, or every connection of the session
// stalls), moves the bytes of all forwarded connections and sends the
// keep-alives. The accept loop and the forwarders are runtime tasks.
#include "db/ssh.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/server.h>  // ssh_send_keepalive (client sessions use it too)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "db/credentials.h"
#include "db/credentials_task.h"
#include "db/known_hosts.h"
#include "db/ssh_library.h"
#include "rt/asio.h"
#include "rt/sync.h"

namespace db::ssh {

using config::ConnectionConfig;
using config::Driver;
using config::SshAuth;
using config::SshTunnel;
using db::credentials::trim;

namespace {

constexpr std::size_t kBuffer = 8 * 1024;
constexpr int kMaxUnanswered = 3;

std::mutex g_kh_mutex;
std::optional<known_hosts::Files> g_kh_files;
std::atomic<std::size_t> g_sessions{0};

std::string errno_text(int e) { return std::strerror(e); }

// Releases `p` on the blocking pool: ending an SSH session joins its pump
// and may write to the network, which neither the UI thread nor a worker
// should wait for.
template <class T>
void delete_off_thread(T* p) {
    rt::Runtime* r = rt::Runtime::current();
    rt::Runtime& rt_ = r ? *r : rt::global();
    if (!rt_.stopped() && rt_.post_blocking([p] { delete p; })) return;
    delete p;
}

// One forwarded connection as the pump sees it: first its channel is
// opened, then bytes move. A probe has no local socket and ends as soon
// as its channel is open.
struct Link {
    int fd = -1;  // the accepted local socket, non-blocking; -1 for a probe
    std::string host, orig_host;  // the channel's target and originator
    std::uint16_t port = 0, orig_port = 0;
    ssh_channel ch = nullptr;
    bool opened = false;
    std::string open_error;  // why the channel did not open
    std::string to_ssh, to_local;
    bool local_eof = false, eof_sent = false, remote_eof = false, local_shut = false, failed = false;
    std::shared_ptr<rt::Semaphore> done = std::make_shared<rt::Semaphore>(0);  // released once when finished

    bool finished() const {
        if (failed || (opened && fd < 0)) return true;
        return local_eof && eof_sent && remote_eof && local_shut && to_local.empty() && to_ssh.empty();
    }
};

}  // namespace

class Session {
public:
    ssh_session s = nullptr;
    std::mutex m;  // every libssh call on s and its channels
    std::atomic<bool> dead{false};

    Session() {
        ++g_sessions;
        if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    }
    ~Session() {
        stopping_ = true;
        poke();
        if (pump_.joinable()) pump_.join();
        std::vector<std::shared_ptr<Link>> left;
        {
            std::lock_guard lk(m);
            left.swap(links_);
            for (auto& l : left) end_link(*l);
            if (s) {
                ssh_disconnect(s);
                ssh_free(s);
                s = nullptr;
            }
        }
        for (auto& l : left) l->done->release();
        for (int fd : wake_)
            if (fd >= 0) ::close(fd);
        --g_sessions;
    }

    bool alive() const { return !dead.load(); }
    std::uint64_t keepalive_rounds() const { return keepalive_rounds_.load(); }

    void start_pump(std::uint64_t keepalive_secs) {
        keepalive_ = keepalive_secs;
        {
            std::lock_guard lk(m);
            ssh_set_blocking(s, 0);
        }
        pump_ = std::thread([this] { run_pump(); });
    }

    // Hands a connection to the pump; false when the session has ended.
    bool add(std::shared_ptr<Link> l) {
        {
            std::lock_guard lk(m);
            if (dead) return false;
            links_.push_back(std::move(l));
        }
        poke();
        return true;
    }

private:
    int wake_[2] = {-1, -1};
    std::thread pump_;
    std::atomic<bool> stopping_{false};
    std::uint64_t keepalive_ = 0;
    std::atomic<std::uint64_t> keepalive_rounds_{0};
    std::vector<std::shared_ptr<Link>> links_;  // under m

    void poke() {
        if (wake_[1] >= 0) {
            char c = 1;
            [[maybe_unused]] auto n = ::write(wake_[1], &c, 1);
        }
    }

    // Under m.
    void end_link(Link& l) {
        if (l.ch) {
            // Closing speaks to the jump host's end of the channel, which a
            // channel that never opened does not have: libssh would send
            // the close to its channel 0, another connection's.
            if (l.opened) ssh_channel_close(l.ch);
            ssh_channel_free(l.ch);
            l.ch = nullptr;
        }
        if (l.fd >= 0) {
            ::close(l.fd);
            l.fd = -1;
        }
    }

    // Under m: one step of opening the channel; true once it is open.
    bool open_step(Link& l) {
        if (!l.ch && !(l.ch = ssh_channel_new(s))) {
            l.open_error = ssh_get_error(s);
            l.failed = true;
            return false;
        }
        int rc = ssh_channel_open_forward(l.ch, l.host.c_str(), l.port, l.orig_host.c_str(), l.orig_port);
        if (rc == SSH_AGAIN) return false;
        if (rc != SSH_OK) {
            l.open_error = ssh_get_error(s);
            if (l.open_error.empty()) l.open_error = "the jump host refused the channel";
            l.failed = true;
            return false;
        }
        l.opened = true;
        return true;
    }

    // Under m: moves what can move now, both ways.
    void service(Link& l, short revents) {
        if (!l.opened && !open_step(l)) return;
        if (l.fd < 0) return;  // a probe: open is all it asks
        char buf[kBuffer];
        // Jump host -> local. Drain what libssh holds: the socket's
        // readiness does not show data libssh has already buffered.
        while (!l.remote_eof && l.to_local.size() < 8 * kBuffer) {
            int n = ssh_channel_read_nonblocking(l.ch, buf, sizeof buf, 0);
            if (n > 0) {
                l.to_local.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            bool ended = ssh_channel_is_eof(l.ch) || ssh_channel_is_closed(l.ch);
            if (n == SSH_ERROR && !ended) {
                l.failed = true;
                return;
            }
            if (n == SSH_EOF || ended) l.remote_eof = true;
            break;
        }
        if (ssh_channel_is_closed(l.ch)) {
            // Nothing more can go to the jump host: finish the local side.
            l.to_ssh.clear();
            l.local_eof = l.eof_sent = true;
        }
        // Local -> jump host.
        if ((revents & (POLLIN | POLLHUP | POLLERR)) && l.to_ssh.empty() && !l.local_eof) {
            ssize_t n = ::read(l.fd, buf, sizeof buf);
            if (n > 0)
                l.to_ssh.assign(buf, static_cast<std::size_t>(n));
            else if (n == 0)
                l.local_eof = true;
            else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                l.failed = true;
        }
        if (!l.to_ssh.empty()) {
            int w = ssh_channel_write(l.ch, l.to_ssh.data(), static_cast<std::uint32_t>(l.to_ssh.size()));
            if (w == SSH_ERROR) {
                l.failed = true;
                return;
            }
            if (w > 0) l.to_ssh.erase(0, static_cast<std::size_t>(w));
        }
        if (l.local_eof && l.to_ssh.empty() && !l.eof_sent) {
            ssh_channel_send_eof(l.ch);
            l.eof_sent = true;
        }
        if (!l.to_local.empty()) {
            ssize_t w = ::send(l.fd, l.to_local.data(), l.to_local.size(), MSG_NOSIGNAL);
            if (w > 0)
                l.to_local.erase(0, static_cast<std::size_t>(w));
            else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                l.failed = true;
        }
        if (l.remote_eof && l.to_local.empty() && !l.local_shut) {
            ::shutdown(l.fd, SHUT_WR);
            l.local_shut = true;
        }
    }

    // A keep-alive that expects an answer, sent without waiting for it (the
    // session is non-blocking). libssh collects the previous request's
    // answer on the next call without sending, so the second call is the
    // one that sends when the first only collected; while a request is
    // still unanswered neither sends.
    void send_keepalive() {
        ssh_send_keepalive(s);
        ssh_send_keepalive(s);
        ++keepalive_rounds_;
    }

    // How long the jump host has sent nothing. The kernel knows best: libssh
    // may read an answer inside another call, unseen by our poll.
    static std::chrono::milliseconds silence(int fd, std::chrono::steady_clock::time_point last_heard) {
        tcp_info info{};
        socklen_t len = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0)
            return std::chrono::milliseconds(info.tcpi_last_data_recv);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - last_heard);
    }

    void run_pump() {
        using clock = std::chrono::steady_clock;
        ssh_event ev = ssh_event_new();
        int sfd;
        {
            std::lock_guard lk(m);
            ssh_event_add_session(ev, s);
            sfd = ssh_get_fd(s);
        }
        const auto interval = std::chrono::seconds(keepalive_);
        auto next_keepalive = clock::now() + interval;
        // Keep-alives go out once per interval; the session ends when the
        // jump host has been silent through three of them.
        auto last_heard = clock::now();
        std::vector<pollfd> pfds;
        std::vector<std::shared_ptr<Link>> now;
        while (!stopping_) {
            short session_mask = POLLIN;
            {
                std::lock_guard lk(m);
                now = links_;
                // Non-blocking writes may leave bytes in libssh's buffer.
                if (ssh_get_poll_flags(s) & SSH_WRITE_PENDING) session_mask |= POLLOUT;
            }
            pfds.assign({{wake_[0], POLLIN, 0}, {sfd, session_mask, 0}});
            for (auto& l : now) {
                short ev_mask = 0;
                if (l->opened && l->to_ssh.empty() && !l->local_eof) ev_mask |= POLLIN;
                if (!l->to_local.empty()) ev_mask |= POLLOUT;
                pfds.push_back({l->fd, ev_mask, 0});
            }
            int wait_ms = 250;
            if (keepalive_ > 0) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_keepalive - clock::now()).count();
                wait_ms = static_cast<int>(std::clamp<long long>(left, 0, 250));
            }
            ::poll(pfds.data(), pfds.size(), wait_ms);
            if (pfds[0].revents) {
                char drain[64];
                while (::read(wake_[0], drain, sizeof drain) > 0) {
                }
            }
            std::vector<std::shared_ptr<Link>> ended;
            {
                std::lock_guard lk(m);
                if (pfds[1].revents) {
                    ssh_event_dopoll(ev, 0);
                    if (pfds[1].revents & ~POLLOUT) last_heard = clock::now();
                }
                for (std::size_t i = 0; i < now.size(); ++i) service(*now[i], pfds[2 + i].revents);
                if (!ssh_is_connected(s)) dead = true;
                if (keepalive_ > 0 && clock::now() >= next_keepalive && !dead) {
                    if (silence(sfd, last_heard) > kMaxUnanswered * interval) {
                        ssh_disconnect(s);
                        dead = true;
                    } else {
                        send_keepalive();
                    }
                    next_keepalive = clock::now() + interval;
                }
                for (auto it = links_.begin(); it != links_.end();) {
                    if (dead || (*it)->finished()) {
                        end_link(**it);
                        ended.push_back(std::move(*it));
                        it = links_.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
            for (auto& l : ended) l->done->release();
            if (dead) break;
        }
        std::lock_guard lk(m);
        ssh_event_remove_session(ev, s);
        ssh_event_free(ev);
    }
};

// The local port: an acceptor on its own strand, so that closing it from
// the tunnel's owner never races the accept loop.
struct Listener {
    asio::strand<asio::any_io_executor> strand;
    asio::ip::tcp::acceptor acceptor;
    std::atomic<bool> accepting{true};

    explicit Listener(asio::any_io_executor ex) : strand(asio::make_strand(ex)), acceptor(strand) {}
};

namespace {

// --- the registry -----------------------------------------------------------

// A tunnel being opened: later connects with the same key wait for it
// instead of opening a second one. `result` is set before `done` is
// released: the local port, the error, or nothing when the opener gave up
// (its caller's time ran out) and a waiter should try itself.
struct Opening {
    rt::Semaphore done{0};
    std::optional<std::expected<std::uint16_t, std::string>> result;
};

// TUNNELS is held only while the maps change, never while a tunnel opens:
// one slow jump host must not hold up connects to other hosts.
struct Registry {
    rt::Mutex lock;  // TUNNELS
    std::map<std::string, std::shared_ptr<Tunnel>> tunnels;
    std::mutex opening_mutex;  // never held across a wait
    std::map<std::string, std::shared_ptr<Opening>> opening;
    std::mutex owners_mutex;  // OWNERS: never held across a wait
    std::map<std::string, std::string> owners;
};

Registry& registry() {
    static auto* r = new Registry;  // never destroyed: tunnels may outlive static destruction
    return *r;
}

// The opener's side of an Opening: ends it once, with the outcome, or with
// none when the opening task is dropped half-way.
struct OpeningGuard {
    std::string key;
    std::shared_ptr<Opening> op;

    void finish(std::optional<std::expected<std::uint16_t, std::string>> result) {
        if (!op) return;
        auto& reg = registry();
        {
            std::lock_guard lk(reg.opening_mutex);
            if (auto it = reg.opening.find(key); it != reg.opening.end() && it->second == op) reg.opening.erase(it);
        }
        op->result = std::move(result);
        op->done.release();
        op.reset();
    }
    ~OpeningGuard() { finish(std::nullopt); }
};

// Drops the tunnels whose accept loop has ended: their port is closed, so
// reusing them could only fail.
asio::awaitable<void> prune_ended() {
    auto& reg = registry();
    auto lock = co_await reg.lock.lock();
    std::vector<std::shared_ptr<Tunnel>> gone;
    for (auto it = reg.tunnels.begin(); it != reg.tunnels.end();) {
        if (it->second->accept && !it->second->accept->accepting) {
            {
                std::lock_guard lk(reg.owners_mutex);
                reg.owners.erase(it->first);
            }
            gone.push_back(std::move(it->second));
            it = reg.tunnels.erase(it);
        } else {
            ++it;
        }
    }
}

// --- forwarding -------------------------------------------------------------

asio::awaitable<void> forward(asio::ip::tcp::socket sock, std::shared_ptr<Session> session, std::string host,
                              std::uint16_t port) {
    std::error_code ec;
    sock.set_option(asio::ip::tcp::no_delay(true), ec);
    auto peer = sock.remote_endpoint(ec);
    auto link = std::make_shared<Link>();
    link->host = std::move(host);
    link->port = port;
    link->orig_host = ec ? "127.0.0.1" : peer.address().to_string();
    link->orig_port = ec ? 0 : peer.port();
    link->fd = ::dup(sock.native_handle());
    sock.close(ec);
    if (link->fd < 0) co_return;
    ::fcntl(link->fd, F_SETFL, ::fcntl(link->fd, F_GETFL) | O_NONBLOCK);
    // The pump opens the channel, then moves the bytes; a refused channel
    // just closes the socket.
    auto done = link->done;
    if (!session->add(link)) {
        ::close(link->fd);
        co_return;
    }
    link.reset();
    auto finished = co_await done->acquire();
    // The session reference goes with this frame.
}

asio::awaitable<void> accept_loop(std::shared_ptr<Listener> l, std::shared_ptr<Session> session, std::string host,
                                  std::uint16_t port, asio::any_io_executor workers) {
    for (;;) {
        auto [ec, sock] = co_await l->acceptor.async_accept(asio::experimental::as_tuple(asio::use_awaitable));
        if (ec) break;
        asio::co_spawn(workers, forward(std::move(sock), session, host, port), asio::detached);
    }
    std::error_code ignored;
    l->acceptor.close(ignored);
    l->accepting = false;
    session.reset();
    asio::co_spawn(workers, prune_ended(), asio::detached);
}

// --- connecting and signing in ----------------------------------------------

struct SessionDeleter {
    void operator()(Session* p) const { delete_off_thread(p); }
};

bool closed_before_kex(std::string_view e) {
    // libssh's words for an end of stream before the key exchange finished.
    for (std::string_view w : {"disconnected", "Connection closed", "closed by remote", "Remote host closed"})
        if (e.find(w) != std::string_view::npos) return true;
    return false;
}

std::expected<std::shared_ptr<Session>, std::string> connect_and_check(const std::string& host, std::uint16_t port,
                                                                       const std::string& user, long timeout_secs,
                                                                       const known_hosts::Files& kh) {
    if (auto why = db::ssh::library_error()) return std::unexpected("SSH: " + *why);
    std::shared_ptr<Session> sess(new Session, SessionDeleter{});
    ssh_session s = ssh_new();
    if (!s) return std::unexpected(std::string("SSH: couldn't start an SSH session"));
    sess->s = s;
    unsigned int p = port;
    int yes = 1;
    bool no = false;
    ssh_options_set(s, SSH_OPTIONS_HOST, host.c_str());
    ssh_options_set(s, SSH_OPTIONS_PORT, &p);
    ssh_options_set(s, SSH_OPTIONS_USER, user.c_str());
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout_secs);
    ssh_options_set(s, SSH_OPTIONS_NODELAY, &yes);
    // The connection's own settings decide, not ~/.ssh/config.
    ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);
    const std::string where = host + ":" + std::to_string(port);
    if (ssh_connect(s) != SSH_OK) {
        std::string e = ssh_get_error(s);
        if (closed_before_kex(e))
            return std::unexpected("SSH: " + where +
                                   " closed the connection before sign-in (it may be refusing connections from this "
                                   "address for a while after failed sign-ins)");
        return std::unexpected("SSH: couldn't connect to " + where + ": " + e);
    }
    ssh_key key = nullptr;
    char* b64 = nullptr;
    std::optional<known_hosts::Key> k;
    if (ssh_get_server_publickey(s, &key) == SSH_OK && ssh_pki_export_pubkey_base64(key, &b64) == SSH_OK)
        k = known_hosts::Key::from_base64(b64);
    if (b64) ssh_string_free_char(b64);
    if (key) ssh_key_free(key);
    if (!k) return std::unexpected("SSH: couldn't check " + host + "'s host key: the server sent no usable key");
    if (auto refused = known_hosts::check_server_key(kh, host, port, *k)) return std::unexpected(*refused);
    return sess;
}

// How long the agent may take to list its keys.
constexpr int kAgentWaitSecs = 10;

struct AgentKeys {
    bool reached = false;                // the socket took the connection
    std::optional<std::uint32_t> count;  // the keys it holds, when it listed them
    std::string error;
};

// Asks the agent for its identities (the request libssh does not expose)
// so that an unreachable agent or an empty one gets its own message.
// Blocks up to kAgentWaitSecs: run it on the blocking pool.
AgentKeys agent_keys(const std::string& path) {
    AgentKeys out;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        out.error = "the path is too long for a socket";
        return out;
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        out.error = errno_text(errno);
        if (fd >= 0) ::close(fd);
        return out;
    }
    out.reached = true;
    timeval tv{kAgentWaitSecs, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const unsigned char req[5] = {0, 0, 0, 1, 11};  // SSH_AGENTC_REQUEST_IDENTITIES
    auto read_all = [fd](unsigned char* p, std::size_t n) {
        while (n > 0) {
            ssize_t r = ::read(fd, p, n);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                if (r == 0) errno = 0;
                return false;
            }
            p += r;
            n -= static_cast<std::size_t>(r);
        }
        return true;
    };
    unsigned char head[9];
    bool ok = ::send(fd, req, sizeof req, MSG_NOSIGNAL) == sizeof req && read_all(head, sizeof head);
    int e = errno;
    ::close(fd);
    if (!ok) {
        if (e == EAGAIN || e == EWOULDBLOCK)
            out.error = "the agent didn't answer within " + std::to_string(kAgentWaitSecs) + " seconds";
        else
            out.error = e ? errno_text(e) : "the agent closed the connection";
        return out;
    }
    if (head[4] != 12) {  // SSH_AGENT_IDENTITIES_ANSWER
        out.error = "the agent refused the request";
        return out;
    }
    out.count = (std::uint32_t(head[5]) << 24) | (std::uint32_t(head[6]) << 16) | (std::uint32_t(head[7]) << 8) |
                std::uint32_t(head[8]);
    return out;
}

// OpenSSH's own format names its cipher; PEM files say ENCRYPTED.
bool key_is_encrypted(const std::string& text) {
    if (text.find("ENCRYPTED") != std::string::npos) return true;
    constexpr std::string_view begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
    auto a = text.find(begin);
    if (a == std::string::npos) return false;
    auto b = text.find("-----END", a + begin.size());
    std::string body;
    for (char c : text.substr(a + begin.size(), b == std::string::npos ? std::string::npos : b - a - begin.size()))
        if (!std::isspace(static_cast<unsigned char>(c))) body.push_back(c);
    auto raw = known_hosts::base64_decode(body);
    constexpr std::string_view magic{"openssh-key-v1\0", 15};
    if (!raw || raw->size() < magic.size() + 4 || std::string_view(*raw).substr(0, magic.size()) != magic) return false;
    auto at = magic.size();
    std::uint32_t n = (std::uint32_t(std::uint8_t((*raw)[at])) << 24) | (std::uint32_t(std::uint8_t((*raw)[at + 1])) << 16) |
                      (std::uint32_t(std::uint8_t((*raw)[at + 2])) << 8) | std::uint32_t(std::uint8_t((*raw)[at + 3]));
    if (at + 4 + n > raw->size()) return false;
    return raw->substr(at + 4, n) != "none";
}

std::string denied(const std::string& host, std::string_view what, const std::string& user) {
    return "SSH: " + host + " didn't accept " + std::string(what) + " for " + user;
}

// Sign-in steps that block; `secret` was settled before.
std::expected<void, std::string> sign_in_blocking(Session& sess, SshAuth auth, const std::string& host,
                                                  const std::string& user, const std::string& agent_socket,
                                                  const std::filesystem::path& key_path,
                                                  const std::optional<std::string>& secret) {
    std::lock_guard lk(sess.m);
    ssh_session s = sess.s;
    // libssh picks rsa-sha2-512 or rsa-sha2-256 for RSA keys from the
    // server's "server-sig-algs" announcement, and ssh-rsa without one.
    switch (auth) {
        case SshAuth::Agent: {
            ssh_options_set(s, SSH_OPTIONS_IDENTITY_AGENT, agent_socket.c_str());
            int rc = ssh_userauth_agent(s, nullptr);
            if (rc == SSH_AUTH_SUCCESS) return {};
            if (rc == SSH_AUTH_ERROR) return std::unexpected("SSH: " + std::string(ssh_get_error(s)));
            return std::unexpected("SSH: " + host + " didn't accept any of the SSH agent's keys for " + user);
        }
        case SshAuth::KeyFile: {
            std::ifstream in(key_path, std::ios::binary);
            if (!in) return std::unexpected("SSH: couldn't read " + key_path.string() + ": " + errno_text(errno));
            std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (in.bad()) return std::unexpected("SSH: couldn't read " + key_path.string() + ": " + errno_text(errno));
            if (!secret && key_is_encrypted(body))
                return std::unexpected(std::string("SSH: the key file is protected by a passphrase: enter it"));
            ssh_key key = nullptr;
            if (ssh_pki_import_privkey_base64(body.c_str(), secret ? secret->c_str() : nullptr, nullptr, nullptr, &key) !=
                SSH_OK) {
                if (key) ssh_key_free(key);
                std::string why = secret && key_is_encrypted(body) ? "the passphrase is wrong"
                                                                   : "it isn't a private key this program can use";
                return std::unexpected("SSH: couldn't read " + key_path.string() + ": " + why);
            }
            int rc = ssh_userauth_publickey(s, nullptr, key);
            ssh_key_free(key);
            if (rc == SSH_AUTH_SUCCESS) return {};
            if (rc == SSH_AUTH_ERROR) return std::unexpected("SSH: " + std::string(ssh_get_error(s)));
            return std::unexpected(denied(host, "the key", user));
        }
        case SshAuth::Password: {
            int rc = ssh_userauth_password(s, nullptr, secret ? secret->c_str() : "");
            if (rc == SSH_AUTH_SUCCESS) return {};
            if (rc == SSH_AUTH_ERROR) return std::unexpected("SSH: " + std::string(ssh_get_error(s)));
            return std::unexpected(denied(host, "the password", user));
        }
    }
    return std::unexpected(std::string("SSH: unknown sign-in method"));
}

asio::awaitable<std::expected<void, std::string>> authenticate(std::shared_ptr<Session> sess, const SshTunnel& ssh,
                                                               const std::string& user) {
    const std::string host(trim(ssh.host));
    std::string agent_socket;
    std::filesystem::path key_path;
    std::optional<std::string> pass;
    switch (ssh.auth) {
        case SshAuth::Agent: {
            auto given = trim(ssh.agent_socket);
            if (!given.empty()) {
                agent_socket = db::credentials::expand_home(given).string();
            } else {
                const char* env = std::getenv("SSH_AUTH_SOCK");
                if (!env)
                    co_return std::unexpected(
                        std::string("SSH: no SSH agent is running (SSH_AUTH_SOCK isn't set): enter the agent's socket"));
                agent_socket = env;
            }
            // A silent agent must not hold one of the two workers.
            auto ask = [agent_socket] { return agent_keys(agent_socket); };
            auto asked = co_await rt::blocking(std::move(ask));
            if (!asked) co_return std::unexpected(asked.error());
            const AgentKeys& a = *asked;
            if (!a.reached) co_return std::unexpected("SSH: couldn't reach the SSH agent at " + agent_socket + ": " + a.error);
            if (!a.count) co_return std::unexpected("SSH: the SSH agent didn't list its keys: " + a.error);
            if (*a.count == 0) co_return std::unexpected(std::string("SSH: the SSH agent has no keys (add one with ssh-add)"));
            break;
        }
        case SshAuth::KeyFile: {
            auto file = trim(ssh.key_file);
            if (file.empty()) co_return std::unexpected(std::string("SSH: choose the private key file"));
            key_path = db::credentials::expand_home(file);
            if (!ssh.secret.empty() || !trim(ssh.secret_command).empty()) {
                auto s = co_await secret(ssh);
                if (!s) co_return std::unexpected(s.error());
                pass = std::move(*s);
            }
            break;
        }
        case SshAuth::Password: {
            auto s = co_await secret(ssh);
            if (!s) co_return std::unexpected(s.error());
            pass = std::move(*s);
            break;
        }
    }
    auto job = [sess, auth = ssh.auth, host, user, agent_socket, key_path, pass] {
        return sign_in_blocking(*sess, auth, host, user, agent_socket, key_path, pass);
    };
    auto r = co_await rt::blocking(std::move(job));
    if (!r) co_return std::unexpected(r.error());
    co_return *r;
}

}  // namespace

// --- public ------------------------------------------------------------------

Tunnel::~Tunnel() {
    if (accept) {
        auto l = accept;
        // The loop ends on the strand, releasing its share of the session.
        asio::post(l->strand, [l] {
            std::error_code ignored;
            l->acceptor.close(ignored);
        });
    }
}

bool Tunnel::open() const { return session && session->alive() && accept && accept->accepting; }

std::uint64_t Tunnel::keepalive_rounds() const { return session ? session->keepalive_rounds() : 0; }

void set_known_hosts_files(std::optional<known_hosts::Files> files) {
    std::lock_guard lk(g_kh_mutex);
    g_kh_files = std::move(files);
}

known_hosts::Files known_hosts_files() {
    std::lock_guard lk(g_kh_mutex);
    return g_kh_files ? *g_kh_files : known_hosts::Files{known_hosts::default_file(), known_hosts::kGlobalFile};
}

asio::awaitable<std::expected<std::string, std::string>> secret(const SshTunnel& ssh) {
    auto command = trim(ssh.secret_command);
    if (command.empty()) {
        if (!ssh.secret.empty() || ssh.auth != SshAuth::Password) co_return ssh.secret;
        co_return std::unexpected(std::string("SSH: enter the password on the SSH tab"));
    }
    auto r = co_await db::credentials::password_task(std::string(command));
    if (!r) co_return std::unexpected("SSH: " + r.error());
    co_return std::move(*r);
}

asio::awaitable<std::expected<std::shared_ptr<Tunnel>, std::string>> open(std::string db_host, std::chrono::seconds limit,
                                                                          const SshTunnel& ssh, std::uint16_t db_port) {
    const std::string host(trim(ssh.host));
    if (host.empty()) co_return std::unexpected(std::string("SSH: enter the jump host"));
    const std::string user(trim(ssh.user));
    if (user.empty()) co_return std::unexpected(std::string("SSH: enter the user name for the jump host"));
    if (limit < std::chrono::seconds(1)) limit = std::chrono::seconds(1);

    // libssh's own time-out is a little longer than ours, so that the
    // caller's limit is the one that speaks.
    auto connect_job = [host, port = ssh.port, user, secs = static_cast<long>(limit.count()) + 2, kh = known_hosts_files()] {
        return connect_and_check(host, port, user, secs, kh);
    };
    auto connected = co_await rt::blocking(std::move(connect_job));
    if (!connected) co_return std::unexpected(connected.error());
    if (!*connected) co_return std::unexpected(connected->error());
    std::shared_ptr<Session> sess = std::move(**connected);

    auto signed_in = co_await authenticate(sess, ssh, user);
    if (!signed_in) co_return std::unexpected(signed_in.error());
    sess->start_pump(ssh.keepalive_secs);

    auto workers = co_await asio::this_coro::executor;
    auto listener = std::make_shared<Listener>(workers);
    std::error_code ec;
    auto& acc = listener->acceptor;
    acc.open(asio::ip::tcp::v4(), ec);
    if (!ec) acc.bind({asio::ip::make_address_v4("127.0.0.1"), 0}, ec);
    if (!ec) acc.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) co_return std::unexpected("SSH: couldn't open a local port: " + ec.message());
    auto local = acc.local_endpoint(ec);
    if (ec) co_return std::unexpected(ec.message());

    // Make sure the jump host reaches the database before anyone relies on
    // the tunnel; the probe channel carries nothing.
    auto probe = std::make_shared<Link>();
    probe->host = db_host;
    probe->port = db_port;
    probe->orig_host = "127.0.0.1";
    auto probe_done = probe->done;
    const std::string target = db_host + ":" + std::to_string(db_port);
    if (!sess->add(probe))
        co_return std::unexpected("SSH: " + host + " couldn't reach " + target + " (the SSH session has ended)");
    if (!co_await rt::with_timeout(probe_done->acquire(), limit))
        co_return std::unexpected("SSH: " + host + " didn't open a channel to " + target);
    if (!probe->opened) {
        std::string why = probe->open_error.empty() ? "the SSH session has ended" : probe->open_error;
        co_return std::unexpected("SSH: " + host + " couldn't reach " + target + " (" + why + ")");
    }

    auto tunnel = std::make_shared<Tunnel>();
    tunnel->local_port = local.port();
    tunnel->session = sess;
    tunnel->accept = listener;
    asio::co_spawn(listener->strand, accept_loop(listener, sess, db_host, db_port, workers), asio::detached);
    co_return tunnel;
}

std::string registry_key(const ConnectionConfig& copy) {
    ConnectionConfig real = copy;
    real.tunnel_port.reset();  // the database's own address, not a tunnel's
    auto [h, p] = real.endpoint();
    return copy.id + "\n" + h + ":" + std::to_string(p) + "\n" + ssh_text(copy.ssh);
}

asio::awaitable<std::expected<void, std::string>> route(ConnectionConfig& copy) {
    if (!copy.ssh.enabled) co_return std::expected<void, std::string>{};
    switch (copy.driver) {
        case Driver::Postgres:
        case Driver::MySql:
        case Driver::MariaDb:
        case Driver::Oracle:
        case Driver::MsSql:
        case Driver::MongoDb:
            break;
        default:
            co_return std::expected<void, std::string>{};
    }
    if (copy.host.find(',') != std::string::npos)
        co_return std::unexpected(std::string("An SSH tunnel reaches one server: enter a single host"));
    if (trim(copy.host).starts_with("/"))
        co_return std::unexpected(std::string("An SSH tunnel can't reach a Unix socket: enter the server's host name"));
    if (!trim(copy.oracle_tns_alias).empty())
        co_return std::unexpected(std::string(kAliasWithTunnel));

    copy.tunnel_port.reset();
    auto [db_host, db_port] = copy.endpoint();
    const std::string key = registry_key(copy);
    auto& reg = registry();
    OpeningGuard mine{key};
    for (;;) {
        std::shared_ptr<Opening> other;
        {
            auto lock = co_await reg.lock.lock();
            if (auto it = reg.tunnels.find(key); it != reg.tunnels.end() && it->second->open()) {
                copy.tunnel_port = it->second->local_port;
                co_return std::expected<void, std::string>{};
            }
            std::lock_guard lk(reg.opening_mutex);
            auto [it, added] = reg.opening.try_emplace(key, nullptr);
            if (added) it->second = mine.op = std::make_shared<Opening>();
            else other = it->second;
        }
        if (!other) break;
        // Another connect is opening this very tunnel: take its outcome.
        auto turn = co_await other->done.acquire();
        if (!other->result) continue;  // it gave up: try again
        if (!*other->result) co_return std::unexpected(other->result->error());
        copy.tunnel_port = **other->result;
        co_return std::expected<void, std::string>{};
    }

    auto secs = std::max<std::uint64_t>(copy.connect_timeout_secs, 1);
    auto limit = std::chrono::seconds(secs);
    auto opened = co_await rt::with_timeout(open(db_host, limit, copy.ssh, db_port), limit);
    if (!opened || !*opened) {
        auto error = opened ? opened->error()
                            : "SSH: no answer from " + std::string(trim(copy.ssh.host)) + ":" +
                                  std::to_string(copy.ssh.port) + " within " + std::to_string(secs) + " s";
        mine.finish(std::unexpected(error));
        co_return std::unexpected(error);
    }
    auto tunnel = std::move(**opened);
    const auto port = tunnel->local_port;
    {
        auto lock = co_await reg.lock.lock();
        reg.tunnels[key] = std::move(tunnel);  // an older tunnel under the key is released
        std::lock_guard lk(reg.owners_mutex);
        reg.owners[key] = copy.id;
    }
    mine.finish(port);
    copy.tunnel_port = port;
    co_return std::expected<void, std::string>{};
}

namespace {

asio::awaitable<void> remove_keys(std::vector<std::string> keys) {
    auto& reg = registry();
    auto lock = co_await reg.lock.lock();
    for (auto& k : keys) reg.tunnels.erase(k);
}

}  // namespace

std::size_t sessions_alive() { return g_sessions.load(); }

void close(std::string_view connection_id) {
    auto& reg = registry();
    std::vector<std::string> keys;
    {
        std::lock_guard lk(reg.owners_mutex);
        for (auto it = reg.owners.begin(); it != reg.owners.end();) {
            if (it->second == connection_id) {
                keys.push_back(it->first);
                it = reg.owners.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (keys.empty()) return;
    rt::Runtime* inside = rt::Runtime::current();
    if (!inside) {
        if (auto lock = reg.lock.try_lock()) {
            // Tunnel teardown itself never blocks: the acceptor closes on
            // the runtime and the session ends on the blocking pool.
            for (auto& k : keys) reg.tunnels.erase(k);
            return;
        }
    }
    // Inside the runtime, or a connect holds the registry: remove them as a
    // task once the lock is free, without waiting here.
    rt::Runtime& r = inside ? *inside : rt::global();
    asio::co_spawn(r.io(), remove_keys(std::move(keys)), asio::detached);
}

std::shared_ptr<Tunnel> registered(const std::string& key) {
    auto& reg = registry();
    auto lock = reg.lock.try_lock();
    if (!lock) return nullptr;
    auto it = reg.tunnels.find(key);
    return it == reg.tunnels.end() ? nullptr : it->second;
}

}  // namespace db::ssh
