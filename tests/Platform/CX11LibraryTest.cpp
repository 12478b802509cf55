// Xlib and its extensions opened at run time: a missing library or function is reported, not fatal, and the
// process's table is opened once for every thread and holds each function under its own name in its own
// library.
#include <gtest/gtest.h>

#include <string>

#include "Platform/CX11Library.h"
#include "RuntimeLibraryTestSupport.h"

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
    const CX11Library* table = qel::testing::tableSeenByAllThreads<CX11Library>();
    ASSERT_NE(table, nullptr) << CX11Library::loadError();
    EXPECT_EQ(CX11Library::loadError(), "");
    const char* library = nullptr;
#define QEL_X11_EXPECT_EXPORTED(name) \
    qel::testing::expectExported(reinterpret_cast<void*>(table->name), #name, library);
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
