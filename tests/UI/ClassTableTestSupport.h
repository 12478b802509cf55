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
    static const CClassTableEntry views[] = {
        {"core:object", &createPlainObject, &CObject::registerEvents},
        {"ui:param-data", &createPlainObject, &CObject::registerEvents},
        {"ui:view", &CView::create, &CView::registerEvents},
        {"ui:view-color-slot", &CViewColorSlot::create, &CObject::registerEvents},
        {"ui:view-command", &CViewCommand::create, &CObject::registerEvents},
        {"ui:view-state", &CViewState::create, &CObject::registerEvents},
        {"ui:window-shared-data", &CWindowSharedData::create, &CWindowSharedData::registerEvents},
        {"ui:dynamic-palette", &CTestPalette::create, &CDynamicPalette::registerEvents},
        {"ui:window-renderer", &CWindowRenderer::create, &CWindowRenderer::registerEvents},
        {"test:detached-window-renderer", &CDetachedWindowRenderer::create, &CWindowRenderer::registerEvents},
        {"test:painted-view", &CPaintedView::create, &CView::registerEvents},
        {nullptr, nullptr, nullptr},
    };
    registerMissingClasses(views);
}

}  // namespace qel::testing
