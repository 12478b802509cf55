// The creators of the parameter-binding classes by tag: UI parameters, bridges, the group selector, the
// min-max range, the parameter converter, the event bridge and the value lists.
#pragma once
#include "Core/CClassRegistry.h"

namespace qel {

extern const CClassTableEntry gUIBindingClassTable[];

}  // namespace qel
