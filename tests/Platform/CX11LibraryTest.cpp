// Xlib and its extensions opened at run time: a missing library or function is reported, not fatal, and the
// process's table is opened once for every thread and holds each function under its own name in its own
// library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <thread>
#include <vector>

#include "Platform/CX11Library.h"

using qel::platform::CX11Library;

namespace {

TEST(CX11Library, MissingLibraryOrFunctionGivesNoTableAndSaysWhy)
{
    struct Case {
        CX11Library::CFileNames files;
        const char* reason;
    };
    CX11Library::CFileNames noXlib, noXrandr, cLibraryForXlib, xextForXfixes;
    noXlib.xlib = "libqel-no-such-library.so.0";
    noXrandr.xrandr = "libqel-no-such-library.so.0";
    cLibraryForXlib.xlib = "libc.so.6";
    xextForXfixes.xfixes = "libXext.so.6";
    for (const Case& c : {Case{noXlib, "libqel-no-such-library.so.0"}, Case{noXrandr, "libqel-no-such-library.so.0"},
                          Case{cLibraryForXlib, "libc.so.6 has no X"},
                          Case{xextForXfixes, "libXext.so.6 has no XFixesHideCursor"}}) {
        std::string error;
        EXPECT_EQ(CX11Library::load(c.files, error), nullptr) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.reason << ": " << error;
    }
}

TEST(CX11Library, ProcessTableIsOpenedOnceForAllThreadsWithEachLibrarysFunctions)
{
    std::vector<const CX11Library*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = CX11Library::get(); });
    for (std::thread& t : threads) t.join();
    ASSERT_NE(seen[0], nullptr) << CX11Library::loadError();
    for (const CX11Library* table : seen) EXPECT_EQ(table, seen[0]);
    EXPECT_EQ(CX11Library::get(), seen[0]);
    EXPECT_EQ(CX11Library::loadError(), "");
    auto expectExported = [](void* function, const char* name, const char* library) {
        Dl_info info{};
        ASSERT_NE(dladdr(function, &info), 0) << name;
        ASSERT_NE(info.dli_fname, nullptr) << name;
        EXPECT_NE(std::strstr(info.dli_fname, library), nullptr) << name << " from " << info.dli_fname;
        EXPECT_STREQ(info.dli_sname, name);
    };
    const char* library = nullptr;
#define QEL_X11_EXPECT_EXPORTED(name) expectExported(reinterpret_cast<void*>(seen[0]->name), #name, library);
    library = "/libX11.so";
    QEL_XLIB_FUNCTIONS(QEL_X11_EXPECT_EXPORTED)
    library = "/libXext.so";
    QEL_XEXT_FUNCTIONS(QEL_X11_EXPECT_EXPORTED)
    library = "/libXfixes.so";
    QEL_XFIXES_FUNCTIONS(QEL_X11_EXPECT_EXPORTED)
    library = "/libXrandr.so";
    QEL_XRANDR_FUNCTIONS(QEL_X11_EXPECT_EXPORTED)
#undef QEL_X11_EXPECT_EXPORTED
}

}  // namespace
