// A connect that runs out of time says which setting bounds it and what to
// check, in the words of the connection dialog.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "db/connect.h"
#include "rt/asio.h"

using namespace db;

namespace {

// A port the kernel accepts connections on (into the backlog) while nobody
// ever answers: every client waits for the server's first word.
struct SilentListener {
    int fd = -1;
    std::uint16_t port = 0;
    SilentListener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 16) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
    }
    ~SilentListener() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

TEST(ConnectTimeout, PostgresNamesTheDialogField) {
    SilentListener server;
    ASSERT_NE(server.port, 0);
    config::ConnectionConfig c;
    c.id = "silent";
    c.driver = config::Driver::Postgres;
    c.host = "127.0.0.1";
    c.port = server.port;
    c.user = "u";
    c.password = "p";
    c.database = "d";
    c.ssl_mode = config::SslMode::Disable;
    c.connect_timeout_secs = 1;
    rt::Runtime runtime;
    auto r = rt::block_on(runtime, db::open(c, ""));
    ASSERT_TRUE(r);
    ASSERT_FALSE(*r);
    const auto& e = r->error();
    EXPECT_EQ(e.kind, DbErrorKind::ConnectionLost) << e.message;
    EXPECT_NE(e.message.find("Connect timeout (1 s, Advanced page)"), std::string::npos) << e.message;
    EXPECT_NE(e.message.find("check the host and port"), std::string::npos) << e.message;
}
