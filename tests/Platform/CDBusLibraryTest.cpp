// libdbus-1 opened at run time: a missing library or function is reported, not fatal, and the process's table
// is opened once for every thread and holds each function under its own name in libdbus-1.
#include <gtest/gtest.h>

#include <string>

#include "Platform/CDBusLibrary.h"
#include "RuntimeLibraryTestSupport.h"

using qel::platform::CDBusLibrary;

namespace {

TEST(CDBusLibrary, MissingLibraryOrFunctionGivesNoTableAndSaysWhy)
{
    struct Case {
        const char* file;
        const char* reason;
    };
    // The C library loads but has none of the functions.
    for (const Case& c : {Case{"libqel-no-such-library.so.0", "libqel-no-such-library.so.0"},
                          Case{"libc.so.6", "libc.so.6 has no dbus_"}}) {
        std::string error;
        EXPECT_EQ(CDBusLibrary::load(c.file, error), nullptr) << c.file;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.file << ": " << error;
    }
}

TEST(CDBusLibrary, ProcessTableIsOpenedOnceForAllThreadsWithTheLibrarysFunctions)
{
    const CDBusLibrary* table = qel::testing::tableSeenByAllThreads<CDBusLibrary>();
    ASSERT_NE(table, nullptr) << CDBusLibrary::loadError();
    EXPECT_EQ(CDBusLibrary::loadError(), "");
#define QEL_DBUS_EXPECT_EXPORTED(name) \
    qel::testing::expectExported(reinterpret_cast<void*>(table->name), #name, "libdbus-1.so");
    QEL_DBUS_FUNCTIONS(QEL_DBUS_EXPECT_EXPORTED)
#undef QEL_DBUS_EXPECT_EXPORTED
}

}  // namespace
