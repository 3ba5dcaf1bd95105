// The main window with the debugger window paused on a breakpoint inside a
// nested call, for the documentation's screenshot
// (scripts/docs-debugger-screenshot.sh). The first argument is a postgres
// peer's env file (tests/peers/peer.sh); the demo's functions are created
// in that database, then the run is driven as a user would: start with an
// argument, set a breakpoint in the gutter's place, continue to it.
#include <chrono>
#include <fstream>
#include <map>
#include <string>

#include "app/action.h"
#include "app/app.h"
#include "app/window.h"
#include "db/postgres.h"
#include "rt/asio.h"
#include "support/ungated.h"

namespace {

const char* kSql = R"SQL(
create extension if not exists pldbgapi;
create or replace function demo_tax(amount numeric, rate numeric) returns numeric language plpgsql as $$
declare
    tax numeric;
begin
    tax := round(amount * rate, 2);
    if tax < 0 then
        raise exception 'negative tax %', tax;
    end if;
    return tax;
end $$;
create or replace function demo_invoice(customer text, amount numeric) returns text language plpgsql as $$
declare
    rate   numeric := 0.2;
    tax    numeric;
    total  numeric;
    label  text;
begin
    -- the tax comes from its own function
    tax := demo_tax(amount, rate);
    total := amount + tax;
    label := format('%s owes %s', customer, total);
    return label;
end $$;
)SQL";

// Each line is split at its first '=', so password=a=b gives the value a=b. Lines without '=' are
// skipped, a repeated key keeps its last value, and a file that can't be opened gives an empty
// map.
std::map<std::string, std::string> read_env(const char* path) {
    std::map<std::string, std::string> m;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    return m;
}

class Demo final : public app::WindowApp {
public:
    // ctx_ is declared before a_ and so is initialised first: it copies the context before the
    // initialiser of a_ moves it away.
    Demo(app::ContextPtr ctx, config::ConnectionConfig c, db::DbObject routine, std::uint32_t tax)
        : ctx_(ctx), a_(std::make_unique<app::QuilvaneApp>(std::move(ctx))), routine_(std::move(routine)), tax_(tax) {
        a_->hosts.push_back(app::Host{c});
        a_->hosts.back().password_looked_up = true;
        a_->sidebar_shown = false;
        a_->apply(app::Action(app::action::DebugRoutine{c.id, c.database, "public", routine_}));
    }
    bool before_frame() override { return a_->before_frame(); }
    void clear_color(float rgba[4]) const override { a_->clear_color(rgba); }
    // Each call sends at most one command, and step_ remembers which one is next. A step whose
    // phase hasn't come yet just breaks out, and the next frame tries it again.
    void ui() override {
        a_->ui();
        ctx_->request_repaint();  // keep frames coming while the run is driven
        if (!a_->debug_window) return;
        auto& w = *a_->debug_window;
        namespace act = debugger::act;
        switch (step_) {
            case 0:
                // Phases are told apart by their position in the variant, so reordering its
                // alternatives changes what this step and the next one wait for.
                if (w.phase.index() != 1) break;
                // Arguments are SQL expressions, which is why the text one carries its own quotes.
                a_->apply_debug_action(act::Start{{"'Ada Lovelace'", "1250.00"}});
                ++step_;
                break;
            case 1:
                if (w.phase.index() != 3) break;
                a_->apply_debug_action(act::ToggleBreakpoint{tax_, 9, true});
                // The half second is measured across frames instead of slept through, so the
                // window keeps drawing meanwhile.
                toggled_ = std::chrono::steady_clock::now();
                ++step_;
                break;
            case 2:
                // Commands run one at a time, in order: Continue runs after the breakpoint is set.
                if (std::chrono::steady_clock::now() - toggled_ < std::chrono::milliseconds(500)) break;
                a_->apply_debug_action(act::Continue{});
                ++step_;
                break;
            default: break;
        }
    }

private:
    app::ContextPtr ctx_;
    std::unique_ptr<app::QuilvaneApp> a_;
    std::chrono::steady_clock::time_point toggled_;
    db::DbObject routine_;
    std::uint32_t tax_;
    int step_ = 0;
};

}  // namespace

// Exits with 2 when the env file argument is missing and with 1 when either function's oid can't
// be found; otherwise the window's own result is returned.
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    auto env = read_env(argv[1]);
    config::ConnectionConfig c = config::ConnectionConfig::make_default();
    c.id = "demo";
    c.name = "Demo";
    c.host = env["host"];
    c.port = static_cast<std::uint16_t>(std::stoi(env["port"]));
    c.user = env["user"];
    c.password = env["password"];
    c.database = env["database"];
    c.ssl_mode = config::SslMode::Disable;

    rt::Runtime runtime;
    auto oid_of = [&](std::string signature) -> std::uint32_t {
        // The coroutine reaches its captures through this closure, so the closure has to live
        // until block_on returns.
        auto task = [&]() -> asio::awaitable<std::uint32_t> {
            auto s = co_await db::postgres::connect(c, c.database);
            if (!s) co_return 0;
            auto r = co_await db::postgres::run_query(*s, ungated(kSql), 10);
            if (!r) co_return 0;
            auto q = co_await db::postgres::run_query(*s, ungated("select '" + signature + "'::regprocedure::oid"), 10);
            if (!q || !q->result) co_return 0;
            auto cell = q->result->cell(0, 0);
            co_return cell ? static_cast<std::uint32_t>(std::stoul(std::string(*cell))) : 0;
        };
        auto r = rt::block_on(runtime, task());
        // A failed connection, script or lookup ends as 0, which main takes as "not found".
        return r ? *r : 0;
    };
    db::DbObject routine;
    routine.schema = "public";
    routine.name = "demo_invoice";
    routine.detail = "customer text, amount numeric";
    routine.kind = db::ObjKind::Function;
    routine.oid = oid_of("demo_invoice(text,numeric)");
    const std::uint32_t tax = oid_of("demo_tax(numeric,numeric)");
    if (!routine.oid || !tax) return 1;

    app::WindowOptions opt;
    return app::run_window(opt, [&](app::ContextPtr ctx) -> std::unique_ptr<app::WindowApp> {
        return std::make_unique<Demo>(std::move(ctx), c, routine, tax);
    });
}
