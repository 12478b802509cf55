// The creators of the dynamic lists and the editor's invisible preset objects by tag (value-list and
// change-log lists, the preset and bank list, the plug-in control). Tests register this table; the product's
// class tables (Project/CClassTables.cpp) hold the same rows.
#pragma once
#include "Core/CClassRegistry.h"

namespace qel {

extern const CClassTableEntry gDynListClassTable[];

}  // namespace qel
