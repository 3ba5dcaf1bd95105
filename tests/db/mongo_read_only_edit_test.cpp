// Grid edits on a read-only MongoDB connection: the server has no read-only
// mode, so the documents' cells give the read-only reason and a Submit that
// gets through anyway is refused before any update reaches the server.
#include <gtest/gtest.h>

#include "config.h"
#include "db/connect.h"
#include "db/edit.h"
#include "db/mongo.h"
#include "db/run.h"
#include "db/session.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/ungated.h"

using namespace db;

namespace {

TEST(MongoReadOnlyEdits, SubmitIsRefusedAndTheDocumentKept) {
    rt::Runtime runtime;
    peers::Peer mg = peers::get("mongo");
    config::ConnectionConfig c;
    c.id = "mg_ro";
    c.driver = config::Driver::MongoDb;
    c.host = mg["host"];
    c.port = static_cast<std::uint16_t>(mg.port());
    c.ssl_mode = config::SslMode::Disable;
    c.auth = config::AuthSource::NoPassword;
    const std::string database = "q_read_only_edits";
    auto open = [&](bool read_only) {
        c.read_only = read_only;
        auto r = rt::block_on(runtime, db::connect(c, database));
        if (!r) throw std::runtime_error(r.error());
        if (!*r) throw std::runtime_error(r->error().message);
        return std::make_shared<Session>(std::move(**r));
    };
    auto run = [&](const SessionHandle& s, std::string text) {
        auto r = rt::block_on(runtime, db::run_query_editable(s, text, 100));
        if (!r) throw std::runtime_error(r.error());
        if (!*r) throw std::runtime_error(text + ": " + r->error().message);
        return std::move(**r);
    };
    auto rw = open(false);
    run(rw, "db.dropDatabase()");
    run(rw, "db.docs.insertOne({_id: 1, name: 'a'})");
    auto ro = open(true);

    auto found = run(ro, "db.docs.find({})");
    ASSERT_TRUE(found.result);
    ASSERT_FALSE(found.result->edit.empty());
    for (const auto& e : found.result->edit)
        EXPECT_EQ(std::get<std::string>(e), edit::kReadOnlyReason);

    // The statement the grid writes for an edited field.
    const std::vector<std::string> update = {"db.getCollection(\"docs\").updateOne({name: 'a'}, {$set: {name: 'b'}})"};
    auto saved = rt::block_on(runtime, db::run_statements(ro, update, true));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, std::unexpected(std::string(edit::kReadOnlyRefusal)));
    auto* m = std::get_if<Session::Mongo>(&ro->engine);
    ASSERT_TRUE(m && m->s);
    auto direct = rt::block_on(runtime, mongo::apply_updates(*m->s, ungated_writes(update)));
    ASSERT_TRUE(direct);
    EXPECT_EQ(*direct, std::unexpected(std::string(edit::kReadOnlyRefusal)));

    auto kept = run(rw, "db.docs.find({name: 'a'})");
    ASSERT_TRUE(kept.result);
    EXPECT_EQ(kept.result->row_count(), 1u);
    // Writable, the same statement saves.
    auto writes = rt::block_on(runtime, db::run_statements(rw, update, true));
    ASSERT_TRUE(writes && *writes) << (writes ? writes->error() : writes.error());
    EXPECT_EQ(**writes, 1u);
    run(rw, "db.dropDatabase()");
}

}  // namespace
