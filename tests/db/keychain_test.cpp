/*
 * Exercises the rules that decide which secrets of a connection record go into the keychain, and
 * the save, load and forget calls that apply them. A record has up to two items under one service
 * name: the database password under the record's id, and the SSH secret under that id plus ".ssh".
 * Most tests run against an in-memory store made on the spot, so they share no items; the last two
 * go through the Secret Service entry points and depend on process-wide environment variables.
 * Loading also sets flags on the record, and a later save reads them to tell a cleared field from
 * one that was never loaded.
 */
#include "db/keychain.h"
#include "db/keychain_secret.h"

#include <gtest/gtest.h>

#include "config.h"
#include "support/peers.h"

namespace {

using namespace db::keychain;
using config::AuthSource;
using config::Driver;
using config::SshAuth;

// The id is the same on every call, so two records built here address the same keychain account
// unless a test changes the id.
config::ConnectionConfig conn(Driver d = Driver::Postgres) {
    config::ConnectionConfig c;
    c.id = "0b7c8a9e-1111-4222-8333-444455556666";
    c.driver = d;
    c.password = "db-secret";
    return c;
}

// Takes the record by value, so the caller's copy stays without a tunnel. With the default key
// file auth and a filled secret, the result qualifies for both items on a tunnel driver.
config::ConnectionConfig with_ssh(config::ConnectionConfig c, SshAuth auth = SshAuth::KeyFile) {
    c.ssh.enabled = true;
    c.ssh.auth = auth;
    c.ssh.secret = "ssh-secret";
    return c;
}

// True only when the read succeeded and found an item; a read error and an absent item both come
// out as false.
bool has(Keychain& kc, const std::string& account) {
    auto r = kc.read(service_name, account);
    return r && r->has_value();
}

TEST(KeychainRules, WhichItemsAreKept) {
    EXPECT_TRUE(keychain_rule(conn(Driver::Sqlite)));
    auto pgpass = conn();
    pgpass.auth = AuthSource::PgPass;
    EXPECT_FALSE(keychain_rule(pgpass));
    // The auth source that rules out the item for Postgres has no such effect on a file database:
    // DuckDB keeps its item even with Command set.
    auto duck = conn(Driver::DuckDb);
    duck.auth = AuthSource::Command;
    EXPECT_TRUE(keychain_rule(duck));
    auto sf = conn(Driver::Snowflake);
    sf.snowflake_auth = config::SnowflakeAuth::ConnectionsToml;
    EXPECT_FALSE(keychain_rule(sf));
    sf.snowflake_auth = config::SnowflakeAuth::KeyPair;
    EXPECT_TRUE(keychain_rule(sf));

    for (Driver d : {Driver::Postgres, Driver::MySql, Driver::Oracle, Driver::MsSql, Driver::MariaDb, Driver::MongoDb})
        EXPECT_TRUE(is_tunnel_driver(d));
    for (Driver d : {Driver::Sqlite, Driver::Snowflake, Driver::Odbc, Driver::DuckDb}) EXPECT_FALSE(is_tunnel_driver(d));
}

TEST(KeychainStore, SaveThenTurnOffRemoves) {
    Keychain kc(MemoryStore{});
    auto c = conn();
    ASSERT_TRUE(store_password(c, kc));
    EXPECT_EQ(kc.read(service_name, c.id), "db-secret");
    // The password field stays filled, so the removal below comes from the switch alone and not
    // from an empty field.
    c.save_password = false;
    ASSERT_TRUE(store_password(c, kc));
    EXPECT_FALSE(has(kc, c.id));
}

TEST(KeychainStore, ItemsPerSetting) {
    struct Case {
        const char* what;
        config::ConnectionConfig cfg;
        bool db_item;
        bool ssh_item;
    };
    auto pgpass = conn();
    pgpass.auth = AuthSource::PgPass;
    auto sf = conn(Driver::Snowflake);
    sf.snowflake_auth = config::SnowflakeAuth::ConnectionsToml;
    auto agent = with_ssh(conn(), SshAuth::Agent);
    auto command = with_ssh(conn());
    command.ssh.secret_command = "pass show ssh";
    auto blank_command = with_ssh(conn());
    // A command made only of spaces counts as no command, so the typed secret is still stored; the
    // real command above it makes the stored secret unnecessary and its item is removed.
    blank_command.ssh.secret_command = "   ";
    auto no_save = with_ssh(conn());
    no_save.ssh.save_secret = false;
    // Emptied by the user: the fields were loaded, then cleared.
    auto empty_secret = with_ssh(conn());
    empty_secret.ssh.secret.clear();
    // Without this flag an empty secret reads as "not loaded", the save would leave the stale item
    // alone, and the case would find an SSH item where it expects none.
    empty_secret.ssh_secret_loaded = true;
    auto empty_password = conn();
    empty_password.password.clear();
    empty_password.password_loaded = true;
    auto off = with_ssh(conn());
    off.ssh.enabled = false;
    const Case cases[] = {
        {"password", conn(), true, false},
        {"pgpass removes the password", pgpass, false, false},
        {"snowflake connections file", sf, false, false},
        {"key file with passphrase", with_ssh(conn()), true, true},
        {"ssh password", with_ssh(conn(), SshAuth::Password), true, true},
        {"agent", agent, true, false},
        {"secret command", command, true, false},
        {"blank secret command", blank_command, true, true},
        {"ssh secret not saved", no_save, true, false},
        {"empty ssh secret", empty_secret, true, false},
        {"empty password", empty_password, false, false},
        {"tunnel off", off, true, false},
        {"odbc has no tunnel", with_ssh(conn(Driver::Odbc)), true, false},
        {"snowflake has no tunnel", with_ssh(conn(Driver::Snowflake)), true, false},
        {"sqlite keeps its password", conn(Driver::Sqlite), true, false},
    };
    for (const auto& c : cases) {
        // A new store per case is needed because the cases share one id; items left by one would
        // otherwise show up in the next.
        Keychain kc(MemoryStore{});
        // Stale items from an earlier save must go when the conditions no longer hold.
        ASSERT_TRUE(kc.write(service_name, c.cfg.id, "stale"));
        ASSERT_TRUE(kc.write(service_name, c.cfg.id + ".ssh", "stale"));
        ASSERT_TRUE(store_password(c.cfg, kc)) << c.what;
        EXPECT_EQ(has(kc, c.cfg.id), c.db_item) << c.what;
        EXPECT_EQ(has(kc, c.cfg.id + ".ssh"), c.ssh_item) << c.what;
        // Presence alone would also be met by the stale item written above, so the value is
        // compared to show that the save replaced it.
        if (c.ssh_item) EXPECT_EQ(kc.read(service_name, c.cfg.id + ".ssh"), "ssh-secret") << c.what;
    }
}

TEST(KeychainStore, RefusedAccountStopsEverything) {
    Keychain kc(MemoryStore{});
    auto c = conn();
    // The id becomes the account name, and a lone 0xFF byte is never valid UTF-8, so the store has
    // to refuse it.
    c.id = "\xff";
    auto r = store_password(c, kc);
    ASSERT_FALSE(r);
    // The error text may be shown or logged, so it must not carry the password that failed to be
    // saved.
    EXPECT_EQ(r.error().find("db-secret"), std::string::npos);
    EXPECT_FALSE(has(kc, c.id));
}

TEST(KeychainStore, StandInSaysNothingWasKept) {
    // The second member makes the store report itself as one that keeps nothing, so a save with
    // something to keep fails with the fixed text.
    Keychain kc(MemoryStore{{}, true});
    auto c = conn();
    auto r = store_password(c, kc);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), no_secret_service_text);
    // Removing only (nothing to keep) is no error.
    c.save_password = false;
    EXPECT_TRUE(store_password(c, kc));
}

TEST(KeychainLoad, FillsOnlyWhatApplies) {
    Keychain kc(MemoryStore{});
    auto saved = with_ssh(conn());
    ASSERT_TRUE(store_password(saved, kc));

    auto c = saved;
    c.password.clear();
    c.ssh.secret.clear();
    load_password(c, kc);
    EXPECT_EQ(c.password, "db-secret");
    EXPECT_EQ(c.ssh.secret, "ssh-secret");

    // A missing item leaves the field as it was.
    auto other = conn();
    other.id = "other";
    other.password = "typed";
    load_password(other, kc);
    EXPECT_EQ(other.password, "typed");

    // SQLite and DuckDB read nothing.
    Keychain kc2(MemoryStore{});
    auto lite = conn(Driver::Sqlite);
    // Written directly under the account, so the empty password afterwards shows that the load
    // skipped an existing item rather than found none.
    ASSERT_TRUE(kc2.write(service_name, lite.id, "x"));
    lite.password.clear();
    load_password(lite, kc2);
    EXPECT_EQ(lite.password, "");

    // Both items are still in the store and the fields are emptied after the copy, so any read
    // that ignored the save switches would refill them.
    auto off = c;
    off.save_password = false;
    off.ssh.save_secret = false;
    off.password.clear();
    off.ssh.secret.clear();
    load_password(off, kc);
    EXPECT_EQ(off.password, "");
    EXPECT_EQ(off.ssh.secret, "");
}

// A read that failed (a locked keychain, a dismissed prompt) must not turn
// into a deletion on the next save; only a field the user cleared removes.
TEST(KeychainStore, EmptyFieldRemovesOnlyWhatWasLoaded) {
    auto saved = with_ssh(conn());
    struct Case {
        const char* what;
        bool locked;      // the read fails
        bool clear;       // the user empties both fields after the load
        bool items_kept;
    } cases[] = {
        {"failed read, saved untouched", true, false, true},
        {"loaded, then cleared", false, true, false},
        {"loaded, saved untouched", false, false, true},
    };
    for (const auto& c : cases) {
        // The third member is the number of reads that fail. In the locked case the load uses up
        // both, leaving the flags false and the fields empty; the save then touches neither item,
        // and the reads in the checks below work again and find both.
        Keychain kc(MemoryStore{{}, false, c.locked ? 2 : 0});  // both reads of the load fail
        ASSERT_TRUE(store_password(saved, kc)) << c.what;
        auto rec = saved;  // as read from the connections file
        rec.password.clear();
        rec.ssh.secret.clear();
        load_password(rec, kc);
        EXPECT_EQ(rec.password_loaded, !c.locked) << c.what;
        EXPECT_EQ(rec.ssh_secret_loaded, !c.locked) << c.what;
        // Clearing after a successful load leaves empty fields with the flags set, the one
        // combination here that deletes the items.
        if (c.clear) {
            rec.password.clear();
            rec.ssh.secret.clear();
        }
        ASSERT_TRUE(store_password(rec, kc)) << c.what;
        EXPECT_EQ(has(kc, saved.id), c.items_kept) << c.what;
        EXPECT_EQ(has(kc, saved.id + ".ssh"), c.items_kept) << c.what;
        if (c.items_kept) EXPECT_EQ(kc.read(service_name, saved.id), "db-secret") << c.what;
    }

    // A missing item loads as "nothing saved" and leaves the field as it was.
    Keychain kc(MemoryStore{});
    auto typed = conn();
    load_password(typed, kc);
    // The flag records that the read worked, not that it found something, so it is set even with
    // an empty store.
    EXPECT_TRUE(typed.password_loaded);
    EXPECT_EQ(typed.password, "db-secret");
}

TEST(KeychainForget, RemovesBothEvenWhenOneIsMissing) {
    Keychain kc(MemoryStore{});
    auto c = conn();
    // Only the SSH item exists, so removing the absent password item first must not keep the
    // second removal from happening.
    ASSERT_TRUE(kc.write(service_name, c.id + ".ssh", "s"));
    forget_password(c, kc);
    EXPECT_FALSE(has(kc, c.id));
    EXPECT_FALSE(has(kc, c.id + ".ssh"));
    forget_password(c, kc);  // nothing left: still quiet
}

// With no bus to reach, the layer says there is no keychain, and saving
// reports it instead of pretending. Runs before the peer test below, which
// points the bus address at the peer again.
// libsecret's texts name D-Bus object paths; what the user reads never does.
TEST(KeychainSecretService, FailuresReadAsSentences) {
    using db::keychain::secret::readable_error;
    const std::string_view fb = "the keychain refused to save the item";
    struct Case {
        std::string_view raw;
        std::string_view has;
    };
    const Case cases[] = {
        {"No such secret collection at path: /org/freedesktop/secrets/aliases/default", "no default collection"},
        {"Cannot create an item in a locked collection", "locked"},
        {"Object does not exist at path \u201c/org/freedesktop/secrets/collection/login\u201d", ""},
        {"Prompt dismissed", "dismissed"},
        {"", ""},
    };
    for (auto& c : cases) {
        auto text = readable_error(c.raw, fb);
        EXPECT_TRUE(text.starts_with(fb)) << text;
        EXPECT_EQ(text.find("/org/freedesktop"), std::string::npos) << text;
        // An empty phrase means only the prefix and the absence of the object path are checked for
        // that case.
        if (!c.has.empty()) EXPECT_NE(text.find(c.has), std::string::npos) << text;
    }
    // The path is cut out together with the space before it, and what remains of the raw text
    // follows the fallback in parentheses.
    EXPECT_EQ(readable_error("Failed to talk to the daemon: timed out /org/freedesktop/secrets", fb),
              std::string(fb) + " (Failed to talk to the daemon: timed out)");
}

TEST(KeychainSecretService, NoBusMeansStandIn) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quilvane-bus", 1);
    ::unsetenv("DISPLAY");
    auto kc = Keychain::secret_service();
    ASSERT_FALSE(kc);
    EXPECT_FALSE(kc.error().empty());
    // Unlike secret_service(), which returns an error here, this call still hands back a usable
    // keychain object; is_stand_in() is how a caller learns that it keeps nothing.
    auto& fallback = db::keychain::system();
    EXPECT_TRUE(fallback.is_stand_in());
    auto c = conn();
    auto r = store_password(c, fallback);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), no_secret_service_text);
    EXPECT_EQ(r.error().find("db-secret"), std::string::npos);
}

// The real Secret Service of the keyring peer.
TEST(KeychainSecretService, StoreLoadForget) {
    // Must come before the keychain is opened, since the bus address in the environment decides
    // which service is reached.
    peers::export_env(peers::get("keyring"));
    auto kc = Keychain::secret_service();
    ASSERT_TRUE(kc) << kc.error();

    auto c = with_ssh(conn());
    // The process id keeps runs that share one keyring from overwriting each other's items.
    c.id = "secret-service-test-" + std::to_string(::getpid());
    ASSERT_TRUE(store_password(c, *kc));
    EXPECT_EQ(kc->read(service_name, c.id), "db-secret");

    auto loaded = c;
    loaded.password.clear();
    loaded.ssh.secret.clear();
    load_password(loaded, *kc);
    EXPECT_EQ(loaded.password, "db-secret");
    EXPECT_EQ(loaded.ssh.secret, "ssh-secret");

    // Overwrite in place.
    c.password = "changed";
    ASSERT_TRUE(store_password(c, *kc));
    EXPECT_EQ(kc->read(service_name, c.id), "changed");

    // A record read from the file knows nothing of the keychain: saving it
    // with its fields empty keeps both items.
    auto from_file = c;
    // Copied from c, which never went through load_password, so its loaded flags are unset; a copy
    // of the loaded record emptied this way would have both items removed.
    from_file.password.clear();
    from_file.ssh.secret.clear();
    ASSERT_TRUE(store_password(from_file, *kc));
    EXPECT_EQ(kc->read(service_name, c.id), "changed");
    EXPECT_EQ(kc->read(service_name, c.id + ".ssh"), "ssh-secret");

    forget_password(c, *kc);
    EXPECT_FALSE(has(*kc, c.id));
    EXPECT_FALSE(has(*kc, c.id + ".ssh"));
    EXPECT_FALSE(kc->remove(service_name, c.id));
}

}  // namespace
