#include "lazy_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace lazy_library {

void* open(const char* soname, const char* what, std::string& error) {
    // Local: the forwarders are the only way in, so the library's names
    // never stand in for another's.
    void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        error = std::string(what) + " could not be loaded: " + (why ? why : "unknown reason");
    }
    return lib;
}

void* find(void* lib, const char* name, const char* what, std::string& error) {
    void* at = dlsym(lib, name);
    if (!at && error.empty()) error = std::string(what) + " has no " + name;
    return at;
}

std::optional<std::string> reason(const std::string& error) {
    if (error.empty()) return std::nullopt;
    return error;
}

void fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::abort();
}

}  // namespace lazy_library
