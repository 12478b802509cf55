// libdbus-1 opened at run time: a missing library or function is reported, not fatal, and the process's table
// is opened once for every thread and holds each function under its own name in libdbus-1.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <thread>
#include <vector>

#include "Platform/CDBusLibrary.h"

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
    std::vector<const CDBusLibrary*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = CDBusLibrary::get(); });
    for (std::thread& t : threads) t.join();
    ASSERT_NE(seen[0], nullptr) << CDBusLibrary::loadError();
    for (const CDBusLibrary* table : seen) EXPECT_EQ(table, seen[0]);
    EXPECT_EQ(CDBusLibrary::get(), seen[0]);
    EXPECT_EQ(CDBusLibrary::loadError(), "");
    auto expectExported = [](void* function, const char* name) {
        Dl_info info{};
        ASSERT_NE(dladdr(function, &info), 0) << name;
        ASSERT_NE(info.dli_fname, nullptr) << name;
        EXPECT_NE(std::strstr(info.dli_fname, "libdbus-1.so"), nullptr) << name << " from " << info.dli_fname;
        EXPECT_STREQ(info.dli_sname, name);
    };
#define QEL_DBUS_EXPECT_EXPORTED(name) expectExported(reinterpret_cast<void*>(seen[0]->name), #name);
    QEL_DBUS_FUNCTIONS(QEL_DBUS_EXPECT_EXPORTED)
#undef QEL_DBUS_EXPECT_EXPORTED
}

}  // namespace
