// The module-wide pieces of start-up: the seed source, the build-information map, the benchmark slots and
// the exit-handler table.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Core/CBenchmark.h"
#include "Core/CErrorTrace.h"
#include "Core/CExitHandlers.h"
#include "Core/CModuleInfo.h"
#include "Core/CSeedSource.h"
#include "Core/TextTestSupport.h"

using namespace qel;
using qel::testing::CCollectingConsole;
using qel::testing::str;

namespace {

// --- Seed source ---

struct CSeedCase {
    uint64_t a;
    uint64_t b;
    uint64_t expected;
};

// Expected values from a Python model of the mixing with arbitrary-precision integers.
TEST(CSeedSource, TimeMixingMatchesModel) {
    const CSeedCase cases[] = {
        {0x0ull, 0x0ull, 0xfdd9307dd5e7fcb7ull},
        {0x693b9340ull, 0x1e240ull, 0x39543d73dacaf459ull},
        {0xffffffffull, 0xf423full, 0x423bb72b2885d460ull},
        {0xffffffffffffffffull, 0xffffffffffffffffull, 0x9437b91b44e76777ull},
    };
    for (const CSeedCase& c : cases) EXPECT_EQ(seedFromTime(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST(CSeedSource, AddressMixingMatchesModel) {
    const CSeedCase cases[] = {
        {0x0ull, 0x0ull, 0x766db629bdedcf79ull},
        {0x123456789abcdef0ull, 0x7ffd12345678ull, 0x22979f89dcdcea6dull},
        {0xffffffffffffffffull, 0x55d0c0a1b2c0ull, 0x66894ac6915249afull},
        {0x39543d73dacaf459ull, 0x602000000010ull, 0x885f5cb258b1cfa1ull},
    };
    for (const CSeedCase& c : cases) EXPECT_EQ(seedMixValue(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST(CSeedSource, SeedsFollowOneAnotherAcrossThreads) {
    initSeedSource();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    std::vector<std::vector<uint64_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&taken, t] {
            for (int i = 0; i < kPerThread; ++i) taken[t].push_back(takeSeed());
        });
    for (std::thread& t : threads) t.join();
    std::set<uint64_t> all;
    for (const auto& list : taken) all.insert(list.begin(), list.end());
    // Every seed handed out exactly once, and together they form one run of consecutive values.
    ASSERT_EQ(all.size(), size_t(kThreads * kPerThread));
    EXPECT_EQ(*all.rbegin() - *all.begin(), uint64_t(kThreads * kPerThread - 1));
    EXPECT_EQ(takeSeed(), *all.rbegin() + 1);
    releaseSeedSource();
}

// --- Build information ---

TEST(CModuleInfo, ParseBuildInfoSplitsPartsAndPairs) {
    struct CCase {
        const char* text;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    const CCase cases[] = {
        {"_build-arch-list=x86_64 arm64;_build-plat=gcc-mac64;_bundle-id=com.x.y;_is-release-version=true;"
         "_plugin-format=VST3",
         {{"_build-arch-list", "x86_64 arm64"},
          {"_build-plat", "gcc-mac64"},
          {"_bundle-id", "com.x.y"},
          {"_is-release-version", "true"},
          {"_plugin-format", "VST3"}}},
        {"_bundle-id", {{"_bundle-id", ""}}},          // no "=": the key maps to ""
        {";;a=1;;", {{"a", "1"}}},                     // empty parts are skipped
        {"a=b=c", {{"a", "b"}}},                       // pieces after the second are ignored
        {"a=", {{"a", ""}}},
        {"=v", {{"", "v"}}},                           // empty pieces are kept
        {"a=1;a=2", {{"a", "2"}}},                     // a later value replaces
        {"", {}},
    };
    for (const CCase& c : cases) {
        CStringMap map;
        parseBuildInfo(CString(c.text), map);
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& node : map) got.emplace_back(str(node.key), str(node.value));
        auto expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected) << c.text;
    }
}

TEST(CModuleInfo, ModuleMapAnswersKeysUntilReleased) {
    initBuildInfo("_bundle-id=com.brelmak.test;_is-release-version=true");
    EXPECT_EQ(str(getBuildInfo("_bundle-id")), "com.brelmak.test");
    EXPECT_EQ(str(getBuildInfo("_absent")), "");
    releaseBuildInfo();
    EXPECT_EQ(str(getBuildInfo("_bundle-id")), "");
    EXPECT_EQ(getBuildInfoMap().count(), 0);
}

TEST(CModuleInfo, ProcessorCountIsAtLeastOne) {
    initProcessorCount();
    EXPECT_GE(getProcessorCount(), 1);
    EXPECT_EQ(getProcessorCount(), int32_t(std::max(1u, std::thread::hardware_concurrency())));
}

// --- Benchmark slots ---

// Expected lines from Python's printf-style formatting of the same values.
TEST(CBenchmark, LineFormatsCountsAsDoubles) {
    CBenchSlot slot{3, 7000000000ull, 2500000000ull};
    EXPECT_EQ(str(formatBenchLine(7, slot)),
              "BENCH 7: 2000.0 msec,       3 calls, 666.66666667 ms/call, 2333333333 tk/call, peak 2500000000 tk");
    CBenchSlot small;
    small.record(1234);
    EXPECT_EQ(str(formatBenchLine(0, small)),
              "BENCH 0:    0.0 msec,       1 calls, 0.00035257 ms/call, 1234 tk/call, peak 1234 tk");
    EXPECT_TRUE(formatBenchLine(3, CBenchSlot{}).isEmpty());
}

TEST(CBenchmark, UnloadWritesUsedSlotsFromNineDown) {
    resetBenchSlots();
    gBenchSlots[2].record(10);
    gBenchSlots[9].record(20);
    gBenchSlots[5].record(30);
    CCollectingConsole console;
    writeBenchLines();
    ASSERT_EQ(console.lines.size(), 3u);
    EXPECT_EQ(console.lines[0].rfind("BENCH 9:", 0), 0u);
    EXPECT_EQ(console.lines[1].rfind("BENCH 5:", 0), 0u);
    EXPECT_EQ(console.lines[2].rfind("BENCH 2:", 0), 0u);
    // The slots are cleared, so a second unload writes nothing.
    writeBenchLines();
    EXPECT_EQ(console.lines.size(), 3u);
}

// --- Exit handlers ---

std::vector<int> gRan;

TEST(CExitHandlers, RunInReverseOrderOfRegistration) {
    gRan.clear();
    registerExitHandler("one", [] { gRan.push_back(1); });
    registerExitHandler("two", [] { gRan.push_back(2); });
    registerExitHandler("three", [] { gRan.push_back(3); });
    ASSERT_EQ(exitHandlerCount(), 3);
    EXPECT_STREQ(exitHandlerName(0), "one");
    EXPECT_STREQ(exitHandlerName(2), "three");
    EXPECT_EQ(exitHandlerName(3), nullptr);
    runExitHandlers();
    EXPECT_EQ(gRan, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(exitHandlerCount(), 0);
    runExitHandlers();
    EXPECT_EQ(gRan.size(), 3u);
}

TEST(CExitHandlers, HandlerRegisteredWhileRunningRunsBeforeEarlierOnes) {
    gRan.clear();
    registerExitHandler("first", [] { gRan.push_back(1); });
    registerExitHandler("late registrar", [] {
        gRan.push_back(2);
        registerExitHandler("late", [] { gRan.push_back(3); });
    });
    runExitHandlers();
    EXPECT_EQ(gRan, (std::vector<int>{2, 3, 1}));
}

}  // namespace
