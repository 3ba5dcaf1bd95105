#include "support/fake_sql_api.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace fake {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool write_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string gzipped(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

bool is_submission(const Recorded& r) {
    return r.method == "POST" && (r.target == "/api/v2/statements" || r.target.starts_with("/api/v2/statements?"));
}

bool has_query(const std::string& target, const std::string& item) {
    auto q = target.find('?');
    if (q == std::string::npos) return false;
    std::string query = "&" + target.substr(q + 1) + "&";
    return query.find("&" + item + "&") != std::string::npos;
}

// The service's own refusals, checked before the test's script.
std::optional<Reply> refusal(const Recorded& r) {
    const bool json = r.header("content-type").rfind("application/json", 0) == 0;
    if (r.method == "POST" && r.target.starts_with("/api/v2/") && !json)
        return Reply{415, R"({"message":"Unsupported media type: the request body must be application/json"})"};
    if (!is_submission(r)) return std::nullopt;
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    std::string count = "1";
    if (body.is_object() && body.contains("parameters") && body["parameters"].is_object() &&
        body["parameters"].contains("MULTI_STATEMENT_COUNT") && body["parameters"]["MULTI_STATEMENT_COUNT"].is_string())
        count = body["parameters"]["MULTI_STATEMENT_COUNT"].get<std::string>();
    const bool warehouse = body.is_object() && body.contains("warehouse");
    if (count != "1" && !warehouse)
        return Reply{422, R"({"message":"No active warehouse selected in the current session.","sqlState":"57P03"})"};
    return std::nullopt;
}

}  // namespace

std::string Recorded::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

SqlApi::SqlApi() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0)
        throw std::runtime_error("the fake SQL API could not listen");
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::pipe(wake_) != 0) throw std::runtime_error("pipe failed");
    acceptor_ = std::thread([this] { accept_loop(); });
}

SqlApi::~SqlApi() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
    }
    changed_.notify_all();
    char c = 0;
    (void)!::write(wake_[1], &c, 1);
    acceptor_.join();
    for (auto& t : threads_) t.join();
    for (int fd : clients_) ::close(fd);
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void SqlApi::script(std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    script_ = std::move(replies);
    next_ = 0;
    handler_ = nullptr;
}

void SqlApi::on(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void SqlApi::hold_until_cancelled(std::string handle) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    const std::string status = R"({"statementHandle":")" + handle + R"(","statementStatusUrl":"/api/v2/statements/)" +
                               handle + R"("})";
    on([=](const Recorded& r) {
        if (r.method == "POST" && r.target == "/api/v2/statements/" + handle + "/cancel") {
            cancelled->store(true);
            return Reply{200, R"({"message":"Statement canceled successfully.","statementHandle":")" + handle + "\"}"};
        }
        if (cancelled->load()) return Reply{422, R"({"message":"SQL execution canceled","sqlState":"57014"})"};
        return Reply{202, status};
    });
}

void SqlApi::set_sync_wait(std::chrono::milliseconds d) {
    std::lock_guard lock(mutex_);
    sync_wait_ = d;
}

std::string SqlApi::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<Recorded> SqlApi::requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

void SqlApi::forget() {
    std::lock_guard lock(mutex_);
    seen_.clear();
}

bool SqlApi::wait_for(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return seen_.size() >= n; });
}

void SqlApi::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        clients_.push_back(fd);
        threads_.emplace_back([this, fd] { serve(fd); });
    }
}

Reply SqlApi::answer(const Recorded& r) {
    std::lock_guard lock(mutex_);
    seen_.push_back(r);
    changed_.notify_all();
    if (auto refused = refusal(r)) return *refused;
    Reply reply;
    if (handler_) reply = handler_(r);
    else if (next_ < script_.size()) reply = script_[next_++];
    else reply = Reply{404, R"({"message":"the fake SQL API has no reply left"})"};
    if (is_submission(r) && reply.status == 202 && !has_query(r.target, "async=true"))
        reply.delay = std::max(reply.delay, sync_wait_);
    return reply;
}

void SqlApi::serve(int fd) {
    std::string buf;
    char chunk[4096];
    for (;;) {
        std::size_t end;
        while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            buf.append(chunk, static_cast<std::size_t>(n));
        }
        Recorded r;
        std::string head = buf.substr(0, end);
        buf.erase(0, end + 4);
        std::size_t line_end = head.find("\r\n");
        std::string first = head.substr(0, line_end);
        auto sp1 = first.find(' '), sp2 = first.rfind(' ');
        r.method = first.substr(0, sp1);
        r.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
            std::size_t e = head.find("\r\n", pos);
            if (e == std::string::npos) e = head.size();
            std::string line = head.substr(pos, e - pos);
            if (auto colon = line.find(':'); colon != std::string::npos) {
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                r.headers[lower(line.substr(0, colon))] = value;
            }
            pos = e + 2;
        }
        std::size_t length = 0;
        if (auto it = r.headers.find("content-length"); it != r.headers.end()) length = std::stoul(it->second);
        while (buf.size() < length) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            buf.append(chunk, static_cast<std::size_t>(n));
        }
        r.body = buf.substr(0, length);
        buf.erase(0, length);
        Reply reply = answer(r);
        if (reply.delay.count() > 0) {
            std::unique_lock lock(mutex_);
            if (changed_.wait_for(lock, reply.delay, [&] { return stopping_; })) return;
        }
        if (reply.gzip) reply.body = gzipped(reply.body);
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Fake\r\nContent-Type: " + reply.content_type +
                          (reply.gzip ? "\r\nContent-Encoding: gzip" : "") +
                          "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
        if (!write_all(fd, out)) return;
    }
}

}  // namespace fake
