// The engines that run here (PostgreSQL 15, MariaDB 10.11, SQLite and
// DuckDB) as a test fixture: a pooled session per engine, a schema of its
// own, tables made from designs and read back through the catalog, and a
// text of what a table keeps to compare them by. Names hold " ` ] ' and a
// space.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "config.h"
#include "db/catalog.h"
#include "db/pool.h"
#include "db/run.h"
#include "ddl.h"
#include "rt/asio.h"
#include "support/engine_session.h"
#include "support/peers.h"
#include "support/records.h"
#include "table_designer.h"

namespace ddl_engines {

using namespace table_designer;
using db::KeyKind;

inline const std::string kOdd = "it's \"q\" `b` ]x";

inline std::string suffix() {
    std::random_device rd;
    return std::to_string(rd() % 1000000);
}

inline std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : ", ") + s;
    return out;
}

// The parts of a design that a table keeps, one line each; removed entries
// left out, and keys, indexes and checks sorted, since a catalog lists them
// in an order of its own.
// SQLite and DuckDB keep no names of keys, DuckDB none of checks either:
// their catalogs make them up.
inline std::string describe(const Design& d) {
    const bool key_names = d.dialect != Dialect::Sqlite && d.dialect != Dialect::DuckDb;
    const bool check_names = d.dialect != Dialect::DuckDb;
    std::string out = "table " + d.name + (d.comment.empty() ? "" : " comment=" + d.comment) + "\n";
    for (const Col* c : d.live())
        out += "  column " + c->name + " " + c->data_type + (c->default_.empty() ? "" : " default=" + c->default_) +
               (c->comment.empty() ? "" : " comment=" + c->comment) + (c->not_null ? " not null" : "") +
               (c->primary_key ? " pk" : "") + "\n";
    std::vector<std::string> lines;
    for (const auto& k : d.keys) {
        if (k.removed) continue;
        const KeyDef& x = k.def;
        const std::string name = key_names ? x.name : "";
        std::string line = std::string("  ") + (x.kind == KeyKind::Foreign ? "foreign " : "unique ") + name + " (" +
                           joined(x.columns) + ")";
        if (x.ref_table)
            line += " -> " + x.ref_table->first + "." + x.ref_table->second + " (" + joined(x.ref_columns) +
                    ") on delete " + std::string(x.on_delete) + " on update " + std::string(x.on_update);
        lines.push_back(line + "\n");
    }
    for (const auto& i : d.indexes)
        if (!i.removed)
            lines.push_back("  index " + i.def.name + " (" + joined(i.def.columns) + ")" +
                            (i.def.unique ? " unique" : "") + "\n");
    for (const auto& c : d.checks)
        if (!c.removed) lines.push_back("  check " + (check_names ? c.def.name : "") + ": " + c.def.expr + "\n");
    std::ranges::sort(lines);
    for (const auto& l : lines) out += l;
    return out;
}

inline Col column(std::string name, std::string type) {
    Col c;
    c.name = std::move(name);
    c.data_type = std::move(type);
    return c;
}

// How each engine spells what the design says, so that the table reads
// back as designed.
struct Spelling {
    std::string bigint, text, integer;
    std::string check;  // "qty > 0 AND name <> ')'"
    std::string_view on_delete, on_update;
    bool comments = true;
};

class DdlEngines : public ::testing::TestWithParam<std::string>, protected EngineSession {
protected:
    std::string schema;

    DdlEngines() : EngineSession("ddl") {}
    void SetUp() override {
        const std::string& engine = GetParam();
        open_engine(engine, "ddl");
        if (engine == "postgres") {
            schema = "ddl " + kOdd + suffix();
            run("CREATE SCHEMA " + dialect.quote_ident(schema));
        } else if (engine == "mariadb") {
            schema = "ddl " + kOdd + suffix();
            run("CREATE DATABASE " + dialect.quote_ident(schema));
            database = schema;
        } else {
            const bool lite = engine == "sqlite";
            schema = lite ? "main" : "s_ddl";
            if (!lite) run("CREATE SCHEMA " + schema);
        }
    }
    void TearDown() override {
        if (GetParam() == "postgres") run("DROP SCHEMA IF EXISTS " + dialect.quote_ident(schema) + " CASCADE");
        if (GetParam() == "mariadb") run("DROP DATABASE IF EXISTS " + dialect.quote_ident(schema));
        pool.release("ddl");
    }

    std::expected<void, std::string> try_run(const std::string& sql) {
        auto r = wait(db::run_query(session(), sql, 10));
        if (!r) return std::unexpected(sql + "\n-> " + r.error().message);
        return {};
    }
    void run(const std::string& sql) {
        if (auto r = try_run(sql); !r) throw std::runtime_error(r.error());
    }
    void run_all(const Design& d) {
        auto list = d.statements();
        ASSERT_TRUE(list) << list.error();
        for (const auto& s : *list) ASSERT_TRUE(try_run(s)) << try_run(s).error();
    }
    std::optional<db::DbObject> object(const std::string& table) {
        auto groups = wait(db::list_objects(session(), schema, false));
        if (!groups) throw std::runtime_error(groups.error());
        for (const auto& g : *groups)
            for (const auto& o : g.objects)
                if (o.name == table) return o;
        return std::nullopt;
    }
    db::RelationDetails details(const std::string& table) {
        auto o = object(table);
        if (!o) throw std::runtime_error("no table " + table);
        auto d = wait(db::relation_details(session(), schema, *o));
        if (!d) throw std::runtime_error(d.error());
        return *d;
    }
    Design read(const std::string& table) {
        auto o = object(table);
        if (!o) throw std::runtime_error("no table " + table);
        return Design::from_table(dialect, schema, table, o->comment, details(table));
    }
    ddl::Target target(const std::string& table) const { return ddl::Target{schema, table, dialect}; }

    Spelling spelling() const {
        switch (dialect) {
        case Dialect::Postgres:
            return {"bigint", "text", "integer", "(qty > 0) AND (name <> ')'::text)", "CASCADE", "SET NULL"};
        case Dialect::MySql:
            return {"bigint(20)", "varchar(40)", "int(11)", "`qty` > 0 and `name` <> ')'", "CASCADE", "SET NULL"};
        case Dialect::Sqlite:
            return {"integer", "text", "int", "qty > 0 AND name <> ')'", "CASCADE", "SET NULL", false};
        default:
            return {"bigint", "varchar", "integer", "(qty > 0) AND (\"name\" != ')')", ddl::no_action, ddl::no_action};
        }
    }

    // A parent from new_table, and a child with a defaulted column,
    // comments, a unique and a foreign key, a check and an index.
    std::pair<Design, Design> pair_of_tables() {
        const Spelling s = spelling();
        Design parent = Design::new_table(dialect, schema);
        parent.name = "parent " + kOdd;
        parent.columns[0].data_type = s.bigint;

        Design child = Design::new_table(dialect, schema);
        child.name = kOdd;
        child.columns[0].data_type = parent.columns[0].data_type;
        if (s.comments) child.comment = "the child's table";
        child.columns.push_back(column("name", s.text));
        child.columns.back().not_null = true;
        if (s.comments) child.columns.back().comment = "it's a \"name\"";
        child.columns.push_back(column("qty", s.integer));
        child.columns.back().default_ = "7";
        child.columns.push_back(column("parent " + kOdd, s.bigint));
        // MariaDB reports a nullable column's missing default as NULL.
        if (dialect == Dialect::MySql) child.columns.back().default_ = "NULL";
        child.keys.push_back({KeyDef{.name = "uq " + kOdd, .kind = KeyKind::Unique, .columns = {"name"}}});
        child.keys.push_back({KeyDef{.name = "fk " + kOdd,
                                     .kind = KeyKind::Foreign,
                                     .columns = {"parent " + kOdd},
                                     .ref_table = std::pair{schema, parent.name},
                                     .ref_columns = {parent.columns[0].name},
                                     .on_delete = s.on_delete,
                                     .on_update = s.on_update}});
        child.checks.push_back({CheckDef{"ck " + kOdd, s.check}});
        // SQLite's reader names an unnamed check itself; the design leaves it blank again.
        if (dialect == Dialect::Sqlite) child.checks.push_back({CheckDef{"", "qty < 1000"}});
        child.indexes.push_back({IndexDef{.name = "by qty " + kOdd, .columns = {"qty", "name"}}});
        return {std::move(parent), std::move(child)};
    }
};

}  // namespace ddl_engines
