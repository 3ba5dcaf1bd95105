#include "db/mycnf.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "config.h"
#include "db/credentials_testing.h"

namespace {

using namespace db::mycnf;
using testing_cred::TempHome;

config::ConnectionConfig mysql(std::string option_file = "", config::Driver d = config::Driver::MySql) {
    config::ConnectionConfig c;
    c.driver = d;
    c.mysql_option_file = std::move(option_file);
    return c;
}

Groups parse(std::string_view text) {
    Groups g;
    TempHome t;
    parse_into(text, std::nullopt, g, 0, t.env());
    return g;
}

TEST(MycnfParse, GroupsNamesAndValues) {
    auto g = parse(
        "stray = ignored\n"
        "  [Client]  \n"
        "# comment\n"
        "; comment\n"
        "User_Name = bob\n"
        "password = \"a # b\"\n"
        "host = db # trailing\n"
        "quoted = 'x\\sy'\n"
        "escapes = a\\tb\\nc\\\\d\\qe\\s\n"
        "ends = tail\\\n"
        "flag\n"
        "dup = 1\n"
        "dup = 2\n"
        "nospace=a#b\n"
        "[mysql]\r\n"
        "password=\"\"\n"
        "[client]\n");
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].name, "client");
    const auto& o = g[0].options;
    EXPECT_EQ(o.at("user-name"), "bob");
    EXPECT_EQ(o.at("password"), "a # b");
    EXPECT_EQ(o.at("host"), "db");
    EXPECT_EQ(o.at("quoted"), "x y");
    EXPECT_EQ(o.at("escapes"), "a\tb\nc\\dqe ");
    EXPECT_EQ(o.at("ends"), "tail\\");
    EXPECT_EQ(o.at("flag"), "");
    EXPECT_EQ(o.at("dup"), "2");
    EXPECT_EQ(o.at("nospace"), "a#b");
    EXPECT_EQ(o.count("stray"), 0u);
    EXPECT_EQ(g[1].name, "mysql");
    EXPECT_EQ(g[1].options.at("password"), "");
    EXPECT_EQ(g[2].name, "client");
    EXPECT_TRUE(g[2].options.empty());
}

TEST(MycnfFiles, ChosenOrSystemAndHome) {
    TempHome t;
    auto env = t.env();
    EXPECT_EQ(files(" ~/my.cnf ", env), std::vector<std::filesystem::path>{t.home() / "my.cnf"});
    auto all = files("", env);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0], t.dir / "root/etc/my.cnf");
    EXPECT_EQ(all[3], t.dir / "root/opt/homebrew/etc/my.cnf");
    EXPECT_EQ(all[4], t.home() / ".my.cnf");
    env.home.reset();
    EXPECT_EQ(files("", env).size(), 4u);
}

TEST(MycnfInclude, RelativeIncludesDirsAndLaterOptions) {
    TempHome t;
    t.write("conf/main.cnf",
            "[client]\nuser=a\n!include sub/one.cnf\nport=3307\n!includedir dir\n");
    t.write("conf/sub/one.cnf", "[mysql]\npassword=one\n");
    t.write("conf/dir/b.cnf", "[client]\nhost=from-b\n");
    t.write("conf/dir/a.ini", "[client]\nhost=from-a\n");
    t.write("conf/dir/c.txt", "[client]\nhost=from-c\n");
    t.write("conf/dir/d.cnf", "[client]\nhost=open\n", 0666);  // world-writable: skipped silently
    Groups g;
    ASSERT_TRUE(read_file(t.home() / "conf/main.cnf", g, 0, t.env()));
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0].options.at("user"), "a");
    EXPECT_EQ(g[1].name, "mysql");
    // The option after the include belongs to the group the included file opened.
    EXPECT_EQ(g[1].options.at("port"), "3307");
    EXPECT_EQ(g[2].options.at("host"), "from-a");
    EXPECT_EQ(g[3].options.at("host"), "from-b");
}

TEST(MycnfInclude, ChainStopsAtDepthEight) {
    TempHome t;
    // f0 includes f1, … f9; each opens its own group.
    for (int i = 0; i <= 9; ++i)
        t.write("chain/f" + std::to_string(i) + ".cnf",
                "[g" + std::to_string(i) + "]\nx=1\n!include f" + std::to_string(i + 1) + ".cnf\n");
    Groups g;
    ASSERT_TRUE(read_file(t.home() / "chain/f0.cnf", g, 0, t.env()));
    ASSERT_EQ(g.size(), 9u);  // f0 … f8; the file at depth 8 includes nothing
    EXPECT_EQ(g.back().name, "g8");
}

TEST(MycnfReadFile, WorldWritableAndMissing) {
    TempHome t;
    auto p = t.write(".my.cnf", "[client]\npassword=x\n", 0602);
    Groups g;
    auto r = read_file(p, g, 0, t.env());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "~/.my.cnf is ignored because anyone can change it: chmod 600 ~/.my.cnf");
    EXPECT_TRUE(g.empty());
    EXPECT_EQ(*read_file(t.home() / "none.cnf", g, 0, t.env()), ReadOutcome::NotThere);

    // A FIFO is refused without being opened (which would wait for a writer).
    auto fifo = t.home() / "fifo.cnf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    r = read_file(fifo, g, 0, t.env());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "~/fifo.cnf is ignored because it is not a regular file");
}

TEST(MycnfOptionFile, GroupOrderAndFileOrder) {
    TempHome t;
    t.write(t.dir / "root/etc/my.cnf", "[client]\npassword=etc\nuser=etcuser\nport=3310\n", 0644);
    t.write(".my.cnf", "[mysql]\npassword=home-mysql\n[client]\npassword=home-client\nhost=h\nport=bad\n", 0600);
    auto r = option_file(mysql(), t.env());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->password, "home-mysql");
    EXPECT_EQ(r->label, "~/.my.cnf [mysql]");
    EXPECT_EQ(r->user, "etcuser");
    EXPECT_EQ(r->host, "h");
    EXPECT_EQ(r->port, 3310);  // an invalid port leaves the earlier one
}

TEST(MycnfOptionFile, MariaDbGroups) {
    TempHome t;
    t.write("m.cnf", "[client-mariadb]\npassword=maria\n");
    auto maria = option_file(mysql("~/m.cnf", config::Driver::MariaDb), t.env());
    ASSERT_TRUE(maria);
    EXPECT_EQ(maria->password, "maria");
    auto my = option_file(mysql("~/m.cnf"), t.env());
    ASSERT_FALSE(my);
    EXPECT_EQ(my.error(), "~/m.cnf has no password in a [client], [mysql] group");
    t.write("e.cnf", "[client]\nuser=x\n");
    EXPECT_EQ(option_file(mysql("~/e.cnf", config::Driver::MariaDb), t.env()).error(),
              "~/e.cnf has no password in a [client], [client-server], [client-mariadb], [mysql] group");
}

TEST(MycnfOptionFile, Failures) {
    TempHome t;
    auto env = t.env();
    EXPECT_EQ(option_file(mysql(), env).error(), "~/.my.cnf (or the system option files) doesn't exist");
    EXPECT_EQ(option_file(mysql("~/x.cnf"), env).error(), "~/x.cnf doesn't exist");

    // A world-writable home file with a password and a safe system file without one.
    t.write(".my.cnf", "[client]\npassword=unsafe\n", 0666);
    t.write(t.dir / "root/etc/my.cnf", "[client]\nuser=u\n", 0644);
    EXPECT_EQ(option_file(mysql(), env).error(),
              "~/.my.cnf is ignored because anyone can change it: chmod 600 ~/.my.cnf");
    // Once the system file has a password, it is used and the error is dropped.
    t.write(t.dir / "root/etc/my.cnf", "[client]\npassword=safe\n", 0644);
    auto r = option_file(mysql(), env);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->password, "safe");
}

// Writes a login-path file as the MySQL configuration tool does: a key,
// then one AES-128-ECB record per line, padded to whole blocks.
std::string login_file(std::string_view plain_text, const unsigned char material[20]) {
    unsigned char key[16] = {};
    for (int i = 0; i < 20; ++i) key[i % 16] ^= material[i];
    std::string out(4, '\0');
    out.append(reinterpret_cast<const char*>(material), 20);
    std::string_view rest = plain_text;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string line(rest.substr(0, nl == std::string_view::npos ? rest.size() : nl + 1));
        rest.remove_prefix(line.size());
        std::string cipher(line.size() + 16, '\0');
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr);
        int n = 0, tail = 0;
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &n,
                          reinterpret_cast<const unsigned char*>(line.data()), static_cast<int>(line.size()));
        EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(cipher.data()) + n, &tail);
        EVP_CIPHER_CTX_free(ctx);
        cipher.resize(static_cast<std::size_t>(n + tail));
        std::uint32_t len = static_cast<std::uint32_t>(cipher.size());
        for (int i = 0; i < 4; ++i) out += static_cast<char>((len >> (8 * i)) & 0xff);
        out += cipher;
    }
    return out;
}

const unsigned char material[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 200, 201, 202, 203};

TEST(MycnfLoginPath, DecryptsAndFinds) {
    TempHome t;
    t.write(".mylogin.cnf", login_file("[client]\nuser = \"root\"\npassword = \"p#w d\"\n[Remote]\nhost = r\n"
                                       "port = 3310\nuser = ru\n[bad]\nport = x\n",
                                       material));
    auto env = t.env();
    auto client = login_path("  ", env);
    ASSERT_TRUE(client) << client.error();
    EXPECT_EQ(client->label, "~/.mylogin.cnf [client]");
    EXPECT_EQ(client->user, "root");
    EXPECT_EQ(client->password, "p#w d");
    EXPECT_FALSE(client->host);

    auto remote = login_path("remote", env);
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->label, "~/.mylogin.cnf [remote]");
    EXPECT_EQ(remote->host, "r");
    EXPECT_EQ(remote->port, 3310);
    EXPECT_FALSE(remote->password);  // no password is no error
    EXPECT_FALSE(login_path("bad", env)->port);

    EXPECT_EQ(login_path(" Nope ", env).error(), "~/.mylogin.cnf has no login path named \"Nope\"");
}

TEST(MycnfLoginPath, FileFromVariableAndFailures) {
    TempHome t;
    auto env = t.env();
    EXPECT_EQ(login_paths(env).error(), "~/.mylogin.cnf doesn't exist");

    (*t.vars)["MYSQL_TEST_LOGIN_FILE"] = (t.dir / "elsewhere.cnf").string();
    t.write(t.dir / "elsewhere.cnf", std::string(23, '\0'));
    EXPECT_EQ(login_paths(env).error(), "~/.mylogin.cnf is too short");

    t.write(t.dir / "elsewhere.cnf", std::string(24, '\0'));
    ASSERT_TRUE(login_paths(env));
    EXPECT_TRUE(login_paths(env)->empty());
    EXPECT_EQ(login_path("", env).error(), "~/.mylogin.cnf has no login path named \"client\"");
    t.write(t.dir / "elsewhere.cnf", std::string(27, '\0'));
    EXPECT_TRUE(login_paths(env)->empty());

    std::string good = login_file("[client]\npassword=x\n", material);
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string zero_len = good.substr(0, 24) + std::string(4, '\0');
    std::string odd_len = good.substr(0, 24) + std::string("\x05\0\0\0", 4) + std::string(5, 'x');
    std::string too_long = good.substr(0, 24) + std::string("\x20\0\0\0", 4) + std::string(16, 'x');
    // A record whose last plain byte is 0: encrypt a full block ending in 0 without padding.
    std::string bad_pad = good.substr(0, 24) + std::string("\x10\0\0\0", 4);
    {
        unsigned char key[16] = {};
        for (int i = 0; i < 20; ++i) key[i % 16] ^= material[i];
        unsigned char block[16] = {'[', 'c', ']', '\n'}, out[32];
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        int n = 0;
        EVP_EncryptUpdate(ctx, out, &n, block, 16);
        EVP_CIPHER_CTX_free(ctx);
        bad_pad.append(reinterpret_cast<char*>(out), 16);
    }
    std::string not_text = login_file("[client]\npassword=\xff\n", material);
    for (const Case& c : {Case{"zero length", zero_len}, Case{"length not a multiple of 16", odd_len},
                          Case{"record past the end", too_long}, Case{"bad padding", bad_pad},
                          Case{"not UTF-8", not_text}}) {
        t.write(t.dir / "elsewhere.cnf", c.bytes);
        auto r = login_paths(env);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), "~/.mylogin.cnf is damaged") << c.what;
    }

    t.vars->clear();
    env.home.reset();
    EXPECT_EQ(login_paths(env).error(), "no home folder");
}

}  // namespace
