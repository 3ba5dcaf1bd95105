// librsvg and cairo, which draw the ER diagram's PNG export, are opened on
// first use: they bring FreeType and fontconfig with them, which a run that
// opens no window (`--mcp`) must not load. Each function the program calls
// forwards to the library's own; a function not listed here fails the link
// until it is added. GLib's own functions are called directly.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <string>

#include "lazy_library.h"
#include "svg_libraries.h"

namespace {

// clang-format off
#define RSVG_FUNCTIONS(X) \
    X(rsvg_handle_new_from_data) \
    X(rsvg_handle_get_intrinsic_size_in_pixels) \
    X(rsvg_handle_render_document)
#define CAIRO_FUNCTIONS(X) \
    X(cairo_create) \
    X(cairo_destroy) \
    X(cairo_image_surface_create) \
    X(cairo_scale) \
    X(cairo_select_font_face) \
    X(cairo_set_font_size) \
    X(cairo_text_extents) \
    X(cairo_status_to_string) \
    X(cairo_surface_destroy) \
    X(cairo_surface_status) \
    X(cairo_surface_write_to_png_stream)
// clang-format on

namespace rsvg_library {
LAZY_LIBRARY(RSVG_FUNCTIONS, "librsvg-2.so.2", "librsvg")
}
namespace cairo_library {
LAZY_LIBRARY(CAIRO_FUNCTIONS, "libcairo.so.2", "cairo")
}

}  // namespace

namespace svg_libraries {

std::optional<std::string> unavailable() {
    if (auto why = lazy_library::reason(cairo_library::load().error)) return why;
    return lazy_library::reason(rsvg_library::load().error);
}

}  // namespace svg_libraries

extern "C" {

RsvgHandle* rsvg_handle_new_from_data(const guint8* data, gsize data_len, GError** error) {
    return rsvg_library::api().rsvg_handle_new_from_data(data, data_len, error);
}
gboolean rsvg_handle_get_intrinsic_size_in_pixels(RsvgHandle* handle, gdouble* out_width, gdouble* out_height) {
    return rsvg_library::api().rsvg_handle_get_intrinsic_size_in_pixels(handle, out_width, out_height);
}
gboolean rsvg_handle_render_document(RsvgHandle* handle, cairo_t* cr, const RsvgRectangle* viewport, GError** error) {
    return rsvg_library::api().rsvg_handle_render_document(handle, cr, viewport, error);
}

cairo_t* cairo_create(cairo_surface_t* target) { return cairo_library::api().cairo_create(target); }
void cairo_destroy(cairo_t* cr) { cairo_library::api().cairo_destroy(cr); }
cairo_surface_t* cairo_image_surface_create(cairo_format_t format, int width, int height) {
    return cairo_library::api().cairo_image_surface_create(format, width, height);
}
void cairo_scale(cairo_t* cr, double sx, double sy) { cairo_library::api().cairo_scale(cr, sx, sy); }
void cairo_select_font_face(cairo_t* cr, const char* family, cairo_font_slant_t slant, cairo_font_weight_t weight) {
    cairo_library::api().cairo_select_font_face(cr, family, slant, weight);
}
void cairo_set_font_size(cairo_t* cr, double size) { cairo_library::api().cairo_set_font_size(cr, size); }
void cairo_text_extents(cairo_t* cr, const char* utf8, cairo_text_extents_t* extents) {
    cairo_library::api().cairo_text_extents(cr, utf8, extents);
}
const char* cairo_status_to_string(cairo_status_t status) { return cairo_library::api().cairo_status_to_string(status); }
void cairo_surface_destroy(cairo_surface_t* surface) { cairo_library::api().cairo_surface_destroy(surface); }
cairo_status_t cairo_surface_status(cairo_surface_t* surface) {
    return cairo_library::api().cairo_surface_status(surface);
}
cairo_status_t cairo_surface_write_to_png_stream(cairo_surface_t* surface, cairo_write_func_t write_func,
                                                 void* closure) {
    return cairo_library::api().cairo_surface_write_to_png_stream(surface, write_func, closure);
}

}  // extern "C"
