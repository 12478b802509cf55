// The controls' class table registered once per test process, whichever test file asks first (a second
// registration of the same tags fails).
#pragma once
#include <gtest/gtest.h>

#include "Core/ClassTableTestSupport.h"
#include "Core/CErrorTrace.h"
#include "UI/CView.h"
#include "UI/CWindowInputClasses.h"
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

// Registers the rows of `table` whose tags no test file of this program has registered yet; tags registered
// already, with whatever creator, are left as they are.
inline void registerNewClassRows(const CClassTableEntry* table) {
    for (const CClassTableEntry* row = table; row->creator != nullptr; ++row)
        if (findCreator(CString(row->tag)) == nullptr) {
            const CClassTableEntry one[] = {*row, {"", nullptr, nullptr}};
            EXPECT_EQ(::qel::testing::registerClassTableOnce(one), nullptr) << row->tag;
        }
}

// The plain view, the window input classes and the controls' table, which the controls' windows are built of.
inline void registerViewAndInputClasses() {
    static const CClassTableEntry view[] = {{"ui:view", &CView::create, &CView::registerEvents},
                                            {"", nullptr, nullptr}};
    registerNewClassRows(view);
    registerNewClassRows(gWindowInputClassTable);
    registerControlsClassTable();
}

}  // namespace qel::testing
