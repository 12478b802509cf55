// Class registration for test programs whose files register overlapping tables: rows whose tags are taken
// already are skipped, so the files' tests pass in one process as well as one process each.
#pragma once
#include <gtest/gtest.h>

#include "Core/CClassRegistry.h"
#include "Core/CErrorTrace.h"
#include "Core/CString.h"
#include "ViewClassTestSupport.h"

namespace qel::testing {

// Registers the rows whose tags nobody registered yet.
inline void registerMissingClasses(const CClassTableEntry* table) {
    for (; table->creator != nullptr; ++table) {
        if (findCreator(CString(table->tag)) != nullptr) continue;
        const CClassTableEntry one[] = {*table, {nullptr, nullptr, nullptr}};
        CErrorTrace* error = registerClassTable(one);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
    }
}

// The views and window stand-ins of the view-class trees (CUiTree), whatever else registered some of them.
inline void registerViewTreeClasses() {
    // Through the view tests' own registration when it can still run, so that theirs finds it done.
    if (findCreator(CString("core:object")) == nullptr) registerViewClassTables();
    fillDefaultClassMeta();
    registerTestEventClasses();
    registerMissingClasses(kViewTreeClassTable);
}

}  // namespace qel::testing
