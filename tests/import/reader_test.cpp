// DuckDB reading the import's file itself: the same cells as the rows sent
// from here, on the files that take that way; and the files it reads
// otherwise, or that changed on disk, go back to the rows sent from here.
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "db/catalog.h"
#include "db/load_csv.h"
#include "db/run.h"
#include "import.h"
#include "support/engine_session.h"

using namespace import;

namespace {

class ImportReader : public ::testing::Test, protected EngineSession {
protected:
    ImportReader() : EngineSession("test") {}
    void SetUp() override { open_engine("duckdb", "reader"); }
    void TearDown() override {
        pool.release("test");
        pool.release("edit");
    }

    void run(const std::string& sql) {
        auto r = wait(db::run_query(session(), sql, 1));
        if (!r) throw std::runtime_error(sql + ": " + r.error().message);
    }
    std::string cell(const std::string& sql) {
        auto r = wait(db::run_query(session(), sql, 1));
        if (!r || !r->result || r->result->row_count() == 0) throw std::runtime_error(sql);
        return std::string(r->result->cell(0, 0).value_or("NULL"));
    }
    std::filesystem::path file(const std::string& text) {
        auto path = tmp / ("f" + std::to_string(++files) + ".csv");
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The window's record for the file into table `name`: new, or the
    // existing table of that name.
    ImportDialog opened(const std::filesystem::path& path, const std::string& name, const ImportOptions* options,
                        bool existing = false) {
        ImportDialog dlg{.connection_id = conf.id, .database = database, .schema = "main", .dialect = dialect};
        std::optional<db::RelationDetails> details;
        if (existing) {
            auto groups = wait(db::list_objects(session(), "main", false));
            if (!groups) throw std::runtime_error(groups.error());
            for (const auto& g : *groups)
                for (const auto& o : g.objects)
                    if (o.name == name) dlg.chosen_table = o;
            auto d = wait(db::relation_details(session(), "main", *dlg.chosen_table));
            if (!d) throw std::runtime_error(d.error());
            details = std::move(*d);
        }
        auto f = open_file(path);
        if (!f) throw std::runtime_error(f.error());
        dlg.use_file(std::move(*f), details ? &*details : nullptr);
        if (options) {
            dlg.options = *options;
            dlg.reread();
        }
        if (!existing) std::get<Target::New>(dlg.plan->target.v).table = name;
        return dlg;
    }
    ImportSteps steps_of(ImportDialog& dlg) {
        auto s = dlg.steps();
        if (!s) throw std::runtime_error(s.error());
        return std::move(*s);
    }
    // The rows sent from here, the engine's reader left out.
    void streamed(ImportDialog& dlg) {
        ImportSteps s = steps_of(dlg);
        s.file.reset();
        auto r = rt::block_on(runtime, import::run(conf, database, pool, std::move(s), nullptr));
        if (!r || !*r) throw std::runtime_error("the streamed import failed");
    }
    std::string differ(const std::string& a, const std::string& b) {
        return cell("SELECT (SELECT count(*) FROM (SELECT * FROM " + a + " EXCEPT ALL SELECT * FROM " + b +
                    ")) + (SELECT count(*) FROM (SELECT * FROM " + b + " EXCEPT ALL SELECT * FROM " + a + "))");
    }

    int files = 0;
};

TEST_F(ImportReader, SameCellsAsTheRowsSentFromHere) {
    ImportOptions keep{.separator = ',', .header = true, .empty_is_null = false, .trim = false};
    ImportOptions no_header{.separator = ',', .header = false, .empty_is_null = true, .trim = true};
    struct Case {
        const char* name;
        std::string text;
        const ImportOptions* options = nullptr;
    };
    const Case cases[] = {
        {"spaces at the ends, trimmed", "a,b,c\n 1 , x ,\ty\t\n2,,\" q \"\n3, ,z\n"},
        {"spaces at the ends, kept", "a,b,c\n k , x ,\ty\t\n2,,\" q \"\n3, ,z\n", &keep},
        {"a quote inside a value", "a,b\n1,x\"y\n2,\"z\"\n"},
        {"empty values kept as text", "a,b\n1,\n2,\"\"\n3,x\n", &keep},
        {"the words for true and false", "id,flag\n1,YES\n2,n\n3,T\n4,0\n5,\n6,False\n"},
        {"short records", "a,b,c\n1\n2,x\n3,y,z\n"},
        // Filled on the reader's one thread: it can't tell where a record starts.
        {"short records and values over lines", "a,b,c\n1,\"two\nlines\"\n2,x,y\n3\n4,\"a\nb\",c\n"},
        {"CRLF", "a,b\r\n1,x\r\n2,y\r\n"},
        {"a value over two lines and blank lines", "a,b\n1,\"two\nlines\"\n\n2,x\n\n"},
        // Only some columns have blanks or line breaks at a value's ends.
        {"over two lines, blanks in some columns",
         "a,b,c,d\n 1 ,\"two\nlines \",x, y\n2,\" q\",z,w\n3,\"\nedge\n\",v,u\n"},
        {"no header", "1,x\n2,y\n3,\n", &no_header},
        {"no last line break, quotes, non-ASCII", "a,b\n1,Zo\xC3\xAB \xE2\x82\xAC\n2,\"q\"\"uo, \"\"te\"\"\""},
        {"types",
         "i,d,x,day,stamp\n1,0.5,1e3,2020-02-29,2020-01-02 03:04:05\n-7,12.25,-2.5,1999-12-31,2000-01-01T10:00:00\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = file(c.text);
        // Short records go in filled, as the user may choose.
        ImportDialog a = opened(path, "a", c.options);
        a.plan->fill_short_rows = true;
        ImportSteps s = steps_of(a);
        ASSERT_TRUE(s.file);
        auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
        auto read = wait(db::load_csv(session(), s.statements, std::move(*s.file), progress));
        ASSERT_TRUE(read.has_value() && *read);
        EXPECT_EQ(progress->load(), s.count());

        ImportDialog b = opened(path, "b", c.options);
        b.plan->fill_short_rows = true;
        streamed(b);
        EXPECT_EQ(cell("SELECT count(*) FROM a"), std::to_string(a.file->rows.size()));
        EXPECT_EQ(differ("a", "b"), "0");
        run("DROP TABLE a");
        run("DROP TABLE b");
    }
}

// Files large enough for DuckDB to read on several threads, with values
// over several lines: one whose quoted lines look like records, which the
// parallel reader refuses and one thread then reads, and a plainer one.
TEST_F(ImportReader, LargeFilesWithLineBreaksInQuotes) {
    auto text_of = [](bool lookalikes) {
        std::string t = "a;b;c;d;e;f;g;h;i;j\n";
        t.reserve(24 << 20);
        unsigned seed = 1;
        auto digit = [&] { return static_cast<char>('0' + (seed = seed * 1103515245u + 12345u) % 10); };
        for (int row = 0; t.size() < (20u << 20); ++row) {
            std::string v[10];
            v[0] = std::to_string(row);
            for (int k = 1; k < 10; ++k) v[k] = "v" + std::to_string(k);
            if (row % 7 == 0) {
                v[3] = "\"x\n";
                for (int line = 0; line < (lookalikes ? row % 40 + 1 : 1); ++line) {
                    for (int k = 0; k < 10; ++k) v[3] += lookalikes ? std::string(k ? ";" : "") + digit() : "y";
                    v[3] += "\n";
                }
                v[3] += "\"";
            }
            if (row % 11 == 0) v[5] = "\"q;\"\";\n;;\"";
            for (int k = 0; k < 10; ++k) t += (k ? ";" : "") + v[k];
            t += "\n";
        }
        return t;
    };
    for (bool lookalikes : {true, false}) {
        SCOPED_TRACE(lookalikes ? "quoted lines that look like records" : "plain quoted lines");
        const auto path = file(text_of(lookalikes));
        ImportDialog a = opened(path, "a", nullptr);
        ImportSteps s = steps_of(a);
        ASSERT_TRUE(s.file);
        ASSERT_TRUE(s.file->multi_line);
        auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
        auto read = wait(db::load_csv(session(), s.statements, std::move(*s.file), progress));
        ASSERT_TRUE(read.has_value() && *read);
        EXPECT_EQ(progress->load(), s.count());
        ImportDialog b = opened(path, "b", nullptr);
        streamed(b);
        EXPECT_EQ(cell("SELECT count(*) FROM a"), std::to_string(a.file->rows.size()));
        EXPECT_EQ(differ("a", "b"), "0");
        run("DROP TABLE a");
        run("DROP TABLE b");
    }
}

TEST_F(ImportReader, ExistingTableTakesItsMappedColumns) {
    for (const char* t : {"a", "b"})
        run(std::string("CREATE TABLE ") + t +
            " (b VARCHAR, a INTEGER NOT NULL, extra VARCHAR DEFAULT 'd', on_ BOOLEAN)");
    const auto path = file("a,ignored,b,on_\n1,z,x,yes\n2,z,,no\n");
    ImportDialog a = opened(path, "a", nullptr, true);
    ImportSteps s = steps_of(a);
    ASSERT_TRUE(s.file);
    auto read = wait(db::load_csv(session(), s.statements, std::move(*s.file), nullptr));
    ASSERT_TRUE(read.has_value() && *read);
    ImportDialog b = opened(path, "b", nullptr, true);
    streamed(b);
    EXPECT_EQ(differ("a", "b"), "0");
    EXPECT_EQ(cell("SELECT count(*) FROM a WHERE extra = 'd' AND b IS NULL AND a = 2 AND NOT on_"), "1");
}

// The reader says no, or the file isn't the text that was checked: nothing
// stays from the try, and the import still loads the checked rows; from
// a file written since it was read, none.
TEST_F(ImportReader, OtherReadingsGoBackToTheRowsSentFromHere) {
    // Line breaks of both kinds: records here, an error to the reader.
    const auto mixed = file("a,b\n1,x\r\n2,y\n");
    // Rewritten after it was read: the same size, another text.
    const auto changed = file("a,b\n1,old\n");
    for (const auto& path : {mixed, changed}) {
        ImportDialog dlg = opened(path, "t", nullptr);
        if (path == changed) std::ofstream(changed, std::ios::binary) << "a,b\n1,new\n";
        ImportSteps s = steps_of(dlg);
        ASSERT_TRUE(s.file);
        auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
        auto read = wait(db::load_csv(session(), s.statements, *s.file, progress));
        ASSERT_TRUE(read.has_value());
        EXPECT_FALSE(*read);
        EXPECT_EQ(progress->load(), 0u);
        EXPECT_EQ(cell("SELECT count(*) FROM duckdb_tables() WHERE table_name = 't'"), "0");

        auto r = rt::block_on(runtime, import::run(conf, database, pool, std::move(s), progress));
        ASSERT_TRUE(r);
        if (path == changed) {
            // The rows checked are gone with the old text: none load.
            ASSERT_FALSE(*r);
            EXPECT_EQ(std::get<import::failure::Failed>(r->error()).message, import::kFileChanged);
            EXPECT_EQ(cell("SELECT count(*) FROM duckdb_tables() WHERE table_name = 't'"), "0");
            continue;
        }
        ASSERT_TRUE(*r);
        EXPECT_EQ(cell("SELECT string_agg(b, ' ' ORDER BY a) FROM t"), "x y");
        run("DROP TABLE t");
    }
}

// The file's name comes to mean another file after the import read it: the
// reader still reads the file that was read and checked (it holds it open),
// or the load is refused; the other file's rows never load.
TEST_F(ImportReader, ReadsTheCheckedFileWhateverItsNameMeansNow) {
    const std::string checked = "a,b\n1,old\n2,old\n";
    const std::string other = "a,b\n3,new\n4,new\n";  // the same size
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        // The file's name, made ready; then what befalls it.
        std::function<fs::path(const fs::path& dir)> make;
        std::function<void(const fs::path& dir)> then;
        bool read_by_reader;  // the file itself is untouched: the reader reads it
    };
    auto write = [](const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
        return p;
    };
    const Case cases[] = {
        {"another file renamed over it",
         [&](const fs::path& d) { return write(d / "f.csv", checked); },
         [&](const fs::path& d) {
             write(d / "other.csv", other);
             fs::rename(d / "other.csv", d / "f.csv");
         },
         false},
        {"its folder replaced by another with a file of its name",
         [&](const fs::path& d) {
             fs::create_directory(d / "in");
             return write(d / "in" / "f.csv", checked);
         },
         [&](const fs::path& d) {
             fs::rename(d / "in", d / "was");
             fs::create_directory(d / "in");
             write(d / "in" / "f.csv", other);
         },
         true},
        {"a link to it pointed at another file",
         [&](const fs::path& d) {
             write(d / "f.csv", checked);
             write(d / "other.csv", other);
             fs::create_symlink(d / "f.csv", d / "link.csv");
             return d / "link.csv";
         },
         [&](const fs::path& d) {
             fs::create_symlink(d / "other.csv", d / "new.csv");
             fs::rename(d / "new.csv", d / "link.csv");
         },
         true},
        {"removed", [&](const fs::path& d) { return write(d / "f.csv", checked); },
         [&](const fs::path& d) { fs::remove(d / "f.csv"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = tmp / ("swap" + std::to_string(++files));
        fs::create_directory(dir);
        ImportDialog dlg = opened(c.make(dir), "t", nullptr);
        ImportSteps s = steps_of(dlg);
        ASSERT_TRUE(s.file);
        c.then(dir);
        auto read = wait(db::load_csv(session(), s.statements, *s.file, nullptr));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, c.read_by_reader);
        if (*read) {
            EXPECT_EQ(cell("SELECT string_agg(CAST(a AS VARCHAR) || b, ' ' ORDER BY a) FROM t"), "1old 2old");
            run("DROP TABLE t");
            continue;
        }
        EXPECT_EQ(cell("SELECT count(*) FROM duckdb_tables() WHERE table_name = 't'"), "0");
        // The rest of the import: the checked rows, or none with the file changed.
        auto r = rt::block_on(runtime, import::run(conf, database, pool, std::move(s), nullptr));
        ASSERT_TRUE(r);
        if (*r) {
            EXPECT_EQ(cell("SELECT string_agg(CAST(a AS VARCHAR) || b, ' ' ORDER BY a) FROM t"), "1old 2old");
            run("DROP TABLE t");
        } else {
            EXPECT_EQ(std::get<import::failure::Failed>(r->error()).message, import::kFileChanged);
            EXPECT_EQ(cell("SELECT count(*) FROM duckdb_tables() WHERE table_name = 't'"), "0");
        }
    }
}

// Files the reader isn't handed at all.
TEST_F(ImportReader, OnlyWholeFilesInPlainUtf8) {
    auto steps = [&](const std::string& text, bool skip) {
        ImportDialog dlg = opened(file(text), "t", nullptr);
        dlg.plan->skip_problem_rows = skip;
        return steps_of(dlg);
    };
    EXPECT_TRUE(steps("a,b\n1,x\n", false).file);
    EXPECT_FALSE(steps("a,b\n1,x\n2,y,extra\n", true).file);             // a row left out
    EXPECT_FALSE(steps("a,b\n1,\xE9t\xE9\n", false).file);               // Latin-1
    EXPECT_FALSE(steps("\xEF\xBB\xBF" "a,b\n1,x\n", false).file);         // a byte-order mark
    // A text held in memory is not the file the reader would open.
    db::CsvLoad load{.text = std::make_shared<const std::string_view>("a\n1\n"), .width = 1, .columns = {"a"},
                     .values = {{0, false}}};
    EXPECT_FALSE(db::readable_as_is(load));
}

// The reader opens the file the import holds open, never its name: a name
// it would take for a pattern of files reads that one file, not the others
// the pattern fits.
TEST_F(ImportReader, ANameLikeAPatternReadsThatFile) {
    const auto dir = tmp / "pattern";
    std::filesystem::create_directory(dir);
    std::ofstream(dir / "fa1.csv", std::ios::binary) << "a,b\n9,other\n";
    const auto path = dir / "f*[a]?.csv";
    std::ofstream(path, std::ios::binary) << "a,b\n1,x\n";
    ImportDialog dlg = opened(path, "t", nullptr);
    ImportSteps s = steps_of(dlg);
    ASSERT_TRUE(s.file);
    auto read = wait(db::load_csv(session(), s.statements, std::move(*s.file), nullptr));
    ASSERT_TRUE(read.has_value() && *read);
    EXPECT_EQ(cell("SELECT string_agg(CAST(a AS VARCHAR) || b, ' ' ORDER BY a) FROM t"), "1x");
}

}  // namespace
