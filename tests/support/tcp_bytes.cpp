// Kept apart from Asio, whose headers bring the C library's smaller tcp_info.
#include "tcp_bytes.h"

#include <arpa/inet.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>

namespace peers {

std::optional<std::uint64_t> tcp_bytes_received(int port) {
    std::optional<std::uint64_t> total;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int fd = std::atoi(e.path().filename().c_str());
        sockaddr_storage a{};
        socklen_t n = sizeof a;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) continue;
        int p = a.ss_family == AF_INET    ? ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port)
                : a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                                          : -1;
        tcp_info info{};
        socklen_t len = sizeof info;
        if (p != port || getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) continue;
        total = total.value_or(0) + info.tcpi_bytes_received;
    }
    return total;
}

}  // namespace peers
