// Class tables for test programs whose tests run in any order in one process: several tests' helpers
// register the same product table or the same plain tags ("core:object"), each once, and the registry
// stops a table at its first tag registered before.
#pragma once
#include "Core/CClassRegistry.h"
#include "Core/CErrorTrace.h"

namespace qel::testing {

// Registers the rows of `table` whose tags are new; a row whose tag is registered already with the same
// creator is passed over. A tag registered with another creator is a clash between tests: an error.
[[nodiscard]] inline CErrorTrace* registerClassTableOnce(const CClassTableEntry* table) {
    for (const CClassTableEntry* row = table; row->creator != nullptr; ++row) {
        if (const CCreatorEntry* entry = findCreator(CString(row->tag))) {
            if (entry->creator == row->creator) continue;
            return addErrorContext(nullptr, CString(__FILE__), __LINE__, gEmptyString,
                                   CString("@qelstr_test Tag '%1' is registered already with another creator."),
                                   CString(row->tag));
        }
        const CClassTableEntry single[] = {*row, {nullptr, nullptr, nullptr}};
        if (CErrorTrace* error = registerClassTable(single)) return error;
    }
    return nullptr;
}

}  // namespace qel::testing
