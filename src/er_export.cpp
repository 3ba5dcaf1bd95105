// The diagram written as SVG by hand, and as PNG by rasterising that SVG.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>

#include "er.h"
#include "svg_libraries.h"

namespace er {

// Writes a laid-out, routed diagram as SVG text and turns such text into a PNG file. svg takes box
// positions, sizes and routes as they stand, so Diagram::layout must have run before it. write_png
// parses the text, picks a pixel size with png_size, draws on a cairo surface, collects the
// encoded bytes in memory and hands them to write_text. The measuring functions work ahead of all
// this: they give the layout text widths in the export's fonts, so that the boxes it sizes suit
// the picture as well as the window.
Rgba scaled(Rgba c, float f) {
    auto ch = [f](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::min(255.0f, static_cast<float>(v) * f + 0.5f));
    };
    return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

namespace {

// The sRGB transfer curve and, below it, its inverse, both on a scale of 0 to 1. hex divides by
// alpha between the two.
float to_linear(float s) { return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f); }
float to_srgb(float l) { return l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1 / 2.4f) - 0.055f; }

// One decimal, as every number of the document but the root's size.
std::string fixed(float v, int decimals) {
    // The largest float has 39 digits before the point, so with a sign and one decimal it still
    // fits.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(v));
    std::string s = buf;
    // -0.04 prints as "-0.0", which holds only a sign, zeros and a point, so the sign goes; "-0.1"
    // holds a 1 and keeps it.
    if (s.starts_with("-") && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);  // no "-0.0"
    return s;
}
std::string n1(float v) { return fixed(v, 1); }

// The value goes in unescaped, so it must not hold a double quote, & or <. The callers pass
// numbers, colours and fixed texts; names and types go through xml as element content instead.
void attr(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += value;
    out += '"';
}

}  // namespace

std::string hex(Rgba c) {
    auto ch = [&](std::uint8_t v) {
        float l = to_linear(v / 255.0f);
        // Alpha 0 would divide by zero, so the channel is then taken as it is. The cap holds a
        // channel brighter than its alpha at 255, which keeps it to two hex digits.
        if (c.a != 0) l = std::min(1.0f, l / (c.a / 255.0f));
        return static_cast<int>(std::lround(to_srgb(l) * 255.0f));
    };
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", ch(c.r), ch(c.g), ch(c.b));
    return buf;
}

std::string_view extension(ExportKind k) { return k == ExportKind::Svg ? "svg" : "png"; }

std::string svg(const Diagram& d, const Palette& p) {
    float l = 0, t = 0, r = 0, b = 0;
    // Without tables the bounds stay 0 and the result is a bare 60 by 60 background.
    if (!d.tables.empty()) {
        l = t = std::numeric_limits<float>::max();
        r = b = std::numeric_limits<float>::lowest();
        // Only boxes set the bounds; the margin of 30 is the room that lines have outside them.
        for (const auto& tb : d.tables) {
            l = std::min(l, tb.pos.x);
            t = std::min(t, tb.pos.y);
            r = std::max(r, tb.pos.x + tb.size.x);
            b = std::max(b, tb.pos.y + tb.size.y);
        }
    }
    constexpr float m = 30;
    // One box of 130 by 26 at the origin gives the view box "-30.0 -30.0 190.0 86.0".
    const float X = l - m, Y = t - m, W = r - l + 2 * m, H = b - t + 2 * m;
    const std::string line = hex(p.line), body = hex(p.body), header = hex(p.header), border = hex(p.border),
                      strong = hex(p.strong), weak = hex(p.weak), pk = hex(p.pk);

    std::string out = "<svg";
    attr(out, "xmlns", "http://www.w3.org/2000/svg");
    // The root's size is in whole pixels, and write_png reads it back as the size to scale from.
    attr(out, "width", fixed(W, 0));
    attr(out, "height", fixed(H, 0));
    attr(out, "viewBox", n1(X) + " " + n1(Y) + " " + n1(W) + " " + n1(H));
    attr(out, "font-family", "-apple-system, 'Helvetica Neue', Helvetica, Arial, sans-serif");
    attr(out, "font-size", "13");
    out += "><rect";
    attr(out, "x", n1(X));
    attr(out, "y", n1(Y));
    attr(out, "width", n1(W));
    attr(out, "height", n1(H));
    attr(out, "fill", hex(p.background));
    out += "/>";

    // A relation without a route yet is left out. Lines are written before the boxes because SVG
    // paints in document order, so boxes cover any line that passes under them.
    const std::size_t routed = std::min(d.relations.size(), d.routes.size());
    for (std::size_t i = 0; i < routed; ++i) {
        std::string path;
        // Points (10,5) and (40,5) become "M10.0,5.0 L40.0,5.0".
        for (const auto& pt : d.routes[i].points)
            path += (path.empty() ? "M" : " L") + n1(pt.x) + "," + n1(pt.y);
        out += "<path";
        attr(out, "d", path);
        attr(out, "fill", "none");
        attr(out, "stroke", line);
        attr(out, "stroke-width", "1.3");
        attr(out, "stroke-linejoin", "round");
        out += "><title>" + xml(d.relations[i].name) + "</title></path>";
        for (const auto& [a, z] : route_marks(d.routes[i], 1.0f)) {
            out += "<line";
            attr(out, "x1", n1(a.x));
            attr(out, "y1", n1(a.y));
            attr(out, "x2", n1(z.x));
            attr(out, "y2", n1(z.y));
            attr(out, "stroke", line);
            attr(out, "stroke-width", "1.3");
            out += "/>";
        }
    }

    // 0.35 of the font size in single precision, as the screen draws it.
    const float lift = 0.35f * 13.0f;
    // An SVG text's y is its baseline, so lift (4.55) is added to the middle of a row or header to
    // centre the letters on it.
    for (const auto& tb : d.tables) {
        const float x = tb.pos.x, y = tb.pos.y, x1 = x + tb.size.x;
        out += "<g><rect";
        attr(out, "x", n1(x));
        attr(out, "y", n1(y));
        attr(out, "width", n1(tb.size.x));
        attr(out, "height", n1(tb.size.y));
        attr(out, "rx", "6");
        attr(out, "fill", body);
        attr(out, "stroke", border);
        if (tb.other_schema) attr(out, "stroke-dasharray", "5 3");
        out += "/><path";
        // The header band, clockwise from its lower left: up the side, round the corner, across,
        // round the other corner, down and closed. The 6 matches the body's rx, so both outlines
        // share their upper corners.
        attr(out, "d", "M" + n1(x) + "," + n1(y + 26) + " V" + n1(y + 6) + " Q" + n1(x) + "," + n1(y) + " " +
                           n1(x + 6) + "," + n1(y) + " H" + n1(x1 - 6) + " Q" + n1(x1) + "," + n1(y) + " " + n1(x1) +
                           "," + n1(y + 6) + " V" + n1(y + 26) + " Z");
        attr(out, "fill", header);
        attr(out, "stroke", border);
        out += "/><text";
        attr(out, "x", n1(x + 9));
        attr(out, "y", n1(y + 13 + lift));
        attr(out, "font-weight", "600");
        attr(out, "fill", strong);
        // Layout measures this same title, schema prefix included; change both together or the box
        // no longer fits it.
        out += ">" + xml(tb.other_schema ? tb.schema + "." + tb.name : tb.name) + "</text>";
        const auto shown = d.rows(tb);
        for (std::size_t k = 0; k < shown.size(); ++k) {
            const Column& c = *shown[k];
            // 26, 3 and 19 repeat the header, padding and row height of er_layout.cpp and must
            // stay equal to them. The first row of a box at y 0 has its middle at 38.5, as in
            // row_y.
            const float base = y + 26 + 3 + 19 * (static_cast<float>(k) + 0.5f) + lift;
            if (c.pk || c.fk) {
                out += "<text";
                attr(out, "x", n1(x + 9));
                attr(out, "y", n1(base - 1));
                attr(out, "font-size", "8");
                attr(out, "font-weight", "700");
                // A column that is both kinds of key shows only PK.
                attr(out, "fill", c.pk ? pk : weak);
                out += c.pk ? ">PK</text>" : ">FK</text>";
            }
            out += "<text";
            // Names start 27 in with or without a mark, so they line up.
            attr(out, "x", n1(x + 27));
            attr(out, "y", n1(base));
            attr(out, "fill", strong);
            if (c.pk) attr(out, "font-weight", "600");
            out += ">" + xml(c.name) + "</text><text";
            attr(out, "x", n1(x1 - 9));
            attr(out, "y", n1(base));
            attr(out, "text-anchor", "end");
            attr(out, "fill", weak);
            out += ">" + xml(c.data_type) + "</text>";
        }
        out += "</g>";
    }
    out += "</svg>\n";
    return out;
}

PixelSize png_size(int w, int h) {
    // Twice the size unless that passes 16000: 32000 by 8000 gets scale 0.5 and becomes 16000 by
    // 4000. The 1 in the maximum avoids a division by zero for an empty size.
    const float s = std::min(16000.0f / static_cast<float>(std::max({w, h, 1})), 2.0f);
    auto side = [s](int v) { return std::max(1, static_cast<int>(std::ceil(static_cast<float>(v) * s))); };
    return {side(w), side(h), s};
}

std::expected<void, std::string> write_text(std::string_view text, const std::string& path) {
    // A stream reports only that it failed, so the reason comes from errno. Clearing it first
    // keeps an older error out of the message; EIO stands in when nothing set it.
    errno = 0;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (f) f.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes what is still buffered, so a full disk may show only here; the result is
    // tested afterwards.
    if (f) f.close();
    if (!f) return std::unexpected(std::string(std::strerror(errno ? errno : EIO)));
    return {};
}

namespace {

// Cairo hands over the PNG in pieces; closure is the string they are joined in. The length is
// passed on because the data may hold zero bytes.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Measure export_measure() {
    if (svg_libraries::unavailable()) return [](std::string_view) { return 0.0f; };
    // Nothing is drawn here, so one pixel is enough to carry a context for measuring.
    struct Cairo {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* cr = cairo_create(surface);
        ~Cairo() {
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        }
    };
    // Copies of the returned function share this one context, and the last copy to go frees it.
    // Each call changes the context's font, so two threads must not measure at the same time.
    auto c = std::make_shared<Cairo>();
    cairo_set_font_size(c->cr, 13);
    return [c](std::string_view s) {
        // Cairo wants a terminating zero, which a string_view need not have.
        const std::string text(s);
        float widest = 0;
        // The SVG's font list as fontconfig resolves each name here (the
        // system name, unknown off macOS, falls to sans-serif too).
        for (const char* family : {"Helvetica Neue", "Helvetica", "Arial", "sans-serif"}) {
            cairo_select_font_face(c->cr, family, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
            cairo_text_extents_t e{};
            cairo_text_extents(c->cr, text.c_str(), &e);
            // The advance, unlike the inked width, counts spaces at the ends.
            widest = std::max(widest, static_cast<float>(e.x_advance));
        }
        return widest;
    };
}

Measure fitting(Measure window) {
    // Where the libraries are missing the export's measure is 0 and the window's decides.
    return [window = std::move(window), exported = export_measure()](std::string_view s) {
        return std::max(window(s), exported(s));
    };
}

std::expected<PixelSize, std::string> write_png(std::string_view svg_text, const std::string& path,
                                                const BufferCheck& can_allocate) {
    // No librsvg or cairo call may come before this test.
    if (auto why = svg_libraries::unavailable()) return std::unexpected(*why);
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg_text.data()), svg_text.size(), &error);
    if (!handle) {
        std::string text = error ? error->message : "the SVG could not be read";
        if (error) g_error_free(error);
        return std::unexpected(text);
    }
    gdouble fw = 0, fh = 0;
    rsvg_handle_get_intrinsic_size_in_pixels(handle, &fw, &fh);
    const int w = static_cast<int>(std::lround(fw)), h = static_cast<int>(std::lround(fh));
    const PixelSize size = png_size(w, h);

    cairo_surface_t* surface = nullptr;
    if (!can_allocate || can_allocate(size.width, size.height))
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height);
    // Cairo reports failure through a surface in an error state, not a null pointer, so the status
    // is tested and such a surface still destroyed. Null here means that can_allocate refused.
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        if (surface) cairo_surface_destroy(surface);
        g_object_unref(handle);
        return std::unexpected(std::string("the picture is too big"));
    }
    cairo_t* cr = cairo_create(surface);
    // The context is scaled, so the viewport stays in the SVG's own units: 190 by 86 fills 380 by
    // 172 pixels.
    cairo_scale(cr, size.scale, size.scale);
    const RsvgRectangle viewport{0, 0, static_cast<double>(w), static_cast<double>(h)};
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    // Released before the result is looked at, so both outcomes have only the surface left to
    // free.
    cairo_destroy(cr);
    g_object_unref(handle);
    if (!drawn) {
        std::string text = error ? error->message : "the SVG could not be drawn";
        if (error) g_error_free(error);
        cairo_surface_destroy(surface);
        return std::unexpected(text);
    }
    // Encoding finishes in memory first, so if it fails the file at path is untouched.
    std::string bytes;
    const cairo_status_t st = cairo_surface_write_to_png_stream(surface, append, &bytes);
    cairo_surface_destroy(surface);
    if (st != CAIRO_STATUS_SUCCESS) return std::unexpected(std::string(cairo_status_to_string(st)));
    auto written = write_text(bytes, path);
    if (!written) return std::unexpected(written.error());
    return size;
}

}  // namespace er
