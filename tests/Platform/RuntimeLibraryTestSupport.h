// What the tests of the tables of libraries opened at run time share (CDBusLibrary, CX11Library).
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace qel::testing {

// The process's table as eight threads asking at once see it: the same for all of them (null when not opened).
template <class TLibrary>
const TLibrary* tableSeenByAllThreads() {
    std::vector<const TLibrary*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = TLibrary::get(); });
    for (std::thread& t : threads) t.join();
    for (const TLibrary* table : seen) EXPECT_EQ(table, seen[0]);
    EXPECT_EQ(TLibrary::get(), seen[0]);
    return seen[0];
}

// `function` is the one `library` (a part of its file's path) exports under `name`.
inline void expectExported(void* function, const char* name, const char* library) {
    Dl_info info{};
    ASSERT_NE(dladdr(function, &info), 0) << name;
    ASSERT_NE(info.dli_fname, nullptr) << name;
    EXPECT_NE(std::strstr(info.dli_fname, library), nullptr) << name << " from " << info.dli_fname;
    EXPECT_STREQ(info.dli_sname, name);
}

}  // namespace qel::testing
