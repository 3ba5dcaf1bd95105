// SSH tunnels against a real OpenSSH server on 127.0.0.1: sign-in by
// password, key file and agent, the failure texts, host keys, forwarding
// to PostgreSQL, the registry, close, a jump host that dies, and slow
// agents, channels and jump hosts that must hold up nothing else.
#include "db/ssh.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <fstream>
#include <sstream>
#include <thread>

#include "db/ssh_files.h"
#include "rt/asio.h"
#include "support/peers.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using config::SshAuth;
using config::SshTunnel;

namespace {

using ssh_files::pub_line;
using ssh_files::slurp;
using ssh_files::spit;

sockaddr_in loopback(std::uint16_t port = 0) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A socket bound to 127.0.0.1 on a port the system chose; listening when
// a backlog is given.
int bind_loopback(std::uint16_t& port, std::optional<int> backlog = std::nullopt) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    auto a = loopback();
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (backlog) ::listen(fd, *backlog);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    return fd;
}

// A port that was free a moment ago.
std::uint16_t free_port() {
    std::uint16_t port = 0;
    ::close(bind_loopback(port));
    return port;
}

// Takes TCP connections (the kernel does) but never says a word.
struct SilentServer {
    std::uint16_t port = 0;
    int fd = bind_loopback(port, 8);
    ~SilentServer() { hang_up(); }
    // Waits (up to a minute) for a connection to be waiting on it.
    bool called() const {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 60000) == 1;
    }
    // Resets the connections waiting on it, which ends their connects.
    void hang_up() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// A connected socket (for a non-blocking one: a connect under way), and
// whether connect said yes at once.
std::pair<int, bool> dial(std::uint16_t port, int flags = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM | flags, 0);
    auto a = loopback(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    return {fd, ok};
}

bool port_accepts(std::uint16_t port) {
    auto [fd, ok] = dial(port);
    ::close(fd);
    return ok;
}

// The bound is generous: a busy machine may be slow, and a passing test
// never waits it out.
template <class F>
bool eventually(F f, std::chrono::milliseconds within = 60s) {
    auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return f();
}

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    return out;
}

// SELECT 1 over libpq at 127.0.0.1:port; empty when it worked.
struct Pg {
    PGconn* c = nullptr;
    Pg(std::uint16_t port) {
        auto pg = peers::get("postgres");
        std::string info = "host=127.0.0.1 port=" + std::to_string(port) + " user=" + pg["user"] +
                           " password=" + pg["password"] + " dbname=" + pg["database"] + " connect_timeout=10";
        c = PQconnectdb(info.c_str());
    }
    ~Pg() { PQfinish(c); }
    std::string select1() {
        if (PQstatus(c) != CONNECTION_OK) return PQerrorMessage(c);
        PGresult* r = PQexec(c, "SELECT 1");
        std::string err;
        if (PQresultStatus(r) != PGRES_TUPLES_OK)
            err = PQerrorMessage(c);
        else if (std::string(PQgetvalue(r, 0, 0)) != "1")
            err = "wrong value";
        PQclear(r);
        return err;
    }
};

class Ssh : public ::testing::Test {
protected:
    peers::Peer sshd = peers::get("sshd");
    peers::Peer pg = peers::get("postgres");
    peers::TempDir tmp;
    fs::path known_hosts = tmp / "home" / ".ssh" / "known_hosts";
    fs::path global_known_hosts = tmp / "ssh_known_hosts";
    rt::Runtime r;

    void SetUp() override { db::ssh::set_known_hosts_files(db::known_hosts::Files{known_hosts, global_known_hosts}); }
    void TearDown() override {
        db::ssh::set_known_hosts_files(std::nullopt);
        // Sessions end on another pool after close; their pumps may still
        // post to this test's runtime, which must outlive them.
        eventually([] { return db::ssh::sessions_alive() == 0; });
    }

    SshTunnel settings(SshAuth auth) const {
        SshTunnel s;
        s.enabled = true;
        s.host = sshd["host"];
        s.port = static_cast<std::uint16_t>(sshd.port());
        s.user = sshd["user"];
        s.auth = auth;
        s.keepalive_secs = 30;
        if (auth == SshAuth::Password) s.secret = sshd["password"];
        return s;
    }

    // Opens a tunnel to the test PostgreSQL; the error text or the tunnel.
    std::expected<std::shared_ptr<db::ssh::Tunnel>, std::string> open(const SshTunnel& s, std::chrono::seconds limit = 2min) {
        auto got = rt::block_on(r, db::ssh::open(pg["host"], limit, s, static_cast<std::uint16_t>(pg.port())));
        if (!got) return std::unexpected("task failed: " + got.error());
        return std::move(*got);
    }

    std::string open_error(const SshTunnel& s) {
        auto t = open(s);
        return t ? std::string("(opened)") : t.error();
    }

    config::ConnectionConfig connection(const SshTunnel& s) const {
        auto c = config::ConnectionConfig::make_default();
        c.driver = config::Driver::Postgres;
        c.host = pg["host"];
        c.port = static_cast<std::uint16_t>(pg.port());
        c.database = pg["database"];
        c.user = pg["user"];
        c.connect_timeout_secs = 120;
        c.ssh = s;
        return c;
    }

    static asio::awaitable<std::expected<void, std::string>> route_copy(config::ConnectionConfig c) {
        co_return co_await db::ssh::route(c);
    }

    // A connect that goes on opening a tunnel through `server`, which never
    // answers, for `secs` seconds (or until the server hangs up); it has
    // reached the server when this returns.
    std::future<std::expected<std::expected<void, std::string>, std::string>> slow_route(const SilentServer& server,
                                                                                           std::uint64_t secs) {
        auto s = settings(SshAuth::Password);
        s.port = server.port;
        auto c = connection(s);
        c.connect_timeout_secs = secs;
        auto f = rt::spawn_future(r, route_copy(std::move(c)));
        EXPECT_TRUE(server.called());
        return f;
    }

    std::expected<void, std::string> route(config::ConnectionConfig& c) {
        auto got = rt::block_on(r, db::ssh::route(c));
        if (!got) return std::unexpected("task failed: " + got.error());
        return *got;
    }
};

}  // namespace

TEST_F(Ssh, PasswordSignInLearnsHostKeyAndForwards) {
    auto t = open(settings(SshAuth::Password));
    ASSERT_TRUE(t) << t.error();
    const auto hostpub = pub_line(sshd["host_key_pub"]);
    const std::string learned = "[127.0.0.1]:" + sshd["port"] + " " + hostpub + "\n";
    EXPECT_EQ(slurp(known_hosts), learned);
    EXPECT_TRUE((*t)->open());
    EXPECT_EQ(Pg((*t)->local_port).select1(), "");

    // Known now: a second sign-in writes nothing.
    auto again = open(settings(SshAuth::Password));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(slurp(known_hosts), learned);
}

TEST_F(Ssh, KeyFileSignIn) {
    struct Case {
        std::string key, passphrase;
    };
    for (const Case& c : {Case{"key_ed25519", ""}, Case{"key_ed25519_enc", "key_ed25519_enc_passphrase"},
                          Case{"key_rsa", "key_rsa_passphrase"}}) {
        auto s = settings(SshAuth::KeyFile);
        s.key_file = sshd[c.key];
        if (!c.passphrase.empty()) s.secret = sshd[c.passphrase];
        auto t = open(s);
        ASSERT_TRUE(t) << c.key << ": " << t.error();
        EXPECT_EQ(Pg((*t)->local_port).select1(), "") << c.key;
    }
}

TEST_F(Ssh, SecretCommandWinsOverHeldSecret) {
    auto s = settings(SshAuth::Password);
    s.secret = "not the password";
    s.secret_command = "  printf '%s' '" + sshd["password"] + "'  ";
    auto t = open(s);
    EXPECT_TRUE(t) << t.error();
}

TEST_F(Ssh, FailureTexts) {
    const std::string host = sshd["host"], user = sshd["user"];
    const std::uint16_t dead_port = free_port();
    struct Case {
        std::string name;
        std::function<void(SshTunnel&)> change;
        std::string text;
        bool prefix = false;
    };
    const std::vector<Case> cases = {
        {"blank host", [](SshTunnel& s) { s.host = "  "; s.user = ""; }, "SSH: enter the jump host"},
        {"blank user", [](SshTunnel& s) { s.user = " \t"; }, "SSH: enter the user name for the jump host"},
        {"wrong password", [](SshTunnel& s) { s.secret = "wrong"; },
         "SSH: " + host + " didn't accept the password for " + user},
        {"unknown user", [](SshTunnel& s) { s.user = " nobody-here "; },
         "SSH: " + host + " didn't accept the password for nobody-here"},
        {"no password", [](SshTunnel& s) { s.secret.clear(); }, "SSH: enter the password on the SSH tab"},
        {"failing secret command", [](SshTunnel& s) { s.secret_command = "exit 3"; }, "SSH: ", true},
        {"refused port", [&](SshTunnel& s) { s.port = dead_port; },
         "SSH: couldn't connect to " + host + ":" + std::to_string(dead_port) + ": ", true},
        {"blank key file", [](SshTunnel& s) { s.auth = SshAuth::KeyFile; s.secret.clear(); },
         "SSH: choose the private key file"},
        {"encrypted key without passphrase",
         [&](SshTunnel& s) { s.auth = SshAuth::KeyFile; s.secret.clear(); s.key_file = sshd["key_ed25519_enc"]; },
         "SSH: the key file is protected by a passphrase: enter it"},
        {"encrypted RSA key without passphrase",
         [&](SshTunnel& s) { s.auth = SshAuth::KeyFile; s.secret.clear(); s.key_file = sshd["key_rsa"]; },
         "SSH: the key file is protected by a passphrase: enter it"},
        {"bad passphrase",
         [&](SshTunnel& s) { s.auth = SshAuth::KeyFile; s.secret = "wrong"; s.key_file = sshd["key_ed25519_enc"]; },
         "SSH: couldn't read " + sshd["key_ed25519_enc"] + ": ", true},
        {"missing key file",
         [&](SshTunnel& s) { s.auth = SshAuth::KeyFile; s.secret.clear(); s.key_file = "/nonexistent/id_x"; },
         "SSH: couldn't read /nonexistent/id_x: No such file or directory"},
        {"key not authorised", [&](SshTunnel& s) {
             s.auth = SshAuth::KeyFile; s.secret.clear(); s.key_file = (tmp / "stranger").string();
         }, "SSH: " + host + " didn't accept the key for " + user},
    };
    ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -f '" + (tmp / "stranger").string() + "'").c_str()), 0);
    for (const auto& c : cases) {
        auto s = settings(SshAuth::Password);
        c.change(s);
        auto got = open_error(s);
        if (c.prefix)
            EXPECT_TRUE(got.starts_with(c.text) && got.size() > c.text.size()) << c.name << ": " << got;
        else
            EXPECT_EQ(got, c.text) << c.name;
    }
}

TEST_F(Ssh, ChangedHostKeyNamesTheLine) {
    auto stranger = tmp / "other";
    ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -f '" + stranger.string() + "'").c_str()), 0);
    const auto pub = pub_line(stranger.string() + ".pub");
    fs::create_directories(known_hosts.parent_path());
    const std::string file = "# one\n# two\n[127.0.0.1]:" + sshd["port"] + " " + pub + "\n";
    spit(known_hosts, file);
    EXPECT_EQ(open_error(settings(SshAuth::Password)),
              "SSH: 127.0.0.1's host key has changed (now " + sshd["host_key_sha256"] + "); it doesn't match line 3 of " +
                  known_hosts.string() + ". If the server was rebuilt, remove that line and try again.");
    EXPECT_EQ(slurp(known_hosts), file);
}

TEST_F(Ssh, NewKeyTypeForKnownHostIsRefused) {
    const auto rsa = pub_line(sshd["key_rsa"] + ".pub");
    fs::create_directories(known_hosts.parent_path());
    const std::string file = "[127.0.0.1]:" + sshd["port"] + " " + rsa + "\n";
    spit(known_hosts, file);
    auto got = open_error(settings(SshAuth::Password));
    EXPECT_TRUE(got.starts_with("SSH: 127.0.0.1's host key has changed (now " + sshd["host_key_sha256"] +
                                "); it doesn't match line 1 of " + known_hosts.string()))
        << got;
    EXPECT_EQ(slurp(known_hosts), file);
}

TEST_F(Ssh, HostKeyCheckReadsPatternsTheSystemFileAndRefusesAnUnreadableFile) {
    auto stranger = tmp / "other";
    ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -f '" + stranger.string() + "'").c_str()), 0);
    const auto pub = pub_line(stranger.string() + ".pub");
    const std::string changed = "SSH: 127.0.0.1's host key has changed (now " + sshd["host_key_sha256"] +
                                "); it doesn't match line 1 of ";
    struct Case {
        std::string name, user, global;
        bool user_is_folder;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"wildcard entry", "[127.0.0.*]:* " + pub + "\n", "", false, changed + known_hosts.string()},
        {"system-wide entry", "", "[127.0.0.1]:" + sshd["port"] + " " + pub + "\n", false,
         changed + global_known_hosts.string()},
        {"unreadable file", "", "", true,
         "SSH: couldn't check 127.0.0.1's host key: couldn't read " + known_hosts.string() + ": Is a directory"},
    };
    for (const auto& c : cases) {
        fs::remove_all(known_hosts);
        fs::create_directories(known_hosts.parent_path());
        if (c.user_is_folder) fs::create_directories(known_hosts);
        if (!c.user.empty()) spit(known_hosts, c.user);
        spit(global_known_hosts, c.global);
        EXPECT_EQ(open_error(settings(SshAuth::Password)).substr(0, c.text.size()), c.text) << c.name;
        if (!c.user_is_folder) {
            EXPECT_EQ(slurp(known_hosts), c.user) << c.name;
        }
    }
}

TEST_F(Ssh, HashedEntryMatches) {
    fs::create_directories(known_hosts.parent_path());
    const auto hostpub = pub_line(sshd["host_key_pub"]);
    spit(known_hosts, "[127.0.0.1]:" + sshd["port"] + " " + hostpub + "\n");
    ASSERT_EQ(std::system(("ssh-keygen -q -H -f '" + known_hosts.string() + "' >/dev/null 2>&1").c_str()), 0);
    auto hashed = slurp(known_hosts);
    ASSERT_TRUE(hashed.starts_with("|1|")) << hashed;
    auto t = open(settings(SshAuth::Password));
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(slurp(known_hosts), hashed);
}

TEST_F(Ssh, AgentSignIn) {
    auto sock = tmp / "agent.sock";
    auto out = run("ssh-agent -s -a '" + sock.string() + "'");
    auto at = out.find("SSH_AGENT_PID=");
    ASSERT_NE(at, std::string::npos) << out;
    pid_t agent = std::stoi(out.substr(at + 14));
    struct Kill {
        pid_t pid;
        ~Kill() { ::kill(pid, SIGTERM); }
    } kill_agent{agent};

    auto s = settings(SshAuth::Agent);
    s.agent_socket = sock.string();
    EXPECT_EQ(open_error(s), "SSH: the SSH agent has no keys (add one with ssh-add)");

    // The RSA key goes in through an askpass helper: it then signs with
    // rsa-sha2, which this OpenSSH requires.
    auto askpass = tmp / "askpass.sh";
    spit(askpass, "#!/bin/sh\nprintf '%s\\n' '" + sshd["key_rsa_passphrase"] + "'\n");
    fs::permissions(askpass, fs::perms::owner_all);
    std::string add = "SSH_AUTH_SOCK='" + sock.string() + "' SSH_ASKPASS='" + askpass.string() +
                      "' SSH_ASKPASS_REQUIRE=force DISPLAY=none ssh-add -q '" + sshd["key_rsa"] + "' </dev/null 2>&1";
    ASSERT_EQ(std::system(add.c_str()), 0);
    auto t = open(s);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(Pg((*t)->local_port).select1(), "");

    // SSH_AUTH_SOCK is the default socket.
    const char* before = std::getenv("SSH_AUTH_SOCK");
    std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("SSH_AUTH_SOCK", sock.c_str(), 1);
    s.agent_socket = "  ";
    auto via_env = open(s);
    EXPECT_TRUE(via_env) << via_env.error();
    ::unsetenv("SSH_AUTH_SOCK");
    EXPECT_EQ(open_error(s), "SSH: no SSH agent is running (SSH_AUTH_SOCK isn't set): enter the agent's socket");
    if (saved) ::setenv("SSH_AUTH_SOCK", saved->c_str(), 1);

    s.agent_socket = (tmp / "no-agent.sock").string();
    EXPECT_EQ(open_error(s), "SSH: couldn't reach the SSH agent at " + s.agent_socket + ": No such file or directory");
}

TEST_F(Ssh, SilentAgentHoldsNoWorker) {
    // A socket that takes connections and never answers.
    auto path = tmp / "silent.sock";
    int lfd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(lfd, 8), 0);
    auto s = settings(SshAuth::Agent);
    s.agent_socket = path.string();
    // As many stuck sign-ins as the runtime has workers.
    auto a = rt::spawn_future(r, db::ssh::open(pg["host"], 2min, s, static_cast<std::uint16_t>(pg.port())));
    auto b = rt::spawn_future(r, db::ssh::open(pg["host"], 2min, s, static_cast<std::uint16_t>(pg.port())));
    std::vector<int> held;
    for (int i = 0; i < 2; ++i) {
        pollfd p{lfd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 60000), 1) << "the sign-in never asked the agent";
        held.push_back(::accept(lfd, nullptr, nullptr));
    }
    // Once its request is here, each sign-in waits for the answer.
    for (int fd : held) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 60000), 1) << "the sign-in never sent its request";
    }
    auto trivial = []() -> asio::awaitable<int> { co_return 1; };
    auto t = rt::spawn_future(r, trivial());
    // Workers held by the agent would stay held until the test answers it
    // below, so the bound only has to outlast a busy machine.
    EXPECT_EQ(t.wait_for(60s), std::future_status::ready) << "the runtime's workers are held by the agent";
    for (auto* f : {&a, &b}) {
        auto got = f->get();
        ASSERT_TRUE(got) << got.error();
        ASSERT_FALSE(*got);
        EXPECT_EQ(got->error(), "SSH: the SSH agent didn't list its keys: the agent didn't answer within 10 seconds");
    }
    for (int fd : held) ::close(fd);
    ::close(lfd);
}

TEST_F(Ssh, UnreachableDatabaseFailsTheOpen) {
    auto s = settings(SshAuth::Password);
    auto got = rt::block_on(r, db::ssh::open("127.0.0.1", 2min, s, free_port()));
    ASSERT_TRUE(got);
    ASSERT_FALSE(*got);
    EXPECT_TRUE(got->error().starts_with("SSH: 127.0.0.1 couldn't reach 127.0.0.1:")) << got->error();
}

TEST_F(Ssh, RouteTimesOutOnSilentServer) {
    SilentServer silent;
    auto s = settings(SshAuth::Password);
    s.port = silent.port;
    auto c = connection(s);
    c.connect_timeout_secs = 0;  // counts as one second
    // The silent server would hold it for ever; the bound is generous for
    // a busy machine.
    auto t0 = std::chrono::steady_clock::now();
    auto got = route(c);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5min);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "SSH: no answer from 127.0.0.1:" + std::to_string(s.port) + " within 1 s");
    EXPECT_FALSE(c.tunnel_port);
}

TEST_F(Ssh, RouteRefusals) {
    struct Case {
        std::function<void(config::ConnectionConfig&)> change;
        std::string text;
    };
    const std::vector<Case> cases = {
        {[](auto& c) { c.host = "db1,db2"; }, "An SSH tunnel reaches one server: enter a single host"},
        {[](auto& c) { c.host = "  /var/run/postgresql"; },
         "An SSH tunnel can't reach a Unix socket: enter the server's host name"},
        {[](auto& c) { c.oracle_tns_alias = "ORCL"; },
         "An SSH tunnel can't be used with a tnsnames.ora alias: enter the host, port and service"},
    };
    for (const auto& k : cases) {
        auto c = connection(settings(SshAuth::Password));
        k.change(c);
        auto got = route(c);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), k.text);
    }
    // Engines a tunnel cannot serve ignore the settings.
    auto c = connection(settings(SshAuth::Password));
    c.driver = config::Driver::Sqlite;
    c.host = "a,b";
    EXPECT_TRUE(route(c));
    EXPECT_FALSE(c.tunnel_port);
}

TEST_F(Ssh, OneTunnelServesConcurrentConnectionsAndCloseFreesThePort) {
    auto c = connection(settings(SshAuth::Password));
    ASSERT_TRUE(route(c));
    ASSERT_TRUE(c.tunnel_port);
    const auto port = *c.tunnel_port;
    const auto key = db::ssh::registry_key(c);

    // The same connection to another database shares the tunnel.
    auto c2 = c;
    c2.tunnel_port.reset();
    c2.database = "postgres";
    ASSERT_TRUE(route(c2));
    EXPECT_EQ(c2.tunnel_port, port);
    EXPECT_EQ(db::ssh::registry_key(c2), key);

    // Two connections open at the same time, each on its own channel.
    Pg a(port), b(port);
    std::string ea, eb;
    std::thread ta([&] { ea = a.select1(); });
    std::thread tb([&] { eb = b.select1(); });
    ta.join();
    tb.join();
    EXPECT_EQ(ea, "");
    EXPECT_EQ(eb, "");

    db::ssh::close("some other id");
    EXPECT_NE(db::ssh::registered(key), nullptr);
    db::ssh::close(c.id);
    EXPECT_TRUE(eventually([&] { return db::ssh::registered(key) == nullptr; }));
    EXPECT_TRUE(eventually([&] { return !port_accepts(port); })) << "port " << port << " still accepts";
    // Connections already forwarded go on until they end.
    EXPECT_EQ(a.select1(), "");
}

namespace {

// A jump host of our own, so that this test can kill it.
class OwnSshd {
public:
    OwnSshd(const peers::Peer& shared, const fs::path& dir) : dir_(dir) {
        port_ = free_port();
        auto key = dir / "host_ed25519";
        std::system(("ssh-keygen -q -t ed25519 -N '' -f '" + key.string() + "'").c_str());
        std::string keys = slurp(shared["key_ed25519"] + ".pub") + slurp(shared["key_rsa"] + ".pub");
        spit(dir / "authorized_keys", keys);
        // sshd reads the keys as the test user.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::permissions(dir / "authorized_keys", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                     fs::perms::others_read);
        spit(dir / "sshd_config", "Port " + std::to_string(port_) +
                                      "\nListenAddress 127.0.0.1\nHostKey " + key.string() +
                                      "\nPidFile " + (dir / "sshd.pid").string() +
                                      "\nAuthorizedKeysFile " + (dir / "authorized_keys").string() +
                                      "\nAllowUsers " + shared["user"] +
                                      "\nPubkeyAuthentication yes\nPasswordAuthentication yes\n"
                                      "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
                                      "AllowTcpForwarding local\nPrintMotd no\n");
        ::mkdir("/run/sshd", 0755);
    }
    ~OwnSshd() { stop(); }

    // On a loaded machine a restart can race the old listener's teardown
    // (the new server exits on "address in use"), so a server that died
    // before listening is started again.
    bool start() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            pid_ = ::fork();
            if (pid_ == 0) {
                ::setsid();
                int log = ::open((dir_ / "sshd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
                if (log >= 0) ::dup2(log, 2);
                ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", (dir_ / "sshd_config").c_str(),
                        nullptr);
                ::_exit(127);
            }
            bool died = false;
            bool up = eventually(
                [&] {
                    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) died = true;
                    return died || port_accepts(port_);
                },
                5min);
            if (up && !died) return true;
            if (!died) stop();
            pid_ = -1;
            std::this_thread::sleep_for(500ms);
        }
        return false;
    }

    // SIGKILL to the server and every process below it.
    void stop() {
        if (pid_ <= 0) return;
        signal_tree(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // Freezes the server and its sessions: connections stay open, nothing
    // answers. stop() still ends them.
    void freeze() {
        if (pid_ > 0) signal_tree(pid_, SIGSTOP);
    }

    std::uint16_t port() const { return port_; }

private:
    fs::path dir_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;

    static void signal_tree(pid_t pid, int sig) {
        for (const auto& e : fs::directory_iterator("/proc")) {
            auto name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream st(e.path() / "stat");
            std::string line;
            std::getline(st, line);
            auto close_paren = line.rfind(')');
            if (close_paren == std::string::npos) continue;
            std::istringstream rest(line.substr(close_paren + 2));
            char state;
            pid_t ppid = 0;
            rest >> state >> ppid;
            if (ppid == pid) signal_tree(std::stoi(name), sig);
        }
        ::kill(pid, sig);
    }
};

}  // namespace

TEST_F(Ssh, DeadJumpHostMakesTheNextConnectOpenANewTunnel) {
    OwnSshd own(sshd, tmp.path());
    ASSERT_TRUE(own.start()) << slurp(tmp / "sshd.log");
    auto s = settings(SshAuth::KeyFile);
    s.port = own.port();
    s.key_file = sshd["key_ed25519"];
    s.keepalive_secs = 1;
    auto c = connection(s);
    auto routed = route(c);
    ASSERT_TRUE(routed) << routed.error() << "\n" << slurp(tmp / "sshd.log");
    const auto first = *c.tunnel_port;
    const auto key = db::ssh::registry_key(c);
    EXPECT_EQ(Pg(first).select1(), "");

    own.stop();
    EXPECT_TRUE(eventually([&] {
        auto t = db::ssh::registered(key);
        return t && !t->open();
    }));
    ASSERT_TRUE(own.start()) << slurp(tmp / "sshd.log");

    auto again = c;
    again.tunnel_port.reset();
    ASSERT_TRUE(route(again));
    ASSERT_TRUE(again.tunnel_port);
    EXPECT_NE(*again.tunnel_port, first);
    EXPECT_EQ(Pg(*again.tunnel_port).select1(), "");
    EXPECT_TRUE(eventually([&] { return !port_accepts(first); })) << "the old tunnel still listens";
    db::ssh::close(c.id);
}

TEST_F(Ssh, UnansweredKeepalivesEndTheSession) {
    OwnSshd own(sshd, tmp.path());
    ASSERT_TRUE(own.start()) << slurp(tmp / "sshd.log");
    auto s = settings(SshAuth::Password);
    s.port = own.port();
    s.keepalive_secs = 1;
    auto c = connection(s);
    auto routed = route(c);
    ASSERT_TRUE(routed) << routed.error();
    const auto key = db::ssh::registry_key(c);
    auto t = db::ssh::registered(key);
    ASSERT_TRUE(t);
    // Answered keep-alives keep it up past the three intervals a silent
    // jump host is given.
    EXPECT_TRUE(eventually([&] { return t->keepalive_rounds() >= 4 || !t->open(); }));
    EXPECT_TRUE(t->open());
    own.freeze();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(eventually([&] { return !t->open(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 2s);
    t.reset();
    db::ssh::close(c.id);
}

TEST_F(Ssh, CloseFromATaskAndWhileTheRegistryIsBusy) {
    auto c = connection(settings(SshAuth::Password));
    ASSERT_TRUE(route(c));
    auto key = db::ssh::registry_key(c);
    auto port = *c.tunnel_port;

    // From inside the runtime: a task does the removal.
    auto closing = [](std::string id) -> asio::awaitable<void> {
        db::ssh::close(id);
        co_return;
    };
    ASSERT_TRUE(rt::block_on(r, closing(c.id)));
    EXPECT_TRUE(eventually([&] { return db::ssh::registered(key) == nullptr; }));
    EXPECT_TRUE(eventually([&] { return !port_accepts(port); }));

    // A plain thread while another connect is opening a tunnel: close
    // returns at once and the tunnel goes.
    c.tunnel_port.reset();
    ASSERT_TRUE(route(c));
    port = *c.tunnel_port;
    SilentServer server;
    auto busy = slow_route(server, 60);
    db::ssh::close(c.id);
    // The busy connect holds the registry until the server hangs up: close
    // did not wait for it.
    EXPECT_EQ(busy.wait_for(0s), std::future_status::timeout) << "close waited for the busy connect";
    server.hang_up();
    auto slow_result = busy.get();
    ASSERT_TRUE(slow_result);
    EXPECT_FALSE(*slow_result);
    EXPECT_TRUE(eventually([&] { return db::ssh::registered(key) == nullptr; }));
    EXPECT_TRUE(eventually([&] { return !port_accepts(port); }));
}

TEST_F(Ssh, TunnelWhoseAcceptLoopEndedIsNotReused) {
    auto c = connection(settings(SshAuth::Password));
    ASSERT_TRUE(route(c));
    const auto first = *c.tunnel_port;
    const auto key = db::ssh::registry_key(c);

    // Make the next accept fail: no file descriptor is left for it.
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    int lowest = ::dup(0);
    ::close(lowest);
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(first);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
    bool dropped = eventually([&] { return db::ssh::registered(key) == nullptr; });
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ::close(client);
    ASSERT_TRUE(dropped);

    auto again = c;
    again.tunnel_port.reset();
    ASSERT_TRUE(route(again));
    EXPECT_NE(*again.tunnel_port, first);
    EXPECT_EQ(Pg(*again.tunnel_port).select1(), "");
    db::ssh::close(c.id);
}

namespace {

// An echo server that can stop taking connections: its backlog then fills
// and the kernel drops further connection attempts, so a jump host's
// connect to it hangs without an answer.
class EchoServer {
public:
    EchoServer() : fd_(bind_loopback(port, 2)) { accepter_ = std::thread([this] { accept_loop(); }); }
    ~EchoServer() {
        refuse();
        for (int c : conns_) ::shutdown(c, SHUT_RDWR);
        for (auto& t : echoes_) t.join();
        for (int c : conns_) ::close(c);
        for (int c : filler_) ::close(c);
    }

    // Closes the port: connections to it are refused from now on; the
    // ones accepted before go on.
    void refuse() {
        stop_ = true;
        if (accepter_.joinable()) accepter_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Stops accepting and fills the backlog: the next connect hangs. The
    // kernel drops a SYN once the accept queue holds more than the backlog.
    bool choke() {
        accepting_ = false;
        if (!eventually([&] { return paused_.load(); })) return false;
        for (int i = 0; i < 16; ++i) {
            tcp_info info{};
            socklen_t len = sizeof info;
            if (::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return false;
            if (info.tcpi_unacked > info.tcpi_sacked) return true;
            int c = dial(port, SOCK_NONBLOCK).first;
            filler_.push_back(c);
            pollfd p{c, POLLOUT, 0};
            if (::poll(&p, 1, 60000) != 1) return false;
        }
        return false;
    }

    // Connects to this port that wait for an answer to their SYN.
    int hanging_connects() const {
        int n = 0;
        char want[8];
        std::snprintf(want, sizeof want, "%04X", port);
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            std::ifstream in(table);
            std::string line, sl, local, remote, state;
            std::getline(in, line);
            while (in >> sl >> local >> remote >> state) {
                if (state == "02" && remote.ends_with(std::string(":") + want)) ++n;
                std::getline(in, line);
            }
        }
        return n;
    }

    std::uint16_t port = 0;

private:
    int fd_;
    std::atomic<bool> stop_{false}, accepting_{true}, paused_{false};
    std::thread accepter_;
    std::vector<std::thread> echoes_;
    std::vector<int> conns_, filler_;

    void accept_loop() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (!accepting_) {
                paused_ = true;
                std::this_thread::sleep_for(20ms);
                continue;
            }
            if (::poll(&p, 1, 50) != 1) {
                std::this_thread::sleep_for(20ms);
                continue;
            }
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            conns_.push_back(c);
            echoes_.emplace_back([c] {
                char buf[256];
                ssize_t n;
                while ((n = ::read(c, buf, sizeof buf)) > 0) {
                    if (::write(c, buf, static_cast<std::size_t>(n)) != n) break;
                }
            });
        }
    }
};

// One byte there and back. A connection stalled behind a hanging channel
// waits for the jump host's connect to give up, minutes away; a busy
// machine answers well within the bound of 30 s.
bool round_trip(int fd) {
    if (::write(fd, "x", 1) != 1) return false;
    pollfd p{fd, POLLIN, 0};
    char c = 0;
    return ::poll(&p, 1, 30000) == 1 && ::read(fd, &c, 1) == 1 && c == 'x';
}

}  // namespace

TEST_F(Ssh, HangingOrRefusedChannelLeavesOtherConnectionsMoving) {
    EchoServer echo;
    auto t = rt::block_on(r, db::ssh::open("127.0.0.1", 2min, settings(SshAuth::Password), echo.port));
    ASSERT_TRUE(t);
    ASSERT_TRUE(*t) << t->error();
    int first = dial((**t)->local_port).first;
    ASSERT_TRUE(round_trip(first));

    // The jump host now waits on its connect for the next channel.
    ASSERT_TRUE(echo.choke());
    int hanging = dial((**t)->local_port).first;
    ASSERT_TRUE(eventually([&] { return echo.hanging_connects() == 1; })) << "the jump host never tried the port";
    ASSERT_TRUE(round_trip(first)) << "the first connection stalled while a channel opened";

    // The jump host refuses the next channel: only that connection closes.
    echo.refuse();
    int refused = dial((**t)->local_port).first;
    pollfd p{refused, POLLIN, 0};
    char c;
    ASSERT_EQ(::poll(&p, 1, 60000), 1);
    EXPECT_EQ(::read(refused, &c, 1), 0);
    EXPECT_TRUE(round_trip(first)) << "the refusal ended another connection";
    EXPECT_TRUE((**t)->open());
    for (int fd : {refused, hanging, first}) ::close(fd);
}

TEST_F(Ssh, SlowJumpHostHoldsUpNoOtherTunnel) {
    SilentServer server;
    auto busy = slow_route(server, 60);

    auto c = connection(settings(SshAuth::Password));
    ASSERT_TRUE(route(c));
    EXPECT_EQ(busy.wait_for(0s), std::future_status::timeout) << "the tunnel waited for the slow jump host";
    EXPECT_EQ(Pg(*c.tunnel_port).select1(), "");
    server.hang_up();
    auto slow_result = busy.get();
    ASSERT_TRUE(slow_result);
    EXPECT_FALSE(*slow_result);
    db::ssh::close(c.id);
}

TEST_F(Ssh, ConcurrentConnectsWithOneKeyOpenOneTunnel) {
    auto c = connection(settings(SshAuth::Password));
    auto routed = [](config::ConnectionConfig copy) -> asio::awaitable<std::expected<std::uint16_t, std::string>> {
        auto got = co_await db::ssh::route(copy);
        if (!got) co_return std::unexpected(got.error());
        co_return *copy.tunnel_port;
    };
    std::vector<std::future<std::expected<std::expected<std::uint16_t, std::string>, std::string>>> all;
    for (int i = 0; i < 4; ++i) all.push_back(rt::spawn_future(r, routed(c)));
    std::optional<std::uint16_t> port;
    for (auto& f : all) {
        auto got = f.get();
        ASSERT_TRUE(got && *got) << (got ? got->error() : got.error());
        if (!port) port = **got;
        EXPECT_EQ(**got, *port);
    }
    EXPECT_EQ(Pg(*port).select1(), "");
    db::ssh::close(c.id);
}
