// The engines' keys in the keyring peer's real Secret Service: loading with
// the move from the older service, and the sync after every settings change.
#include <gtest/gtest.h>

#include <unistd.h>

#include "ai.h"
#include "db/keychain.h"
#include "support/peers.h"

namespace {

using db::keychain::Keychain;

std::optional<std::string> item(Keychain& kc, std::string_view service, const std::string& account) {
    auto r = kc.read(service, account);
    return r ? *r : std::nullopt;
}

ai::AiEngine engine(const std::string& id) {
    auto e = ai::AiEngine::make(ai::Provider::Anthropic);
    e.id = id;
    return e;
}

TEST(AiKeys, LoadMoveAndSyncInTheSecretService) {
    peers::export_env(peers::get("keyring"));
    auto kc = Keychain::secret_service();
    ASSERT_TRUE(kc) << kc.error();
    const std::string run = std::to_string(::getpid()) + "-";
    const std::string a = run + "legacy", b = run + "current", c = run + "none";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();

    ASSERT_TRUE(kc->write(ai::legacy_key_service, a, "sk-legacy-key"));
    ASSERT_TRUE(kc->write(ai::key_service, b, "  sk-current-key "));
    settings::AiSettings s;
    s.engines = {engine(a), engine(b), engine(c)};
    ai::load_keys(s, *kc);
    EXPECT_EQ(s.engines[0].api_key, "sk-legacy-key");
    EXPECT_EQ(s.engines[1].api_key, "  sk-current-key ");  // as stored; sent trimmed
    EXPECT_EQ(s.engines[2].api_key, "");
    EXPECT_EQ(item(*kc, ai::key_service, a), "sk-legacy-key");
    EXPECT_EQ(item(*kc, ai::legacy_key_service, a), std::nullopt);
    // The next start finds it under the new service.
    settings::AiSettings again;
    again.engines = {engine(a)};
    ai::load_keys(again, *kc);
    EXPECT_EQ(again.engines[0].api_key, "sk-legacy-key");

    auto store = ai::KeyStore::make(s.engines);
    // Nothing changed: no item is touched (one removed behind its back stays away).
    ASSERT_TRUE(kc->remove(ai::key_service, b));
    ASSERT_TRUE(store.sync(s.engines, *kc));
    EXPECT_EQ(item(*kc, ai::key_service, b), std::nullopt);

    // Changed, cleared, added; the engine without a key removed.
    const std::string d = run + "added";
    ASSERT_TRUE(kc->write(ai::key_service, c, "stray"));
    s.engines[1].api_key = "sk-changed-key";
    s.engines[0].api_key = "";
    s.engines[2] = engine(d);
    s.engines[2].api_key = "sk-added-key";
    ASSERT_TRUE(store.sync(s.engines, *kc));
    EXPECT_EQ(item(*kc, ai::key_service, a), std::nullopt);
    EXPECT_EQ(item(*kc, ai::key_service, b), "sk-changed-key");
    EXPECT_EQ(item(*kc, ai::key_service, c), std::nullopt);
    EXPECT_EQ(item(*kc, ai::key_service, d), "sk-added-key");
    EXPECT_EQ(store.keys, (std::map<std::string, std::string>{{a, ""}, {b, "sk-changed-key"}, {d, "sk-added-key"}}));

    // Removing the engines deletes their items.
    ASSERT_TRUE(store.sync({}, *kc));
    EXPECT_TRUE(store.keys.empty());
    EXPECT_EQ(item(*kc, ai::key_service, b), std::nullopt);
    EXPECT_EQ(item(*kc, ai::key_service, d), std::nullopt);

    const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    for (const char* key : {"sk-legacy-key", "sk-current-key", "sk-changed-key", "sk-added-key"})
        EXPECT_EQ(log.find(key), std::string::npos) << key;
}

}  // namespace
