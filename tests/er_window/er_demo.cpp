// The ER window over the main window with a diagram of 30 tables of a shop,
// one of them selected, for the documentation's screenshot
// (scripts/docs-er-screenshot.sh). No database: the tables are made here.
#include <string>

#include "app/app.h"
#include "app/window.h"
#include "er_ui.h"

namespace {

// Builds a made-up schema from a list of names and shows its diagram on top of the ordinary main
// window. shop() turns every Spec into an er::Loaded with columns and keys, the Demo constructor
// passes these to the ER window and looks up the table to select, and each frame then draws the
// main UI first and the diagram after it. main() only supplies the factory through which
// run_window gets its Demo.
struct Spec {
    const char* name;
    std::vector<const char*> refs;  // tables referenced by a "<table>_id" column
};

// shop() copies refs into foreign-key targets unchecked, so each must spell the name of a row
// here. The order of rows doesn't matter to it: prices names currencies, which comes later.
const Spec kTables[] = {
    {"customers", {}},         {"addresses", {"customers"}},  {"countries", {}},
    {"regions", {"countries"}}, {"suppliers", {"countries"}},  {"categories", {}},
    {"products", {"categories", "suppliers"}},                 {"product_images", {"products"}},
    {"prices", {"products", "currencies"}},                    {"currencies", {}},
    {"warehouses", {"regions"}}, {"stock", {"products", "warehouses"}},
    {"orders", {"customers", "addresses"}},                    {"order_items", {"orders", "products"}},
    {"payments", {"orders", "currencies"}},                    {"refunds", {"payments"}},
    {"shipments", {"orders", "warehouses"}},                   {"carriers", {}},
    {"tracking_events", {"shipments", "carriers"}},            {"coupons", {}},
    {"order_coupons", {"orders", "coupons"}},                  {"reviews", {"products", "customers"}},
    {"wishlists", {"customers"}}, {"wishlist_items", {"wishlists", "products"}},
    {"carts", {"customers"}},   {"cart_items", {"carts", "products"}},
    {"employees", {"warehouses"}}, {"audit_log", {"employees"}},
    {"tags", {}},               {"product_tags", {"products", "tags"}},
};

std::vector<er::Loaded> shop() {
    std::vector<er::Loaded> out;
    for (const auto& t : kTables) {
        er::Loaded l{.schema = "shop", .name = t.name};
        auto& d = l.details;
        d.columns.push_back({.name = "id", .data_type = "bigint", .not_null = true, .primary_key = true});
        for (const char* r : t.refs) {
            // The orders row, for example, gets customers_id and addresses_id between id and name,
            // with the keys orders_customers_id_fkey and orders_addresses_id_fkey.
            std::string col = std::string(r) + "_id";
            d.columns.push_back({.name = col, .data_type = "bigint", .not_null = true});
            d.keys.push_back({.name = std::string(t.name) + "_" + col + "_fkey",
                              .kind = db::KeyKind::Foreign,
                              .columns = {col},
                              .target = db::FkTarget{"shop", r, {"id"}}});
        }
        d.columns.push_back({.name = "name", .data_type = "varchar(120)"});
        d.columns.push_back({.name = "created_at", .data_type = "timestamptz"});
        d.keys.push_back({.name = std::string(t.name) + "_pkey", .kind = db::KeyKind::Primary, .columns = {"id"}});
        // d refers into l, so it must not be used after this move.
        out.push_back(std::move(l));
    }
    return out;
}

class Demo final : public app::WindowApp {
public:
    explicit Demo(app::ContextPtr ctx)
        : a_(std::make_unique<app::QuilvaneApp>(ctx)), w_("demo", "shop", "shop", er::Scope{er::Scope::WholeSchema{}}) {
        a_->sidebar_shown = false;
        // The initialiser list has already copied ctx into the main app, so only now may it be
        // moved away.
        w_.ctx = std::move(ctx);
        w_.loaded(w_.token, shop());
        // std::get throws unless loaded() has left a Diagram in state, so the lookup has to follow
        // it.
        auto& d = std::get<er::Diagram>(w_.state);
        for (std::size_t i = 0; i < d.tables.size(); ++i)
            if (d.tables[i].name == "orders") select_ = i;
    }
    bool before_frame() override { return a_->before_frame(); }
    void clear_color(float rgba[4]) const override { a_->clear_color(rgba); }
    void ui() override {
        a_->ui();
        // Set again in every frame once the layout is done, so a click can't change the selection
        // for longer than a frame.
        if (!w_.needs_layout) w_.selected = select_;
        w_.show(edits_);
    }

private:
    std::unique_ptr<app::QuilvaneApp> a_;
    er::ErWindow w_;
    std::size_t select_ = 0;
    std::vector<menu::Command> edits_;
};

}  // namespace

int main() {
    app::WindowOptions opt;
    return app::run_window(opt, [&](app::ContextPtr ctx) -> std::unique_ptr<app::WindowApp> {
        return std::make_unique<Demo>(std::move(ctx));
    });
}
