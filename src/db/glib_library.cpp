// GLib and GObject are opened on first use, not at start-up: the keychain
// (through libsecret, itself opened on first use), the diagram's SVG and its
// search call them, a run of `--mcp` that reads no secret never does. Each
// function the program calls forwards to the library's own, looked up once
// when it is opened.
#include <glib-object.h>
#include <glib.h>

#include <string>

#include "lazy_library.h"

namespace {

// clang-format off
#define GLIB_FUNCTIONS(X) \
    X(g_error_free) \
    X(g_free) \
    X(g_hash_table_insert) \
    X(g_hash_table_new) \
    X(g_hash_table_unref) \
    X(g_str_equal) \
    X(g_str_hash) \
    X(g_utf8_strdown)
#define GOBJECT_FUNCTIONS(X) \
    X(g_object_unref)
// clang-format on

namespace glib {
LAZY_LIBRARY(GLIB_FUNCTIONS, "libglib-2.0.so.0", "GLib")
}
namespace gobject {
LAZY_LIBRARY(GOBJECT_FUNCTIONS, "libgobject-2.0.so.0", "GObject")
}

}  // namespace

// Hidden: where a test links the library itself too, the library's calls
// among its own functions must not come through here.
#pragma GCC visibility push(hidden)

// The functions the program calls, as the library's headers declare them.
void g_error_free(GError *a0) { glib::api().g_error_free(a0); }
void g_free(gpointer a0) { glib::api().g_free(a0); }
gboolean g_hash_table_insert(GHashTable *a0, gpointer a1, gpointer a2) { return glib::api().g_hash_table_insert(a0, a1, a2); }
GHashTable *g_hash_table_new(GHashFunc a0, GEqualFunc a1) { return glib::api().g_hash_table_new(a0, a1); }
void g_hash_table_unref(GHashTable *a0) { glib::api().g_hash_table_unref(a0); }
// In parentheses: GLib also defines a macro of the name.
gboolean (g_str_equal)(gconstpointer a0, gconstpointer a1) { return (glib::api().g_str_equal)(a0, a1); }
guint g_str_hash(gconstpointer a0) { return glib::api().g_str_hash(a0); }
gchar *g_utf8_strdown(const gchar *a0, gssize a1) { return glib::api().g_utf8_strdown(a0, a1); }
void g_object_unref(gpointer a0) { gobject::api().g_object_unref(a0); }

#pragma GCC visibility pop
