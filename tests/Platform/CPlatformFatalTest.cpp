#include "Platform/CPlatformFatal.h"
#include <gtest/gtest.h>

TEST(CPlatformFatalDeathTest, WritesOneLineAndAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(qel::platform::platformFatal("the disk is on fire"), "qel: fatal: the disk is on fire\n");
    EXPECT_DEATH(qel::platform::platformFatal(nullptr), "qel: fatal: \n");
}
