// Atomic writes, backups and the recovery of damaged files, in scratch folders.
#include "persist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include <chrono>
#include <nlohmann/json.hpp>

#include "config/scratch.h"

namespace fs = std::filesystem;
using scratch::read;
using scratch::write;

namespace {

// The record type of these tests: an object {"v": text}.
std::expected<std::string, std::string> parse_v(std::string_view bytes) {
    try {
        auto j = nlohmann::json::parse(bytes);
        if (!j.is_object() || !j.contains("v") || !j["v"].is_string()) return std::unexpected("not a record");
        return j["v"].get<std::string>();
    } catch (const std::exception& e) {
        return std::unexpected(e.what());
    }
}

const persist::Parser<std::string> parser = parse_v;

std::optional<std::string> load(const fs::path& p) { return persist::load_json<std::string>(p, "Connections", parser); }

std::string only_problem() {
    auto problems = persist::take_problems();
    EXPECT_EQ(problems.size(), 1u);
    return problems.empty() ? std::string() : problems[0];
}

std::string damaged_name_of(const fs::path& dir, const std::string& file) {
    auto found = scratch::files_starting(dir, file + ".damaged-");
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? std::string() : found[0].string();
}

class Persist : public ::testing::Test {
 protected:
    void SetUp() override { persist::take_problems(); }
    scratch::Dir dir;
    fs::path target = dir / "connections.json";
    fs::path bak = dir / "connections.json.bak";
};

TEST_F(Persist, FirstStartHasNothingToSayAndWritesNothing) {
    EXPECT_EQ(load(target), std::nullopt);
    EXPECT_TRUE(persist::take_problems().empty());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(Persist, MissingTargetIsRestoredFromItsBackup) {
    const std::string backup = "{\"v\": \"old\"}\n";
    write(bak, backup);
    EXPECT_EQ(load(target), "old");
    EXPECT_EQ(read(target), backup);
    EXPECT_EQ(read(bak), backup);
    EXPECT_EQ(only_problem(), "Connections file " + target.string() + " was missing, but its backup " + bak.string() +
                                  " was there. Quilvane restored the previous copy from " + bak.string() +
                                  "; the most recent changes may be missing. To start over without it, quit "
                                  "Quilvane and delete both files.");
}

TEST_F(Persist, DamagedTargetIsKeptAsideAndTheBackupPutBack) {
    const std::string bad = "{\"v\": ";
    const std::string backup = "{\"v\": \"old\"}";
    write(target, bad);
    write(bak, backup);
    EXPECT_EQ(load(target), "old");
    auto damaged = damaged_name_of(dir.path(), "connections.json");
    EXPECT_EQ(read(damaged), bad);
    EXPECT_EQ(read(target), backup);
    EXPECT_EQ(read(bak), backup);
    auto text = only_problem();
    EXPECT_TRUE(text.starts_with("Connections file " + target.string() + " is damaged (")) << text;
    EXPECT_TRUE(text.ends_with("). It was kept as " + damaged + ". Quilvane restored the previous copy from " +
                               bak.string() + "; the most recent changes may be missing."))
        << text;
}

// Problem texts never quote the file, and show invalid bytes of a path escaped.
TEST_F(Persist, MessagesPlaceTheFaultWithoutQuotingTheFile) {
    auto folder = dir / "caf\xe9";
    fs::create_directory(folder);
    auto t = folder / "connections.json";
    write(t, "{\"v\": \"mongodb://admin:secret@db");
    const persist::Parser<std::string> strict = [](std::string_view b) -> std::expected<std::string, std::string> {
        auto doc = persist::StrictJson::parse(b);
        if (!doc) return std::unexpected(doc.error());
        return std::string("ok");
    };
    persist::load_json<std::string>(t, "Connections", strict);
    auto text = only_problem();
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_NE(text.find("caf\\xE9/connections.json is damaged (parse error at line 1, column "), std::string::npos)
        << text;
}

TEST_F(Persist, DamagedCopyIsNamedBySecondsSinceTheEpoch) {
    write(target, "[");
    auto before = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
    load(target);
    auto after = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch()).count();
    auto name = fs::path(damaged_name_of(dir.path(), "connections.json")).filename().string();
    auto secs = std::stoll(name.substr(std::string("connections.json.damaged-").size()));
    EXPECT_GE(secs, before);
    EXPECT_LE(secs, after);
    persist::take_problems();
}

TEST_F(Persist, ValidJsonOfTheWrongShapeCountsAsDamaged) {
    write(target, "[1, 2]");
    EXPECT_EQ(load(target), std::nullopt);
    EXPECT_NE(only_problem().find(" is damaged (not a record)."), std::string::npos);
}

TEST_F(Persist, DamagedTargetWithoutBackupIsMovedAside) {
    for (const std::string backup : {"", "also bad"}) {
        SCOPED_TRACE(backup);
        scratch::Dir d;
        fs::path t = d / "settings.json";
        write(t, "not json");
        if (!backup.empty()) write(d / "settings.json.bak", backup);
        EXPECT_EQ(persist::load_json<std::string>(t, "Preferences", parser), std::nullopt);
        EXPECT_FALSE(fs::exists(t));
        auto damaged = damaged_name_of(d.path(), "settings.json");
        EXPECT_EQ(read(damaged), "not json");
        auto text = only_problem();
        EXPECT_TRUE(text.starts_with("Preferences file " + t.string() + " is damaged (")) << text;
        EXPECT_TRUE(text.ends_with(". It was kept as " + damaged +
                                   ". There was no usable backup, so Quilvane started without it."))
            << text;
    }
}

// A folder in the target's place can't be read even by root.
TEST_F(Persist, UnreadableTargetIsRecoveredLikeADamagedOne) {
    fs::create_directory(target);
    write(bak, "{\"v\": \"old\"}");
    EXPECT_EQ(load(target), "old");
    auto damaged = damaged_name_of(dir.path(), "connections.json");
    EXPECT_TRUE(fs::is_directory(damaged));
    EXPECT_EQ(read(target), "{\"v\": \"old\"}");
    auto text = only_problem();
    EXPECT_TRUE(text.starts_with("Connections file " + target.string() + " could not be read (Is a directory). It "
                                 "was kept as " + damaged + ". Quilvane restored"))
        << text;
}

TEST_F(Persist, TargetWithoutReadPermissionCouldNotBeRead) {
    scratch::open_to_all(dir.path());
    write(target, "{\"v\": \"new\"}");
    fs::permissions(target, fs::perms::none);
    auto got = scratch::as_unprivileged([&] {
        auto v = load(target);
        auto problems = persist::take_problems();
        return std::string(v ? "value" : "none") + "|" + (problems.empty() ? "" : problems[0]);
    });
    if (!got) GTEST_SKIP() << "running as root and could not switch to the user nobody";
    EXPECT_TRUE(got->starts_with("none|Connections file " + target.string() +
                                 " could not be read (Permission denied)."))
        << *got;
}

// The damaged target can be neither copied nor moved: a non-empty folder
// already holds every damaged-copy name the load could pick.
TEST_F(Persist, DamagedTargetThatCannotBeKept) {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count();
    for (auto s = now; s < now + 5; ++s) {
        auto blocker = dir / ("connections.json.damaged-" + std::to_string(s));
        fs::create_directories(blocker / "x");
    }
    write(target, "bad");
    {
        auto text = (load(target), only_problem());
        EXPECT_TRUE(text.ends_with("; copy it somewhere safe before changing anything. There was no usable backup, "
                                   "so Quilvane started without it."))
            << text;
        EXPECT_NE(text.find(" It could not be moved aside ("), std::string::npos) << text;
        EXPECT_EQ(read(target), "bad");
    }
    write(bak, "{\"v\": \"old\"}");
    {
        EXPECT_EQ(load(target), "old");
        auto text = only_problem();
        EXPECT_NE(text.find(" It could not be kept ("), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with("), so it was left in place; copy it somewhere safe before changing anything. "
                                   "Quilvane is using the previous copy from " + bak.string() + " for now."))
            << text;
        EXPECT_EQ(read(target), "bad");  // nothing written over it
    }
}

TEST_F(Persist, SaveOverAnExistingFileKeepsTheOldContentAsBackup) {
    ASSERT_TRUE(persist::write_atomic(target, "one", true));
    EXPECT_FALSE(fs::exists(bak));
    ASSERT_TRUE(persist::write_atomic(target, "two", true));
    ASSERT_TRUE(persist::write_atomic(target, "three", true));
    EXPECT_EQ(read(target), "three");
    EXPECT_EQ(read(bak), "two");
    // No temporary file is left behind.
    EXPECT_TRUE(scratch::files_starting(dir.path(), ".").empty());
}

TEST_F(Persist, SaveWithoutBackupFlagMakesNoBackup) {
    ASSERT_TRUE(persist::write_atomic(target, "one", false));
    ASSERT_TRUE(persist::write_atomic(target, "two", false));
    EXPECT_EQ(read(target), "two");
    EXPECT_FALSE(fs::exists(bak));
}

TEST_F(Persist, FirstSaveWritesNothingToStandardError) {
    testing::internal::CaptureStderr();
    ASSERT_TRUE(persist::write_atomic(target, "one", true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Persist, SaveCreatesMissingFolders) {
    auto deep = dir / "a" / "b" / "c" / "settings.json";
    ASSERT_TRUE(persist::write_atomic(deep, "x", true));
    EXPECT_EQ(read(deep), "x");
}

TEST_F(Persist, FailedBackupIsReportedToTheCallerAndOnStandardError) {
    write(target, "one");
    fs::create_directories(bak / "occupied");  // a full folder can't be renamed over
    testing::internal::CaptureStderr();
    auto r = persist::write_atomic(target, "two", true);
    auto err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r);
    EXPECT_EQ(read(target), "two");
    EXPECT_TRUE(r->backup_error.starts_with("could not back up " + target.string() + ": ")) << r->backup_error;
    EXPECT_EQ(err, "Quilvane: " + r->backup_error + "\n");
    // The backup's temporary file was removed.
    EXPECT_TRUE(scratch::files_starting(dir.path(), ".").empty());
    // A backup that worked, or none asked for, has nothing to say.
    EXPECT_EQ(persist::write_atomic(target, "three", false)->backup_error, "");
    fs::remove_all(bak);
    EXPECT_EQ(persist::write_atomic(target, "four", true)->backup_error, "");
}

// Everything written holds what the user keeps there (connection strings with
// passwords): owner-only whatever the umask, and a save never loosens a mode.
class PersistModes : public Persist {
 protected:
    void SetUp() override {
        Persist::SetUp();
        old_mask = ::umask(022);
    }
    void TearDown() override { ::umask(old_mask); }
    static fs::perms mode(const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; }
    static constexpr fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
    mode_t old_mask = 0;
};

TEST_F(PersistModes, NewFoldersAndFilesAreOwnerOnly) {
    auto deep = dir / "a" / "b" / "settings.json";
    ASSERT_TRUE(persist::write_atomic(deep, "x", true));
    ASSERT_TRUE(persist::write_atomic(deep, "y", true));
    EXPECT_EQ(mode(dir / "a"), fs::perms::owner_all);
    EXPECT_EQ(mode(dir / "a" / "b"), fs::perms::owner_all);
    EXPECT_EQ(mode(deep), rw);
    EXPECT_EQ(mode(deep.string() + ".bak"), rw);
}

TEST_F(PersistModes, SavesKeepOrTightenTheMode) {
    // 0600 stays 0600; a file left readable by others becomes 0600, and so
    // does the backup of its old content.
    for (auto start : {rw, rw | fs::perms::group_read | fs::perms::others_read}) {
        write(target, "old");
        fs::permissions(target, start);
        ASSERT_TRUE(persist::write_atomic(target, "new", true));
        EXPECT_EQ(mode(target), rw);
        EXPECT_EQ(mode(bak), rw);
        fs::remove(bak);
    }
}

TEST_F(PersistModes, DamagedCopiesAreOwnerOnly) {
    const auto open = rw | fs::perms::group_read | fs::perms::others_read;
    // With a backup the damaged file is copied; without one it is moved.
    for (bool with_backup : {true, false}) {
        SCOPED_TRACE(with_backup);
        scratch::Dir d;
        fs::path t = d / "connections.json";
        write(t, "{\"v\": \"mongodb://admin:secret@db\"");
        fs::permissions(t, open);
        if (with_backup) write(d / "connections.json.bak", "{\"v\": \"old\"}");
        load(t);
        persist::take_problems();
        auto damaged = scratch::files_starting(d.path(), "connections.json.damaged-");
        ASSERT_EQ(damaged.size(), 1u);
        EXPECT_EQ(mode(damaged[0]), rw);
        if (with_backup) EXPECT_EQ(mode(t), rw);  // restored from the backup
    }
}

TEST_F(PersistModes, HelpersForFilesOtherLibrariesWrite) {
    auto folder = dir / "x" / "y";
    ASSERT_TRUE(persist::create_private_folder(folder));
    EXPECT_EQ(mode(dir / "x"), fs::perms::owner_all);
    EXPECT_EQ(mode(folder), fs::perms::owner_all);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    ASSERT_TRUE(persist::create_private_folder(folder));  // an existing folder is left as it is
    EXPECT_EQ(mode(folder), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

    auto db = folder / "local.duckdb";
    write(db, "x");
    fs::permissions(db, rw | fs::perms::group_read | fs::perms::others_read | fs::perms::owner_exec);
    ASSERT_TRUE(persist::make_private(db));
    EXPECT_EQ(mode(db), rw | fs::perms::owner_exec);
    EXPECT_TRUE(persist::make_private(folder / "missing"));
    EXPECT_FALSE(fs::exists(folder / "missing"));

    write(dir / "file", "x");
    auto blocked = persist::create_private_folder(dir / "file" / "sub");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), (dir / "file" / "sub").string() + ": File exists");
}

TEST_F(Persist, SaveIntoAReadOnlyFolderFailsAndChangesNothing) {
    scratch::open_to_all(dir.path());
    auto folder = dir / "ro";
    fs::create_directory(folder);
    auto t = folder / "settings.json";
    write(t, "current");
    write(folder / "settings.json.bak", "previous");
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    auto got = scratch::as_unprivileged([&] {
        auto r = persist::write_atomic(t, "new", true);
        return r ? std::string("ok") : r.error();
    });
    if (!got) GTEST_SKIP() << "running as root and could not switch to the user nobody";
    EXPECT_EQ(*got, t.string() + ": Permission denied");
    EXPECT_EQ(read(t), "current");
    EXPECT_EQ(read(folder / "settings.json.bak"), "previous");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST_F(Persist, RestoreThatCannotWriteSaysSo) {
    scratch::open_to_all(dir.path());
    auto folder = dir / "ro";
    fs::create_directory(folder);
    auto t = folder / "connections.json";
    auto b = folder / "connections.json.bak";
    write(b, "{\"v\": \"old\"}");
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    auto got = scratch::as_unprivileged([&] {
        auto v = load(t);
        auto problems = persist::take_problems();
        return (v ? *v : std::string("none")) + "|" + (problems.empty() ? "" : problems[0]);
    });
    if (!got) GTEST_SKIP() << "running as root and could not switch to the user nobody";
    EXPECT_EQ(*got, "old|Connections file " + t.string() + " was missing, but its backup " + b.string() +
                        " was there. Quilvane is using the previous copy from " + b.string() +
                        ", but could not put it back (" + t.string() +
                        ": Permission denied). To start over without it, quit Quilvane and delete both files.");
}

TEST_F(Persist, SymlinkChainIsFollowedForLoadAndSave) {
    auto real_dir = dir / "real";
    fs::create_directory(real_dir);
    auto real = real_dir / "connections.json";
    write(real, "{\"v\": \"a\"}");
    // link1 -> (relative) real/connections.json; link2 -> (absolute) link1
    fs::create_symlink("real/connections.json", dir / "link1");
    fs::create_symlink(dir / "link1", dir / "link2");
    EXPECT_EQ(persist::resolve(dir / "link2"), real_dir / "connections.json");
    EXPECT_EQ(load(dir / "link2"), "a");

    ASSERT_TRUE(persist::write_atomic(dir / "link2", "{\"v\": \"b\"}", true));
    EXPECT_TRUE(fs::is_symlink(dir / "link2"));
    EXPECT_TRUE(fs::is_symlink(dir / "link1"));
    EXPECT_EQ(read(real), "{\"v\": \"b\"}");
    EXPECT_EQ(read(real_dir / "connections.json.bak"), "{\"v\": \"a\"}");
    EXPECT_FALSE(fs::exists(dir / "link2.bak"));
    EXPECT_FALSE(fs::exists(dir / "link1.bak"));
}

TEST_F(Persist, DamagedFileBehindALinkIsKeptBesideTheRealFile) {
    auto real = dir / "data.json";
    write(real, "bad");
    write(dir / "data.json.bak", "{\"v\": \"old\"}");
    fs::create_symlink("data.json", dir / "link.json");
    EXPECT_EQ(load(dir / "link.json"), "old");
    damaged_name_of(dir.path(), "data.json");
    EXPECT_TRUE(scratch::files_starting(dir.path(), "link.json.damaged-").empty());
    EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
    EXPECT_EQ(read(real), "{\"v\": \"old\"}");
    persist::take_problems();
}

TEST_F(Persist, LinkChainIsCutAfterThirtyTwoHops) {
    // l0 -> l1 -> ... -> l40 -> file
    write(dir / "file", "x");
    fs::create_symlink("file", dir / "l40");
    for (int i = 39; i >= 0; --i) fs::create_symlink("l" + std::to_string(i + 1), dir / ("l" + std::to_string(i)));
    EXPECT_EQ(persist::resolve(dir / "l0"), dir / "l32");
    EXPECT_EQ(persist::resolve(dir / "l10"), dir / "file");
    // A loop ends too.
    fs::create_symlink("loop_b", dir / "loop_a");
    fs::create_symlink("loop_a", dir / "loop_b");
    EXPECT_EQ(persist::resolve(dir / "loop_a"), dir / "loop_a");
    EXPECT_EQ(persist::resolve(dir / "absent"), dir / "absent");
}

TEST(PersistPaths, WithSuffix) {
    struct Case {
        const char* path;
        const char* want;
    } cases[] = {
        {"/a/connections.json", "/a/connections.json.bak"},
        {"connections.json", "connections.json.bak"},
        {"/a/b/", "/a/b.bak"},
        {"/", "/.bak"},
        {"a/..", "a/../.bak"},
    };
    for (const auto& c : cases) EXPECT_EQ(persist::with_suffix(c.path, ".bak").string(), c.want) << c.path;
}

TEST(PersistPaths, DisplayReplacesAndMessagesEscapeInvalidUtf8) {
    EXPECT_EQ(persist::display("/tmp/caf\xc3\xa9"), "/tmp/caf\xc3\xa9");
    EXPECT_EQ(persist::display("/tmp/a\xff" "b"), "/tmp/a\xef\xbf\xbd" "b");
    EXPECT_EQ(persist::shown("/tmp/caf\xc3\xa9"), "/tmp/caf\xc3\xa9");
    EXPECT_EQ(persist::shown("/tmp/a\xff" "b"), "/tmp/a\\xFFb");
}

TEST(PersistProblems, ReportedOnceThenTaken) {
    persist::take_problems();
    testing::internal::CaptureStderr();
    persist::report("Preferences file x is damaged (y).");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Quilvane: Preferences file x is damaged (y).\n");
    EXPECT_EQ(persist::take_problems(), std::vector<std::string>{"Preferences file x is damaged (y)."});
    EXPECT_TRUE(persist::take_problems().empty());
}

TEST(PersistStrictJson, PlacesValuesByPath) {
    const std::string text = "{\"a\": [1, {\"b\": [true, null]}],\n \"c\": {\"d\": \"x\"}, \"c\": {\"d\": 22}}";
    auto doc = persist::StrictJson::parse(text);
    ASSERT_TRUE(doc) << doc.error();
    persist::JsonPath root;
    EXPECT_EQ(doc->where(root), "line 2 column 33");
    EXPECT_EQ(doc->where(root.key("a")), "line 1 column 30");
    EXPECT_EQ(doc->where(root.key("a").index(0)), "line 1 column 9");
    EXPECT_EQ(doc->where(root.key("a").index(1).key("b").index(1)), "line 1 column 27");
    EXPECT_EQ(doc->where(root.key("c").key("d")), "line 2 column 32");  // the value kept: the last
    EXPECT_EQ(doc->where(root.key("a").index(5)), "");
    EXPECT_EQ(doc->where(root.key("zz")), "");
    EXPECT_EQ(root.key("a").index(1).key("b").text(), "a[1].b");
    EXPECT_EQ(root.index(2).key("ssh").key("port").text(), "[2].ssh.port");
    EXPECT_EQ(doc->located(root.key("c").key("d"), "bad"), "bad at c.d, line 2 column 32");
    EXPECT_EQ(doc->located(root, "bad"), "bad at line 2 column 33");
    ASSERT_EQ(doc->repeated(doc->value()).size(), 1u);
    EXPECT_EQ(doc->repeated(doc->value())[0], "c");
}

TEST(PersistStrictJson, NestingIsLimited) {
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(persist::StrictJson::parse(nested(persist::max_json_depth)));
    auto deep = persist::StrictJson::parse("{\"x\": " + nested(persist::max_json_depth));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "nesting deeper than 64 levels at line 1 column 70");
}

TEST(PersistStrictJson, ReaderErrorsLeaveTheTextOut) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"{\"k\": \"pass word", "parse error at line 1, column 17: syntax error while parsing value - invalid string: "
                                 "missing closing quote"},
        {"{\"k\": secret}", "parse error at line 1, column 7: syntax error while parsing value - invalid literal"},
        {"{\"k\" 1}", "parse error at line 1, column 6: syntax error while parsing object separator - "
                       "unexpected number literal; expected ':'"},
    };
    for (const auto& c : cases) {
        auto r = persist::StrictJson::parse(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(PersistReadJson, GivesValueAndExactBytes) {
    scratch::Dir dir;
    write(dir / "f", "{\"v\":\"x\"}  \n");
    auto got = persist::read_json<std::string>(dir / "f", parser);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, "x");
    EXPECT_EQ(got->second, "{\"v\":\"x\"}  \n");
    EXPECT_FALSE(persist::read_json<std::string>(dir / "missing", parser));
    write(dir / "g", "{");
    EXPECT_FALSE(persist::read_json<std::string>(dir / "g", parser));
}

}  // namespace
