// The compare windows over fixture tables, for the documentation's
// screenshots (scripts/docs-compare-screenshots.sh):
//   compare_demo structure   the structure of two customers tables
//   compare_demo data        a finished data compare of the same two tables
// The main window stays behind, as when the explorer opens them.
#include <memory>
#include <string>

#include "app/app.h"
#include "app/window.h"
#include "compare_ui.h"
#include "data_compare_ui.h"

namespace {

// Designated initialisers must follow the order in which ColumnInfo declares its fields, or the
// code does not compile.
db::ColumnInfo col(std::string name, std::string type, bool not_null = false, std::optional<std::string> def = {}) {
    return {.name = std::move(name), .data_type = std::move(type), .not_null = not_null, .default_ = std::move(def)};
}

std::shared_ptr<const db::RelationDetails> shop() {
    db::RelationDetails d;
    d.columns = {col("id", "integer", true, "nextval('customers_id_seq'::regclass)"),
                 col("email", "varchar(120)", true),
                 col("full_name", "text", true),
                 col("country", "char(2)"),
                 col("credit_limit", "numeric(10,2)", false, "0"),
                 col("signed_up", "date", true, "CURRENT_DATE"),
                 col("newsletter", "boolean", true, "false"),
                 col("notes", "text")};
    d.indexes = {{.name = "customers_pkey", .columns = {"id"}, .primary = true, .unique = true},
                 {.name = "customers_email_key", .columns = {"email"}, .unique = true},
                 {.name = "customers_country_idx", .columns = {"country", "signed_up"}}};
    d.keys = {{.name = "customers_pkey", .kind = db::KeyKind::Primary, .columns = {"id"}},
              {.name = "customers_email_key", .kind = db::KeyKind::Unique, .columns = {"email"}}};
    d.dialect = Dialect::Postgres;
    return std::make_shared<const db::RelationDetails>(std::move(d));
}

// The right side, made to differ from shop() in each way the window can show. email is wider and
// newsletter has lost its NOT NULL and default, so both are changed; notes exists only on the left
// and phone only on the right. CURRENT_DATE differs in case alone and counts as the same. The
// email index and key have another name but an equal signature, and the country index has its
// columns swapped.
std::shared_ptr<const db::RelationDetails> replica() {
    db::RelationDetails d;
    d.columns = {col("id", "integer", true, "nextval('customers_id_seq'::regclass)"),
                 col("email", "varchar(255)", true),
                 col("full_name", "text", true),
                 col("country", "char(2)"),
                 col("credit_limit", "numeric(10,2)", false, "0"),
                 col("signed_up", "date", true, "current_date"),
                 col("newsletter", "boolean"),
                 col("phone", "varchar(32)")};
    d.indexes = {{.name = "customers_pkey", .columns = {"id"}, .primary = true, .unique = true},
                 {.name = "customers_email_uq", .columns = {"email"}, .unique = true},
                 {.name = "customers_country_idx", .columns = {"signed_up", "country"}}};
    d.keys = {{.name = "customers_pkey", .kind = db::KeyKind::Primary, .columns = {"id"}},
              {.name = "customers_email_uq", .kind = db::KeyKind::Unique, .columns = {"email"}}};
    d.dialect = Dialect::Postgres;
    return std::make_shared<const db::RelationDetails>(std::move(d));
}

// Both sides are public.customers in a database called shop, so besides the label only conn_id
// tells the two references apart.
compare::TableRef ref(std::string conn, std::string name) {
    return {.conn_id = conn,
            .database = "shop",
            .schema = "public",
            .table = {.schema = "public", .name = "customers"},
            .label = name + " \u203a shop \u203a public.customers"};
}

using data_compare::DiffRow;
using data_compare::Kind;

// Plan columns: id, email, full_name, country, credit_limit, signed_up, newsletter.
std::shared_ptr<const data_compare::Outcome> outcome() {
    auto o = std::make_shared<data_compare::Outcome>();
    const char* names[] = {"Ada Byron", "Grace Hopper", "Alan Turing", "Edsger Dijkstra", "Barbara Liskov",
                           "Donald Knuth", "Frances Allen", "Ken Thompson", "Margaret Hamilton", "John Backus"};
    const char* countries[] = {"GB", "US", "NL", "DE", "FR"};
    auto row = [&](int id) {
        data_compare::Row r;
        const std::string n = names[id % 10];
        std::string mail = n;
        // The cast to unsigned char comes first because std::tolower is undefined for negative
        // values, which a plain char may hold.
        for (char& c : mail) c = c == ' ' ? '.' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The month is 1 + id % 9 and the last digit of the day id % 10, so each adds one digit
        // and the date stays valid: months 01 to 09, days 10 to 19.
        r = {std::to_string(id), mail + "@example.com", n, countries[id % 5],
             std::to_string(500 + id * 25) + ".00", "2024-0" + std::to_string(1 + id % 9) + "-1" + std::to_string(id % 10),
             id % 3 == 0 ? "true" : "false"};
        return r;
    };
    // Ids 1 to 60 give 8 left-only rows (multiples of 7), 5 right-only rows (multiples of 11) and
    // 47 changed ones. No id is a multiple of both, as the first would be 77.
    for (int id = 1; id <= 60; ++id) {
        DiffRow d;
        if (id % 7 == 0) {
            d.kind = Kind::OnlyLeft;
            d.left = row(id);
        } else if (id % 11 == 0) {
            d.kind = Kind::OnlyRight;
            d.right = row(id);
        } else {
            d.kind = Kind::Changed;
            // Both sides start out equal and only the right one is altered below. `changed` must
            // list exactly the altered positions, in plan column order.
            d.left = d.right = row(id);
            // The right credit limit is 50 lower: id 12 has 800.00 on the left and 750.00 on the
            // right.
            if (id % 2 == 0) {
                (*d.right)[4] = std::to_string(450 + id * 25) + ".00";
                d.changed.push_back(4);
            }
            // Puts a NULL against "true", so the window also has a missing value to show. Id 12
            // gets both changes, 4 and 6.
            if (id % 3 == 0) {
                (*d.right)[6] = std::nullopt;
                d.changed.push_back(6);
            }
            // Ids divisible by neither 2 nor 3, such as 1, would have no difference yet. IE is not
            // among the countries above, so the value is sure to differ.
            if (d.changed.empty()) {
                (*d.right)[3] = "IE";
                d.changed.push_back(3);
            }
        }
        o->rows.push_back(std::move(d));
    }
    // Counted from the finished rows, so the three totals agree with the list whatever the rules
    // above produce.
    for (const DiffRow& d : o->rows) {
        if (d.kind == Kind::Changed) ++o->changed;
        if (d.kind == Kind::OnlyLeft) ++o->only_left;
        if (d.kind == Kind::OnlyRight) ++o->only_right;
    }
    o->same = 24518;
    return o;
}

class Demo final : public app::WindowApp {
public:
    Demo(app::ContextPtr ctx, bool data)
        : a_(std::make_unique<app::QuilvaneApp>(ctx)),
          structure_{ref("pg", "Shop"), ref("replica", "Shop replica")},
          data_(ref("pg", "Shop"), ref("replica", "Shop replica")),
          show_data_(data) {
        a_->sidebar_shown = false;
        // Moved only now because a_ took its copy of ctx in the initialiser list.
        data_.ctx = std::move(ctx);
        // The setup is made here instead of by the first drawn frame, because started() below
        // needs its plan. left_ and right_ are already filled by their member initialisers.
        data_.setup = data_compare::Setup::make(data_.left_table, *left_.details, data_.right_table, *right_.details);
        auto job = std::make_shared<data_compare::Job>();
        job->rows_read[0] = 24560;
        job->rows_read[1] = 24553;
        // The outcome is set before the window gets the job, so the first frame already shows a
        // finished run.
        job->set_outcome(data_compare::Result(outcome()));
        data_.started(data_.setup->plan(), job);
    }
    bool before_frame() override { return a_->before_frame(); }
    void clear_color(float rgba[4]) const override { a_->clear_color(rgba); }
    void ui() override {
        // The main window is drawn first, and the compare window follows in the same frame.
        a_->ui();
        if (show_data_) data_.show(edits_, left_, right_);
        else structure_.show(edits_, left_, right_);
    }

private:
    std::unique_ptr<app::QuilvaneApp> a_;
    compare::Loaded left_{shop()}, right_{replica()};
    compare::CompareWindow structure_;
    data_compare::DataCompareWindow data_;
    bool show_data_;
    std::vector<menu::Command> edits_;
};

}  // namespace

int main(int argc, char** argv) {
    // A missing or unknown mode ends with exit code 2 before a window is opened. Past the second
    // check only "structure" and "data" are left, so one bool is enough for Demo.
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (mode != "structure" && mode != "data") return 2;
    app::WindowOptions opt;
    // `mode` is captured by reference and lives in main until run_window returns. The declared
    // return type turns the unique_ptr<Demo> into a pointer to the base class.
    return app::run_window(opt, [&](app::ContextPtr ctx) -> std::unique_ptr<app::WindowApp> {
        return std::make_unique<Demo>(std::move(ctx), mode == "data");
    });
}
