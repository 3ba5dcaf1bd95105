// MongoDB sessions against the harness's MongoDB-wire server, with every
// command the driver sends recorded through command monitoring; the
// server-free helpers as tables.
#include "db/mongo.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "config.h"
#include "db/mongo_driver.h"
#include "db/run.h"
#include "db/session.h"
#include "mql/parse.h"
#include "mql/value.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/wait.h"
#include "support/ungated.h"

using namespace db;
using namespace std::chrono_literals;
using mql::bson::Doc;

namespace {

std::vector<mql::parse::Expr> exprs(std::string_view text) {
    // Parses "f(args…)" and returns the call's arguments.
    mql::parse::Parser p(text);
    auto e = p.expr();
    EXPECT_TRUE(e.has_value()) << text;
    auto* call = e->as<mql::parse::Call>();
    EXPECT_TRUE(call) << text;
    return call->args;
}

Doc doc(std::string_view shell) {
    auto v = mql::value::parse(shell);
    EXPECT_TRUE(v.has_value()) << shell << ": " << (v ? "" : v.error());
    return v->doc();
}

std::string shell(const Doc& d) { return mql::value::render_doc(d); }
// Expected shell text in the program's own spelling.
std::string norm(std::string_view text) { return shell(doc(text)); }

bson_error_t error_of(std::uint32_t domain, std::uint32_t code, const char* message) {
    bson_error_t e{};
    e.domain = domain;
    e.code = code;
    bson_strncpy(e.message, message, sizeof e.message);
    return e;
}

TEST(MongoHelpers, ErrorsByCategory) {
    struct Case {
        std::uint32_t domain, code;
        const char* message;
        std::string text;
        DbErrorKind kind;
    } cases[] = {
        {MONGOC_ERROR_SERVER, 11601, "operation was interrupted", "operation was interrupted (Interrupted, code 11601)",
         DbErrorKind::Cancelled},
        {MONGOC_ERROR_SERVER, 50, "time limit", "time limit (MaxTimeMSExpired, code 50)", DbErrorKind::Cancelled},
        {MONGOC_ERROR_SERVER, 13, "not allowed", "not allowed (Unauthorized, code 13)", DbErrorKind::Authentication},
        {MONGOC_ERROR_SERVER, 18, "bad login", "bad login (AuthenticationFailed, code 18)", DbErrorKind::Authentication},
        {MONGOC_ERROR_SERVER, 26, "ns not found", "ns not found (NamespaceNotFound, code 26)", DbErrorKind::Sql},
        {MONGOC_ERROR_CLIENT, MONGOC_ERROR_CLIENT_AUTHENTICATE, "SCRAM failed", "Authentication failed: SCRAM failed",
         DbErrorKind::Authentication},
        {MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_NAME_RESOLUTION, "no such host", "no such host", DbErrorKind::ConnectionLost},
        {MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_SOCKET, "reset", "Connection error: reset", DbErrorKind::ConnectionLost},
        {MONGOC_ERROR_SERVER_SELECTION, MONGOC_ERROR_SERVER_SELECTION_FAILURE, "No suitable servers\r\nmore detail",
         "Couldn't reach the server: No suitable servers", DbErrorKind::ConnectionLost},
        {MONGOC_ERROR_WRITE_CONCERN, 64, "waiting for replication", "Write concern: waiting for replication (code 64)",
         DbErrorKind::Sql},
        {MONGOC_ERROR_COMMAND, MONGOC_ERROR_COMMAND_INVALID_ARG, "bad option", "bad option", DbErrorKind::Sql},
    };
    for (const auto& c : cases) {
        auto e = mongo::err(error_of(c.domain, c.code, c.message));
        EXPECT_EQ(e.message, c.text);
        EXPECT_EQ(e.kind, c.kind) << c.text;
    }
    // The reply's own code name wins.
    Doc reply = doc("{ok: 0, codeName: \"SomethingNew\"}");
    EXPECT_EQ(mongo::err(error_of(MONGOC_ERROR_SERVER, 999, "m"), reply.get()).message, "m (SomethingNew, code 999)");
}

TEST(MongoHelpers, ArgumentReaders) {
    auto args = exprs("f({a: 1}, \"x\", [{b: 2}, 3], {$match: {}}, 5, {$sort: {}})");
    EXPECT_EQ(shell(*mongo::arg_doc(args, 0, "the filter")), norm("{a: 1}"));
    EXPECT_TRUE(mongo::arg_doc(args, 9, "the filter")->empty());
    EXPECT_EQ(mongo::arg_doc(args, 1, "the filter").error().message, "Expected the filter to be a document ({…})");
    EXPECT_EQ(mongo::arg_docs(args, 2, "the pipeline").error().message, "Expected the pipeline to be documents");
    auto stages = mongo::arg_docs(args, 3, "the pipeline");
    ASSERT_TRUE(stages);
    EXPECT_EQ(stages->size(), 1u);  // the number ends the stages
    EXPECT_EQ(mongo::arg_docs(args, 0, "the documents").error().message, "Expected the documents as an array ([…])");
    EXPECT_FALSE(*mongo::arg_value(args, 9));
    auto bad = exprs("f(ObjectId(\"zz\"))");
    EXPECT_EQ(mongo::arg_doc(bad, 0, "the filter").error().kind, DbErrorKind::Sql);
}

TEST(MongoHelpers, WriteRepliesIndexesAndNames) {
    EXPECT_TRUE(mongo::check_write(doc("{ok: 1, n: 1, writeErrors: []}")));
    EXPECT_EQ(mongo::check_write(doc("{writeErrors: [{code: 11000}]}")).error().message, "The write failed (code 11000)");
    EXPECT_EQ(mongo::check_write(doc("{writeErrors: [{code: 2.0, errmsg: \"dup\"}]}")).error().message, "dup (code 2)");
    EXPECT_EQ(mongo::check_write(doc("{writeConcernError: {code: 64}}")).error().message, "Write concern: not satisfied");

    EXPECT_EQ(mongo::index_name(doc("{a: 1, \"b.c\": -1}")), "a_1_b.c_-1");
    EXPECT_EQ(mongo::index_name(doc("{body: \"text\", x: 1.5}")), "body_text_x_1");
    EXPECT_EQ(mongo::index_statement("orders", doc("{v: 2, key: {_id: 1}, name: \"_id_\"}")),
              "db.orders.createIndex({\"_id\": 1}, {\"name\": \"_id_\"})");

    using S = std::vector<std::pair<std::string, std::uint16_t>>;
    EXPECT_EQ(mongo::server_list("h1:27018,,h2:", 27017), (S{{"h1", 27018}, {"h2:", 27017}}));
    EXPECT_EQ(mongo::server_list(" h1:99999 , h2:+5 ", 1), (S{{"h1:99999", 1}, {"h2", 5}}));
    EXPECT_EQ(mongo::user_databases({"admin", "app", "config", "local"}, "local"),
              (std::vector<std::string>{"app", "local"}));

    std::vector<Doc> sampled{doc("{_id: ObjectId(\"65a1b2c3d4e5f60718293a4b\"), n: 1}"), doc("{n: \"x\"}")};
    auto cols = mongo::collection_columns(sampled);
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[0].data_type, "objectId");
    EXPECT_TRUE(cols[0].primary_key && cols[0].not_null);
    EXPECT_EQ(cols[1].data_type, "int | string");
    EXPECT_FALSE(cols[1].primary_key);
    EXPECT_EQ(mongo::copy_indexes({doc("{name: \"_id_\"}"), doc("{name: \"a_1\"}"), doc("{key: {b: 1}}")}).size(), 2u);
    EXPECT_EQ(shell(mongo::key_document({"a", "b"})), norm("{a: 1, b: 1}"));

    config::ConnectionConfig c;
    c.database = " sales ";
    EXPECT_EQ(mongo::default_database(c), "sales");
    c.database.clear();
    c.mongo_uri = "mongodb://h/app?tls=true";
    EXPECT_EQ(mongo::default_database(c), "app");
    c.mongo_uri = "mongodb://h/?tls=true";
    EXPECT_EQ(mongo::default_database(c), "test");
}

TEST(MongoHelpers, ShowCredentialsIsNotARead) {
    auto read = [](std::string_view text) { return mql::command::is_read(mql::command::commands(text)->at(0)); };
    EXPECT_TRUE(read("db.runCommand({usersInfo: 1})"));
    EXPECT_FALSE(read("db.runCommand({usersInfo: 1, showCredentials: true})"));
    EXPECT_FALSE(read("db.runCommand({validate: \"c\", repair: true})"));
}

TEST(MongoHelpers, PasswordTakenOutOfTheConnectionString) {
    struct Case {
        std::string uri, left;
        std::optional<std::string> password;
    } cases[] = {
        {"mongodb://app:s3cret@db1:27017,db2/shop?tls=true", "mongodb://app@db1:27017,db2/shop?tls=true", "s3cret"},
        {" mongodb+srv://app:p%40ss%3Aw@cluster.example.net/", " mongodb+srv://app@cluster.example.net/", "p@ss:w"},
        // The user information ends at the authority's last "@".
        {"mongodb://app:a@b@h/?authSource=x@y", "mongodb://app@h/?authSource=x@y", "a@b"},
        {"mongodb://app@h/", "mongodb://app@h/", std::nullopt},
        {"mongodb://h:27017/?x=a:b@c", "mongodb://h:27017/?x=a:b@c", std::nullopt},
        {"postgresql://u:p@h/", "postgresql://u:p@h/", std::nullopt},
    };
    for (auto& c : cases) {
        std::string uri = c.uri;
        EXPECT_EQ(mongo::take_password(uri), c.password) << c.uri;
        EXPECT_EQ(uri, c.left) << c.uri;
    }
}

// openssl s_server with a certificate for wrong.example that a CA of its own
// signed; what reaches it through TLS ends up in its log.
struct WrongHostServer {
    peers::TempDir dir;
    pid_t pid = -1;
    int input = -1;  // s_server stops at the end of its input: kept open
    std::uint16_t port = 0;

    WrongHostServer() {
        std::ofstream(dir / "san.cnf") << "subjectAltName=DNS:wrong.example\n";
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        std::string cmd = "cd '" + dir.path().string() + "' && openssl req -x509" + ec +
                          " -days 2 -subj /CN=TestCA -keyout ca.key -out ca.pem 2>/dev/null && openssl req" + ec +
                          " -subj /CN=wrong.example -keyout srv.key -out srv.csr 2>/dev/null && openssl x509 -req "
                          "-in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile san.cnf -out srv.pem "
                          "2>/dev/null";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl could not make the certificates");
        port = free_port();
        const std::string log = (dir / "server.log").string(), cert = (dir / "srv.pem").string(),
                          key = (dir / "srv.key").string(), accept = "127.0.0.1:" + std::to_string(port);
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        pid = ::fork();
        if (pid == 0) {
            int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fds[0], 0);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execlp("openssl", "openssl", "s_server", "-quiet", "-accept", accept.c_str(), "-cert", cert.c_str(),
                     "-key", key.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[0]);
        input = fds[1];
        test_wait::within_a_minute([&] { return answers(); });
        if (!answers()) throw std::runtime_error("openssl s_server did not start: " + log_text());
    }
    ~WrongHostServer() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (input >= 0) ::close(input);
    }
    static std::uint16_t free_port() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        ::close(fd);
        return ntohs(a.sin_port);
    }
    bool answers() const {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    }
    std::string log_text() const {
        std::ifstream in(dir / "server.log");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    std::string ca() const { return (dir / "ca.pem").string(); }
};

// The connection string's own leniency never undoes a verify mode: the
// driver's first words never reach a server whose certificate names
// another host.
TEST(MongoTls, VerifyModesOverruleTheConnectionStringsLeniency) {
    WrongHostServer server;
    rt::Runtime runtime;
    auto attempt = [&](const std::string& option, config::SslMode mode) {
        config::ConnectionConfig c;
        c.driver = config::Driver::MongoDb;
        c.auth = config::AuthSource::NoPassword;
        c.mongo_uri = "mongodb://localhost:" + std::to_string(server.port) + "/?directConnection=true&" + option;
        c.ssl_mode = mode;
        c.ssl_root_cert = server.ca();
        c.connect_timeout_secs = 1;
        auto before = server.log_text().size();
        auto s = rt::block_on(runtime, mongo::open(c, ""));
        EXPECT_TRUE(s && !*s) << option;
        // mongoc's hello names the driver.
        std::this_thread::sleep_for(100ms);
        return server.log_text().substr(before).find("mongoc") != std::string::npos;
    };
    for (const char* option : {"tlsInsecure=true", "tlsAllowInvalidCertificates=true", "tlsAllowInvalidHostnames=true"})
        for (auto mode : {config::SslMode::VerifyCa, config::SslMode::VerifyFull})
            EXPECT_FALSE(attempt(option, mode)) << option << " " << config::to_string(mode);
    // Require accepts any certificate: the hello does arrive (a busy
    // machine may be slow to log it).
    const auto before = server.log_text().size();
    attempt("tls=true", config::SslMode::Require);
    EXPECT_TRUE(test_wait::within_a_minute(
        [&] { return server.log_text().substr(before).find("mongoc") != std::string::npos; }));
}

// ---- against the server ----

struct Sent {
    std::string name, database;
    Doc command;
};

// Every command the driver sends, and an optional pause before one (a
// slow statement as the client sees it).
struct Recorder {
    std::mutex m;
    std::vector<Sent> sent;
    std::function<void(const std::string&)> before;

    static void started(const mongoc_apm_command_started_t* e) {
        auto* self = static_cast<Recorder*>(mongoc_apm_command_started_get_context(e));
        std::string name = mongoc_apm_command_started_get_command_name(e);
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard lk(self->m);
            self->sent.push_back({name, mongoc_apm_command_started_get_database_name(e),
                                  Doc(mongoc_apm_command_started_get_command(e))});
            hook = self->before;
        }
        if (hook) hook(name);
    }
    std::vector<Sent> take() {
        std::lock_guard lk(m);
        auto out = std::move(sent);
        sent.clear();
        return out;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (auto& s : take()) out.push_back(s.name);
        return out;
    }
};

Recorder g_recorder;

class MongoLive : public ::testing::Test {
protected:
    rt::Runtime runtime;
    peers::Peer mg = peers::get("mongo");
    std::string dbname = "q_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());

    static void SetUpTestSuite() {
        mongo::set_pool_hook([](mongoc_client_pool_t* pool) {
            mongoc_apm_callbacks_t* cbs = mongoc_apm_callbacks_new();
            mongoc_apm_set_command_started_cb(cbs, &Recorder::started);
            mongoc_client_pool_set_apm_callbacks(pool, cbs, &g_recorder);
            mongoc_apm_callbacks_destroy(cbs);
        });
    }
    void TearDown() override {
        std::lock_guard lk(g_recorder.m);
        g_recorder.before = nullptr;
    }

    config::ConnectionConfig record(bool read_only = false) {
        config::ConnectionConfig c;
        c.id = "mg";
        c.driver = config::Driver::MongoDb;
        c.host = mg["host"];
        c.port = static_cast<std::uint16_t>(mg.port());
        c.ssl_mode = config::SslMode::Disable;
        c.auth = config::AuthSource::NoPassword;
        c.read_only = read_only;
        return c;
    }
    template <class T>
    T block(asio::awaitable<T> t) {
        auto r = rt::block_on(runtime, std::move(t));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    mongo::MongoSession open(bool read_only = false) {
        auto s = block(mongo::open(record(read_only), dbname));
        if (!s) throw std::runtime_error(s.error().message);
        // Each test starts from an empty database of its own.
        auto fresh = *s;
        fresh.read_only = false;
        ok(fresh, "db.dropDatabase()");
        g_recorder.take();
        return std::move(*s);
    }
    std::expected<QueryOutcome, DbError> run(const mongo::MongoSession& s, std::string text, std::size_t limit = 100) {
        return block(mongo::run_query(s, ungated(std::move(text)), limit));
    }
    QueryOutcome ok(const mongo::MongoSession& s, std::string text, std::size_t limit = 100) {
        auto r = run(s, text, limit);
        if (!r) throw std::runtime_error(text + ": " + r.error().message);
        return std::move(*r);
    }
    // The last recorded command of that name.
    Doc last(std::vector<Sent> sent, std::string_view name) {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->name == name) return it->command;
        ADD_FAILURE() << "no " << name << " was sent";
        return {};
    }
    // The fields of a command that the test cares about, as shell text.
    static std::string fields(const Doc& cmd, std::initializer_list<std::string_view> keys) {
        Doc out;
        for (auto k : keys)
            if (auto v = cmd.get(k)) out.append(k, *v);
        return shell(out);
    }
    void fill_numbers(const mongo::MongoSession& s, int n) {
        std::string docs;
        for (int i = 0; i < n; ++i) docs += (i ? "," : "") + std::string("{n: ") + std::to_string(i) + "}";
        ok(s, "db.items.insertMany([" + docs + "])");
    }
};

// A saved connection string keeps its user but not the password, which
// comes from the connection; a string with a password of its own keeps it,
// and a user typed in the dialog signs in with the dialog's password.
TEST_F(MongoLive, TheConnectionsPasswordSignsInTheStringsUser) {
    const std::string at = mg["host"] + ":" + mg["port"] + "/?directConnection=true&authMechanism=PLAIN&authSource=$external";
    struct Case {
        std::string uri, user;
        std::string signed_in_as, with_password;
    } cases[] = {
        {"mongodb://app@" + at, "", "app", "kept"},
        {"mongodb://app:own@" + at, "", "app", "own"},
        {"mongodb://app@" + at, "typed", "typed", "kept"},
    };
    for (auto& t : cases) {
        auto c = record();
        c.auth = config::AuthSource::Password;
        c.mongo_uri = t.uri;
        c.user = t.user;
        c.password = "kept";
        auto s = block(mongo::open(c, dbname));
        ASSERT_TRUE(s) << t.uri << ": " << s.error().message;
        const char* user = mongoc_uri_get_username(s->client->uri);
        const char* password = mongoc_uri_get_password(s->client->uri);
        EXPECT_EQ(std::string(user ? user : ""), t.signed_in_as) << t.uri;
        EXPECT_EQ(std::string(password ? password : ""), t.with_password) << t.uri;
    }
}

TEST_F(MongoLive, FindAsksForOneMoreThanTheLimitAndChainsShapeTheCommand) {
    auto s = open();
    fill_numbers(s, 250);
    g_recorder.take();

    auto out = ok(s, "db.items.find()", 100);
    ASSERT_TRUE(out.result);
    EXPECT_EQ(out.result->row_count(), 100u);
    EXPECT_TRUE(out.result->more);
    EXPECT_EQ(fields(last(g_recorder.take(), "find"), {"find", "filter", "limit"}), norm("{find: \"items\", filter: {}, limit: NumberLong(101)}"));
    EXPECT_EQ(out.messages, (std::vector<std::string>{"db.items.find(): 100 document(s)"}));

    out = ok(s, "db.items.find({n: {$gte: 10}}, {n: 1}).sort({n: -1}).skip(-4).limit(-3).hint(\"_id_\").comment(\"c\").maxTimeMS(900).batchSize(7).pretty()", 100);
    EXPECT_EQ(out.result->row_count(), 3u);
    EXPECT_FALSE(out.result->more);
    EXPECT_EQ(fields(last(g_recorder.take(), "find"), {"filter", "projection", "sort", "skip", "limit", "hint", "comment", "maxTimeMS", "batchSize"}), norm("{filter: {n: {$gte: 10}}, projection: {n: 1}, sort: {n: -1}, skip: NumberLong(0), limit: NumberLong(3), hint: \"_id_\", comment: \"c\", "
              "maxTimeMS: NumberLong(900), batchSize: NumberLong(7)}"));

    out = ok(s, "db.items.find().limit(500)", 100);
    EXPECT_EQ(out.result->row_count(), 100u);
    EXPECT_TRUE(out.result->more);
    EXPECT_EQ(fields(last(g_recorder.take(), "find"), {"limit"}), norm("{limit: NumberLong(101)}"));

    out = ok(s, "db.items.find().limit(0)", 100);
    EXPECT_TRUE(out.result->more);
    EXPECT_EQ(fields(last(g_recorder.take(), "find"), {"limit"}), norm("{}"));

    out = ok(s, "db.items.findOne()");
    EXPECT_EQ(out.result->row_count(), 1u);
    EXPECT_EQ(fields(last(g_recorder.take(), "find"), {"limit"}), norm("{limit: NumberLong(1)}"));

    // A count ends the chain: skip and limit don't apply, later calls are never read.
    out = ok(s, "db.items.find({n: {$lt: 50}}).sort({n: 1}).limit(3).count().nonsense()");
    EXPECT_EQ(out.result->cell(0, 0), "50");

    struct Refusal {
        const char* text;
        const char* message;
    } refusals[] = {
        {"db.items.find().bogus()", "Unsupported cursor method .bogus()"},
        {"db.items.find().skip(\"x\")", ".skip() needs a number"},
        {"db.items.find().hint(5)", ".hint() needs an index name or keys"},
        {"db.items.find().collation({strength: 2})", "The collation: locale is missing"},
        {"db.items.aggregate([], {hint: 5})", "hint needs an index name or keys"},
        {"db.items.distinct(5)", "distinct() needs the field name as a string"},
        {"db.items.Find()", "Unknown or unsupported collection method Find()"},
        {"db.fooBar()", "Unknown or unsupported database method db.fooBar()"},
        {"show Dbs", "Unknown: show Dbs (try show dbs, show collections, show users)"},
        {"db.items.bulkWrite([])", "bulkWrite isn't supported yet: run the inserts, updates and deletes one by one"},
        {"db.items.insertMany([])", "There's no document to insert"},
        {"db.items.updateOne({}, {a: 1})", "The update needs operators such as {$set: {…}}; to replace the whole document use replaceOne"},
        {"db.items.replaceOne({}, {$set: {a: 1}})", "A replacement document can't use update operators ($set, …): use updateOne"},
        {"db.items.findOneAndUpdate({})", "Expected the update as a document or pipeline"},
        {"db.runCommand(5)", "runCommand() needs a command document"},
        {"db.createCollection(5)", "createCollection() needs the name"},
        {"db.createView(\"v\")", "createView() needs the view's name, the source collection and a pipeline"},
        {"db.items.renameCollection()", "renameCollection() needs the new name"},
        // Options that would replace the command's own fields.
        {"db.items.deleteMany({n: 1}, {q: {}})", "The options can't set \"q\": the statement sets that field itself"},
        {"db.items.insertOne({a: 1}, {insert: \"other\"})", "The options can't set \"insert\": the statement sets that field itself"},
        {"db.items.createIndex({a: 1}, {key: {b: 1}})", "The options can't set \"key\": the statement sets that field itself"},
        {"", "There's nothing to run"},
        {" ; ", "There's nothing to run"},
    };
    g_recorder.take();
    for (const auto& r : refusals) {
        auto out = run(s, r.text);
        ASSERT_FALSE(out) << r.text;
        EXPECT_EQ(out.error().message, r.message) << r.text;
        EXPECT_EQ(out.error().kind, DbErrorKind::Sql) << r.text;
    }
    // None of them reached the server.
    for (auto& sent : g_recorder.take()) ADD_FAILURE() << "sent " << sent.name;
}

TEST_F(MongoLive, ReadsOtherThanFind) {
    auto s = open();
    ok(s, "db.items.insertMany([{k: \"a\", n: 1}, {k: \"b\", n: 2}, {k: \"a\", n: 3}])");
    ok(s, "db.items.createIndex({k: 1, n: -1})");
    g_recorder.take();

    auto out = ok(s, "db.items.aggregate({$match: {k: \"a\"}}, {$sort: {n: 1}})");
    EXPECT_EQ(out.result->row_count(), 2u);
    EXPECT_EQ(fields(last(g_recorder.take(), "aggregate"), {"pipeline"}), norm("{pipeline: [{$match: {k: \"a\"}}, {$sort: {n: 1}}]}"));
    EXPECT_EQ(std::get<std::string>(out.result->cell_target(0, 0)), "documents from an aggregation can't be written back");

    out = ok(s, "db.items.distinct(\"k\")", 1);
    EXPECT_EQ(out.result->columns, (std::vector<std::string>{"k"}));
    EXPECT_EQ(out.result->row_count(), 1u);
    EXPECT_TRUE(out.result->more);

    EXPECT_EQ(ok(s, "db.items.countDocuments({k: \"a\"})").result->cell(0, 0), "2");
    EXPECT_EQ(ok(s, "db.items.estimatedDocumentCount()").result->cell(0, 0), "3");
    EXPECT_EQ(ok(s, "db.items.getIndexKeys()").result->row_count(), 2u);
    EXPECT_EQ(ok(s, "db.items.getName()").result->cell(0, 0), "items");
    EXPECT_EQ(ok(s, "db.items.isCapped()").result->cell(0, 0), "false");
    g_recorder.take();

    // The server here has no explain: what is sent is what counts.
    (void)run(s, "db.items.find({k: \"a\"}).sort({n: 1}).explain(true)");
    EXPECT_EQ(fields(last(g_recorder.take(), "explain"), {"explain", "verbosity", "$db"}), norm("{explain: {find: \"items\", filter: {k: \"a\"}, sort: {n: 1}}, verbosity: \"allPlansExecution\", "
              "$db: \"" + dbname + "\"}"));
    (void)run(s, "db.items.findOne().explain(\"executionStats\")");
    EXPECT_EQ(fields(last(g_recorder.take(), "explain"), {"explain", "verbosity"}), norm("{explain: {find: \"items\", filter: {}, limit: NumberLong(1)}, verbosity: \"executionStats\"}"));
}

TEST_F(MongoLive, WritesSendOneCommandEach) {
    auto s = open();
    auto out = ok(s, "db.items.insertOne({a: 1})");
    auto sent = last(g_recorder.take(), "insert");
    auto docs = sent.get("documents")->doc().get("0")->doc();
    std::string written = shell(docs);
    EXPECT_TRUE(written.starts_with("{\"_id\": ObjectId(")) << written;
    EXPECT_TRUE(written.ends_with(", \"a\": 1}")) << written;
    EXPECT_EQ(out.messages, (std::vector<std::string>{"db.items.insertOne(): inserted 1 document"}));

    out = ok(s, "db.items.insertMany({_id: 7, a: 2})");
    EXPECT_EQ(shell(last(g_recorder.take(), "insert").get("documents")->doc()), norm("{0: {_id: 7, a: 2}}"));
    EXPECT_EQ(out.messages[0], "db.items.insertMany(): inserted 1 documents");

    ok(s, "db.items.insertMany([{a: 3}, {a: 3}, {a: 4}])");
    out = ok(s, "db.items.update({a: 3}, {$set: {b: 1}}, {multi: true, upsert: false})");
    EXPECT_EQ(fields(last(g_recorder.take(), "update"), {"updates"}), norm("{updates: [{q: {a: 3}, u: {$set: {b: 1}}, multi: true, upsert: false}]}"));
    EXPECT_EQ(out.messages[0], "db.items.update(): matched 2, modified 2, upserted 0");

    out = ok(s, "db.items.updateOne({a: 99}, {$set: {b: 2}}, {upsert: true})");
    EXPECT_EQ(out.messages[0], "db.items.updateOne(): matched 0, modified 0, upserted 1");
    EXPECT_EQ(out.result->columns.back(), "upsertedId");

    // This server can't run pipeline updates; the command is what counts.
    (void)run(s, "db.items.updateMany({a: 4}, [{$set: {c: 1}}])");
    EXPECT_EQ(fields(last(g_recorder.take(), "update"), {"updates"}), norm("{updates: [{q: {a: 4}, u: [{$set: {c: 1}}], multi: true}]}"));

    out = ok(s, "db.items.remove({a: 3}, {justOne: true})");
    EXPECT_EQ(fields(last(g_recorder.take(), "delete"), {"deletes"}), norm("{deletes: [{q: {a: 3}, limit: 1}]}"));
    EXPECT_EQ(out.messages[0], "db.items.remove(): deleted 1");

    out = ok(s, "db.items.findOneAndUpdate({a: 4}, {$set: {c: 2}}, {returnDocument: \"after\", projection: {c: 1}})");
    EXPECT_EQ(fields(last(g_recorder.take(), "findAndModify"), {"findAndModify", "query", "update", "fields", "new"}), norm("{findAndModify: \"items\", query: {a: 4}, update: {$set: {c: 2}}, fields: {c: 1}, new: true}"));
    ASSERT_EQ(out.result->row_count(), 1u);
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<const EditTarget>>(out.result->cell_target(0, 1)));
    out = ok(s, "db.items.findOneAndDelete({a: 404})");
    EXPECT_EQ(out.result->row_count(), 0u);

    EXPECT_EQ(ok(s, "db.items.createIndex({a: 1, b: -1})").messages[0], "Created index a_1_b_-1");
    EXPECT_EQ(ok(s, "db.items.createIndexes([{c: 1}, {d: 1}], {sparse: true})").messages[0], "Created indexes c_1, d_1");
    EXPECT_EQ(fields(last(g_recorder.take(), "createIndexes"), {"indexes"}), norm("{indexes: [{sparse: true, name: \"c_1\", key: {c: 1}}, {sparse: true, name: \"d_1\", key: {d: 1}}]}"));
    EXPECT_EQ(ok(s, "db.items.dropIndexes()").messages[0], "Dropped the index on items");
    EXPECT_EQ(fields(last(g_recorder.take(), "dropIndexes"), {"index"}), norm("{index: \"*\"}"));

    EXPECT_EQ(ok(s, "db.items.renameCollection(\"things\", true)").messages[0], "Renamed items to things");
    auto rename = g_recorder.take();
    EXPECT_EQ(fields(last(rename, "renameCollection"), {"renameCollection", "to", "dropTarget", "$db"}), norm("{renameCollection: \"" + dbname + ".items\", to: \"" + dbname + ".things\", dropTarget: true, $db: \"admin\"}"));
    EXPECT_EQ(ok(s, "db.things.drop()").messages[0], "Dropped things");
    EXPECT_EQ(ok(s, "db.things.drop()").messages[0], "things doesn't exist");

    EXPECT_EQ(ok(s, "db.createCollection(\"logs\", {capped: true, size: 4096})").messages[0], "Created collection logs");
    EXPECT_EQ(fields(last(g_recorder.take(), "create"), {"create", "capped", "size", "$db"}), norm("{create: \"logs\", capped: true, size: 4096, $db: \"" + dbname + "\"}"));
}

TEST_F(MongoLive, DatabaseMethodsShowWordsAndUse) {
    auto s = open();
    ok(s, "db.b.insertOne({x: 1}); db.a.insertOne({x: 2})");
    auto out = ok(s, "db.getCollectionNames()");
    EXPECT_EQ(out.result->columns, (std::vector<std::string>{"name"}));
    ASSERT_EQ(out.result->row_count(), 2u);
    EXPECT_EQ(out.result->cell(0, 0), "a");
    EXPECT_EQ(ok(s, "show collections").result->row_count(), 2u);
    out = ok(s, "show dbs");
    EXPECT_EQ(std::get<std::string>(out.result->cell_target(0, 0)), "databases are listed, not edited");
    EXPECT_EQ(out.messages[0].substr(0, 10), "show dbs: ");
    g_recorder.take();
    ok(s, "db.runCommand(\"ping\")");
    EXPECT_EQ(fields(last(g_recorder.take(), "ping"), {"ping", "$db"}), norm("{ping: 1, $db: \"" + dbname + "\"}"));
    ok(s, "db.adminCommand({listDatabases: 1})");
    EXPECT_EQ(last(g_recorder.take(), "listDatabases").get("$db")->string(), "admin");
    ok(s, "db.isMaster()");
    EXPECT_EQ(g_recorder.names().back(), "hello");
    EXPECT_EQ(ok(s, "db.getName()").result->cell(0, 0), dbname);

    // A use switches the rest of the text only; the documents of another
    // database can't be written back.
    out = ok(s, "use other; db.a.find()");
    EXPECT_EQ(out.messages[0], "switched to db other (for the rest of this script; pick the database in the toolbar to keep it)");
    EXPECT_EQ(last(g_recorder.take(), "find").get("$db")->string(), "other");
    out = ok(s, "use other\ndb.getSiblingDB(\"" + dbname + "\").a.find()");
    EXPECT_EQ(std::get<std::string>(out.result->cell_target(0, 0)), "the documents are in another database than the console's");
    out = ok(s, "use " + dbname + "\ndb.a.find()");
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<const EditTarget>>(out.result->cell_target(0, 1)));
    g_recorder.take();
    out = ok(s, "printjson({a: 1})");
    EXPECT_EQ(out.result->columns, (std::vector<std::string>{"value"}));
    EXPECT_TRUE(g_recorder.take().empty());

    // Two finds: the grid gets the second; both lines stay.
    out = ok(s, "db.a.find(); db.b.find()");
    EXPECT_EQ(out.messages.size(), 2u);
    EXPECT_EQ(out.result->cell(0, 1), "1");

    // The second of three fails: only its error, with the prefix.
    auto bad = run(s, "db.a.find()\ndb.a.bogus()\ndb.a.find()");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "Statement 2 (db.a.bogus()): Unknown or unsupported collection method bogus()");
}

TEST_F(MongoLive, ReadOnlyConnectionRefusesBeforeAnythingRuns) {
    auto s = open(true);
    g_recorder.take();
    auto out = run(s, "db.a.find()\ndb.a.insertOne({x: 1})");
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, "db.a.insertOne() would change data, and this connection is read-only");
    EXPECT_EQ(out.error().kind, DbErrorKind::Sql);
    auto ins = block(mongo::insert_documents(s, dbname, "a", {}));
    EXPECT_EQ(ins.error(), "This connection is read-only");
    EXPECT_TRUE(g_recorder.take().empty());
}

// A server that doesn't answer the kill doesn't hold Cancel up: the run
// ends while the kill waits, and the kill's outcome comes with a later run.
TEST_F(MongoLive, CancelEndsTheRunWhileTheKillWaitsForTheServer) {
    auto s = open();
    ok(s, "db.a.insertOne({x: 1})");
    struct Held {
        std::atomic<bool> find_in{false}, kill_in{false}, go{false};
    };
    auto held = std::make_shared<Held>();
    {
        std::lock_guard lk(g_recorder.m);
        g_recorder.before = [held](const std::string& name) {
            if (name == "find") held->find_in = true;
            else if (name == "killSessions") held->kill_in = true;
            else return;
            test_wait::within_a_minute([&] { return held->go.load(); });
        };
    }
    auto cancel = s.cancel;
    std::thread canceller([cancel, held] {
        test_wait::within_a_minute([&] { return held->find_in.load(); });
        cancel->fire();
    });
    auto out = run(s, "db.a.find()");
    canceller.join();
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, DbErrorKind::Cancelled);
    EXPECT_FALSE(held->go) << "the run waited for the kill's answer";
    // Not the kill's outcome, which isn't known yet: a later run tells it.
    EXPECT_EQ(out.error().message,
              "The statement was cancelled; the server is asked to stop it, and the next run here says whether it did");
    ASSERT_TRUE(test_wait::within_a_minute([&] { return held->kill_in.load(); }));
    held->go = true;
    {
        std::lock_guard lk(g_recorder.m);
        g_recorder.before = nullptr;
    }
    std::vector<std::string> notices;
    ASSERT_TRUE(test_wait::within_a_minute([&] {
        auto r = run(s, "db.a.find()");
        if (r) notices = r->notices;
        return !notices.empty();
    }));
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(MongoLive, CancelStopsTheRunAndKillsTheStatementsSession) {
    auto s = open();
    ok(s, "db.a.insertOne({x: 1})");
    g_recorder.take();
    // The first find stands for a long statement: it is held in the driver
    // until the test lets it go (or a minute has passed).
    struct Held {
        std::atomic<bool> in{false}, go{false}, done{false};
    };
    auto find = std::make_shared<Held>();
    {
        std::lock_guard lk(g_recorder.m);
        g_recorder.before = [find](const std::string& name) {
            if (name != "find") return;
            find->in = true;
            test_wait::within_a_minute([&] { return find->go.load(); });
            find->done = true;
        };
    }
    auto cancel = s.cancel;
    std::thread canceller([cancel, find] {
        test_wait::within_a_minute([&] { return find->in.load(); });
        cancel->fire();
    });
    auto out = run(s, "db.a.countDocuments()\ndb.a.find()\ndb.a.insertOne({y: 2})");
    canceller.join();
    EXPECT_FALSE(find->done) << "Cancel waited for the statement";
    find->go = true;
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, DbErrorKind::Cancelled);
    EXPECT_TRUE(out.error().message.starts_with("Statement 2 (db.a.find()): The statement was cancelled")) << out.error().message;
    ASSERT_TRUE(test_wait::within_a_minute([&] { return find->done.load(); }));
    // The kill goes on after the run: sent by now or soon.
    std::vector<std::string> names;
    ASSERT_TRUE(test_wait::within_a_minute([&] {
        for (auto& n : g_recorder.names()) names.push_back(n);
        return std::find(names.begin(), names.end(), "killSessions") != names.end();
    }));
    EXPECT_EQ(std::find(names.begin(), names.end(), "insert"), names.end()) << "a statement after Cancel ran";
    // The run ended without the kill's answer; this server can't kill
    // sessions, so the next run says the statement may finish.
    EXPECT_NE(out.error().message.find("the next run here says whether it did"), std::string::npos)
        << out.error().message;
    std::vector<std::string> notices;
    ASSERT_TRUE(test_wait::within_a_minute([&] {
        auto r = run(s, "db.a.find()");
        if (r) notices = r->notices;
        return !notices.empty();
    }));
    EXPECT_NE(notices.front().find("may still finish"), std::string::npos) << notices.front();
    g_recorder.take();

    // A Cancel between two statements still stops the later ones.
    {
        std::lock_guard lk(g_recorder.m);
        g_recorder.before = [cancel](const std::string& name) {
            if (name == "aggregate") cancel->fire();  // countDocuments is an aggregate
        };
    }
    out = run(s, "db.a.countDocuments()\ndb.a.insertOne({z: 3})");
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, DbErrorKind::Cancelled);
    names = g_recorder.names();
    EXPECT_EQ(std::find(names.begin(), names.end(), "insert"), names.end());
    {
        std::lock_guard lk(g_recorder.m);
        g_recorder.before = nullptr;
    }
    // A Cancel between runs has no effect on the next one.
    cancel->fire();
    EXPECT_TRUE(run(s, "db.a.find()"));
}

TEST_F(MongoLive, EditsAreCheckedFirstAndReportWhatWasApplied) {
    auto s = open();
    ok(s, "db.a.insertMany([{k: 1, v: 1}, {k: 2, v: 1}, {k: 3, v: 3}])");
    g_recorder.take();
    auto upd = [](std::string f, std::string u) { return "db.getCollection(\"a\").updateOne(" + f + ", " + u + ")"; };

    auto r = block(
        mongo::apply_updates(s, ungated_writes({upd("{k: 1}", "{$set: {w: 1}}"), upd("{v: 1}", "{$set: {w: 2}}")})));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), not_one_row(2, upd("{v: 1}", "{$set: {w: 2}}")));
    auto names = g_recorder.names();
    EXPECT_EQ(std::find(names.begin(), names.end(), "update"), names.end()) << "an update was sent before the check";

    EXPECT_EQ(block(mongo::apply_updates(s, ungated_writes({"db.a.find({})"}))).error(),
              "Not an update: db.a.find({})");
    EXPECT_EQ(*block(mongo::apply_updates(s, ungated_writes({}))), 0u);

    // The third edit no longer matches once the second is in.
    r = block(mongo::apply_updates(s, ungated_writes({upd("{k: 1}", "{$set: {w: 1}}"), upd("{k: 3}", "{$set: {v: 5}}"),
                                                      upd("{k: 3, v: 3}", "{$set: {w: 1}}")})));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("2 earlier edit(s) of this list were already saved"), std::string::npos) << r.error();
    EXPECT_EQ(ok(s, "db.a.find({w: 1})").result->row_count(), 1u);

    auto n = block(
        mongo::apply_updates(s, ungated_writes({upd("{k: 3}", "{$set: {v: 4}}"), upd("{k: 1}", "{$set: {w: 1}}")})));
    EXPECT_EQ(*n, 1u) << "an edit that changes nothing adds 0";
}

TEST_F(MongoLive, SessionCoreAndCatalogCalls) {
    auto s = open();
    ok(s, "db.b.insertOne({n: 1}); db.a.insertOne({n: \"x\"}); db.createView(\"c\", \"a\", [])");
    auto cols = block(mongo::collections(s, dbname));
    ASSERT_TRUE(cols);
    ASSERT_EQ(cols->size(), 3u);
    EXPECT_EQ((*cols)[0].name + (*cols)[1].name + (*cols)[2].name, "abc");
    EXPECT_EQ(block(mongo::sample(s, dbname, "a"))->size(), 1u);
    EXPECT_EQ(block(mongo::indexes(s, dbname, "a"))->size(), 1u);
    EXPECT_TRUE(block(mongo::insert_documents(s, dbname, "a", {doc("{n: 2}")})));
    EXPECT_TRUE(block(mongo::server_version(s)));

    // Through the session core.
    auto handle = std::make_shared<Session>(Session(Session::Mongo{std::make_shared<mongo::MongoSession>(std::move(s))}));
    auto out = block(db::run_query(handle, "db.a.countDocuments()", 10));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->result->cell(0, 0), "2");
    auto dry = block(db::dry_run(handle, {"db.a.find()"}, 10));
    EXPECT_EQ(dry.error().message, "Dry Run isn't available for MongoDB");
    EXPECT_TRUE(handle->is_live());
    EXPECT_TRUE(block(handle->cancel_handle().cancel()));
}

TEST_F(MongoLive, OpenFailures) {
    auto c = record();
    c.port = 1;
    c.connect_timeout_secs = 0;
    auto r = block(mongo::open(c, ""));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, DbErrorKind::ConnectionLost);
    EXPECT_TRUE(r.error().message.starts_with("Couldn't reach the server: ")) << r.error().message;
    c = record();
    c.mongo_uri = "mongodb://h:notaport";
    r = block(mongo::open(c, ""));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("The connection string: ")) << r.error().message;
    // The session's database: argument, then setting, then the URI's, then test.
    c = record();
    c.database = " sales ";
    EXPECT_EQ(block(mongo::open(c, ""))->database, "sales");
    EXPECT_EQ(block(mongo::open(c, "given"))->database, "given");
    c.database.clear();
    EXPECT_EQ(block(mongo::open(c, ""))->database, "test");
}

}  // namespace
