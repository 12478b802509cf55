// Unload handlers of the object that registers them: in a test program that object is the program, so
// they run at its normal exit, last registered first and before the destructors of statics constructed
// earlier. (The shared module's unload runs them at dlclose: tests/Project/CModuleLoadTest.cpp.)
#include "Platform/CModuleUnload.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct CUnloadOrderProbe {
    ~CUnloadOrderProbe() { std::fputs("static destroyed\n", stderr); }
};

void firstUnloadHandler() { std::fputs("first handler\n", stderr); }
void secondUnloadHandler() { std::fputs("second handler\n", stderr); }

}  // namespace

TEST(CModuleUnloadDeathTest, HandlersRunAtExitNewestFirstBeforeEarlierStatics) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static CUnloadOrderProbe probe;
            ASSERT_TRUE(qel::platform::registerModuleUnloadHandler(&firstUnloadHandler));
            ASSERT_TRUE(qel::platform::registerModuleUnloadHandler(&secondUnloadHandler));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "second handler\nfirst handler\nstatic destroyed\n");
}
