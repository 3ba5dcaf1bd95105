// The keychain's reads and writes for the application. The Secret Service
// may hold a call until the user answers its unlock prompt (on a fresh
// machine, the prompt that creates the keyring), so no call runs on the
// user-interface thread: each is a job on the blocking pool that answers
// through a message. The jobs run one at a time in the order they were
// asked for, so a later save of the same item is the one that stays.
#include <deque>
#include <mutex>

#include "app/app.h"
#include "db/keychain.h"
#include "rt/runtime.h"

namespace app {

struct KeychainJobs {
    std::mutex m;
    std::deque<std::function<void()>> jobs;
    bool draining = false;
};

namespace {

bool is_file(config::Driver d) { return d == config::Driver::Sqlite || d == config::Driver::DuckDb; }

bool keychain_password(const config::ConnectionConfig& c) {
    return c.password.empty() && !is_file(c.driver) &&
           !(c.driver == config::Driver::Snowflake && c.snowflake_auth == config::SnowflakeAuth::ConnectionsToml) &&
           c.auth == config::AuthSource::Password;
}

// Whether the one-time lookup has anything to read for this record.
bool reads_anything(const config::ConnectionConfig& c) {
    bool ssh = c.ssh.enabled && db::keychain::is_tunnel_driver(c.driver) && c.ssh.save_secret;
    if (keychain_password(c) || (c.password.empty() && is_file(c.driver)))
        return ssh || (c.save_password && !is_file(c.driver));
    if (c.ssh.enabled && c.ssh.secret.empty() && !c.ssh_secret_loaded) return ssh;
    return false;
}

// The one-time lookup itself, on a copy of the record.
void look_up(config::ConnectionConfig& c, db::keychain::Keychain& kc) {
    if (keychain_password(c) || (c.password.empty() && is_file(c.driver))) {
        db::keychain::load_password(c, kc);
        return;
    }
    // The tunnel's saved secret is needed whatever the database password's
    // source is.
    config::ConnectionConfig probe = c;
    probe.save_password = false;
    db::keychain::load_password(probe, kc);
    c.ssh.secret = std::move(probe.ssh.secret);
    c.ssh_secret_loaded = probe.ssh_secret_loaded;
    wipe(probe.password);
}

}  // namespace

void QuilvaneApp::keychain_job(std::function<void()> job) {
    if (!keychain_jobs) keychain_jobs = std::make_shared<KeychainJobs>();
    auto q = keychain_jobs;
    std::lock_guard lock(q->m);
    q->jobs.push_back(std::move(job));
    if (q->draining) return;
    q->draining = true;
    // Every queued job runs, also while the program quits: a save must not be lost.
    bool posted = runtime_->post_blocking([q] {
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard lock(q->m);
                if (q->jobs.empty()) {
                    q->draining = false;
                    return;
                }
                next = std::move(q->jobs.front());
                q->jobs.pop_front();
            }
            try {
                next();
            } catch (...) {
                // A job reports its own outcome; a fault must not stop the others.
            }
        }
    });
    if (!posted) {
        q->jobs.clear();
        q->draining = false;
    }
}

bool QuilvaneApp::ensure_password(Host& h, std::function<void()> then) {
    if (h.password_looked_up) return true;
    if (!reads_anything(h.config)) {
        h.password_looked_up = true;
        return true;
    }
    const std::string id = h.config.id;
    bool asked = password_waiters.contains(id);
    auto& waiting = password_waiters[id];
    if (then) waiting.push_back(std::move(then));
    if (asked) return false;
    keychain_job([c = h.config, kc = keychain, sender = sender_, ctx = ctx_]() mutable {
        look_up(c, kc ? *kc : db::keychain::system());
        sender.send(msg::SecretsLoaded{c.id, std::move(c.password), c.password_loaded, std::move(c.ssh.secret),
                                       c.ssh_secret_loaded});
        if (ctx) ctx->request_repaint();
    });
    return false;
}

Host* QuilvaneApp::ready_host(std::string_view id, std::function<void()> then) {
    Host* h = find_host(id);
    if (h && !ensure_password(*h, std::move(then))) return nullptr;
    return h;
}

void QuilvaneApp::secrets_loaded(msg::SecretsLoaded& m) {
    Host* h = find_host(m.conn_id);
    // A save or the password prompt may have filled the record meanwhile: theirs stands.
    if (h && !h->password_looked_up) {
        h->password_looked_up = true;
        auto& c = h->config;
        wipe(c.password);
        c.password = std::move(m.password);
        c.password_loaded = m.password_loaded;
        wipe(c.ssh.secret);
        c.ssh.secret = std::move(m.ssh_secret);
        c.ssh_secret_loaded = m.ssh_secret_loaded;
    }
    wipe(m.password);
    wipe(m.ssh_secret);
    auto it = password_waiters.find(m.conn_id);
    if (it == password_waiters.end()) return;
    auto waiting = std::move(it->second);
    password_waiters.erase(it);
    for (auto& then : waiting) then();
}

void QuilvaneApp::store_secrets(config::ConnectionConfig c, bool typed) {
    keychain_job([c = std::move(c), typed, kc = keychain, sender = sender_, ctx = ctx_]() mutable {
        auto r = db::keychain::store_password(c, kc ? *kc : db::keychain::system());
        wipe(c.password);
        wipe(c.ssh.secret);
        sender.send(msg::SecretsStored{r ? Res<void>{} : Res<void>(std::unexpected(std::move(r.error()))), typed});
        if (ctx) ctx->request_repaint();
    });
}

void QuilvaneApp::forget_secrets(config::ConnectionConfig c) {
    keychain_job([c = std::move(c), kc = keychain]() mutable {
        db::keychain::forget_password(c, kc ? *kc : db::keychain::system());
        wipe(c.password);
        wipe(c.ssh.secret);
    });
}

void QuilvaneApp::secrets_stored(msg::SecretsStored& m) {
    // Later than the connect this save started, so the text stays until something else is said.
    if (!m.result)
        status = (m.typed ? "Keychain error: the password wasn't saved: " : "Keychain error: ") + m.result.error();
}

}  // namespace app
