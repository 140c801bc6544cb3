// The bands of a program that starts quickly (zelkorin) reach libtbb
// through ops/bands_library.cpp: asking how many threads the operations may
// use opens nothing, and gives the library's own answer; bands that are
// worth more than one thread open the library and cover every row once.
// The program's own C++ runtime, linked in, catches what the library, with
// the shared one it brings, throws.
#include "ops/bands.h"

#include <gtest/gtest.h>

#include <oneapi/tbb/detail/_exception.h>
#include <tbb/info.h>

#include <dlfcn.h>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

bool LibraryOpen() {
    void* library = dlopen(TBB_LIBRARY_NAME, RTLD_LAZY | RTLD_NOLOAD);
    if (library != nullptr)
        dlclose(library);
    return library != nullptr;
}

TEST(BandsLibrary, OpensLibtbbWhenBandsNeedThreadsAndAnswersItsConcurrency) {
    ASSERT_FALSE(LibraryOpen()) << "the test program links " << TBB_LIBRARY_NAME;
    const int ours = tbb::info::default_concurrency();
    OperationThreads();
    EXPECT_FALSE(LibraryOpen()) << "asking for the threads opened the library";

    // Rows enough to be split into bands on four threads.
    SetOperationThreads(4);
    std::vector<int> done(4096, 0);
    ForEachBand(int32_t(done.size()), int64_t(1) << 20, [&](int32_t first, int32_t last) {
        for (int32_t row = first; row < last; ++row)
            ++done[std::size_t(row)];
    });
    EXPECT_EQ(done, std::vector<int>(done.size(), 1));
    ASSERT_TRUE(LibraryOpen()) << "bands on four threads did not open the library";

    // The library's own answer for the whole machine (NUMA node -1).
    void* library = dlopen(TBB_LIBRARY_NAME, RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    auto theirs = reinterpret_cast<int (*)(int)>(
        dlsym(library, "_ZN3tbb6detail2r124numa_default_concurrencyEi"));
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(ours, theirs(-1));
    dlclose(library);
}

TEST(BandsLibrary, WhatTheLibraryThrowsIsCaughtByTheProgram) {
    void* library = dlopen(TBB_LIBRARY_NAME, RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto raise = reinterpret_cast<void (*)(tbb::detail::d0::exception_id)>(
        dlsym(library, "_ZN3tbb6detail2r115throw_exceptionENS0_2d012exception_idE"));
    ASSERT_NE(raise, nullptr);
    std::string caught;
    try {
        raise(tbb::detail::d0::exception_id::bad_alloc);
    } catch (const std::bad_alloc&) {
        caught = "bad_alloc";
    }
    EXPECT_EQ(caught, "bad_alloc");
    try {
        raise(tbb::detail::d0::exception_id::out_of_range);
    } catch (const std::exception& e) {
        caught = dynamic_cast<const std::out_of_range*>(&e) != nullptr ? "out_of_range" : "other";
    }
    EXPECT_EQ(caught, "out_of_range");
    EXPECT_EQ(std::uncaught_exceptions(), 0);
    dlclose(library);
}

} // namespace
