// The GSS-API (Kerberos) library is opened on first use, not at start-up:
// only an integrated SQL Server login calls it. Each function the program
// calls forwards to the library's own, looked up once when it is opened.
#include "tds/gss_library.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>
#include <gssapi/gssapi_ext.h>

#include <string>
#include <type_traits>

#include "lazy_library.h"

namespace {

// clang-format off
#define GSS_FUNCTIONS(X) \
    X(gss_acquire_cred) \
    X(gss_delete_sec_context) \
    X(gss_display_status) \
    X(gss_import_name) \
    X(gss_init_sec_context) \
    X(gss_release_buffer) \
    X(gss_release_cred) \
    X(gss_release_name)
// clang-format on

LAZY_LIBRARY(GSS_FUNCTIONS, "libgssapi_krb5.so.2", "The GSS-API (Kerberos) library")

}  // namespace

namespace tds::gss {

std::optional<std::string> library_error() { return lazy_library::reason(load().error); }

}  // namespace tds::gss

// Hidden: where a test links the library itself too, the library's calls
// among its own functions must not come through here.
#pragma GCC visibility push(hidden)

// The functions the program calls, as the library's headers declare them.
OM_uint32 gss_acquire_cred(OM_uint32 *a0, gss_name_t a1, OM_uint32 a2, gss_OID_set a3, gss_cred_usage_t a4, gss_cred_id_t *a5, gss_OID_set *a6, OM_uint32 *a7) { return api().gss_acquire_cred(a0, a1, a2, a3, a4, a5, a6, a7); }
OM_uint32 gss_delete_sec_context(OM_uint32 *a0, gss_ctx_id_t *a1, gss_buffer_t a2) { return api().gss_delete_sec_context(a0, a1, a2); }
OM_uint32 gss_display_status(OM_uint32 *a0, OM_uint32 a1, int a2, gss_OID a3, OM_uint32 *a4, gss_buffer_t a5) { return api().gss_display_status(a0, a1, a2, a3, a4, a5); }
OM_uint32 gss_import_name(OM_uint32 *a0, gss_buffer_t a1, gss_OID a2, gss_name_t *a3) { return api().gss_import_name(a0, a1, a2, a3); }
OM_uint32 gss_init_sec_context(OM_uint32 *a0, gss_cred_id_t a1, gss_ctx_id_t *a2, gss_name_t a3, gss_OID a4, OM_uint32 a5, OM_uint32 a6, gss_channel_bindings_t a7, gss_buffer_t a8, gss_OID *a9, gss_buffer_t a10, OM_uint32 *a11, OM_uint32 *a12) { return api().gss_init_sec_context(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12); }
OM_uint32 gss_release_buffer(OM_uint32 *a0, gss_buffer_t a1) { return api().gss_release_buffer(a0, a1); }
OM_uint32 gss_release_cred(OM_uint32 *a0, gss_cred_id_t *a1) { return api().gss_release_cred(a0, a1); }
OM_uint32 gss_release_name(OM_uint32 *a0, gss_name_t *a1) { return api().gss_release_name(a0, a1); }

#pragma GCC visibility pop
