// libpng is opened on first use, not at start-up: only the PNG exports of
// charts and diagrams call it. Each function the program calls forwards to
// the library's own, looked up once when it is opened.
#include "png_library.h"

#include <png.h>

#include <cstdlib>
#include <string>
#include <type_traits>

#include "lazy_library.h"

namespace {

// clang-format off
#define PNG_FUNCTIONS(X) \
    X(png_set_longjmp_fn) \
    X(png_create_info_struct) \
    X(png_create_write_struct) \
    X(png_destroy_write_struct) \
    X(png_get_error_ptr) \
    X(png_get_io_ptr) \
    X(png_longjmp) \
    X(png_set_IHDR) \
    X(png_set_write_fn) \
    X(png_write_end) \
    X(png_write_info) \
    X(png_write_row)
// clang-format on

LAZY_LIBRARY(PNG_FUNCTIONS, "libpng16.so.16", "libpng")

}  // namespace

namespace png_library {

std::optional<std::string> library_error() { return lazy_library::reason(load().error); }

}  // namespace png_library

// Hidden: where a test links the library itself too, the library's calls
// among its own functions must not come through here.
#pragma GCC visibility push(hidden)

// The functions the program calls, as the library's headers declare them.
png_infop png_create_info_struct(png_const_structrp a0) { return api().png_create_info_struct(a0); }
png_structp png_create_write_struct(png_const_charp a0, png_voidp a1, png_error_ptr a2, png_error_ptr a3) { return api().png_create_write_struct(a0, a1, a2, a3); }
void png_destroy_write_struct(png_structpp a0, png_infopp a1) { api().png_destroy_write_struct(a0, a1); }
png_voidp png_get_error_ptr(png_const_structrp a0) { return api().png_get_error_ptr(a0); }
png_voidp png_get_io_ptr(png_const_structrp a0) { return api().png_get_io_ptr(a0); }
void png_longjmp(png_const_structrp a0, int a1) {
    api().png_longjmp(a0, a1);
    std::abort();  // the library's own never returns either
}
void png_set_IHDR(png_const_structrp a0, png_inforp a1, png_uint_32 a2, png_uint_32 a3, int a4, int a5, int a6, int a7, int a8) { api().png_set_IHDR(a0, a1, a2, a3, a4, a5, a6, a7, a8); }
void png_set_write_fn(png_structrp a0, png_voidp a1, png_rw_ptr a2, png_flush_ptr a3) { api().png_set_write_fn(a0, a1, a2, a3); }
void png_write_end(png_structrp a0, png_inforp a1) { api().png_write_end(a0, a1); }
void png_write_info(png_structrp a0, png_const_inforp a1) { api().png_write_info(a0, a1); }
void png_write_row(png_structrp a0, png_const_bytep a1) { api().png_write_row(a0, a1); }
// png_jmpbuf's own call.
jmp_buf* png_set_longjmp_fn(png_structrp png, png_longjmp_ptr longjmp_fn, size_t size) {
    return api().png_set_longjmp_fn(png, longjmp_fn, size);
}

#pragma GCC visibility pop
