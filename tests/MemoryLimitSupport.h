// Runs a piece of a test in a child process whose address space may grow by at most a given amount, the
// way a host with little memory left runs a plug-in: a reader that trusts a size from stored data and
// allocates gigabytes aborts the child instead of passing. The sanitizers reserve terabytes of shadow
// memory, so their builds skip these checks (their fuzz runs bound every allocation instead).
#pragma once
#include <gtest/gtest.h>

#include "Platform/CSanitizerBuild.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace qel::memlimit {

#if defined(QEL_ASAN_BUILD) || defined(QEL_TSAN_BUILD)
inline constexpr bool kAddressSpaceCanBeLimited = false;
#else
inline constexpr bool kAddressSpaceCanBeLimited = true;
#endif

// The process's mapped address space now, in bytes (0 when it cannot be read).
inline long long mappedBytes() {
    long long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * 4096;
}

// Caps the address space at its present size plus `extraBytes`, then runs body; the child exits 0 when body
// returns true, 1 when it returns false, and dies when body allocates past the cap.
inline void runWithAddressSpaceLimit(long long extraBytes, const std::function<bool()>& body) {
    const long long now = mappedBytes();
    if (now > 0) {
        rlimit limit{rlim_t(now + extraBytes), rlim_t(now + extraBytes)};
        setrlimit(RLIMIT_AS, &limit);
    }
    std::_Exit(body() ? 0 : 1);
}

}  // namespace qel::memlimit

// The statement block must return true when the reader behaved (refused the data, or read it back).
#define QEL_EXPECT_WITHIN_MEMORY(extraBytes, ...)                                                       \
    do {                                                                                                \
        if (!::qel::memlimit::kAddressSpaceCanBeLimited) break;                                         \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                 \
        EXPECT_EXIT(::qel::memlimit::runWithAddressSpaceLimit((extraBytes), [&]() -> bool __VA_ARGS__), \
                    ::testing::ExitedWithCode(0), "");                                                  \
    } while (0)
