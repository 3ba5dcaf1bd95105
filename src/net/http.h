// A small HTTP client for JSON APIs: libcurl's multi interface driven by
// the runtime's io_context (curl's socket and timer callbacks), so a request
// in flight suspends its task and never holds a worker thread.
#pragma once
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

struct Header {
    std::string name;
    std::string value;
    bool sensitive = false;  // a credential: never logged or shown
};

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<Header> headers;
    std::optional<std::string> body;  // sent as is; POST without one sends an empty body
};

struct Response {
    int status = 0;
    std::string body;
};

// Why a request got no response.
enum class Failure : unsigned char {
    Connect,  // no connection could be made (address, refusal, TLS set-up)
    Lost,     // timed out, or the exchange broke off while sending or reading
    Other,
};

struct Error {
    Failure failure = Failure::Other;
    std::string text;
};

struct ClientOptions {
    std::string user_agent;
    std::chrono::milliseconds connect_timeout{10'000};
};

// Shared by every task of one session; sends from any thread. Transfers run
// on the client's own strand.
class Client {
public:
    static std::expected<std::shared_ptr<Client>, std::string> make(asio::any_io_executor ex, ClientOptions options);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The whole response, whatever its status. A cancelled await drops the
    // transfer.
    asio::awaitable<std::expected<Response, Error>> send(Request request);

    struct Impl;

private:
    explicit Client(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

// "401 Unauthorized": the status code and its standard reason phrase.
std::string status_text(int status);

}  // namespace net
