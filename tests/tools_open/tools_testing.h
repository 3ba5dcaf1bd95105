// A program with the postgres and mariadb peers saved in it, a SQLite and a
// DuckDB file beside them, every question answered "Cancel" unless a test
// says otherwise, and a schema of its own on PostgreSQL.
#pragma once
#include <unistd.h>

#include "app/action.h"
#include "console/console_testing.h"
#include "db/catalog.h"

namespace tools_test {

using namespace std::chrono_literals;

struct Program : console_test::Program {
    std::size_t pg = 0;
    std::string schema = "tools_" + std::to_string(::getpid());
    std::vector<std::string> asked;
    std::optional<int> answer = 0;

    explicit Program(config::Environment env = config::Environment::None) {
        add("postgres", config::Driver::Postgres, "pg", env);
        add("mariadb", config::Driver::MariaDb, "my");
        add_file(config::Driver::Sqlite, "lite", "lite.sqlite");
        add_file(config::Driver::DuckDb, "duck", "duck.duckdb");
        a().dialogs.set_answerer([this](const platform::MessageDialog& d) -> std::optional<int> {
            asked.push_back(d.title + ": " + d.text);
            return answer;
        });
        pg = console("pg");
        run(pg, "drop schema if exists " + schema + " cascade");
        run(pg, "create schema " + schema);
        run(pg, "create table " + schema + ".orders (id bigint primary key, code text not null, qty int)");
    }
    ~Program() { run(pg, "drop schema if exists " + schema + " cascade"); }

    void add_file(config::Driver driver, std::string id, const char* file) {
        config::ConnectionConfig c;
        c.id = std::move(id);
        c.name = c.id;
        c.driver = driver;
        c.path = (dir / file).string();
        c.create_if_missing = true;
        c.database = c.default_database();
        app->hosts.push_back(app::Host{std::move(c), {}, {}, true});
    }

    std::string db(const std::string& id) { return a().find_host(id)->config.default_database(); }
    db::DbObject table(std::string schema_name, std::string name) {
        return db::DbObject{.schema = std::move(schema_name), .name = std::move(name)};
    }
    db::DbObject orders() { return table(schema, "orders"); }
    // The object as the explorer lists it, with the engine's own id.
    db::DbObject listed(const std::string& conn, const std::string& schema_name, const std::string& name) {
        const std::tuple<std::string, std::string, std::string> key{conn, db(conn), schema_name};
        a().load_objects(conn, db(conn), schema_name);
        using Groups = std::shared_ptr<std::vector<db::ObjectGroup>>;
        EXPECT_TRUE(pump([&] {
            auto it = a().objects.find(key);
            return it != a().objects.end() && !std::holds_alternative<app::Loading>(it->second);
        }));
        if (auto* g = std::get_if<Groups>(&a().objects.at(key)))
            for (auto& group : **g)
                for (auto& o : group.objects)
                    if (o.name == name) return o;
        return table(schema_name, name);
    }
    void apply(app::Action x) { a().apply(std::move(x)); }
    // The first cell of a query's answer on that console.
    std::string ask(std::size_t console, const std::string& sql) {
        run(console, sql);
        return first_cell(console);
    }
};

}  // namespace tools_test
