// PCRE2 is opened on first use, not at start-up: only the find bar's
// PCRE2 expressions call it. Each function the program calls forwards to the
// library's own, looked up once when it is opened.
#include "grid/pcre2_library.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <string>
#include <type_traits>

#include "lazy_library.h"

namespace {

// clang-format off
#define PCRE2_FUNCTIONS(X) \
    X(pcre2_code_free_8) \
    X(pcre2_compile_8) \
    X(pcre2_get_error_message_8) \
    X(pcre2_match_8) \
    X(pcre2_match_context_create_8) \
    X(pcre2_match_context_free_8) \
    X(pcre2_match_data_create_from_pattern_8) \
    X(pcre2_match_data_free_8) \
    X(pcre2_pattern_info_8) \
    X(pcre2_set_match_limit_8)
// clang-format on

LAZY_LIBRARY(PCRE2_FUNCTIONS, "libpcre2-8.so.0", "The PCRE2 library")

}  // namespace

namespace grid::pcre2 {

std::optional<std::string> library_error() { return lazy_library::reason(load().error); }

}  // namespace grid::pcre2

// Hidden: where a test links the library itself too, the library's calls
// among its own functions must not come through here.
#pragma GCC visibility push(hidden)

// The functions the program calls, as the library's headers declare them.
void pcre2_code_free_8(pcre2_code_8 *a0) { api().pcre2_code_free_8(a0); }
pcre2_code_8 *pcre2_compile_8(PCRE2_SPTR8 a0, size_t a1, uint32_t a2, int *a3, size_t *a4, pcre2_compile_context_8 *a5) { return api().pcre2_compile_8(a0, a1, a2, a3, a4, a5); }
int pcre2_get_error_message_8(int a0, PCRE2_UCHAR8 *a1, size_t a2) { return api().pcre2_get_error_message_8(a0, a1, a2); }
int pcre2_match_8(const pcre2_code_8 *a0, PCRE2_SPTR8 a1, size_t a2, size_t a3, uint32_t a4, pcre2_match_data_8 *a5, pcre2_match_context_8 *a6) { return api().pcre2_match_8(a0, a1, a2, a3, a4, a5, a6); }
pcre2_match_context_8 *pcre2_match_context_create_8(pcre2_general_context_8 *a0) { return api().pcre2_match_context_create_8(a0); }
void pcre2_match_context_free_8(pcre2_match_context_8 *a0) { api().pcre2_match_context_free_8(a0); }
pcre2_match_data_8 *pcre2_match_data_create_from_pattern_8(const pcre2_code_8 *a0, pcre2_general_context_8 *a1) { return api().pcre2_match_data_create_from_pattern_8(a0, a1); }
void pcre2_match_data_free_8(pcre2_match_data_8 *a0) { api().pcre2_match_data_free_8(a0); }
int pcre2_pattern_info_8(const pcre2_code_8 *a0, uint32_t a1, void *a2) { return api().pcre2_pattern_info_8(a0, a1, a2); }
int pcre2_set_match_limit_8(pcre2_match_context_8 *a0, uint32_t a1) { return api().pcre2_set_match_limit_8(a0, a1); }

#pragma GCC visibility pop
