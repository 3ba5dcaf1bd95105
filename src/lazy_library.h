// Shared libraries opened on first use rather than at start-up: a run that
// never touches a library (`--mcp`, a window without that engine) does not
// pay for loading it, binding its symbols and running its initialisers.
//
// A file forwards each function the program calls to the library's own:
//
//   #define FOO_FUNCTIONS(X) X(foo_open) X(foo_close)
//   namespace { LAZY_LIBRARY(FOO_FUNCTIONS, "libfoo.so.1", "The Foo library") }
//   foo_t* foo_open(const char* p) { return api().foo_open(p); }
//
// load() opens the library once and says why it can't be used, if it
// can't; api() is for calls after a check of load() said it can;
// tried() says whether load() has run, without running it.
#pragma once
#include <atomic>
#include <optional>
#include <string>

namespace lazy_library {

// dlopen of `soname`; on failure `error` says why, naming the library as `what`.
void* open(const char* soname, const char* what, std::string& error);
// The address of `name` in `lib`; on failure `error` says which is missing.
void* find(void* lib, const char* name, const char* what, std::string& error);
// Ends the program: a function was called although the library is missing.
[[noreturn]] void fail(const std::string& why);
// load().error as the reason the library can't be used, if there is one.
std::optional<std::string> reason(const std::string& error);

}  // namespace lazy_library

#define LAZY_LIBRARY_FIELD(f) decltype(&::f) f = nullptr;
#define LAZY_LIBRARY_FIND(f) a.f = reinterpret_cast<decltype(a.f)>(::lazy_library::find(lib, #f, kWhat, a.error));
#define LAZY_LIBRARY(FUNCTIONS, soname, what)                                  \
    constexpr const char* kWhat = what;                                        \
    struct Api {                                                               \
        FUNCTIONS(LAZY_LIBRARY_FIELD)                                          \
        std::string error; /* why the library could not be used */           \
    };                                                                         \
    [[maybe_unused]] std::atomic<bool> load_tried{false};                      \
    const Api& load() {                                                        \
        static const Api api = [] {                                            \
            load_tried = true;                                                 \
            Api a;                                                             \
            if (void* lib = ::lazy_library::open(soname, kWhat, a.error)) {    \
                FUNCTIONS(LAZY_LIBRARY_FIND)                                   \
            }                                                                  \
            return a;                                                          \
        }();                                                                   \
        return api;                                                            \
    }                                                                          \
    [[maybe_unused]] bool tried() { return load_tried; }                       \
    [[maybe_unused]] const Api& api() {                                        \
        const Api& a = load();                                                 \
        if (!a.error.empty()) ::lazy_library::fail(a.error);                   \
        return a;                                                              \
    }
