// The tools that list, describe, write, make, move and delete, on real
// trees; racing changes to the tree must never lead a write out of a shared
// folder or lose a file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tree.h"

namespace {

namespace fs = std::filesystem;
using files::Json;
using files_test::err;
using files_test::ok;
using files_test::Tree;

TEST(FileTools, DefinitionsAndActivityTexts) {
    auto a = files::specs();
    auto b = files::specs();
    ASSERT_EQ(a.size(), b.size());
    std::vector<std::string> names, writing;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].input_schema.dump(), b[i].input_schema.dump());
        names.push_back(a[i].name);
        if (a[i].writes) writing.push_back(a[i].name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"list_shared_folders", "list_directory", "read_file", "file_info",
                                               "search_files", "write_file", "create_folder", "move_path",
                                               "delete_path"}));
    EXPECT_EQ(writing, (std::vector<std::string>{"write_file", "create_folder", "move_path", "delete_path"}));
    EXPECT_EQ(a[0].input_schema.dump(), R"({"type":"object","properties":{}})");
    EXPECT_EQ(a[2].input_schema.dump(),
              R"({"type":"object","properties":{"path":{"type":"string","description":"The file"},)"
              R"j("start_line":{"type":"integer","minimum":1,"description":"First line (default 1)"},)j"
              R"j("max_lines":{"type":"integer","minimum":1,"description":"Lines to read (default 2000)"}},)j"
              R"("required":["path"]})");
    EXPECT_EQ(a[1].input_schema["properties"]["depth"].dump(),
              R"j({"type":"integer","minimum":1,"maximum":4,"description":"Levels to list (default 1)"})j");
    EXPECT_EQ(a[5].input_schema.dump(),
              R"({"type":"object","properties":{"path":{"type":"string","description":"The file"},)"
              R"("content":{"type":"string","description":"The text to write"},"mode":{"type":"string",)"
              R"("description":"create (the default), overwrite or append","enum":["create","overwrite","append"]}},)"
              R"("required":["path","content"]})");
    EXPECT_FALSE(a[4].input_schema.contains("required"));

    struct Case {
        std::string name;
        Json args;
        std::optional<std::string> want;
    };
    std::vector<Case> cases = {
        {"read_file", {{"path", "a.sql"}}, "Read a.sql"},
        {"file_info", {{"path", 3}}, "Looked at ?"},
        {"list_directory", Json::object(), "Listed the shared folder"},
        {"search_files", {{"name", "*.sql"}, {"contains", "select"}}, "Searched for select"},
        {"search_files", {{"name", "*.sql"}}, "Searched for *.sql"},
        {"search_files", Json::object(), "Searched for files"},
        {"write_file", {{"path", "x"}}, "Wrote x"},
        {"create_folder", Json::object(), "Made the folder ?"},
        {"move_path", {{"from", "a"}, {"to", "b"}}, "Moved a to b"},
        {"delete_path", {{"path", "a"}}, "Deleted a"},
        {"list_shared_folders", Json::object(), "Looked at the shared folders"},
        {"run_query", {{"path", "a"}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(files::describe(c.name, c.args), c.want) << c.name;
    EXPECT_FALSE(files::call_with({}, "Read_file", Json::object()));
}

TEST(FileTools, ListingsAndInfo) {
    Tree tr;
    scratch::Env home("HOME", tr.at("home"));
    tr.file("w/b.txt", "bb");
    tr.file("w/B.txt", "B");
    tr.file("w/sub/deep/d1/d2/d3/x", "x");
    tr.file("outside/o.txt", "o");
    tr.link("w/a_link", tr.t / "outside");
    ::utimensat(AT_FDCWD, tr.at("w/b.txt").c_str(), std::array<timespec, 2>{{{1714571100, 0}, {1714571100, 0}}}.data(), 0);
    const std::vector<files::SharedFolder> f = {tr.share("w", false), tr.share("w", true), {"~/Documents", false}};

    EXPECT_EQ(ok({}, "list_shared_folders", Json::object()).dump(), R"({"folders":[]})");
    EXPECT_EQ(ok(f, "list_shared_folders", Json::object())["folders"][2].dump(),
              R"({"path":")" + tr.at("home/Documents") + R"(","allow_changes":false})");

    auto names = [](const Json& r) {
        std::vector<std::string> out;
        for (auto& e : r["entries"]) out.push_back(e["name"].get<std::string>() + ":" + e["type"].get<std::string>());
        return out;
    };
    const std::vector<std::string> one = {"B.txt:file", "a_link:link", "b.txt:file", "sub:folder"};
    EXPECT_EQ(names(ok(f, "list_directory", Json::object())), one);
    EXPECT_EQ(names(ok(f, "list_directory", {{"depth", 0}})), one);
    EXPECT_EQ(names(ok(f, "list_directory", {{"depth", -2}, {"path", 7}})), one);
    EXPECT_EQ(names(ok(f, "list_directory", {{"depth", 9}})),
              (std::vector<std::string>{"B.txt:file", "a_link:link", "b.txt:file", "sub:folder", "sub/deep:folder",
                                        "sub/deep/d1:folder", "sub/deep/d1/d2:folder"}));
    auto listed = ok(f, "list_directory", {{"path", "."}});
    EXPECT_EQ(listed["path"], tr.at("w"));
    EXPECT_EQ(listed["entries"][1].dump().find("size"), std::string::npos);
    EXPECT_EQ(listed["entries"][2].dump(), R"({"name":"b.txt","type":"file","size":2,"modified":"2024-05-01 13:45 UTC"})");
    EXPECT_EQ(err(f, "list_directory", {{"path", "b.txt"}}), tr.at("w/b.txt") + " isn't a folder");
    EXPECT_TRUE(err(f, "list_directory", {{"path", "a_link"}}).starts_with(tr.at("outside") + " isn't in a folder shared"));

    // The 500-entry cap, at and past it.
    for (int n : {500, 600}) {
        std::string dir = "many" + std::to_string(n);
        for (int i = 0; i < n; ++i) tr.file("w/" + dir + "/" + std::to_string(10000 + i));
        auto r = ok(f, "list_directory", {{"path", dir}, {"depth", 2}});
        EXPECT_EQ(r["entries"].size(), 500u);
        EXPECT_EQ(r["truncated"], n > 500);
    }

    auto info = ok(f, "file_info", {{"path", "b.txt"}});
    EXPECT_EQ(info.dump(), R"({"path":")" + tr.at("w/b.txt") +
                               R"(","type":"file","size":2,"modified":"2024-05-01 13:45 UTC","can_change":true})");
    EXPECT_EQ(ok(f, "file_info", {{"path", "sub"}})["type"], "folder");
    EXPECT_EQ(ok({tr.share("w", false)}, "file_info", {{"path", "b.txt"}})["can_change"], false);
    EXPECT_EQ(err(f, "file_info", {{"path", "nope"}}), tr.at("w/nope") + ": No such file or directory (os error 2)");
    EXPECT_EQ(err(f, "file_info", Json::object()), "path is required");
}

TEST(FileTools, WriteMakeMoveDelete) {
    Tree tr;
    tr.file("w/old.txt", "old");
    tr.file("w/full/f", "f");
    tr.folder("w/empty");
    tr.folder("ro");
    const std::vector<files::SharedFolder> f = {tr.share("w", true), tr.share("ro", false)};
    auto content = [&](std::string_view rel) { return scratch::read(tr.t / rel).value_or("<none>"); };
    const std::string exists = tr.at("w/old.txt") +
                               " already exists: use mode \"overwrite\" to replace it or \"append\" to add to it";

    struct Step {
        std::string tool;
        Json args;
        std::string want;  // the result as JSON text, or the error
    };
    auto P = [&](std::string_view rel) { return tr.at(rel); };
    std::vector<Step> steps = {
        {"write_file", {{"path", "old.txt"}, {"content", "new"}}, exists},
        {"write_file", {{"path", "old.txt"}, {"content", "new"}, {"mode", "overwrite"}},
         R"({"path":")" + P("w/old.txt") + R"(","bytes":3,"mode":"overwrite"})"},
        {"write_file", {{"path", "old.txt"}, {"content", "+\u00e9"}, {"mode", "append"}},
         R"({"path":")" + P("w/old.txt") + R"(","bytes":3,"mode":"append"})"},
        {"write_file", {{"path", "a/b/new.txt"}, {"content", ""}},
         R"({"path":")" + P("w/a/b/new.txt") + R"(","bytes":0,"mode":"create"})"},
        {"write_file", {{"path", "m/n/x"}, {"content", "x"}, {"mode", "Append"}},
         "mode must be create, overwrite or append, not Append"},
        {"write_file", {{"path", "empty"}, {"content", "x"}}, P("w/empty") + " is a folder"},
        {"write_file", {{"path", "x"}}, "content is required"},
        {"write_file", {{"content", "x"}}, "path is required"},
        {"write_file", {{"path", P("ro/x")}, {"content", "x"}},
         P("ro") + " is shared read-only. The user can allow changes in Quilvane: Settings \u203a AI Engines \u203a "
                   "Files."},
        {"create_folder", {{"path", "c/d"}}, R"({"created":")" + P("w/c/d") + R"("})"},
        {"create_folder", {{"path", "c/d"}}, R"({"created":")" + P("w/c/d") + R"("})"},
        {"create_folder", {{"path", "old.txt"}}, "File exists (os error 17)"},
        {"move_path", {{"from", "."}, {"to", "elsewhere"}}, "A shared folder itself can't be moved"},
        {"move_path", {{"from", "ghost"}, {"to", "g2"}}, P("w/ghost") + " doesn't exist"},
        {"move_path", {{"from", "old.txt"}, {"to", "full/f"}}, P("w/full/f") + " already exists"},
        {"move_path", {{"from", "old.txt"}, {"to", "no/such/dir/x"}}, "No such file or directory (os error 2)"},
        {"move_path", {{"from", "old.txt"}}, "to is required"},
        {"move_path", {{"from", "old.txt"}, {"to", "c/moved.txt"}},
         R"({"from":")" + P("w/old.txt") + R"(","to":")" + P("w/c/moved.txt") + R"("})"},
        {"delete_path", {{"path", "full"}}, P("w/full") + " isn't empty: delete what's in it first"},
        {"delete_path", {{"path", "empty"}}, R"({"deleted":")" + P("w/empty") + R"("})"},
        {"delete_path", {{"path", "full/f"}}, R"({"deleted":")" + P("w/full/f") + R"("})"},
        {"delete_path", {{"path", "."}}, "A shared folder itself can't be deleted"},
        {"delete_path", {{"path", "gone"}}, P("w/gone") + ": No such file or directory (os error 2)"},
    };
    for (const auto& s : steps) {
        auto r = files::call_with(f, s.tool, s.args);
        ASSERT_TRUE(r) << s.tool;
        EXPECT_EQ(*r ? (*r)->dump() : r->error(), s.want) << s.tool << " " << s.args.dump();
    }
    EXPECT_EQ(content("w/c/moved.txt"), "new+\u00e9");
    EXPECT_EQ(content("w/a/b/new.txt"), "");
    EXPECT_TRUE(fs::is_directory(tr.t / "w/m/n"));  // made before the mode was refused
    EXPECT_FALSE(fs::exists(tr.t / "w/m/n/x"));
    EXPECT_FALSE(fs::exists(tr.t / "w/empty"));
    EXPECT_FALSE(fs::exists(tr.t / "ro/x"));
    EXPECT_TRUE(fs::is_directory(tr.t / "w/full"));
}

// A file made at the target between the existence check and the rename
// stays: the move is refused instead of replacing it.
TEST(FileTools, MoveNeverReplacesWhatARacerCreated) {
    Tree tr;
    tr.folder("w");
    const std::vector<files::SharedFolder> f = {tr.share("w", true)};
    const std::string to = tr.at("w/to");
    int lost = 0;
    for (int round = 0; round < 2000 && lost == 0; ++round) {
        tr.file("w/from", "mine");
        std::atomic<bool> go{false};
        bool created = false;
        std::thread racer([&] {
            while (!go) {}
            for (int spin = 0; spin < round % 40 * 25; ++spin) asm volatile("");
            int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd >= 0) {
                created = ::write(fd, "theirs", 6) == 6;
                ::close(fd);
            }
        });
        go = true;
        auto r = files::call_with(f, "move_path", {{"from", "from"}, {"to", "to"}});
        racer.join();
        ASSERT_TRUE(r);
        if (*r && created) ++lost;
        if (!*r) {
            EXPECT_EQ(r->error(), to + " already exists");
        }
        fs::remove(tr.t / "w/to");
        fs::remove(tr.t / "w/from");
    }
    EXPECT_EQ(lost, 0) << "a racer's file was replaced by the move";
}

// A link to a file outside, swapped in at the name after resolution, is
// never followed by a write or a delete.
TEST(FileTools, ChangesNeverFollowALinkSwappedIn) {
    Tree tr;
    tr.folder("w");
    tr.file("outside/secret", "secret");
    const std::vector<files::SharedFolder> f = {tr.share("w", true)};
    const std::string name = tr.at("w/x");
    const std::string secret = tr.at("outside/secret");
    std::atomic<bool> stop{false};
    std::thread racer([&] {
        while (!stop) {
            ::symlink(secret.c_str(), name.c_str());
            ::unlink(name.c_str());
        }
    });
    for (int i = 0; i < 3000; ++i) {
        files::call_with(f, "write_file", {{"path", "x"}, {"content", "pwned"}, {"mode", i % 2 ? "overwrite" : "append"}});
        files::call_with(f, "delete_path", {{"path", "x"}});
    }
    stop = true;
    racer.join();
    EXPECT_EQ(scratch::read(tr.t / "outside/secret"), "secret");
}

// A read-only share inside a writable one can't be carried off by moving or
// removing the folder that holds it, and stays untouched.
TEST(FileTools, ChangesNeverCarryAReadOnlyShareAlong) {
    Tree tr;
    tr.file("rw/sub/ro/keep.txt", "keep");
    const std::vector<files::SharedFolder> f = {tr.share("rw", true), tr.share("rw/sub/ro", false)};
    const std::string held = tr.at("rw/sub") + " holds " + tr.at("rw/sub/ro") +
                             ", which is shared read-only. The user can allow changes in Quilvane: Settings \u203a AI "
                             "Engines \u203a Files.";
    EXPECT_EQ(err(f, "move_path", {{"from", "sub"}, {"to", "moved"}}), held);
    EXPECT_EQ(err(f, "delete_path", {{"path", "sub"}}), held);
    EXPECT_EQ(scratch::read(tr.t / "rw/sub/ro/keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(tr.t / "rw/moved"));

    // Listed again allowing changes, the later entry decides.
    const std::vector<files::SharedFolder> again = {f[0], f[1], tr.share("rw/sub/ro", true)};
    EXPECT_EQ(err(again, "move_path", {{"from", "sub"}, {"to", "moved"}}), "");
}

}  // namespace

namespace {

// Moving and deleting a symbolic link act on the link; what it leads to
// stays where it is, inside the share or outside it.
TEST(FileTools, MoveAndDeleteActOnALinkItself) {
    Tree tr;
    tr.file("w/target.txt", "t");
    tr.file("w/dir/inner.txt", "i");
    tr.file("outside/o.txt", "o");
    tr.link("w/to_file", tr.t / "w/target.txt");
    tr.link("w/to_dir", tr.t / "w/dir");
    tr.link("w/to_outside", tr.t / "outside/o.txt");
    tr.link("w/dangling", tr.t / "w/nothing");
    tr.link("w/moving", "target.txt");
    const std::vector<files::SharedFolder> f = {tr.share("w", true)};
    auto P = [&](std::string_view rel) { return tr.at(rel); };

    struct Step {
        std::string tool;
        Json args;
        std::string want;
    };
    const std::vector<Step> steps = {
        {"delete_path", {{"path", "to_file"}}, R"({"deleted":")" + P("w/to_file") + R"("})"},
        {"delete_path", {{"path", "to_dir"}}, R"({"deleted":")" + P("w/to_dir") + R"("})"},
        {"delete_path", {{"path", "to_outside"}}, R"({"deleted":")" + P("w/to_outside") + R"("})"},
        {"delete_path", {{"path", "dangling"}}, R"({"deleted":")" + P("w/dangling") + R"("})"},
        {"move_path", {{"from", "moving"}, {"to", "dir/moved"}},
         R"({"from":")" + P("w/moving") + R"(","to":")" + P("w/dir/moved") + R"("})"},
    };
    for (const auto& s : steps) {
        auto r = files::call_with(f, s.tool, s.args);
        ASSERT_TRUE(r) << s.tool;
        EXPECT_EQ(*r ? (*r)->dump() : r->error(), s.want) << s.tool << " " << s.args.dump();
    }
    for (const char* gone : {"w/to_file", "w/to_dir", "w/to_outside", "w/dangling", "w/moving"})
        EXPECT_FALSE(fs::is_symlink(tr.t / gone)) << gone;
    EXPECT_EQ(scratch::read(tr.t / "w/target.txt"), "t");
    EXPECT_EQ(scratch::read(tr.t / "w/dir/inner.txt"), "i");
    EXPECT_EQ(scratch::read(tr.t / "outside/o.txt"), "o");
    // The moved link keeps its text, so it now leads to a name in its new folder.
    ASSERT_TRUE(fs::is_symlink(tr.t / "w/dir/moved"));
    EXPECT_EQ(fs::read_symlink(tr.t / "w/dir/moved"), "target.txt");

    // Asked through the link ("to_dir/"), the name means the folder it leads to.
    tr.link("w/again", tr.t / "w/dir");
    EXPECT_EQ(err(f, "delete_path", {{"path", "again/"}}), P("w/dir") + " isn't empty: delete what's in it first");
}

}  // namespace
