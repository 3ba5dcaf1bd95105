// Libraries opened on first use.
#include "lazy_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

#define C_FUNCTIONS(X) X(strlen)
namespace present {
LAZY_LIBRARY(C_FUNCTIONS, "libc.so.6", "The C library")
}
namespace missing {
LAZY_LIBRARY(C_FUNCTIONS, "libquilvane-none.so.0", "The none library")
}

TEST(LazyLibrary, OpensOnFirstUseAndForwards) {
    EXPECT_EQ(present::load().error, "");
    EXPECT_EQ(present::api().strlen("four"), 4u);
}

// A library that can't be opened, or lacks a function, is told by name
// before any call goes to it.
TEST(LazyLibrary, SaysWhyALibraryCannotBeUsed) {
    EXPECT_TRUE(missing::load().error.starts_with("The none library could not be loaded: ")) << missing::load().error;
    EXPECT_EQ(missing::load().strlen, nullptr);

    std::string error;
    void* lib = lazy_library::open("libc.so.6", "The C library", error);
    ASSERT_NE(lib, nullptr) << error;
    EXPECT_EQ(lazy_library::find(lib, "quilvane_no_such_function", "The C library", error), nullptr);
    EXPECT_NE(lazy_library::find(lib, "strlen", "The C library", error), nullptr);
    EXPECT_EQ(lazy_library::find(lib, "another_missing_one", "The C library", error), nullptr);
    // The first missing function is the one named.
    EXPECT_EQ(error, "The C library has no quilvane_no_such_function");
}

}  // namespace
