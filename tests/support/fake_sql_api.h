#pragma once
// A stand-in for the Snowflake SQL API: an HTTP/1.1 responder on 127.0.0.1
// that answers each request from the test's script and records every
// request it gets. Before the script it keeps the service's own rules:
// - a POST to the API whose Content-Type is not application/json is
//   refused (415);
// - a multi-statement submission (MULTI_STATEMENT_COUNT other than "1")
//   without a warehouse is refused, as the user has no default warehouse;
// - a submission without async=true that is still running (answered 202)
//   gets its answer only after `sync_wait` (the service's 45 seconds), so
//   until then its handle is unknown.
//
//   fake::SqlApi api;
//   api.script({{202, R"({"statementHandle":"h1","statementStatusUrl":"/api/v2/statements/h1"})"},
//               {200, R"({"data":[["1"]]})"}});
//   cfg.host = api.base();           // "http://127.0.0.1:<port>"
//   ... api.requests()[0].body ...
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fake {

struct Reply {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};  // before the answer is written
    std::string content_type = "application/json";
    bool gzip = false;  // sent compressed, with Content-Encoding: gzip
};

struct Recorded {
    std::string method;
    std::string target;  // path and query, as sent
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string header(const std::string& lower_name) const;
};

class SqlApi {
public:
    using Handler = std::function<Reply(const Recorded&)>;

    SqlApi();
    ~SqlApi();
    SqlApi(const SqlApi&) = delete;
    SqlApi& operator=(const SqlApi&) = delete;

    // Replies in order, one per request; once used up, 404.
    void script(std::vector<Reply> replies);
    // Or an answer computed from each request (replaces the script).
    void on(Handler handler);
    // A statement that runs until a cancel for `handle` arrives: polls answer
    // 202 until then and the cancelled error after it.
    void hold_until_cancelled(std::string handle);
    void set_sync_wait(std::chrono::milliseconds d);

    std::string base() const;
    int port() const { return port_; }
    std::vector<Recorded> requests() const;
    void forget();  // drops the requests recorded so far
    // Waits until at least n requests arrived; false on time-out.
    bool wait_for(std::size_t n, std::chrono::milliseconds timeout = std::chrono::minutes(1)) const;

private:
    void accept_loop();
    void serve(int fd);
    Reply answer(const Recorded& r);

    int listen_fd_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<Reply> script_;
    std::size_t next_ = 0;
    Handler handler_;
    std::chrono::milliseconds sync_wait_{2000};
    std::vector<Recorded> seen_;
    std::vector<int> clients_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace fake
