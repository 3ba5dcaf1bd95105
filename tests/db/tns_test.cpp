#include "db/tns.h"

#include <gtest/gtest.h>

#include "config.h"
#include "db/credentials_testing.h"

namespace {

using namespace db::tns;
using testing_cred::TempHome;

const char* sales = R"(
# Sales database
SALES, SALES.WORLD =
  (DESCRIPTION =
    (ADDRESS = (PROTOCOL = TCP)(HOST = db1)(PORT = 1522))
    (CONNECT_DATA = (SERVICE_NAME = orcl))
  )
)";

TEST(TnsParse, MultiNameAlias) {
    auto a = parse(sales);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].first, "SALES");
    EXPECT_EQ(a[1].first, "SALES.WORLD");
    Target want{"db1", 1522, "orcl", false, false};
    EXPECT_EQ(a[0].second, want);
    EXPECT_EQ(a[1].second, want);
}

TEST(TnsParse, Targets) {
    struct Case {
        const char* what;
        const char* text;
        std::optional<Target> target;  // of the first alias; none: no alias
    };
    const Case cases[] = {
        {"tcps in any case, no port",
         "a=(DESCRIPTION=(ADDRESS=(PROTOCOL=tCpS)(HOST=h))(CONNECT_DATA=(SERVICE_NAME=s)))",
         Target{"h", 1521, "s", false, true}},
        {"port of letters", "a=(DESCRIPTION=(ADDRESS=(HOST=h)(PORT=abc))(CONNECT_DATA=(SERVICE_NAME=s)))",
         Target{"h", 1521, "s", false, false}},
        {"port over the range", "a=(DESCRIPTION=(ADDRESS=(HOST=h)(PORT=70000))(CONNECT_DATA=(SERVICE_NAME=s)))",
         Target{"h", 1521, "s", false, false}},
        {"port with plus", "a=(DESCRIPTION=(ADDRESS=(HOST=h)(PORT=+1600))(CONNECT_DATA=(SERVICE_NAME=s)))",
         Target{"h", 1600, "s", false, false}},
        {"sid only", "a=(DESCRIPTION=(ADDRESS=(HOST=h))(CONNECT_DATA=(SID=ORCL)))", Target{"h", 1521, "ORCL", true, false}},
        {"service name wins over an earlier sid",
         "a=(DESCRIPTION=(ADDRESS=(HOST=h))(CONNECT_DATA=(SID=x)(SERVICE_NAME=y)))", Target{"h", 1521, "y", false, false}},
        {"address list: first address",
         "a=(DESCRIPTION=(ADDRESS_LIST=(ADDRESS=(PROTOCOL=TCP)(HOST=one)(PORT=1))(ADDRESS=(PROTOCOL=TCPS)(HOST=two)(PORT=2)))"
         "(CONNECT_DATA=(SERVICE_NAME=s)))",
         Target{"one", 1, "s", false, false}},
        {"lower-case keywords keep value case", "a=(description=(address=(host=MyHost))(connect_data=(service_name=MySvc)))",
         Target{"MyHost", 1521, "MySvc", false, false}},
        {"hash cuts the line inside a value",
         "a=(DESCRIPTION=(ADDRESS=(HOST=db#1)\n)(CONNECT_DATA=(SERVICE_NAME=s)))", Target{"db", 1521, "s", false, false}},
        {"no host: skipped", "a=(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=s)))", std::nullopt},
        {"no service: skipped", "a=(DESCRIPTION=(ADDRESS=(HOST=h)))", std::nullopt},
        {"value not in parentheses defines nothing", "IFILE = /x/other.ora\n", std::nullopt},
        {"unclosed element ends at the end",
         "a=(DESCRIPTION=(ADDRESS=(HOST=h)(PORT=5))(CONNECT_DATA=(SERVICE_NAME=s)", Target{"h", 5, "s", false, false}},
        {"unclosed value gives nothing", "a=(DESCRIPTION=(ADDRESS=(HOST=h))(CONNECT_DATA=(SERVICE_NAME=s", std::nullopt},
        {"stray text and element without = are skipped",
         "junk ( no equals ) )) b=(DESCRIPTION=(ADDRESS=(HOST=h))(CONNECT_DATA=(SID=x)))",
         Target{"h", 1521, "x", true, false}},
        {"empty text", "", std::nullopt},
        {"only equals", "=", std::nullopt},
    };
    for (const auto& c : cases) {
        auto a = parse(c.text);
        if (!c.target) {
            EXPECT_TRUE(a.empty()) << c.what;
            continue;
        }
        ASSERT_FALSE(a.empty()) << c.what;
        EXPECT_EQ(a[0].second, *c.target) << c.what;
    }
}

TEST(TnsParse, StrayTextDoesNotBecomeAName) {
    auto a = parse("junk ( no equals ) b=(DESCRIPTION=(ADDRESS=(HOST=h))(CONNECT_DATA=(SID=x)))");
    ASSERT_EQ(a.size(), 1u);
    // The search restarted after the last "(" before "=", so the text before it is part of the names.
    EXPECT_EQ(a[0].first, "no equals ) b");
}

TEST(TnsParseNode, ValuesWithChildrenAndNoEquals) {
    std::string text = "(A = text (B=1) more)";
    auto [node, next] = parse_node(text, 0);
    ASSERT_TRUE(node);
    EXPECT_EQ(next, text.size());
    EXPECT_EQ(node->keyword, "A");
    ASSERT_EQ(node->children.size(), 2u);
    EXPECT_EQ(node->children[0].keyword, "B");
    EXPECT_TRUE(node->children[1].is_value);
    EXPECT_EQ(node->children[1].value, "text (B=1) more");

    auto [none, after] = parse_node("(abc) x", 0);
    EXPECT_FALSE(none);
    EXPECT_EQ(after, 5u);
}

config::ConnectionConfig oracle(std::string alias, std::string file = "") {
    config::ConnectionConfig c;
    c.driver = config::Driver::Oracle;
    c.oracle_tns_alias = std::move(alias);
    c.oracle_tns_file = std::move(file);
    return c;
}

TEST(TnsResolve, CaseInsensitiveFirstDefinitionAndMissingAlias) {
    TempHome t;
    t.write("tns/tnsnames.ora",
            std::string(sales) + "\nDUP=(DESCRIPTION=(ADDRESS=(HOST=first))(CONNECT_DATA=(SID=a)))\n"
                                 "DUP=(DESCRIPTION=(ADDRESS=(HOST=second))(CONNECT_DATA=(SID=a)))\n");
    auto env = t.env();
    auto r = resolve(oracle("  sales.world ", "~/tns/tnsnames.ora"), env);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->host, "db1");
    EXPECT_EQ(resolve(oracle("dup", "~/tns/tnsnames.ora"), env)->host, "first");
    auto miss = resolve(oracle(" nope ", "~/tns/tnsnames.ora"), env);
    ASSERT_FALSE(miss);
    EXPECT_EQ(miss.error(), "tnsnames.ora has no alias \"nope\"");
}

TEST(TnsPath, Candidates) {
    TempHome t;
    auto env = t.env();
    auto c = oracle("x");
    EXPECT_EQ(path(c, env), t.home() / ".oracle/network/admin/tnsnames.ora");

    (*t.vars)["TNS_ADMIN"] = (t.dir / "admin").string();
    (*t.vars)["ORACLE_HOME"] = (t.dir / "oh").string();
    // None exists: the first candidate, and the error names it.
    EXPECT_EQ(path(c, env), t.dir / "admin" / "tnsnames.ora");
    auto r = aliases(c, env);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (t.dir / "admin" / "tnsnames.ora").string() + " doesn't exist");

    t.write(t.dir / "oh/network/admin/tnsnames.ora", sales);
    EXPECT_EQ(path(c, env), t.dir / "oh/network/admin/tnsnames.ora");
    EXPECT_EQ(resolve(oracle("SALES"), env)->port, 1522);

    // A folder in place of the file counts as an entry, and can't be read.
    std::filesystem::create_directories(t.dir / "admin" / "tnsnames.ora");
    EXPECT_EQ(path(c, env), t.dir / "admin" / "tnsnames.ora");
    EXPECT_FALSE(aliases(c, env));

    // The chosen file wins and is not checked.
    EXPECT_EQ(path(oracle("x", " ~/mine.ora "), env), t.home() / "mine.ora");
    EXPECT_EQ(aliases(oracle("x", "~/mine.ora"), env).error(), "~/mine.ora doesn't exist");

    env.home.reset();
    t.vars->clear();
    EXPECT_FALSE(path(c, env));
    EXPECT_EQ(aliases(c, env).error(),
              "no tnsnames.ora found: set TNS_ADMIN, or choose the file on the connection's General tab");
}

TEST(TnsAliases, NotUtf8IsUnreadable) {
    TempHome t;
    t.write("x.ora", "a=(HOST=\xff)");
    EXPECT_EQ(aliases(oracle("a", "~/x.ora"), t.env()).error(), "~/x.ora doesn't exist");
}

}  // namespace
