// known_hosts: learning, changed keys with their line, host patterns and
// hashed entries, letter case, markers, the system-wide file, unreadable
// files, and the refusal texts.
#include "db/known_hosts.h"

#include <gtest/gtest.h>

#include <unistd.h>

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
    const kh::Files files{file, t / "global"};
    EXPECT_EQ(kh::check_server_key(files, "Jump.Example", 2222, key_of(k.host)), std::nullopt);
    // A new file starts with the entry itself, no empty line before it.
    EXPECT_EQ(slurp(file), "[jump.example]:2222 " + k.host + "\n");
    // Now known: nothing more is written.
    EXPECT_EQ(kh::check_server_key(files, "jump.example", 2222, key_of(k.host)), std::nullopt);
    EXPECT_EQ(kh::check_server_key(files, "jump.example", 22, key_of(k.host)), std::nullopt);
    EXPECT_EQ(slurp(file), "[jump.example]:2222 " + k.host + "\njump.example " + k.host + "\n");
}

TEST(KnownHosts, AddsMissingLineFeedBeforeLearning) {
    peers::TempDir t;
    Keys k;
    auto file = t / "known_hosts";
    spit(file, "other.example " + k.rsa);
    EXPECT_EQ(kh::check_server_key({file, {}}, "new.example", 22, key_of(k.host)), std::nullopt);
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
        {"overlong UTF-8", "# ok\ng.example \xc0\xaf\n", "h.example", 22, kh::Verdict::Failed, 2},
        {"overlong three-byte UTF-8", "g.example \xe0\x80\xaf\n", "h.example", 22, kh::Verdict::Failed, 1},
        {"UTF-8 surrogate", "g.example \xed\xa0\x80\n", "h.example", 22, kh::Verdict::Failed, 1},
        {"UTF-8 above U+10FFFF", "g.example \xf4\x90\x80\x80\n", "h.example", 22, kh::Verdict::Failed, 1},
        {"UTF-8 cut short", "g.example \xe2\x82", "h.example", 22, kh::Verdict::Failed, 1},
        {"valid UTF-8 comment", "# caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91\n", "h.example", 22, kh::Verdict::New, 0},
        // Patterns: a wildcard entry holds the key for every host it covers.
        {"wildcard, other key", "*.corp.example " + k.other_ed + "\n", "db.corp.example", 22, kh::Verdict::Changed, 1},
        {"wildcard, same key", "*.corp.example " + k.host + "\n", "db.corp.example", 22, kh::Verdict::Known, 1},
        {"negated host", "*.corp.example,!db.corp.example " + k.other_ed + "\n", "db.corp.example", 22,
         kh::Verdict::New, 0},
        {"bracketed wildcard port", "[*.corp.example]:22?? " + k.other_ed + "\n", "db.corp.example", 2222,
         kh::Verdict::Changed, 1},
    };
    peers::TempDir t;
    for (const auto& c : cases) {
        auto f = t / "known_hosts";
        spit(f, c.file);
        auto r = kh::lookup({f, {}}, kh::host_text(c.host, c.port), key_of(k.host));
        EXPECT_EQ(r.verdict, c.verdict) << c.name;
        if (c.verdict != kh::Verdict::New) {
            EXPECT_EQ(r.line, c.line) << c.name;
        }
    }
    EXPECT_EQ(kh::lookup({t / "missing", t / "missing too"}, "h.example", key_of(k.host)).verdict, kh::Verdict::New);
}

TEST(KnownHosts, HostPatterns) {
    struct Case {
        std::string field, host;
        bool matches;
    };
    // A hashed entry for "h.example", salt "salt" (HMAC-SHA1 as OpenSSH
    // writes it).
    const std::string hashed = "|1|c2FsdA==|biOl4tRaGEu6UqBQ4CKWNdWG8Gg=";
    const std::vector<Case> cases = {
        {"*.corp.example", "db.corp.example", true},
        {"*.corp.example", "corp.example", false},
        {"*.CORP.example", "Db.Corp.Example", true},
        {"db?.corp", "db1.corp", true},
        {"db?.corp", "db12.corp", false},
        {"db*", "db", true},
        {"*", "[db.corp]:2222", true},
        {"*.corp", "[db.corp]:2222", false},
        {"[db.corp]:*", "[db.corp]:2222", true},
        {"[db.corp]:22", "[db.corp]:2222", false},
        {"a.example,,b.example", "b.example", true},
        {"*.corp.example,!db.corp.example", "db.corp.example", false},
        {"!db.corp.example,*.corp.example", "db.corp.example", false},
        {"*.corp.example,!db.corp.example", "web.corp.example", true},
        {"!db.corp.example", "web.corp.example", false},  // a negation alone never matches
        {"*a*b*c", "xaxbxbxc", true},
        {"*a*b*c", "xaxbxbxcx", false},
        {hashed, "h.example", true},
        {hashed, "H.Example", true},
        {hashed, "g.example", false},
        {"x.example," + hashed, "h.example", true},
        {"*.example,!" + hashed, "h.example", false},
    };
    for (const auto& c : cases) EXPECT_EQ(kh::host_matches(c.field, c.host), c.matches) << c.field << " / " << c.host;
}

TEST(KnownHosts, SystemWideFileIsReadNeverWritten) {
    peers::TempDir t;
    Keys k;
    auto key = key_of(k.host);
    auto user = t / "known_hosts", global = t / "ssh_known_hosts";
    struct Case {
        std::string name, user, global;
        std::optional<std::string> refusal;  // the start of the message
    };
    const std::vector<Case> cases = {
        {"known from the system file", "", "jump " + k.host + "\n", std::nullopt},
        {"system file contradicts", "", "# x\njump " + k.other_ed + "\n",
         "SSH: jump's host key has changed (now " + key.fingerprint() + "); it doesn't match line 2 of " +
             global.string() + "."},
        {"contradiction in either file refuses", "jump " + k.host + "\n", "*.example,jump " + k.other_ed + "\n",
         "SSH: jump's host key has changed (now " + key.fingerprint() + "); it doesn't match line 1 of " +
             global.string() + "."},
        {"user file first", "jump " + k.other_ed + "\n", "jump " + k.other_ed + "\n",
         "SSH: jump's host key has changed (now " + key.fingerprint() + "); it doesn't match line 1 of " +
             user.string() + "."},
        {"other type in the system file, key in the user file", "jump " + k.host + "\n", "jump " + k.rsa + "\n",
         std::nullopt},
        {"revoked in the system file", "jump " + k.host + "\n", "@revoked * " + k.host + "\n",
         "SSH: jump's host key (" + key.fingerprint() + ") is revoked by line 1 of " + global.string()},
    };
    for (const auto& c : cases) {
        fs::remove(user);
        if (!c.user.empty()) spit(user, c.user);
        spit(global, c.global);
        auto msg = kh::check_server_key({user, global}, "jump", 22, key);
        ASSERT_EQ(msg.has_value(), c.refusal.has_value()) << c.name << ": " << msg.value_or("(accepted)");
        if (msg) {
            EXPECT_TRUE(msg->starts_with(*c.refusal)) << c.name << ": " << *msg;
        }
        EXPECT_EQ(slurp(global), c.global) << c.name;
        EXPECT_EQ(fs::exists(user), !c.user.empty()) << c.name << ": nothing is learned";
    }
    // Not on file anywhere: learned into the user's file only.
    spit(global, "other " + k.other_ed + "\n");
    fs::remove(user);
    EXPECT_EQ(kh::check_server_key({user, global}, "jump", 22, key), std::nullopt);
    EXPECT_EQ(slurp(user), "jump " + k.host + "\n");
    EXPECT_EQ(slurp(global), "other " + k.other_ed + "\n");
}

TEST(KnownHosts, RefusalTextsAndNoWrite) {
    peers::TempDir t;
    Keys k;
    auto key = key_of(k.host);
    auto file = t / "known_hosts";
    const std::string changed = "# a\n# b\n[jump]:2222 " + k.other_ed + "\n";
    spit(file, changed);
    auto msg = kh::check_server_key({file, {}}, "Jump", 2222, key);
    ASSERT_TRUE(msg);
    EXPECT_EQ(*msg, "SSH: Jump's host key has changed (now " + key.fingerprint() + "); it doesn't match line 3 of " +
                        file.string() + ". If the server was rebuilt, remove that line and try again.");
    EXPECT_EQ(slurp(file), changed);

    // A new key type for a known host reads the same.
    spit(file, "[jump]:2222 " + k.rsa + "\n");
    msg = kh::check_server_key({file, {}}, "jump", 2222, key);
    ASSERT_TRUE(msg);
    EXPECT_NE(msg->find("host key has changed"), std::string::npos);
    EXPECT_NE(msg->find("line 1 of " + file.string()), std::string::npos);
    EXPECT_EQ(slurp(file), "[jump]:2222 " + k.rsa + "\n");

    spit(file, "@revoked jump " + k.host + "\n");
    msg = kh::check_server_key({file, {}}, "jump", 22, key);
    ASSERT_TRUE(msg);
    EXPECT_EQ(*msg, "SSH: jump's host key (" + key.fingerprint() + ") is revoked by line 1 of " + file.string());

    spit(file, "jump ssh-ed25519 AAAA\n");
    msg = kh::check_server_key({file, {}}, "jump", 22, key);
    ASSERT_TRUE(msg);
    EXPECT_TRUE(msg->starts_with("SSH: couldn't check jump's host key: ")) << *msg;
}

TEST(KnownHosts, UnreadableFileRefusesEveryKey) {
    peers::TempDir t;
    Keys k;
    auto key = key_of(k.host);
    // Files that are there but cannot be read: a folder in the file's
    // place, and a plain file where the folder should be. Only a missing
    // file counts as empty.
    fs::create_directories(t / "a folder");
    spit(t / "ssh", "not a folder");
    struct Case {
        std::string name;
        kh::Files files;
        fs::path named;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"user file is a folder", {t / "a folder", {}}, t / "a folder", "Is a directory"},
        {"user folder is a file", {t / "ssh" / "known_hosts", {}}, t / "ssh" / "known_hosts", "Not a directory"},
        {"system file is a folder", {t / "missing", t / "a folder"}, t / "a folder", "Is a directory"},
    };
    for (const auto& c : cases) {
        auto msg = kh::check_server_key(c.files, "h", 22, key);
        ASSERT_TRUE(msg) << c.name << ": the key was trusted";
        EXPECT_EQ(*msg, "SSH: couldn't check h's host key: couldn't read " + c.named.string() + ": " + c.why) << c.name;
    }
    EXPECT_FALSE(fs::exists(t / "missing")) << "nothing is learned after a refusal";
    if (::geteuid() != 0) {
        // A file without read permission (root reads it all the same).
        spit(t / "locked", "h " + k.host + "\n");
        fs::permissions(t / "locked", fs::perms::none);
        auto msg = kh::check_server_key({t / "locked", {}}, "h", 22, key);
        ASSERT_TRUE(msg);
        EXPECT_TRUE(msg->ends_with("couldn't read " + (t / "locked").string() + ": Permission denied")) << *msg;
    }
}
