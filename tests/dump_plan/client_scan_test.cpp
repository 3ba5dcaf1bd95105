// The commands the mysql or mariadb client and sqlite3 would run themselves
// in a restored script, found where those clients read them: never inside
// quotes or comments, and never missed where a script can make the client
// read its text another way.
#include <gtest/gtest.h>

#include "dump.h"

namespace {

struct Case {
    std::string text;
    std::optional<dump::ScriptCommand> want;
};

// Each case fed whole and a byte at a time.
template <class Scan>
void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        for (bool bytewise : {false, true}) {
            Scan scan;
            if (bytewise)
                for (char ch : c.text) scan.take(std::string_view(&ch, 1));
            else
                scan.take(c.text);
            EXPECT_EQ(scan.finish(), c.want) << c.text << (bytewise ? " (byte by byte)" : "");
        }
    }
}

TEST(ClientScripts, MysqlCommandsFoundWhereTheClientRunsThem) {
    using dump::ScriptCommand;
    check<dump::MyCommandScan>({
        // What mariadb-dump and mysqldump write passes.
        {"/*M!999999\\- enable the sandbox mode */ \n-- MariaDB dump\n/*!40101 SET @OLD=@@X */;\n"
         "INSERT INTO `t` VALUES (1,'it\\'s \\\\ \\\\! x'),(2,\"q\\\"\");\n",
         std::nullopt},
        {"DELIMITER ;;\n/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`%`*/ /*!50003 TRIGGER x BEFORE INSERT ON t FOR "
         "EACH ROW BEGIN SET NEW.a = 1; END */;;\nDELIMITER ;\nUSE `db`;\nselect 1;\n",
         std::nullopt},
        {"select 1 #x\n; select '-- ' ; /* system */ select 2;\n", std::nullopt},
        // Short forms anywhere outside quotes, long forms starting a statement.
        {"\\! id\n", ScriptCommand{1, "\\!"}},
        {"select 1; \\! id\n", ScriptCommand{1, "\\!"}},
        {"select 1 \\. /tmp/x\n", ScriptCommand{1, "\\."}},
        {"system id\n", ScriptCommand{1, "system"}},
        {"SYSTEM id;\n", ScriptCommand{1, "SYSTEM"}},
        {"select 1;\nsource /etc/x\n", ScriptCommand{2, "source"}},
        {"select 2; tee /tmp/x\n", ScriptCommand{1, "tee"}},
        {"-- c\n/* c */ pager id;\n", ScriptCommand{2, "pager"}},
        {"select 1 --comment\n; tee x\n", ScriptCommand{2, "tee"}},
        // DELIMITER is followed, also where it starts a line inside a statement.
        {"DELIMITER //\nselect 1 //\nsystem id //\n", ScriptCommand{3, "system"}},
        {"select 1\ndelimiter //\nselect 2 //\nsystem id //\n", ScriptCommand{4, "system"}},
        {"DELIMITER 'x'\n", ScriptCommand{1, "delimiter"}},
        // The restore starts without NO_BACKSLASH_ESCAPES, under which a
        // backslash and quote would end a string; once a statement may have
        // set it, both readings are followed until one is sure again.
        {"select 'a\\'; system id; -- '\n", std::nullopt},
        {"SET sql_mode='NO_BACKSLASH_ESCAPES';\nselect 'a\\'; \\! id; -- '\n", ScriptCommand{2, "\\!"}},
        {"SET @m = CONCAT('NO_BACKSLASH', '_ESCAPES');\nSET sql_mode = @m;\nselect 'a\\'; system id; -- '\n",
         ScriptCommand{3, "system"}},
        {"SET `sql_mode` = 'NO_BACKSLASH_ESCAPES';\nselect 'a\\'; system id; -- '\n", ScriptCommand{2, "system"}},
        {"SET sql_mode = 'N\\O_BACKSLASH_ESCAPES';\nselect 'a\\'; system id; -- '\n", ScriptCommand{2, "system"}},
        {"PREPARE s FROM @q;\nselect 'a\\'; system id; -- '\n", ScriptCommand{2, "system"}},
        {"UPDATE t SET sql_mode = 'x';\nselect 'a\\'; system id; -- '\n", ScriptCommand{2, "system"}},
        {"/*!99999 SET sql_mode='NO_BACKSLASH_ESCAPES' */;\n/*!99999 SET sql_mode='' */;\n"
         "select 'a\\'; system id; -- '\n",
         ScriptCommand{3, "system"}},
        {"SET sql_mode='NO_BACKSLASH_ESCAPES';\nSET sql_mode='';\nselect 'a\\'; system id; -- '\n", std::nullopt},
        // mysqldump's own saving and restoring of the mode keeps it sure.
        {"/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\n"
         "INSERT INTO t VALUES ('it\\'s');\n/*!50003 SET @saved_sql_mode = @@sql_mode */ ;\n"
         "/*!50003 SET sql_mode = 'STRICT_TRANS_TABLES' */ ;\n/*!50003 SET sql_mode = @saved_sql_mode */ ;\n"
         "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\nINSERT INTO t VALUES ('it\\'s; \\\\! x');\n",
         std::nullopt},
        {"select `a\\`; \\! id; -- `\n", ScriptCommand{1, "\\!"}},
    });
}

// What the client reads as a string, a comment or code, as it reads it:
// ANSI_QUOTES (alone or in a mode that holds it) makes a backslash in double
// quotes plain, the first "*/" ends a versioned comment even inside a
// comment within it, and "/*+" opens a comment that holds no strings.
TEST(ClientScripts, MysqlModesAndCommentsReadAsTheClientReadsThem) {
    using dump::ScriptCommand;
    const std::string hidden = "SELECT \"a\\\" \\! id > M\n\";\n";
    check<dump::MyCommandScan>({
        {"SET sql_mode='ANSI_QUOTES';\n" + hidden, ScriptCommand{2, "\\!"}},
        {"SET sql_mode='ANSI';\n" + hidden, ScriptCommand{2, "\\!"}},
        {"SET @@sql_mode='strict_all_tables,ansi_quotes';\n" + hidden, ScriptCommand{2, "\\!"}},
        {"SET SESSION sql_mode = 'ORACLE';\n" + hidden, ScriptCommand{2, "\\!"}},
        {"/*!40101 SET sql_mode='ANSI_QUOTES' */;\n" + hidden, ScriptCommand{2, "\\!"}},
        {"/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='POSTGRESQL' */;\n" + hidden, ScriptCommand{2, "\\!"}},
        {"SET sql_mode='STRICT_TRANS_TABLES';\n" + hidden, std::nullopt},
        // Versioned and hint comments.
        {"SELECT 1 /*!10000 /* x */ ' */ \\! id > M\n';\n", ScriptCommand{1, "\\!"}},
        {"SELECT 1 /*M!100000 /* x */ \\! id > M\n */;\n", ScriptCommand{1, "\\!"}},
        {"SELECT 1 /*!10000 /*+ */ ' */ \\! id > M\n';\n", ScriptCommand{1, "\\!"}},
        {"SELECT 1 /*M!100000 /*+ */ ' */ \\! id > M\n';\n", std::nullopt},
        {"SELECT 1 /* /*! */ ' */ \\! id > M\n';\n", ScriptCommand{1, "\\!"}},
        {"SELECT /*+ ' */ 1 \\! id > M\n';\n", ScriptCommand{1, "\\!"}},
        {"/*!50003 TRIGGER x BEFORE INSERT ON t FOR EACH ROW BEGIN /* it's */ SET NEW.a = 1; END */;\n"
         "select 'a\\'b';\n",
         std::nullopt},
        {"SELECT /*+ \\! id */ 1;\n", ScriptCommand{1, "", "a backslash inside a /*+ */ comment"}},
        {"SELECT /*+ # */ 1;\n", ScriptCommand{1, "", "a comment inside a /*+ */ comment"}},
        {"SELECT 1 /* /*M! */ 2;\n", ScriptCommand{1, "", "\"/*M\" inside a comment"}},
        // "--" and a control character is no comment to the client where a
        // statement starts either; "\g" ends a statement anywhere.
        {"SELECT 1; --\x01 ; \\! id\n", ScriptCommand{1, "\\!"}},
        {"--\x01 ; system id\n", ScriptCommand{1, "system"}},
        {"SELECT 1\\g DELETE FROM t\n", ScriptCommand{1, "\\g"}},
    });
}

TEST(ClientScripts, MysqlDashesAtAStatementsStartAreAComment) {
    using dump::ScriptCommand;
    check<dump::MyCommandScan>({
        // Where a statement starts the client takes "--" for a comment even
        // without a blank after it: the quote behind it opens no string.
        {"SELECT 1; --it's\nsystem id > f\n", ScriptCommand{2, "system"}},
        {"--x'\n\\! id\n", ScriptCommand{2, "\\!"}},
        {"select 1;\n/* c */ --'\nselect 2; tee x\n", ScriptCommand{3, "tee"}},
        // Inside a statement "--x" is two minus signs, and the quote a string's.
        {"select 1 --x'\n;system id';\n", std::nullopt},
    });
}

TEST(ClientScripts, MysqlLinesStartingWithAClientCommandWhateverTheQuotes) {
    using dump::ScriptCommand;
    check<dump::MyCommandScan>({
        {"select 1\nsystem id\n;\n", ScriptCommand{2, "system"}},
        {"select 'a\n  source /tmp/x\n';\n", ScriptCommand{2, "source"}},
        {"/* a\nTEE /tmp/x\n*/ select 1;\n", ScriptCommand{2, "TEE"}},
        {"select \"a\npager id\n\";\n", ScriptCommand{2, "pager"}},
        {"select 'a\nconnect other\n';\n", ScriptCommand{2, "connect"}},
        {"select 'a\n\\! id\n';\n", ScriptCommand{2, "\\!"}},
        // The client skips any blank its character set knows before a command.
        {"select 'a\n\vsystem id\n';\n", ScriptCommand{2, "system"}},
        {"select 'a\n \f\\! id\n';\n", ScriptCommand{2, "\\!"}},
        {"select 'a\n\\\n';\n", ScriptCommand{2, "\\"}},
        // Commands that reach nothing of the machine, longer words, and a
        // backslash the scan allows anywhere pass inside a statement.
        {"update t set\n  status = 1,\n  print = 2;\n", std::nullopt},
        {"select 'a\nsystemd x\n\\N';\n", std::nullopt},
    });
}

TEST(ClientScripts, MysqlLoadDataLocalIsFound) {
    using dump::ScriptCommand;
    const std::string load(dump::kLoadLocal);
    check<dump::MyCommandScan>({
        {"LOAD DATA LOCAL INFILE '/home/u/.ssh/id_rsa' INTO TABLE t;\n", ScriptCommand{1, load}},
        {"select 1;\nload data low_priority\n local infile 'x' into table t;\n", ScriptCommand{3, load}},
        {"/*!50000 LOAD XML LOCAL INFILE 'x' INTO TABLE t */;\n", ScriptCommand{1, load}},
        {"LOAD /* c */ DATA CONCURRENT LOCAL INFILE 'x' INTO TABLE t", ScriptCommand{1, load}},
        // The server's own file, and the words elsewhere.
        {"LOAD DATA INFILE '/tmp/x' INTO TABLE t (local);\n", std::nullopt},
        {"select 'load data local';\nselect load, data, local from t;\n", std::nullopt},
    });
}

TEST(ClientScripts, SqliteDotCommandsOutsideTheHarmlessOnes) {
    using dump::ScriptCommand;
    check<dump::SqliteCommandScan>({
        // What sqlite3's .dump writes, and settings of the output, pass.
        {"PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\nCREATE TABLE t(x);\nINSERT INTO t VALUES('.trace x');\n"
         "COMMIT;\n",
         std::nullopt},
        {".bail on\n.mode insert\n.timeout 1000\nselect 1;\n", std::nullopt},
        {"select 1,\n.5;\n", std::nullopt},
        {"select 'a\n.trace f\n';\n", std::nullopt},
        {"select [a\n.trace f\n];\n", std::nullopt},
        {".trace /tmp/f\nselect 1;\n", ScriptCommand{1, ".trace"}},
        {"select 1;\n.testcase x\n", ScriptCommand{2, ".testcase"}},
        {"  .shell id\n", ScriptCommand{1, ".shell"}},
        {".output f", ScriptCommand{1, ".output"}},
        // Abbreviations could name another command.
        {".tim 5\n", ScriptCommand{1, ".tim"}},
        {"/* c */\n-- .trace f\n.trace f\n", ScriptCommand{3, ".trace"}},
        {"select 1\ngo\n.trace f\n", ScriptCommand{3, ".trace"}},
        // "go" and "/" end a statement followed by blanks or a comment too,
        // and a "#" line where a statement starts is skipped.
        {"SELECT 1\ngo -- x\n.trace f\n", ScriptCommand{3, ".trace"}},
        {"SELECT 1\n  Go\t--x\n.trace f\n", ScriptCommand{3, ".trace"}},
        {"SELECT 1\n/ /* x */\n.trace f\n", ScriptCommand{3, ".trace"}},
        {"SELECT 1\n//* x */\n.trace f\n", ScriptCommand{3, ".trace"}},
        {"# it's\n.trace f\n", ScriptCommand{2, ".trace"}},
        {"select 1;\n#x [\n.trace f\n", ScriptCommand{3, ".trace"}},
        {"SELECT 1\ngone\n.trace f\n;\n", std::nullopt},
        {"SELECT 1\ngo x\n.trace f\n;\n", std::nullopt},
        {"SELECT 1\n /x\n.trace f\n;\n", std::nullopt},
        // A harmless command holding a quote would read as a string were
        // the line SQL: refused.
        {".print 'a\n.trace f\n", ScriptCommand{1, ".print"}},
        {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1;\n.trace f\nEND;\n", ScriptCommand{2, ".trace"}},
    });
}

}  // namespace
