// The controls' class table registered once per test process, whichever test file asks first (a second
// registration of the same tags fails).
#pragma once
#include <gtest/gtest.h>

#include "Core/ClassTableTestSupport.h"
#include "Core/CErrorTrace.h"
#include "UI/Controls/CControlsClasses.h"

namespace qel::testing {

inline void registerControlsClassTable() {
    static const bool registered = [] {
        CErrorTrace* error = ::qel::testing::registerClassTableOnce(gControlsClassTable);
        EXPECT_EQ(error, nullptr);
        if (error != nullptr) freeErrorTrace(error);
        return true;
    }();
    (void)registered;
}

}  // namespace qel::testing
