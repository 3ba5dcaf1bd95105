// known_hosts: learning, changed keys with their line, hashed entries,
// letter case, markers, and the refusal texts.
#include "db/known_hosts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "db/ssh_files.h"
#include "support/peers.h"

namespace kh = db::known_hosts;
namespace fs = std::filesystem;

namespace {

using ssh_files::slurp;
using ssh_files::spit;

std::string pub_of(const std::string& pub_path) { return ssh_files::pub_line(pub_path); }

kh::Key key_of(const std::string& type_and_b64) {
    auto b64 = type_and_b64.substr(type_and_b64.find(' ') + 1);
    auto k = kh::Key::from_base64(b64);
    EXPECT_TRUE(k) << type_and_b64;
    return k.value_or(kh::Key{});
}

// Real keys of three kinds from the test SSH server's set-up.
struct Keys {
    std::string host, other_ed, rsa;
    Keys() {
        auto p = peers::get("sshd");
        host = pub_of(p["host_key_pub"]);
        other_ed = pub_of(p["key_ed25519"] + ".pub");
        rsa = pub_of(p["key_rsa"] + ".pub");
    }
};

}  // namespace

TEST(KnownHosts, HostText) {
    EXPECT_EQ(kh::host_text("db.example.com", 22), "db.example.com");
    EXPECT_EQ(kh::host_text("db.example.com", 2222), "[db.example.com]:2222");
    EXPECT_EQ(kh::host_text("DB.Example.COM", 22), "db.example.com");
}

TEST(KnownHosts, Base64RoundTrip) {
    for (const std::string& s : std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)}) {
        auto enc = kh::base64_encode(s);
        auto dec = kh::base64_decode(enc);
        ASSERT_TRUE(dec) << enc;
        EXPECT_EQ(*dec, s);
    }
    EXPECT_FALSE(kh::base64_decode("ab$d"));
    EXPECT_FALSE(kh::base64_decode("ab=d"));
}

TEST(KnownHosts, FingerprintMatchesOpenSsh) {
    auto p = peers::get("sshd");
    Keys k;
    EXPECT_EQ(key_of(k.host).fingerprint(), p["host_key_sha256"]);
    EXPECT_EQ(key_of(k.host).type(), "ssh-ed25519");
    EXPECT_EQ(key_of(k.rsa).type(), "ssh-rsa");
}

TEST(KnownHosts, LearnsIntoNewFolderAndFile) {
    peers::TempDir t;
    Keys k;
    auto file = t / "sub" / ".ssh" / "known_hosts";
    EXPECT_EQ(kh::check_server_key(file, "Jump.Example", 2222, key_of(k.host)), std::nullopt);
    EXPECT_EQ(slurp(file), "\n[jump.example]:2222 " + k.host + "\n");
    // Now known: nothing more is written.
    EXPECT_EQ(kh::check_server_key(file, "jump.example", 2222, key_of(k.host)), std::nullopt);
    EXPECT_EQ(kh::check_server_key(file, "jump.example", 22, key_of(k.host)), std::nullopt);
    EXPECT_EQ(slurp(file), "\n[jump.example]:2222 " + k.host + "\njump.example " + k.host + "\n");
}

TEST(KnownHosts, AddsMissingLineFeedBeforeLearning) {
    peers::TempDir t;
    Keys k;
    auto file = t / "known_hosts";
    spit(file, "other.example " + k.rsa);
    EXPECT_EQ(kh::check_server_key(file, "new.example", 22, key_of(k.host)), std::nullopt);
    EXPECT_EQ(slurp(file), "other.example " + k.rsa + "\nnew.example " + k.host + "\n");
}

TEST(KnownHosts, Lookups) {
    Keys k;
    std::string hashed_for_h;
    {
        // A hashed entry as OpenSSH writes it.
        peers::TempDir t;
        auto f = t / "kh";
        spit(f, "h.example " + k.host + "\n");
        std::string cmd = "ssh-keygen -q -H -f '" + f.string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::istringstream in(slurp(f));
        std::getline(in, hashed_for_h);
        ASSERT_TRUE(hashed_for_h.starts_with("|1|")) << hashed_for_h;
        hashed_for_h = hashed_for_h.substr(0, hashed_for_h.find(' '));
    }
    struct Case {
        std::string name, file, host;
        std::uint16_t port;
        kh::Verdict verdict;
        std::size_t line;
    };
    const std::vector<Case> cases = {
        {"plain match", "h.example " + k.host + "\n", "h.example", 22, kh::Verdict::Known, 1},
        {"letter case differs", "H.Example " + k.host + "\n", "h.EXAMPLE", 22, kh::Verdict::Known, 1},
        {"pattern list", "a.example,h.example,b " + k.host + " comment\n", "h.example", 22, kh::Verdict::Known, 1},
        {"hashed", hashed_for_h + " " + k.host + "\n", "h.example", 22, kh::Verdict::Known, 1},
        {"hashed, typed in capitals", hashed_for_h + " " + k.host + "\n", "H.EXAMPLE", 22, kh::Verdict::Known, 1},
        {"hashed, changed key", "#x\n" + hashed_for_h + " " + k.other_ed + "\n", "h.example", 22,
         kh::Verdict::Changed, 2},
        {"changed after two comments", "# one\n# two\nh.example " + k.other_ed + "\n", "h.example", 22,
         kh::Verdict::Changed, 3},
        {"later contradicting line wins", "h.example " + k.host + "\n\nh.example " + k.other_ed + "\n", "h.example", 22,
         kh::Verdict::Changed, 3},
        {"only another key type on file", "x.example " + k.host + "\nh.example " + k.rsa + "\n", "h.example", 22,
         kh::Verdict::Changed, 2},
        {"another type beside the known key", "h.example " + k.rsa + "\nh.example " + k.host + "\n", "h.example", 22,
         kh::Verdict::Known, 2},
        {"bracketed port 22 is another host", "[h.example]:22 " + k.other_ed + "\n", "h.example", 22, kh::Verdict::New, 0},
        {"plain entry is port 22 only", "h.example " + k.other_ed + "\n", "h.example", 2222, kh::Verdict::New, 0},
        {"other host", "g.example " + k.other_ed + "\n", "h.example", 22, kh::Verdict::New, 0},
        {"short line passed over", "h.example\nh.example ssh-ed25519\n", "h.example", 22, kh::Verdict::New, 0},
        {"revoked key", "@revoked h.example " + k.host + "\nh.example " + k.host + "\n", "h.example", 22,
         kh::Verdict::Revoked, 1},
        {"revoked other key", "@revoked h.example " + k.other_ed + "\nh.example " + k.host + "\n", "h.example", 22,
         kh::Verdict::Known, 2},
        {"cert authority is no host key", "@cert-authority h.example " + k.other_ed + "\n", "h.example", 22,
         kh::Verdict::New, 0},
        {"bad key on a matching line", "h.example ssh-ed25519 !!!\n", "h.example", 22, kh::Verdict::Failed, 1},
        {"bad key on another host's line", "g.example ssh-ed25519 !!!\n", "h.example", 22, kh::Verdict::New, 0},
        {"bad hashed salt passed over", "|1|%%%|abc " + k.other_ed + "\n", "h.example", 22, kh::Verdict::New, 0},
        {"not UTF-8", "g.example \xff\xfe\n", "h.example", 22, kh::Verdict::Failed, 1},
    };
    peers::TempDir t;
    for (const auto& c : cases) {
        auto f = t / "known_hosts";
        spit(f, c.file);
        auto r = kh::lookup(f, kh::host_text(c.host, c.port), key_of(k.host));
        EXPECT_EQ(r.verdict, c.verdict) << c.name;
        if (c.verdict != kh::Verdict::New) {
            EXPECT_EQ(r.line, c.line) << c.name;
        }
    }
    EXPECT_EQ(kh::lookup(t / "missing", "h.example", key_of(k.host)).verdict, kh::Verdict::New);
}

TEST(KnownHosts, RefusalTextsAndNoWrite) {
    peers::TempDir t;
    Keys k;
    auto key = key_of(k.host);
    auto file = t / "known_hosts";
    const std::string changed = "# a\n# b\n[jump]:2222 " + k.other_ed + "\n";
    spit(file, changed);
    auto msg = kh::check_server_key(file, "Jump", 2222, key);
    ASSERT_TRUE(msg);
    EXPECT_EQ(*msg, "SSH: Jump's host key has changed (now " + key.fingerprint() + "); it doesn't match line 3 of " +
                        file.string() + ". If the server was rebuilt, remove that line and try again.");
    EXPECT_EQ(slurp(file), changed);

    // A new key type for a known host reads the same.
    spit(file, "[jump]:2222 " + k.rsa + "\n");
    msg = kh::check_server_key(file, "jump", 2222, key);
    ASSERT_TRUE(msg);
    EXPECT_NE(msg->find("host key has changed"), std::string::npos);
    EXPECT_NE(msg->find("line 1 of " + file.string()), std::string::npos);
    EXPECT_EQ(slurp(file), "[jump]:2222 " + k.rsa + "\n");

    spit(file, "@revoked jump " + k.host + "\n");
    msg = kh::check_server_key(file, "jump", 22, key);
    ASSERT_TRUE(msg);
    EXPECT_EQ(*msg, "SSH: jump's host key (" + key.fingerprint() + ") is revoked by line 1 of " + file.string());

    spit(file, "jump ssh-ed25519 AAAA\n");
    msg = kh::check_server_key(file, "jump", 22, key);
    ASSERT_TRUE(msg);
    EXPECT_TRUE(msg->starts_with("SSH: couldn't check jump's host key: ")) << *msg;
}

TEST(KnownHosts, UnwritableFileStillTrustsNewKey) {
    peers::TempDir t;
    Keys k;
    // A plain file where the folder should be: nothing can be read or
    // recorded, and the key is taken all the same.
    spit(t / "ssh", "not a folder");
    auto file = t / "ssh" / "known_hosts";
    EXPECT_FALSE(kh::record(file, "h", key_of(k.host)));
    EXPECT_EQ(kh::check_server_key(file, "h", 22, key_of(k.host)), std::nullopt);
}
