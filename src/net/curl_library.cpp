// libcurl is opened on first use, not at start-up: with its own libraries
// it cost a part of the start of a run that sends no HTTP request
// (`--mcp`). Each function the program calls forwards to the library's
// own, looked up once when it is opened.
#include "net/curl_library.h"

#include "lazy_library.h"

#include <curl/curl.h>

#include <cstdarg>
#include <string>

namespace {

// clang-format off
#define CURL_FUNCTIONS(X) \
    X(curl_easy_cleanup) \
    X(curl_easy_getinfo) \
    X(curl_easy_init) \
    X(curl_easy_setopt) \
    X(curl_easy_strerror) \
    X(curl_global_init) \
    X(curl_multi_add_handle) \
    X(curl_multi_cleanup) \
    X(curl_multi_info_read) \
    X(curl_multi_init) \
    X(curl_multi_remove_handle) \
    X(curl_multi_setopt) \
    X(curl_multi_socket_action) \
    X(curl_multi_strerror) \
    X(curl_slist_append) \
    X(curl_slist_free_all)
// clang-format on

LAZY_LIBRARY(CURL_FUNCTIONS, "libcurl.so.4", "libcurl")

}  // namespace

namespace net::curl {

std::optional<std::string> library_error() { return lazy_library::reason(load().error); }

}  // namespace net::curl

// The functions the program calls, as the library's headers declare them.
void curl_easy_cleanup(CURL* curl) { api().curl_easy_cleanup(curl); }
CURL* curl_easy_init() { return api().curl_easy_init(); }
const char* curl_easy_strerror(CURLcode code) { return api().curl_easy_strerror(code); }
CURLcode curl_global_init(long flags) { return api().curl_global_init(flags); }
CURLMcode curl_multi_add_handle(CURLM* multi_handle, CURL* curl_handle) {
    return api().curl_multi_add_handle(multi_handle, curl_handle);
}
CURLMcode curl_multi_cleanup(CURLM* multi_handle) { return api().curl_multi_cleanup(multi_handle); }
CURLMsg* curl_multi_info_read(CURLM* multi_handle, int* msgs_in_queue) {
    return api().curl_multi_info_read(multi_handle, msgs_in_queue);
}
CURLM* curl_multi_init() { return api().curl_multi_init(); }
CURLMcode curl_multi_remove_handle(CURLM* multi_handle, CURL* curl_handle) {
    return api().curl_multi_remove_handle(multi_handle, curl_handle);
}
const char* curl_multi_strerror(CURLMcode code) { return api().curl_multi_strerror(code); }
struct curl_slist* curl_slist_append(struct curl_slist* list, const char* data) {
    return api().curl_slist_append(list, data);
}
void curl_slist_free_all(struct curl_slist* list) { api().curl_slist_free_all(list); }
CURLMcode curl_multi_socket_action(CURLM* multi_handle, curl_socket_t s, int ev_bitmask, int* running_handles) {
    return api().curl_multi_socket_action(multi_handle, s, ev_bitmask, running_handles);
}

namespace {

// The option's number tells the type of the one argument after it (the
// multi handle's options have no blobs).
template <class R, class H, class O>
R set_option(R (*f)(H, O, ...), H handle, O option, va_list ap) {
    if (option < CURLOPTTYPE_OBJECTPOINT) return f(handle, option, va_arg(ap, long));
    if (option < CURLOPTTYPE_OFF_T) return f(handle, option, va_arg(ap, void*));
    if (option < CURLOPTTYPE_BLOB) return f(handle, option, va_arg(ap, curl_off_t));
    return f(handle, option, va_arg(ap, void*));
}

}  // namespace

CURLcode (curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
    va_list ap;
    va_start(ap, option);
    const CURLcode r = set_option(api().curl_easy_setopt, curl, option, ap);
    va_end(ap);
    return r;
}
CURLMcode (curl_multi_setopt)(CURLM* multi_handle, CURLMoption option, ...) {
    va_list ap;
    va_start(ap, option);
    const CURLMcode r = set_option(api().curl_multi_setopt, multi_handle, option, ap);
    va_end(ap);
    return r;
}
// Every information item is read through a pointer.
CURLcode (curl_easy_getinfo)(CURL* curl, CURLINFO info, ...) {
    va_list ap;
    va_start(ap, info);
    const CURLcode r = api().curl_easy_getinfo(curl, info, va_arg(ap, void*));
    va_end(ap);
    return r;
}
