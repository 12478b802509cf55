// The creators of the parameter-binding classes by tag: UI parameters, bridges, the group selector, the
// min-max range, the parameter converter, the event bridge, the state switch and the value lists. Tests
// register this table; the product's class tables (Project/CClassTables.cpp) hold the same rows, each in
// the table the start-up order gives it.
#pragma once
#include "Core/CClassRegistry.h"

namespace qel {

extern const CClassTableEntry gUIBindingClassTable[];

}  // namespace qel
