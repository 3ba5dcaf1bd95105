// The entity-relationship diagram of a schema: what it shows, the background
// load, the boxes and lines (er.cpp), their automatic layout (er_layout.cpp)
// and the routing of the lines around the boxes (er_route.cpp). Layout and
// routing are pure and deterministic; texts are measured by the caller.
#pragma once
#include <asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/catalog.h"
#include "db/session.h"

namespace er {

// Text made safe inside XML and HTML elements and quoted attributes.
std::string xml(std::string_view text);

// ---- what a diagram shows, and loading it ----

struct Scope {
    struct WholeSchema {
        bool operator==(const WholeSchema&) const = default;
    };
    // One table and the tables one foreign key away, either direction.
    struct Linked {
        std::string table;
        bool operator==(const Linked&) const = default;
    };
    // The named tables and the tables of other schemas they reference.
    struct Tables {
        std::vector<std::string> names;
        bool operator==(const Tables&) const = default;
    };
    std::variant<WholeSchema, Linked, Tables> what;

    bool operator==(const Scope&) const = default;
};

// Shared by the window and its running load; relaxed counters only.
struct Progress {
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> total{0};
};

// One table as the load delivers it.
struct Loaded {
    std::string schema;
    std::string name;
    db::RelationDetails details;
};

using LoadResult = std::expected<std::vector<Loaded>, std::string>;

// The two catalog reads the load makes; `of` gives the session's own.
struct Catalog {
    std::function<asio::awaitable<std::expected<db::SchemaObjects, std::string>>(std::string schema)> list;
    std::function<asio::awaitable<std::expected<db::RelationDetails, std::string>>(std::string schema,
                                                                                  db::DbObject object)>
        details;
    static Catalog of(db::SessionHandle session);
};

// The tables of `schema` that the scope asks for, then the tables of other
// schemas they reference (one level). A table of the schema that can't be
// read fails the load; other schemas fail quietly.
asio::awaitable<LoadResult> load(Catalog catalog, std::string schema, Scope scope, std::shared_ptr<Progress> progress);
asio::awaitable<LoadResult> load(db::SessionHandle session, std::string schema, Scope scope,
                                 std::shared_ptr<Progress> progress);

// ---- the diagram ----

struct Vec2 {
    float x = 0, y = 0;
    bool operator==(const Vec2&) const = default;
};

struct Column {
    std::string name;
    std::string data_type;
    bool pk = false;
    bool fk = false;
    bool operator==(const Column&) const = default;
};

struct Table {
    std::string schema;
    std::string name;
    std::vector<Column> columns;
    Vec2 pos;   // top-left corner
    Vec2 size;  // width, height
    bool other_schema = false;
    bool operator==(const Table&) const = default;
};

// One foreign key between two tables of the diagram (indexes into tables).
struct Relation {
    std::string name;
    std::vector<std::string> from_columns;
    std::vector<std::string> to_columns;
    std::size_t from = 0;
    std::size_t to = 0;
    bool operator==(const Relation&) const = default;
};

// A relation's line: from the referencing box's edge to the referenced one's.
// A side is -1 for the left edge, +1 for the right.
struct Route {
    std::vector<Vec2> points;
    float start_side = 0;
    float end_side = 0;
    bool operator==(const Route&) const = default;
};

enum class Detail : std::uint8_t { AllColumns = 0, KeyColumns = 1, TableNames = 2 };
std::string_view label(Detail d);

// The width of a text on one line at the diagram's font size (13).
using Measure = std::function<float(std::string_view)>;

// Tables at positions relative to the block's top-left corner.
struct Block {
    std::vector<std::pair<std::size_t, Vec2>> tables;
    Vec2 size;
};

// Shelf packing of blocks in order, `gap` apart.
Block pack(const std::vector<Block>& blocks, float gap);

using Links = std::vector<std::vector<std::size_t>>;

struct Diagram {
    std::vector<Table> tables;
    std::vector<Relation> relations;
    std::vector<Route> routes;  // one per relation once routed
    Detail detail = Detail::AllColumns;

    bool operator==(const Diagram&) const = default;

    // Boxes and relations of the loaded tables; `schema` is the window's.
    static Diagram make(const std::vector<Loaded>& loaded, std::string_view schema);
    // Cuts the diagram down to what the scope shows.
    void keep(const Scope& scope);

    // Sizes and positions every box, then routes every relation.
    void layout(Detail d, const Measure& measure);
    // The vertical middle of a column's row; the header's middle for no
    // column or one that isn't shown.
    float row_y(std::size_t table, std::optional<std::string_view> column) const;
    // The columns shown as rows at this diagram's detail.
    std::vector<const Column*> rows(const Table& t) const;
    // One group of linked tables arranged in layers, referenced tables left.
    Block layered(const std::vector<std::size_t>& members, const Links& succ, const Links& pred) const;
    // A large group split into parts by where their first-successor walks end.
    std::vector<std::vector<std::size_t>> clusters(const std::vector<std::size_t>& group, const Links& succ) const;

    // Replaces routes with one per relation, in relation order.
    void route_all();
    // The three-segment line that ignores boxes.
    Route simple_route(std::size_t relation) const;
};

// Up to this many grid points every line is searched over one grid of the
// whole diagram; past it each line over a corridor of coarse cells between
// its two boxes (or a window around them), so that very large diagrams
// route in bounded time.
inline constexpr std::size_t max_grid_points = 160'000;

// The end marks of a line at a zoom: a crow's foot and a bar at the
// referencing end, two bars at the referenced end; six segments, none
// for a route without points.
std::vector<std::pair<Vec2, Vec2>> route_marks(const Route& route, float zoom);

// ---- export ----

// An 8-bit colour with its channels premultiplied by alpha.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};
// Every channel times f, rounded down after adding 0.5, capped at 255.
Rgba scaled(Rgba c, float f);
// "#rrggbb" of the colour made opaque in linear light.
std::string hex(Rgba c);

// The diagram's colours in one visual style.
struct Palette {
    Rgba background;  // canvas
    Rgba body;        // box body
    Rgba header;      // box header band
    Rgba border;      // box outline
    Rgba strong;      // table and column names
    Rgba weak;        // column types and the "FK" mark
    Rgba pk = {214, 165, 40, 255};
    Rgba line;        // relationship lines
    Rgba highlight;   // selection and the focus table's lines
    Rgba error;       // failure messages
    bool dark = true;
};

enum class ExportKind : std::uint8_t { Svg, Png };
std::string_view extension(ExportKind k);

// The whole diagram as one line of SVG, independent of any view.
std::string svg(const Diagram& d, const Palette& p);

// The pixel size an SVG of w x h is rendered at: twice its size, the
// longer side held near 16000.
struct PixelSize {
    int width = 0, height = 0;
    float scale = 0;
};
PixelSize png_size(int w, int h);

// Whether a pixel buffer of that size can be made; tests make it fail.
using BufferCheck = std::function<bool(int width, int height)>;

// Text width as the export draws it: at the SVG's size 13, in the widest
// of the faces its font list can come to here, bold (key columns and titles
// are). 0 where the drawing libraries are missing.
Measure export_measure();
// What the window lays the boxes out with: the wider of its own font's
// measure and the export's, so that names and types fit in both.
Measure fitting(Measure window);

// The SVG rasterised with librsvg and written as PNG to `path`.
std::expected<PixelSize, std::string> write_png(std::string_view svg_text, const std::string& path,
                                                const BufferCheck& can_allocate = {});
// The text written to `path`, created or replaced.
std::expected<void, std::string> write_text(std::string_view text, const std::string& path);

// ---- the window's load state ----

struct Failed {
    std::string message;
};
struct Loading {};
using State = std::variant<Loading, Failed, Diagram>;

// What the diagram window knows of its request and its load.
struct Model {
    std::string conn_id, database, schema;
    Scope scope;
    State state = Loading{};
    std::shared_ptr<Progress> progress = std::make_shared<Progress>();
    std::uint64_t token = 1;
    bool load_started = false;
    bool needs_layout = true;
    bool needs_fit = true;
    float zoom = 1.0f;
    Vec2 pan;
    Detail detail = Detail::AllColumns;
    std::optional<std::size_t> selected;

    Model(std::string conn_id, std::string database, std::string schema, Scope scope);
    bool is_for(std::string_view conn_id, std::string_view database, std::string_view schema,
                const Scope& scope) const;
    // A load's result; one for an older token is dropped.
    void loaded(std::uint64_t token, LoadResult result);
    // Starts over with a new token and fresh counters.
    void reload();
};

}  // namespace er
